// Records exchanged with the spectral frame: its geometry, the live per-frame parameters, the
// per-bin tables, one channel's inputs and the two vector operators it calls. Plain values and
// non-owning spans; the frame checks them (prepare for the geometry, every frame for the rest).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "resonance_core/primitives/spatial_coefficients.h"

namespace zrv::ferrin::frame {

using primitives::SpatialCoefficient;

struct Geometry {
    double sampleRate = 0.0;           // Hz, finite and > 0
    std::uint64_t fftSize = 0;         // N: even, 2 ... 131072
    std::uint64_t windowLength = 0;    // W: 1 ... N
    std::uint32_t overlap = 0;         // W / hop, 1 ... 64
    std::uint32_t channels = 0;        // 1 or 2
    std::uint32_t smoothingPasses = 0; // 0 ... 64 passes of the magnitude smoother
};

struct Parameters {
    std::uint32_t mode = 0;       // 0: log1p-domain detection, 1: linear with a power law
    float floor = 0.0f;           // 0 ... 1: floor at -90 dB + 30 dB * floor below the peak
    float stereoLink = 0.0f;      // 0 ... 1, used squared
    float detectionScale = 0.0f;  // finite, >= 0
    float detectionGain = 0.0f;   // finite, >= 0
    std::array<float, 2> depth{}; // per channel, 0 ... 1
    float gainExponent = 1.0f;    // applied to the gains when != 1; not checked
};

// Six per-bin tables, each exactly N/2 + 1 long.
struct Arrays {
    std::span<const SpatialCoefficient> detailSmoothing;
    std::span<const SpatialCoefficient> baselineSmoothing;
    std::span<const float> attackRates;
    std::span<const float> releaseRates;
    std::span<const float> selectivity;
    std::span<const float> frequencyCorrection;
};

struct Channel {
    std::span<const std::complex<float>> spectrum; // analysis spectrum, N/2 + 1 finite bins
    std::span<const float> sensitivity;            // N/2 + 1 finite values >= 0
};

// Magnitude: out[i] = |in[i]|. Accumulate: out[i] = a[i] * b[i] + out[i]. Both return false on a
// length mismatch. They must not allocate or throw: they run on the audio thread.
using MagnitudeFunction = bool (*)(std::span<const std::complex<float>> in, std::span<float> out,
                                   void* context);
using AccumulateFunction = bool (*)(std::span<const float> a, std::span<const float> b, std::span<float> out,
                                    void* context);

struct Operators {
    MagnitudeFunction magnitude = nullptr;
    AccumulateFunction temporal_accumulate = nullptr;
    void* context = nullptr;
};

} // namespace zrv::ferrin::frame
