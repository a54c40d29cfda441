/*
 * Converts between textual template tags and literal objects, produces the text a template
 * currently stands for, and stores named templates as JSON. A `TemplateData` picks the date or
 * random literal from the start of the tag; `importFrom` splits the tag at spaces and fetches
 * attributes with `parse`, and `exportText` writes the form that `importFrom` reads.
 * `previewString` does the evaluation, from a clock or a random engine. `save` stores the exported
 * tags, and `load` sends them back through the constructor, falling back to the built-in list when
 * the stored data is unusable.
 */
#include "kanakanji/conversion/template_literal.h"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "kanakanji/composing/character_utils.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/json.h"

namespace kanakanji {

namespace {

// The user's templates are a short list; a larger file is refused unread.
constexpr std::size_t dataFileLimit = 4 * 1024 * 1024;

// Malformed, empty or out-of-range text counts as 0. The plus sign is removed first because
// `from_chars` does not accept one.
std::int64_t parseInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

// Unlike `parseInteger`, failure gives NaN, which `RandomTemplateLiteral::previewString`
// recognizes and answers with an empty string.
double parseDouble(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// With `keepEmpty`, `a,,b` gives three pieces and an empty text gives one empty piece; without it
// they give two and none.
std::vector<std::string> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        std::string piece(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (keepEmpty || !piece.empty()) out.push_back(std::move(piece));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Inserts the value as it is. Text that may contain spaces or quotes must be escaped by the
// caller, because tags are split at spaces when read back.
std::string attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

std::mt19937_64& systemRandom() {
    // One engine per thread, seeded on first use, so drawing numbers needs no lock.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine;
}

std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // An overflow means neither factor is 0, so the signs alone decide which limit applies.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

std::string formatDouble(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    // `to_chars` writes 1 as `1`; the suffix makes it `1.0`, so that it still looks like a
    // floating-point number. Text with a point or an exponent is left alone, as are infinity and
    // NaN.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::vector<std::string> TemplateLiteralProtocol::splitAtSpaces(std::string_view tag) {
    return split(tag, ' ', false);
}

// Returns the value of the first part that starts with the key, an equals sign and a quote, so
// `delta` does not match `deltaunit`. An absent key gives an empty string.
std::string TemplateLiteralProtocol::parse(const std::vector<std::string>& splited, std::string_view key) {
    const std::string head = std::string(key) + "=\"";
    for (const auto& part : splited) {
        if (!part.starts_with(head)) continue;
        std::string value = part.substr(head.size());
        // The first removal takes the closing quote, or the `>` when the attribute ends the tag.
        // In that case the quote is still there and goes next: `86400">` becomes `86400"` and then
        // `86400`.
        if (!value.empty()) value.pop_back();
        if (!value.empty() && value.back() == '"') value.pop_back();
        return value;
    }
    return {};
}

// Date tags.

DateTemplateLiteral DateTemplateLiteral::example() {
    return DateTemplateLiteral("yyyy年MM月dd日(EEE) a hh:mm:ss", CalendarType::western, Language::japanese, "0", 1);
}

DateTemplateLiteral DateTemplateLiteral::importFrom(std::string_view tag, bool /*escaped*/) {
    const auto parts = splitAtSpaces(tag);
    // An unknown or absent type or language falls back to western and Japanese. `delta` stays text
    // and is parsed at preview time, so exporting returns it unchanged, while an unreadable unit
    // becomes 0 and removes the offset.
    return DateTemplateLiteral(unescapeTextLine(parse(parts, "format")),
                               fromRaw<CalendarType>(parse(parts, "type")).value_or(CalendarType::western),
                               fromRaw<Language>(parse(parts, "language")).value_or(Language::japanese),
                               parse(parts, "delta"), parseInteger(parse(parts, "deltaunit")));
}

std::string DateTemplateLiteral::exportText() const {
    return "<date" + attribute("format", escapeForTextLine(format)) + attribute("type", rawValue(type)) +
           attribute("language", rawValue(language)) + attribute("delta", delta) +
           attribute("deltaunit", std::to_string(deltaUnit)) + ">";
}

std::string DateTemplateLiteral::previewString() const {
    // Without a clock of its own the literal uses the shared system clock.
    return previewString(clock ? *clock : platform::SystemClock::shared());
}

std::string DateTemplateLiteral::previewString(const platform::Clock& now) const {
    // A step count and unit whose product leaves 64 bits saturate instead of wrapping.
    const auto offset = saturatingProduct(parseInteger(delta), deltaUnit);
    // The offset is in seconds: a delta of 1 with a unit of 86400 moves the date one day ahead.
    // ICU expects milliseconds since the epoch, hence the factor of 1000 below.
    const double instant =
        std::chrono::duration<double>(now.now().time_since_epoch()).count() + static_cast<double>(offset);
    const double milliseconds = instant * 1000.0;
    if (!std::isfinite(milliseconds)) return {};

    std::string locale(rawValue(language));
    // The calendar is named in both cases, so the result does not depend on the locale's default
    // calendar.
    locale += type == CalendarType::japanese ? "@calendar=japanese" : "@calendar=gregorian";
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(format), icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status)) return {};
    // The formatter takes ownership of the new zone object, so it must not be deleted here. Dates
    // are shown in the host's default time zone.
    formatter.adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter.format(milliseconds, text, position);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Random tags.

RandomTemplateLiteral RandomTemplateLiteral::importFrom(std::string_view tag, bool /*escaped*/) {
    const auto parts = splitAtSpaces(tag);
    const auto text = unescapeTextLine(parse(parts, "value"));
    const auto type = fromRaw<ValueType>(parse(parts, "type")).value_or(ValueType::string);
    switch (type) {
        case ValueType::int_: {
            // `1,6` becomes the range 1 to 6. Empty pieces are dropped, and a missing bound counts
            // as 0.
            const auto bounds = split(text, ',', false);
            return RandomTemplateLiteral(IntRange{bounds.size() > 0 ? parseInteger(bounds[0]) : 0,
                                                  bounds.size() > 1 ? parseInteger(bounds[1]) : 0});
        }
        case ValueType::double_: {
            const auto bounds = split(text, ',', false);
            // A missing bound becomes NaN, so the preview is empty instead of drawing from an
            // invented range.
            const double nan = std::numeric_limits<double>::quiet_NaN();
            return RandomTemplateLiteral(DoubleRange{bounds.size() > 0 ? parseDouble(bounds[0]) : nan,
                                                     bounds.size() > 1 ? parseDouble(bounds[1]) : nan});
        }
        case ValueType::string: {
            std::vector<std::string> items;
            // Items were escaped one by one and then again as a whole, so they are unescaped
            // twice, with the split in between. Empty pieces are kept, which means an empty value
            // yields one empty item and not an empty list.
            for (const auto& item : split(text, ',', true)) items.push_back(unescapeTextLine(item));
            return RandomTemplateLiteral(std::move(items));
        }
    }
    return RandomTemplateLiteral(std::vector<std::string>{});
}

RandomTemplateLiteral::ValueType RandomTemplateLiteral::type() const {
    // The cases follow the order of alternatives in the variant: integer range, floating-point
    // range, list of strings. Reordering the variant would change the exported type.
    switch (value.index()) {
        case 0: return ValueType::int_;
        case 1: return ValueType::double_;
        default: return ValueType::string;
    }
}

// Gives the content of the `value` attribute before the outer escaping that `exportText` adds.
// List items are escaped here already, ahead of being joined with commas.
std::string RandomTemplateLiteral::string() const {
    if (const auto* range = std::get_if<IntRange>(&value))
        return std::to_string(range->from) + "," + std::to_string(range->to);
    if (const auto* range = std::get_if<DoubleRange>(&value))
        return formatDouble(range->from) + "," + formatDouble(range->to);
    std::string out;
    const auto& items = std::get<std::vector<std::string>>(value);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        out += escapeForTextLine(items[i]);
    }
    return out;
}

std::string RandomTemplateLiteral::exportText() const {
    return "<random" + attribute("type", rawValue(type())) + attribute("value", escapeForTextLine(string())) + ">";
}

std::string RandomTemplateLiteral::previewString() const { return previewString(systemRandom()); }

std::string RandomTemplateLiteral::previewString(std::mt19937_64& random) const {
    if (const auto* range = std::get_if<IntRange>(&value)) {
        // The bounds may be given in either order, but the distribution requires the lower one
        // first. Both ends can be drawn, so 1 and 6 behave like a die.
        const auto [low, high] = std::minmax(range->from, range->to);
        return std::to_string(std::uniform_int_distribution<std::int64_t>(low, high)(random));
    }
    if (const auto* range = std::get_if<DoubleRange>(&value)) {
        if (!std::isfinite(range->from) || !std::isfinite(range->to)) return {};
        const auto [low, high] = std::minmax(range->from, range->to);
        // Mixing the bounds never overflows, even when high - low would.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        // Rounding can push the mixed value slightly past a bound; the clamp brings it back.
        const double drawn = std::clamp(low * (1.0 - u) + high * u, low, high);
        return formatDouble(drawn);
    }
    const auto& items = std::get<std::vector<std::string>>(value);
    // This must come before the draw, because `items.size() - 1` would wrap around for an empty
    // list.
    if (items.empty()) return "データ無し";
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random)];
}

