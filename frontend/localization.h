#pragma once
// Every user-visible title of the front end is an English text that is also
// its key into the string table of the interface language.

#include <string>
#include <string_view>

#include "core/display_names.h"

namespace ravo {

// The title for the current interface language (English until tables ship).
std::string localized(std::string_view english);

}  // namespace ravo
