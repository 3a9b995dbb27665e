// Single second-order section designs in double precision. Pure functions, any thread.
// `gain` is a linear amplitude ratio; the sine-based designs floor the frequency at 2 Hz.
#pragma once

#include "resonance_core/curves/curve.h"

namespace zrv::ferrin::curves {

RawStage peak(double sampleRate, double frequency, double q, float gain);
RawStage highShelf(double sampleRate, double frequency, double q, float gain);
RawStage lowShelf(double sampleRate, double frequency, double q, float gain);
RawStage highPass2(double sampleRate, double frequency, double q);
RawStage lowPass2(double sampleRate, double frequency, double q);

// Bilinear 2nd-order sections with damping `reciprocalQ` (1/q), the building blocks of the
// higher-order pass filters.
RawStage highPassSection(double sampleRate, double frequency, double reciprocalQ);
RawStage lowPassSection(double sampleRate, double frequency, double reciprocalQ);

} // namespace zrv::ferrin::curves
