// Maps the two 0 … 1 shape controls and the mode onto the widths of the detail and baseline
// frequency smoothers. Pure; runs at asset build time; nothing is written on failure.
#pragma once

#include <cstdint>

namespace zrv::ferrin::primitives {

struct ShapeControls {
    float detailShape;   // 0 … 1
    float baselineShape; // 0 … 1
    std::uint32_t mode;  // 0 or 1
};

struct ShapeDesign {
    float detailWidth;   // 15 … 800 (mode 0) or 15 … 1200 (mode 1), at referenceHz
    float baselineWidth; // 9 … 180, at referenceHz
    float widthExponent; // 0 … 0.99, flattens the widths above referenceHz
    float detailCap;     // soft cap of the detail width
    float baselineCap;   // soft cap of the baseline width
    float referenceHz;
};

bool design_shape(ShapeControls controls, ShapeDesign& out);

} // namespace zrv::ferrin::primitives
