/*
 * Holds the session's input mode and ties it to the client, the preferences and the engines. Mode
 * changes go through setMode, which commits a running composition, remembers the mode for the
 * application when the user chose it, prepares the engine and then notifies. Attaching a client or
 * changing preferences recomputes whatever depends on the application, such as the Chinese script.
 * Text being composed is committed before the client or mode it belongs to is replaced, while
 * secure input cancels it instead.
 */
#include "input/input_session.h"

#include <algorithm>

#include "core/log.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

namespace {
std::optional<InputMode> firstCJKMode(const std::vector<InputMode>& modes) {
    for (auto m : modes)
        if (m != InputMode::english) return m;
    return std::nullopt;
}
bool contains(const std::vector<InputMode>& modes, InputMode mode) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}
// With English and Japanese enabled the session starts in Japanese, whatever their order. With
// English alone it starts in English, and the last CJK mode falls back to Chinese.
SessionState initialState(const Preferences& preferences) {
    SessionState state;
    state.mode = firstCJKMode(preferences.enabledModes).value_or(InputMode::english);
    state.lastCJKMode = firstCJKMode(preferences.enabledModes).value_or(InputMode::chinese);
    state.display = SessionDisplay::idle(state.mode);
    return state;
}
}  // namespace

// clientText_ receives references to preferences_ and isSecureInput_, so later changes to either
// reach it without a call.
InputSession::InputSession(Preferences preferences, std::shared_ptr<EngineSource> engines,
                           std::shared_ptr<LearnedStoreInterface> store, std::shared_ptr<ModeMemory> modeMemory,
                           std::optional<LatinInference> latin, ComputedCandidates computed, platform::MainLoop& loop)
    : preferences_(std::move(preferences)),
      state_(initialState(preferences_)),
      engines_(std::move(engines)),
      store_(std::move(store)),
      modeMemory_(std::move(modeMemory)),
      loop_(loop),
      assembler_(computed, std::move(latin), store_),
      expression_(std::make_shared<ExpressionEngine>(computed, loop.clock())),
      loading_(std::make_shared<LoadingEngine>()),
      clientText_(preferences_, isSecureInput_),
      punctuator_(PunctuationWidth::automatic),
      records_(store_, engines_),
      suggestions_(loop, SuggestionScheduler::Hooks{
                             .currentRequest = [this] { return suggestionRequest(); },
                             .assistant = [this] { return assistant_; },
                             .composes =
                                 [this](const std::string& reading) {
                                     // Compares with the reading composed at this moment, so a
                                     // reading the user has since typed past gives false.
                                     return state_.engine &&
                                            text::canonicallyEqual(state_.engine->state().reading, reading);
                                 },
                             .arrived = [this] { refreshKeepingHighlight(); },
                         }),
      lifetime_(std::make_shared<InputSession*>(this)) {
    applyPreferences();
    // The engine source is shared and may outlive the session. The callback therefore holds only a
    // weak token, and does nothing once that token is gone.
    std::weak_ptr<InputSession*> weak = lifetime_;
    engines_->setOnEngineReady([weak](InputMode mode) {
        if (auto self = weak.lock()) (*self)->engineDidBecomeReady(mode);
    });
}

InputSession::~InputSession() {
    // Reset first, before any member is destroyed, so an engine that becomes ready from here on
    // finds no session.
    lifetime_.reset();
}

bool InputSession::isEmpty() const { return !state_.engine || state_.engine->state().isEmpty(); }

void InputSession::setActive(std::shared_ptr<CompositionEngine> engine) {
    // Without an engine there is nothing left to compose, so the rest of the composition's state
    // ends with it.
    if (!engine) state_.endComposition();
    state_.engine = std::move(engine);
}

bool InputSession::isLoadingActive() const { return state_.engine && state_.engine == loading_; }

std::optional<EngineTraits::Composition> InputSession::activeStyle() const {
    if (!state_.engine) return std::nullopt;
    // Takes precedence over the loading engine's own traits.
    if (loadingHoldsZhuyin()) return EngineTraits::Composition::sentence;
    return state_.engine->traits().composition;
}

