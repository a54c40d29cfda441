/*
 * Lays text out by arithmetic alone: each character gets an advance from its first scalar and the
 * font size, and a line is the list of those advances. The engine builds the list, whole or cut to
 * a width, and hands it to an immutable line object that sums it once and later draws from it.
 */
#include "platform/drawing/fixed_advance_text_engine.h"

#include <unicode/uchar.h>

#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

class FixedLine final : public TextLine {
public:
    FixedLine(double fontSize, std::vector<double> advances) : fontSize_(fontSize), advances_(std::move(advances)) {
        for (double a : advances_) width_ += a;
    }
    double width() const override { return width_; }
    double ascent() const override { return fontSize_ * FixedAdvanceTextEngine::ascenderFactor; }
    // Positive distance below the baseline, so the negative descender factor is negated: size 20
    // gives 5.
    double descent() const override { return -fontSize_ * FixedAdvanceTextEngine::descenderFactor; }
    // One box per character, so pictures show where each one sits.
    void draw(Canvas& canvas, Point origin, Color color) const override {
        double x = origin.x;
        const double h = fontSize_ * 0.7;
        for (double a : advances_) {
            // A box takes the middle 80% of its advance, which leaves gaps between neighbours: an
            // advance of 10 at x 0 fills 1 to 9. Boxes stand on the baseline, as origin.y is their
            // bottom edge.
            canvas.fillRect(Rect::make(x + a * 0.1, origin.y - h, a * 0.8, h), color);
            x += a;
        }
    }

private:
    double fontSize_;
    std::vector<double> advances_;
    double width_ = 0;
};

}  // namespace

double FixedAdvanceTextEngine::advance(std::string_view character, double fontSize) {
    const std::u32string scalars = text::scalars(character);
    // An empty character takes no room; the check also guards the front() below.
    if (scalars.empty()) return 0;
    // Only the first scalar decides, so combining marks that follow it in the same character add
    // no width.
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(scalars.front()), UCHAR_EAST_ASIAN_WIDTH);
    const bool wide = width == U_EA_WIDE || width == U_EA_FULLWIDTH;
    return wide ? fontSize : fontSize / 2;
}

FontMetrics FixedAdvanceTextEngine::metrics(const Font& font) const {
    return FontMetrics{font.size * ascenderFactor, font.size * descenderFactor};
}

std::shared_ptr<const TextLine> FixedAdvanceTextEngine::makeLine(std::string_view text, const Font& font) const {
    std::vector<double> advances;
    for (const std::string& c : text::characters(text)) advances.push_back(advance(c, font.size));
    return std::make_shared<FixedLine>(font.size, std::move(advances));
}

std::shared_ptr<const TextLine> FixedAdvanceTextEngine::truncatedLine(std::string_view text, const Font& font,
                                                                      double width) const {
    static constexpr std::string_view ellipsis = "…";
    const double ellipsisWidth = advance(ellipsis, font.size);
    std::vector<double> advances;
    // Room for the ellipsis is reserved first. At size 10 and width 20, "ab字" starts at 5, reaches
    // 15 after "ab", and stops because "字" would make 25; the line is 15 wide.
    double used = ellipsisWidth;
    if (used > width) return nullptr;
    for (const std::string& c : text::characters(text)) {
        const double a = advance(c, font.size);
        if (used + a > width) break;
        used += a;
        advances.push_back(a);
    }
    advances.push_back(ellipsisWidth);
    return std::make_shared<FixedLine>(font.size, std::move(advances));
}

}  // namespace platform
