/*
 * Turns each bin's frequency into a width, soft-caps it and converts it to a decay e, the weight
 * kept from the previous bin; a smaller width gives more smoothing.
 */
#include "resonance_core/primitives/spatial_coefficients.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace zrv::ferrin::primitives {
namespace {

bool isPositive(float value) { return std::isfinite(value) && value > 0.0f; }
bool isNonNegative(float value) { return std::isfinite(value) && value >= 0.0f; }

} // namespace

bool generate_spatial_coefficients(SpatialDesign d, std::span<SpatialCoefficient> out) {
    const std::size_t n = out.size();
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    if (!isPositive(d.binScale) || !isNonNegative(d.width) || !isPositive(d.referenceHz) ||
        !isPositive(d.sampleRate) || !isNonNegative(d.exponent) || !isPositive(d.widthCap))
        return false;
    const float half = d.sampleRate * 0.5f;
    if (!(half > 0.0f)) return false;
    // scale / i = referenceHz / (frequency of bin i on an n-point axis from 0 to Nyquist).
    const float scale = static_cast<float>(n) * (d.referenceHz / half);
    if (std::isnan(scale) || scale == std::numeric_limits<float>::infinity()) return false;

    if (n == 0) return true;
    out[0] = {1.0f, -0.0f}; // DC is never smoothed
    const double width = d.width;
    const double exponent = d.exponent;
    const double cap = d.widthCap;
    const double binScale = d.binScale;
    for (std::size_t i = 1; i < n; ++i) {
        double x = static_cast<double>(scale) / static_cast<double>(i);
        // Bends only bins above referenceHz; an exponent of 0 holds their width constant, while
        // below it the uncapped width follows 1 / frequency.
        if (x < 1.0) x = std::pow(x, exponent);
        const double y = x * width;
        // Soft cap: y = cap gives cap / 2, and larger y approaches cap.
        const double z = y * std::fabs(1.0 / (y / cap + 1.0));
        const double e = std::exp(z / binScale * (-2.0 * std::numbers::pi));
        // The pair has unit gain for a constant input; width 0 gives e = 1, so the output just
        // repeats the previous bin's.
        out[i] = {static_cast<float>(1.0 - e), -static_cast<float>(e)};
    }
    return true;
}

} // namespace zrv::ferrin::primitives
