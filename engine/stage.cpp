#include "engine/stage.h"

#include "vocal_stage/tessel_detector.h"
#include "vocal_stage/tessel_stage.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace zrv::monodial {

namespace {

bool supportedRate(double rate) {
    return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
}

} // namespace

struct Stage::Impl {
    sonvex::TesselDetector detector;
    sonvex::TesselStage vocalStage;
    std::vector<double> controlBlock;
    double lastControl = 0.0;
    std::int32_t maxBlock = 0;
    std::int32_t latencySamples = 0;
    std::int32_t tailSamples = 0;
    bool prepared = false;
    std::int32_t lastChunkLength = 0;

    void clearSignal() {
        detector.reset();
        vocalStage.reset();
        std::fill(controlBlock.begin(), controlBlock.end(), 0.0);
        lastControl = 0.0;
        lastChunkLength = 0;
    }
};

Stage::Stage() : impl(std::make_unique<Impl>()) {}
Stage::~Stage() = default;
Stage::Stage(Stage&&) noexcept = default;
Stage& Stage::operator=(Stage&&) noexcept = default;

bool Stage::prepare(double sampleRate, std::int32_t maxBlock) {
    if (!impl) return false;
    Impl& s = *impl;
    s.prepared = false;
    if (maxBlock <= 0 || !supportedRate(sampleRate)) return false;
    try {
        s.maxBlock = std::min<std::int32_t>(maxBlock, 2048);
        s.detector.prepare(sampleRate);
        s.vocalStage.prepare(sampleRate, s.maxBlock);
        const std::int32_t latency = s.vocalStage.latency();
        const std::int32_t resamplerDelay = static_cast<std::int32_t>(s.detector.resamplerDelay());
        s.latencySamples = latency;
        if (latency <= 0 || resamplerDelay < 0 || latency < resamplerDelay) return false;
        s.controlBlock.assign(static_cast<std::size_t>(s.maxBlock), 0.0);
        s.tailSamples = static_cast<std::int32_t>(std::ceil(sampleRate)) + latency;
        s.prepared = true;
        s.clearSignal();
        return true;
    } catch (const std::exception&) {
        s.prepared = false;
        return false;
    }
}

void Stage::reset() {
    if (impl && impl->prepared) impl->clearSignal();
}

std::int32_t Stage::latency() const { return impl && impl->prepared ? impl->latencySamples : 0; }
std::int32_t Stage::tail() const { return impl && impl->prepared ? impl->tailSamples : 0; }

std::span<const double> Stage::lastDrives() const {
    if (!impl || !impl->prepared) return {};
    return {impl->controlBlock.data(), static_cast<std::size_t>(impl->lastChunkLength)};
}

void Stage::process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount) {
    if (count <= 0 || !impl) return;
    Impl& s = *impl;
    if (!s.prepared) {
        std::fill_n(outputs[0], count, 0.0f);
        std::fill_n(outputs[1], count, 0.0f);
        return;
    }
    const double depth = std::isfinite(amount) ? std::clamp((amount - 0.5) * 2.0, 0.0, 1.0) : 0.0;
    const float silence[2] = {0.0f, 0.0f};
    double* const drive = s.controlBlock.data();

    // The drive goes to the vocal stage from the sample it is published on. A control tick at sample n has
    // measured the detector's last window, which ends resamplerDelay() samples before n; the vocal stage
    // reads the drive when it analyses a frame, and the frame it analyses at n holds the latency's worth of
    // input before n, so it holds that audio (at 96 kHz all but its first 64 samples, which no causal
    // delay could bring in). Holding the drive back by the stage's latency would shape every frame with
    // the drive measured a whole window earlier.
    for (std::int32_t offset = 0; offset < count;) {
        const std::int32_t length = std::min(s.maxBlock, count - offset);
        const float* const left = inputs[0] + offset;
        const float* const right = inputs[1] + offset;
        for (std::int32_t j = 0; j < length; ++j) {
            const float frame[2] = {left[j], right[j]};
            double value = s.lastControl;
            if (s.detector.push(frame, frame, frame, silence, value)) s.lastControl = value;
            drive[j] = std::clamp(s.lastControl * 1.6666666666666667, 0.0, 1.0);
        }
        // One vocal-stage call per run of equal drive; the detector changes only at its control ticks.
        for (std::int32_t start = 0; start < length;) {
            std::int32_t end = start + 1;
            while (end < length && drive[end] == drive[start]) ++end;
            const float* in[2] = {left + start, right + start};
            float* out[2] = {outputs[0] + offset + start, outputs[1] + offset + start};
            s.vocalStage.process(in, out, end - start, drive[start], depth);
            start = end;
        }
        s.lastChunkLength = length;
        offset += length;
    }
}

} // namespace zrv::monodial
