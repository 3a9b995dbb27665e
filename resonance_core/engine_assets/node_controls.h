// One user-style filter node of the sensitivity maps: curve type, frequency, gain, quality and the
// channel placement of its effect. Plain value record; `EngineAssets::validate` enforces its rules.
#pragma once

#include "resonance_core/curves/internal_type.h"

namespace zrv::ferrin::engine_assets {

struct NodeControls {
    bool enabled = false; // false: the node's magnitude is 1 everywhere
    curves::InternalType type = curves::InternalType::peak; // at most 16
    float frequency = 0.0f; // Hz, positive
    float gainDb = 0.0f;    // finite
    float q = 0.0f;         // positive
    float weight = 0.0f;    // unit: 0 channel 0 only, 1 channel 1 only, 0.5 both
};

} // namespace zrv::ferrin::engine_assets
