#include "lv2/instance.h"

#include "face_common/knob_policy.h"
#include "lv2/block_bound.h"

#include <algorithm>
#include <cmath>

namespace zrv::monodial::lv2 {

std::unique_ptr<Instance> Instance::create(double sampleRate, std::int32_t channels,
                                           const LV2_Feature* const* features) noexcept {
    try {
        const BlockBound bound = readBlockBound(sampleRate, features);
        if (!bound.valid) return nullptr;
        auto instance = std::make_unique<Instance>();
        // The engine validates the rate and block; a real-time host never tells us it is one, so every
        // instance runs in worker mode and each run's call mode decides whether to wait.
        if (!instance->engine.prepare(sampleRate, bound.maxBlock, channels)) return nullptr;
        if (!instance->engine.setRealtime(true)) return nullptr;
        instance->channels = channels;
        instance->preparedMaxBlock = bound.maxBlock;
        const std::int64_t latency =
            std::int64_t{instance->engine.coreLatency()} + instance->engine.bufferDelay();
        instance->latencySamples = static_cast<std::uint32_t>(std::max<std::int64_t>(0, latency));
        return instance;
    } catch (...) {
        return nullptr;
    }
}

void Instance::connect(std::uint32_t port, void* data) noexcept {
    switch (port) {
    case kAmountPort:
        amountPort = static_cast<const float*>(data);
        return;
    case kEnabledPort:
        enabledPort = static_cast<const float*>(data);
        return;
    case kLatencyPort:
        latencyPort = static_cast<float*>(data);
        return;
    case kFreewheelPort:
        freewheelPort = static_cast<const float*>(data);
        return;
    default:
        break;
    }
    const std::uint32_t audio = port - kFirstAudioPort;
    if (port < kFirstAudioPort || audio >= 2u * static_cast<std::uint32_t>(channels)) return;
    if (audio < static_cast<std::uint32_t>(channels))
        inputs[audio] = static_cast<const float*>(data);
    else
        outputs[audio - channels] = static_cast<float*>(data);
}

void Instance::activate() noexcept {
    engine.reset();
}

void Instance::run(std::uint32_t samples) noexcept {
    // Control values as the VST3 face takes its parameters: the Amount clamped to its range, non-finite
    // values ignored (the last good value stays). The enabled and freewheel ports read as LV2 defines
    // them: above zero is on; zero or below is bypassed, not freewheeling.
    if (amountPort != nullptr && std::isfinite(*amountPort))
        amount = knob_policy::normalizedFromPlain(*amountPort);
    if (enabledPort != nullptr && std::isfinite(*enabledPort)) bypass = !(*enabledPort > 0.0f);
    const bool freewheeling = freewheelPort != nullptr && *freewheelPort > 0.0f;
    engine.setCallMode(freewheeling ? Engine::CallMode::offline : Engine::CallMode::realtime);
    if (latencyPort != nullptr) *latencyPort = static_cast<float>(latencySamples);

    // Hosts without a bound may run longer than the engine was prepared for: such runs go in pieces.
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    for (std::uint32_t done = 0; done < samples;) {
        const std::int32_t length = static_cast<std::int32_t>(
            std::min<std::uint32_t>(samples - done, static_cast<std::uint32_t>(preparedMaxBlock)));
        for (std::int32_t c = 0; c < channels; ++c) {
            in[c] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
            out[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
        }
        engine.process(in, out, length, amount, bypass);
        done += static_cast<std::uint32_t>(length);
    }
}

} // namespace zrv::monodial::lv2
