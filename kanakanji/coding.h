#pragma once
// Raw values of the conversion package's enumerations: rawValue, fromRaw,
// allCases and JSON coding by raw value (a name or an integer). An enumeration
// joins by listing its cases and raw values with KANAKANJI_RAW_VALUES next to
// its definition (inside namespace kanakanji).

#include "platform/enum_coding.h"

namespace kanakanji {

using DecodingError = platform::DecodingError;
using platform::allCases;
using platform::from_json;
using platform::fromRaw;
using platform::rawValue;
using platform::RawValueType;
using platform::to_json;
template <typename E>
concept RawValued = platform::CodedEnum<E>;

}  // namespace kanakanji

#define KANAKANJI_RAW_VALUES(E, Raw, ...) PLATFORM_ENUM_RAW_VALUES(E, Raw, __VA_ARGS__)
