#pragma once
// Random identifiers in the standard textual form.

#include <string>

namespace platform {

// A new random (version 4) UUID: 36 characters, upper-case hexadecimal digits
// in groups of 8, 4, 4, 4 and 12 joined by hyphens.
std::string makeUUID();

}  // namespace platform
