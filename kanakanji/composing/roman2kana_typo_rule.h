#pragma once
// An extra romaji typo rule: what was typed, what was meant, and the penalty
// of taking the correction (larger is less likely).

#include <cstddef>
#include <functional>
#include <string>

namespace kanakanji {

struct Roman2KanaTypoRule {
    std::string typed;
    std::string intended;
    float weight = 0;

    Roman2KanaTypoRule(std::string typed, std::string intended, float weight)
        : typed(std::move(typed)), intended(std::move(intended)), weight(weight) {}

    // Texts compare by canonical equivalence, weights as floats (0 equals −0).
    friend bool operator==(const Roman2KanaTypoRule& a, const Roman2KanaTypoRule& b);
    std::size_t hash() const;
};

}  // namespace kanakanji

template <>
struct std::hash<kanakanji::Roman2KanaTypoRule> {
    std::size_t operator()(const kanakanji::Roman2KanaTypoRule& rule) const { return rule.hash(); }
};
