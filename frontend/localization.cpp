/*
 * Gives each title back as its own English text, unchanged.
 */
#include "frontend/localization.h"

namespace ravo {

std::string localized(std::string_view english) { return std::string(english); }

}  // namespace ravo
