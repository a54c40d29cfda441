/*
 * Offers extra conversion candidates by matching the composing text against fixed patterns. Each
 * provider checks whether `convertTarget` has a shape it knows, returns an empty list if not, and
 * otherwise builds its results through `special`, which packs text, value, ids and count into a
 * `Candidate`. No provider calls another, so they can run in any order. The calendar rules go
 * through `JapaneseEras`, a single process-wide object whose ICU calendars are changed by each
 * lookup and are therefore locked. The other providers work from their arguments and constant
 * tables.
 */
#include "kanakanji/conversion/special_candidate_provider.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "kanakanji/composing/character_utils.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

// The first three constants are passed to `special` as `cid`, the two `Meaning` ones as `mid`.
constexpr std::int64_t 一般名詞 = 1285;
constexpr std::int64_t 固有名詞 = 1288;
constexpr std::int64_t bosClass = 0;
constexpr std::int64_t 年Meaning = 237;
constexpr std::int64_t 一般Meaning = 501;

// Builds a candidate with a single dictionary element. The element is made from `text` and `ruby`
// before `text` is moved into the candidate; swapping the two steps would leave the element with a
// moved-from string. `cid` fills both class id slots of the element.
Candidate special(std::string text, float value, ComposingCount count, const std::string& ruby, std::int64_t cid,
                  std::int64_t mid, bool isLearningTarget) {
    DicdataElement element(text, ruby, cid, cid, mid, value);
    return Candidate(std::move(text), value, std::move(count), static_cast<int>(mid), {std::move(element)}, {}, true,
                     isLearningTarget, false);
}

// The count spans the whole input, so candidates built with it stand for everything typed and not
// just a leading part.
ComposingCount inputCountOf(const ComposingText& inputData) {
    return ComposingCount::inputCount(static_cast<int>(inputData.input.size()));
}

// A decimal (or hexadecimal) integer: an optional sign, then digits only; overflow fails.
template <typename T>
std::optional<T> parseSigned(std::string_view text, int base = 10) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign, or no text at all, is not a number.
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The magnitude is unsigned, so `from_chars` accepts no second sign: `+-5` fails. Comparing
    // `end` with the end of the text rejects trailing characters such as `12x`.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        // A negative number may be one larger in magnitude than the maximum: for a 32-bit `int`,
        // -2147483648 passes and -2147483649 fails.
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return std::nullopt;
        // The subtraction wraps in unsigned arithmetic, and the cast then gives the negative
        // value. This also works for the minimum of `T`, which could not be negated as a signed
        // number.
        return static_cast<T>(0 - magnitude);
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// An empty string gives false, so callers can go on to convert or index the text without a
// separate check.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isASCIIDigit);
}

// The Japanese calendar of ICU: era names, era of a date, and era start years.
class JapaneseEras {
public:
    static JapaneseEras& shared() {
        static JapaneseEras eras;
        return eras;
    }

    // `era` is ICU's era number, which is also the index into `names_`; `year` counts from 1
    // within that era.
    struct EraYear {
        int era;
        int year;
    };

    // The era and era year of a Gregorian date (noon, UTC).
    std::optional<EraYear> eraYear(int year, int month, int day) {
        // The lock covers the whole sequence of set, convert and read, because both calendars keep
        // their fields between calls and another thread could otherwise change them halfway.
        std::lock_guard lock(mutex_);
        UErrorCode status = U_ZERO_ERROR;
        // Clearing drops the fields left by the previous lookup, which would otherwise mix with
        // the new date.
        gregorian_->clear();
        gregorian_->set(year, month, day, 12, 0);
        const UDate time = gregorian_->getTime(status);
        japanese_->setTime(time, status);
        const int era = japanese_->get(UCAL_ERA, status);
        const int eraYear = japanese_->get(UCAL_YEAR, status);
        // ICU calls do nothing once `status` holds a failure, so one check after the last call
        // covers the whole chain.
        if (U_FAILURE(status)) return std::nullopt;
        return EraYear{era, eraYear};
    }

    // Needs no lock, since `names_` is filled in the constructor and not changed afterwards. An
    // era number outside the table gives an empty string.
    std::string name(int era) const {
        if (era < 0 || era >= static_cast<int>(names_.size())) return {};
        return names_[static_cast<std::size_t>(era)];
    }

