#pragma once
// A table from key code to action, one per composition style: the session's
// named keys (Return, Space, the arrows, Delete...) find their action by
// index, and a key without one goes on to the style's handling of typed text.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace ravo {

template <typename Action>
class KeyTable {
public:
    // The key vocabulary's codes are below 128.
    static constexpr std::size_t size = 128;

    KeyTable(std::initializer_list<std::pair<std::initializer_list<std::uint16_t>, Action>> rows) {
        for (const auto& [codes, action] : rows)
            for (auto code : codes)
                if (code < size) actions_[code] = action;
    }

    // The action of a key code; none when the table has no row for it.
    Action find(std::uint16_t code) const { return code < size ? actions_[code] : Action{}; }

private:
    std::array<Action, size> actions_{};
};

}  // namespace ravo
