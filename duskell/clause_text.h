#pragma once
// Character counts and the written form of word lists, as the engine and the
// refiner measure clauses.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/composing/composing_count.h"
#include "kanakanji/composing/composing_text.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "platform/text.h"

namespace ravo::clause_text {

inline int characterCount(std::string_view s) { return static_cast<int>(platform::text::characterCount(s)); }

// The words from..to joined.
inline std::string joinedWords(const std::vector<kanakanji::DicdataElement>& data, std::size_t from = 0,
                               std::size_t to = std::string::npos) {
    std::string out;
    for (std::size_t i = from; i < std::min(to, data.size()); ++i) out += data[i].word;
    return out;
}

// The characters completing `count` takes from `input`, for a count that
// consumes no input: empty input counts first, then only counts of characters
// (a path that starts on characters). Completing the empty input count remakes
// the convert target from the input; the characters are cut from its front.
// Without the completion's copy and its splitting of the input. None for any
// other count.
inline std::optional<int> charactersTakenWithoutInput(const kanakanji::ComposingCount& count,
                                                      const kanakanji::ComposingText& input) {
    using Kind = kanakanji::ComposingCount::Kind;
    std::vector<const kanakanji::ComposingCount*> leaves, pending{&count};
    while (!pending.empty()) {
        const auto* c = pending.back();
        pending.pop_back();
        if (c->kind() == Kind::composite) {
            pending.push_back(&c->rhs());
            pending.push_back(&c->lhs());
        } else {
            leaves.push_back(c);
        }
    }
    std::vector<int> taken;
    bool emptyInput = false;
    for (const auto* leaf : leaves) {
        if (leaf->kind() == Kind::inputCount) {
            if (leaf->count() != 0 || !taken.empty()) return std::nullopt;
            emptyInput = true;
        } else {
            taken.push_back(std::max(leaf->count(), 0));
        }
    }
    if (!emptyInput || taken.empty()) return std::nullopt;
    const std::string target = kanakanji::ComposingText::makeConvertTarget(input.input);
    std::string_view left = target;
    for (const int n : taken) left = left.substr(platform::text::characterOffset(left, static_cast<std::size_t>(n)));
    return characterCount(input.convertTarget) - characterCount(left);
}

}  // namespace ravo::clause_text
