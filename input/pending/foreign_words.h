#pragma once
// Temporary stand-in until foreign words land in core.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {
// Its own namespace keeps it from clashing with the real one at link time.
namespace standin {

class ForeignWords {
public:
    struct Match {
        std::string spelling;
        std::vector<std::string> words;
        bool alsoJapanese = false;
        std::vector<std::string> guesses;
    };
    std::map<std::string, Match, std::less<>> table;
    std::optional<Match> match(std::string_view typed) const {
        auto it = table.find(typed);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace standin
using standin::ForeignWords;
}  // namespace ravo
