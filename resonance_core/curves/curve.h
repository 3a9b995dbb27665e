// A filter node as a cascade of up to nine second-order sections, grouped for evaluation.
// generate() is pure and allocation-free (the Curve is a fixed-size value); it runs while assets
// are prepared, never on the audio thread, and throws only for a type outside InternalType.
#pragma once

#include "resonance_core/curves/internal_type.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv::ferrin::curves {

struct Parameters {
    float frequency; // centre or corner, Hz
    float gainDb;
    float q;
    float sampleRate; // design rate, Hz
};

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2); a0 is not necessarily 1.
struct RawStage {
    double b0;
    double b1;
    double b2;
    double a0;
    double a1;
    double a2;
};

inline constexpr std::size_t maxCurveStages = 9;
inline constexpr RawStage identityStage{1.0, 0.0, 0.0, 1.0, 0.0, 0.0};

struct Curve {
    // Sections beyond `count` hold identityStage.
    std::array<RawStage, maxCurveStages> stages{identityStage, identityStage, identityStage,
                                                identityStage, identityStage, identityStage,
                                                identityStage, identityStage, identityStage};
    // groupEnd[j]: section j closes a group whose cascade magnitude is summed with the others.
    std::array<bool, maxCurveStages> groupEnd{};
    std::uint64_t count = 0;
};

// Throws std::invalid_argument("Unknown internal curve constructor") for a type above 16.
Curve generate(InternalType type, const Parameters& parameters);

} // namespace zrv::ferrin::curves
