/*
 * Evaluates a typed expression in two stages and, separately, writes numbers for display. The text
 * is first reduced to ASCII digits, dots, parentheses and operators, then a recursive descent
 * parser computes the value directly, without building a tree. Each parser method handles one
 * level of precedence and calls the next tighter one, sharing a single read position. A failure at
 * any level travels up as none, so no partial result is returned.
 */
#include "core/computed_candidates/arithmetic.h"

#include <charconv>
#include <cmath>
#include <string>

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "core/keyboard/width_conversion.h"

namespace ravo::Arithmetic {
namespace {

// Text can come from a reconverted selection of any length; deeper nesting
// than any typed expression needs is refused instead of recursing further.
constexpr int maxDepth = 200;

// The search resumes behind the inserted text, so a replacement is not replaced again. The
// searched text must not be empty, since an empty match would be found without end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool isOperator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '%';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over ASCII tokens; every failure is none.
class Parser {
public:
    explicit Parser(std::string_view tokens) : tokens_(tokens) {}

    // Input left over after a complete expression is a failure: in "(1+2)3" the parser stops
    // before the 3 and returns none.
    std::optional<double> parseAll() {
        auto value = expression();
        if (!value || position_ != tokens_.size()) return std::nullopt;
        return value;
    }

private:
    // Counts one level of recursion for as long as it lives. The destructor lowers the count on
    // every return path, so neighbouring groups such as (1)+(2) do not add up.
    struct Nesting {
        Parser& parser;
        explicit Nesting(Parser& p) : parser(p) { ++parser.depth_; }
        ~Nesting() { --parser.depth_; }
        bool tooDeep() const { return parser.depth_ > maxDepth; }
    };

    bool at(char c) const { return position_ < tokens_.size() && tokens_[position_] == c; }

    // The loop groups from the left: 10-4-3 is (10-4)-3, which is 3.
    std::optional<double> expression() {
        auto value = term();
        while (value && (at('+') || at('-'))) {
            const char op = tokens_[position_++];
            auto right = term();
            if (!right) return std::nullopt;
            value = op == '+' ? *value + *right : *value - *right;
        }
        return value;
    }

    std::optional<double> term() {
        auto value = power();
        while (value && (at('*') || at('/') || at('%'))) {
            const char op = tokens_[position_++];
            auto right = power();
            if (!right) return std::nullopt;
            if (op == '*') {
                value = *value * *right;
            } else {
                // A zero divisor is refused for both division and remainder. The remainder takes
                // the sign of the left side, so -7%3 is -1.
                if (*right == 0) return std::nullopt;
                value = op == '/' ? *value / *right : std::fmod(*value, *right);
            }
        }
        return value;
    }

    // The exponent is read by a recursive call, which groups from the right: 2^3^2 is 2^9, or 512.
    // The base comes from unary(), so a leading minus binds tighter than the power and -2^2 is 4.
    std::optional<double> power() {
        auto base = unary();
        if (!base || !at('^')) return base;
        ++position_;
        Nesting nesting(*this);
        if (nesting.tooDeep()) return std::nullopt;
        auto exponent = power();
        if (!exponent) return std::nullopt;
        return std::pow(*base, *exponent);
    }

    // Each minus sign recurses once, so a long row of signs also counts towards the depth limit. A
    // leading plus is not accepted.
    std::optional<double> unary() {
        if (!at('-')) return primary();
        ++position_;
        Nesting nesting(*this);
        if (nesting.tooDeep()) return std::nullopt;
        auto value = unary();
        if (!value) return std::nullopt;
        return -*value;
    }

    std::optional<double> primary() {
        if (at('(')) {
            ++position_;
            Nesting nesting(*this);
            if (nesting.tooDeep()) return std::nullopt;
            auto value = expression();
            if (!value || !at(')')) return std::nullopt;
            ++position_;
            return value;
        }
        const std::size_t start = position_;
        while (position_ < tokens_.size() && (isDigit(tokens_[position_]) || tokens_[position_] == '.'))
            ++position_;
        // With no digit or dot at this position the run is empty and number() refuses it, which is
        // how "2+" and "()" fail.
        return number(tokens_.substr(start, position_ - start));
    }

    // The whole run must read as a decimal number: 1.5, .5 and 5. do; 1.2.3 and "." do not.
    static std::optional<double> number(std::string_view run) {
        if (run.empty()) return std::nullopt;
        double value = 0;
        const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
        if (end != run.data() + run.size()) return std::nullopt;
        // from_chars leaves the value unchanged when it is out of range, so the digits before the
        // dot decide: a nonzero one means overflow, only zeros or nothing means underflow.
        if (error == std::errc::result_out_of_range) {
            // Too large overflows to infinity, too small to zero.
            const auto integerPart = run.substr(0, run.find('.'));
            return integerPart.find_first_not_of('0') == std::string_view::npos ? 0.0 : INFINITY;
        }
        if (error != std::errc()) return std::nullopt;
        return value;
    }

    std::string_view tokens_;
    std::size_t position_ = 0;
    int depth_ = 0;
};

}  // namespace

std::optional<double> evaluate(std::string_view text) {
    // Width conversion comes first so that full-width digits, signs and parentheses pass the ASCII
    // check below.
    std::string normalised = WidthConversion::halfWidth(text);
    replaceAll(normalised, "\u00D7", "*");
    replaceAll(normalised, "\u00F7", "/");
    replaceAll(normalised, "\u30FC", "-");
    // Spaces vanish even between digits, so "1 2+3" is read as 12+3.
    std::erase(normalised, ' ');

    // Every byte must be ASCII, so each character is one token.
    bool hasOperator = false, hasDigit = false;
    for (char c : normalised) {
        if (isOperator(c)) hasOperator = true;
        else if (isDigit(c)) hasDigit = true;
        else if (c != '(' && c != ')' && c != '.') return std::nullopt;
    }
    // A bare number such as "12" or "(3)" is refused, which lets numericTexts treat plain numbers
    // separately. "-5" counts as an expression.
    if (!hasOperator || !hasDigit) return std::nullopt;

    auto value = Parser(normalised).parseAll();
    // Overflow as in 2^9999 and undefined results as in (-8)^0.5 both end here.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string format(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "\u221E" : "-\u221E";
    // Below this bound a whole double is exact and fits in a long long, so the cast loses nothing.
    if (value == std::round(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));  // -0.0 gives "0"

    // Built once and shared by later calls; it is not modified after that. Rounding to ten places
    // hides binary noise, so 0.1+0.2 is shown as 0.3.
    static const icu::number::LocalizedNumberFormatter formatter =
        icu::number::NumberFormatter::with()
            .precision(icu::number::Precision::minMaxFraction(0, 10))
            .roundingMode(UNUM_ROUND_HALFEVEN)
            .grouping(UNUM_GROUPING_OFF)
            .locale(icu::Locale("en_US_POSIX"));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString formatted = formatter.formatDouble(value, status).toString(status);
    std::string text;
    if (U_SUCCESS(status)) formatted.toUTF8String(text);
    // If ICU delivers nothing, the shortest digits that read back to the same value are used.
    if (text.empty()) {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }
    // A negative value too small to show keeps no sign.
    if (text == "-0") return "0";
    return text;
}

}  // namespace ravo::Arithmetic
