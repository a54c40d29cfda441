#pragma once
// 64-bit FNV-1a over UTF-8 bytes, fed piece by piece so that keys of several
// parts need no joined string; the parts are kept apart by separator bytes.

#include <cstdint>
#include <string_view>

namespace ravo {

struct FNVHash {
    static constexpr std::uint64_t offsetBasis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t prime = 0x100000001b3ULL;

    std::uint64_t value = offsetBasis;

    FNVHash& add(std::string_view bytes) {
        for (unsigned char byte : bytes) {
            value ^= byte;
            value *= prime;
        }
        return *this;
    }
    FNVHash& add(char byte) {
        value ^= static_cast<unsigned char>(byte);
        value *= prime;
        return *this;
    }
};

// The key of a syllable sequence: the syllables joined by single spaces.
template <typename Range>
std::uint64_t readingKey(const Range& syllables) {
    FNVHash hash;
    bool first = true;
    for (const auto& syllable : syllables) {
        if (!first) hash.add(' ');
        hash.add(std::string_view(syllable));
        first = false;
    }
    return hash.value;
}

}  // namespace ravo
