/*
 * Draws rectangles, rounded rectangles and chevrons with Cairo into images held in memory, which
 * can be written as PNG or probed for a pixel's alpha. An ImageSurface owns the pixels, a Canvas
 * built on it holds the Cairo context, and Translation and SymbolImage work through that context.
 * The drawing functions set their own colour, so none depends on what was drawn before; the
 * transform is shared, and a Translation shifts whatever is drawn while it lives.
 */
#include "platform/drawing/canvas.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace platform {

ImageSurface::ImageSurface(Size size) {
    // Each side is rounded up and kept within 1 to 16384: 10.2 gives 11, 0 gives 1 and 20000 gives
    // 16384. The upper limit is applied before the cast, since converting a double too large for
    // int is undefined.
    const int w = std::max(1, static_cast<int>(std::ceil(std::min(size.width, 16384.0))));
    const int h = std::max(1, static_cast<int>(std::ceil(std::min(size.height, 16384.0))));
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports failure through the status of a surface object, not through a null pointer.
    // That object is released here because the destructor does not run when a constructor throws.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        throw std::runtime_error("cannot create an image surface");
    }
}

ImageSurface::~ImageSurface() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
}

// The source is left with null, which its destructor skips, so the surface is released once.
ImageSurface::ImageSurface(ImageSurface&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

ImageSurface& ImageSurface::operator=(ImageSurface&& other) noexcept {
    // Without this test, a self-assignment would destroy the surface and then keep the dangling
    // pointer.
    if (this != &other) {
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
        surface_ = std::exchange(other.surface_, nullptr);
    }
    return *this;
}

int ImageSurface::width() const { return cairo_image_surface_get_width(surface_); }
int ImageSurface::height() const { return cairo_image_surface_get_height(surface_); }

void ImageSurface::writePNG(const std::filesystem::path& path) const {
    cairo_surface_flush(surface_);
    if (cairo_surface_write_to_png(surface_, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot write the image " + path.string());
    }
}

int ImageSurface::alphaAt(int x, int y) const {
    // A point outside the image counts as fully transparent.
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // An ARGB32 pixel is a 32-bit number in native byte order with alpha in its top 8 bits, so the
    // shift works on any machine: 0x80800000 gives 128. Rows are `stride` bytes apart, which may
    // be more than four times the width.
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return static_cast<int>(pixel >> 24);
}

// Decodes the whole image to learn its size. A file that cannot be read gives no size, and the
// error surface Cairo returns for it is released like any other.
std::optional<Size> pngSize(const std::filesystem::path& path) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    std::optional<Size> size;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        size = Size{static_cast<double>(cairo_image_surface_get_width(image)),
                    static_cast<double>(cairo_image_surface_get_height(image))};
    }
    cairo_surface_destroy(image);
    return size;
}

Canvas::Canvas(ImageSurface& image) : cr_(cairo_create(image.surface())) {}

Canvas::~Canvas() { cairo_destroy(cr_); }

static void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void Canvas::fillRect(const Rect& rect, Color color) {
    setColor(cr_, color);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_fill(cr_);
}

void Canvas::roundedPath(const Rect& rect, double radius) {
    // The radius is limited to half the shorter side, so that corners cannot overlap: 8 on a 40 by
    // 10 rectangle becomes 5. A negative radius gives square corners.
    const double r = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    const double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    constexpr double quarter = std::numbers::pi / 2;
    // Starts afresh, so no line is drawn from an earlier current point. The arcs run clockwise
    // from the top right, and cairo_arc joins each to the one before with a straight line, which
    // makes the sides.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x1 - r, y0 + r, r, -quarter, 0);
    cairo_arc(cr_, x1 - r, y1 - r, r, 0, quarter);
    cairo_arc(cr_, x0 + r, y1 - r, r, quarter, 2 * quarter);
    cairo_arc(cr_, x0 + r, y0 + r, r, 2 * quarter, 3 * quarter);
    cairo_close_path(cr_);
}

void Canvas::fillRoundedRect(const Rect& rect, double radius, Color color) {
    setColor(cr_, color);
    roundedPath(rect, radius);
    cairo_fill(cr_);
}

// The line is centred on the path, so half of `lineWidth` falls outside `rect`.
void Canvas::strokeRoundedRect(const Rect& rect, double radius, double lineWidth, Color color) {
    setColor(cr_, color);
    roundedPath(rect, radius);
    cairo_set_line_width(cr_, lineWidth);
    cairo_stroke(cr_);
}

Canvas::Translation::Translation(Canvas& canvas, double dx, double dy) : canvas_(canvas) {
    // Saving and restoring work as a stack, so nested translations add up and must end in reverse
    // order. The restore also drops other state set on the context meanwhile, such as a line
    // width.
    cairo_save(canvas_.cr_);
    cairo_translate(canvas_.cr_, dx, dy);
}

Canvas::Translation::~Translation() { cairo_restore(canvas_.cr_); }

std::optional<SymbolImage> SymbolImage::named(std::string_view name, double pointSize, SymbolWeight weight) {
    static constexpr std::pair<std::string_view, Direction> names[] = {
        {"chevron.up", Direction::up},
        {"chevron.down", Direction::down},
        {"chevron.left", Direction::left},
        {"chevron.right", Direction::right},
    };
    for (const auto& [known, direction] : names) {
        if (known == name) return SymbolImage(direction, pointSize, weight);
    }
    return std::nullopt;
}

// A chevron is 0.8 em long across its opening and 0.45 em deep, whole points.
SymbolImage::SymbolImage(Direction direction, double pointSize, SymbolWeight weight)
    : direction_(direction), pointSize_(pointSize), weight_(weight) {
    // At 13 points, 10.4 becomes 11 across and 5.85 becomes 6 deep, so an up chevron measures 11
    // by 6 and a left one 6 by 11.
    const double across = std::ceil(pointSize * 0.8);
    const double deep = std::ceil(pointSize * 0.45);
    const bool vertical = direction == Direction::up || direction == Direction::down;
    size_ = vertical ? Size{across, deep} : Size{deep, across};
}

void SymbolImage::draw(Canvas& canvas, Point origin, Color color) const {
    cairo_t* cr = canvas.context();
    const double line = pointSize_ * (weight_ == SymbolWeight::semibold ? 0.14 : 0.1);
    // Half the line width is kept free on every side, so the round caps and the round tip stay
    // within `size_`.
    const double inset = line / 2;
    const double x0 = origin.x + inset, y0 = origin.y + inset;
    const double x1 = origin.x + size_.width - inset, y1 = origin.y + size_.height - inset;
    const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    // Keeps the round caps, the joins and the line width from leaking into later drawing on the
    // same canvas.
    cairo_save(cr);
    setColor(cr, color);
    cairo_set_line_width(cr, line);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (direction_) {
        case Direction::up:
            cairo_move_to(cr, x0, y1), cairo_line_to(cr, mx, y0), cairo_line_to(cr, x1, y1);
            break;
        case Direction::down:
            cairo_move_to(cr, x0, y0), cairo_line_to(cr, mx, y1), cairo_line_to(cr, x1, y0);
            break;
        case Direction::left:
            cairo_move_to(cr, x1, y0), cairo_line_to(cr, x0, my), cairo_line_to(cr, x1, y1);
            break;
        case Direction::right:
            cairo_move_to(cr, x0, y0), cairo_line_to(cr, x1, my), cairo_line_to(cr, x0, y1);
            break;
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace platform
