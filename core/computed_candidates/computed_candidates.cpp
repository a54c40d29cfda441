/*
 * Turns typed words and numbers into computed candidates: dates, times, weekdays, spelled numbers
 * and results of arithmetic. The input mode picks a branch, which compares the text with its own
 * words and collects strings in display order; the end of candidates() wraps them all as computed
 * candidates. Dates are shifted in an ICU calendar and written by formatters kept in a locked
 * cache. Input that matches nothing gives an empty list, and a single form that cannot be produced
 * is usually just left out.
 */
#include "core/computed_candidates/computed_candidates.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "core/computed_candidates/arithmetic.h"
#include "core/computed_candidates/numerals.h"
#include "core/keyboard/width_conversion.h"
#include "platform/text.h"

namespace ravo {
namespace {

// The locale keyword selects the calendar system, and the new calendar takes ownership of the time
// zone. An unknown zone name is not an error in ICU: it yields a zone that behaves like GMT.
std::unique_ptr<icu::Calendar> makeCalendar(const std::string& calendar, const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)),
        icu::Locale(("en_US_POSIX@calendar=" + calendar).c_str()), status));
    if (U_FAILURE(status)) return nullptr;
    return made;
}

// ICU counts dates in milliseconds since 1970, so the time point's clock must use the same epoch.
// Fractions of a millisecond are cut off.
UDate toUDate(platform::TimePoint t) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

}  // namespace

// Keeps one formatter for each combination of pattern, locale, calendar and time zone, built on
// first use. Entries are never removed, so the cache suits a fixed set of patterns but not
// patterns made from user input.
class ComputedCandidates::DateFormatters {
public:
    // Formats under the lock: a formatter carries a calendar it works in.
    std::optional<std::string> format(std::string_view pattern, std::string_view locale, const std::string& calendar,
                                      const std::string& timeZone, UDate date) {
        // The separator keeps neighbouring parts from running together into the key of another
        // combination; the patterns used here do not contain it.
        std::string key;
        key.append(pattern).append("|").append(locale).append("|").append(calendar).append("|").append(timeZone);
        std::lock_guard guard(lock_);
        auto it = formatters_.find(key);
        if (it == formatters_.end()) {
            auto made = make(pattern, locale, calendar, timeZone);
            // A failed build is not stored, so the next request tries again.
            if (!made) return std::nullopt;
            it = formatters_.emplace(std::move(key), std::move(made)).first;
        }
        icu::UnicodeString out;
        it->second->format(date, out);
        std::string text;
        out.toUTF8String(text);
        return text;
    }

    std::size_t count() const {
        std::lock_guard guard(lock_);
        return formatters_.size();
    }

private:
    // The formatter gets an explicit calendar because its locale alone would bring a default
    // calendar and the default time zone.
    static std::unique_ptr<icu::SimpleDateFormat> make(std::string_view pattern, std::string_view locale,
                                                       const std::string& calendar, const std::string& timeZone) {
        UErrorCode status = U_ZERO_ERROR;
        // The length is passed along because a string_view need not end in a null character.
        auto formatter = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            icu::Locale(std::string(locale).c_str()), status);
        auto cal = makeCalendar(calendar, timeZone);
        if (U_FAILURE(status) || !cal) return nullptr;
        // The formatter takes ownership here, so the calendar is released only after both failure
        // checks have passed.
        formatter->adoptCalendar(cal.release());
        return formatter;
    }

    // Mutable so that the const count() can lock it too.
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters_;
};

ComputedCandidates::ComputedCandidates(std::string calendar, std::string timeZone)
    : calendar(std::move(calendar)), timeZone(std::move(timeZone)), formatters_(std::make_shared<DateFormatters>()) {}

