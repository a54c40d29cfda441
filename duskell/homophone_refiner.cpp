/*
 * Looks for better homophones in a finished sentence by swapping one word at a time and weighing
 * dictionary costs together with a character language model. refine first splits some words with
 * leading kana, then walks the words from left to right; each accepted swap becomes the context
 * for the words after it. Alternatives come from a dictionary lookup by reading, and both these
 * and the scores of short text windows are cached between calls. setUserWords has to run
 * beforehand for user words to be left alone, as the walk skips any word that overlaps one.
 */
#include "duskell/homophone_refiner.h"

#include <algorithm>
#include <unordered_set>

#include "core/keyboard/width_conversion.h"
#include "duskell/clause_text.h"
#include "lm/blended_language_model.h"
#include "platform/text.h"

namespace ravo {

namespace kk = kanakanji;
namespace text = platform::text;
using clause_text::characterCount;
using clause_text::joinedWords;

namespace {

// Class ids that stand in for the missing neighbour: to the left of the first word and to the
// right of the last.
constexpr std::int64_t sentenceStart = 0;
constexpr std::int64_t sentenceEnd = 1316;
// Both bounds are inclusive and count characters of the reading; words with shorter or longer
// readings are left as they are.
constexpr int shortestReading = 2;
constexpr int longestReading = 6;
// Local windows after an empty context start at the model's padding.
const std::string padding(8, '\x02');

bool isFunctionClass(std::int64_t cid) {
    return cid >= HomophoneRefiner::functionClassFirst && cid <= HomophoneRefiner::functionClassLast;
}

// A positive adjustment can cancel a word's cost but not turn it into a bonus: -5 with +7 counts
// as 0, not 2.
float clampedValue(const kk::DicdataElement& e) { return std::min(e.baseValue + e.adjust, 0.0f); }

// Two lists of the same words, each with the same class ids: one spelling.
bool sameSpelling(const std::vector<kk::DicdataElement>& a,
                  const std::vector<kk::DicdataElement>& b) {
    // With both ends given, lists of different lengths compare unequal. Readings and values are
    // not compared, so of two lists that differ only there, the first one found is kept.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const kk::DicdataElement& x, const kk::DicdataElement& y) {
                          return x.lcid == y.lcid && x.rcid == y.rcid && x.word == y.word;
                      });
}

// Works on its own copy of the options. Extra kinds of candidates and corrections are switched off
// so that a lookup gives plain dictionary spellings of the exact reading.
kk::ConvertRequestOptions lookupOptions(kk::ConvertRequestOptions options) {
    options.N_best = 10;
    options.needTypoCorrection = false;
    options.pellornMode = kk::ConvertRequestOptions::PellornMode::off();
    options.requireJapanesePrediction = false;
    options.fullWidthRomanCandidate = false;
    options.halfWidthKanaCandidate = false;
    options.specialCandidateProviders.clear();
    options.textReplacer = kk::TextReplacer::empty();
    return options;
}

// The first `count` characters of the words from `from` on. The words are
// joined only until one character more is there: appending text can change
// where the last character of a string ends, never where an earlier one does.
std::string leadingCharacters(const std::vector<kk::DicdataElement>& words, std::size_t from, std::size_t count) {
    // With a count of 3 and words of 2 characters each, joining stops after the second word, at 4.
    // If the words run out first, all that is there is returned, and `from` past the end gives an
    // empty string.
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        out += words[i].word;
        if (text::characterCount(out) > count) break;
    }
    return text::prefix(out, count);
}

}  // namespace

// dictionary_ is copied from the parameter and lookup_ then moves from it. Members are initialised
// in the order the class declares them, so dictionary_ must stay declared before lookup_.
HomophoneRefiner::HomophoneRefiner(std::shared_ptr<kk::DicdataStore> dictionary, kk::ConvertRequestOptions options)
    : dictionary_(dictionary), lookup_(std::move(dictionary)), options_(lookupOptions(std::move(options))) {}

