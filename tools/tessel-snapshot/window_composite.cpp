/*
 * Draws a window and its visible descendants into one bitmap, placed as on the screen. It first
 * collects the windows, then takes the union of their outer frames to size the picture, fills that
 * with the desktop colour, and finally paints each window in turn. Parents are collected before
 * their children, so a child is painted over its parent. Frames are in screen points with y up
 * while bitmap rows run down, so each vertical position is measured from the highest edge.
 */
#include "tools/tessel-snapshot/window_composite.h"

#include "platform/graphics/context.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zrv::snapshot {

namespace {

// A hidden child is left out together with everything below it. The starting window is added
// without a visibility test.
void collect(platform::Window& w, std::vector<platform::Window*>& out) {
    out.push_back(&w);
    for (platform::Window* child : w.childWindows())
        if (child->isVisible()) collect(*child, out);
}

// Source over destination, both premultiplied.
void blend(const platform::Bitmap& src, platform::Bitmap& dst, int left, int top) {
    // Pixels that fall outside the destination are skipped, so left and top may be negative.
    for (int y = 0; y < src.height; ++y) {
        const int dy = top + y;
        if (dy < 0 || dy >= dst.height) continue;
        for (int x = 0; x < src.width; ++x) {
            const int dx = left + x;
            if (dx < 0 || dx >= dst.width) continue;
            const std::uint8_t* s = src.pixels.data() + y * src.stride + x * 4;
            std::uint8_t* d = dst.pixels.data() + dy * dst.stride + dx * 4;
            // The share of the destination that shows through; + 127 rounds the division to the
            // nearest value. With alpha 128, source 100 and destination 200, keep is 127 and
            // (25400 + 127) / 255 is 100, so the result is 200. A premultiplied colour is at most
            // its alpha, which keeps the sum within 255.
            const int keep = 255 - s[3];
            for (int c = 0; c < 4; ++c)
                d[c] = static_cast<std::uint8_t>(s[c] + (d[c] * keep + 127) / 255);
        }
    }
}

// What a window manager adds above a titled window.
constexpr double kTitleBar = 24;
constexpr platform::Color kTitleFill{222, 222, 222};
constexpr platform::Color kTitleRule{190, 190, 190};
constexpr platform::Color kTitleText{40, 40, 40};

// The window's frame with its title bar, in screen coordinates (y up).
platform::Rect outer(const platform::Window& w) {
    // With y up, the origin is the bottom edge, so a larger height moves only the top edge and the
    // content stays in place.
    platform::Rect f = w.frame();
    if (w.style() & platform::kWindowStyleTitled) f.height += kTitleBar;
    return f;
}

// Draws the title bar above `w`, whose content's top-left corner lands at pixel (left, top).
void drawTitleBar(const platform::Window& w, platform::Bitmap& out, int left, int top, double scale) {
    // The context counts y up from the bitmap's bottom edge, so the origin is moved to the bar's
    // top edge and y is then flipped. With a height of 400, top 60 and scale 2, the origin is at
    // 400 - 60 + 48 = 388, which is row 12, or 48 pixels above the content.
    auto g = platform::GraphicsContext::overBitmap(out.pixels.data(), out.width, out.height, out.stride);
    if (!g) return;
    // y down in points from the title bar's top-left corner.
    g->translate(left, out.height - top + kTitleBar * scale);
    g->scale(scale, -scale);
    const platform::Rect bar{0, 0, w.frame().width, kTitleBar};
    g->setFillColor(kTitleFill);
    g->fillRect(bar);
    g->setFillColor(kTitleRule);
    g->fillRect({0, kTitleBar - 1, bar.width, 1});
    g->drawText(w.title(), platform::Font::system(13, platform::FontWeight::semibold), kTitleText, bar);
    g->flush();
}

} // namespace

bool composeWindows(const platform::Headless& backend, platform::Window& window, double scale, double margin,
                    platform::Bitmap& out) {
    std::vector<platform::Window*> windows;
    collect(window, windows);
    // Screen coordinates have y up; the picture's rows go down from the highest edge.
    double left = 1e300, right = -1e300, bottom = 1e300, top = -1e300;
    // The list holds at least the starting window, so real edges replace the huge start values.
    for (const platform::Window* w : windows) {
        const platform::Rect f = outer(*w);
        left = std::min(left, f.minX()), right = std::max(right, f.maxX());
        bottom = std::min(bottom, f.minY()), top = std::max(top, f.maxY());
    }
    left -= margin, right += margin, bottom -= margin, top += margin;
    // An untitled window of 157 x 159 points with margin 12 at scale 2 gives 362 x 366 pixels.
    out.width = static_cast<int>(std::lround((right - left) * scale));
    out.height = static_cast<int>(std::lround((top - bottom) * scale));
    if (out.width <= 0 || out.height <= 0) return false;
    out.stride = out.width * 4;
    out.pixels.assign(static_cast<std::size_t>(out.stride) * out.height, 0);
    // Pixels are stored as blue, green, red, alpha. The opaque alpha stays 255 through each blend.
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = kDesktop.blue;
        out.pixels[i + 1] = kDesktop.green;
        out.pixels[i + 2] = kDesktop.red;
        out.pixels[i + 3] = 255;
    }
    for (platform::Window* w : windows) {
        const platform::Bitmap b = backend.render(*w, scale);
        if (b.width <= 0) return false;
        // The plain frame, without the title bar, because the rendered bitmap is placed at the
        // content's top-left corner. With the highest edge at 500, a frame top at 464 and scale 2,
        // the first row is 72.
        const platform::Rect f = w->frame();
        const int x = static_cast<int>(std::lround((f.minX() - left) * scale));
        const int y = static_cast<int>(std::lround((top - f.maxY()) * scale));
        if (w->style() & platform::kWindowStyleTitled) drawTitleBar(*w, out, x, y, scale);
        blend(b, out, x, y);
    }
    return true;
}

} // namespace zrv::snapshot
