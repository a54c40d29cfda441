#pragma once
// Temporary stand-in until Latin inference lands in core.

#include <set>
#include <string>
#include <string_view>

namespace ravo {
// Its own namespace keeps it from clashing with the real one at link time.
namespace standin {

struct LatinInference {
    enum class Placement { first, last };
    std::set<std::string> syllables;
    std::set<std::string> englishWords;
    std::set<std::string> allowList;

    Placement placement(std::string_view text) const;
    bool isEnglishWord(std::string_view text) const;
};

}  // namespace standin
using standin::LatinInference;
}  // namespace ravo
