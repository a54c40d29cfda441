/*
 * Merges candidates from several sources into one list without duplicates. The engine's list is
 * first re-ranked by the surrounding text, then learned, foreign, computed and Latin candidates
 * are gathered according to mode and phase, and a builder adds them in a fixed order. That order
 * matters twice: it sets the place of a candidate, and it decides which source keeps a text that
 * several offer. Two candidates are inserted by position near the end of the first page, and
 * Chinese forms are put behind their names last.
 */
#include "input/candidate_assembler.h"

#include <algorithm>
#include <unordered_set>

#include "core/computed_candidates/japanese_symbol_names.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

namespace {

using SeenSet = std::unordered_set<std::string, text::CanonicalHash, text::CanonicalEqual>;

// Splits learned words into those placed ahead of the engine's first candidate and those placed
// after it. A word that is neither pinned nor of kind user needs a count of 2.
bool established(const LearnedWord& w) { return w.pinned || w.kind == LearnedWord::Kind::user || w.count >= 2; }

struct Builder {
    std::vector<Candidate> list;
    SeenSet seen;

    // The first candidate with a text wins, and a later one is dropped together with its source.
    // Canonically equivalent spellings count as the same text.
    void add(const Candidate& c) {
        if (seen.insert(c.text).second) list.push_back(c);
    }
    void add(const std::vector<Candidate>& cs) {
        for (const auto& c : cs) add(c);
    }
    // The position is clamped to between 1 and the list's size, so the leading candidate keeps its
    // place. At position 3 in a list of two, the candidate goes to the end. A text already listed
    // stays where it is.
    void insertAt(const Candidate& c, int position) {
        if (!seen.insert(c.text).second) return;
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(std::max(position, 1)), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), c);
    }
};

}  // namespace

std::vector<Candidate> rankByContext(std::vector<Candidate> candidates, const std::string& context,
                                     const std::string& vocabulary) {
    if (candidates.empty()) return candidates;
    const auto& first = candidates.front().text;
    const auto length = text::characterCount(first);
    // A single character is found in surrounding text too easily to be evidence for a new order.
    if (length < 2) return candidates;
    auto occurs = [&](const std::string& t) {
        return context.find(t) != std::string::npos || vocabulary.find(t) != std::string::npos;
    };
    std::vector<Candidate> collected;
    // Only the first ten are examined; those further down can keep their order but not move up.
    const auto limit = std::min<std::size_t>(candidates.size(), 10);
    for (std::size_t i = 0; i < limit; ++i) {
        const auto& c = candidates[i];
        if (text::characterCount(c.text) == length && !text::canonicallyEqual(c.text, first) && occurs(c.text))
            collected.push_back(c);
    }
    // A first candidate that occurs in the text itself keeps the engine's order, even when
    // alternatives occur too.
    if (collected.empty() || occurs(first)) return candidates;
    SeenSet collectedTexts;
    for (const auto& c : collected) collectedTexts.insert(c.text);
    // The rest follow in their old order: with "ab", "cd", "ef" and only "ef" found, the result is
    // "ef", "ab", "cd". The texts were copied into the set beforehand, as this loop moves
    // candidates away.
    for (auto& c : candidates)
        if (!collectedTexts.contains(c.text)) collected.push_back(std::move(c));
    return collected;
}

CandidateAssembler::CandidateAssembler(ComputedCandidates computed, std::optional<LatinInference> latin,
                                       std::shared_ptr<LearnedStoreInterface> store)
    : computed(std::move(computed)), latin(std::move(latin)), store(std::move(store)) {}

CandidateAssembler::ForeignCandidates CandidateAssembler::foreignCandidates(const Input& input,
                                                                            const std::string& typed) const {
    ForeignCandidates out;
    if (!input.foreignWords) return out;
    const auto match = input.foreignWords->match(typed);
    if (!match) return out;
    const auto source = Candidate::Source::foreignWord(match->spelling);
    if (store) {
        // The lookup uses the matched spelling, not the typed letters, so a word is found under
        // the spelling the match settled on.
        for (const auto& word : store->lookup(match->spelling, input.mode))
            (established(word) ? out.established : out.taught).emplace_back(word.shown, source);
    }
    // Short spellings, and those that can also be Japanese, go behind the engine's first
    // candidate, so they do not displace a likely Japanese reading.
    const bool leads = !match->alsoJapanese && text::characterCount(match->spelling) >= 3;
    for (const auto& word : match->words) (leads ? out.leading : out.following).emplace_back(word, source);
    for (std::size_t i = 0; i < match->guesses.size(); ++i) {
        // The first guess is kept apart because it gets a position within the page, while the
        // others are appended.
        if (i == 0) out.guess.emplace(match->guesses[i], source);
        else out.otherGuesses.emplace_back(match->guesses[i], source);
    }
    return out;
}

