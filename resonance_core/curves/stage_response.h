// Frequency response of one section at a normalised angular frequency (radians per sample).
// Pure, any thread.
#pragma once

#include "resonance_core/curves/curve.h"

namespace zrv::ferrin::curves {

struct Complex32 {
    float re;
    float im;
};

Complex32 stageResponse(const RawStage& stage, float omega);
float magnitude(Complex32 value);

} // namespace zrv::ferrin::curves
