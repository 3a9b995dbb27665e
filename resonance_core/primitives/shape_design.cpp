/*
 * Bends each control with a power curve, then interpolates logarithmically, so equal steps of the
 * bent control multiply a width by equal factors.
 */
#include "resonance_core/primitives/shape_design.h"

#include <cmath>

namespace zrv::ferrin::primitives {
namespace {

bool isUnit(float value) { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

// Logarithmic interpolation from lo to hi (natural logarithms, float).
float logLerp(float lo, float hi, float t) { return std::exp(std::log(lo) + (std::log(hi) - std::log(lo)) * t); }

} // namespace

bool design_shape(ShapeControls controls, ShapeDesign& out) {
    if (!isUnit(controls.detailShape) || !isUnit(controls.baselineShape) || controls.mode > 1) return false;
    const float p = std::pow(controls.detailShape, 0.7f);
    // A control of 0.5 becomes 0.25, so the baseline width is 9 · 20^0.25, about 19.
    const float s = std::pow(controls.baselineShape, 2.0f);
    const float hi = controls.mode == 0 ? 800.0f : 1200.0f;
    out.detailWidth = logLerp(15.0f, hi, p);
    out.baselineWidth = logLerp(9.0f, 180.0f, s);
    // Falls as the detail width grows: p = 0 gives 1 − 0.01 = 0.99, p = 1 gives 1 − 1 = 0.
    out.widthExponent = 1.0f - logLerp(0.01f, 1.0f, p);
    out.detailCap = 2.0f * hi;
    out.baselineCap = 360.0f;
    out.referenceHz = 1000.0f;
    return true;
}

} // namespace zrv::ferrin::primitives
