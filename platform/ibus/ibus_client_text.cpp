/*
 * Keeps a local picture of the client's text around the caret, with the preedit laid over it, and
 * passes edits on to IBus. Reports from the client replace the picture; deletions and commits
 * change it at once, so that questions asked before the next report get the new state. Positions
 * are held in UTF-16 units and turned into Unicode scalars where they go to IBus. Ranges seen from
 * outside count the preedit as inserted at the cursor, while the stored surrounding text leaves it
 * out. Without an engine only the picture changes.
 */
#include "platform/ibus/ibus_client_text.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace platform::ibus {
namespace {

bool isLead(char16_t u) { return u >= 0xD800 && u < 0xDC00; }

// IBus counts Unicode scalars; the controller counts UTF-16 units.
std::int64_t unitsOf(std::u16string_view text, std::int64_t scalars) {
    // For "a", U+1F600, "b", two scalars give 1 + 2 = 3 units. A count past the end stops at the
    // end of the text.
    std::int64_t units = 0;
    const auto n = static_cast<std::int64_t>(text.size());
    for (std::int64_t s = 0; s < scalars && units < n; ++s)
        units += (isLead(text[static_cast<std::size_t>(units)]) && units + 1 < n) ? 2 : 1;
    return units;
}

std::int64_t scalarsOf(std::u16string_view text, std::int64_t units) {
    std::int64_t scalars = 0;
    // In the same text, 3 units give 2 scalars; so do 2 units, which end inside the pair, as a cut
    // pair counts as a whole character.
    units = std::clamp<std::int64_t>(units, 0, static_cast<std::int64_t>(text.size()));
    for (std::int64_t u = 0; u < units; ++scalars)
        u += (isLead(text[static_cast<std::size_t>(u)]) && u + 1 < units) ? 2 : 1;
    return scalars;
}

// The preedit's focused segment stands out as a selection does.
constexpr guint focusBackground = 0x3584e4;
constexpr guint focusForeground = 0xffffff;

}  // namespace

IBusClientText::IBusClientText(IBusEngine* engine, ScreenHeight screenHeight)
    : engine_(engine), screenHeight_(std::move(screenHeight)) {}

void IBusClientText::setSurrounding(const std::string& text, unsigned cursorChars, unsigned anchorChars) {
    surrounding_ = text::toUTF16(text);
    // Both positions end up within the text even when the client's counts exceed it; the inserting
    // and cutting elsewhere relies on that.
    cursor_ = unitsOf(surrounding_, cursorChars);
    anchor_ = unitsOf(surrounding_, anchorChars);
    hasSurrounding_ = true;
}

void IBusClientText::setCursorLocation(int x, int y, int w, int h) {
    const double height = screenHeight_ ? screenHeight_() : 0;
    // IBus measures y downwards from the top, the stored rectangle upwards from the bottom: with a
    // height of 1080, y 100 and h 20 the result is 960.
    caret_ = Rect::make(x, height - (static_cast<double>(y) + h), w, h);
}

void IBusClientText::setContentType(unsigned purpose, unsigned) {
    secure_ = purpose == IBUS_INPUT_PURPOSE_PASSWORD || purpose == IBUS_INPUT_PURPOSE_PIN;
}

std::u16string IBusClientText::whole() const {
    if (marked_.text.empty()) return surrounding_;
    std::u16string out = surrounding_;
    // The preedit is not part of the surrounding text, so it is put in at the cursor on a copy.
    out.insert(static_cast<std::size_t>(cursor_), text::toUTF16(marked_.text));
    return out;
}

Range IBusClientText::markedRange() const {
    if (marked_.text.empty()) return Range{Range::notFound, 0};
    return Range{cursor_, static_cast<std::int64_t>(text::utf16Length(marked_.text))};
}

Range IBusClientText::selectedRange() const {
    // While a preedit is shown, the selection is the one inside it, moved to the cursor: cursor 5
    // and an inner location of 2 give 7. The anchor plays no part then.
    if (!marked_.text.empty()) return Range{cursor_ + markedSelection_.location, markedSelection_.length};
    return Range{std::min(cursor_, anchor_), std::max(cursor_, anchor_) - std::min(cursor_, anchor_)};
}

std::int64_t IBusClientText::length() const { return static_cast<std::int64_t>(whole().size()); }

std::optional<std::string> IBusClientText::attributedSubstring(Range range) const {
    const auto text = whole();
    const auto n = static_cast<std::int64_t>(text.size());
    if (!range.isFound() || range.location < 0 || range.location > n) return std::nullopt;
    // Without the client's report there is nothing but the preedit to read.
    if (!hasSurrounding_ && marked_.text.empty()) return std::nullopt;
    // A range running past the end is cut: with 10 units, location 8 and length 5 give 2 units.
    // Location 10 is accepted and gives an empty string.
    const auto count = std::clamp<std::int64_t>(range.length, 0, n - range.location);
    return text::fromUTF16(std::u16string_view(text).substr(static_cast<std::size_t>(range.location),
                                                            static_cast<std::size_t>(count)));
}

