/*
 * Keeps the syllables that contain a vowel letter and uses them to cut a reading into an exact
 * number of pieces by depth-first search. The constructor also records the longest kept syllable,
 * which bounds the pieces the search tries at each position. Shorter first pieces are tried first,
 * so the limit keeps the earliest cuts in that order.
 */
#include "core/text_analysis/pinyin_syllabary.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo {

PinyinSyllabary::PinyinSyllabary(const WordSet& all) {
    for (const auto& s : all) {
        const auto characters = platform::text::characters(s);
        bool hasVowel = std::any_of(characters.begin(), characters.end(), [](const std::string& c) {
            return c == "a" || c == "e" || c == "i" || c == "o" || c == "u" || c == "v";
        });
        if (!hasVowel) continue;
        longest = std::max(longest, static_cast<int>(characters.size()));
        syllables.insert(s);
    }
}

std::vector<std::vector<int>> PinyinSyllabary::splits(std::string_view text, int count, int limit) const {
    std::vector<std::vector<int>> found;
    if (count <= 0 || text.empty() || longest <= 0) return found;
    // Positions in the search count characters; this table turns them into byte offsets and has
    // one extra bound for the end.
    const std::vector<std::size_t> bounds = platform::text::characterBoundaries(text);
    const int n = static_cast<int>(bounds.size()) - 1;
    std::vector<int> boundaries;

    auto search = [&](auto& self, int p) -> void {
        if (static_cast<int>(found.size()) >= limit) return;
        if (p == n) {
            // With "xi", "an" and "xian" known, "xian" in two syllables gives {2}, and in one
            // syllable a single empty list.
            if (static_cast<int>(boundaries.size()) == count - 1) found.push_back(boundaries);
            return;
        }
        // `count` syllables are already used up and text remains, so this branch cannot succeed.
        if (static_cast<int>(boundaries.size()) >= count) return;
        for (int length = 1; length <= longest && p + length <= n; ++length) {
            std::string_view piece = text.substr(bounds[p], bounds[p + length] - bounds[p]);
            if (!syllables.contains(piece)) continue;
            if (p + length == n) {
                self(self, n);
            } else {
                boundaries.push_back(p + length);
                self(self, p + length);
                boundaries.pop_back();
            }
        }
    };
    search(search, 0);
    return found;
}

}  // namespace ravo
