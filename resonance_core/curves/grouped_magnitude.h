// Magnitude of a Curve on a frequency grid: the cascade magnitude of each group, summed, scaled
// by any trailing sections after the last group. Writes into the caller's span; no allocation.
#pragma once

#include "resonance_core/curves/curve.h"
#include "resonance_core/curves/internal_type.h"

#include <cstdint>
#include <span>

namespace zrv::ferrin::curves {

struct ResponseOptions {
    bool flat = false; // true: the node is disabled, its magnitude is 1 everywhere
    float gainDb = 0.0f;
};
static_assert(sizeof(ResponseOptions) == 8);

struct MagnitudeReport {
    // 0 success, 1 the frequency and output spans differ in length, 2 the curve has >= 10 sections.
    std::int32_t status = 0;
    std::uint64_t written = 0;
    // Section responses that were NaN at the first frequency and replaced by the DC value.
    std::int32_t repairedStages = 0;
};

inline constexpr std::int32_t magnitudeOk = 0;
inline constexpr std::int32_t magnitudeLengthMismatch = 1;
inline constexpr std::int32_t magnitudeTooManyStages = 2;

MagnitudeReport evaluateGroupedMagnitude(const Curve& curve, InternalType type,
                                         std::span<const float> frequencies, float sampleRate,
                                         std::span<float> out, ResponseOptions options);

} // namespace zrv::ferrin::curves
