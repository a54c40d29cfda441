// The end of every composition: selection, commits, cancel, undo and forgetting.

#include <algorithm>

#include "core/keyboard/width_conversion.h"
#include "input/input_session.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;
using Phase = CompositionState::Phase;
using Style = EngineTraits::Composition;
using Kind = Candidate::Source::Kind;

// Brings a composition to its end by commit, cancel or escape, and can reopen the last commit. The
// ways of choosing the text differ but meet in commitText, which clears the engine, inserts into
// the client, learns, and then sets the undo and retyping records. commitOverflow stands apart: it
// inserts text while the engine stays active. typedBefore_ and vocabulary_ follow what was
// inserted and supply context for later commits and requests, so text sent to the client here goes
// through insertCommitted.
bool InputSession::engineLearns() const { return state_.engine && state_.engine->traits().learnsCommits; }

// The learning flag doubles as the undo flag, so a commit made here without learning leaves no
// undo record.
void InputSession::commitValue(const Commit& commit, bool learns) {
    commitText(commit.text, commit.reading, learns, commit, learns);
}

// Asks the engine for its conversion, else its raw text; without either the
// composition stays.
void InputSession::commitFromEngine(bool learns) {
    auto commit = state_.engine->commitConverted();
    if (!commit) commit = state_.engine->commitRaw();
    if (commit) commitValue(*commit, learns);
    else updateCandidates();
}

// Order matters: what was typed is read before the engine is cleared, and the list and
// transformation are reset before the display is rebuilt. A given commit keeps its clauses;
// otherwise a plain one is built from the text and reading.
void InputSession::commitText(const std::string& committed, const std::string& reading, bool learns,
                              std::optional<Commit> given, bool undoable) {
    std::string typed;
    if (state_.engine) {
        const auto state = state_.engine->state();
        // Several callers have already cleared the engine, so composedTyped stands in for its
        // typed text.
        typed = state.isEmpty() ? state_.composedTyped : state.typedText();
    }
    // Held here because setActive(nullptr) lets go of the engine, which the undo record still
    // needs.
    auto engine = state_.engine;
    suggestions_.drop();
    if (state_.engine) state_.engine->clear();
    setActive(nullptr);
    state_.transformed.reset();
    state_.list.empty();
    state_.showsConversionWindow = false;

    Commit commit = given ? std::move(*given) : Commit(committed, reading, {}, true);
    // Must be read before insertCommitted appends this commit, or the text would become its own
    // context.
    commit.context = preferences_.learnsPhrases ? std::optional(typedBefore_) : std::nullopt;
    insertCommitted(committed);
    const bool learned = learns && learn(commit);
    // The previous record is replaced or dropped here, so undo reaches back one commit at most.
    if (undoable && engine) records_.undoable = PendingUndo{committed, commit, engine, state_.mode, learned, false};
    else records_.undoable.reset();
    records_.noteRetypable(state_.mode, typed, committed, commit, learned);
    refreshDisplay();
}

// The tail holds the last four characters: "abcd" followed by "ef" becomes "cdef". An empty
// vocabulary stays empty; a filled one is cut to its last 2000 characters.
void InputSession::insertCommitted(const std::string& committed) {
    if (auto client = clientText_.client()) client->insertText(committed);
    typedBefore_ = text::suffix(text::suffix(typedBefore_, 4) + committed, 4);
    if (!vocabulary_.empty()) vocabulary_ = text::suffix(vocabulary_ + committed, 2000);
}

// Secure input overrides the preferences. A client without an identifier is passed on as nullopt,
// and the preferences decide.
bool InputSession::learnsInClient() const {
    if (isSecureInput_) return false;
    const auto id = clientText_.bundleIdentifier();
    return preferences_.learns(id ? std::optional<std::string_view>(*id) : std::nullopt);
}

bool InputSession::learn(const Commit& commit) {
    if (state_.mode == InputMode::english || isSecureInput_ || !clientText_.client() || !learnsInClient() || !store_)
        return false;
    const auto script = state_.mode == InputMode::chinese ? std::optional(effectiveChineseScript()) : std::nullopt;
    // The store may decline (paused after a failed write); only what it
    // recorded may be taken back later.
    return records_.learn(commit, state_.mode, script);
}

