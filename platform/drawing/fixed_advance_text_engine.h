#pragma once
// A text engine with made-up fonts, so layout numbers in tests do not depend on
// the installed fonts: a wide character advances one em, any other half an em;
// every font has ascender 0.8 em and descender -0.25 em.

#include "platform/drawing/text_engine.h"

namespace platform {

class FixedAdvanceTextEngine final : public TextEngine {
public:
    static constexpr double ascenderFactor = 0.8;
    static constexpr double descenderFactor = -0.25;

    // Advance of one character ("…" is narrow).
    static double advance(std::string_view character, double fontSize);

    FontMetrics metrics(const Font& font) const override;
    std::shared_ptr<const TextLine> makeLine(std::string_view text, const Font& font) const override;
    std::shared_ptr<const TextLine> truncatedLine(std::string_view text, const Font& font,
                                                  double width) const override;
};

}  // namespace platform