// Named templates.

TemplateData::TemplateData(std::string_view templateText, std::string name) : name(std::move(name)) {
    // Skips the opening bracket without checking it. The test for empty text is needed because
    // `substr(1)` throws on an empty view.
    const auto rest = templateText.empty() ? std::string_view{} : templateText.substr(1);
    if (rest.starts_with("date")) {
        literal = std::make_shared<DateTemplateLiteral>(DateTemplateLiteral::importFrom(templateText));
        type = TemplateLiteralType::date;
    } else if (rest.starts_with("random")) {
        literal = std::make_shared<RandomTemplateLiteral>(RandomTemplateLiteral::importFrom(templateText));
        type = TemplateLiteralType::random;
    } else {
        // Text that is neither kind of tag becomes the example date, so `literal` is set on each
        // path and `type` agrees with it.
        literal = std::make_shared<DateTemplateLiteral>(DateTemplateLiteral::example());
        type = TemplateLiteralType::date;
    }
}

std::filesystem::path TemplateData::documentsFolder() {
    // An unset or empty variable is passed over: first the documents variable, then `HOME`, then
    // the current directory.
    if (const char* documents = std::getenv("XDG_DOCUMENTS_DIR"); documents && *documents) return documents;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / "Documents";
}

void TemplateData::save(const std::vector<TemplateData>& templates, const std::filesystem::path& folder) {
    std::string text;
    // The text is encoded completely before the file is touched, so a failure here, such as a name
    // that is not valid UTF-8, leaves the stored file as it was. Both stages report errors as
    // `TemplateDataError`.
    try {
        auto array = nlohmann::json::array();
        for (const auto& item : templates)
            array.push_back({{"template", item.literal->exportText()}, {"name", item.name}});
        text = array.dump();
    } catch (const nlohmann::json::exception& error) {
        throw TemplateDataError(std::string("The templates could not be encoded: ") + error.what());
    }
    try {
        platform::atomicWrite(folder / dataFileName, text);
    } catch (const std::exception& error) {
        throw TemplateDataError(std::string("The templates could not be saved: ") + error.what());
    }
}

