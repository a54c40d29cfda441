// The converting phase: clauses, their focus and size, the preview of the
// rest, the language-model re-ranking and the commits.

#include <algorithm>
#include <cmath>

#include "core/keyboard/width_conversion.h"
#include "duskell/clause_text.h"
#include "duskell/duskell_engine.h"
#include "duskell/homophone_refiner.h"
#include "lm/blended_language_model.h"
#include "platform/text.h"

namespace ravo {

namespace kk = kanakanji;
namespace text = platform::text;
using clause_text::characterCount;
using clause_text::joinedWords;

namespace {

// The count is in characters, and one of zero or less keeps the whole string. Callers use it to
// drop the part of a sentence that the first clause already shows.
std::string withoutFirst(const std::string& s, int count) {
    return text::slice(s, static_cast<std::size_t>(std::max(count, 0)));
}

// Turns a count of what remains into the part that was taken: with a convert target of 6
// characters and 2 left after a clause, it gives the clause's 4 characters of kana. A count above
// the total gives an empty string rather than wrapping round in the cast.
std::string withoutLast(const std::string& s, int count) {
    const int total = characterCount(s);
    return text::prefix(s, static_cast<std::size_t>(std::max(total - count, 0)));
}

// The first of the highest value.
const kk::Candidate* best(const std::vector<const kk::Candidate*>& candidates) {
    // Stays null for an empty list, which firstClause reads as no clause found.
    const kk::Candidate* found = nullptr;
    for (const auto* c : candidates)
        if (!found || c->value > found->value) found = c;
    return found;
}

// The characters a count of characters (or a run of them) takes from the
// front: completing one cuts the convert target there, so only counts of input
// elements need the rest of the composition worked out.
std::optional<int> surfaceCharacters(const kk::ComposingCount& count) {
    switch (count.kind()) {
        case kk::ComposingCount::Kind::surfaceCount: return std::max(count.count(), 0);
        case kk::ComposingCount::Kind::inputCount: return std::nullopt;
        // A composite is known only when both halves are: surface counts of 2 and 3 give 5, while
        // a surface count of 2 with an input count gives nothing, since the characters an input
        // element makes depend on the composition.
        case kk::ComposingCount::Kind::composite: {
            const auto lhs = surfaceCharacters(count.lhs());
            if (!lhs) return std::nullopt;
            const auto rhs = surfaceCharacters(count.rhs());
            if (!rhs) return std::nullopt;
            return *lhs + *rhs;
        }
    }
    return std::nullopt;
}

}  // namespace

// Completes the candidate on a copy, so the caller's composition is unchanged. fixClause is the
// one that completes composing_ itself.
kk::ComposingText DuskellEngine::rest(const kk::Candidate& candidate, const kk::ComposingText& input) {
    kk::ComposingText remaining = input;
    remaining.prefixComplete(candidate.composingCount);
    return remaining;
}

// Tries the cheap answers first: a count of all the input takes the whole convert target, and
// surface counts are simply added up. Only what is left goes through completed, which may have to
// copy and complete the composition.
int DuskellEngine::consumedLength(const kk::Candidate& candidate, const kk::ComposingText& input) {
    const int count = characterCount(input.convertTarget);
    auto flat = candidate.composingCount.flatten();
    // Both sides are flattened so that a composite and a plain count of the same input compare
    // equal. With 5 input elements that make 3 characters, a count of 5 elements returns 3.
    if (flat == kk::ComposingCount::inputCount(static_cast<int>(input.input.size())).flatten()) return count;
    // A surface count may ask for more characters than there are, so the result is held to the
    // convert target's length.
    if (const auto characters = surfaceCharacters(candidate.composingCount)) return std::min(*characters, count);
    return completed(std::move(flat), candidate, input).length;
}

// The reference points into consumedLengths_, so it holds only until the next lookup adds or drops
// an entry. Copy the value if it is needed beyond another call to consumedLength or remainder.
const kk::ComposingText& DuskellEngine::remainder(const kk::Candidate& candidate, const kk::ComposingText& input) {
    auto& known = completed(candidate.composingCount.flatten(), candidate, input);
    // An entry made from the length alone has no composition yet; it is worked out on first demand
    // and kept with the entry.
    if (!known.rest) known.rest = rest(candidate, input);
    return *known.rest;
}

// Remembers what completing a count does to an input, for the last few pairs asked about. The key
// is the flattened count together with the full composition, so different candidates with equal
// counts share an entry and any edit to the composition misses.
DuskellEngine::ConsumedLength& DuskellEngine::completed(std::vector<kk::ComposingCount::Flat> flat,
                                                        const kk::Candidate& candidate,
                                                        const kk::ComposingText& input) {
    for (auto& known : consumedLengths_)
        if (known.count == flat && known.input == input) return known;
    std::optional<kk::ComposingText> remaining;
    int length = 0;
    // When the characters taken can be told without completing the input, the copy is put off and
    // the entry is stored with an empty rest.
    if (const auto taken = clause_text::charactersTakenWithoutInput(candidate.composingCount, input)) {
        length = *taken;
    } else {
        remaining = rest(candidate, input);
        length = characterCount(input.convertTarget) - characterCount(remaining->convertTarget);
    }
    constexpr std::size_t kept = 8;
    // The oldest entry goes first; a hit does not move an entry to the back. The ninth distinct
    // pair therefore drops the first one stored, and the list stays short enough to search in
    // order.
    if (consumedLengths_.size() == kept) consumedLengths_.erase(consumedLengths_.begin());
    consumedLengths_.push_back({std::move(flat), input, std::move(remaining), length});
    return consumedLengths_.back();
}

// The first call starts the conversion, and later calls step to the next candidate. False comes
// back only when there is nothing to convert; a conversion without candidates still answers true
// and changes nothing.
bool DuskellEngine::convert() {
    if (!converting_) {
        if (composing_.convertTarget.empty()) return false;
        composing_.convertTargetCursorPosition = characterCount(composing_.convertTarget);
        settleTrailingN();
        converting_ = true;
        // Clauses below this index were fixed before the conversion began. moveFocus does not step
        // back past it, and cancelConversion leaves those clauses alone.
        conversionStart_ = fixed_.size();
        focusLength_.reset();
        convertFocus();
        return true;
    }
    if (!focusCandidates_.empty()) {
        // Wraps round: with 3 candidates the highlight goes 0, 1, 2, 0. The preview is renewed
        // before the state is built, because refreshConverting reads it.
        highlighted_ = (highlighted_ + 1) % static_cast<int>(focusCandidates_.size());
        updateFollowing();
        refreshConverting();
    }
    return true;
}

void DuskellEngine::highlight(int index) {
    const int n = static_cast<int>(focusCandidates_.size());
    if (!converting_ || n == 0) return;
    // The second addition and remainder bring negative indices into range, since C++ keeps the
    // sign of the dividend: with 5 candidates, -1 gives -1 + 5 = 4, the last one, and 5 gives 0.
    highlighted_ = ((index % n) + n) % n;
    updateFollowing();
    refreshConverting();
}

// The focused clause starts as the text the user saw for it: the clause of
// the sentence shown (the best conversion, or the preview that was on screen
// when the focus moved on), or the candidate chosen before when a clause is
// reopened. Its other spellings follow in the converter's order.
void DuskellEngine::convertFocus(std::optional<Following> shown) {
    // Two ways lead to the clause. With focusLength_ set, the cut is given and only its candidates
    // are looked up; without it, the whole rest is converted and ranked first, and the cut is
    // taken from the best sentence. Both ways then share the lookup of the clause at the end.
    highlighted_ = 0;
    bestFollowing_.reset();
    const int n = characterCount(composing_.convertTarget);
    int length = n;
    if (focusLength_) {
        length = std::min(*focusLength_, n);
        // A shown preview is taken only when its length is that of the clause being cut, because
        // the text would otherwise repeat or skip characters after the focus.
        if (shown && shown->length == length) {
            bestFollowing_ = std::move(shown);
        } else if (!shown && automatic_ && automatic_->following.length == length && automatic_->input == composing_) {
            // Resized back to the automatic cut: the clause and its preview as first shown.
            bestFollowing_ = automatic_->following;
            // A candidate already preferred keeps its place; the automatic first clause only fills
            // the gap.
            if (!preferredFocus_) preferredFocus_ = automatic_->first;
        }
    } else {
        const kk::ConversionResult whole = conversions(composing_);
        auto ranked = rerank(whole.mainResults, composing_, conversionContext());
        // What was shown for the whole rest stands for the best conversion.
        std::optional<kk::Candidate> seen;
        // The candidate must cover the whole rest and spell the very text that was on screen. A
        // preview known only as text cannot be cut into clauses, so the fresh ranking decides
        // then.
        if (shown && shown->candidate && shown->length == n && shown->candidate->text == shown->text)
            seen = std::move(shown->candidate);
        if (seen) {
            // The same text is removed before the seen candidate goes in front, so it appears once
            // and leads even where the ranking now prefers another sentence.
            std::erase_if(ranked, [&](const kk::Candidate& c) { return c.text == seen->text; });
            ranked.insert(ranked.begin(), *seen);
        }
        // With no candidates, refreshConverting shows the plain kana as the focused clause. The
        // old preview has to go too, or it would be drawn behind that kana.
        if (ranked.empty()) {
            focusCandidates_.clear();
            followingText_.clear();
            followingReading_.clear();
            followingCandidate_.reset();
            refreshConverting();
            return;
        }
        const kk::Candidate top = ranked.front();
        const auto first = firstClause(top, whole.firstClauseResults);
        // No cut was found, so the whole rest is a single clause. focusLength_ stays unset, and
        // resizeFocus then measures from the highlighted candidate.
        if (!first) {
            focusCandidates_ = std::move(ranked);
            updateFollowing();
            refreshConverting();
            return;
        }
        focusLength_ = consumedLength(*first, composing_);
        preferredFocus_ = *first;
        // The preview is the best sentence with the first clause cut off, text and reading
        // separately because their lengths differ. For 今日は晴れ with the first clause 今日は, 3
        // characters of text and the 4 of きょうは are dropped, which leaves 晴れ and はれ.
        bestFollowing_ = Following{*focusLength_, withoutFirst(top.text, characterCount(first->text)),
                                   withoutFirst(clauseReading(top, composing_.convertTarget), first->rubyCount()),
                                   trailingWords(top, *first, remainder(*first, composing_))};
        // Kept with the composition it was made for, so that a clause resized away and back gets
        // the same first candidate and preview again.
        automatic_ = AutomaticClause{composing_, *first, *bestFollowing_};
        length = std::min(*focusLength_, n);
    }
    kk::ComposingText clause = composing_;
    // The cut is made by placing the cursor of a copy at the clause's end and taking the prefix;
    // composing_ keeps everything from the focus onwards.
    clause.convertTargetCursorPosition = std::clamp(length, 0, n);
    clause = clause.prefixToCursorPosition();
    focusCandidates_ = conversions(clause).mainResults;
    // The preferred candidate goes in front, once, and is then forgotten so that it cannot lead
    // the list of a later clause.
    if (preferredFocus_) {
        const std::string preferred = preferredFocus_->text;
        std::erase_if(focusCandidates_, [&](const kk::Candidate& c) { return c.text == preferred; });
        focusCandidates_.insert(focusCandidates_.begin(), *preferredFocus_);
        preferredFocus_.reset();
    }
    updateFollowing();
    refreshConverting();
}

// The words of `top` after its first clause, as a candidate for the rest;
// none when the clause does not end on a word boundary of `top`.
std::optional<kk::Candidate> DuskellEngine::trailingWords(const kk::Candidate& top, const kk::Candidate& first,
                                                          const kk::ComposingText& remaining) {
    // The leading words of the sentence must spell exactly the clause's text. A clause with the
    // same reading but other characters would leave a tail that belongs to a different sentence.
    const auto leading = leadingWords(top, first);
    if (!leading || leading->text != first.text) return std::nullopt;
    std::vector<kk::DicdataElement> tail(top.data.begin() + static_cast<std::ptrdiff_t>(leading->data.size()),
                                         top.data.end());
    // The clause took every word, so there is nothing to continue with.
    if (tail.empty()) return std::nullopt;
    const std::string text = joinedWords(tail);
    // A cross-check against the sentence's own text, for sentences whose words do not join up to
    // it.
    if (text != withoutFirst(top.text, characterCount(first.text))) return std::nullopt;
    const int mid = static_cast<int>(tail.back().mid);
    // The tail's value is what remains of the sentence's: -30 for the sentence and -12 for the
    // clause give -18. It is made to count all the remaining input, as it stands for the entire
    // rest.
    return kk::Candidate(text, top.value - first.value,
                         kk::ComposingCount::inputCount(static_cast<int>(remaining.input.size())), mid, std::move(tail),
                         {}, true, true, false);
}

// What is on screen from `focus` on: its text and the preview after it.
std::optional<DuskellEngine::Following> DuskellEngine::shownFrom(const kk::Candidate& focus) const {
    // Must run while composing_ still begins with `focus`, so callers ask for it before fixClause.
    const kk::ComposingText remaining = rest(focus, composing_);
    const std::string kana = withoutLast(composing_.convertTarget, characterCount(remaining.convertTarget));
    // Starts as if the focus were everything on screen; its length already covers the whole
    // convert target, which is right once the preview has been appended.
    Following shown{characterCount(composing_.convertTarget), focus.text, clauseReading(focus, kana), focus};
    if (remaining.convertTarget.empty()) return shown;
    // Characters remain but no preview is known for them, so what is on screen cannot be told.
    if (followingText_.empty()) return std::nullopt;
    shown.text += followingText_;
    shown.reading += followingReading_.empty() ? remaining.convertTarget : followingReading_;
    // The two candidates are joined into one sentence only if both texts are backed by their
    // words. Otherwise the text is still passed on, but without a candidate, and convertFocus will
    // not treat it as the best conversion.
    if (followingCandidate_ && followingCandidate_->text == followingText_ && !focus.data.empty() &&
        joinedWords(focus.data) == focus.text) {
        shown.candidate->text = shown.text;
        shown.candidate->value = focus.value + followingCandidate_->value;
        // The joined sentence covers the focus and all that follows it, so it counts every input
        // element instead of the focus's share.
        shown.candidate->composingCount = kk::ComposingCount::inputCount(static_cast<int>(composing_.input.size()));
        shown.candidate->data.insert(shown.candidate->data.end(), followingCandidate_->data.begin(),
                                     followingCandidate_->data.end());
        shown.candidate->lastMid = followingCandidate_->lastMid;
    } else {
        shown.candidate.reset();
    }
    return shown;
}

// A clause of the best conversion must end where one of its words ends (a cut
// inside 一々 would show 一 and leave 々 to the next clause).
std::optional<kk::Candidate> DuskellEngine::firstClause(const kk::Candidate& top,
                                                        const std::vector<kk::Candidate>& firstClauses) const {
    // Only clauses that have a reading and leave some of the sentence over can be a first clause.
    // They are then tried in two passes: by their own text, and failing that by their length
    // alone.
    std::vector<const kk::Candidate*> proper;
    for (const auto& c : firstClauses)
        if (c.rubyCount() > 0 && c.rubyCount() < top.rubyCount()) proper.push_back(&c);
    const bool spelledByWords = joinedWords(top.data) == top.text;
    std::vector<const kk::Candidate*> prefixes;
    for (const auto* c : proper) {
        // First pass: the clause must be how the sentence itself begins, and where the sentence's
        // words are known it must also end on one of their boundaries.
        if (!top.text.starts_with(c->text)) continue;
        if (spelledByWords) {
            const auto words = leadingWords(top, *c);
            if (!words || words->text != c->text) continue;
        }
        prefixes.push_back(c);
    }
    if (const auto* found = best(prefixes)) return *found;
    // Without words that spell the sentence there is no boundary to cut at, so the second pass is
    // not possible.
    if (!spelledByWords) return std::nullopt;
    // Second pass: the clause only suggests where to cut, and the text comes from the sentence's
    // own words. The value is still the clause's, so the choice is made by the same measure as
    // before.
    std::vector<kk::Candidate> recut;
    for (const auto* c : proper)
        if (auto words = leadingWords(top, *c)) recut.push_back(std::move(*words));
    // Pointers are taken only after `recut` is filled, since a growing vector moves its elements.
    std::vector<const kk::Candidate*> pointers;
    for (const auto& c : recut) pointers.push_back(&c);
    if (const auto* found = best(pointers)) return *found;
    return std::nullopt;
}

// Takes words from the front until their readings are as long as the clause's. Words read with 2
// and 3 characters match a clause of 5 but not one of 4, because the second word would be cut in
// the middle.
std::optional<kk::Candidate> DuskellEngine::leadingWords(const kk::Candidate& top, const kk::Candidate& clause) {
    std::vector<kk::DicdataElement> taken;
    int total = 0;
    for (const auto& element : top.data) {
        if (total >= clause.rubyCount()) break;
        taken.push_back(element);
        total += characterCount(element.ruby);
    }
    if (total != clause.rubyCount() || taken.empty()) return std::nullopt;
    // Text and words come from the sentence; value and composing count come from the clause, since
    // it takes the same stretch of input.
    return kk::Candidate(joinedWords(taken), clause.value, clause.composingCount, static_cast<int>(taken.back().mid),
                         taken, {}, true, true, false);
}

void DuskellEngine::updateFollowing() {
    followingText_.clear();
    followingReading_.clear();
    followingCandidate_.reset();
    if (highlighted_ < 0 || static_cast<std::size_t>(highlighted_) >= focusCandidates_.size()) return;
    const kk::Candidate focus = focusCandidates_[static_cast<std::size_t>(highlighted_)];
    // The preview depends here on how much the focus takes, not on its spelling. Stepping through
    // candidates of the automatic length therefore keeps the text behind the focus still and needs
    // no new conversion.
    if (bestFollowing_ && bestFollowing_->length == consumedLength(focus, composing_)) {
        followingText_ = bestFollowing_->text;
        followingReading_ = bestFollowing_->reading;
        followingCandidate_ = bestFollowing_->candidate;
        return;
    }
    const kk::ComposingText remaining = rest(focus, composing_);
    if (remaining.convertTarget.empty()) return;
    // The rest is ranked with the highlighted text added to the context, so a different candidate
    // can lead to a different preview.
    const auto ranked = rerank(conversions(remaining).mainResults, remaining, conversionContext() + focus.text);
    if (ranked.empty()) {
        // When the converter offers nothing, the kana stands for both text and reading, so the
        // characters stay visible.
        followingText_ = followingReading_ = remaining.convertTarget;
        return;
    }
    followingText_ = ranked.front().text;
    followingReading_ = clauseReading(ranked.front(), remaining.convertTarget);
    followingCandidate_ = ranked.front();
}

// Lays out the fixed clauses, the focus and the preview in that order. The caret sits at the end
// of the focus and counts characters: fixed clauses of 2 and 3 and a focus of 2 put it at 7,
// before the preview.
void DuskellEngine::refreshConverting() {
    std::vector<CompositionSegment> segments;
    int caret = 0;
    for (const auto& clause : fixed_) {
        segments.emplace_back(clause.text, CompositionSegment::Role::converted);
        caret += characterCount(clause.text);
    }
    const bool hasFocus = highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < focusCandidates_.size();
    // Without a highlighted candidate the remaining kana takes the focus's place, so the typed
    // text does not vanish.
    const std::string focus =
        hasFocus ? focusCandidates_[static_cast<std::size_t>(highlighted_)].text : composing_.convertTarget;
    segments.emplace_back(focus, CompositionSegment::Role::focused);
    caret += characterCount(focus);
    if (!followingText_.empty()) segments.emplace_back(followingText_, CompositionSegment::Role::converted);
    state_ = CompositionState(std::move(segments), caret, sessionCandidates(focusCandidates_), highlighted_,
                              CompositionState::Phase::converting, compositionReading(), typedKeys());
}

// Moves the front of composing_ into fixed_. The composition from before the cut is stored whole,
// which lets moveFocus and cancelConversion undo the step by assigning it back. Pass a copy of the
// candidate, not a reference into focusCandidates_, if the list is rebuilt afterwards.
void DuskellEngine::fixClause(const kk::Candidate& candidate) {
    const kk::ComposingText before = composing_;
    composing_.prefixComplete(candidate.composingCount);
    const std::string kana = withoutLast(before.convertTarget, characterCount(composing_.convertTarget));
    // The clause's keys are counted as the input elements that went away: 8 before and 3 after
    // give 5. The inner minimum keeps the unsigned subtraction from wrapping if the remainder has
    // more elements than before.
    const std::string typed = typedText(before.input, before.input.size() - std::min(before.input.size(), composing_.input.size()));
    fixed_.push_back(FixedClause{candidate.text, clauseReading(candidate, kana), typed, before, candidate});
}

// Chooses between the kana as typed and the reading of the candidate's words. The typed kana is
// the answer by default; the words are consulted only for romaji input with one of the two
// settings on.
std::string DuskellEngine::clauseReading(const kk::Candidate& candidate, const std::string& typed) const {
    if (configuration_.kanaInput || (!configuration_.phoneticRomaji && !configuration_.contextualN)) return typed;
    std::string ruby;
    for (const auto& element : candidate.data) {
        bool phonetic = false;
        if (configuration_.phoneticRomaji)
            for (const auto& row : phoneticSpellings())
                if (element.word == row.word && element.ruby == row.pronounced) phonetic = true;
        // A word matching a row of phoneticSpellings is read as it is written, not as it is
        // pronounced, so the pronunciation does not reach the committed reading.
        ruby += phonetic ? WidthConversion::katakana(element.word) : element.ruby;
    }
    const std::string reading = WidthConversion::hiragana(ruby);
    const int readingCount = characterCount(reading);
    const int typedCount = characterCount(typed);
    // Equal lengths mean the two agree character by character in extent, so the dictionary's
    // reading is taken. A longer one is accepted only under contextualN and only if it is pure
    // hiragana: 5 against 4 can pass, 3 against 4 falls back to the typed kana.
    if (readingCount == typedCount) return reading;
    if (configuration_.contextualN && readingCount > typedCount && !containsNonHiragana(reading)) return reading;
    return typed;
}

bool DuskellEngine::containsNonHiragana(std::string_view s) {
    // The hiragana block counts, and so does the long vowel mark U+30FC, which sits in the
    // katakana block but is also written among hiragana. An empty string gives false.
    for (const char32_t c : text::scalars(s))
        if ((c < 0x3041 || c > 0x309F) && c != 0x30FC) return true;
    return false;
}

// Outside a conversion the index picks a prediction and commits at once. During one it fixes the
// chosen clause and goes on to the next, and commits only when no text is left. An index out of
// range changes nothing.
SelectionResult DuskellEngine::select(int index) {
    if (index < 0) return SelectionResult::continued();
    const auto i = static_cast<std::size_t>(index);
    if (!converting_) {
        if (i >= predictions_.size()) return SelectionResult::continued();
        std::vector<Commit::Clause> clauses;
        for (const auto& clause : fixed_) clauses.push_back({clause.reading, clause.text});
        // The prediction is recorded against all the kana typed so far, after the clauses fixed
        // earlier, whose texts and readings lead the joined strings.
        clauses.push_back({composing_.convertTarget, predictions_[i].text});
        std::string joinedText, joinedReading;
        for (const auto& clause : clauses) {
            joinedText += clause.text;
            joinedReading += clause.reading;
        }
        Commit commit(std::move(joinedText), std::move(joinedReading), std::move(clauses), true);
        clear();
        return SelectionResult::committed(std::move(commit));
    }
    if (i >= focusCandidates_.size()) return SelectionResult::continued();
    // A copy, because convertFocus replaces focusCandidates_ while the chosen candidate is still
    // in use.
    const kk::Candidate chosen = focusCandidates_[i];
    // The order matters: shownFrom needs the composition with the clause still in it, fixClause
    // then removes the clause, and restOf reads both the shortened composition and the clause just
    // fixed.
    auto shown = shownFrom(chosen);
    fixClause(chosen);
    if (composing_.convertTarget.empty()) {
        Commit commit = makeCommit(nullptr);
        clear();
        return SelectionResult::committed(std::move(commit));
    }
    focusLength_.reset();
    convertFocus(restOf(std::move(shown), chosen));
    return SelectionResult::continued();
}

// Forward, the next clause starts as the preview showed it; backward, the
// reopened clause keeps its length and the candidate chosen for it, and what
// follows it keeps the text shown.
void DuskellEngine::moveFocus(bool forward) {
    if (!converting_) return;
    const bool hasFocus = highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < focusCandidates_.size();
    if (forward) {
        if (!hasFocus) return;
        const kk::Candidate focus = focusCandidates_[static_cast<std::size_t>(highlighted_)];
        // On the last clause a forward move does nothing; it does not commit.
        if (rest(focus, composing_).convertTarget.empty()) return;
        auto shown = shownFrom(focus);
        fixClause(focus);
        focusLength_.reset();
        convertFocus(restOf(std::move(shown), focus));
        return;
    }
    if (fixed_.size() <= conversionStart_) return;
    std::optional<Following> shown;
    if (hasFocus) shown = shownFrom(focusCandidates_[static_cast<std::size_t>(highlighted_)]);
    else if (!composing_.convertTarget.empty())
        shown = Following{0, composing_.convertTarget, composing_.convertTarget, std::nullopt};
    FixedClause reopened = std::move(fixed_.back());
    fixed_.pop_back();
    const int after = characterCount(composing_.convertTarget);
    composing_ = reopened.before;
    // The clause's length is the difference between the two compositions: 7 characters before it
    // was fixed and 4 after it give 3. It is read before and after the assignment, so these lines
    // must keep their order.
    const int length = characterCount(composing_.convertTarget) - after;
    focusLength_ = std::max(length, 1);
    preferredFocus_ = std::move(reopened.chosen);
    // The shown text now follows the reopened clause, and convertFocus accepts it only if its
    // length equals that clause's.
    if (shown) shown->length = *focusLength_;
    convertFocus(std::move(shown));
}

// The part of `shown` (seen from `focus` on) after `focus`, for the composition
// that remains once `focus` is fixed.
std::optional<DuskellEngine::Following> DuskellEngine::restOf(std::optional<Following> shown,
                                                              const kk::Candidate& focus) const {
    if (!shown) return std::nullopt;
    const int skipText = characterCount(focus.text);
    // The reading can stay empty: on the way forward convertFocus looks only at the length, the
    // text and the candidate.
    Following tail{characterCount(composing_.convertTarget), withoutFirst(shown->text, skipText), "", std::nullopt};
    if (shown->candidate) {
        // Works on the composition the clause was cut from, hence fixed_.back().before; calling
        // this before fixClause would read the wrong clause or none. If the focus does not end on
        // a word boundary the candidate stays empty, and the next clause is converted afresh.
        if (auto words = trailingWords(*shown->candidate, focus, rest(focus, fixed_.back().before))) tail.candidate = std::move(words);
    }
    return tail;
}

void DuskellEngine::resizeFocus(int by) {
    if (!converting_) return;
    const int n = characterCount(composing_.convertTarget);
    // Without a set length the whole rest is one clause, or whatever part of it the highlighted
    // candidate takes.
    int current = n;
    if (focusLength_) current = *focusLength_;
    else if (highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < focusCandidates_.size())
        current = consumedLength(focusCandidates_[static_cast<std::size_t>(highlighted_)], composing_);
    // Held between one character and all that remain: with 6 characters and a length of 5, +3
    // gives 6 and -9 gives 1.
    const int length = std::min(std::max(current + by, 1), n);
    // Pushing against either end leaves the highlight and the preview as they are, where
    // convertFocus would start the list over.
    if (focusLength_ && *focusLength_ == length) return;
    focusLength_ = length;
    convertFocus();
}

void DuskellEngine::cancelConversion() {
    if (!converting_) return;
    if (conversionStart_ < fixed_.size()) {
        // The first clause fixed in this conversion holds the composition as it was at the start,
        // so one assignment undoes them all. It has to be read before the erase.
        composing_ = fixed_[conversionStart_].before;
        fixed_.erase(fixed_.begin() + static_cast<std::ptrdiff_t>(conversionStart_), fixed_.end());
    }
    converting_ = false;
    focusLength_.reset();
    stopConverter();
    recentRequests_.reset();
    refreshComposing();
}

// Joins the fixed clauses with what is on screen after them. A null candidate means no clause is
// focused, and the rest goes in as live text or kana; otherwise the focus and its preview become
// one clause each.
Commit DuskellEngine::makeCommit(const kk::Candidate* candidate) {
    std::vector<Commit::Clause> clauses;
    for (const auto& clause : fixed_) clauses.push_back({clause.reading, clause.text});
    if (!candidate) {
        if (!composing_.convertTarget.empty())
            clauses.push_back({composing_.convertTarget, liveText_ ? *liveText_ : composing_.convertTarget});
    } else {
        const kk::ComposingText remaining = rest(*candidate, composing_);
        const std::string kana = withoutLast(composing_.convertTarget, characterCount(remaining.convertTarget));
        clauses.push_back({clauseReading(*candidate, kana), candidate->text});
        if (!remaining.convertTarget.empty())
            clauses.push_back({followingReading_.empty() ? remaining.convertTarget : followingReading_,
                               followingText_.empty() ? remaining.convertTarget : followingText_});
    }
    std::string joinedText, joinedReading;
    for (const auto& clause : clauses) {
        joinedText += clause.text;
        joinedReading += clause.reading;
    }
    return Commit(std::move(joinedText), std::move(joinedReading), std::move(clauses), true);
}

std::optional<Commit> DuskellEngine::commitConverted() {
    if (converting_) {
        // Points into focusCandidates_, so the commit must be finished before clear.
        const kk::Candidate* focus = highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < focusCandidates_.size()
                                         ? &focusCandidates_[static_cast<std::size_t>(highlighted_)]
                                         : nullptr;
        Commit commit = makeCommit(focus);
        clear();
        return commit;
    }
    if (configuration_.liveConversion) {
        settleTrailingN();
        // Worked out again after the trailing n is settled, because makeCommit takes liveText_ for
        // the rest and an earlier text would not include that change.
        liveText_ = liveConversionText();
    }
    if (fixed_.empty() && !liveText_) return commitRaw();
    Commit commit = makeCommit(nullptr);
    clear();
    return commit;
}

std::optional<Commit> DuskellEngine::commitRaw() {
    if (!converting_) settleTrailingN();
    // Read before clear, which would leave nothing to commit. An empty reading returns nothing and
    // leaves the state as it is. Text and reading are the same here, and no clauses are given.
    const std::string reading = compositionReading();
    if (reading.empty()) return std::nullopt;
    clear();
    return Commit(reading, reading, {}, true);
}

void DuskellEngine::restore(std::string_view reading) {
    clear();
    // Inserted with the direct style, as finished kana and not as romaji keys, and then converted
    // straight away.
    composing_.insertAtCursorPosition(reading, kk::InputStyle::direct());
    convert();
}

// Reorders the leading candidates by the converter's value plus weighted model scores, then lets
// the refiner re-spell the winner. Candidates that are not scored keep their order behind the
// scored ones.
std::vector<kk::Candidate> DuskellEngine::rerank(std::vector<kk::Candidate> candidates,
                                                 const kk::ComposingText& input, const std::string& context) {
    if (!languageModel_ || configuration_.pellornModel || candidates.empty()) return candidates;
    const int whole = characterCount(input.convertTarget);
    // Only an unbroken run of candidates that cover the whole input is compared, because scores of
    // texts for different stretches do not compare. If the third covers only part of it, two are
    // scored even when the fourth covers it all.
    std::size_t m = 0;
    while (m < std::min(rerankLimit, candidates.size()) && consumedLength(candidates[m], input) == whole) ++m;
    if (m == 0) return candidates;

    struct Scored {
        float score;
        float model;  // the model's part of it
        kk::Candidate candidate;
        float unmargined;  // the score before the margin
    };
    const std::string converterFirst = candidates.front().text;
    // A sentence's score before the margin, and the character model's part of it.
    const auto scoreOf = [&](const kk::Candidate& c) {
        // A zero weight skips the model altogether and does not merely multiply its score away.
        const float model =
            reranking_.modelWeight == 0 ? 0.0f : reranking_.modelWeight * scores_.score(*languageModel_, c.text, context);
        float words = 0;
        if (wordModel_ && reranking_.wordWeight != 0)
            words = reranking_.wordWeight * modelWords_.score(wordModel_, c.data);
        return std::pair{c.value + model + words, model};
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < m; ++i) {
        const auto [score, model] = scoreOf(candidates[i]);
        // The score is taken before the candidate is moved into the list.
        scored.push_back({score, model, std::move(candidates[i]), score});
    }
    // The converter's first stays first unless another scores the margin above it.
    scored.front().score += reranking_.margin;
    // Stable, so equal scores keep the converter's order. With a margin of 2, a first at -10
    // counts as -8: another at -9 stays behind it, and one at -7.5 overtakes it.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    const float bestModelScore = scored.front().model;
    std::vector<kk::Candidate> ranked;
    // Runs parallel to `ranked` and holds the scores without the margin, so that a re-spelling is
    // later compared on equal terms.
    std::vector<float> unmargined;
    for (auto& s : scored) {
        ranked.push_back(std::move(s.candidate));
        unmargined.push_back(s.unmargined);
    }
    std::vector<kk::Candidate> others(std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(m)),
                                      std::make_move_iterator(candidates.end()));

