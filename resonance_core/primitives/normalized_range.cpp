/*
 * Turns a normalized 0 ... 1 position into a range value, and that value into the number to
 * display. Each stage uses the range's own callback when its flag is set and a built-in formula
 * otherwise. The display stage runs the conversion first and passes its failure status straight
 * on. Outputs are written only on success.
 */
#include "resonance_core/primitives/normalized_range.h"

#include <cmath>

namespace zrv::ferrin::primitives {
namespace {

// The order of minimum and maximum is not checked, and a zero or negative step is accepted; it
// turns rounding off.
bool validRange(const NormalizedRange& range) {
    return std::isfinite(range.minimum) && std::isfinite(range.maximum) && std::isfinite(range.step) &&
           std::isfinite(range.skew) && range.skew > 0.0f;
}

} // namespace

RangeStatus convert_from_normalized(const NormalizedRange& range, float normalized, float& value) noexcept {
    if (!std::isfinite(normalized)) return RangeStatus::nonFiniteInput;
    if (!validRange(range)) return RangeStatus::invalidRange;
    const float t = normalized < 0.0f ? 0.0f : std::fmin(1.0f, normalized);

    // A forward callback replaces the whole built-in curve, so skew and symmetric have no effect
    // here, though skew must still be valid.
    if (range.hasForward) {
        if (range.forward == nullptr) return RangeStatus::missingForward;
        float v = 0.0f;
        if (!range.forward(range.forwardContext, range.minimum, range.maximum, t, v))
            return RangeStatus::callbackFailed;
        if (!std::isfinite(v)) return RangeStatus::nonFiniteResult;
        value = v;
        return RangeStatus::ok;
    }

    float result;
    if (range.symmetric) {
        float u = 2.0f * t - 1.0f;
        // Zero is left out because its logarithm is infinite; fabs drops the sign, which is
        // restored below. On 0 ... 100 with skew 0.5, t = 0.75 gives u = 0.5, shaped 0.25 and
        // result 62.5.
        if (u != 0.0f && range.skew != 1.0f) {
            const float shaped = std::exp(std::log(std::fabs(u)) / range.skew);
            u = u < 0.0f ? -shaped : shaped;
        }
        result = (u + 1.0f) * ((range.maximum - range.minimum) * 0.5f) + range.minimum;
    } else {
        float shaped = t;
        if (t > 0.0f && range.skew != 1.0f) shaped = std::exp(std::log(t) / range.skew);
        result = (range.maximum - range.minimum) * shaped + range.minimum;
    }
    if (!std::isfinite(result)) return RangeStatus::nonFiniteResult;
    value = result;
    return RangeStatus::ok;
}

RangeStatus map_normalized_to_display_raw(const NormalizedRange& range, float normalized,
                                          float& display) noexcept {
    float v = 0.0f;
    const RangeStatus converted = convert_from_normalized(range, normalized, v);
    if (converted != RangeStatus::ok) return converted;
    if (!std::isfinite(v)) return RangeStatus::nonFiniteInput;
    if (!validRange(range)) return RangeStatus::invalidRange;

    float r = 0.0f;
    if (range.hasDisplay) {
        if (range.display == nullptr) return RangeStatus::missingDisplay;
        if (!range.display(range.displayContext, range.minimum, range.maximum, v, range.step, r))
            return RangeStatus::callbackFailed;
    } else {
        // Steps are counted from minimum, not from zero: minimum 1, step 0.5 and v = 2.3 give 2.5.
        if (range.step > 0.0f)
            v = std::floor((v - range.minimum) / range.step + 0.5f) * range.step + range.minimum;
        r = range.minimum;
        // Clamping follows rounding because rounding can overshoot: on 0 ... 10 with step 4, 10
        // rounds to 12 and returns to 10. An empty or reversed range yields minimum.
        if (v > range.minimum && range.maximum > range.minimum) r = v <= range.maximum ? v : range.maximum;
    }
    if (!std::isfinite(r)) return RangeStatus::nonFiniteResult;
    display = r;
    return RangeStatus::ok;
}

} // namespace zrv::ferrin::primitives
