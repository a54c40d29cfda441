// How the model judges one lattice candidate: the prompt in the model's format,
// then a walk over the candidate's tokens against the model's best next token.
#include <algorithm>
#include <cmath>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/character_utils.h"
#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/pell_context.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

using Mode = ConvertRequestOptions::PellornVersionDependentMode;

const std::string readingMarker = "\uEE00";
const std::string conversionMarker = "\uEE01";
const std::string contextMarker = "\uEE02";

bool isPersonal(const DicdataElement& word) {
    return word.metadata.contains(DicdataElementMetadata::isLearned) ||
           word.metadata.contains(DicdataElementMetadata::isFromUserDictionary);
}

// The cut comes before normalization, so a newline inside it uses up room and is then dropped.
// Without a length 40 applies, and a negative length counts as 0.
std::string leftContext(const std::optional<std::string>& context, const std::optional<int>& maxLength) {
    if (!context) return {};
    return normalizedPromptText(platform::text::suffix(*context, static_cast<std::size_t>(std::max(0, maxLength.value_or(40)))));
}

std::string lastCharacters(const std::optional<std::string>& text) {
    return text ? platform::text::suffix(*text, 25) : std::string();
}

std::string bytesText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ln of the sum of exp over a row, taken about the row's maximum so large logits do not overflow.
float logSumExp(const float* row, int count) {
    float maximum = -INFINITY;
    for (int v = 0; v < count; ++v) maximum = std::max(maximum, row[v]);
    // An infinite maximum is returned as it is, since infinity minus itself would give NaN below.
    // With a finite one the exponents are at most 0: {1000, 1000} sums to 2 and returns 1000 + ln
    // 2, about 1000.69.
    if (!std::isfinite(maximum)) return maximum;
    double sum = 0;
    for (int v = 0; v < count; ++v) sum += std::exp(static_cast<double>(row[v] - maximum));
    return maximum + static_cast<float>(std::log(sum));
}

}  // namespace

// Works byte by byte, which UTF-8 permits because no byte of a longer character equals a space or
// a newline. A space grows from one byte to three, so offsets that are compared with token offsets
// have to be measured on normalized text. A second pass changes nothing.
std::string normalizedPromptText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ') out += "\u3000";
        else if (c != '\n') out += c;
    }
    return out;
}

// The logarithm is taken of n + 2 for 1 to 4, of 2n for 5 to 15 and of 30 for any other n, 0
// included: 3 gives ln 5, about 1.61, and 5 gives ln 10, about 2.30.
float wordBonus(std::size_t n) {
    const double a = n >= 1 && n <= 4 ? n + 2.0 : n >= 5 && n <= 15 ? 2.0 * n : 30.0;
    return static_cast<float>(std::log(a));
}

// V2 puts the reading first and the context after it, V3 puts conditions and context before the
// reading, and any other mode sends the reading alone. Each form ends with the conversion marker,
// so what the model predicts next is the conversion. Under V2 the candidate's user-dictionary
// words enter the prompt, so two candidates for one input can have different prompts, and
// scoreCandidate then judges from the first token.
std::string candidateEvaluationPrompt(std::string_view input, const Candidate& candidate, const Mode& mode) {
    const std::string reading = std::string(input);
    if (const auto* v2 = std::get_if<ConvertRequestOptions::PellornV2DependentMode>(&mode.mode)) {
        std::string note;
        for (const auto& word : candidate.data)
            if (word.metadata.contains(DicdataElementMetadata::isFromUserDictionary))
                note += word.word + "(" + toHiragana(word.ruby) + ")";
        std::vector<std::string> conditions;
        if (!note.empty()) conditions.push_back("辞書:" + note);
        if (v2->profile && !v2->profile->empty()) conditions.push_back("プロフィール:" + lastCharacters(v2->profile));
        const auto context = leftContext(v2->leftSideContext, v2->maxLeftSideContextLength);
        if (!conditions.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < conditions.size(); ++i) joined += (i ? "・" : "") + conditions[i];
            return readingMarker + reading + contextMarker + joined + "・発言:" + context + conversionMarker;
        }
        if (!context.empty()) return readingMarker + reading + contextMarker + context + conversionMarker;
        return readingMarker + reading + conversionMarker;
    }
    if (const auto* v3 = std::get_if<ConvertRequestOptions::PellornV3DependentMode>(&mode.mode)) {
        std::string conditions;
        const std::pair<const char*, const std::optional<std::string>*> parts[] = {
            {"\uEE03", &v3->profile}, {"\uEE04", &v3->topic}, {"\uEE05", &v3->style}, {"\uEE06", &v3->preference}};
        for (const auto& [marker, value] : parts)
            if (*value && !(*value)->empty()) conditions += marker + lastCharacters(*value);
        const auto context = leftContext(v3->leftSideContext, v3->maxLeftSideContextLength);
        return conditions + (context.empty() ? "" : contextMarker + context) + readingMarker + reading + conversionMarker;
    }
    return readingMarker + reading + conversionMarker;
}

