// One-pole smoothing coefficients along the frequency axis, one per FFT bin, stronger toward high
// frequencies. Pure; writes the caller's span; nothing is written on failure.
#pragma once

#include <span>

namespace zrv::ferrin::primitives {

// y[k] = inputGain·x[k] − feedback·y[k−1]; valid tables have inputGain in 0 … 1, feedback in −1 … 0.
struct SpatialCoefficient {
    float inputGain;
    float feedback;
};

struct SpatialDesign {
    float binScale;    // positive normalising bin count
    float width;       // non-negative width at referenceHz
    float referenceHz; // positive
    float sampleRate;  // positive, Hz
    float exponent;    // non-negative
    float widthCap;    // positive soft cap
};

bool generate_spatial_coefficients(SpatialDesign design, std::span<SpatialCoefficient> out);

} // namespace zrv::ferrin::primitives