// Loading is all or nothing: a missing file, broken JSON or one malformed entry gives the built-in
// list, and standard exceptions do not reach the caller. An empty array is valid and gives an
// empty list.
std::vector<TemplateData> TemplateData::load(const std::filesystem::path& folder) {
    try {
        const auto text = platform::readRegularFileIfPresent(folder / dataFileName, dataFileLimit);
        if (!text) return builtIn();
        const auto json = platform::parseJSON(*text);
        if (!json.is_array()) return builtIn();
        std::vector<TemplateData> templates;
        for (const auto& object : json) {
            if (!object.is_object() || !object.contains("template") || !object.contains("name") ||
                !object["template"].is_string() || !object["name"].is_string())
                return builtIn();
            templates.emplace_back(object["template"].get<std::string>(), object["name"].get<std::string>());
        }
        return templates;
    } catch (const std::exception&) {
        return builtIn();
    }
}

std::vector<TemplateData> TemplateData::builtIn() {
    // These tags pass through the same parser as stored ones, so their attribute values must not
    // contain plain spaces.
    return {
        TemplateData(R"(<random type="int" value="1,6">)", "サイコロ"),
        TemplateData(R"(<random type="double" value="0,1">)", "乱数"),
        TemplateData(R"(<random type="string" value="大吉,吉,凶">)", "おみくじ"),
        TemplateData(R"(<date format="yyyy年MM月dd日" type="western" language="ja_JP" delta="0" deltaunit="1">)", "今日"),
        TemplateData(R"(<date format="yyyy年MM月dd日" type="western" language="ja_JP" delta="1" deltaunit="86400">)", "明日"),
        TemplateData(R"(<date format="Gy年MM月dd日" type="japanese" language="ja_JP" delta="0" deltaunit="1">)", "和暦"),
    };
}

}  // namespace kanakanji