    // The Gregorian year in which the named era's first year lies.
    std::optional<int> startYear(std::string_view eraName) {
        std::lock_guard lock(mutex_);
        const auto found = std::find(names_.begin(), names_.end(), eraName);
        if (found == names_.end()) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        japanese_->clear();
        // The position in `names_` serves as the era number, so the list must keep ICU's order.
        japanese_->set(UCAL_ERA, static_cast<int>(found - names_.begin()));
        japanese_->set(UCAL_YEAR, 1);
        // An era can begin late in its first year: 昭和 began on 25 December 1926, so 1 January of
        // its year 1 would fall before it. The last day of December lies inside the era and still
        // gives 1926.
        japanese_->set(UCAL_MONTH, UCAL_DECEMBER);
        japanese_->set(UCAL_DATE, 31);
        japanese_->set(UCAL_HOUR_OF_DAY, 12);
        const UDate time = japanese_->getTime(status);
        gregorian_->setTime(time, status);
        const int year = gregorian_->get(UCAL_YEAR, status);
        if (U_FAILURE(status)) return std::nullopt;
        return year;
    }

private:
    JapaneseEras() {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale("ja_JP@calendar=japanese");
        // Both calendars use GMT, so an instant set in one reads as the same day in the other.
        // They take ownership of the zone they are given, while `getGMT` returns a shared object,
        // hence the clones.
        japanese_.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), locale, status));
        gregorian_ = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), icu::Locale("en_US"),
                                                              status);
        icu::DateFormatSymbols symbols(locale, "japanese", status);
        int32_t count = 0;
        const icu::UnicodeString* eras = symbols.getEraNames(count);
        // If ICU supplies no era names the list stays empty, and `startYear` then finds nothing.
        for (int32_t i = 0; eras && i < count; ++i) {
            std::string name;
            eras[i].toUTF8String(name);
            names_.push_back(std::move(name));
        }
    }
    // Guards the two calendars, which even a lookup modifies.
    std::mutex mutex_;
    std::unique_ptr<icu::Calendar> japanese_;
    std::unique_ptr<icu::GregorianCalendar> gregorian_;
    std::vector<std::string> names_;
};

constexpr int firstModernYear = 1868;  // no era candidates before the Meiji era's year

// The first year of an era is written 元 and not 1: 令和 with year 1 gives 令和元年, with year 5 令和5年.
std::string eraYearText(const std::string& era, int year) {
    return era + (year == 1 ? std::string("元") : std::to_string(year)) + "年";
}

// Reads a western year from the start of the katakana reading and asks for the era on its first
// and last day. For `2019ネン`, 1 January is 平成31 and 31 December is 令和1, so the result is 令和元年 at
// -18 followed by 平成31年 at -19. A year within one era gives a single candidate.
std::vector<Candidate> westernToEra(const std::string& reading, const ComposingCount& count) {
    if (reading.empty()) return {};
    const auto year = parseSigned<int>(platform::text::prefix(reading, 4));
    if (!year || !reading.ends_with("ネン")) return {};
    if (*year < firstModernYear) return {};
    auto& eras = JapaneseEras::shared();
    const auto first = eras.eraYear(*year, UCAL_JANUARY, 1);
    const auto last = eras.eraYear(*year, UCAL_DECEMBER, 31);
    if (!first || !last) return {};
    std::vector<Candidate> result;
    result.push_back(special(eraYearText(eras.name(last->era), last->year), -18, count, reading, 一般名詞, 年Meaning,
                             true));
    // A year in which an era began also ends the one before it.
    if (first->era != last->era)
        result.push_back(special(eraYearText(eras.name(first->era), first->year), -19, count, reading, 一般名詞,
                                 年Meaning, true));
    return result;
}

// `name` must equal the era name ICU returns for the Japanese locale, because `startYear` looks it
// up by exact match.
struct EraReading {
    std::string_view reading;
    std::string_view name;
};
// Readings of the era names, in the order their prefixes are tried.
constexpr EraReading eraReadings[] = {
    {"ショウワ", "昭和"}, {"ヘイセイ", "平成"}, {"レイワ", "令和"}, {"メイジ", "明治"}, {"タイショウ", "大正"}};