// The caret's rectangle is the only one the client reports, so it answers for any position.
void IBusClientText::attributesAt(std::int64_t, Rect& lineRect) const { lineRect = caret_; }

void IBusClientText::deleteSurrounding(Range range) {
    // Only the surrounding text's part before or after the preedit can go.
    range.location = std::clamp<std::int64_t>(range.location, 0, static_cast<std::int64_t>(surrounding_.size()));
    range.length = std::clamp<std::int64_t>(range.length, 0, static_cast<std::int64_t>(surrounding_.size()) - range.location);
    if (range.length == 0) return;
    const std::u16string_view all(surrounding_);
    // All three are counted before the erase, while the units still match the text. IBus wants the
    // start relative to the cursor: deleting units 3 to 5 with the cursor at 5 in plain letters
    // sends offset -2 and length 2.
    const auto startScalars = scalarsOf(all, range.location);
    const auto endScalars = scalarsOf(all, range.end());
    const auto cursorScalars = scalarsOf(all, cursor_);
    if (engine_)
        ibus_engine_delete_surrounding_text(engine_, static_cast<gint>(startScalars - cursorScalars),
                                            static_cast<guint>(endScalars - startScalars));
    surrounding_.erase(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    // Positions after the deleted part move back and those inside it fall to its start: deleting
    // units 2 to 5 moves 6 to 3 and 4 to 2, and leaves 1 alone.
    auto shift = [&](std::int64_t& at) {
        if (at >= range.end())
            at -= range.length;
        else if (at > range.location)
            at = range.location;
    };
    shift(cursor_);
    shift(anchor_);
}

bool IBusClientText::deleteCharacterBeforeCaret() {
    // False means nothing was deleted: the text is unknown, a preedit or a selection is there, or
    // the caret is at the start.
    if (!focused_ || !hasSurrounding_ || !marked_.text.empty() || cursor_ != anchor_ || cursor_ <= 0) return false;
    const auto before = text::fromUTF16(std::u16string_view(surrounding_).substr(0, static_cast<std::size_t>(cursor_)));
    const auto last = text::suffix(before, 1);
    // Measured rather than taken as 1, since a character outside the basic plane takes two units.
    const auto units = static_cast<std::int64_t>(text::utf16Length(last));
    if (units <= 0) return false;
    deleteSurrounding(Range{cursor_ - units, units});
    return true;
}

void IBusClientText::insertText(const std::string& inserted, Range replacement) {
    // Taken before the preedit is cleared below, as the range is needed to convert the
    // replacement.
    const Range marked = markedRange();
    if (replacement.isFound() && replacement != marked) {
        // A range of the client's own text (a deletion before the caret, a
        // reconverted selection): in surrounding-text units, the preedit left out.
        Range r = replacement;
        // With the preedit at 3 to 7, a replacement at 8 lies at 4 in the surrounding text. One
        // before the preedit needs no change.
        if (marked.isFound() && r.location >= marked.end()) r.location -= marked.length;
        deleteSurrounding(r);
    }
    const bool hadPreedit = !marked_.text.empty();
    marked_ = {};
    markedSelection_ = {0, 0};
    if (engine_ && hadPreedit) ibus_engine_hide_preedit_text(engine_);
    // Empty text only takes the preedit away; a selection in the client's text stays.
    if (inserted.empty()) return;
    // Out of focus the daemon has committed the preedit already.
    if (engine_ && focused_) ibus_engine_commit_text(engine_, ibus_text_new_from_string(inserted.c_str()));
    // The client reports its new text in a moment; until then this is its picture.
    const auto units = text::toUTF16(inserted);
    // The text takes the place of a selection, whichever way it was made: with cursor 5 and anchor
    // 2, three units replace 2 to 5 and both end at 5.
    const auto from = std::min(cursor_, anchor_);
    surrounding_.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(std::max(cursor_, anchor_) - from), units);
    cursor_ = anchor_ = from + static_cast<std::int64_t>(units.size());
}

