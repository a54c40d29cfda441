#pragma once
// Damaged copies of small sample files, for short seeded fuzz loops that every
// reader runs in the test suite (under the sanitizers): cut short, bytes
// changed, extreme integers written over a field, runs repeated, dropped or
// spliced from another sample, and the bytes text formats split at.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

class Mutator {
public:
    explicit Mutator(std::uint32_t seed) : random_(seed) {}

    // A number in [0, n); 0 when n is 0.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

    // One to three mutations of `sample`; `others` may lend a run for splicing.
    std::string operator()(std::string_view sample, const std::vector<std::string>& others = {}) {
        std::string out(sample);
        const std::size_t steps = 1 + below(3);
        for (std::size_t i = 0; i < steps; ++i) mutate(out, others);
        return out;
    }

private:
    void mutate(std::string& out, const std::vector<std::string>& others) {
        // Bytes the text readers split at or that break UTF-8 and JSON.
        static constexpr std::string_view specials[] = {"\n", "\t", ",", " ", "|", "'", "\"", "{", "[", "]", "}",
                                                        "\\", "#", "\xff", "\xe3\x81", "\0", "\r\n", "\xef\xbc\x8c"};
        // Integers that overflow counts, offsets and lengths.
        static constexpr std::uint64_t extremes[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fff, 0xffff, 0x7fffffff,
                                                     0x80000000, 0xffffffff, 0x7fffffffffffffff, 0x8000000000000000,
                                                     0xffffffffffffffff};
        const std::size_t at = below(out.size() + 1);
        switch (below(8)) {
            case 0: out.resize(below(out.size() + 1)); break;  // cut short
            case 1:                                           // random bytes in place
                for (std::size_t n = 1 + below(4); n > 0 && !out.empty(); --n)
                    out[below(out.size())] = static_cast<char>(random_());
                break;
            case 2: {  // an extreme integer of 1, 2, 4 or 8 bytes over a field
                const std::size_t width = std::size_t{1} << below(4);
                if (out.size() < width) break;
                const std::uint64_t value = extremes[below(std::size(extremes))];
                std::memcpy(out.data() + below(out.size() - width + 1), &value, width);
                break;
            }
            case 3: {  // a run repeated
                const std::size_t length = below(std::min<std::size_t>(out.size() - std::min(at, out.size()), 64) + 1);
                out.insert(at, out.substr(at, length));
                break;
            }
            case 4: out.erase(at, below(64) + 1); break;  // a run dropped
            case 5: {                                      // a special byte sequence
                const auto s = specials[below(std::size(specials))];
                out.insert(at, s.data(), s.size());
                break;
            }
            case 6: {  // a run of another sample
                if (others.empty()) break;
                const std::string& other = others[below(others.size())];
                const std::size_t from = below(other.size() + 1);
                out.insert(at, other.substr(from, below(128) + 1));
                break;
            }
            default: {  // one byte off by one: keeps most structure, shifts a value
                if (out.empty()) break;
                char& c = out[below(out.size())];
                c = static_cast<char>(c + (random_() % 2 ? 1 : -1));
                break;
            }
        }
    }

    std::mt19937 random_;
};

// Calls `check(bytes, round)` with `rounds` mutations, taking the samples in turn.
template <typename Check>
void fuzz(const std::vector<std::string>& samples, int rounds, std::uint32_t seed, Check&& check) {
    Mutator mutate(seed);
    for (int round = 0; round < rounds; ++round) check(mutate(samples[round % samples.size()], samples), round);
}

}  // namespace platform::testing
