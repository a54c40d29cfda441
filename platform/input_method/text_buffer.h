#pragma once
// A client text view in memory, counted in UTF-16 units as clients are: text
// with a selection and marked text with its attribute runs. The hosts that
// have no text view of their own (the scripted host, the terminal) use it.

#include <functional>
#include <string>

#include "platform/input_method/input_method.h"

namespace platform {

class TextBuffer final : public ClientText {
public:
    std::optional<std::string> bundle;
    // Whether attributesAt gives a rectangle (some clients give none).
    bool reportsCaretRect = true;
    // How many times the rectangle was asked for.
    mutable int rectQueries = 0;
    // Each call the input method made, as a line, once it took effect (for transcripts).
    std::function<void(const std::string&)> log;

    std::string text() const;
    std::string markedText() const;
    const AttributedText& markedAttributes() const { return markedText_; }
    void setText(const std::string& text);  // caret at the end, nothing marked
    void select(Range range) { selection_ = range; }
    // Moves the caret by characters (UTF-16 units here) within the text, dropping the selection.
    void moveCaret(std::int64_t to);

    std::optional<std::string> bundleIdentifier() const override { return bundle; }
    void insertText(const std::string& text, Range replacement) override;
    void setMarkedText(const AttributedText& text, Range selection, Range replacement) override;
    Range markedRange() const override { return marked_; }
    Range selectedRange() const override { return selection_; }
    std::int64_t length() const override { return static_cast<std::int64_t>(text_.size()); }
    std::optional<std::string> attributedSubstring(Range range) const override;
    void attributesAt(std::int64_t index, Rect& lineRect) const override;

private:
    Range replaced(Range replacement) const;
    void note(const std::string& line) const {
        if (log) log(line);
    }
    std::u16string text_;
    Range marked_{Range::notFound, 0};
    Range selection_{0, 0};
    AttributedText markedText_;
};

}  // namespace platform
