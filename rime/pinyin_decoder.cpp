/*
 * Turns typed keys into syllable sequences and back, over a table of spellings built once by
 * running the schema's algebra on the syllables. The constructor numbers the syllables and files
 * each spelling twice, by name for callers and by number for the search. A query sets up a
 * short-lived Search over the typed text, which works forward from a position and remembers its
 * answer for that position and the number of syllables still to find. keys() goes the other way
 * and uses the same search to decide where an apostrophe is needed.
 */
#include "rime/pinyin_decoder.h"

#include <algorithm>

#include "platform/text.h"
#include "rime/spelling_algebra.h"

namespace ravo {
namespace {

// Byte offsets of the characters of typed keys and the end; bytes when the
// keys are plain ASCII (a carriage return aside), which they nearly always are.
std::vector<std::size_t> boundaries(std::string_view typed) {
    const bool plain = std::all_of(typed.begin(), typed.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    if (!plain) return platform::text::characterBoundaries(typed);
    // One more entry than there are bytes, so that the last piece has an end to look up: "ni"
    // gives 0, 1, 2.
    std::vector<std::size_t> out(typed.size() + 1);
    for (std::size_t i = 0; i <= typed.size(); ++i) out[i] = i;
    return out;
}

}  // namespace

std::optional<PinyinDecoder> PinyinDecoder::make(const RimeSchema& schema, const WordSet& syllables,
                                                 const std::filesystem::path& sharedData) {
    std::vector<std::string> rules;
    for (const auto& reference : schema.algebraRules()) {
        auto texts = SpellingAlgebra::ruleTexts(reference, sharedData);
        if (!texts) return std::nullopt;
        rules.insert(rules.end(), texts->begin(), texts->end());
    }
    // Sorting makes the syllable numbers, and with them the order among equally good readings,
    // independent of the order in which the set is walked.
    std::vector<std::string> ordered(syllables.begin(), syllables.end());
    std::sort(ordered.begin(), ordered.end());
    return PinyinDecoder(ordered, rules);
}

PinyinDecoder::PinyinDecoder(const std::vector<std::string>& syllables, const std::vector<std::string>& rules) {
    const SpellingAlgebra algebra(rules);
    for (const auto& syllable : syllables) {
        // The number is the index in syllableNames_, which is how syllables() and keys() turn it
        // back into a name.
        const int number = static_cast<int>(syllableNames_.size());
        syllableNames_.push_back(syllable);
        // Points into `all`, so it is valid only within this round of the loop.
        const std::string* canonical = nullptr;
        const auto all = algebra.spellings(syllable);
        for (const auto& spelling : all) {
            readings_[spelling.text].push_back({syllable, spelling.isDerived});
            entries_[spelling.text].push_back({number, spelling.isDerived});
            if (spelling.isDerived) continue;
            // Fewest characters, then the smallest text (UTF-8 order is code-point order).
            if (!canonical) {
                canonical = &spelling.text;
                continue;
            }
            const auto length = platform::text::characterCount(spelling.text);
            const auto best = platform::text::characterCount(*canonical);
            if (length < best || (length == best && spelling.text < *canonical)) canonical = &spelling.text;
        }
        // A syllable with derived spellings alone gets no entry here, and keys() then returns none
        // for a sequence that contains it.
        if (canonical) spellings_[syllable] = *canonical;
    }
    // Measured in characters, not bytes, because the search loops step through characters.
    for (const auto& [spelling, list] : readings_)
        longestSpelling_ = std::max(longestSpelling_, static_cast<int>(platform::text::characterCount(spelling)));
}

// One search over typed keys for a number of syllables, memoised per (position, syllables left).
class PinyinDecoder::Search {
public:
    Search(const PinyinDecoder& decoder, std::string_view typed, int count, int limit)
        : decoder_(decoder), typed_(typed), bounds_(boundaries(typed)), count_(count), limit_(limit) {
        characters_ = static_cast<int>(bounds_.size()) - 1;
        // One slot for each position, the end included, and each number of syllables left from 0
        // to count. With a count of 2 a position owns three slots, so position 3 with 1 left is
        // slot 3 * 3 + 1 = 10. The vector is not resized later, so references held across the
        // recursion stay valid.
        memo_.resize(static_cast<std::size_t>(characters_ + 1) * (count + 1));
    }

