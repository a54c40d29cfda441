#pragma once
// Terminal input for the tests of ravo-term: floods of sequences that name no key.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

// Well-formed sequences no terminal sends for a key: unknown finals,
// reports, intermediates, too many parameters, mouse reports.
inline std::string junkSequences(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    const auto number = [&](unsigned below) { return std::to_string(random() % below); };
    std::string out;
    while (out.size() < size) {
        switch (random() % 7) {
            case 0:
                out += "\x1b[" + number(1000) + ";" + number(1000) + pick("GJKLNTXY`efghijklmnopqrstvwxyz{|}");
                break;
            case 1: out += "\x1b[?" + number(10000) + pick("hlmnJc"); break;
            case 2: out += "\x1b[<" + number(64) + ";" + number(300) + ";" + number(300) + pick("Mm"); break;
            case 3: out += std::string("\x1bO") + pick("GIJKLNTUVWYZefghi"); break;
            case 4: out += "\x1b[" + number(99) + " " + pick("ABCDEFGH@q"); break;
            case 5: out += "\x1b[M" + std::string(1, pick("0123")) + "!!"; break;
            default:
                out += "\x1b[";
                for (int i = 0; i < 6; ++i) out += number(300) + ";";
                out += "1~";
                break;
        }
    }
    return out;
}

}  // namespace
