/*
 * Range-checks the six display controls as one group, then maps detection exponentially, attack
 * and release on logarithmic time scales and the rest by plain scaling.
 */
#include "resonance_core/primitives/display_controls.h"

#include <cmath>

namespace zrv::ferrin::primitives {
namespace {

// The float nearest ln 10 / 20: turns decibels into a natural exponent.
constexpr float decibelToNatural = 0.115129255f;

// NaN fails both comparisons, so it is rejected without a separate finiteness test.
bool knob(float value) { return value >= 0.0f && value <= 10.0f; }

bool positiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

} // namespace

bool transform_display_controls(DisplayRawControls c, CoreControlScalars& scalars) noexcept {
    const bool valid = std::isfinite(c.detection) && std::fabs(c.detection) <= 18.0f && knob(c.detail) &&
                       knob(c.baseline) && knob(c.attack) && knob(c.release) && c.mixPercent >= 0.0f &&
                       c.mixPercent <= 100.0f;
    if (!valid) return false;

    // Detection 0 means 49 dB, a factor of about 282; the ends, -18 and 18, give -32 and 130 dB.
    const float detectionScale = std::exp((4.5f * c.detection + 49.0f) * decibelToNatural);

    const float attackLow = std::log(25.0f);
    const float attackMs = std::exp(c.attack * 0.1f * (std::log(60000.0f) - attackLow) + attackLow);

    const float releaseLow = std::log(10.0f);
    // The 1.2 power keeps the lower half of the knob shorter: 5 gives about 326 ms, against 548 ms
    // on a purely logarithmic scale.
    const float releaseMs =
        std::exp(std::pow(c.release * 0.1f, 1.2f) * (std::log(30000.0f) - releaseLow) + releaseLow);

    if (!positiveFinite(detectionScale) || !positiveFinite(attackMs) || !positiveFinite(releaseMs)) return false;

    scalars = {detectionScale, c.detail * 0.1f, c.baseline * 0.1f, attackMs, releaseMs, c.mixPercent * 0.01f};
    return true;
}

} // namespace zrv::ferrin::primitives
