// Per-bin attack and release smoothing coefficients, frame-rate aware, slower at low frequencies.
// Pure; writes the caller's span; nothing is written on failure.
#pragma once

#include <cstdint>
#include <span>

namespace zrv::ferrin::primitives {

struct TemporalCoefficients {
    float attackCoef;
    float attackRate; // 1 − attackCoef
    float releaseCoef;
    float releaseRate; // 1 − releaseCoef
};

struct TemporalDesign {
    float attackMs;  // positive
    float releaseMs; // positive
    std::uint32_t mode; // 0 or 1 (1: four times longer before limiting)
    double sampleRate;  // positive
    std::int32_t windowLength; // > 0
    std::int32_t overlap;      // > 0
    std::int32_t bins;         // >= 0, must equal the output length
};

bool generate_temporal_coefficients(TemporalDesign design, std::span<TemporalCoefficients> out);

} // namespace zrv::ferrin::primitives