void InputSession::commitOverflow(Commit commit) {
    commit.context = preferences_.learnsPhrases ? std::optional(typedBefore_) : std::nullopt;
    insertCommitted(commit.text);
    if (engineLearns()) learn(commit);
    records_.forgetCommit();
    // Part of the text is now in the client, so escape must no longer put the whole original
    // selection in after it.
    state_.reconverted.reset();
}

void InputSession::commitComposition() {
    if (isEmpty()) return;
    if (state_.transformed) {
        commitHighlighted();
        return;
    }
    const auto style = *activeStyle();
    if (style == Style::sentence) {
        commitFromEngine(engineLearns());
    } else if (style == Style::staged) {
        // Without a highlight the staged text is committed as it stands. While converting, a
        // highlighted engine candidate also leads to the whole conversion being committed; a
        // candidate added by the session is committed by itself.
        if (!state_.list.highlight) commitStaged(*state_.engine);
        else if (state_.engine->state().phase == Phase::converting && !highlightsSessionCandidate()) commitStaged(*state_.engine);
        else commitHighlighted();
    } else {
        commitHighlighted();
        // The chosen candidate may have covered only part of the input; the engine then commits
        // the rest.
        if (!isEmpty()) commitFromEngine(engineLearns());
    }
    // Whatever could not be committed is discarded, so that no composition is left open.
    if (!isEmpty()) cancelComposition();
}

// A highlighted candidate that the session added rather than the engine.
bool InputSession::highlightsSessionCandidate() const {
    const auto* candidate = state_.list.highlighted();
    return candidate && !candidate->engineIndex();
}

// Tries the transformed text, then the highlighted candidate, then the engine's own conversion.
// Live style takes the first candidate when none is highlighted, except while the loading engine
// holds Zhuyin.
void InputSession::commitHighlighted() {
    if (!state_.engine) return;
    if (state_.transformed) {
        const auto reading = state_.engine->state().reading;
        state_.engine->clear();
        // A copy, because commitText takes its text by reference and resets state_.transformed
        // before inserting it.
        const auto shown = *state_.transformed;
        commitText(shown, reading, false, std::nullopt, false);
        return;
    }
    std::optional<int> index = state_.list.highlight;
    if (!index && !loadingHoldsZhuyin() && state_.engine->traits().composition == Style::live) index = 0;
    if (index && *index >= 0 && *index < static_cast<int>(state_.list.candidates.size())) {
        // Copied for the same reason: committing empties the list while the candidate's text is
        // still in use.
        const auto candidate = state_.list.candidates[static_cast<std::size_t>(*index)];
        selectCandidate(candidate);
        return;
    }
    commitFromEngine(engineLearns());
}

// Typed letters come first and are not learned, then katakana, then the engine's conversion. The
// katakana commit keeps the raw reading, so it can be learned under it.
void InputSession::commitStaged(CompositionEngine& engine) {
    const bool learns = engine.traits().learnsCommits;
    if (commitsTypedLetters()) {
        const auto state = engine.state();
        const auto letters = state.typedText();
        engine.clear();
        commitText(letters, state.reading, false, std::nullopt, false);
        return;
    }
    if (composesKatakana(engine.state())) {
        if (auto raw = engine.commitRaw()) {
            commitValue(Commit(WidthConversion::katakana(raw->text), raw->reading, {}, true), learns);
            return;
        }
    }
    if (auto commit = engine.commitConverted()) commitValue(*commit, learns);
    else updateCandidates();
}

// Positions past the page size are refused rather than running into the next page. On page 2 with
// 9 per page, position 3 is index 21.
void InputSession::selectCandidateOnPage(int position) {
    if (position >= state_.list.pageSize) return;
    const long index = static_cast<long>(state_.list.page) * state_.list.pageSize + position;
    if (index < 0 || index >= static_cast<long>(state_.list.candidates.size())) return;
    const auto candidate = state_.list.candidates[static_cast<std::size_t>(index)];
    selectCandidate(candidate);
}

// The digit 1 is position 0 and the digit 0 is the tenth place, position 9, which a page of nine
// refuses.
void InputSession::selectCandidateNumber(int digit) { selectCandidateOnPage(digit == 0 ? 9 : digit - 1); }

