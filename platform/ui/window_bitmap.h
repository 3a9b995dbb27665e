// The one render path of every backend: a window drawn through platform/graphics into premultiplied ARGB32
// pixels of our own (bytes B, G, R, A, row 0 at the top), which a backend writes to PNG or puts on screen.
// UI thread only; allocates the pixels.
#pragma once

#include "platform/graphics/geometry.h"

#include <cstdint>
#include <vector>

namespace zrv::platform {

class Window;

struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;
    // Straight-alpha colour of one pixel; transparent black outside the bitmap.
    Color at(int x, int y) const;
};

// The window's views at `scale` pixels per point over a transparent background; empty for a scale that is
// not positive and finite or an empty window. Clears the window's redraw requests.
Bitmap renderWindow(Window& window, double scale = 1);

} // namespace zrv::platform
