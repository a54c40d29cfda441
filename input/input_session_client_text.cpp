// Work on text already in the client: retyping, reconversion and word drafts;
// starting a composition and the hand-over from the loading engine.

#include <algorithm>

#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"
#include "core/keyboard/zhuyin_syllable.h"
#include "input/input_session.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

namespace {
// Turns text the client already holds back into a composition or into its other written form, and
// starts ordinary compositions. Reconversion finds a reading for the selection and restores it
// into the mode's engine; retyping swaps the last commit between its text and its romaji.
// beginComposition resets the state of the previous composition before inserting, and the
// hand-over from the loading engine goes through it too, replaying the held text. The predicates
// tell the commit code which form of the typed text to send.
bool parsesAsCodes(const std::string& reading) { return Zhuyin::syllablesOfCodes(reading).has_value(); }
}  // namespace

bool InputSession::typesZhuyin() const {
    return state_.mode == InputMode::chinese && preferences_.chineseKeyboard == ChineseKeyboard::zhuyin;
}

// The isEmpty test is needed because all_of is true for a state without segments.
bool InputSession::composesKatakana(const CompositionState& state) const {
    return state_.typesKatakana && state_.mode == InputMode::japanese && state.phase == CompositionState::Phase::composing &&
           !state.isEmpty() && std::all_of(state.segments.begin(), state.segments.end(), [](const auto& s) {
               return s.role == CompositionSegment::Role::input;
           });
}

// Lets commitStaged send the typed letters when the first candidate is a foreign word. A
// highlight, a transformation, a converted segment or a caret away from the end turns this off,
// since the user has then begun to work on the text.
bool InputSession::commitsTypedLetters() const {
    if (state_.mode != InputMode::japanese || state_.transformed || state_.list.highlight || !state_.engine) return false;
    const auto state = state_.engine->state();
    if (state.phase != CompositionState::Phase::composing) return false;
    if (!std::all_of(state.segments.begin(), state.segments.end(),
                     [](const auto& s) { return s.role == CompositionSegment::Role::input; }))
        return false;
    if (state.caret != static_cast<int>(text::characterCount(state.markedText()))) return false;
    return !state_.list.candidates.empty() && state_.list.candidates.front().source.is(Candidate::Source::Kind::foreignWord);
}

// isRomaji tells which form stands in the client now, so asking for that form again is refused.
// The records change only after takeBack has succeeded.
bool InputSession::retypeLastCommit(bool asRomaji) {
    const auto& retypable = records_.retypable;
    if (!retypable || retypable->isRomaji == asRomaji) return false;
    if (!isEmpty() || !clientText_.mayEdit()) return false;
    const auto& shown = retypable->isRomaji ? retypable->romaji : retypable->text;
    const auto replacement = retypable->isRomaji ? retypable->text : retypable->romaji;
    const auto n = text::characterCount(shown);
    if (!clientText_.takeBack(shown)) return false;
    clientText_.client()->insertText(replacement);
    const auto kept = text::characterCount(typedBefore_);
    // Removes the old text from the tail. The clamp keeps the unsigned count from wrapping: with 4
    // characters kept and 6 taken back, 4 - 4 leaves none.
    typedBefore_ = text::prefix(typedBefore_, kept - std::min<std::size_t>(kept, n));
    typedBefore_ = text::suffix(text::suffix(typedBefore_, 4) + replacement, 4);
    records_.retyped(asRomaji);
    return true;
}

// In Japanese there is a result in every case, at worst the selection itself. In Chinese it may be
// nothing, and reconvertSelection then gives up.
std::optional<std::string> InputSession::selectionReading(const std::string& selection) const {
    if (state_.mode == InputMode::japanese) {
        const auto hiragana = WidthConversion::hiragana(selection);
        if (isHiraganaReading(hiragana)) return hiragana;
        if (store_)
            if (auto reading = store_->reading(selection, InputMode::japanese)) return reading;
        return selection;
    }
    if (store_) {
        // A stored reading is used only if its form fits the current keyboard: Zhuyin codes when
        // typing Zhuyin, something else otherwise.
        if (auto reading = store_->reading(selection, InputMode::chinese);
            reading && parsesAsCodes(*reading) == typesZhuyin())
            return reading;
    }
    return engines_->chineseReading(selection);
}

// The lookups that can fail come before setActive, so a refusal leaves the active engine alone.
bool InputSession::reconvertSelection() {
    if (state_.mode == InputMode::english || !isEmpty()) return false;
    const auto selection = clientText_.selection(selectionLimit);
    if (!selection) return false;
    auto engine = engines_->engine(state_.mode);
    if (!engine) return false;
    const auto reading = selectionReading(*selection);
    if (!reading) return false;
    setActive(engine);
    // escapeComposition commits this text again if the user backs out.
    state_.reconverted = *selection;
    engine->clear();
    engine->restore(*reading);
    state_.showsConversionWindow = true;
    updateCandidates();
    return true;
}

// A draft needs a mode other than English, so English mode borrows the first other enabled one, or
// Chinese if there is none.
WordDraft InputSession::selectedWordDraft() {
    InputMode draftMode = state_.mode;
    if (draftMode == InputMode::english) {
        draftMode = InputMode::chinese;
        for (auto m : preferences_.enabledModes)
            if (m != InputMode::english) {
                draftMode = m;
                break;
            }
    }
    if (!isEmpty()) return WordDraft{"", "", draftMode};
    return clientText_.wordDraft(draftMode, store_.get(), *engines_);
}

void InputSession::beginComposition(const std::shared_ptr<CompositionEngine>& engine, const std::string& typed) {
    setActive(engine);
    engine->clear();
    state_.transformed.reset();
    state_.list.highlight.reset();
    state_.list.page = 0;
    state_.showsConversionWindow = false;
    context_ = clientText_.leftContext();
    // Read for one composition only; insertCommitted then extends the text with what is committed.
    if (readsVocabulary_) {
        readsVocabulary_ = false;
        vocabulary_ = clientText_.vocabulary();
    }
    engine->setLeftContext(context_);
    engine->insert(typed);
    updateCandidates();
}

void InputSession::engineDidBecomeReady(InputMode mode) {
    if (mode != state_.mode || !isLoadingActive()) return;
    auto engine = engines_->engine(mode);
    if (!engine) return;
    // Taken before beginComposition, which switches engines and resets the transformed text.
    const auto held = loading_->state();
    const auto heldText = held.reading;
    const int heldCaret = held.caret;
    const auto shown = state_.transformed;
    beginComposition(engine, heldText);
    if (engine->traits().composition == EngineTraits::Composition::live) {
        // The held text goes in whole, so the caret is walked back: 5 characters with the caret at
        // 2 need three moves left.
        const int after = static_cast<int>(text::characterCount(heldText)) - heldCaret;
        for (int i = 0; i < after; ++i) engine->moveCaret(CaretMotion::left);
        updateCandidates();
    }
    if (shown) {
        state_.transformed = shown;
        refreshDisplay();
    }
}

// Compares by canonical equivalence, so composed and decomposed forms of one kana make equal
// drafts.
bool WordDraft::operator==(const WordDraft& other) const {
    return mode == other.mode && text::canonicallyEqual(text, other.text) &&
           text::canonicallyEqual(reading, other.reading);
}

}  // namespace ravo
