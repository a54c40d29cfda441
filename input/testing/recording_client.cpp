/*
 * Imitates a text view by cutting and joining one string at the caret. Positions and lengths count
 * characters, not bytes, so the string is cut through the text helpers. Marked text is kept apart
 * and enters the document only if it is inserted.
 */
#include "input/testing/recording_client.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo::testing {

namespace txt = platform::text;

void RecordingClient::select(const std::string& selected) {
    text = txt::prefix(text, caret) + selected + txt::slice(text, caret);
    selectionLength = static_cast<int>(txt::characterCount(selected));
}

// Replaces the selection: in "abcd" with the caret at 1 and 2 characters selected, inserting "X"
// gives "aXd" with the caret at 2.
void RecordingClient::insertText(const std::string& t) {
    text = txt::prefix(text, caret) + t + txt::slice(text, caret + selectionLength);
    caret += static_cast<int>(txt::characterCount(t));
    selectionLength = 0;
    marked.clear();
    markedCaret = 0;
    inserted.push_back(t);
}

void RecordingClient::setMarkedText(const std::vector<CompositionSegment>& segments, int c) {
    marked = segments;
    markedCaret = c;
}

std::optional<std::string> RecordingClient::textBefore(int count) const {
    // Clamped at the start: caret 2 and count 5 give the 2 characters there are.
    const int from = std::max(caret - count, 0);
    return txt::slice(text, from, caret - from);
}

std::optional<std::string> RecordingClient::textAfter(int count) const {
    return txt::slice(text, caret + selectionLength, count);
}

bool RecordingClient::deleteBefore(int count) {
    if (refusesDeletion || count > caret) return false;
    text = txt::prefix(text, caret - count) + txt::slice(text, caret);
    caret -= count;
    return true;
}

std::optional<std::string> RecordingClient::selectedText() const {
    if (selectionLength == 0) return std::nullopt;
    return txt::slice(text, caret, selectionLength);
}

}  // namespace ravo::testing