// The reverse of `westernToEra`: an era reading and a year number become a western year. At most
// one candidate results.
std::vector<Candidate> eraToWestern(const std::string& reading, const ComposingCount& count) {
    auto& eras = JapaneseEras::shared();
    auto candidate = [&](int year) {
        return std::vector<Candidate>{
            special(std::to_string(year) + "年", -15, count, reading, 固有名詞, 一般Meaning, true)};
    };
    // ガンネン, the first year, is tried before the numeric form, where ガン would fail to parse as a
    // number. レイワガンネン gives 2019年.
    for (const auto& era : eraReadings) {
        if (reading == std::string(era.reading) + "ガンネン")
            if (const auto start = eras.startYear(era.name)) return candidate(*start);
    }
    if (!reading.ends_with("ネン")) return {};
    const auto length = platform::text::characterCount(reading);
    for (const auto& era : eraReadings) {
        if (!reading.starts_with(era.reading)) continue;
        const auto prefixLength = platform::text::characterCount(era.reading);
        // After the era name there must be one or two characters of number plus the two of ネン. The
        // first era whose reading matches decides; no later one is tried.
        if (length != prefixLength + 3 && length != prefixLength + 4) return {};
        const auto number = platform::text::slice(reading, prefixLength, length - prefixLength - 2);
        const auto n = parseSigned<int>(number);
        const auto start = eras.startYear(era.name);
        if (!n || !start) return {};
        // Year 1 is the start year itself, hence the minus one: ショウワ50ネン gives 1926 + 50 - 1 =
        // 1975.
        return candidate(*start + *n - 1);
    }
    return {};
}

}  // namespace

const std::vector<std::string>& mailDomains() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    // Moving an entry changes its candidate value, since the e-mail provider subtracts the index.
    static const std::vector<std::string> domains = {
        "@gmail.com",      "@icloud.com",   "@yahoo.co.jp",    "@outlook.com",  "@hotmail.com",  "@outlook.jp",
        "@hotmail.co.jp",  "@yahoo.com",    "@me.com",         "@mac.com",      "@live.jp",      "@docomo.ne.jp",
        "@ezweb.ne.jp",    "@au.com",       "@softbank.ne.jp", "@i.softbank.jp", "@ymobile.ne.jp", "@nifty.com",
        "@aol.com",        "@proton.me",    "@gmx.com"};
    return domains;
}

std::vector<Candidate> CalendarSpecialCandidateProvider::provideCandidates(const KanaKanjiConverter*,
                                                                           const ComposingText& inputData,
                                                                           const ConvertRequestOptions&) const {
    // The calendar rules compare against katakana literals, so the text is converted first. One
    // rule needs a leading year number and the other a leading era name, so at most one of the two
    // lists has entries.
    const auto reading = toKatakana(inputData.convertTarget);
    const auto count = inputCountOf(inputData);
    auto result = westernToEra(reading, count);
    auto reverse = eraToWestern(reading, count);
    result.insert(result.end(), std::make_move_iterator(reverse.begin()), std::make_move_iterator(reverse.end()));
    return result;
}

std::vector<Candidate> EmailAddressSpecialCandidateProvider::provideCandidates(const KanaKanjiConverter*,
                                                                               const ComposingText& inputData,
                                                                               const ConvertRequestOptions&) const {
    const auto& text = inputData.convertTarget;
    // Splitting at the last at sign leaves none in `right`, which is then matched as the beginning
    // of a domain.
    const auto at = text.rfind('@');
    if (at == std::string::npos) return {};
    const std::string left = text.substr(0, at);
    const std::string right = text.substr(at + 1);
    // The part before the at sign may hold printable ASCII, a line feed or U+2019; anything else,
    // such as kana, yields no candidates.
    for (const char32_t c : platform::text::scalars(left))
        if (!((c >= 0x20 && c <= 0x7E) || c == U'\n' || c == U'\u2019')) return {};
    const float base = left.empty() ? -20 : -13;
    const auto reading = toKatakana(text);
    const auto count = inputCountOf(inputData);
    std::vector<Candidate> result;
    const auto& domains = mailDomains();
    // `abc@out` matches the entries at index 3 and 5, giving -13 - 3 = -16 and -13 - 5 = -18. A
    // lone at sign matches all 21 domains, with values from -20 down to -40.
    for (std::size_t i = 0; i < domains.size(); ++i)
        if (domains[i].starts_with("@" + right))
            result.push_back(special(left + domains[i], base - static_cast<float>(i), count, reading, bosClass,
                                     一般Meaning, false));
    return result;
}