std::vector<Candidate> CandidateAssembler::assemble(const Input& input) const {
    const auto& state = input.state;
    std::vector<Candidate> engine = state.candidates;
    if (!input.includesRavoCandidates) return engine;
    if (!input.context.empty() || !input.vocabulary.empty())
        engine = rankByContext(std::move(engine), input.context, input.vocabulary);
    // Once a segment is converted, the engine's list is returned alone, though still re-ranked by
    // context.
    if (std::any_of(state.segments.begin(), state.segments.end(),
                    [](const auto& s) { return s.role == CompositionSegment::Role::converted; }))
        return engine;
    const auto& reading = state.reading;
    if (reading.empty()) return engine;

    std::vector<Candidate> establishedWords, otherWords;
    if (store) {
        for (const auto& word : store->lookup(reading, input.mode)) {
            Candidate c(store->text(word, input.chineseScript), Candidate::Source::learned());
            (established(word) ? establishedWords : otherWords).push_back(std::move(c));
        }
    }

    auto computedList = computed.candidates(reading, input.mode, input.now);
    if (input.mode == InputMode::chinese && input.chineseText) {
        // A text without a conversion stays as it was computed.
        for (auto& c : computedList)
            if (auto converted = input.chineseText(c.text)) c.text = *converted;
    }

    std::optional<Candidate> latinFirst, latinLate;
    ForeignCandidates foreign;
    const bool composing = state.phase == CompositionState::Phase::composing;
    if (input.mode == InputMode::chinese && latin && composing) {
        Candidate c(reading, Candidate::Source::latin());
        // In Chinese mode the reading itself is always offered as Latin text; the inference
        // decides only between the front and the end of the page.
        if (latin->placement(reading) == LatinInference::Placement::first) latinFirst = std::move(c);
        else latinLate = std::move(c);
    } else if (input.mode == InputMode::japanese && composing) {
        // Japanese mode checks the typed letters instead of the reading.
        const auto& typed = state.typedText();
        if (latin && latin->isEnglishWord(typed)) latinLate.emplace(typed, Candidate::Source::latin());
        foreign = foreignCandidates(input, typed);
    }

    Builder b;
    b.list.reserve(engine.size() + establishedWords.size() + otherWords.size() + computedList.size() + 8);
    if (latinFirst) b.add(*latinFirst);
    b.add(establishedWords);
    b.add(foreign.established);
    b.add(foreign.leading);
    // The engine's first two candidates are added separately, so that learned and computed ones
    // fit between them without pushing the second behind everything.
    if (!engine.empty()) b.add(engine[0]);
    b.add(otherWords);
    b.add(foreign.taught);
    b.add(computedList);
    if (engine.size() > 1) b.add(engine[1]);
    if (input.mode == InputMode::japanese)
        for (const auto& symbol : JapaneseSymbolNames::symbols(reading)) b.add(Candidate(symbol, Candidate::Source::computed()));
    b.add(foreign.following);
    for (std::size_t i = 2; i < engine.size(); ++i) b.add(engine[i]);
    // With a page of 5 the guess goes to index 3 and the late Latin text to index 4, the last
    // place on the page. The guess must go in first: the later insertion behind it then leaves it
    // in place.
    if (foreign.guess) b.insertAt(*foreign.guess, input.pageSize - 2);
    b.add(foreign.otherGuesses);
    if (latinLate) b.insertAt(*latinLate, input.pageSize - 1);

    if (input.mode != InputMode::japanese || !input.offersChineseForms || !input.chineseText) return std::move(b.list);
    std::vector<Candidate> out;
    out.reserve(b.list.size() + 2);
    for (std::size_t i = 0; i < b.list.size(); ++i) {
        const auto& c = b.list[i];
        out.push_back(c);
        // The index counts entries of the merged list, not of `out`, so forms already added do not
        // use up the page limit.
        if (static_cast<int>(i) >= input.pageSize || !c.name) continue;
        auto form = input.chineseText(c.text);
        // Checked against the builder's set, so a form listed anywhere, even further down, is not
        // repeated.
        if (form && !text::canonicallyEqual(*form, c.text) && b.seen.insert(*form).second)
            out.emplace_back(*form, Candidate::Source::chineseForm(), c.annotation);
    }
    return out;
}

}  // namespace ravo
