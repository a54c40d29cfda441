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

bool InputSession::engineLearns() const { return active_ && active_->traits().learnsCommits; }

void InputSession::commitValue(const Commit& commit, bool learns) {
    commitText(commit.text, commit.reading, learns, commit, learns);
}

// Asks the engine for its conversion, else its raw text; without either the
// composition stays.
void InputSession::commitFromEngine(bool learns) {
    auto commit = active_->commitConverted();
    if (!commit) commit = active_->commitRaw();
    if (commit) commitValue(*commit, learns);
    else updateCandidates();
}

void InputSession::commitText(const std::string& committed, const std::string& reading, bool learns,
                              std::optional<Commit> given, bool undoable) {
    std::string typed;
    if (active_) {
        const auto state = active_->state();
        typed = state.isEmpty() ? composedTyped_ : state.typedText();
    }
    auto engine = active_;
    dropSuggestions();
    if (active_) active_->clear();
    setActive(nullptr);
    transformed_.reset();
    list_.empty();
    showsConversionWindow_ = false;

    Commit commit = given ? std::move(*given) : Commit(committed, reading, {}, true);
    commit.context = preferences_.learnsPhrases ? std::optional(typedBefore_) : std::nullopt;
    insertCommitted(committed);
    const bool learned = learns && learn(commit);
    if (undoable && engine) undoable_ = PendingUndo{committed, commit, engine, mode_, learned, false};
    else undoable_.reset();
    noteRetypable(typed, committed, commit, learned);
    refreshDisplay();
}

void InputSession::insertCommitted(const std::string& committed) {
    if (auto client = currentClient()) client->insertText(committed);
    typedBefore_ = text::suffix(text::suffix(typedBefore_, 4) + committed, 4);
    if (!vocabulary_.empty()) vocabulary_ = text::suffix(vocabulary_ + committed, 2000);
}

bool InputSession::learnsInClient() const {
    if (isSecureInput_) return false;
    const auto id = bundleIdentifier();
    return preferences_.learns(id ? std::optional<std::string_view>(*id) : std::nullopt);
}

bool InputSession::learn(const Commit& commit) {
    if (mode_ == InputMode::english || isSecureInput_ || !currentClient() || !learnsInClient() || !store_)
        return false;
    const auto script = mode_ == InputMode::chinese ? std::optional(effectiveChineseScript()) : std::nullopt;
    // The store may decline (paused after a failed write); only what it
    // recorded may be taken back later.
    const bool recorded = store_->learn(commit, mode_, script);
    engines_->learnedWordsDidChange();
    return recorded;
}

void InputSession::commitOverflow(Commit commit) {
    commit.context = preferences_.learnsPhrases ? std::optional(typedBefore_) : std::nullopt;
    insertCommitted(commit.text);
    if (engineLearns()) learn(commit);
    undoable_.reset();
    retypable_.reset();
    reconverted_.reset();
}

void InputSession::commitComposition() {
    if (isEmpty()) return;
    if (transformed_) {
        commitHighlighted();
        return;
    }
    const auto style = *activeStyle();
    if (style == Style::sentence) {
        commitFromEngine(engineLearns());
    } else if (style == Style::staged) {
        if (!list_.highlight) commitStaged(*active_);
        else if (active_->state().phase == Phase::converting && !highlightsSessionCandidate()) commitStaged(*active_);
        else commitHighlighted();
    } else {
        commitHighlighted();
        if (!isEmpty()) commitFromEngine(engineLearns());
    }
    if (!isEmpty()) cancelComposition();
}

// A highlighted candidate that the session added rather than the engine.
bool InputSession::highlightsSessionCandidate() const {
    const auto* candidate = list_.highlighted();
    return candidate && !candidate->engineIndex();
}

void InputSession::commitHighlighted() {
    if (!active_) return;
    if (transformed_) {
        const auto reading = active_->state().reading;
        active_->clear();
        const auto shown = *transformed_;
        commitText(shown, reading, false, std::nullopt, false);
        return;
    }
    std::optional<int> index = list_.highlight;
    if (!index && !loadingHoldsZhuyin() && active_->traits().composition == Style::live) index = 0;
    if (index && *index >= 0 && *index < static_cast<int>(list_.candidates.size())) {
        const auto candidate = list_.candidates[static_cast<std::size_t>(*index)];
        selectCandidate(candidate);
        return;
    }
    commitFromEngine(engineLearns());
}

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

