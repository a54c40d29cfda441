/*
 * Builds a catalogue in memory: a 28-byte header, the table of originals, the table of
 * translations, then the strings themselves.
 */
#pragma once
// Writes GNU message catalogues for tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ravo::chineseeval::test {

// A little-endian .mo file holding the messages' translations.
inline std::string moFile(const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string out(28, '\0');
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    const std::uint32_t n = static_cast<std::uint32_t>(messages.size());
    put(0, 0x950412de);
    put(8, n);
    put(12, 28);
    put(16, 28 + 8 * n);
    out.resize(28 + 16 * n);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (int which = 0; which < 2; ++which) {
            const std::string& s = which ? messages[i].second : messages[i].first;
            // Each table entry is a length and an offset, eight bytes. With two messages the
            // second translation's entry is at 28 + 16 + 8 = 52.
            put(28 + 8 * n * which + 8 * i, static_cast<std::uint32_t>(s.size()));
            // Must be taken before the append below, while the size is still where the string will
            // start.
            put(28 + 8 * n * which + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
            out += s;
            out += '\0';
        }
    }
    return out;
}

}  // namespace ravo::chineseeval::test
