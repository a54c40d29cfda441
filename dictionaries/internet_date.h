#pragma once
// Dates in the exchange files: ISO 8601 internet date-time in UTC to the whole
// second ("2026-06-01T08:30:00Z").

#include <optional>
#include <string>
#include <string_view>

#include "core/computed_candidates/date.h"

namespace ravo::InternetDate {

// Seconds are cut to the whole second; dates outside the years 1 to 9999 are
// written as the nearest end of that range, and a date that is not a number as
// 2001-01-01T00:00:00Z, so every written date reads back.
std::string format(Date date);
// The written form, or with a numeric offset ("+09:00") in place of the Z; no
// fractional seconds. None for anything else, an impossible day and a time
// outside the years 1 to 9999 included.
std::optional<Date> parse(std::string_view text);

}  // namespace ravo::InternetDate
