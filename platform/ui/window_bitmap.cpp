/*
 * Turns a window into pixels and reads single colours back. The graphics context draws straight
 * into the bitmap's own vector, so the buffer is sized before the context is made and stays put
 * until the flush.
 */
#include "platform/ui/window_bitmap.h"

#include "platform/graphics/context.h"
#include "platform/graphics/pixels.h"
#include "platform/ui/window.h"

#include <cmath>

namespace zrv::platform {

Color Bitmap::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    const std::uint8_t* p =
        pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    const int a = p[pixelAlpha];
    // Undoes the premultiplication, rounding to nearest: value 64 at alpha 128 gives (16320 + 64)
    // / 128 = 128. Alpha 0 would divide by zero.
    auto straight = [a](int v) { return static_cast<std::uint8_t>(a == 0 ? 0 : (v * 255 + a / 2) / a); };
    return {straight(p[pixelRed]), straight(p[pixelGreen]), straight(p[pixelBlue]),
            static_cast<std::uint8_t>(a)};
}

Bitmap renderWindow(Window& window, double scale) {
    Bitmap bitmap;
    // The negated test also catches NaN.
    if (!(scale > 0) || !std::isfinite(scale)) return bitmap;
    const Rect f = window.frame();
    const double w = std::ceil(f.width * scale), h = std::ceil(f.height * scale);
    if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384)) return bitmap;
    bitmap.width = static_cast<int>(w);
    bitmap.height = static_cast<int>(h);
    bitmap.stride = tightStride(bitmap.width);
    bitmap.pixels.assign(static_cast<std::size_t>(bitmap.stride) * static_cast<std::size_t>(bitmap.height),
                         0);
    auto context =
        GraphicsContext::overBitmap(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.stride);
    // A fresh bitmap, because this one already has its size set.
    if (!context) return Bitmap{};
    context->scale(scale, scale);
    window.draw(*context);
    context->flush();
    return bitmap;
}

} // namespace zrv::platform
