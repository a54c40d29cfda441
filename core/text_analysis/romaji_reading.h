#pragma once
// A run of Latin letters read as Japanese romaji: the fewest unexplained letters,
// the hiragana when every letter is explained, and letters romaji does not use.

#include <optional>
#include <string>
#include <string_view>

namespace ravo {

struct RomajiReading {
    explicit RomajiReading(std::string_view text);

    std::optional<std::string> kana;  // "" for an empty text
    int strayLetters = 0;             // bytes no reading explains
    bool hasForeignLetter = false;    // l, q, v, x, or c neither last nor before h

    bool looksForeign() const { return strayLetters > 0 || hasForeignLetter; }

    bool operator==(const RomajiReading&) const = default;
};

}  // namespace ravo
