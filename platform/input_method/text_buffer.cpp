/*
 * An in-memory client text that applies an input method's edits to a UTF-16 string. Both
 * insertText and setMarkedText let replaced() settle which span to overwrite, then reset the
 * marked range, its attributes and the selection together, since offsets from before the edit no
 * longer fit. Each logs its call last, with the ranges as they were asked for, not as they were
 * clamped.
 */
#include "platform/input_method/text_buffer.h"

#include <algorithm>

#include "platform/text.h"

namespace platform {
namespace {
std::string describe(Range r) {
    if (!r.isFound()) return "none";
    return "(" + std::to_string(r.location) + "," + std::to_string(r.length) + ")";
}
}  // namespace

std::string TextBuffer::text() const { return text::fromUTF16(text_); }

std::string TextBuffer::markedText() const {
    // Without this check the notFound location would go to substr, which throws when the position
    // lies past the end.
    if (!marked_.isFound()) return {};
    return text::fromUTF16(std::u16string_view(text_).substr(static_cast<std::size_t>(marked_.location),
                                                             static_cast<std::size_t>(marked_.length)));
}

void TextBuffer::setText(const std::string& t) {
    text_ = text::toUTF16(t);
    marked_ = Range{Range::notFound, 0};
    markedText_ = {};
    selection_ = Range{length(), 0};
}

void TextBuffer::moveCaret(std::int64_t to) {
    selection_ = Range{std::clamp<std::int64_t>(to, 0, length()), 0};
}

// Picks the span an edit overwrites: the range asked for, else the marked text, else the
// selection, else the end of the text. The location is clamped first because the length limit
// depends on it: in a text of 5 units, (3,10) becomes (3,2).
Range TextBuffer::replaced(Range replacement) const {
    Range r = replacement.isFound() ? replacement : (marked_.isFound() ? marked_ : selection_);
    if (!r.isFound()) r = Range{length(), 0};
    r.location = std::clamp<std::int64_t>(r.location, 0, length());
    r.length = std::clamp<std::int64_t>(r.length, 0, length() - r.location);
    return r;
}

void TextBuffer::insertText(const std::string& t, Range replacement) {
    const Range r = replaced(replacement);
    const auto units = text::toUTF16(t);
    text_.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), units);
    marked_ = Range{Range::notFound, 0};
    markedText_ = {};
    selection_ = Range{r.location + static_cast<std::int64_t>(units.size()), 0};
    note("insertText \"" + t + "\" replacing " + describe(replacement));
}

void TextBuffer::setMarkedText(const AttributedText& t, Range selection, Range replacement) {
    std::string runs;
    for (const auto& run : t.runs) {
        runs += " " + describe(run.range);
        for (const auto& [k, v] : run.attributes) runs += " " + k + "=" + v;
    }
    const Range r = replaced(replacement);
    const auto units = text::toUTF16(t.text);
    text_.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), units);
    const auto n = static_cast<std::int64_t>(units.size());
    // Empty marked text still removes the replaced span, but leaves nothing marked, which ends the
    // composition.
    marked_ = n > 0 ? Range{r.location, n} : Range{Range::notFound, 0};
    markedText_ = n > 0 ? t : AttributedText{};
    // The incoming selection counts from the start of the marked text, while selection_ counts
    // from the start of the whole text. For 4 units marked at 10, a selection of (1,9) is cut to
    // length 3 and stored as (11,3). With no selection given, the caret goes after the marked
    // text.
    const auto at = std::clamp<std::int64_t>(selection.isFound() ? selection.location : n, 0, n);
    selection_ = Range{r.location + at, std::clamp<std::int64_t>(selection.isFound() ? selection.length : 0, 0, n - at)};
    note("setMarkedText \"" + t.text + "\" selection " + describe(selection) + runs);
}

std::optional<std::string> TextBuffer::attributedSubstring(Range range) const {
    // A location equal to the length is allowed and gives an empty string; only one beyond it
    // gives none.
    if (!range.isFound() || range.location < 0 || range.location > length()) return std::nullopt;
    const auto n = std::clamp<std::int64_t>(range.length, 0, length() - range.location);
    return text::fromUTF16(std::u16string_view(text_).substr(static_cast<std::size_t>(range.location),
                                                             static_cast<std::size_t>(n)));
}

void TextBuffer::attributesAt(std::int64_t index, Rect& lineRect) const {
    // Counted before the early return, so queries that get no rectangle are included.
    ++rectQueries;
    if (!reportsCaretRect) return;
    // One unit per column on one line: where the index sits after the marked text's start.
    const auto base = marked_.isFound() ? marked_.location : selection_.location;
    // Columns are 8 wide: with marked text at 3, index 2 gives x = 40. A negative selection start
    // counts as 0.
    lineRect = Rect::make(static_cast<double>(std::max<std::int64_t>(base, 0) + index) * 8, 100, 1, 16);
}

}  // namespace platform