void InputSession::selectCandidateOnPage(int position) {
    if (position >= list_.pageSize) return;
    const long index = static_cast<long>(list_.page) * list_.pageSize + position;
    if (index < 0 || index >= static_cast<long>(list_.candidates.size())) return;
    const auto candidate = list_.candidates[static_cast<std::size_t>(index)];
    selectCandidate(candidate);
}

void InputSession::selectCandidateNumber(int digit) { selectCandidateOnPage(digit == 0 ? 9 : digit - 1); }

void InputSession::selectCandidate(const Candidate& candidate) {
    if (!active_) return;
    const bool learns = engineLearns();
    const auto reading = active_->state().reading;
    auto commitWord = [&](const std::string& wordReading, bool learnFlag) {
        active_->clear();
        commitValue(Commit(candidate.text, wordReading, {Commit::Clause{wordReading, candidate.text}}, true),
                    learnFlag);
    };
    switch (candidate.source.kind()) {
        case Kind::engine: {
            auto result = active_->select(*candidate.engineIndex());
            if (result.commit) {
                commitValue(*result.commit, learns);
            } else {
                list_.highlight.reset();
                updateCandidates();
            }
            return;
        }
        case Kind::foreignWord:
            commitWord(*candidate.source.foreignSpelling(), learns);
            if (undoable_) undoable_->readingIsSpelling = true;
            return;
        case Kind::model: commitWord(reading, *candidate.source.modelLearns() && learns); return;
        case Kind::learned: commitWord(reading, learns); return;
        case Kind::computed:
            active_->clear();
            commitText(candidate.text, reading, false, std::nullopt, learns);
            return;
        case Kind::latin:
            active_->clear();
            commitText(candidate.text, reading, false, std::nullopt, false);
            return;
        case Kind::chineseForm:
            active_->clear();
            commitText(candidate.text, reading, false, std::nullopt, true);
            return;
    }
}

void InputSession::cancelComposition() {
    dropSuggestions();
    if (active_) active_->clear();
    setActive(nullptr);
    transformed_.reset();
    list_.empty();
    if (auto client = currentClient()) client->setMarkedText({}, 0);
    refreshDisplay();
}

void InputSession::escapeComposition() {
    if (active_ && active_->traits().revisesText) {
        if (auto commit = active_->commitRaw()) commitValue(*commit, engineLearns());
        else updateCandidates();
    } else if (reconverted_) {
        const auto original = *reconverted_;
        commitText(original, original, false, std::nullopt, false);
    } else {
        cancelComposition();
    }
}

bool InputSession::undoLastCommit() {
    if (!undoable_ || undoable_->mode != mode_ || !mayEditClientText()) return false;
    auto client = currentClient();
    if (!client) return false;
    const auto n = static_cast<int>(text::characterCount(undoable_->text));
    const auto before = client->textBefore(n);
    if (!before || !text::canonicallyEqual(*before, undoable_->text) || !client->deleteBefore(n)) return false;
    const auto undo = std::move(*undoable_);
    typedBefore_ = text::prefix(typedBefore_, text::characterCount(typedBefore_) -
                                                  std::min<std::size_t>(text::characterCount(typedBefore_), n));
    undoable_.reset();
    if (undo.learned && store_) {
        store_->unlearn(undo.commit, undo.mode);
        engines_->learnedWordsDidChange();
    }
    setActive(undo.engine);
    active_->clear();
    if (undo.readingIsSpelling) active_->insert(undo.commit.reading);
    else active_->restore(undo.commit.reading);
    showsConversionWindow_ = true;
    updateCandidates();
    return true;
}

bool InputSession::forgetHighlightedCandidate() {
    const auto* candidate = list_.highlighted();
    if (!candidate || !store_) return false;
    const auto shownText = candidate->text;
    std::vector<std::int64_t> ids;
    for (const auto& word : store_->words(shownText, mode_))
        if (word.kind == LearnedWord::Kind::learned && !word.pinned) ids.push_back(word.id);
    if (ids.empty()) return false;
    store_->deleteWords(ids);
    engines_->learnedWordsDidChange();
    forgotten_.insert(shownText);
    undoable_.reset();
    updateCandidates();
    return true;
}

}  // namespace ravo
