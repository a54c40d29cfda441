#pragma once
// A language model whose scores a test writes as a function of the text and
// its context, recording every call.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rime/sentence_respeller.h"

namespace ravo::test {

class ScriptedModel : public SentenceRespeller::Model {
public:
    using Score = std::function<float(const std::string& text, const std::string& context)>;

    explicit ScriptedModel(Score score, int order = 3) : score_(std::move(score)), order_(order) {}

    int order() const override { return order_; }
    std::uint64_t version() const override { return version_; }
    float logProbability(std::string_view text, std::string_view context) const override {
        calls.emplace_back(std::string(text), std::string(context));
        return score_(std::string(text), std::string(context));
    }

    std::uint64_t version_ = 0;
    mutable std::vector<std::pair<std::string, std::string>> calls;

private:
    Score score_;
    int order_;
};

// Every occurrence of a word adds its bonus to a base score.
inline ScriptedModel::Score bonuses(std::vector<std::pair<std::string, float>> words, float base = -20) {
    return [words = std::move(words), base](const std::string& text, const std::string&) {
        float score = base;
        for (const auto& [word, bonus] : words)
            for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
                score += bonus;
        return score;
    };
}

}  // namespace ravo::test
