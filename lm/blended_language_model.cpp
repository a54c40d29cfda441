#include "lm/blended_language_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lm/ngram_hash.h"
#include "lm/scalar_history.h"
#include "platform/text.h"

namespace ravo {

float BlendedLanguageModel::logProbability(std::string_view text, std::string_view context) const {
    if (!personal_ || personal_->isEmpty()) return base_->logProbability(text, context);
    const std::u32string scalars = platform::text::scalars(platform::text::nfkc(text));
    if (scalars.empty()) return 0;
    const std::u32string before = platform::text::scalars(platform::text::nfkc(context));
    ScalarHistory history(static_cast<std::size_t>(order() - 1));
    history.assign(before);
    if (history.empty()) history.fill(startOfText);
    float total = 0;
    for (char32_t s : scalars) {
        float b = base_->scalarLogProbability(s, history.view());
        if (auto mine = personal_->personalLookup(s, history.view())) {
            const float mixed = mine->weight * mine->probability + (1.0f - mine->weight) * std::exp(b);
            b = std::log(std::max(FLT_MIN, mixed));
        }
        history.push(s);
        total += b;
    }
    return total;
}

}  // namespace ravo
