#pragma once
// The program's bundle: where the executable lies, its resources, and the
// information dictionary the platform's bundles carry.

#include <string>

#include "platform/bundle.h"

namespace ravo {

inline constexpr const char* bundleIdentifier = "com.vessmark.inputmethod.Ravo";
inline constexpr const char* defaultConnectionName = "Ravo_Connection";

// The program's own bundle, from the running executable and the resource folder.
platform::Bundle makeMainBundle(const std::string& version);
// The bundle's "InputMethodConnectionName" when it is a text, else "Ravo_Connection".
std::string connectionName(const platform::Bundle& bundle);

}  // namespace ravo
