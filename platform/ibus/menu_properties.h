#pragma once
// How the input menu's items are named as IBus properties: each by its tag,
// the mode choices gathered in one menu that panels show as the indicator.

#include <string>
#include <string_view>

namespace platform::ibus {

inline constexpr std::string_view menuPropertyPrefix = "ravo.menu.";
// The key panels look for to show the input mode's symbol.
inline constexpr std::string_view modePropertyKey = "InputMode";

inline std::string menuPropertyKey(int tag) { return std::string(menuPropertyPrefix) + std::to_string(tag); }

}  // namespace platform::ibus