// The application's rule wins over the general preference. The result depends on the attached
// client, so it must be worked out again when that changes.
ChineseScript InputSession::effectiveChineseScript() const {
    const auto id = clientText_.bundleIdentifier();
    const auto rule = preferences_.rule(id ? std::optional<std::string_view>(*id) : std::nullopt);
    return rule.chineseScript.value_or(preferences_.chineseScript);
}

void InputSession::setPreferences(Preferences preferences) {
    // Assigned in place, because clientText_ holds a reference to this object.
    preferences_ = std::move(preferences);
    applyPreferences();
}

void InputSession::applyPreferences() {
    suggestions_.drop();
    punctuator_.width = preferences_.punctuationWidth;
    loading_->holdsZhuyin = preferences_.chineseKeyboard == ChineseKeyboard::zhuyin;
    // A setting of 0 becomes 1 and 25 becomes 10. The list divides by the page size, so it must
    // not be 0.
    state_.list.pageSize = static_cast<int>(std::clamp<std::int64_t>(preferences_.candidatesPerPage, 1, 10));
    applyLatinAllowList();
    // The current mode may just have been disabled. The first enabled mode replaces it, or English
    // when the list is empty, and the change counts as the user's.
    if (!contains(preferences_.enabledModes, state_.mode))
        setMode(preferences_.enabledModes.empty() ? InputMode::english : preferences_.enabledModes.front(), true);
    const auto script = effectiveChineseScript();
    engines_->setChineseScript(script);
    punctuator_.script = script;
    // A running composition is shown again under the new settings.
    if (state_.engine) updateCandidates();
}

void InputSession::applyLatinAllowList() {
    if (auto& latin = assembler_.latin) {
        // Rebuilt from scratch, so words removed from the preferences go too. Entries are stored
        // in lower case.
        latin->allowList.clear();
        for (const auto& word : preferences_.latinAllowList) latin->allowList.insert(text::lowercased(word));
    }
}

void InputSession::setLatinInference(std::future<LatinInference> loading) {
    latinLoading_ = std::move(loading);
}

void InputSession::takeLoadedLatinInference() {
    if (!latinLoading_.valid()) return;
    // Waits if loading has not finished. The future is used up by this, so later calls return at
    // once until another load is set.
    assembler_.latin = latinLoading_.get();
    latinLoading_ = {};
    // The new object replaces the one applyPreferences filled, so the list has to be applied
    // again.
    applyLatinAllowList();
}

void InputSession::attach(const std::shared_ptr<InputClient>& client) {
    auto current = clientText_.client();
    // Must come before the new client is attached, or the text would go to the wrong one.
    // Attaching the same client again keeps the composition.
    if (current != client && !isEmpty()) commitComposition();
    clientText_.attach(client);
    punctuator_.reset();
    // The last commit stands in front of an earlier caret, so it can no longer be taken back or
    // retyped.
    records_.forgetCommit();
    typedBefore_.clear();
    context_.clear();
    vocabulary_.clear();
    readsVocabulary_ = true;
    const auto id = clientText_.bundleIdentifier();
    const auto rule = preferences_.rule(id ? std::optional<std::string_view>(*id) : std::nullopt);
    const auto script = effectiveChineseScript();
    engines_->setChineseScript(script);
    punctuator_.script = script;
    // A fixed mode for the application outranks the remembered one. Neither counts as the user's
    // choice, so neither is written to the memory.
    if (rule.defaultMode) {
        setMode(*rule.defaultMode, false);
    } else if (preferences_.rememberModePerApp && id && modeMemory_) {
        if (auto remembered = modeMemory_->mode(*id)) setMode(*remembered, false);
    }
    // setMode prepares an engine only when the mode changes; this covers a mode that stayed the
    // same.
    if (state_.mode != InputMode::english) engines_->prepare(state_.mode);
    refreshDisplay();
}

void InputSession::detach(const InputClient& client) {
    auto current = clientText_.client();
    // A late detach from a previous client must not disturb the one attached since.
    if (current.get() != &client) return;
    if (!isEmpty()) commitComposition();
    suggestions_.drop();
    clientText_.detach();
    context_.clear();
    vocabulary_.clear();
}

