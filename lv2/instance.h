// One LV2 plug-in instance (mono or stereo): the host's ports in, the engine in worker mode behind its
// fixed latency, the latency out. create/activate/deactivate/destruction: the host's instantiation
// thread; connect and run: its audio thread. run never allocates, locks or throws, and waits for the
// worker only in freewheeling runs (or as the engine's pace rule decides).
#pragma once

#include "engine/engine.h"
#include "lv2/ports.h"

#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>

namespace zrv::monodial::lv2 {

class Instance {
public:
    // Null for a rate the engine does not run at, a block bound it cannot take, or a failed preparation
    // (allocation, worker thread).
    static std::unique_ptr<Instance> create(double sampleRate, std::int32_t channels,
                                            const LV2_Feature* const* features) noexcept;

    void connect(std::uint32_t port, void* data) noexcept;
    void activate() noexcept;
    void run(std::uint32_t samples) noexcept;

    // What the latency port reports: the same figure as the VST3 face for this rate and maximum block.
    std::uint32_t latency() const noexcept { return latencySamples; }
    std::int32_t maxBlock() const noexcept { return preparedMaxBlock; }

    Instance() = default;

private:
    Engine engine;
    const float* amountPort = nullptr;
    const float* enabledPort = nullptr;
    float* latencyPort = nullptr;
    const float* freewheelPort = nullptr;
    const float* inputs[2] = {nullptr, nullptr};
    float* outputs[2] = {nullptr, nullptr};
    double amount = 0.5;
    bool bypass = false;
    std::int32_t channels = 0;
    std::int32_t preparedMaxBlock = 0;
    std::uint32_t latencySamples = 0;
};

} // namespace zrv::monodial::lv2
