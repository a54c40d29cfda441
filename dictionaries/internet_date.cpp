/*
 * Converts between Date, which counts seconds from its 2001 reference date, and a fixed-width UTC
 * text. format() clamps to the supported years and fills a template by position; parse() reads the
 * same positions and refuses times beyond the same two limits. Both go through whole seconds since
 * 1970 and leave the calendar arithmetic to std::chrono.
 */
#include "dictionaries/internet_date.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace ravo::InternetDate {
namespace {

using namespace std::chrono;

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since 1970.
const std::int64_t earliest = sys_seconds(sys_days(year(1) / January / 1)).time_since_epoch().count();
// sys_days gives the midnight that starts the last day; 86399 more seconds reach 23:59:59.
const std::int64_t latest = sys_seconds(sys_days(year(9999) / December / 31)).time_since_epoch().count() + 86399;

// Takes exactly count digits, so a sign or a space in a field gives none.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::string format(Date date) {
    const double seconds = date.secondsSinceReferenceDate;
    std::int64_t unix = static_cast<std::int64_t>(Date::referenceFromUnixEpoch);
    // Not a number fails every comparison and would reach the cast below, so it is caught first
    // and keeps the reference date.
    if (std::isnan(seconds)) {
        // the reference date
    } else if (seconds + Date::referenceFromUnixEpoch <= static_cast<double>(earliest)) {
        unix = earliest;
    } else if (seconds + Date::referenceFromUnixEpoch >= static_cast<double>(latest)) {
        unix = latest;
    } else {
        // A plain cast would round toward zero; with floor, half a second before the reference
        // date becomes 2000-12-31T23:59:59Z. The limits are tested as doubles beforehand because
        // casting an out-of-range value is undefined.
        unix = static_cast<std::int64_t>(std::floor(seconds)) + static_cast<std::int64_t>(Date::referenceFromUnixEpoch);
    }
    const sys_seconds time{std::chrono::seconds(unix)};
    // Rounds down for times before 1970 too, so the time of day stays between 0 and 86399 seconds.
    const sys_days day = floor<days>(time);
    const year_month_day ymd(day);
    const hh_mm_ss clock(time - day);
    // Written by hand: this runs twice for every row of a 100,000-word file.
    std::string text = "0000-00-00T00:00:00Z";
    const auto put = [&](std::size_t at, unsigned value, std::size_t width) {
        // Fills from the right, so leading zeros come by themselves: 6 in width 2 gives "06".
        for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
    put(5, static_cast<unsigned>(ymd.month()), 2);
    put(8, static_cast<unsigned>(ymd.day()), 2);
    put(11, static_cast<unsigned>(clock.hours().count()), 2);
    put(14, static_cast<unsigned>(clock.minutes().count()), 2);
    put(17, static_cast<unsigned>(clock.seconds().count()), 2);
    return text;
}

std::optional<Date> parse(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // Refuses days such as February 30. Year 0 passes here and is left to the range check at the
    // end.
    if (!ymd.ok()) return std::nullopt;
    std::int64_t offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const auto oh = digits(text, 20, 2), om = digits(text, 23, 2);
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':' || !oh || !om || *oh > 23 || *om > 59)
            return std::nullopt;
        offset = (*oh * 3600 + *om * 60) * (text[19] == '-' ? -1 : 1);
    }
    // Subtracting the offset gives UTC: 2026-06-01T08:30:00+09:00 is 32400 seconds less,
    // 2026-05-31T23:30:00Z.
    const std::int64_t unix = sys_seconds(sys_days(ymd)).time_since_epoch().count() + *h * 3600 + *mi * 60 + *s - offset;
    // Only what can be written back reads: an offset may not carry a date out of the years 1 to 9999.
    if (unix < earliest || unix > latest) return std::nullopt;
    return Date{static_cast<double>(unix) - Date::referenceFromUnixEpoch};
}

}  // namespace ravo::InternetDate
