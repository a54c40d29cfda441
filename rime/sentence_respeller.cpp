/*
 * Respells stretches of a sentence where the language model prefers other words with the same
 * syllables. respelled() cuts the sentence into table words through segment() and split(), moves
 * windows over them from left to right, collects alternatives from candidates() and compares them
 * by score(). An accepted replacement becomes part of the left context for the windows after it.
 * Scores and partial sums are dropped when the model's version changes, while spelling lists
 * depend on the word table alone and are not. User words mark characters that no window may touch.
 */
#include "rime/sentence_respeller.h"

#include <algorithm>
#include <functional>

#include "lm/blended_language_model.h"
#include "lm/ngram_hash.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"

namespace ravo {
namespace {

namespace text = platform::text;

// Adapts the blended character model to the respeller's interface. Since sumsScalars() returns
// true here, score() goes through scoreByScalars() instead of logProbability().
class BlendedModel : public SentenceRespeller::Model {
public:
    explicit BlendedModel(std::shared_ptr<const BlendedLanguageModel> model) : model_(std::move(model)) {}
    int order() const override { return model_->order(); }
    std::uint64_t version() const override { return model_->version(); }
    float logProbability(std::string_view t, std::string_view context) const override {
        return model_->logProbability(t, context);
    }
    bool sumsScalars() const override { return true; }
    std::u32string scalars(std::string_view t) const override { return BlendedLanguageModel::scalars(t); }
    float scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const override {
        return model_->scalarLogProbability(scalar, history);
    }

private:
    std::shared_ptr<const BlendedLanguageModel> model_;
};

std::string joined(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += characters[i];
    return out;
}

}  // namespace

std::shared_ptr<const SentenceRespeller::Model> SentenceRespeller::model(
    std::shared_ptr<const BlendedLanguageModel> blended) {
    return std::make_shared<BlendedModel>(std::move(blended));
}

SentenceRespeller::SentenceRespeller(std::shared_ptr<const Model> model, std::shared_ptr<const PinyinWords> words)
    : model_(std::move(model)), words_(std::move(words)) {}

int SentenceRespeller::contextLength() const { return std::max(0, model_->order() - 1); }

void SentenceRespeller::setUserWords(std::unordered_set<std::string> words) {
    userWords_ = std::move(words);
    // Counted afresh from zero so that a list of shorter words lowers the limit. wordEnds() and
    // respelled() try no user word longer than this, and 0 switches their scans off.
    longestUserWord_ = 0;
    for (const auto& word : userWords_)
        longestUserWord_ = std::max(longestUserWord_, static_cast<int>(text::characterCount(word)));
}

bool SentenceRespeller::knows(std::string_view t, std::span<const std::string> syllables) const {
    if (userWords_.contains(std::string(t))) return true;
    return words_->logProbability(t, syllables).has_value();
}

// The most probable split into table words of one to three characters, as the
// lengths of its words; a character the table does not know under its syllable
// makes a word of its own at `unknown` when that is given, else there is none.
std::optional<std::vector<std::size_t>> SentenceRespeller::split(const std::vector<std::string>& characters,
                                                                 const std::vector<std::string>& syllables,
                                                                 std::optional<float> unknown) const {
    const std::size_t n = characters.size();
    if (n == 0 || syllables.size() != n) return std::nullopt;
    struct Best {
        float sum = 0;
        std::size_t length = 0;
    };
    // best[i] holds the best split of the characters from i to the end, filled from the right so
    // that best[i + k] is final when read. An empty entry means that no split reaches the end from
    // there.
    std::vector<std::optional<Best>> best(n + 1);
    best[n] = Best{0, 0};
    std::span<const std::string> all(syllables);
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t k = 1; k <= std::min<std::size_t>(longestWord, n - i); ++k) {
            if (!best[i + k]) continue;
            auto p = words_->logProbability(joined(characters, i, i + k), all.subspan(i, k));
            // The fallback covers single characters only, so a longer word must be in the table.
            // Without it, one character that no table word covers makes the whole split fail.
            if (!p && k == 1) p = unknown;
            if (!p) continue;
            const float total = best[i + k]->sum + *p;
            // The strict comparison keeps the shorter first word on a tie, as k grows. With single
            // characters at -3 and -4 and the two-character word at -5, best[0] is first -7 with
            // length 1, then -5 with length 2, so the result is one word.
            if (!best[i] || best[i]->sum < total) best[i] = Best{total, k};
        }
    }
    if (!best[0]) return std::nullopt;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < n; i += best[i]->length) lengths.push_back(best[i]->length);
    return lengths;
}