namespace {

// Each field is the code point where a run of consecutive characters starts, for A, a and 0, so a
// styled character is the start plus the offset of the plain one.
struct MathStyle {
    char32_t capital;
    char32_t small;
    char32_t digit;  // 0 when the style has no digits
};
// Bold, italic, bold italic, script, bold script, fraktur, double-struck, bold
// fraktur, sans-serif, sans-serif bold, sans-serif italic, sans-serif bold italic, monospace.
constexpr MathStyle mathStyles[] = {
    {0x1D400, 0x1D41A, 0x1D7CE}, {0x1D434, 0x1D44E, 0}, {0x1D468, 0x1D482, 0}, {0x1D49C, 0x1D4B6, 0},
    {0x1D4D0, 0x1D4EA, 0},       {0x1D504, 0x1D51E, 0}, {0x1D538, 0x1D552, 0x1D7D8}, {0x1D56C, 0x1D586, 0},
    {0x1D5A0, 0x1D5BA, 0x1D7E2}, {0x1D5D4, 0x1D5EE, 0x1D7EC}, {0x1D608, 0x1D622, 0}, {0x1D63C, 0x1D656, 0},
    {0x1D670, 0x1D68A, 0x1D7F6}};

// The letters the Mathematical Alphanumeric Symbols block leaves out, found in Letterlike Symbols.
char32_t letterlikeHole(char32_t styled) {
    static const std::unordered_map<char32_t, char32_t> holes = {
        {0x1D455, 0x210E},                                        // italic h
        {0x1D49D, 0x212C}, {0x1D4A0, 0x2130}, {0x1D4A1, 0x2131}, {0x1D4A3, 0x210B}, {0x1D4A4, 0x2110},
        {0x1D4A7, 0x2112}, {0x1D4A8, 0x2133}, {0x1D4AD, 0x211B}, {0x1D4BA, 0x212F}, {0x1D4BC, 0x210A},
        {0x1D4C4, 0x2134},                                        // script B E F H I L M R e g o
        {0x1D506, 0x212D}, {0x1D50B, 0x210C}, {0x1D50C, 0x2111}, {0x1D515, 0x211C}, {0x1D51D, 0x2128},  // fraktur
        {0x1D53A, 0x2102}, {0x1D53F, 0x210D}, {0x1D545, 0x2115}, {0x1D547, 0x2119}, {0x1D548, 0x211A},
        {0x1D549, 0x211D}, {0x1D551, 0x2124}};                    // double-struck C H N P Q R Z
    // Code points not in the table come back unchanged. For italic h, 0x1D44E + 7 = 0x1D455 is in
    // the table and becomes 0x210E.
    const auto found = holes.find(styled);
    return found == holes.end() ? styled : found->second;
}

}  // namespace

std::vector<Candidate> TypographySpecialCandidateProvider::provideCandidates(const KanaKanjiConverter*,
                                                                             const ComposingText& inputData,
                                                                             const ConvertRequestOptions&) const {
    const auto reading = toKatakana(inputData.convertTarget);
    // `all_of` is true for an empty range, so without this check an empty reading would yield an
    // empty candidate for each style.
    if (reading.empty()) return {};
    // The check goes byte by byte; the bytes of a multi-byte UTF-8 character are neither ASCII
    // letters nor digits, so such text is rejected.
    for (char c : reading)
        if (!isASCIILetter(c) && !isASCIIDigit(c)) return {};
    const bool lettersOnly = std::all_of(reading.begin(), reading.end(), isASCIILetter);
    const auto count = inputCountOf(inputData);
    std::vector<Candidate> result;
    for (const auto& style : mathStyles) {
        // A style without digits has 0 as its digit start, which would turn digits into control
        // characters. A reading of letters alone therefore gets 13 candidates, one containing a
        // digit gets 5.
        if (style.digit == 0 && !lettersOnly) continue;
        std::u32string styled;
        for (char c : reading) {
            char32_t scalar;
            if (c >= 'A' && c <= 'Z') scalar = style.capital + static_cast<char32_t>(c - 'A');
            else if (c >= 'a' && c <= 'z') scalar = style.small + static_cast<char32_t>(c - 'a');
            else scalar = style.digit + static_cast<char32_t>(c - '0');
            styled.push_back(letterlikeHole(scalar));
        }
        result.push_back(special(platform::text::fromScalars(styled), -15, count, reading, 固有名詞, 一般Meaning, true));
    }
    return result;
}

std::vector<Candidate> UnicodeSpecialCandidateProvider::provideCandidates(const KanaKanjiConverter*,
                                                                          const ComposingText& inputData,
                                                                          const ConvertRequestOptions&) const {
    const auto reading = toKatakana(inputData.convertTarget);
    // `u3042` and `u+3042` both succeed at the first prefix, because `parseSigned` accepts the
    // plus sign; both give あ. A prefix whose remainder fails just moves on to the next one.
    for (std::string_view prefix : {"u", "U", "u+", "U+"}) {
        if (!reading.starts_with(prefix)) continue;
        const std::string_view rest = std::string_view(reading).substr(prefix.size());
        if (rest.empty()) continue;
        const auto value = parseSigned<std::int64_t>(rest, 16);
        // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no valid
        // UTF-8 form. The sign test is needed because `parseSigned` also accepts a minus.
        if (!value || *value < 0 || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) continue;
        return {special(platform::text::fromScalar(static_cast<char32_t>(*value)), -10, inputCountOf(inputData),
                        reading, bosClass, 一般Meaning, true)};
    }
    return {};
}

