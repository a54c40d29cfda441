#pragma once
// One IBus input context as the controller's client text. IBus keeps the
// preedit apart from the client's text and tells the engine only the text
// around the caret (when the client offers it) and the caret rectangle, so
// this object keeps that picture: the surrounding text with its caret and
// anchor, the preedit shown at the caret, and what the engine did to them
// since the client last reported. Ranges count UTF-16 units of the text with
// the preedit in it.

#include <ibus.h>

#include <functional>
#include <string>

#include "platform/input_method/input_method.h"

namespace platform::ibus {

class IBusClientText final : public ClientText {
public:
    // Screen rectangles from IBus (origin top left) to the desktop's (origin
    // bottom left, over a screen of this height).
    using ScreenHeight = std::function<double()>;

    // The engine outlives this object's use (the instance drops it first).
    IBusClientText(IBusEngine* engine, ScreenHeight screenHeight);

    // What the client reported.
    void setSurrounding(const std::string& text, unsigned cursorChars, unsigned anchorChars);
    void setCursorLocation(int x, int y, int w, int h);
    void setContentType(unsigned purpose, unsigned hints);
    bool isSecure() const { return secure_; }
    bool knowsCaret() const { return !caret_.isZero(); }
    // Whether the client reports its text (the engine asked and it answered).
    bool hasSurrounding() const { return hasSurrounding_; }
    // Whether the context has focus: out of it nothing is committed (the
    // daemon committed the preedit when focus left).
    void setFocused(bool focused) { focused_ = focused; }
    // The engine is going away: calls into it stop.
    void detach() { engine_ = nullptr; }
    // The application the context belongs to, as the program's settings name it.
    void setApplication(std::optional<std::string> identifier) { application_ = std::move(identifier); }

    // Deletes the character before the caret as BackSpace would, where the
    // client's report says there is one and nothing is selected or composed;
    // false (nothing sent) otherwise.
    bool deleteCharacterBeforeCaret();

    std::optional<std::string> bundleIdentifier() const override { return application_; }
    void insertText(const std::string& text, Range replacement) override;
    void setMarkedText(const AttributedText& text, Range selection, Range replacement) override;
    Range markedRange() const override;
    Range selectedRange() const override;
    std::int64_t length() const override;
    std::optional<std::string> attributedSubstring(Range range) const override;
    void attributesAt(std::int64_t index, Rect& lineRect) const override;

    // The preedit attribute list for marked text runs (exposed for the tests of the mapping).
    static IBusAttrList* attributes(const AttributedText& text);
    // The preedit IBus is given for marked text, with the caret (UTF-16
    // units) moved along. IBus commits the preedit as it stands when the
    // context loses focus, so raw input goes without the engine's display
    // spaces: a click elsewhere leaves the letters typed ("nihao", not "ni hao").
    static AttributedText preedit(const AttributedText& marked, std::int64_t& caret);

private:
    std::u16string whole() const;
    // Removes a range of the surrounding text (outside the preedit) from the client.
    void deleteSurrounding(Range range);
    void showPreedit();

    IBusEngine* engine_;
    ScreenHeight screenHeight_;
    std::u16string surrounding_;
    std::int64_t cursor_ = 0;  // in the surrounding text, UTF-16 units
    std::int64_t anchor_ = 0;
    bool hasSurrounding_ = false;
    AttributedText marked_;
    Range markedSelection_{0, 0};
    Rect caret_;  // desktop coordinates
    bool secure_ = false;
    bool focused_ = false;
    std::optional<std::string> application_;
};

}  // namespace platform::ibus