// Runs after every commit over all user words, of which a few at most are
// new and usually none gone: entries of unchanged words stay, the table is
// swept only when a word went, and characters are counted only of a word
// whose scalars could make it the longest.
void HomophoneRefiner::setUserWords(const std::vector<kk::DicdataElement>& words) {
    const auto measure = [this](const std::string& word) {
        // Counts the bytes that begin a scalar in UTF-8. A character has at least one scalar, so a
        // word with no more scalars than the current longest cannot exceed it, and the costlier
        // character count is skipped.
        const auto scalars = static_cast<int>(std::count_if(
            word.begin(), word.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
        if (scalars > longestUserWord_) longestUserWord_ = std::max(longestUserWord_, characterCount(word));
    };
    ++round_;
    std::size_t seen = 0;
    // Holds pointers to keys inside userWords_, which relies on the map leaving its keys in place
    // while more are inserted.
    std::vector<const std::string*> added;
    for (const auto& word : words) {
        const auto [entry, inserted] = userWords_.try_emplace(word.word, round_);
        if (inserted) added.push_back(&entry->first);
        else if (entry->second == round_) continue;
        else entry->second = round_;
        ++seen;
    }
    // Entries not in the new list are still in the table, so a difference means some word went. A
    // table of 5 that keeps 4 and gains 1 has 6 entries against 5 seen, and is swept.
    if (seen != userWords_.size()) {
        std::erase_if(userWords_, [&](const auto& entry) { return entry.second != round_; });
        // The word that went may have been the longest, so the maximum is rebuilt from the
        // remaining words.
        longestUserWord_ = 0;
        for (const auto& [word, round] : userWords_) measure(word);
    } else {
        for (const auto* word : added) measure(*word);
    }
}

std::unordered_set<std::string> HomophoneRefiner::userWords() const {
    std::unordered_set<std::string> words;
    for (const auto& [word, round] : userWords_) words.insert(word);
    return words;
}

HomophoneRefiner::Spelling HomophoneRefiner::spelling(std::vector<kk::DicdataElement> words) const {
    Spelling out;
    out.text = joinedWords(words);
    // Word values alternate with the connections between neighbours, so 3 words give 5 terms. An
    // empty list is handled apart because the subtraction would wrap.
    out.inner.reserve(words.empty() ? 0 : 2 * words.size() - 1);
    for (std::size_t i = 0; i < words.size(); ++i) {
        out.own += clampedValue(words[i]);
        out.inner.push_back(clampedValue(words[i]));
        if (i + 1 < words.size()) out.inner.push_back(dictionary_->getCCValue(words[i].rcid, words[i + 1].lcid));
    }
    // Moved last, since the loop still reads the words. `own` sums the word values without the
    // connections, while `inner` has both.
    out.words = std::move(words);
    return out;
}

// The connection to the left neighbour, the inner terms and the connection to the right neighbour.
// The spelling must have at least one word, because its first and last are read directly.
float HomophoneRefiner::pathCost(const Spelling& spelling, std::int64_t leftRcid, std::int64_t rightLcid) {
    float cost = dictionary_->getCCValue(leftRcid, spelling.words.front().lcid);
    for (const float term : spelling.inner) cost += term;
    return cost + dictionary_->getCCValue(spelling.words.back().rcid, rightLcid);
}

float HomophoneRefiner::pathCost(const std::vector<kk::DicdataElement>& words, std::int64_t leftRcid,
                                 std::int64_t rightLcid) {
    return pathCost(spelling(words), leftRcid, rightLcid);
}

// The result is shared with the cache, so a caller's list stays valid even if the entry is dropped
// later.
std::shared_ptr<const HomophoneRefiner::Spellings> HomophoneRefiner::spellings(const std::string& reading) {
    if (auto hit = spellings_.value(reading)) return std::move(*hit);
    kk::ComposingText input;
    input.insertAtCursorPosition(WidthConversion::hiragana(reading), kk::InputStyle::direct());
    auto spelled = lookup_.requestSpellings(input, reading, options_);
    lookup_.stopComposition();

    // A lookup gives a few dozen lists at most, so each is held to the ones kept.
    auto found = std::make_shared<Spellings>();
    found->reserve(spelled.size());
    for (auto& words : spelled)
        if (std::none_of(found->begin(), found->end(),
                         [&](const Spelling& s) { return sameSpelling(s.words, words); }))
            found->push_back(spelling(std::move(words)));
    spellings_.insert(found, reading);
    return found;
}

// Gives every stretch of the text that is a user word, as half-open character ranges: a word made
// of the second and third characters gives (1, 3). Overlapping finds are all kept.
std::set<std::pair<int, int>> HomophoneRefiner::protectedRanges(const std::string& candidateText) const {
    std::set<std::pair<int, int>> ranges;
    if (longestUserWord_ == 0) return ranges;
    const auto characters = text::characters(candidateText);
    const int count = static_cast<int>(characters.size());
    for (int d = 0; d < count; ++d) {
        std::string piece;
        // No stretch longer than the longest user word can match, which bounds the search from
        // each start.
        for (int e = d + 1; e <= std::min(d + longestUserWord_, count); ++e) {
            piece += characters[static_cast<std::size_t>(e - 1)];
            if (userWords_.contains(piece)) ranges.emplace(d, e);
        }
    }
    return ranges;
}

// Splits a word that begins like a function word but ends as another kind into its leading kana
// and the rest, so the rest can be tried for homophones. The flag is true when the rest was
// matched by text alone and its right class id may differ.
std::optional<std::pair<std::vector<kk::DicdataElement>, bool>> HomophoneRefiner::splitLeadingKana(
    const kk::DicdataElement& element) {
    if (!isFunctionClass(element.lcid) || isFunctionClass(element.rcid) || !element.metadata.isEmpty()) return std::nullopt;
    const auto ruby = text::characters(element.ruby);
    const int rubyLength = static_cast<int>(ruby.size());
    if (rubyLength < 3) return std::nullopt;
    const int wordLength = characterCount(element.word);
    // Tries the longest prefix first and leaves at least 2 characters of reading for the rest. A
    // reading of 6 tries 3, 2 and 1; a reading of 3 tries only 1.
    for (int p = std::min(rubyLength, 5) - 2; p >= 1; --p) {
        if (p >= wordLength) continue;
        const std::string rubyPrefix = text::prefix(element.ruby, static_cast<std::size_t>(p));
        const std::string kanaPrefix = WidthConversion::hiragana(rubyPrefix);
        if (text::prefix(element.word, static_cast<std::size_t>(p)) != kanaPrefix) continue;
        const std::string restWord = text::slice(element.word, static_cast<std::size_t>(p));
        const std::string restReading = text::slice(element.ruby, static_cast<std::size_t>(p));
        const auto alternatives = spellings(restReading);
        const Spelling* chosen = nullptr;
        bool single = false;
        // A spelling that ends in the same class joins the next word as before, so it is
        // preferred. Only if there is none will a single word with the right text do.
        for (const auto& a : *alternatives)
            if (a.text == restWord && a.words.back().rcid == element.rcid) {
                chosen = &a;
                break;
            }
        if (!chosen)
            for (const auto& a : *alternatives)
                if (a.text == restWord && a.words.size() == 1) {
                    chosen = &a;
                    single = true;
                    break;
                }
        if (!chosen) continue;
        std::vector<kk::DicdataElement> out;
        // The kana takes what is left of the word's value once the rest has its own: -12 for the
        // word and -9 for the rest give -3. The word values of the parts thus add up to the
        // original.
        out.emplace_back(kanaPrefix, rubyPrefix, element.lcid, element.lcid, element.mid,
                         clampedValue(element) - chosen->own, 0.0f);
        out.insert(out.end(), chosen->words.begin(), chosen->words.end());
        return std::make_pair(std::move(out), single);
    }
    return std::nullopt;
}

// The same windows come back on every key while the start of a sentence stands.
float HomophoneRefiner::localScore(const BlendedLanguageModel& model, const std::string& window,
                                   const std::string& before) {
    // Scores belong to one state of one model, so a change of identity or version empties the
    // cache before it is searched.
    if (model.identity() != scoredBy_ || model.version() != scoredVersion_) {
        localScores_.removeAll();
        scoredBy_ = model.identity();
        scoredVersion_ = model.version();
    }
    LocalWindow key{before, window};
    if (const auto hit = localScores_.value(key)) return *hit;
    // The weight is already in the stored score, so an entry is right only for the weight it was
    // made with.
    const float score = guards_.modelWeight * model.logProbability(window, before);
    localScores_.insert(score, key);
    return score;
}

kk::Candidate HomophoneRefiner::refine(const kk::Candidate& candidate, const std::string& leftContext,
                                       const BlendedLanguageModel& model) {
    return refine(candidate, leftContext, model, std::nullopt);
}

// `textScore` replaces the model's score of the whole text, so it must already carry its weight.
// The overload without it has the text scored here.
kk::Candidate HomophoneRefiner::refine(const kk::Candidate& candidate, const std::string& leftContext,
                                       const BlendedLanguageModel& model, float textScore) {
    return refine(candidate, leftContext, model, std::optional<float>(textScore));
}

kk::Candidate HomophoneRefiner::refine(const kk::Candidate& candidate, const std::string& leftContext,
                                       const BlendedLanguageModel& model, const std::optional<float>& textScore) {
    // The positions below are counted along the words and compared with ranges in the text, which
    // works only if the words spell that text exactly.
    if (joinedWords(candidate.data) != candidate.text) return candidate;

    std::vector<kk::DicdataElement> words;
    // Runs parallel to `words`. True marks the rest of a split whose classes were not confirmed;
    // such a word may only be replaced by spellings that keep both outer classes.
    std::vector<bool> flags;
    for (const auto& element : candidate.data) {
        if (auto split = splitLeadingKana(element)) {
            for (std::size_t i = 0; i < split->first.size(); ++i) {
                words.push_back(std::move(split->first[i]));
                flags.push_back(i == 0 ? false : split->second);
            }
        } else {
            words.push_back(element);
            flags.push_back(false);
        }
    }
    const auto protectedSpans = protectedRanges(candidate.text);
    float value = candidate.value;
    bool respelled = false;
    if (!words.empty()) {
        float total = (textScore ? *textScore : guards_.modelWeight * model.logProbability(candidate.text, leftContext)) + value;
        // A model of order n looks at n - 1 earlier characters, so a swap cannot affect scores
        // beyond that many characters after the word.
        const std::size_t window = static_cast<std::size_t>(std::max(model.order() - 1, 0));
        // The context and the words as they stand, with the character
        // boundaries of the whole: the text before a word is a prefix of it,
        // whose characters are the whole's up to that word.
        const std::string& context = leftContext.empty() ? padding : leftContext;
        std::string sentence = context + joinedWords(words);
        std::vector<std::size_t> bounds = text::characterBoundaries(sentence);
        std::size_t start = context.size();  // where the word being walked begins

        std::size_t l = 0;
        int position = 0;
        while (l < words.size()) {
            const kk::DicdataElement& element = words[l];
            // Taken before any swap. `position` counts in the original candidate text, as the
            // protected ranges do, while `start` is a byte offset into the sentence as it now
            // stands.
            const int length = characterCount(element.word);
            std::size_t next = l + 1;
            const int rubyLength = characterCount(element.ruby);
            const bool intersects = std::any_of(protectedSpans.begin(), protectedSpans.end(), [&](const auto& r) {
                return r.first < position + length && position < r.second;
            });
            const bool tried = rubyLength >= shortestReading && rubyLength <= longestReading &&
                               element.metadata.isEmpty() && !isFunctionClass(element.lcid) && !intersects;
            // `chosen` may point into `alternatives` or at `hiragana`, so both are declared out
            // here to outlive the search and still be valid when the words are replaced.
            const Spelling* chosen = nullptr;
            std::optional<Spelling> hiragana;
            std::shared_ptr<const Spellings> alternatives;
            if (tried) {
                const std::int64_t leftId = l == 0 ? sentenceStart : words[l - 1].rcid;
                const std::int64_t rightId = l + 1 == words.size() ? sentenceEnd : words[l + 1].lcid;
                // What the present word contributes with both its connections. Taking this out of
                // the value and putting an alternative's path cost in gives the new value without
                // adding up the sentence again.
                const float baseCost = dictionary_->getCCValue(leftId, element.lcid) + clampedValue(element) +
                                       dictionary_->getCCValue(element.rcid, rightId);
                const auto preceding = static_cast<std::size_t>(
                    std::lower_bound(bounds.begin(), bounds.end(), start) - bounds.begin());
                // With a window of 4 and 10 characters before the word, the text starts at the
                // boundary of the seventh; with 4 or fewer it starts at the beginning. Going by
                // boundaries keeps a character from being cut in two.
                const std::size_t from = window == 0 ? start : preceding > window ? bounds[preceding - window] : 0;
                const std::string before = sentence.substr(from, start - from);
                const std::string after = leadingCharacters(words, l + 1, window);
                const float local = localScore(model, element.word + after, before);

                alternatives = spellings(element.ruby);
                // For a split rest, the plain kana with the same classes and value competes too,
                // in case the lookup did not offer it in that form.
                if (flags[l])
                    hiragana = spelling({kk::DicdataElement(WidthConversion::hiragana(element.ruby), element.ruby,
                                                            element.lcid, element.rcid, element.mid,
                                                            clampedValue(element), 0.0f)});
                float chosenTotal = total;
                float chosenValue = value;
                const auto consider = [&](const Spelling& alternative) {
                    if (alternative.text == element.word) return;
                    if (flags[l] && (alternative.words.front().lcid != element.lcid ||
                                     alternative.words.back().rcid != element.rcid))
                        return;
                    // Passes over spellings much rarer than the present word: at -8 with a gap of
                    // 4, anything below -12 is not considered, however well it fits the text.
                    if (alternative.own < clampedValue(element) - guards_.rareGap) return;
                    const float newValue =
                        pathCost(alternative, leftId, rightId) + (value - baseCost) + std::min(element.adjust, 0.0f);
                    // Replaces the value and the local part of the text score. With a total of
                    // -50, a value of -20 becoming -22, and a local score of -10 becoming -5, the
                    // result is -30 - 22 + 10 - 5 = -47.
                    const float alternativeTotal =
                        (total - value) + newValue - local + localScore(model, alternative.text + after, before);
                    // The margin is measured from the word as it stands, not from the best
                    // alternative so far. Among those that clear it the highest wins, and the
                    // earlier one on a tie.
                    if (alternativeTotal > chosenTotal && alternativeTotal > total + guards_.margin) {
                        chosen = &alternative;
                        chosenTotal = alternativeTotal;
                        chosenValue = newValue;
                    }
                };
                for (const auto& alternative : *alternatives) consider(alternative);
                if (hiragana) consider(*hiragana);
                if (chosen) {
                    value = chosenValue;
                    total = chosenTotal;
                }
            }
            if (chosen) {
                const std::size_t count = chosen->words.size();
                // `element` refers into `words` and is invalid from here on; what is needed later
                // was copied into `length` and `chosen`.
                words.erase(words.begin() + static_cast<std::ptrdiff_t>(l));
                words.insert(words.begin() + static_cast<std::ptrdiff_t>(l), chosen->words.begin(), chosen->words.end());
                flags.erase(flags.begin() + static_cast<std::ptrdiff_t>(l));
                flags.insert(flags.begin() + static_cast<std::ptrdiff_t>(l), count, false);
                // The words after the swap see the new text as their context, so the sentence and
                // its character boundaries are rebuilt before the walk goes on.
                sentence = sentence.substr(0, start) + chosen->text + joinedWords(words, l + count);
                bounds = text::characterBoundaries(sentence);
                start += chosen->text.size();
                // The walk continues behind the inserted words, so a replacement is not itself
                // replaced and the loop is sure to end.
                next = l + count;
                respelled = true;
            } else {
                start += element.word.size();
            }
            position += length;
            l = next;
        }
    }
    // A split alone changes nothing.
    if (!respelled) return candidate;
    std::string refined = joinedWords(words);
    // Swaps can still lead back to the same text, in which case the original candidate with its
    // own words is returned.
    if (refined == candidate.text) return candidate;
    // The re-spelling takes the same input as before, so the composing count is carried over, and
    // lastMid with it; the value is the one updated by each swap.
    return kk::Candidate(std::move(refined), value, candidate.composingCount, candidate.lastMid, std::move(words), {},
                         true, true, false);
}

}  // namespace ravo
