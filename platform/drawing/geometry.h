#pragma once
// Points, sizes and rectangles in points (one point is one pixel at 72 dpi).

#include <algorithm>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    static constexpr Rect make(double x, double y, double width, double height) {
        return Rect{{x, y}, {width, height}};
    }

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }

    bool isZero() const { return *this == Rect{}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // A point on the maximum x or y edge lies outside, as on the other platform.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Empty rectangles intersect nothing.
    bool intersects(const Rect& o) const {
        if (isEmpty() || o.isEmpty()) return false;
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    Rect insetBy(double dx, double dy) const {
        return make(origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy);
    }

    bool operator==(const Rect&) const = default;
};

}  // namespace platform
