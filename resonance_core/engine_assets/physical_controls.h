// The core's scalar controls that shape the asset tables (smoother widths, attack and release) and
// that the prepared core takes over as its live parameters. Plain value record, thirteen 32-bit words.
#pragma once

#include <array>
#include <cstdint>

namespace zrv::ferrin::engine_assets {

struct PhysicalControls {
    float detectionScale = 0.0f;            // non-negative level scale of the detector input
    float detailShape = 0.0f;               // unit
    float baselineShape = 0.0f;             // unit; also the core's floor
    float attackMs = 0.0f;                  // positive
    float releaseMs = 0.0f;                 // positive
    std::uint32_t mode = 0;                 // 0 or 1
    float stereoLink = 0.0f;                // unit
    float detectionGain = 0.0f;             // non-negative second level factor
    std::array<float, 2> channelDepth{};    // each unit
    float mix = 0.0f;                       // unit
    float wetGain = 0.0f;                   // positive
    bool deltaListen = false;               // first byte of the last word; never checked
};

static_assert(sizeof(PhysicalControls) == 13 * 4, "thirteen 32-bit words");

} // namespace zrv::ferrin::engine_assets
