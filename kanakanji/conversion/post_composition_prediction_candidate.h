#pragma once
// A suggestion for what follows a committed candidate: words added behind it,
// or its last words replaced by a longer word that begins with them.

#include <optional>
#include <string>
#include <vector>

#include "kanakanji/conversion/candidate.h"

namespace kanakanji {

struct PostCompositionPredictionCandidate {
    struct PredictionType {
        enum class Kind { additional, replacement };
        Kind kind = Kind::additional;
        std::vector<DicdataElement> data;             // additional
        std::vector<DicdataElement> targetData;       // replacement: the committed words replaced
        std::vector<DicdataElement> replacementData;  // replacement: the words put in their place

        static PredictionType additional(std::vector<DicdataElement> data) {
            return {Kind::additional, std::move(data), {}, {}};
        }
        static PredictionType replacement(std::vector<DicdataElement> targetData,
                                          std::vector<DicdataElement> replacementData) {
            return {Kind::replacement, {}, std::move(targetData), std::move(replacementData)};
        }
        // The new left neighbour for learning.
        std::optional<DicdataElement> lastElement() const {
            const auto& list = kind == Kind::additional ? data : replacementData;
            if (list.empty()) return std::nullopt;
            return list.back();
        }
        bool operator==(const PredictionType&) const = default;
    };

    std::string text;
    float value = 0;
    PredictionType type;
    bool isTerminal = false;

    PostCompositionPredictionCandidate(std::string text, float value, PredictionType type)
        : text(std::move(text)), value(value), type(std::move(type)),
          isTerminal(this->text == "。" || this->text == "." || this->text == "．") {}

    // The committed candidate as it is when the suggestion is taken.
    Candidate join(const Candidate& committed) const;
};

}  // namespace kanakanji
