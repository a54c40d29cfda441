#pragma once
// Reading JSON files the program keeps. Nothing it writes nests more than a
// few levels, so a deeper value is damage: left in, it would overflow the
// stack (and grow without bound) when the file is written back.

#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

inline constexpr int maximumJSONDepth = 256;

// The parsed value, or a discarded one when the text is not JSON or nests
// arrays and objects deeper than `maximumDepth`.
nlohmann::json parseJSON(std::string_view text, int maximumDepth = maximumJSONDepth);

}  // namespace platform