// An engine candidate may cover part of the input; the other kinds stand for the whole of it, so
// the engine is cleared first. The reading is therefore taken before the switch.
void InputSession::selectCandidate(const Candidate& candidate) {
    if (!state_.engine) return;
    const bool learns = engineLearns();
    const auto reading = state_.engine->state().reading;
    auto commitWord = [&](const std::string& wordReading, bool learnFlag) {
        state_.engine->clear();
        commitValue(Commit(candidate.text, wordReading, {Commit::Clause{wordReading, candidate.text}}, true),
                    learnFlag);
    };
    switch (candidate.source.kind()) {
        case Kind::engine: {
            auto result = state_.engine->select(*candidate.engineIndex());
            if (result.commit) {
                commitValue(*result.commit, learns);
            } else {
                // Part of the input was settled and composition goes on; the old highlight does
                // not apply to the new candidates.
                state_.list.highlight.reset();
                updateCandidates();
            }
            return;
        }
        case Kind::foreignWord:
            commitWord(*candidate.source.foreignSpelling(), learns);
            // The reading stored here is the spelling, so undo must insert it as typed letters
            // instead of restoring it as a reading.
            if (records_.undoable) records_.undoable->readingIsSpelling = true;
            return;
        // Both flags must agree. A translation is marked as not learning, so it leaves no undo
        // record either.
        case Kind::model: commitWord(reading, *candidate.source.modelLearns() && learns); return;
        case Kind::learned: commitWord(reading, learns); return;
        case Kind::computed:
            state_.engine->clear();
            // Not learned, but undoable where the engine learns. The Latin case below is neither,
            // and a Chinese form can be undone in any case.
            commitText(candidate.text, reading, false, std::nullopt, learns);
            return;
        case Kind::latin:
            state_.engine->clear();
            commitText(candidate.text, reading, false, std::nullopt, false);
            return;
        case Kind::chineseForm:
            state_.engine->clear();
            commitText(candidate.text, reading, false, std::nullopt, true);
            return;
    }
}

void InputSession::cancelComposition() {
    suggestions_.drop();
    if (state_.engine) state_.engine->clear();
    setActive(nullptr);
    state_.transformed.reset();
    state_.list.empty();
    // Nothing is inserted on this path, so the marked text is removed explicitly.
    if (auto client = clientText_.client()) client->setMarkedText({}, 0);
    refreshDisplay();
}

// Revisions and reconversions started from the user's own selection, so escape commits text
// instead of cancelling: the revision engine's raw text, or the original selection, which is
// neither learned nor undoable.
void InputSession::escapeComposition() {
    if (state_.engine && state_.engine->traits().revisesText) {
        if (auto commit = state_.engine->commitRaw()) commitValue(*commit, engineLearns());
        else updateCandidates();
    } else if (state_.reconverted) {
        const auto original = *state_.reconverted;
        commitText(original, original, false, std::nullopt, false);
    } else {
        cancelComposition();
    }
}

// The mode must be the one of the commit, whose engine is made active again. The record survives a
// failed takeBack, as it is dropped only after the text has left the client.
bool InputSession::undoLastCommit() {
    auto& undoable = records_.undoable;
    if (!undoable || undoable->mode != state_.mode || !clientText_.mayEdit()) return false;
    const auto n = text::characterCount(undoable->text);
    if (!clientText_.takeBack(undoable->text)) return false;
    // Moved out because the reset below destroys the record while its commit and engine are still
    // needed.
    const auto undo = std::move(*undoable);
    typedBefore_ = text::prefix(typedBefore_, text::characterCount(typedBefore_) -
                                                  std::min<std::size_t>(text::characterCount(typedBefore_), n));
    undoable.reset();
    if (undo.learned) records_.unlearn(undo.commit, undo.mode);
    setActive(undo.engine);
    state_.engine->clear();
    if (undo.readingIsSpelling) state_.engine->insert(undo.commit.reading);
    else state_.engine->restore(undo.commit.reading);
    state_.showsConversionWindow = true;
    updateCandidates();
    return true;
}

bool InputSession::forgetHighlightedCandidate() {
    const auto* candidate = state_.list.highlighted();
    if (!candidate) return false;
    const auto shownText = candidate->text;
    if (!records_.forgetWordsShowing(shownText, state_.mode)) return false;
    state_.forgotten.insert(shownText);
    // Undoing the last commit could otherwise unlearn a word that has just been forgotten.
    records_.undoable.reset();
    updateCandidates();
    return true;
}

}  // namespace ravo