    int characters() const { return characters_; }

    const std::vector<Found>& solve(int position, int left) {
        // An apostrophe uses up no syllable. Skipping it first lets the positions before and after
        // it share a slot, and lets trailing apostrophes count as the end of the keys.
        position = skipApostrophes(position);
        if (position == characters_) return left == 0 ? emptyReading_ : nothing_;
        if (left == 0) return nothing_;
        auto& slot = memo_[static_cast<std::size_t>(position) * (count_ + 1) + left];
        // A set slot may hold an empty list: that dead end has been explored and is not searched
        // again.
        if (slot) return *slot;
        std::vector<Found> found;
        for (int length = 1; length <= decoder_.longestSpelling_ && position + length <= characters_; ++length) {
            auto entries = decoder_.entries_.find(piece(position, length));
            // A longer piece may still be a spelling where this one is not, so the loop goes on.
            if (entries == decoder_.entries_.end()) continue;
            const std::vector<Found>& rest = solve(position + length, left - 1);
            for (const Entry& entry : entries->second) {
                for (const Found& after : rest) {
                    Found reading{after.derived + (entry.isDerived ? 1 : 0), {}};
                    reading.syllables.reserve(after.syllables.size() + 1);
                    reading.syllables.push_back(entry.syllable);
                    reading.syllables.insert(reading.syllables.end(), after.syllables.begin(), after.syllables.end());
                    // Different splits can lead to the same syllables. The first one found stays,
                    // which is the one with the shorter first piece.
                    const bool seen = std::any_of(found.begin(), found.end(), [&](const Found& f) {
                        return f.syllables == reading.syllables;
                    });
                    if (!seen) found.push_back(std::move(reading));
                }
            }
        }
        // The sort is stable, so readings with equal counts keep the order in which they were
        // found. Cutting comes after it and drops the most derived ones; whatever piece goes in
        // front later adds the same count to all that remain.
        std::stable_sort(found.begin(), found.end(),
                         [](const Found& a, const Found& b) { return a.derived < b.derived; });
        if (found.size() > static_cast<std::size_t>(limit_)) found.resize(limit_);
        slot = std::move(found);
        return *slot;
    }

    // Fewest all-derived spellings, then the shortest first syllable, then the next.
    struct Segmentation {
        int cost = 0;
        // Character offsets just after each piece and before any apostrophe: "xi'an" split into xi
        // and an gives 2 and 5.
        std::vector<int> ends;
    };
    const std::optional<Segmentation>& segment(int position, int left) {
        position = skipApostrophes(position);
        if (position == characters_) return left == 0 ? emptySegmentation_ : noSegmentation_;
        if (left == 0) return noSegmentation_;
        // Allocated on first use, as solve() does not need it, and before a slot reference is
        // taken. The recursion then finds it filled and does not resize it under that reference.
        if (segments_.empty()) segments_.resize(memo_.size());
        auto& slot = segments_[static_cast<std::size_t>(position) * (count_ + 1) + left];
        if (slot) return *slot;
        std::optional<Segmentation> best;
        for (int length = 1; length <= decoder_.longestSpelling_ && position + length <= characters_; ++length) {
            auto entries = decoder_.entries_.find(piece(position, length));
            if (entries == decoder_.entries_.end()) continue;
            const auto& rest = segment(position + length, left - 1);
            if (!rest) continue;
            // A piece costs nothing as soon as one of its syllables has it as a plain spelling,
            // even if others reach it by derivation.
            const bool allDerived = std::all_of(entries->second.begin(), entries->second.end(),
                                                [](const Entry& e) { return e.isDerived; });
            const int cost = rest->cost + (allDerived ? 1 : 0);
            // Lengths are tried in rising order, so refusing an equal cost is what keeps the
            // shortest first piece.
            if (best && cost >= best->cost) continue;
            best = Segmentation{cost, {position + length}};
            best->ends.insert(best->ends.end(), rest->ends.begin(), rest->ends.end());
        }
        slot = std::move(best);
        return *slot;
    }

private:
    std::string_view piece(int position, int length) const {
        return typed_.substr(bounds_[position], bounds_[position + length] - bounds_[position]);
    }
    int skipApostrophes(int position) const {
        while (position < characters_ && piece(position, 1) == "'") ++position;
        return position;
    }

