#pragma once
// The hash that names an n-gram in model files and personal counts: 64-bit
// FNV-1a over each scalar's four little-endian bytes, oldest scalar first.

#include <cstdint>
#include <span>

#include "platform/fnv_hash.h"

namespace ravo {

inline constexpr std::uint64_t ngramHashBasis = platform::FNVHash::offsetBasis;
// Pads the history before the first scalar of a text.
inline constexpr char32_t startOfText = U'\u0002';

constexpr std::uint64_t ngramHashAppend(std::uint64_t hash, char32_t scalar) {
    const auto value = static_cast<std::uint32_t>(scalar);
    platform::FNVHash h{hash};
    for (int shift = 0; shift < 32; shift += 8) h.add(static_cast<unsigned char>((value >> shift) & 0xffu));
    return h.value;
}

constexpr std::uint64_t ngramHash(std::span<const char32_t> scalars) {
    std::uint64_t hash = ngramHashBasis;
    for (char32_t s : scalars) hash = ngramHashAppend(hash, s);
    return hash;
}

}  // namespace ravo