// Walks the candidate until the model disagrees. The result is a pass with the summed score, a
// byte constraint at the first refused token, a whole text when the model would end early, or an
// error when there are no logits or no token to choose from.
CandidateEvaluationResult LlamaPellContext::scoreCandidate(std::string_view input, const Candidate& candidate,
                                                           bool requestRichCandidates,
                                                           const std::vector<std::uint8_t>& constraint,
                                                           const std::optional<PellornPersonalization>& personalization,
                                                           const Mode& mode) {
    const std::string prompt = normalizedPromptText(candidateEvaluationPrompt(input, candidate, mode));
    const auto promptTokens = tokenizeText(prompt, true, false);
    const auto candidateTokens = tokenizeText(normalizedPromptText(candidate.text), false, false);
    std::vector<std::int32_t> sequence = promptTokens;
    sequence.insert(sequence.end(), candidateTokens.begin(), candidateTokens.end());
    const int P = static_cast<int>(promptTokens.size());
    // The destructor stores the prompt on each way out, errors included. It runs after the
    // comparison with prevPrompt_ below, which therefore still sees the previous call's prompt.
    struct PromptKeeper {
        LlamaPellContext& self;
        const std::vector<std::int32_t>& tokens;
        ~PromptKeeper() { self.prevPrompt_ = tokens; }
    } keeper{*this, promptTokens};

    // Under the same prompt, what the constraint already fixes is not judged again.
    int C = 0;
    if (promptTokens == prevPrompt_ && !requestRichCandidates) {
        std::string confirmed;
        // Compares whole characters, because a constraint is made of token bytes and can end
        // inside a character. With the candidate 今日は and the six bytes of 今日 as constraint, the
        // third character would need nine bytes, so 今日 is confirmed.
        for (const auto& character : platform::text::characters(candidate.text)) {
            const std::string longer = confirmed + character;
            if (longer.size() > constraint.size() || !std::equal(longer.begin(), longer.end(), constraint.begin(),
                                                                 [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
                break;
            confirmed = longer;
        }
        // The confirmed text is tokenized by itself and may split differently from the whole
        // candidate; the cap keeps C within the candidate's tokens.
        if (!confirmed.empty())
            C = std::min(static_cast<int>(tokenizeText(normalizedPromptText(confirmed), false, false).size()),
                         static_cast<int>(candidateTokens.size()));
    }

    // Learned and user words are taken as they are, past their first token.
    std::vector<std::pair<std::size_t, std::size_t>> protectedRanges;
    {
        std::string joined;
        for (const auto& word : candidate.data) joined += word.word;
        // Offsets summed over the words fit the text only if the words joined are the text;
        // otherwise no range is protected.
        if (joined == candidate.text) {
            std::size_t offset = 0;
            for (const auto& word : candidate.data) {
                const auto length = normalizedPromptText(word.word).size();
                if (isPersonal(word)) protectedRanges.emplace_back(offset, offset + length);
                offset += length;
            }
        }
    }
    std::vector<std::size_t> tokenOffsets;
    if (!protectedRanges.empty()) {
        std::size_t offset = 0;
        for (const auto token : candidateTokens) {
            tokenOffsets.push_back(offset);
            offset += tokenBytes(token).size();
        }
    }

    // Logits at one position predict the next token, so the first row needed belongs to the last
    // token that is not judged. With P = 10 and C = 2, t is 11, and the walk starts at token 12
    // with row 0.
    const int t = P + C - 1;
    const auto logits = computeLogits(sequence, t);
    if (!logits) return CandidateEvaluationResult::error();

    // Holds an entry per position, empty ones for the prompt. The words are tokenized one by one,
    // so their count can differ from candidateTokens, and the read below checks the size.
    std::vector<std::pair<bool, float>> bonus(static_cast<std::size_t>(P), {false, 0.f});
    for (const auto& word : candidate.data) {
        const auto count = tokenizeText(word.word, false, false).size();
        const std::pair<bool, float> entry{isPersonal(word), wordBonus(characterCount(word.ruby))};
        bonus.insert(bonus.end(), count, entry);
    }

    const int V = logits->vocabularySize;
    const std::size_t k = requestRichCandidates ? 3 : 1;
    const std::size_t promptBytes = prompt.size();
    const bool personalize = personalization && personalization->mode.alpha > 0 && personalization->base &&
                             personalization->personal;
    auto bytesBefore = [&](int i) {
        std::vector<std::uint8_t> bytes;
        for (int j = 0; j < i; ++j) {
            const auto piece = tokenBytes(sequence[static_cast<std::size_t>(j)]);
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(promptBytes, bytes.size())));
        return bytes;
    };

    struct Alternative {
        std::vector<std::uint8_t> constraint;
        float ratio;
    };
    std::vector<Alternative> alternatives;
    float score = 0;
    std::vector<double> base, personal;
    for (int i = t + 1; i < static_cast<int>(sequence.size()); ++i) {
        const float* row = logits->row(i - 1 - t);
        const float lse = logSumExp(row, V);
        int scored = V;
        std::vector<float> shift;
        if (personalize) {
            // The n-gram models see the candidate's tokens without the prompt, so at the first
            // token there is no context and nothing is shifted.
            const std::vector<std::int32_t> context(sequence.begin() + P, sequence.begin() + i);
            if (context.empty()) {
                shift.assign(static_cast<std::size_t>(V), 0.f);
            } else {
                base = personalization->base->bulkPredict(context);
                personal = personalization->personal->bulkPredict(context);
                // Compares the ids that all three models cover. bulkPredict returns an empty
                // vector for a query it cannot answer, which makes scored 0 and leads to the error
                // below.
                scored = std::min({V, static_cast<int>(base.size()), static_cast<int>(personal.size())});
                shift.resize(static_cast<std::size_t>(scored));
                // The shift is alpha times ln(personal / base): alpha 0.5 with 0.02 and 0.01 gives
                // half of ln 2, about 0.35. The 1e-7 keeps the logarithm finite at probability 0.
                for (int v = 0; v < scored; ++v)
                    shift[static_cast<std::size_t>(v)] =
                        personalization->mode.alpha *
                        (std::log(static_cast<float>(personal[static_cast<std::size_t>(v)]) + 1e-7f) -
                         std::log(static_cast<float>(base[static_cast<std::size_t>(v)]) + 1e-7f));
            }
        }
        // The k best (token, score) pairs, best first; a newcomer must beat the lowest strictly.
        std::vector<std::pair<std::int32_t, float>> kept;
        for (int v = 0; v < scored; ++v) {
            const float s = row[v] - lse + (shift.empty() ? 0.f : shift[static_cast<std::size_t>(v)]);
            if (kept.size() < k) {
                kept.emplace_back(v, s);
            } else if (s > kept.back().second) {
                kept.back() = {v, s};
            } else {
                continue;
            }
            // Sorting after each change keeps the lowest at the back, where the test above looks
            // for it. Being stable, it leaves the smaller id first among equal scores.
            std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        }
        if (kept.empty()) return CandidateEvaluationResult::error();
        const auto [best, bestScore] = kept.front();
        const std::int32_t target = sequence[static_cast<std::size_t>(i)];

        const std::size_t index = static_cast<std::size_t>(i - P);
        const bool inside = index < tokenOffsets.size() &&
                            std::any_of(protectedRanges.begin(), protectedRanges.end(), [&](const auto& range) {
                                // The lower bound is strict, so the first token is still judged:
                                // for a word at bytes 6 to 12 with tokens at 6 and 9, only the one
                                // at 9 passes unjudged.
                                return range.first < tokenOffsets[index] && tokenOffsets[index] < range.second;
                            });
        if (inside) {
            score += bestScore;
            continue;
        }
        if (target == best) {
            if (requestRichCandidates) {
                for (std::size_t j = 1; j < kept.size(); ++j) {
                    auto bytes = bytesBefore(i);
                    const auto piece = tokenBytes(kept[j].first);
                    bytes.insert(bytes.end(), piece.begin(), piece.end());
                    // Tells how likely the runner-up is against the best token, at most 1: scores
                    // of -1.2 and -0.5 give exp(-0.7), about 0.50.
                    const float ratio = std::exp(kept[j].second - bestScore);
                    if (alternatives.size() < 5) {
                        alternatives.push_back({std::move(bytes), ratio});
                    } else {
                        auto lowest = std::min_element(alternatives.begin(), alternatives.end(),
                                                       [](const auto& a, const auto& b) { return a.ratio < b.ratio; });
                        if (ratio > lowest->ratio) *lowest = {std::move(bytes), ratio};
                    }
                }
            }
            score += bestScore;
            continue;
        }
        // The model would stop before this token. This test stands ahead of the bonus, so a
        // personal word's bonus does not outweigh an early end.
        if (best == eosToken()) {
            std::vector<std::uint8_t> bytes;
            for (int j = 0; j < i; ++j) {
                const auto piece = tokenBytes(sequence[static_cast<std::size_t>(j)]);
                bytes.insert(bytes.end(), piece.begin(), piece.end());
            }
            const std::string text = bytesText(bytes);
            // A token can hold part of a character, so the bytes may break off inside one; the
            // whole text is then empty.
            if (!isValidUTF8(text)) return CandidateEvaluationResult::whole("");
            const auto promptCharacters = platform::text::characterCount(prompt);
            return CandidateEvaluationResult::whole(platform::text::slice(text, promptCharacters));
        }
        const auto& [flag, value] = bonus.size() > static_cast<std::size_t>(i) ? bonus[static_cast<std::size_t>(i)]
                                                                              : std::pair<bool, float>{false, 0.f};
        // The bonus can save a token of a personal word that the model ranks lower: with a bonus
        // of 1.61, a target at -2.0 reaches -0.39 and beats a best score of -0.5.
        if (flag && row[target] - lse + value > bestScore) {
            score += bestScore;
            continue;
        }
        // The new constraint is the candidate up to here with the model's token in place of the
        // target. It stays in bytes because that token may end inside a character.
        auto bytes = bytesBefore(i);
        const auto piece = tokenBytes(best);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return CandidateEvaluationResult::fixRequired(std::move(bytes));
    }
    std::stable_sort(alternatives.begin(), alternatives.end(), [](const auto& a, const auto& b) { return a.ratio > b.ratio; });
    std::vector<CandidateEvaluationResult::AlternativeConstraint> out;
    for (auto& a : alternatives) out.push_back({a.ratio, std::move(a.constraint)});
    // Also reached when C covers the whole candidate: the loop does not run, and the score is 0.
    return CandidateEvaluationResult::pass(score, std::move(out));
}

}  // namespace kanakanji
