#pragma once
// The real text engine: Pango over the Noto CJK fonts at 72 dpi, so one point
// is one pixel. Main thread only, like every Pango context.

#include <memory>

#include "platform/drawing/text_engine.h"

namespace platform {

class PangoTextEngine final : public TextEngine {
public:
    PangoTextEngine();
    ~PangoTextEngine() override;
    PangoTextEngine(const PangoTextEngine&) = delete;
    PangoTextEngine& operator=(const PangoTextEngine&) = delete;

    FontMetrics metrics(const Font& font) const override;
    std::shared_ptr<const TextLine> makeLine(std::string_view text, const Font& font) const override;
    std::shared_ptr<const TextLine> truncatedLine(std::string_view text, const Font& font,
                                                  double width) const override;

private:
    struct Fonts;
    std::unique_ptr<Fonts> fonts_;
};

}  // namespace platform
