/*
 * Scores text with a base model and, when the user has personal n-grams, mixes the two scalar by
 * scalar. logProbability normalises the text, slides a history of at most order() - 1 scalars
 * along it and sums scalarLogProbability at each step. Without personal counts the base model does
 * the whole job itself.
 */
#include "lm/blended_language_model.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "lm/ngram_hash.h"
#include "lm/scalar_history.h"
#include "platform/text.h"

namespace ravo {

std::uint64_t BlendedLanguageModel::nextIdentity() {
    static std::atomic<std::uint64_t> last{0};
    // Raised before it is returned, so the first identity is 1.
    return ++last;
}

std::u32string BlendedLanguageModel::scalars(std::string_view text) {
    // Unified ideographs and start-of-text marks are their own normal form: the
    // texts the respeller scores (thousands a key) need no normaliser.
    std::u32string all = platform::text::scalars(text);
    const bool plain = std::all_of(all.begin(), all.end(), [](char32_t c) {
        return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || c == startOfText;
    });
    return plain ? all : platform::text::scalars(platform::text::nfkc(text));
}

float BlendedLanguageModel::scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const {
    float b = base_->scalarLogProbability(scalar, history);
    if (personal_ && !personal_->isEmpty()) {
        if (auto mine = personal_->personalLookup(scalar, history)) {
            // The mix is made of probabilities, not logarithms: weight 0.25, personal 0.2 and base
            // 0.04 give 0.05 + 0.03 = 0.08. The floor below keeps the logarithm finite.
            const float mixed = mine->weight * mine->probability + (1.0f - mine->weight) * std::exp(b);
            b = std::log(std::max(FLT_MIN, mixed));
        }
    }
    return b;
}

float BlendedLanguageModel::logProbability(std::string_view text, std::string_view context) const {
    if (!personal_ || personal_->isEmpty()) return base_->logProbability(text, context);
    const std::u32string all = scalars(text);
    if (all.empty()) return 0;
    ScalarHistory history(static_cast<std::size_t>(order() - 1));
    history.assign(scalars(context));
    if (history.empty()) history.fill(startOfText);
    float total = 0;
    for (char32_t s : all) {
        total += scalarLogProbability(s, history.view());
        history.push(s);
    }
    return total;
}

}  // namespace ravo
