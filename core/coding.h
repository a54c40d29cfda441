#pragma once
// Enumerations stored by their case names: rawValue, fromRaw, allCases and JSON
// coding. An enumeration joins by listing its cases with RAVO_ENUM_CASES next to
// its definition (inside namespace ravo).

#include "platform/enum_coding.h"

namespace ravo {

using DecodingError = platform::DecodingError;
using platform::allCases;
using platform::CodedEnum;
using platform::from_json;
using platform::fromRaw;
using platform::rawValue;
using platform::to_json;

}  // namespace ravo

#define RAVO_ENUM_CASE(E, c) std::pair<E, std::string_view>{E::c, #c}
#define RAVO_ENUM_CASES(E, ...) PLATFORM_ENUM_RAW_VALUES(E, std::string_view, __VA_ARGS__)