std::string ComputedCandidates::currentTimeZone() {
    // Asks the host for its current zone instead of using ICU's stored default. The caller owns
    // the returned object, hence the unique_ptr.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

std::size_t ComputedCandidates::cachedFormatterCount() const { return formatters_->count(); }

namespace {

struct DateWord {
    std::string_view word;
    int offset;
};

// Offsets are in days from today. The general word for a date, "riqi", is treated like today.
constexpr DateWord chineseDateWords[] = {{"qiantian", -2}, {"zuotian", -1}, {"jintian", 0},
                                         {"riqi", 0},      {"mingtian", 1}, {"houtian", 2}};
constexpr DateWord japaneseDateWords[] = {{"おととい", -2}, {"きのう", -1}, {"きょう", 0}, {"ひづけ", 0},
                                          {"あした", 1},    {"あす", 1},    {"あさって", 2}};

// Only an exact match of the whole text counts. Today's offset is 0, so callers must test whether
// the optional holds a value, not whether the number is nonzero.
template <std::size_t N>
std::optional<int> dateOffset(const DateWord (&words)[N], std::string_view text) {
    for (const auto& w : words)
        if (w.word == text) return w.offset;
    return std::nullopt;
}

// The numeric candidates' texts: an expression's result, or the number in words and widths.
std::vector<std::string> numericTexts(std::string_view text, bool chinese) {
    if (text.empty()) return {};
    // Expressions are tried first; evaluate() refuses a plain number, which then falls through to
    // the forms below. "12+3" gives "15" and "12+3=15", with the expression kept as it was passed
    // in.
    if (auto value = Arithmetic::evaluate(text)) {
        const std::string result = Arithmetic::format(*value);
        return {result, std::string(text) + "=" + result};
    }
    // Expressions that could not be evaluated, such as "1/0" or "1+", stop here because they
    // contain more than digits and dots.
    if (std::any_of(text.begin(), text.end(), [](char c) { return !(c >= '0' && c <= '9') && c != '.'; }))
        return {};
    const auto dots = std::count(text.begin(), text.end(), '.');
    if (dots >= 2) return {};
    // Without a dot, find() returns npos and substr() takes the whole text.
    const std::string_view integerPart = text.substr(0, text.find('.'));

    std::vector<std::optional<std::string>> forms;
    if (chinese) {
        // A number with a dot skips the spelled forms, which are given only the integer part and
        // would lose the fraction.
        if (dots == 0) {
            forms.push_back(Numerals::spell(integerPart, Numerals::Style::chinese));
            forms.push_back(Numerals::spell(integerPart, Numerals::Style::chineseFinancial));
        }
        forms.push_back(Numerals::financialAmount(text));
        forms.push_back(WidthConversion::fullWidth(text));
        forms.push_back(std::string(text));
    } else {
        if (dots == 0) {
            forms.push_back(Numerals::spell(integerPart, Numerals::Style::kanji));
            forms.push_back(Numerals::spell(integerPart, Numerals::Style::positionalKanji));
        }
        forms.push_back(WidthConversion::fullWidth(text));
    }
    std::vector<std::string> texts;
    // Drops forms that could not be made and repeats of an earlier text; the first occurrence
    // keeps its place.
    for (auto& form : forms)
        if (form && std::find(texts.begin(), texts.end(), *form) == texts.end()) texts.push_back(std::move(*form));
    return texts;
}

}  // namespace

std::vector<Candidate> ComputedCandidates::candidates(std::string_view text, InputMode mode,
                                                      platform::TimePoint now) const {
    if (mode == InputMode::english) return {};
    const UDate nowDate = toUDate(now);
    std::vector<std::string> texts;
    const auto add = [&](std::optional<std::string> t) {
        if (t) texts.push_back(std::move(*t));
    };
    const auto formatted = [&](std::string_view pattern, std::string_view locale, UDate date,
                               const std::string& calendarName) {
        return formatters_->format(pattern, locale, calendarName, timeZone, date);
    };
    // now + offset days in the calendar; none when the date cannot be formed.
    const auto shifted = [&](int offset) -> std::unique_ptr<icu::Calendar> {
        // Moves by calendar days rather than by 24 hours, so the local time of day is kept across
        // a daylight saving change where that time exists.
        auto cal = makeCalendar(calendar, timeZone);
        if (!cal) return nullptr;
        UErrorCode status = U_ZERO_ERROR;
        cal->setTime(nowDate, status);
        cal->add(UCAL_DATE, offset, status);
        // One check is enough for both calls, since ICU functions do nothing once the status holds
        // a failure.
        if (U_FAILURE(status)) return nullptr;
        return cal;
    };

    if (mode == InputMode::chinese) {
        const std::string lower = platform::text::lowercased(text);
        const auto characters = platform::text::characters(lower);
        // At least one character must follow the prefix. The comparison is by character, but the
        // prefix is cut off by its length in bytes.
        if (characters.size() >= 2 && characters[0] == chineseNumberPrefix) {
            // Prefixed input stays in this branch even when no numeric text results; the date
            // words are not tried afterwards.
            texts = numericTexts(std::string_view(lower).substr(characters[0].size()), true);
        } else if (auto offset = dateOffset(chineseDateWords, lower)) {
            auto cal = shifted(*offset);
            if (!cal) return {};
            UErrorCode status = U_ZERO_ERROR;
            const UDate date = cal->getTime(status);
            const int year = cal->get(UCAL_YEAR, status);
            // ICU numbers months from 0, so January needs the added 1.
            const int month = cal->get(UCAL_MONTH, status) + 1;
            const int day = cal->get(UCAL_DATE, status);
            if (U_FAILURE(status)) return {};
            const std::string y = std::to_string(year), m = std::to_string(month), d = std::to_string(day);
            texts.push_back(y + "年" + m + "月" + d + "日");
            add(formatted("yyyy-MM-dd", "en_US_POSIX", date, calendar));
            // Falls back to the plain digits when a number cannot be spelled, so the date stays
            // complete.
            const auto spelled = [](const std::string& digits, Numerals::Style style) {
                return Numerals::spell(digits, style).value_or(digits);
            };
            texts.push_back(spelled(y, Numerals::Style::positionalKanji) + "年" +
                            spelled(m, Numerals::Style::chinese) + "月" + spelled(d, Numerals::Style::chinese) + "日");
            // For 5 March 2024 in the Gregorian calendar this gives "3月5日 星期二".
            if (auto weekday = formatted("EEEE", "zh_CN", date, calendar)) texts.push_back(m + "月" + d + "日 " + *weekday);
        } else if (lower == "shijian" || lower == "xianzai") {
            // ICU reads only ASCII letters as pattern fields, so 点 and 分 need no quotes.
            for (auto pattern : {"HH:mm", "H点mm分", "yyyy-MM-dd HH:mm"})
                add(formatted(pattern, "en_US_POSIX", nowDate, calendar));
        } else if (lower == "xingqi" || lower == "zhouji") {
            add(formatted("EEEE", "zh_CN", nowDate, calendar));
            add(formatted("EEE", "zh_CN", nowDate, calendar));
        }
    } else {
        const std::string half = WidthConversion::halfWidth(text);
        const auto characters = platform::text::characters(half);
        // The length check keeps a multi-byte character from being judged by its first byte; the
        // three signs that evaluate() replaces itself are compared whole.
        const bool numeric = std::all_of(characters.begin(), characters.end(), [](const std::string& c) {
            return (c.size() == 1 && std::string_view("0123456789+-*/^%().").find(c[0]) != std::string_view::npos) ||
                   c == "ー" || c == "×" || c == "÷";
        });
        // all_of is true for an empty range, so empty text has to be excluded separately.
        if (!characters.empty() && numeric) {
            // The half-width text is passed on, so "１＋２" is shown as "1+2=3". The date and time
            // words below are compared with the text as typed.
            texts = numericTexts(half, false);
        } else if (auto offset = dateOffset(japaneseDateWords, text)) {
            auto cal = shifted(*offset);
            if (!cal) return {};
            UErrorCode status = U_ZERO_ERROR;
            const UDate date = cal->getTime(status);
            if (U_FAILURE(status)) return {};
            add(formatted("yyyy年M月d日", "ja_JP", date, calendar));
            add(formatted("yyyy/MM/dd", "ja_JP", date, calendar));
            // Only this form uses the Japanese calendar, whatever calendar is configured: 5 March
            // 2024 becomes 令和6年3月5日.
            add(formatted("GGGGy年M月d日", "ja_JP", date, "japanese"));
            add(formatted("M月d日(E)", "ja_JP", date, calendar));
        } else if (text == "いま" || text == "じこく") {
            // A single H adds no leading zero: five past nine gives "9:05" here and "9時5分" below.
            add(formatted("H:mm", "en_US_POSIX", nowDate, calendar));
            add(formatted("H時m分", "en_US_POSIX", nowDate, calendar));
        } else if (text == "ようび") {
            add(formatted("EEEE", "ja_JP", nowDate, calendar));
        }
    }

    std::vector<Candidate> out;
    out.reserve(texts.size());
    // The order of the texts becomes the order of the candidates, which carry neither an
    // annotation nor a name.
    for (auto& t : texts) out.emplace_back(std::move(t), Candidate::Source::computed());
    return out;
}

}  // namespace ravo
