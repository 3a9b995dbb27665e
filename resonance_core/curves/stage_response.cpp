/*
 * Evaluates a section's transfer function on the unit circle, working in double and narrowing only
 * the final quotient to float.
 */
#include "resonance_core/curves/stage_response.h"

#include <cmath>

namespace zrv::ferrin::curves {

Complex32 stageResponse(const RawStage& stage, float omega) {
    const double w = omega;
    const double s = std::sin(w);
    const double c = std::cos(w);
    // z^-1 = (c, -s), z^-2 = (c² - s², -2sc).
    const double z1re = c;
    const double z1im = -s;
    const double z2re = c * c - s * s;
    const double z2im = -2.0 * s * c;
    const double nre = stage.b0 + stage.b1 * z1re + stage.b2 * z2re;
    const double nim = stage.b1 * z1im + stage.b2 * z2im;
    const double dre = stage.a0 + stage.a1 * z1re + stage.a2 * z2re;
    const double dim = stage.a1 * z1im + stage.a2 * z2im;
    // The division multiplies by the conjugate of the denominator. Nothing guards a zero norm;
    // evaluateGroupedMagnitude replaces the resulting NaN, but only at the first frequency.
    const double norm = dre * dre + dim * dim;
    return {static_cast<float>((nre * dre + nim * dim) / norm), static_cast<float>((nim * dre - nre * dim) / norm)};
}

float magnitude(Complex32 value) { return std::sqrt(value.re * value.re + value.im * value.im); }

} // namespace zrv::ferrin::curves
