// Records the prepared audio core is configured with: the stream geometry and frame settings, the
// live parameter block, the per-bin tables (Masks) and windows (Assets), the core status values
// and the status block. Plain values and non-owning spans; PreparedAudioCore::prepare checks them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "resonance_core/frame/frame_records.h"
#include "spectral/stream/stream_records.h"
#include "spectral/stream/stream_status.h"
#include "spectral/transforms/transform_status.h"

namespace zrv::ferrin::composite {

using primitives::SpatialCoefficient;

// The frame's parameters followed by the output-stage controls. The owner may overwrite the
// State's copy between blocks with values that obey prepare's rules.
struct LiveParameters : frame::Parameters {
    float mix = 0.0f;          // unit: how far the filter follows the detector's gains
    float wetGain = 0.0f;      // positive: gain of the processed part
    bool deltaListen = false;  // output what the filter removes instead of what it keeps
    bool bypassFilter = false; // leave the spectra untouched; the detector still runs
};

// Receives each channel's gains after every successful detector frame (audio thread).
using GainObserver = void (*)(void* context, std::uint32_t channel, const float* gains, std::size_t count);

struct Configuration {
    // The first eight fields are the stream's Config<float>, passed to it unchanged.
    std::uint64_t channels = 0;   // 1 or 2
    std::uint64_t frame_size = 0; // W: 1 ... N/2
    std::uint64_t fft_size = 0;   // N: power of two, 2 ... 131072
    std::uint64_t hop_size = 0;   // H: 1 ... W, W mod H = 0
    std::uint64_t max_block = 0;  // 1 ... 1048576
    float output_gain = 0.0f;     // positive
    spectral::stream::WindowMode window_mode = spectral::stream::WindowMode::analysis_only;
    std::uint64_t first_frame = 0;      // <= H
    double sample_rate = 0.0;           // positive
    std::uint32_t overlap = 0;          // 1 ... 64, equal to W / H
    std::uint32_t smoothing_passes = 0; // <= 64
    LiveParameters parameters{};
    frame::Operators operators{};
    void* observer_context = nullptr;
    GainObserver observer = nullptr;
};

// Per-bin tables, each N/2 + 1 long with non-null data.
struct Masks {
    std::span<const SpatialCoefficient> detailSmoothing;
    std::span<const SpatialCoefficient> baselineSmoothing;
    std::span<const float> attackRates;
    std::span<const float> releaseRates;
    std::span<const float> selectivity;
    std::span<const float> frequencyCorrection;
    std::array<std::span<const float>, 2> channelSensitivity; // the second is ignored with one channel
};

struct Assets {
    std::span<const float> analysisWindow;  // W values
    std::span<const float> phaseWindow;     // N/2 values: tapers the minimum-phase impulse response
    std::span<const float> synthesisWindow; // W values in analysis_synthesis mode, else empty
    Masks masks;
};

enum class CoreStatus : std::uint32_t {
    ok = 0,
    not_prepared = 1,
    invalid_configuration = 2,
    invalid_parameters = 3,
    invalid_masks = 4,
    invalid_assets = 5,
    missing_operator = 6,
    invalid_buffers = 7,
    non_finite_input = 8,
    frame_failed = 9,
    stream_failed = 10,
    reserved_stream_9 = 11,  // mirrors the stream's reserved status 9
    reserved_stream_10 = 12, // mirrors the stream's reserved status 10
    position_overflow = 13,
};

struct StatusBlock {
    CoreStatus status = CoreStatus::ok;
    spectral::stream::Status streamStatus = spectral::stream::Status::ok; // raw stream status
    int frameStatus = 0;                                                  // result of SpectralFrame::process
    spectral::transforms::TransformStatus transformStatus = spectral::transforms::TransformStatus::ok;
    bool failed = false;     // a frame failed; the owner stops driving the stream until reset
    bool resetLatch = false; // cleared by reset and touched by nothing else
};

} // namespace zrv::ferrin::composite
