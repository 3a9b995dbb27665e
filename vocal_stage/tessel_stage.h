// The effect's processing stage: runs stereo float audio through the spectral resonance core with a fixed
// configuration and drives its level scale, gain exponent and mix from a detector drive and a depth.
// prepare/reset on the owner's thread while processing is stopped (prepare allocates and may throw);
// process on one audio or worker thread, never allocating or throwing. Latency: one analysis frame.
#pragma once

#include <cstdint>
#include <memory>

namespace zrv::sonvex {

class TesselStage {
public:
    // Read-only view of the control state, for diagnostics and tests.
    struct ControlState {
        bool prepared = false;
        float smoothedDepth = 0.0f;
        float depthTarget = 0.0f;
        float lastMixDrive = 0.0f;     // NaN until the first mix drive is applied
        float baseScale = 0.0f;
        float detectionScale = 0.0f;   // the stage's copy of the live block
        float gainExponent = 0.0f;
        float mix = 0.0f;
        float depthCoefficient = 0.0f;
        std::int32_t updateInterval = 0;
        std::int32_t updateCountdown = 0;
        std::int32_t maxBlock = 0;
        std::uint64_t depthUpdates = 0; // depth updates run since prepare or reset
        std::uint32_t coreStatus = 0;   // the core's status block
        std::uint32_t streamStatus = 0;
        bool coreFailed = false;
    };

    TesselStage();
    ~TesselStage();
    TesselStage(TesselStage&& other) noexcept;
    TesselStage& operator=(TesselStage&& other) noexcept;
    TesselStage(const TesselStage&) = delete;
    TesselStage& operator=(const TesselStage&) = delete;

    // Accepts 44100, 48000, 88200 or 96000 Hz and 1 ... 65536 samples per call. Throws
    // std::invalid_argument or std::runtime_error; the previous configuration survives every failure.
    void prepare(double sampleRate, std::int32_t maxBlock);

    // Back to silence with depth 0; the next depth update is unsmoothed.
    void reset();

    // Samples of delay (2048, or 4096 from 88.2 kHz on); 0 while unprepared.
    std::int32_t latency() const;

    // inputs[0] null reads as silence; inputs[1] null repeats the left input; a null output is skipped.
    // Inputs and outputs may alias. detector and depth are 0 ... 1 (clamped; non-finite counts as 0).
    void process(const float* const inputs[2], float* const outputs[2], std::int32_t frames, double detector,
                 double depth) noexcept;

    ControlState controlState() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zrv::sonvex
