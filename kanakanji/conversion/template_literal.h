#pragma once
// Template tags inside a word's text that stand for a value computed when the
// word is shown (a date, a random number or pick), and named template lists
// stored as JSON.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kanakanji/coding.h"

namespace platform {
class Clock;
}

namespace kanakanji {

enum class TemplateLiteralType { date, random };

class TemplateLiteralProtocol {
public:
    virtual ~TemplateLiteralProtocol() = default;
    // The tag as text.
    virtual std::string exportText() const = 0;
    // The tag's value now.
    virtual std::string previewString() const = 0;

    // The value of attribute `key` in a tag split at spaces; empty when absent.
    static std::string parse(const std::vector<std::string>& splited, std::string_view key);
    static std::vector<std::string> splitAtSpaces(std::string_view tag);
};

struct DateTemplateLiteral final : TemplateLiteralProtocol {
    enum class CalendarType { western, japanese };
    enum class Language { english, japanese };

    std::string format;  // UTS #35 date pattern
    CalendarType type = CalendarType::western;
    Language language = Language::japanese;
    std::string delta = "0";  // a signed decimal integer, kept as given
    std::int64_t deltaUnit = 1;  // seconds per step of delta
    const platform::Clock* clock = nullptr;  // the system clock when none

    DateTemplateLiteral(std::string format, CalendarType type, Language language, std::string delta,
                        std::int64_t deltaUnit)
        : format(std::move(format)), type(type), language(language), delta(std::move(delta)), deltaUnit(deltaUnit) {}
    static DateTemplateLiteral example();
    static DateTemplateLiteral importFrom(std::string_view tag, bool escaped = true);

    std::string exportText() const override;
    std::string previewString() const override;
    std::string previewString(const platform::Clock& now) const;

    bool operator==(const DateTemplateLiteral& o) const {
        return format == o.format && type == o.type && language == o.language && delta == o.delta &&
               deltaUnit == o.deltaUnit;
    }
};

struct RandomTemplateLiteral final : TemplateLiteralProtocol {
    enum class ValueType { int_, double_, string };
    struct IntRange {
        std::int64_t from = 0, to = 0;
        bool operator==(const IntRange&) const = default;
    };
    struct DoubleRange {
        double from = 0, to = 0;
        bool operator==(const DoubleRange&) const = default;
    };
    using Value = std::variant<IntRange, DoubleRange, std::vector<std::string>>;

    Value value;

    explicit RandomTemplateLiteral(Value value) : value(std::move(value)) {}
    static RandomTemplateLiteral importFrom(std::string_view tag, bool escaped = true);

    ValueType type() const;
    // The value as it is written in the tag (before the tag's own escaping).
    std::string string() const;

    std::string exportText() const override;
    // A fresh draw: within a range whose bounds are given in either order;
    // empty for a range with a bound that is not finite.
    std::string previewString() const override;
    std::string previewString(std::mt19937_64& random) const;

    bool operator==(const RandomTemplateLiteral& o) const { return value == o.value; }
};

// Shortest text that reads back as the same double, whole numbers with ".0".
std::string formatDouble(double value);

class TemplateDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TemplateData {
    std::string name;
    std::shared_ptr<const TemplateLiteralProtocol> literal;
    TemplateLiteralType type = TemplateLiteralType::date;

    static constexpr std::string_view dataFileName = "user_templates.json";

    // The kind is taken from the tag: date, random, or the example date for anything else.
    TemplateData(std::string_view templateText, std::string name);
    std::string previewString() const { return literal->previewString(); }

    // The user's documents folder ($XDG_DOCUMENTS_DIR, else ~/Documents).
    static std::filesystem::path documentsFolder();
    // Replaces the file in `folder` atomically; throws TemplateDataError when it cannot.
    static void save(const std::vector<TemplateData>& templates, const std::filesystem::path& folder = documentsFolder());
    // The list in the file, or the six built-in templates when it cannot be read.
    static std::vector<TemplateData> load(const std::filesystem::path& folder = documentsFolder());
    static std::vector<TemplateData> builtIn();
};

KANAKANJI_RAW_VALUES(DateTemplateLiteral::CalendarType, std::string_view,
                     {DateTemplateLiteral::CalendarType::western, "western"},
                     {DateTemplateLiteral::CalendarType::japanese, "japanese"});
KANAKANJI_RAW_VALUES(DateTemplateLiteral::Language, std::string_view,
                     {DateTemplateLiteral::Language::english, "en_US"},
                     {DateTemplateLiteral::Language::japanese, "ja_JP"});
KANAKANJI_RAW_VALUES(RandomTemplateLiteral::ValueType, std::string_view,
                     {RandomTemplateLiteral::ValueType::int_, "int"},
                     {RandomTemplateLiteral::ValueType::double_, "double"},
                     {RandomTemplateLiteral::ValueType::string, "string"});

}  // namespace kanakanji
