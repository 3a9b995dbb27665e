/*
 * Fills caller-owned spans with two closed-form curves, checking length and rate before the first
 * write so that a failed call leaves the span untouched.
 */
#include "resonance_core/primitives/frequency_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zrv::ferrin::primitives {
namespace {

// Two is the minimum because both curves divide by n - 1.
bool tableLengthOk(std::size_t n) {
    return n >= 2 && n <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
}

} // namespace

bool generate_base_selectivity_profile(std::span<float> out) {
    const std::size_t n = out.size();
    if (!tableLengthOk(n)) return false;
    // 0.8·log10 of a straight line from 10^0.625 to 10.
    const float lo = std::pow(10.0f, 0.625f);
    const float hi = std::pow(10.0f, 1.0f);
    const float step = static_cast<float>(1.0 / static_cast<double>(n - 1));
    const float k = 0.8f / std::log(10.0f);
    // The line is straight inside the logarithm, so the curve bows upward: the middle bin gets
    // about 0.68, not 0.65.
    for (std::size_t i = 0; i < n; ++i) out[i] = std::log(static_cast<float>(i) * step * (hi - lo) + lo) * k;
    return true;
}

bool generate_sensitivity_frequency_exponents(double sampleRate, std::span<float> out) {
    const std::size_t n = out.size();
    if (!tableLengthOk(n) || !std::isfinite(sampleRate) || !(sampleRate > 0.0)) return false;
    const float nyquist = static_cast<float>(sampleRate * 0.5);
    // Checked again after narrowing, since a finite double can become infinity or zero as a float.
    if (!std::isfinite(nyquist) || !(nyquist > 0.0f)) return false;
    const float step = 1.0f / static_cast<float>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = std::min(static_cast<float>(i) * step, 1.0f) * nyquist;
        // A falling logistic centred on 120 Hz, where the exponent is 8.3 - 3.5 = 4.8.
        out[i] = 8.3f - 7.0f / (1.0f + std::exp((f - 120.0f) * -0.01f));
    }
    return true;
}

} // namespace zrv::ferrin::primitives
