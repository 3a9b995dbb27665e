// The one pixel layout of bitmaps and images: 8 bits per component, premultiplied alpha, 32-bit
// little-endian ARGB, so a pixel's bytes in memory are blue, green, red, alpha; row 0 is the top row.
#pragma once

#include <cstddef>

namespace zrv::platform {

constexpr int bytesPerPixel = 4;
constexpr std::size_t pixelBlue = 0;
constexpr std::size_t pixelGreen = 1;
constexpr std::size_t pixelRed = 2;
constexpr std::size_t pixelAlpha = 3;

// Row stride of a tightly packed buffer of `width` pixels.
constexpr int tightStride(int width) {
    return width * bytesPerPixel;
}

} // namespace zrv::platform
