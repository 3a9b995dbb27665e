// Renders the knob face of a loaded Skin into a new bitmap, the way the knob view draws it: the design
// space scaled to the bitmap, y down. Main thread; allocates the bitmap.
#pragma once

#include "editor/skin.h"

#include <cstdint>
#include <vector>

namespace zrv::snapshot {

struct FaceOptions {
    double value = 0.5;
    bool on = true;
    bool showValue = true;
    bool pressed = false;
    int scale = 1; // device pixels per design unit
};

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // pixels.h layout, tight rows
};

// False when the bitmap cannot be made.
bool renderFace(monodial::editor::Skin& skin, const FaceOptions& options, Bitmap& out);

} // namespace zrv::snapshot
