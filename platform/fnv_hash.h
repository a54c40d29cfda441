#pragma once
// 64-bit FNV-1a, the one hash of the program's keys and model files: fed piece
// by piece so that keys of several parts need no joined string (the parts are
// kept apart by separator bytes).

#include <cstdint>
#include <string_view>

namespace platform {

struct FNVHash {
    static constexpr std::uint64_t offsetBasis = 0xcbf29ce484222325ULL;
    static constexpr std::uint64_t prime = 0x100000001b3ULL;

    std::uint64_t value = offsetBasis;

    constexpr FNVHash& add(char byte) { return add(static_cast<unsigned char>(byte)); }
    constexpr FNVHash& add(std::string_view bytes) {
        for (unsigned char byte : bytes) add(byte);
        return *this;
    }
    constexpr FNVHash& add(unsigned char byte) {
        value ^= byte;
        value *= prime;
        return *this;
    }
};

}  // namespace platform
