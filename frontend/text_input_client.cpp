/*
 * Translates between a session that counts characters and a client text object that works in
 * UTF-16 ranges. Marked text is sent through one path that also records what was sent; the record
 * suppresses repeated calls, decides how an insertion or a clearing is done, and maps a character
 * to an index for the caret rectangle. Insertion and each change of marked text drop the cached
 * rectangle, which is valid only for the text it was measured on. Reads ask the client anew each
 * time, so they follow changes the user makes there.
 */
#include "frontend/text_input_client.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo {
namespace {

using platform::Range;

std::string joined(const std::vector<CompositionSegment>& segments) {
    std::string s;
    for (const auto& segment : segments) s += segment.text;
    return s;
}

std::int64_t utf16(const std::string& text) { return static_cast<std::int64_t>(platform::text::utf16Length(text)); }

// UTF-16 length of the first `characters` characters (all when there are fewer).
std::int64_t utf16Prefix(const std::string& text, int characters) {
    return static_cast<std::int64_t>(platform::text::utf16Offset(text, static_cast<std::size_t>(std::max(characters, 0))));
}

}  // namespace

bool TextInputClient::takesMarkedTextBeforeInsertion(const std::optional<std::string>& bundleIdentifier) {
    return bundleIdentifier == "org.alacritty";
}

// The identifier is read through client_, since the parameter has already been moved from; client_
// must therefore stay declared before bundleIdentifier_. The client must not be null.
TextInputClient::TextInputClient(std::shared_ptr<platform::ClientText> client,
                                 std::weak_ptr<platform::InputController> controller)
    : client_(std::move(client)), controller_(std::move(controller)), bundleIdentifier_(client_->bundleIdentifier()) {}

void TextInputClient::insertText(const std::string& text) {
    // An absent identifier compares unequal and gets the plain insertion. With text already
    // marked, the extra step is skipped.
    if (!marked_ && takesMarkedTextBeforeInsertion(bundleIdentifier_))
        client_->setMarkedText({text, {}}, Range{utf16(text), 0}, Range::none());
    client_->insertText(text, Range::none());
    // The insertion ends the composition, so a later equal setMarkedText must be sent again and
    // not be taken for a repeat.
    marked_.reset();
    markedRect_.reset();
}

void TextInputClient::setMarkedText(const std::vector<CompositionSegment>& segments, int caret) {
    if (marked_ && marked_->segments == segments && marked_->caret == caret) return;
    if (segments.empty()) {
        if (!marked_) return;
        const auto markedRange = client_->markedRange();
        // The client no longer shows the marked text that is on record here.
        if (!(markedRange.isFound() && markedRange.length != 0)) {
            // The user selected text meanwhile: clearing would replace it.
            if (client_->selectedRange().length > 0) {
                marked_.reset();
                markedRect_.reset();
                return;
            }
        }
        showMarked({}, 0);
        return;
    }
    showMarked(segments, caret);
}

void TextInputClient::showMarked(const std::vector<CompositionSegment>& segments, int caret) {
    platform::AttributedText text;
    const auto controller = controller_.lock();
    for (const auto& segment : segments) {
        // Measured before the segment is appended, so the length so far is the segment's start.
        // For "a" then "b" the ranges are (0,1) and (1,1).
        const Range range{utf16(text.text), utf16(segment.text)};
        const int style = static_cast<int>(segment.role) + 3;
        if (controller) {
            auto attributes = controller->markAttributes(style, range);
            if (!attributes.empty()) text.runs.push_back({range, std::move(attributes)});
        }
        text.text += segment.text;
    }
    // The caret counts characters of the joined text: after one character of "😀x" the location is
    // 2. A caret past the end lands at the end, a negative one at 0.
    const std::int64_t location = segments.empty() ? 0 : utf16Prefix(text.text, caret);
    client_->setMarkedText(text, Range{location, 0}, Range::none());
    if (segments.empty())
        marked_.reset();
    else
        marked_ = Marked{segments, caret};
    markedRect_.reset();
}

std::optional<std::int64_t> TextInputClient::caretLocation() const {
    const auto markedRange = client_->markedRange();
    // The start of the marked text counts, not the caret inside it, so textBefore and deleteBefore
    // work on the text ahead of the composition.
    if (markedRange.isFound() && markedRange.length > 0) return markedRange.location;
    const auto selected = client_->selectedRange();
    if (!selected.isFound()) return std::nullopt;
    return selected.location;
}

std::optional<std::string> TextInputClient::textBefore(int count) const {
    const auto caret = caretLocation();
    if (!caret) return std::nullopt;
    if (*caret <= 0 || count <= 0) return std::string();
    // Reads two units per character, enough for surrogate pairs, and leaves the exact cut to
    // suffix(). With the caret at 3 and a count of 5, the start is clamped from -7 to 0.
    const std::int64_t start = std::max<std::int64_t>(0, *caret - 2 * static_cast<std::int64_t>(count));
    const auto text = client_->attributedSubstring(Range{start, *caret - start});
    if (!text) return std::nullopt;
    return platform::text::suffix(*text, static_cast<std::size_t>(count));
}

std::optional<std::string> TextInputClient::textAfter(int count) const {
    const auto selected = client_->selectedRange();
    if (!selected.isFound()) return std::nullopt;
    // Starts after the selection, so selected text is not part of the answer.
    const auto start = selected.end();
    const auto end = std::min(start + 2 * static_cast<std::int64_t>(std::max(count, 0)), client_->length());
    if (start >= end) return std::string();
    const auto text = client_->attributedSubstring(Range{start, end - start});
    if (!text) return std::nullopt;
    return platform::text::prefix(*text, static_cast<std::size_t>(count));
}

bool TextInputClient::deleteBefore(int count) {
    const auto caret = caretLocation();
    if (!caret) return false;
    const auto before = textBefore(count);
    // All or nothing: fewer characters than asked delete nothing. A negative count becomes a huge
    // unsigned number and fails here too.
    if (!before || platform::text::characterCount(*before) != static_cast<std::size_t>(count)) return false;
    const auto units = utf16(*before);
    client_->insertText("", Range{*caret - units, units});
    return true;
}

std::optional<std::string> TextInputClient::selectedText() const {
    const auto selected = client_->selectedRange();
    if (!selected.isFound() || selected.length <= 0) return std::nullopt;
    return client_->attributedSubstring(selected);
}

platform::Rect TextInputClient::caretRect(int character) {
    if (markedRect_ && markedRect_->character == character) return markedRect_->rect;
    std::int64_t index = 0;
    // Without marked text the index stays 0, whatever character was asked for.
    if (marked_) index = utf16Prefix(joined(marked_->segments), character);
    platform::Rect rect;
    client_->attributesAt(index, rect);
    if (index >= 1 && rect.isZero()) client_->attributesAt(0, rect);
    // A zero rectangle is not kept, so a client that had no answer yet is asked again next time.
    if (marked_ && !rect.isZero()) markedRect_ = MarkedRect{character, rect};
    return rect;
}

}  // namespace ravo
