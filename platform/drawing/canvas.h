#pragma once
// Drawing into image surfaces with Cairo; the origin is the top left, y grows downwards.

#include <cairo.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/drawing/colors.h"
#include "platform/drawing/geometry.h"

namespace platform {

// An ARGB image, one pixel per point; owns its Cairo surface.
class ImageSurface {
public:
    // Sizes are rounded up to whole pixels; at least 1 × 1.
    explicit ImageSurface(Size size);
    ~ImageSurface();
    ImageSurface(ImageSurface&& other) noexcept;
    ImageSurface& operator=(ImageSurface&& other) noexcept;
    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

    int width() const;
    int height() const;
    cairo_surface_t* surface() const { return surface_; }
    // Throws std::runtime_error naming the path when the file cannot be written.
    void writePNG(const std::filesystem::path& path) const;
    // Alpha of one pixel, 0 to 255 (for checks of what was drawn).
    int alphaAt(int x, int y) const;

private:
    cairo_surface_t* surface_ = nullptr;
};

// Pixel size of a PNG file, none when it cannot be read.
std::optional<Size> pngSize(const std::filesystem::path& path);

class Canvas {
public:
    explicit Canvas(ImageSurface& image);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* context() const { return cr_; }

    void fillRect(const Rect& rect, Color color);
    void fillRoundedRect(const Rect& rect, double radius, Color color);
    void strokeRoundedRect(const Rect& rect, double radius, double lineWidth, Color color);

    // Shifts the origin until the guard goes out of scope.
    class Translation {
    public:
        Translation(Canvas& canvas, double dx, double dy);
        ~Translation();
        Translation(const Translation&) = delete;
        Translation& operator=(const Translation&) = delete;

    private:
        Canvas& canvas_;
    };

private:
    void roundedPath(const Rect& rect, double radius);
    cairo_t* cr_;
};

enum class SymbolWeight { regular, semibold };

// A vector symbol drawn at its own size, like the other platform's symbol images.
class SymbolImage {
public:
    // "chevron.up", "chevron.down", "chevron.left" and "chevron.right"; none for other names.
    static std::optional<SymbolImage> named(std::string_view name, double pointSize, SymbolWeight weight);

    Size size() const { return size_; }
    void draw(Canvas& canvas, Point origin, Color color) const;

private:
    enum class Direction { up, down, left, right };
    SymbolImage(Direction direction, double pointSize, SymbolWeight weight);
    Direction direction_;
    double pointSize_;
    SymbolWeight weight_;
    Size size_;
};

}  // namespace platform
