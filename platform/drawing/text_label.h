#pragma once
// A non-editable one-line text label.

#include <memory>
#include <string>

#include "platform/drawing/panel.h"
#include "platform/drawing/text_engine.h"

namespace platform {

class TextLabel final : public View {
public:
    enum class Alignment { left, centre };

    // The engine and the desktop outlive the label.
    TextLabel(const TextEngine& engine, const Desktop& desktop);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    const Font& font() const { return font_; }
    void setFont(Font font);
    SystemColor textColor = SystemColor::label;
    Alignment alignment = Alignment::left;

    // The height and width the text needs: the font's line height, whole points.
    Size fittingSize() const;
    void sizeToFit();

    void draw(Canvas& canvas) override;

private:
    const TextEngine& engine_;
    const Desktop& desktop_;
    std::string text_;
    Font font_;
    std::shared_ptr<const TextLine> line_;
};

}  // namespace platform
