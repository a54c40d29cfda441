// Assistant suggestions for long compositions, and revisions of a selection.

#include <algorithm>

#include "input/input_session.h"
#include "input/trimmed.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

namespace {
// Gathers what the assistant needs to know about a long composition, folds its answers into the
// candidate list, and runs a rewrite of selected text as a composition of its own. The request is
// built from the engine's current state; the kept answer is merged later if its reading still
// matches. Merging checks the settings and the client again, since these can change between
// request and answer. After a revision's results arrive, the list is rebuilt around the candidate
// the user had highlighted.
constexpr std::size_t suggestionMinimumReading = 8;

bool enabled(const Preferences& p, InputMode mode) {
    return std::find(p.enabledModes.begin(), p.enabledModes.end(), mode) != p.enabledModes.end();
}

}  // namespace

// Settings are tested before the engine's state. learnsInClient also acts as the privacy gate
// here: under secure input, or in a client where learning is off, no request is made.
std::optional<CompositionRequest> InputSession::suggestionRequest() const {
    const auto& p = preferences_;
    if (!assistant_ || p.languageModel == LanguageModelLevel::off) return std::nullopt;
    if (!p.modelForConversion && !p.modelForTranslation) return std::nullopt;
    if (state_.mode == InputMode::english || !learnsInClient()) return std::nullopt;
    if (!state_.engine || !state_.engine->traits().takesRavoCandidates || state_.transformed) return std::nullopt;
    const auto state = state_.engine->state();
    // Length is counted in characters, not bytes: a reading of seven is skipped, one of eight goes
    // on.
    if (state.isEmpty() || text::characterCount(state.reading) < suggestionMinimumReading) return std::nullopt;

    std::string conversion;
    if (state.phase == CompositionState::Phase::converting) conversion = state.markedText();
    else conversion = state.candidates.empty() ? state.reading : state.candidates.front().text;

    std::vector<AssistLanguage> translations;
    if (p.modelForTranslation) {
        // In Japanese mode with Chinese enabled this asks for Chinese, then English; without
        // Chinese enabled, for English alone.
        if (state_.mode == InputMode::japanese && enabled(p, InputMode::chinese)) translations.push_back(AssistLanguage::chinese);
        if (state_.mode == InputMode::chinese && enabled(p, InputMode::japanese)) translations.push_back(AssistLanguage::japanese);
        translations.push_back(AssistLanguage::english);
    }
    // The on-device model is never asked for conversions, nor is double pinyin.
    const bool convert = p.modelForConversion && p.languageModel == LanguageModelLevel::privateCloudCompute &&
                         !(state_.mode == InputMode::chinese && p.pinyinScheme != PinyinScheme::fullPinyin);
    if (!convert && translations.empty()) return std::nullopt;
    return CompositionRequest(state_.mode, state.reading, conversion, p.leftContextRanking ? context_ : std::string(),
                              convert, std::move(translations));
}

// Returns the list unchanged when the kept answer is for another reading, so a late answer can't
// show up under newer input.
std::vector<Candidate> InputSession::mergeSuggestions(std::vector<Candidate> candidates,
                                                      const std::string& reading) const {
    const auto& kept = suggestions_.suggestions();
    if (!kept || !text::canonicallyEqual(kept->reading, reading) || candidates.empty() ||
        !assistant_ || preferences_.languageModel == LanguageModelLevel::off || !learnsInClient())
        return candidates;
    std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual> seen;
    for (const auto& c : candidates) seen.insert(c.text);
    std::vector<Candidate> added;
    auto add = [&](std::string suggestion, bool chinese, bool learns) {
        // Conversion and trimming come before the duplicate test, so the comparison uses the text
        // that would be shown.
        if (chinese)
            if (auto converted = engines_->chineseText(suggestion)) suggestion = *converted;
        suggestion = trimmed(suggestion);
        if (suggestion.empty() || seen.contains(suggestion)) return;
        seen.insert(suggestion);
        added.emplace_back(std::move(suggestion), Candidate::Source::model(learns));
    };
    // Conversions may be learned when chosen; translations may not. selectCandidate reads this
    // flag back.
    for (const auto& conversion : kept->result.conversions) add(conversion, state_.mode == InputMode::chinese, true);
    for (auto language : kept->languages) {
        auto it = kept->result.translations.find(language);
        if (it != kept->result.translations.end()) add(it->second, language == AssistLanguage::chinese, false);
    }
    // The first candidate keeps its place: A, B with X, Y added becomes A, X, Y, B. The offset of
    // one is valid because an empty list returned earlier.
    candidates.insert(candidates.begin() + 1, std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    return candidates;
}

// Follows the highlight by text, because merged entries shift the positions: B at index 1 of A, B
// sits at 3 once X and Y are added. If the text is gone, the outcome of updateCandidates stands.
void InputSession::refreshKeepingHighlight() {
    std::optional<std::string> noted;
    if (const auto* c = state_.list.highlighted()) noted = c->text;
    updateCandidates();
    if (!noted) return;
    auto it = std::find_if(state_.list.candidates.begin(), state_.list.candidates.end(),
                           [&](const Candidate& c) { return text::canonicallyEqual(c.text, *noted); });
    if (it == state_.list.candidates.end()) return;
    const int i = static_cast<int>(it - state_.list.candidates.begin());
    if (state_.list.highlight == i) return;
    state_.list.highlight = i;
    state_.list.page = i / state_.list.pageSize;
    refreshDisplay();
}

// The session must be empty because a revision takes over the active engine. The client must
// permit both reading its context and learning.
bool InputSession::canReviseSelection() const {
    if (!assistant_ || preferences_.languageModel == LanguageModelLevel::off || !preferences_.modelForSelection)
        return false;
    if (!isEmpty() || isSecureInput_) return false;
    const auto id = clientText_.bundleIdentifier();
    return preferences_.readsContext(id ? std::optional<std::string_view>(*id) : std::nullopt) && learnsInClient();
}

void InputSession::revise(const TextTask& task) {
    if (!canReviseSelection() || !assistant_) return;
    auto client = clientText_.client();
    if (!client) return;
    const auto selection = client->selectedText();
    if (!selection || selection->empty() || text::characterCount(*selection) > selectionLimit) return;
    auto engine = std::make_shared<RevisionEngine>(*selection, task);
    engine->rebuildState();
    setActive(engine);
    updateCandidates();
    std::weak_ptr<InputSession*> weak = lifetime_;
    std::weak_ptr<RevisionEngine> weakEngine = engine;
    assistant_->revise(task, *selection, [weak, weakEngine](std::vector<std::string> results) {
        auto self = weak.lock();
        auto engine = weakEngine.lock();
        // The answer may come after the session is gone or the user has moved on. Comparing
        // engines drops results meant for a revision that is no longer the active one.
        if (!self || !engine || (*self)->state_.engine != engine) return;
        engine->setResults(results);
        (*self)->refreshKeepingHighlight();
    });
}

}  // namespace ravo
