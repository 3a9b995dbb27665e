// Plain value records of 2-D drawing: points, sizes, rectangles, affine matrices and 8-bit sRGB colours.
// No behaviour beyond a few constexpr helpers; any thread, never allocates.
#pragma once

#include <cstdint>

namespace zrv::platform {

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Origin and extent in the current user space; the origin is the corner with the smallest x and y.
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    constexpr double minX() const { return x; }
    constexpr double minY() const { return y; }
    constexpr double maxX() const { return x + width; }
    constexpr double maxY() const { return y + height; }
    constexpr double midX() const { return x + width * 0.5; }
    constexpr double midY() const { return y + height * 0.5; }
    constexpr Rect insetBy(double dx, double dy) const {
        return {x + dx, y + dy, width - 2.0 * dx, height - 2.0 * dy};
    }
    constexpr bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// 8-bit sRGB components (value over 255), straight (not premultiplied) alpha.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

} // namespace zrv::platform
