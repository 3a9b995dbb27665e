// Comparing a drawn header bar with its reference render. Pixels may differ by a few levels where
// anti-aliasing differs between Cairo builds; the "?" of the help icon comes from the system font, so
// inside its square only the presence of ink is checked.
#pragma once

#include "issues/header_art.h"
#include "platform/graphics/image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace zrv::issues::testing {

inline constexpr int kChannelTolerance = 6; // per channel, anywhere outside the glyph square

struct Comparison {
    bool sized = false; // the reference exists and has the drawn size
    int worst = 0;      // largest channel difference outside the glyph square
    int glyphInk = 0;   // pixels inside the glyph square that differ clearly from the background
};

inline platform::Image reference(const std::string& name) {
    return platform::Image::readPng(std::string(ZRV_TEST_REFERENCE_DIR) + "/" + name + ".png");
}

// `pixels` holds a bar of `widthUnits` header units drawn at `pixelsPerUnit`, row 0 at its top edge.
inline Comparison compareBar(const std::uint8_t* pixels, int width, int height, int stride,
                             const platform::Image& want, double widthUnits, double pixelsPerUnit) {
    Comparison c;
    if (!want || want.width() != width || want.height() != height) return c;
    c.sized = true;
    const art::Rect box = art::buttonFrame(art::helpIndex, widthUnits);
    const double k = pixelsPerUnit;
    const double left = (box.x + 7 + 1.5) * k, right = (box.x + 7 + art::iconBox - 1.5) * k;
    const double top = (19 + 1.5) * k, bottom = (19 + art::iconBox - 1.5) * k;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* a = pixels + row * stride + x * 4;
            if (x + 1 > left && x < right && row + 1 > top && row < bottom) {
                if (std::abs(a[2] - art::background.red) > 40) ++c.glyphInk;
                continue;
            }
            const std::uint8_t* b = want.pixels() + row * want.stride() + x * 4;
            for (int ch = 0; ch < 4; ++ch)
                c.worst = std::max(c.worst, std::abs(a[ch] - b[ch]));
        }
    return c;
}

} // namespace zrv::issues::testing
