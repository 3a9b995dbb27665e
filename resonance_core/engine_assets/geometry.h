// Frame geometry the engine assets are built for: rate, window, FFT, hop and block limits.
// A plain value record; `EngineAssets::validate` enforces its rules, nothing here checks them.
#pragma once

#include <cstdint>

namespace zrv::ferrin::engine_assets {

struct Geometry {
    double sampleRate = 0.0;            // Hz, positive
    std::uint64_t windowLength = 0;     // W: 1 ... N/2
    std::uint64_t fftSize = 0;          // N: power of two, 2 ... 131072
    std::uint64_t hopSize = 0;          // H: 1 ... W, W mod H = 0
    std::uint32_t overlap = 0;          // W / H, at most 64
    float binScale = 0.0f;              // smoother normalisation, (N/2 + 1) * (2048 / W) in the stage
    std::uint32_t curveOversampling = 0; // 1 ... 64: curves are designed at this multiple of the rate
    std::uint32_t padFactor = 0;        // N / W, at most 64
    std::uint64_t channels = 0;         // 1 or 2
    std::uint64_t maxBlock = 0;         // 1 ... 1048576
    std::uint64_t firstFrame = 0;       // 0 ... H
};

} // namespace zrv::ferrin::engine_assets
