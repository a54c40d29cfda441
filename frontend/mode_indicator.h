#pragma once
// The square beside the caret that shows the new input mode for a moment and
// then fades away.

#include <memory>
#include <string>

#include "core/display_names.h"
#include "core/key_input.h"
#include "frontend/floating_panel.h"
#include "platform/drawing/text_label.h"
#include "platform/main_loop.h"

namespace ravo {

class ModeIndicatorController {
public:
    static constexpr double shownFor = 0.9;
    static constexpr double fadeDuration = 0.2;
    static constexpr double verticalGap = 4;

    // The loop, the desktop and the engine outlive the controller.
    ModeIndicatorController(platform::MainLoop& loop, platform::Desktop& desktop, const platform::TextEngine& engine);
    ~ModeIndicatorController();
    ModeIndicatorController(const ModeIndicatorController&) = delete;
    ModeIndicatorController& operator=(const ModeIndicatorController&) = delete;

    // The size the indicator scales from: the candidate font size.
    double textSize = 16;

    // Shows `glyph` at the anchor (the mouse pointer for a zero rectangle) for
    // 0.9 s, then fades it out over 0.2 s.
    void show(const std::string& glyph, const std::string& spokenName, platform::Rect anchor);
    void hide();

    FloatingPanel& panel();
    bool isVisible() const { return panel_ && panel_->isVisible(); }
    const platform::TextLabel& label() const { return label_; }

    // Side of the square and the glyph's point size for a text size.
    static double side(double textSize);
    static double glyphSize(double textSize);

private:
    class BorderedView final : public platform::View {
    public:
        explicit BorderedView(const platform::Desktop& desktop) : desktop_(desktop) {}
        void draw(platform::Canvas& canvas) override;

    private:
        const platform::Desktop& desktop_;
    };

    void fadeOut();

    platform::MainLoop& loop_;
    platform::Desktop& desktop_;
    platform::TextLabel label_;
    BorderedView content_;
    std::unique_ptr<FloatingPanel> panel_;
    platform::Cancellable dismissal_;
    std::shared_ptr<ModeIndicatorController*> self_;
};

}  // namespace ravo
