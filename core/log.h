#pragma once
// The program's log categories, all under one subsystem.

#include <string_view>

#include "platform/log.h"

namespace ravo::Log {

inline constexpr std::string_view subsystem = "com.vessmark.inputmethod.Ravo";

const platform::Logger& app();
const platform::Logger& engines();
const platform::Logger& input();
const platform::Logger& learning();
const platform::Logger& sync();
const platform::Logger& downloads();

}  // namespace ravo::Log
