#pragma once
// The English titles of the input modes and Chinese scripts, shared by the menus,
// the mode indicator and the settings window; each is also the key of its
// localised title.

#include <string>

#include "core/key_input.h"
#include "core/settings_values.h"

namespace ravo {

// "Chinese", "Japanese", "English".
std::string displayName(InputMode mode);
// "Simplified", "Traditional", "Traditional (Taiwan)", "Traditional (Hong Kong)", "Japanese Kanji".
std::string displayName(ChineseScript script);

}  // namespace ravo