    const PinyinDecoder& decoder_;
    std::string_view typed_;
    std::vector<std::size_t> bounds_;
    int characters_ = 0;
    int count_;
    int limit_;
    std::vector<std::optional<std::vector<Found>>> memo_;
    // The outer optional unset means not computed yet; the inner one unset means computed and
    // impossible.
    std::vector<std::optional<std::optional<Segmentation>>> segments_;
    // Fixed answers for the ends of the recursion, kept as members because solve() and segment()
    // return references.
    const std::vector<Found> emptyReading_{Found{}};
    const std::vector<Found> nothing_{};
    const std::optional<Segmentation> emptySegmentation_{Segmentation{}};
    const std::optional<Segmentation> noSegmentation_{};
};

std::vector<PinyinDecoder::Found> PinyinDecoder::search(std::string_view typed, int count, int limit) const {
    if (count < 0 || limit <= 0) return {};
    Search search(*this, typed, count, limit);
    return search.solve(0, count);
}

std::vector<std::vector<std::string>> PinyinDecoder::syllables(std::string_view typed, int count, int limit,
                                                               bool fewestDerivedOnly) const {
    std::vector<std::vector<std::string>> out;
    if (count <= 0 || limit <= 0) return out;
    Search search(*this, typed, count, limit);
    // A syllable takes at least one character, so too few characters rule out a reading without a
    // search.
    if (search.characters() < count) return out;
    const auto& found = search.solve(0, count);
    for (const Found& reading : found) {
        // The list is sorted by derived count, so the first differing count ends the wanted run.
        if (fewestDerivedOnly && reading.derived != found.front().derived) break;
        std::vector<std::string> names;
        names.reserve(reading.syllables.size());
        for (int number : reading.syllables) names.push_back(syllableNames_[number]);
        out.push_back(std::move(names));
    }
    return out;
}

std::optional<std::vector<int>> PinyinDecoder::syllableEnds(std::string_view typed, int count) const {
    if (count <= 0) return std::nullopt;
    // The limit has no effect here: segment() keeps one best split per slot.
    Search search(*this, typed, count, 1);
    if (search.characters() < count) return std::nullopt;
    const auto& found = search.segment(0, count);
    if (!found) return std::nullopt;
    return found->ends;
}

std::optional<std::string> PinyinDecoder::keys(const std::vector<std::string>& syllables) const {
    std::string keys;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        auto spelling = spellings_.find(syllables[i]);
        if (spelling == spellings_.end()) return std::nullopt;
        const std::string candidate = keys + spelling->second;
        const int typedSoFar = static_cast<int>(i);
        // Without an apostrophe the keys so far must not read as one syllable fewer. For xi and
        // an, i is 1 and "xian" can be read as a single syllable, so the result becomes "xi'an".
        bool needsDelimiter = i >= 1 && !search(candidate, typedSoFar, 1).empty();
        if (!needsDelimiter) {
            // The best reading with the right number of syllables must also be the wanted names in
            // order; if another split or another syllable comes first, the apostrophe goes in.
            const auto found = search(candidate, typedSoFar + 1, 1);
            needsDelimiter = found.empty() || found.front().syllables.size() != i + 1 ||
                             !std::equal(found.front().syllables.begin(), found.front().syllables.end(),
                                         syllables.begin(), [&](int number, const std::string& name) {
                                             return syllableNames_[number] == name;
                                         });
        }
        if (needsDelimiter) keys += '\'';
        keys += spelling->second;
    }
    return keys;
}

}  // namespace ravo
