// The model as a plain text predictor: the characters likely to follow a left
// context, and the greedy continuation of a text.
#include <algorithm>
#include <cmath>
#include <map>

#include "kanakanji/composing/character.h"
#include "kanakanji/neural/pell_context.h"
#include "platform/text.h"

namespace kanakanji {

std::vector<NextCharacterCandidate> LlamaPellContext::rankNextCharacterCandidates(const std::string& leftSideContext,
                                                                                   int count) {
    if (count <= 0) return {};
    const auto tokens = tokenizeText("\uEE00。\uEE02" + leftSideContext, false, false);
    const int n = static_cast<int>(tokens.size());
    if (n == 0) return {};
    const auto logits = computeLogits(tokens, n - 1);
    if (!logits) return {};

    // Tokens of the prompt weigh more the nearer they are to its end; a
    // repeated token adds up its weights, and its logit is damped by them.
    std::map<std::int32_t, double> weight;
    for (int i = 0; i < n; ++i) weight[tokens[static_cast<std::size_t>(i)]] += 2.0 / (n - i);

    const float* row = logits->row(0);
    double total = 0;
    struct Kept {
        std::string character;
        double e;
    };
    std::vector<Kept> kept;  // the count best, lowest last
    for (int v = 0; v < logits->vocabularySize; ++v) {
        const auto found = weight.find(v);
        const double e = std::exp(row[v] / (1.0 + (found == weight.end() ? 0.0 : found->second)));
        total += e;
        const auto bytes = tokenBytes(v);
        const std::string text(bytes.begin(), bytes.end());
        if (text.empty() || !isValidUTF8(text)) continue;
        if (kept.size() >= static_cast<std::size_t>(count) && !(e > kept.back().e)) continue;
        if (kept.size() >= static_cast<std::size_t>(count)) kept.pop_back();
        auto at = std::upper_bound(kept.begin(), kept.end(), e, [](double value, const Kept& k) { return value > k.e; });
        kept.insert(at, Kept{platform::text::prefix(text, 1), e});
    }
    std::vector<NextCharacterCandidate> result;
    for (const auto& k : kept) result.push_back({k.character, static_cast<float>(k.e / total)});
    return result;
}

std::vector<std::pair<std::string, float>> LlamaPellContext::rankNextCharacters(const std::string& leftSideContext,
                                                                                int count) {
    std::vector<std::pair<std::string, float>> out;
    for (auto& c : rankNextCharacterCandidates(leftSideContext, count)) out.emplace_back(std::move(c.character), c.value);
    return out;
}

std::string LlamaPellContext::decodeGreedily(const std::string& prompt, int maxCount) {
    auto tokens = tokenizeText(prompt, false, false);
    const std::size_t start = tokens.size();
    const std::int32_t eos = eosToken();
    while (static_cast<long>(tokens.size() - start) < maxCount) {
        if (tokens.empty()) return {};
        const auto logits = computeLogits(tokens, static_cast<int>(tokens.size()) - 1);
        if (!logits) return {};
        const float* row = logits->row(0);
        std::int32_t chosen = -1;
        float best = -INFINITY;
        for (int v = 0; v < logits->vocabularySize; ++v)
            if (row[v] > best) {
                best = row[v];
                chosen = v;
            }
        // No finite logit: nothing to choose, as at the end of the sequence.
        if (chosen < 0 || chosen == eos) break;
        tokens.push_back(chosen);
    }
    std::string text;
    for (std::size_t i = start; i < tokens.size(); ++i) {
        const auto bytes = tokenBytes(tokens[i]);
        text.append(bytes.begin(), bytes.end());
    }
    return isValidUTF8(text) ? text : std::string();
}

}  // namespace kanakanji
