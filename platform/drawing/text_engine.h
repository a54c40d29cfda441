#pragma once
// Typesetting of single lines: measured once, then drawn as often as needed.

#include <memory>
#include <string>
#include <string_view>

#include "platform/drawing/canvas.h"

namespace platform {

enum class FontDesign { system, monospacedDigit };
enum class FontWeight { regular, medium, semibold };

struct Font {
    double size = 16;
    FontDesign design = FontDesign::system;
    FontWeight weight = FontWeight::regular;
    bool operator==(const Font&) const = default;
};

struct FontMetrics {
    double ascender = 0;
    double descender = 0;  // below the baseline, so zero or negative
    bool operator==(const FontMetrics&) const = default;
};

class TextLine {
public:
    virtual ~TextLine() = default;
    // Typographic advance width and the extents around the baseline.
    virtual double width() const = 0;
    virtual double ascent() const = 0;
    virtual double descent() const = 0;
    // Draws with the baseline's left end at `origin`.
    virtual void draw(Canvas& canvas, Point origin, Color color) const = 0;
};

class TextEngine {
public:
    virtual ~TextEngine() = default;
    virtual FontMetrics metrics(const Font& font) const = 0;
    virtual std::shared_ptr<const TextLine> makeLine(std::string_view text, const Font& font) const = 0;
    // The text cut at its end to at most `width`, ending in the ellipsis "…";
    // null when nothing fits.
    virtual std::shared_ptr<const TextLine> truncatedLine(std::string_view text, const Font& font,
                                                          double width) const = 0;
};

}  // namespace platform
