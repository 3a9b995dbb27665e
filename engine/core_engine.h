// The core engine: turns the Amount knob into a dry/wet mix (lower half, Bypass) and a processing depth
// (upper half), runs the stage chain and mixes its output with the input delayed by exactly the chain's
// latency. One thread at a time; process allocates nothing after prepare. Latency: the chain's.
#pragma once

#include "engine/stage.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zrv::monodial {

class CoreEngine {
public:
    CoreEngine() = default;
    CoreEngine(CoreEngine&&) noexcept = default;
    CoreEngine& operator=(CoreEngine&&) noexcept = default;
    CoreEngine(const CoreEngine&) = delete;
    CoreEngine& operator=(const CoreEngine&) = delete;

    // Main thread (or the engine's worker for reset). Channels 1 or 2, maxBlock > 0, one of the four rates.
    bool prepare(double sampleRate, std::int32_t maxBlock, std::int32_t channels);
    void reset();

    std::int32_t latency() const { return latencySamples; }
    std::int32_t tail() const { return tailSamples; }
    std::int32_t rampSamples() const { return rampLength; }
    bool isPrepared() const { return maxBlock > 0; }
    const Stage& chain() const { return stage; }
    // Offline renders only (see Stage::setDetectorThread); main thread, while not processing.
    bool setDetectorThread(bool on) { return stage.setDetectorThread(on); }

    // Planar blocks of any length; null arrays or channels read as silence, null outputs are skipped.
    // Amount is normalized (0 ... 1, non-finite reads as 0.5). Unprepared: output untouched.
    void process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount,
                 bool bypass);
    void process(const double* const* inputs, double* const* outputs, std::int32_t count, double amount,
                 bool bypass);

private:
    template <typename T>
    void run(const T* const* inputs, T* const* outputs, std::int32_t count, double amount, bool bypass);

    using Frame = std::pair<double, double>;

    Stage stage;
    std::vector<float> stageIn[2];
    std::vector<float> stageOut[2];
    std::vector<Frame> dryBlock;
    std::vector<Frame> dryLine;
    std::uint64_t dryLineIndex = 0;
    std::int32_t maxBlock = 0;
    std::int32_t channels = 0;
    std::int32_t latencySamples = 0;
    std::int32_t tailSamples = 0;
    std::int32_t rampLength = 1;
    std::int32_t rampRemaining = 0;
    double mixCurrent = 0.0;
    double mixStep = 0.0;
    double mixTarget = 0.0;
    bool mixStarted = false;
};

} // namespace zrv::monodial