std::optional<std::vector<SentenceRespeller::Piece>> SentenceRespeller::segment(
    const std::vector<std::string>& characters, const std::vector<std::string>& syllables) const {
    const auto lengths = split(characters, syllables, std::nullopt);
    if (!lengths) return std::nullopt;
    std::vector<Piece> pieces;
    std::size_t i = 0;
    for (std::size_t k : *lengths) {
        Piece piece{joined(characters, i, i + k), {syllables.begin() + i, syllables.begin() + i + k}, 0};
        piece.logProbability = words_->logProbability(piece.text, piece.syllables).value_or(0);
        pieces.push_back(std::move(piece));
        i += k;
    }
    return pieces;
}

std::vector<std::size_t> SentenceRespeller::wordEnds(std::string_view sentence,
                                                     const std::vector<std::string>& syllables) const {
    const auto characters = text::characters(sentence);
    const std::size_t n = characters.size();
    std::vector<std::size_t> ends;
    const auto lengths = split(characters, syllables, unknownCharacter);
    if (!lengths) return ends;
    std::vector<bool> inside(n + 1, false);  // a user word goes on past this end
    for (std::size_t s = 0; s < n && longestUserWord_ > 0; ++s) {
        std::string word;
        for (std::size_t e = s + 1; e <= std::min(n, s + longestUserWord_); ++e) {
            word += characters[e - 1];
            // Marks the ends strictly inside the user word. One over characters 1 and 2 of three,
            // counted from 0, marks end 2, so table words of lengths 2 and 1 yield only end 3. The
            // range stops before e, so the sentence's own end is never marked.
            if (userWords_.contains(word)) std::fill(inside.begin() + s + 1, inside.begin() + e, true);
        }
    }
    std::size_t end = 0;
    for (std::size_t k : *lengths)
        if (!inside[end += k]) ends.push_back(end);
    return ends;
}

float SentenceRespeller::score(const std::string& t, std::string_view left, std::string_view right) {
    // Both score caches must be emptied before the lookup, or values from the old and the new
    // model would be compared with each other.
    if (model_->version() != scoredVersion_) {
        scores_.removeAll();
        prefixScores_.removeAll();
        scoredVersion_ = model_->version();
    }
    const int length = contextLength();
    const auto leftLength = static_cast<int>(text::characterCount(left));
    std::string padded;
    // A left text shorter than the context is filled up at the front: with a context length of 3
    // and one character on the left, two marks come first. A longer one is cut to its end, so
    // texts that differ only further back share a cache entry.
    for (int i = leftLength; i < length; ++i) padded += '\x02';
    padded += text::suffix(left, length);
    const std::uint64_t key = platform::FNVHash().add(padded).add('\x1F').add(t).add('\x1F').add(right).add('\x1F').value;
    if (auto cached = scores_.value(key)) return *cached;
    // The right context is scored as part of the text, so a spelling also gains or loses by how
    // well the following characters go with it.
    const std::string whole = t + std::string(right);
    const float value = model_->sumsScalars() ? scoreByScalars(whole, padded) : model_->logProbability(whole, padded);
    scores_.insert(value, key);
    return value;
}