void IBusClientText::setMarkedText(const AttributedText& shown, Range selection, Range replacement) {
    // Done only when a preedit starts. Later updates replace the preedit itself, and deleting
    // again would take more of the client's text.
    if (marked_.text.empty() && !shown.text.empty()) {
        // Marked text takes the place of a selection (reconversion) or of the range named.
        if (replacement.isFound())
            deleteSurrounding(replacement);
        else if (cursor_ != anchor_)
            deleteSurrounding(Range{std::min(cursor_, anchor_), std::max(cursor_, anchor_) - std::min(cursor_, anchor_)});
    }
    marked_ = shown;
    const auto n = static_cast<std::int64_t>(text::utf16Length(shown.text));
    // Without a selection the caret goes to the end of the text. Otherwise it is cut to fit:
    // location 3 and length 5 in 4 units become location 3 and length 1.
    const auto at = std::clamp<std::int64_t>(selection.isFound() ? selection.location : n, 0, n);
    markedSelection_ = Range{at, std::clamp<std::int64_t>(selection.isFound() ? selection.length : 0, 0, n - at)};
    showPreedit();
}

IBusAttrList* IBusClientText::attributes(const AttributedText& shown) {
    IBusAttrList* list = ibus_attr_list_new();
    const auto units = text::toUTF16(shown.text);
    for (const auto& run : shown.runs) {
        const auto start = static_cast<guint>(scalarsOf(units, run.range.location));
        const auto end = static_cast<guint>(scalarsOf(units, run.range.end()));
        // A run can be empty once the preedit has dropped its spaces, and then has nothing to
        // mark.
        if (end <= start) continue;
        const auto underline = run.attributes.find("underline");
        if (underline != run.attributes.end())
            ibus_attr_list_append(list, ibus_attr_underline_new(underline->second == "thick" ? IBUS_ATTR_UNDERLINE_DOUBLE
                                                                                             : IBUS_ATTR_UNDERLINE_SINGLE,
                                                                start, end));
        // Independent of the underline, so one run can carry both.
        if (run.attributes.contains("focus")) {
            ibus_attr_list_append(list, ibus_attr_background_new(focusBackground, start, end));
            ibus_attr_list_append(list, ibus_attr_foreground_new(focusForeground, start, end));
        }
    }
    return list;
}

// Builds the text to show by dropping the spaces inside runs underlined "single"; other spaces
// stay. The caret comes in as a unit of the marked text and goes out as a unit of the shown one.
// If one such run covers "ka n", the result is "kan" and a caret at 3 moves to 2.
AttributedText IBusClientText::preedit(const AttributedText& marked, std::int64_t& caret) {
    const auto units = text::toUTF16(marked.text);
    const auto n = static_cast<std::int64_t>(units.size());
    std::vector<bool> raw(units.size(), false);
    for (const auto& run : marked.runs) {
        const auto underline = run.attributes.find("underline");
        if (underline == run.attributes.end() || underline->second != "single" || !run.range.isFound()) continue;
        for (auto i = std::clamp<std::int64_t>(run.range.location, 0, n); i < std::clamp<std::int64_t>(run.range.end(), 0, n); ++i)
            raw[static_cast<std::size_t>(i)] = true;
    }
    // Where each unit of the marked text (and its end) lands in the preedit.
    std::vector<std::int64_t> to(units.size() + 1, 0);
    std::u16string kept;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Set before the unit is kept or dropped, so a dropped space points at the next kept unit.
        // For "ka n" the table is 0, 1, 2, 2 and, for the end, 3.
        to[i] = static_cast<std::int64_t>(kept.size());
        if (!(raw[i] && units[i] == u' ')) kept.push_back(units[i]);
    }
    to[units.size()] = static_cast<std::int64_t>(kept.size());
    // Clamped to the table, whose last entry stands for the end of the text.
    const auto at = [&](std::int64_t unit) { return to[static_cast<std::size_t>(std::clamp<std::int64_t>(unit, 0, n))]; };
    AttributedText out{text::fromUTF16(kept), {}};
    for (const auto& run : marked.runs) {
        if (!run.range.isFound()) continue;
        const auto start = at(run.range.location);
        out.runs.push_back({Range{start, at(run.range.end()) - start}, run.attributes});
    }
    caret = at(caret);
    return out;
}

void IBusClientText::showPreedit() {
    if (!engine_) return;
    if (marked_.text.empty()) {
        ibus_engine_hide_preedit_text(engine_);
        return;
    }
    // A copy, because the stored selection must go on counting the spaces that only the shown text
    // lacks.
    std::int64_t caretUnits = markedSelection_.location;
    const auto shown = IBusClientText::preedit(marked_, caretUnits);
    IBusText* preedit = ibus_text_new_from_string(shown.text.c_str());
    ibus_text_set_attributes(preedit, attributes(shown));
    // Counted in the shown text, not the marked one, since that is what the client displays.
    const auto caret = scalarsOf(text::toUTF16(shown.text), caretUnits);
    // When the context loses focus ibus-daemon commits the preedit shown itself.
    ibus_engine_update_preedit_text_with_mode(engine_, preedit, static_cast<guint>(caret), TRUE,
                                              IBUS_ENGINE_PREEDIT_COMMIT);
}

}  // namespace platform::ibus
