#pragma once
// How the learned-word store converts Chinese text: to simplified characters
// (the form in which words are compared) and to a script (the form shown).
// The engine hub implements it with its script converters.

#include <optional>
#include <string>
#include <string_view>

#include "core/settings_values.h"

namespace ravo {

class ChineseForms {
public:
    virtual ~ChineseForms() = default;
    // None when no converter is available.
    virtual std::optional<std::string> simplified(std::string_view text) = 0;
    virtual std::optional<std::string> text(std::string_view text, ChineseScript script) = 0;
};

}  // namespace ravo
