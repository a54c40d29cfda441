#pragma once
// The client application's text view, as the session sees it.

#include <optional>
#include <string>
#include <vector>

#include "core/composition.h"

namespace ravo {

// Counts and offsets are in characters (grapheme clusters); the front end's
// adapter converts to the client's own units.
class InputClient {
public:
    virtual ~InputClient() = default;

    // Read each time it is needed: the same view may move between applications.
    virtual std::optional<std::string> bundleIdentifier() const = 0;
    // Inserts at the caret, replacing the marked text.
    virtual void insertText(const std::string& text) = 0;
    // An empty list with caret 0 removes the marked text.
    virtual void setMarkedText(const std::vector<CompositionSegment>& segments, int caret) = 0;
    // Up to `count` characters before the caret; none when the client cannot tell.
    virtual std::optional<std::string> textBefore(int count) const = 0;
    virtual std::optional<std::string> textAfter(int count) const = 0;
    // False when the characters could not be deleted.
    virtual bool deleteBefore(int count) = 0;
    // None when nothing is selected.
    virtual std::optional<std::string> selectedText() const = 0;
};

}  // namespace ravo
