/*
 * Builds the label and icon controls for table rows and wraps ICU for sorting, case folding,
 * numbers and relative dates. A StandardOrder sets up its collator once and keeps the locale of
 * that moment, while the number and date formatters read the default locale on each call. When ICU
 * fails, sort keys fall back to the raw text and numbers to plain digits, but a relative date
 * comes back empty.
 */
#include "settings/list_cells.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <vector>

namespace ravo {

std::shared_ptr<Control> textCell(const std::string& text, bool secondary) {
    auto label = std::make_shared<Control>(Control::Kind::label);
    label->text = text;
    if (secondary) label->color = Control::Color::secondary;
    return label;
}

std::string applicationDisplayName(const std::string& identifier, const Workspace* workspace) {
    if (workspace)
        if (auto name = workspace->applicationName(identifier)) return *name;
    return identifier;
}

std::shared_ptr<Control> appCell(const std::string& identifier, const Workspace* workspace) {
    auto cell = std::make_shared<Control>(Control::Kind::stack);
    cell->spacing = 6;
    auto icon = std::make_shared<Control>(Control::Kind::image);
    icon->symbol = "application-x-executable";
    icon->width = 16;
    icon->height = 16;
    cell->add(icon);
    cell->add(textCell(applicationDisplayName(identifier, workspace)));
    return cell;
}

// Keeps the ICU type out of the header, so files that include it need no ICU headers. The inner
// pointer stays null if no collator could be made, and sortKey checks for that.
struct StandardOrder::Collator {
    std::unique_ptr<icu::Collator> collator;
};

StandardOrder::StandardOrder() : collator_(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale's "POSIX" variant orders by code point (capitals first), no
    // file manager's order; it stands for no language, so the root order serves.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getName()).empty())
        locale = icu::Locale::getRoot();
    collator_->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator_->collator) {
        // ICU functions return without doing anything when handed a failed status, so it must be
        // reset before the second try with the root order.
        status = U_ZERO_ERROR;
        collator_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (collator_->collator) {
        // Digit runs compare by value, which puts "file2" before "file10".
        collator_->collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Case decides only between names that are otherwise the same.
        collator_->collator->setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
    }
}

StandardOrder::~StandardOrder() = default;

std::string StandardOrder::sortKey(std::string_view text) const {
    if (!collator_->collator) return std::string(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Most of the work is done in one pass if 64 bytes are enough. ICU returns the full length
    // needed even when the buffer is too small: for 90 bytes, the first pass enlarges the buffer
    // to 90, and the second fills it and returns 89 without the final zero.
    std::string key(64, '\0');
    for (;;) {
        int32_t length = collator_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()),
                                                         static_cast<int32_t>(key.size()));
        // A length of zero means that no key was made.
        if (length <= 0) return std::string(text);
        if (static_cast<std::size_t>(length) <= key.size()) {
            key.resize(static_cast<std::size_t>(length) - 1);  // without the terminating zero
            return key;
        }
        key.resize(static_cast<std::size_t>(length));
    }
}

std::string caseFolded(std::string_view text) {
    // Most words are ASCII, kana or CJK ideographs (U+3000 to U+9FFF, lead bytes
    // E3 to E9), none of which folds beyond ASCII letters: no ICU round trip for them.
    bool simple = true;
    // Steps by lead byte, one for ASCII and three for the range above. A three-byte character cut
    // off at the end of the text is left to ICU.
    for (std::size_t i = 0; i < text.size() && simple;) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
        } else if (byte >= 0xE3 && byte <= 0xE9 && i + 2 < text.size()) {
            i += 3;
        } else {
            simple = false;
        }
    }
    if (simple) {
        std::string out(text);
        // Bytes of multi-byte characters lie outside A to Z, so this loop leaves them as they are.
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Full folding may change the length, as "ß" becomes "ss", so positions in the result don't
    // carry over to the original text.
    unicode.foldCase();
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string formatInteger(std::int64_t value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !format) return std::to_string(value);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(value), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Uses the largest unit that fits and drops the remainder. 90 minutes ago is an offset of -5400
// seconds; the hour step matches, -1.5 is cut to -1, and the text says one hour ago.
std::string relativeDate(Date date, Date now) {
    double offset = date - now;
    double magnitude = std::fabs(offset);
    // Must run from largest to smallest, because the loop stops at the first step that fits.
    // Months count as 30 days and years as 365, so 364 days come out as 12 months.
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    } steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                 {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                 {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE}};
    // Stays in force for less than a minute, which is given in whole seconds.
    double amount = std::trunc(offset);
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& step : steps)
        if (magnitude >= step.seconds) {
            amount = std::trunc(offset / step.seconds);
            unit = step.unit;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter format(icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // The sign of the amount chooses between past and future wording.
    format.formatNumeric(amount, unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace ravo