std::vector<Candidate> VersionSpecialCandidateProvider::provideCandidates(const KanaKanjiConverter*,
                                                                          const ComposingText& inputData,
                                                                          const ConvertRequestOptions& options) const {
    const auto reading = toKatakana(inputData.convertTarget);
    // The whole reading must match, and the request must carry metadata, which is dereferenced
    // below.
    if (reading != "バージョン" || !options.metadata) return {};
    return {special(options.metadata->versionString, -30, inputCountOf(inputData), reading, 固有名詞, 一般Meaning,
                    false)};
}

std::vector<Candidate> TimeExpressionSpecialCandidateProvider::provideCandidates(const KanaKanjiConverter*,
                                                                                 const ComposingText& inputData,
                                                                                 const ConvertRequestOptions&) const {
    const auto& text = inputData.convertTarget;
    // Three digits mean a one-digit hour, four a two-digit hour. The check also ensures that
    // `stoi` below gets one or two ASCII digits and cannot throw.
    if (!allDigits(text) || (text.size() != 3 && text.size() != 4)) return {};
    const int hourDigits = static_cast<int>(text.size()) - 2;
    const int hour = std::stoi(text.substr(0, static_cast<std::size_t>(hourDigits)));
    const int minute = std::stoi(text.substr(static_cast<std::size_t>(hourDigits)));
    // Four digits allow hours up to 24 with any minute, so `2430` gives 24:30.
    if (minute > 59 || hour > (hourDigits == 1 ? 9 : 24)) return {};
    char buffer[16];
    // The hour keeps the width it was typed with: `930` gives 9:30 and `0930` gives 09:30.
    std::snprintf(buffer, sizeof buffer, hourDigits == 1 ? "%d:%02d" : "%02d:%02d", hour, minute);
    // The count is in surface characters here, not input elements; the text is ASCII, so its byte
    // size equals its character count.
    return {special(buffer, -10, ComposingCount::surfaceCount(static_cast<int>(text.size())), text, 固有名詞,
                    一般Meaning, true)};
}

std::vector<Candidate> CommaSeparatedNumberSpecialCandidateProvider::provideCandidates(
    const KanaKanjiConverter*, const ComposingText& inputData, const ConvertRequestOptions&) const {
    std::string_view text = inputData.convertTarget;
    if (text.empty()) return {};
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::vector<std::string_view> pieces;
    // Splits at each dot and keeps empty pieces, so that `1234.`, `.5` and `1..2` are rejected by
    // the checks that follow.
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        pieces.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (pieces.size() > 2) return {};
    for (auto piece : pieces)
        if (!allDigits(piece)) return {};
    const auto integer = pieces[0];
    // Fewer than four integer digits would need no comma, so the candidate would only repeat the
    // input.
    if (integer.size() < 4) return {};
    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // A comma goes before a digit when the digits left, including it, are a multiple of three.
        // For `1234567` that is at index 1 (six left) and 4 (three left), giving 1,234,567. The
        // test on `i` prevents a leading comma for lengths such as six.
        if (i > 0 && (integer.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(integer[i]);
    }
    std::string result = (negative ? "-" : "") + grouped;
    // The fraction is appended ungrouped, as typed: `-1234567.25` becomes -1,234,567.25.
    if (pieces.size() == 2) result += "." + std::string(pieces[1]);
    return {special(result, -10, inputCountOf(inputData), toKatakana(inputData.convertTarget), 固有名詞, 一般Meaning,
                    true)};
}

// Each factory call creates a new object. The providers hold no data members, so instances of one
// kind are interchangeable.
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::calendar() {
    return std::make_shared<CalendarSpecialCandidateProvider>();
}
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::emailAddress() {
    return std::make_shared<EmailAddressSpecialCandidateProvider>();
}
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::typography() {
    return std::make_shared<TypographySpecialCandidateProvider>();
}
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::unicode() {
    return std::make_shared<UnicodeSpecialCandidateProvider>();
}
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::version() {
    return std::make_shared<VersionSpecialCandidateProvider>();
}
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::timeExpression() {
    return std::make_shared<TimeExpressionSpecialCandidateProvider>();
}
std::shared_ptr<const SpecialCandidateProvider> SpecialCandidateProvider::commaSeparatedNumber() {
    return std::make_shared<CommaSeparatedNumberSpecialCandidateProvider>();
}

}  // namespace kanakanji
