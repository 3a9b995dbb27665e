// Conversion of the resonance core's six display controls (dB, 0 ... 10 knobs, percent) into the scalars
// the core's physical controls take. Pure, allocation-free, never throws; any thread.
#pragma once

namespace zrv::ferrin::primitives {

struct DisplayRawControls {
    float detection = 0.0f;  // dB, -18 ... 18
    float detail = 0.0f;     // 0 ... 10
    float baseline = 0.0f;   // 0 ... 10
    float attack = 0.0f;     // 0 ... 10
    float release = 0.0f;    // 0 ... 10
    float mixPercent = 0.0f; // 0 ... 100
};

struct CoreControlScalars {
    float detectionScale = 0.0f; // linear level factor
    float detailShape = 0.0f;    // 0 ... 1
    float baselineShape = 0.0f;  // 0 ... 1
    float attackMs = 0.0f;       // 25 ... 60000
    float releaseMs = 0.0f;      // 10 ... 30000
    float mix = 0.0f;            // 0 ... 1
};

// True only when all six controls lie in their ranges (NaN never does); scalars is written only then.
bool transform_display_controls(DisplayRawControls controls, CoreControlScalars& scalars) noexcept;

} // namespace zrv::ferrin::primitives
