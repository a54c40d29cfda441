#pragma once
// White space and line feeds removed at both ends (assistant answers, word drafts).

#include <string>

#include "platform/text.h"

namespace ravo {

inline std::string trimmed(const std::string& s) {
    const auto scalars = platform::text::scalars(s);
    std::size_t start = 0, end = scalars.size();
    while (start < end && platform::text::isWhitespace(scalars[start])) ++start;
    while (end > start && platform::text::isWhitespace(scalars[end - 1])) --end;
    return platform::text::fromScalars(std::u32string_view(scalars).substr(start, end - start));
}

}  // namespace ravo