void InputSession::setMode(InputMode mode, bool byUser) {
    // English is accepted even when it is not in the enabled list; other modes are refused.
    if (mode != InputMode::english && !contains(preferences_.enabledModes, mode)) return;
    // Done while state_.mode is still the old mode, under which the text was typed.
    if (mode != state_.mode && !isEmpty()) commitComposition();
    const auto old = state_.mode;
    state_.mode = mode;
    if (mode != InputMode::english) state_.lastCJKMode = mode;
    // Comes before the early return, so choosing the current mode again still records it for this
    // application.
    if (byUser && preferences_.rememberModePerApp && modeMemory_) {
        if (auto id = clientText_.bundleIdentifier()) modeMemory_->remember(mode, *id);
    }
    refreshDisplay();
    if (mode == old) return;
    if (mode != InputMode::english) engines_->prepare(mode);
    // Last, so the callback sees the new mode already in place.
    if (onModeChange) onModeChange(mode, byUser);
}

void InputSession::switchCJKMode() {
    std::vector<InputMode> cjk;
    for (auto m : preferences_.enabledModes)
        if (m != InputMode::english) cjk.push_back(m);
    InputMode target = InputMode::english;
    if (cjk.size() == 1) {
        target = cjk.front();
    } else if (cjk.size() >= 2) {
        // From English the cycle continues from the last CJK mode. With Chinese and Japanese
        // enabled and Chinese used last, the next is Japanese; after the final mode it wraps to
        // the first.
        const auto current = state_.mode == InputMode::english ? state_.lastCJKMode : state_.mode;
        auto it = std::find(cjk.begin(), cjk.end(), current);
        target = it == cjk.end() || std::next(it) == cjk.end() ? cjk.front() : *std::next(it);
    }
    setMode(target, true);
}

void InputSession::setKatakana(bool on) {
    if (!contains(preferences_.enabledModes, InputMode::japanese)) return;
    const bool old = state_.typesKatakana;
    // Set before the mode changes, so the display and the callback already see the new value.
    state_.typesKatakana = on;
    if (state_.mode != InputMode::japanese) {
        setMode(InputMode::japanese, true);
    } else if (old != on) {
        refreshDisplay();
        // setMode does not notify when the mode stays Japanese, so a switch of kana alone is
        // announced here.
        if (onModeChange) onModeChange(InputMode::japanese, true);
    }
}

void InputSession::toggleEnglish(bool byUser) {
    setMode(state_.mode == InputMode::english ? state_.lastCJKMode : InputMode::english, byUser);
}

void InputSession::shiftTapped() {
    if (state_.mode == InputMode::chinese && state_.engine && !state_.transformed) {
        const auto state = state_.engine->state();
        const bool allInput = std::all_of(state.segments.begin(), state.segments.end(), [](const auto& s) {
            return s.role == CompositionSegment::Role::input;
        });
        // all_of is true for no segments, so emptiness is tested separately.
        if (!state.isEmpty() && allInput) {
            // Input not yet converted is committed as typed, before toggleEnglish would commit it
            // through setMode. With the expression engine holding "v12", this commits "12".
            if (auto commit = state_.engine->commitRaw()) commitText(commit->text, commit->reading, false, std::nullopt, false);
        }
    }
    toggleEnglish(true);
}

void InputSession::typeLiteral(const std::string& literal) {
    // The literal will stand between the caret and the last commit, so that commit can no longer
    // be taken back.
    records_.forgetCommit();
    if (auto client = clientText_.client()) client->insertText(literal);
    // Under secure input nothing typed is kept, and what was remembered before is cleared.
    noteTyped(isSecureInput_ ? std::nullopt : std::optional<std::string>(literal));
}

void InputSession::noteTyped(const std::optional<std::string>& typed) {
    if (!typed) {
        typedBefore_.clear();
        return;
    }
    // Keeps the last four characters: "abc" followed by "de" leaves "bcde".
    typedBefore_ = text::suffix(text::suffix(typedBefore_, 4) + *typed, 4);
}

void InputSession::setSecureInput(bool on) {
    if (on == isSecureInput_) return;
    isSecureInput_ = on;
    Log::input().notice("Secure input %{public}s", on ? "on" : "off");
    // Cancelled rather than committed. The flag is already set, so clientText_ refuses to read
    // while this runs.
    if (on && !isEmpty()) cancelComposition();
}

}  // namespace ravo