// The model's logProbability of the text after the context, summed in the same
// order from the longest beginning of the text scored before after the same
// context; the sum at every further scalar is kept for texts that go on from it.
float SentenceRespeller::scoreByScalars(std::string_view t, std::string_view context) {
    const std::u32string scalars = model_->scalars(t);
    if (scalars.empty()) return 0;
    const auto keep = static_cast<std::size_t>(contextLength());
    std::u32string history = model_->scalars(context);
    if (history.size() > keep) history.erase(0, history.size() - keep);
    if (history.empty()) history.assign(keep, startOfText);

    auto add = [](platform::FNVHash& hash, char32_t scalar) {
        for (int shift = 0; shift < 32; shift += 8) hash.add(static_cast<unsigned char>(scalar >> shift));
    };
    platform::FNVHash hash;
    hash.add(static_cast<unsigned char>(history.size()));
    for (char32_t c : history) add(hash, c);
    hash.add('\x1F');
    std::vector<std::uint64_t> keys(scalars.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        add(hash, scalars[i]);
        // The hash runs on without a restart, so keys[i] stands for the history and the scalars up
        // to and including i. Texts with a common beginning after the same history therefore share
        // their first keys.
        keys[i] = hash.value;
    }

    std::size_t scored = 0;
    float total = 0;
    // Searches from the full text backwards, so the first hit is the longest known beginning. If
    // four of five scalars were summed before, scored becomes 4 and one model call remains; if all
    // five were, the loop below does not run.
    for (std::size_t i = scalars.size(); i-- > 0;) {
        if (auto known = prefixScores_.value(keys[i])) {
            scored = i + 1;
            total = *known;
            break;
        }
    }
    history += scalars.substr(0, scored);
    for (std::size_t i = scored; i < scalars.size(); ++i) {
        if (history.size() > keep) history.erase(0, history.size() - keep);
        // Adding left to right onto the stored sum repeats the additions of a full run, so a
        // resumed sum rounds the same way as an uninterrupted one.
        total += model_->scalarLogProbability(scalars[i], history);
        prefixScores_.insert(total, keys[i]);
        history += scalars[i];
    }
    return total;
}

std::vector<PinyinWords::Spelling> SentenceRespeller::candidates(const std::vector<std::string>& syllables) {
    const std::uint64_t key = PinyinWords::readingKey(syllables);
    if (auto cached = spellingCache_.value(key)) return std::move(*cached);
    std::vector<PinyinWords::Spelling> list;
    std::span<const std::string> all(syllables);
    // Walks depth-first through the ways to cut the syllables into table words, carrying the text
    // so far and the sum of its log-probabilities. Three syllables are tried as 1+1+1, 1+2, 2+1
    // and 3, so the same text can occur more than once with different sums.
    std::function<void(std::size_t, const std::string&, float)> walk = [&](std::size_t p, const std::string& prefix,
                                                                              float sum) {
        if (list.size() >= candidateLimit) return;
        if (p == syllables.size()) {
            list.push_back({prefix, sum});
            return;
        }
        for (std::size_t k = 1; k <= syllables.size() - p; ++k) {
            for (const auto& spelling : words_->spellings(all.subspan(p, k))) {
                if (list.size() >= candidateLimit) return;
                std::string next = prefix;
                next += spelling.text;
                walk(p + k, next, sum + spelling.logProbability);
            }
        }
    };
    walk(0, "", 0);
    if (list.size() > keptCandidates) {
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.logProbability > b.logProbability; });
        list.resize(keptCandidates);
    }
    spellingCache_.insert(list, key);
    return list;
}

