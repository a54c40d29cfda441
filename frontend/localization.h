#pragma once
// Every user-visible title of the front end is an English text that is also
// its key into the string table of the interface language.

#include <string>
#include <string_view>

#include "core/settings_values.h"

namespace ravo {

// The title for the current interface language (English until tables ship).
std::string localized(std::string_view english);

// "Simplified", "Traditional", "Traditional (Taiwan)", "Traditional (Hong Kong)", "Japanese Kanji".
std::string displayName(ChineseScript script);

}  // namespace ravo