    // The refiner relies on the character model, so without its weight the ranking is final here.
    if (reranking_.modelWeight == 0) {
        ranked.insert(ranked.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
        return ranked;
    }
    auto& refiner = this->refiner();
    // The winner's model part is handed over so the refiner need not score the full sentence
    // again.
    kk::Candidate refined = refiner.refine(ranked.front(), context, *languageModel_, bestModelScore);
    // A re-spelling the word model finds much less likely must clear the sure margin.
    if (refined.text != ranked.front().text && wordModel_ && std::isfinite(reranking_.refinerWordGate)) {
        const float before = modelWords_.score(wordModel_, ranked.front().data);
        const float after = modelWords_.score(wordModel_, refined.data);
        // With a gate of 5, a sentence at -20 lets re-spellings down to -25 through; one at -26 is
        // tried again with the sure margin. The refiner's own guards are put back right after,
        // since it is shared by later calls.
        if (after < before - reranking_.refinerWordGate) {
            const auto guards = refiner.guards();
            refiner.setGuards({reranking_.refinerSureMargin, guards.rareGap, guards.modelWeight});
            refined = refiner.refine(ranked.front(), context, *languageModel_, bestModelScore);
            refiner.setGuards(guards);
        }
    }
    // The converter's own first is given back whenever the refiner finds it.
    // Any other re-spelling of a sentence must lead the re-ranking's choice as
    // the re-ranking scores it, whether the converter offered it or not: the
    // refiner weighs the character model around one word, not the whole.
    if (refined.text != ranked.front().text && refined.text != converterFirst &&
        std::isfinite(reranking_.respelledLead) && ranked.front().data.size() > 1) {
        std::optional<float> score;
        // The score already computed is reused if the re-spelling was among the ranked ones. Index
        // 0 is left out because the texts are known to differ.
        for (std::size_t i = 1; i < ranked.size() && !score; ++i)
            if (ranked[i].text == refined.text) score = unmargined[i];
        if (!score) score = scoreOf(refined).first;
        // With a lead of 1 required, -11.5 against -12 is only 0.5 ahead, and the ranking's choice
        // stays. A sentence of a single word does not come here and takes the refiner's answer.
        if (*score - unmargined.front() < reranking_.respelledLead) refined = ranked.front();
    }
    if (refined.text != ranked.front().text) {
        const auto same = [&](const kk::Candidate& c) { return c.text == refined.text; };
        // The re-spelling may already stand in either list, so it is removed from both before it
        // goes in front. After this, `unmargined` no longer lines up with `ranked`.
        std::erase_if(ranked, same);
        std::erase_if(others, same);
        ranked.insert(ranked.begin(), std::move(refined));
    }
    ranked.insert(ranked.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));
    return ranked;
}

}  // namespace ravo
