#pragma once
// Candidates that are computed rather than looked up: nearby dates for date
// words, the time, the weekday, arithmetic results and numerals.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/composition.h"
#include "core/key_input.h"
#include "platform/clock.h"

namespace ravo {

class ComputedCandidates {
public:
    // Starts a number or an expression in Chinese.
    static constexpr std::string_view chineseNumberPrefix = "v";

    // `calendar` is an ICU calendar identifier ("gregorian"); `timeZone` a
    // time-zone identifier ("Asia/Tokyo"). Copies share one formatter cache.
    ComputedCandidates(std::string calendar, std::string timeZone);

    // The time-zone identifier of this machine.
    static std::string currentTimeZone();

    std::string calendar;  // for date arithmetic, date components and most formats
    std::string timeZone;  // of every format

    // Chinese candidates of the lowercased text, Japanese candidates of the text,
    // none in English. Each has source `computed` and no annotation.
    std::vector<Candidate> candidates(std::string_view text, InputMode mode, platform::TimePoint now) const;

    // Formatters made so far (one per format, locale, calendar and time zone).
    std::size_t cachedFormatterCount() const;

private:
    class DateFormatters;
    std::shared_ptr<DateFormatters> formatters_;
};

}  // namespace ravo
