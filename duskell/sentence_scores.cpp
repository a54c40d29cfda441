/*
 * Scores a text scalar by scalar and keeps the running totals, so that a later text with the same
 * beginning resumes where the two part. The kept entries hold for one model identity, model
 * version and context; a change in any of them clears everything first. `score` finds the entry
 * with the longest common start, copies its totals that far, rebuilds the history at that point
 * and asks the model only for the rest.
 */
#include "duskell/sentence_scores.h"

#include <algorithm>

#include "lm/blended_language_model.h"
#include "lm/ngram_hash.h"
#include "lm/scalar_history.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

void SentenceScores::clear() {
    identity_ = 0;
    version_ = 0;
    context_.clear();
    history_.clear();
    scored_.clear();
    next_ = 0;
    lastReused_ = 0;
}

float SentenceScores::score(const BlendedLanguageModel& model, std::string_view textToScore, std::string_view context) {
    const std::size_t length = static_cast<std::size_t>(std::max(model.order() - 1, 0));
    if (model.identity() != identity_ || model.version() != version_ || context != context_) {
        clear();
        identity_ = model.identity();
        version_ = model.version();
        context_ = context;
        // As the model starts: the context's last scalars, or the padding when it has none.
        ScalarHistory start(length);
        start.assign(BlendedLanguageModel::scalars(context));
        if (start.empty()) start.fill(startOfText);
        history_.assign(start.view().begin(), start.view().end());
    }
    lastReused_ = 0;
    std::u32string scalars = BlendedLanguageModel::scalars(textToScore);
    if (scalars.empty()) return 0;

    const Scored* from = nullptr;
    std::size_t shared = 0;
    for (const auto& entry : scored_) {
        const auto limit = std::min(entry.scalars.size(), scalars.size());
        const auto common = static_cast<std::size_t>(
            std::mismatch(scalars.begin(), scalars.begin() + static_cast<std::ptrdiff_t>(limit), entry.scalars.begin())
                .first -
            scalars.begin());
        // Strictly greater, so `from` stays null when nothing is shared, and `totals.back()` below
        // is read only when there is a total.
        if (common > shared) {
            shared = common;
            from = &entry;
        }
    }
    Scored entry;
    entry.totals.reserve(scalars.size());
    // Copied before `scored_` changes, since `from` points into it and its entry may be the one
    // replaced.
    if (from) entry.totals.assign(from->totals.begin(), from->totals.begin() + static_cast<std::ptrdiff_t>(shared));
    // The history after the shared scalars: only the last `length` of them stay in it.
    ScalarHistory history(length);
    history.assign(history_);
    // With length 4 and 6 shared scalars, this pushes scalars 2 to 5. With 2 shared, it pushes
    // both, after the history left by the context.
    for (std::size_t i = shared > length ? shared - length : 0; i < shared; ++i) history.push(scalars[i]);
    float total = shared == 0 ? 0.0f : entry.totals.back();
    for (std::size_t i = shared; i < scalars.size(); ++i) {
        const float b = model.scalarLogProbability(scalars[i], history.view());
        history.push(scalars[i]);
        // Adding one scalar at a time to the kept float repeats the roundings of a full run;
        // summing the new part separately could give a different last digit.
        total += b;
        entry.totals.push_back(total);
    }
    lastReused_ = shared;
    entry.scalars = std::move(scalars);
    if (scored_.size() < capacity) {
        scored_.push_back(std::move(entry));
    } else {
        // Once 32 texts are kept, the 33rd takes slot 0, the 34th slot 1, and so on around.
        scored_[next_] = std::move(entry);
        next_ = (next_ + 1) % capacity;
    }
    return total;
}

}  // namespace ravo
