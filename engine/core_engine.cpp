/*
 * Blends the stage's output with a time-aligned copy of the input, sample by sample. prepare sizes
 * the buffers and has to succeed before process does anything; reset clears the signal history but
 * keeps the sizes. Both process overloads end in run, which cuts a call into pieces, passes each
 * to the stage as float and mixes the result with the delayed double input. The delay line and the
 * mix position carry over between pieces and calls.
 */
#include "engine/core_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace zrv::monodial {

namespace {

bool supportedRate(double rate) {
    return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
}

double cleanSample(double x) { return std::isfinite(x) ? x : 0.0; }

} // namespace

bool CoreEngine::prepare(double sampleRate, std::int32_t maxBlockIn, std::int32_t channelCount) {
    // Zeroed first, so that a rejected argument or a failing stage leaves maxBlock at 0, which
    // isPrepared reports and run tests.
    latencySamples = 0;
    tailSamples = 0;
    maxBlock = 0;
    if ((channelCount != 1 && channelCount != 2) || maxBlockIn <= 0 || !supportedRate(sampleRate)) return false;
    try {
        const std::int32_t n = std::min<std::int32_t>(maxBlockIn, 2048);
        if (!stage.prepare(sampleRate, n)) return false;
        const std::int32_t latency = stage.latency();
        const std::int32_t tail = stage.tail();
        if (latency < 0 || tail < 0) return false;
        for (int c = 0; c < 2; ++c) {
            stageIn[c].assign(static_cast<std::size_t>(n), 0.0f);
            stageOut[c].assign(static_cast<std::size_t>(n), 0.0f);
        }
        dryBlock.assign(static_cast<std::size_t>(n), Frame{0.0, 0.0});
        // One slot more than the latency: run writes a slot, steps on and reads the next one, the
        // oldest. A latency of 3 gives 4 slots and a sample 3 old; with 0 the single slot returns
        // the sample just written.
        dryLine.assign(static_cast<std::size_t>(latency) + 1, Frame{0.0, 0.0});
        latencySamples = latency;
        tailSamples = tail;
        maxBlock = n;
        channels = channelCount;
        rampLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::round(0.005 * sampleRate)));
        stage.reset();
        dryLineIndex = 0;
        rampRemaining = 0;
        mixCurrent = mixStep = mixTarget = 0.0;
        mixStarted = false;
        return true;
    } catch (const std::exception&) {
        latencySamples = 0;
        tailSamples = 0;
        maxBlock = 0;
        return false;
    }
}

void CoreEngine::reset() {
    if (maxBlock <= 0) return;
    stage.reset();
    std::fill(dryLine.begin(), dryLine.end(), Frame{0.0, 0.0});
    dryLineIndex = 0;
    rampRemaining = 0;
    // With mixStarted false, the next block takes its mix at once instead of ramping up from 0.
    mixCurrent = mixStep = mixTarget = 0.0;
    mixStarted = false;
}

void CoreEngine::process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount,
                         bool bypass) {
    run(inputs, outputs, count, amount, bypass);
}

void CoreEngine::process(const double* const* inputs, double* const* outputs, std::int32_t count, double amount,
                         bool bypass) {
    run(inputs, outputs, count, amount, bypass);
}

template <typename T>
void CoreEngine::run(const T* const* inputs, T* const* outputs, std::int32_t count, double amount, bool bypass) {
    if (count <= 0 || maxBlock <= 0) return;
    const double a = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.0) : 0.5;
    // An amount of 0.25 gives mix 0.5 with the stage at 0.5; 0.75 gives mix 1 with the stage at
    // 0.75. Bypass only pulls the mix to 0: the stage keeps running, so its state is current when
    // bypass ends.
    const double m = bypass ? 0.0 : std::min(2.0 * a, 1.0);
    if (mixStarted) {
        if (m != mixTarget) {
            mixTarget = m;
            rampRemaining = rampLength;
            // A change in mid-ramp starts from the value reached so far, so the mix does not jump.
            mixStep = (m - mixCurrent) / rampLength;
        }
    } else {
        mixStarted = true;
        mixTarget = mixCurrent = m;
        rampRemaining = 0;
    }
    const double chainAmount = std::max(a, 0.5);

    const T* const in0 = inputs ? inputs[0] : nullptr;
    const T* const in1 = inputs ? (channels == 1 ? inputs[0] : inputs[1]) : nullptr;
    T* const out0 = outputs ? outputs[0] : nullptr;
    T* const out1 = outputs && channels == 2 ? outputs[1] : nullptr;
    const std::size_t lineLength = dryLine.size();
    const float* chainIn[2] = {stageIn[0].data(), stageIn[1].data()};
    float* chainOut[2] = {stageOut[0].data(), stageOut[1].data()};

    for (std::int32_t offset = 0; offset < count;) {
        const std::int32_t length = std::min(maxBlock, count - offset);
        for (std::int32_t j = 0; j < length; ++j) {
            const double x0 = in0 ? cleanSample(static_cast<double>(in0[offset + j])) : 0.0;
            const double x1 = in1 ? cleanSample(static_cast<double>(in1[offset + j])) : 0.0;
            dryBlock[j] = Frame{x0, x1};
            // Only the float copy is bounded, since a huge double would not fit it; the dry path
            // keeps the full value.
            stageIn[0][j] = static_cast<float>(std::clamp(x0, -1e12, 1e12));
            stageIn[1][j] = static_cast<float>(std::clamp(x1, -1e12, 1e12));
        }
        stage.process(chainIn, chainOut, length, chainAmount);
        for (std::int32_t j = 0; j < length; ++j) {
            dryLine[dryLineIndex] = dryBlock[j];
            if (++dryLineIndex == lineLength) dryLineIndex = 0;
            const Frame& dry = dryLine[dryLineIndex];
            if (rampRemaining > 0) {
                mixCurrent += mixStep;
                // Landing exactly on the target removes summed rounding errors and lets the
                // comparisons with 0 and 1 below match.
                if (--rampRemaining == 0) mixCurrent = mixTarget;
            }
            const double t = mixCurrent;
            const auto mix = [t](double d, float w) {
                const double wet = std::isfinite(w) ? static_cast<double>(w) : 0.0;
                if (t == 0.0) return d;
                if (t == 1.0) return wet;
                return d + t * (wet - d);
            };
            if (out0) out0[offset + j] = static_cast<T>(mix(dry.first, stageOut[0][j]));
            if (out1) out1[offset + j] = static_cast<T>(mix(dry.second, stageOut[1][j]));
        }
        offset += length;
    }
}

} // namespace zrv::monodial