std::optional<std::string> SentenceRespeller::respelled(std::string_view sentence,
                                                        const std::vector<std::vector<std::string>>& readings,
                                                        std::string_view after) {
    const auto characters = text::characters(sentence);
    const std::size_t n = characters.size();
    if (readings.empty()) return std::nullopt;
    std::optional<std::vector<Piece>> segmented;
    // The first reading that splits into table words is used, even if a later one would split into
    // more probable words.
    for (const auto& reading : readings)
        if ((segmented = segment(characters, reading))) break;
    if (!segmented) return std::nullopt;
    std::vector<Piece> pieces = std::move(*segmented);

    // Indexed by character, not by piece, since a user word may start or end in the middle of a
    // table word.
    std::vector<bool> protectedAt(n, false);
    if (longestUserWord_ > 0) {
        for (std::size_t s = 0; s < n; ++s) {
            std::string word;
            for (std::size_t e = s + 1; e <= std::min(n, s + longestUserWord_); ++e) {
                word += characters[e - 1];
                if (userWords_.contains(word)) std::fill(protectedAt.begin() + s, protectedAt.begin() + e, true);
            }
        }
    }

    const int length = contextLength();
    const std::string contextSuffix = text::suffix(after, length);
    const bool oneWordAfterContext = pieces.size() == 1 && !contextSuffix.empty();
    const float windowMargin = oneWordAfterContext ? margins_.afterContext : margins_.window;
    float givenTableLogProbability = 0;
    for (const auto& piece : pieces) givenTableLogProbability += piece.logProbability;

    for (std::size_t start = 0; start < pieces.size(); ++start) {
        std::size_t offset = 0;
        std::string left = contextSuffix;
        for (std::size_t i = 0; i < start; ++i) {
            offset += text::characterCount(pieces[i].text);
            left += pieces[i].text;
        }
        // Longer windows come first, and the first one that yields a replacement ends the search
        // at this start. The next start lies after the new piece, so a replacement does not open a
        // window of its own.
        for (std::size_t l = std::min<std::size_t>(longestWindow, pieces.size() - start); l >= 1; --l) {
            std::vector<std::string> syllables;
            std::string current;
            float currentLogProbability = 0;
            for (std::size_t i = start; i < start + l; ++i) {
                syllables.insert(syllables.end(), pieces[i].syllables.begin(), pieces[i].syllables.end());
                current += pieces[i].text;
                currentLogProbability += pieces[i].logProbability;
            }
            // A piece can have up to three syllables, so the window is limited by syllables too:
            // two words of two syllables each make four and are skipped, and the single word is
            // tried next.
            if (syllables.size() > static_cast<std::size_t>(longestWindow)) continue;
            const std::size_t currentLength = text::characterCount(current);
            bool touchesUserWord = false;
            for (std::size_t p = offset; p < offset + currentLength && p < n; ++p) touchesUserWord |= protectedAt[p];
            if (touchesUserWord) continue;
            std::string rightText;
            for (std::size_t i = start + l; i < pieces.size(); ++i) rightText += pieces[i].text;
            const std::string right = text::prefix(rightText, length);
            const float currentScore = score(current, left, right);
            const auto list = candidates(syllables);
            if (list.empty()) continue;
            // The first accepted candidate must pass the threshold, later ones the best so far.
            // With a current score of -20 and a margin of 4 the threshold is -16. A candidate
            // scoring -15 whose table sum is -9 against the current -6 gets -15 + 0.3 * -3 = -15.9
            // and passes.
            const float threshold = currentScore + windowMargin;
            const PinyinWords::Spelling* best = nullptr;
            float bestValue = 0;
            for (const auto& candidate : list) {
                if (candidate.text == current) continue;
                const float value =
                    score(candidate.text, left, right) + wordWeight * (candidate.logProbability - currentLogProbability);
                if (best ? value > bestValue : value > threshold) {
                    best = &candidate;
                    bestValue = value;
                }
            }
            if (best) {
                Piece replacement{best->text, syllables, best->logProbability};
                pieces.erase(pieces.begin() + start, pieces.begin() + start + l);
                pieces.insert(pieces.begin() + start, std::move(replacement));
                break;
            }
        }
    }
    std::string result;
    float tableLogProbability = 0;
    for (const auto& piece : pieces) {
        result += piece.text;
        tableLogProbability += piece.logProbability;
    }
    if (result == sentence) return std::nullopt;
    // Replacements chosen window by window can add up to a sentence the model
    // likes less than the engine's own.
    if (margins_.sentence && !oneWordAfterContext) {
        // Measures both sentences whole, with nothing to their right, and adds the weighted change
        // in table sums. A gain equal to the margin is not enough, and a failed check gives up all
        // replacements together.
        const std::string given(sentence);
        const float gain = score(result, contextSuffix, "") - score(given, contextSuffix, "") +
                           wordWeight * (tableLogProbability - givenTableLogProbability);
        if (!(gain > *margins_.sentence)) return std::nullopt;
    }
    return result;
}

}  // namespace ravo
