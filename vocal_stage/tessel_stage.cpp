/*
 * Cuts each stereo call into chunks that end on hop boundaries, cleans them into owned buffers and
 * passes them through the spectral core, while depth and detector drive steer that core's
 * parameters. A single parameter block is shared: the depth update changes scale and exponent at
 * hop boundaries, the mix drive changes the mix before a chunk, and both submit the whole block
 * through one validated push. The depth update has to come first, because the mix curve reads the
 * smoothed depth. Preparation builds a complete replacement state and installs it at the very end.
 * When the core is missing or fails, the chunk comes out as silence.
 */
#include "vocal_stage/tessel_stage.h"

#include <math.h> // exp10f

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "resonance_core/composite/prepared_audio_core.h"
#include "resonance_core/engine_assets/engine_assets.h"
#include "resonance_core/frame/scalar_math_operators.h"
#include "resonance_core/primitives/normalized_range.h"
#include "vocal_stage/bound_captured_range.h"
#include "vocal_stage/factory_bits.h"
#include "vocal_stage/stage_controls.h"

namespace zrv::sonvex {
namespace {

namespace assets_ns = ferrin::engine_assets;
namespace composite = ferrin::composite;
namespace primitives = ferrin::primitives;
using spectral::stream::Status;

constexpr std::int32_t maxSupportedBlock = 65536;
constexpr std::uint32_t mixRangeId = 0x0001A65C;
// One unit below 1.35: at depth 1 the detection scale rises by 27 dB.
constexpr float depthScaleDecades = std::bit_cast<float>(0x3FACCCCCu);
constexpr float snapDistance = 1e-6f;

// Exact comparison: 44100.5 or NaN is refused, so the rate reaching the geometry and the smoothing
// formula is one of these four.
bool supportedRate(double rate) { return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0; }

float clampUnit(float value) { return std::clamp(value, 0.0f, 1.0f); }

// NaN fails both comparisons, so this also rejects non-finite values.
bool unit(float value) { return value >= 0.0f && value <= 1.0f; }

// Gatekeeper for pushLive. Only the depth entries of channels in use are checked, bounded by the
// array size. A mix of 0 is accepted, but a wet gain of 0 is not.
bool liveBlockValid(const composite::LiveParameters& p, std::uint64_t channels) {
    if (p.mode > 1 || !unit(p.floor) || !unit(p.stereoLink)) return false;
    if (!std::isfinite(p.detectionScale) || !(p.detectionScale >= 0.0f)) return false;
    if (!std::isfinite(p.detectionGain) || !(p.detectionGain >= 0.0f)) return false;
    for (std::uint64_t c = 0; c < channels && c < p.depth.size(); ++c)
        if (!unit(p.depth[c])) return false;
    return unit(p.mix) && std::isfinite(p.wetGain) && p.wetGain > 0.0f;
}

void zero(float* out, std::int32_t count) {
    if (out != nullptr) std::fill(out, out + count, 0.0f);
}

// Replaces NaN and infinity with 0 before the transform, where one bad sample would otherwise
// spread to every bin of each frame containing it. A null input fills the chunk with silence.
void sanitize(const float* in, float* out, std::int32_t count) {
    if (in == nullptr) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) out[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
}

} // namespace

// Everything one preparation produces, held on the heap so that prepare can swap it in with one
// pointer move. Members are destroyed in reverse order, so the core goes before the assets whose
// buffers it was prepared from.
struct TesselStage::Impl {
    assets_ns::EngineAssets assets;
    composite::PreparedAudioCore core;
    // The stage's working copy of the core parameters. It can differ from the core's copy when a
    // push was refused; the next accepted push carries the whole block and brings them together
    // again.
    composite::LiveParameters live{};
    primitives::NormalizedRange mix_range{};
    // These four buffers hold max_block samples each, so a chunk must not be longer than that.
    std::vector<float> input_left;
    std::vector<float> input_right;
    std::vector<float> output_left;
    std::vector<float> output_right;
    std::int32_t max_block = 0;
    float last_mix_drive = std::numeric_limits<float>::quiet_NaN();
    // Detection scale at depth 0. Each update multiplies this value, not the current scale, so
    // repeated updates do not compound.
    float base_scale = 0.0f;
    float smoothed_depth = 0.0f;
    float depth_target = 0.0f;
    float depth_coefficient = 0.0f;
    std::int32_t update_interval = 0;
    // Samples left until the next depth update; 0 means one is due. It carries over between
    // process calls.
    std::int32_t update_countdown = 0;
    bool depth_started = false;
    bool prepared = false;
    std::uint64_t depth_updates = 0;

    Impl() { live.gainExponent = 1.0f; }

    // Hands the whole live block to the core. With no core state, a failed core or an out-of-range
    // value it does nothing, and the core keeps the last block it accepted.
    void pushLive() {
        composite::PreparedAudioCore::State* state = core.state();
        if (state == nullptr || state->statusBlock.failed) return;
        if (!liveBlockValid(live, state->configuration.channels)) return;
        state->parameters = live;
    }

    // Moves the depth one step towards its target and derives scale and exponent from it. Example
    // at 48 kHz with a hop of 512: the coefficient is about 0.737, so from 0 towards 1 the first
    // smoothed step gives about 0.263, a scale about 2.26 times the base and an exponent of about
    // 1.79.
    void updateDepth() {
        float d;
        bool changed = true;
        if (depth_started) {
            d = (smoothed_depth - depth_target) * depth_coefficient + depth_target;
            // The exponential approach would otherwise linger just short of the target; landing on
            // it exactly makes later steps compare equal and skip the power function and the push.
            if (std::fabs(d - depth_target) < snapDistance) d = depth_target;
            d = clampUnit(d);
            changed = d != smoothed_depth;
        } else {
            // The first update after prepare or reset takes the target directly, with no ramp from
            // 0.
            d = clampUnit(depth_target);
        }
        if (changed) {
            const float scale = d == 0.0f ? base_scale : ::exp10f(depthScaleDecades * d) * base_scale;
            if (scale != live.detectionScale) {
                live.detectionScale = scale;
                live.gainExponent = 3.0f * d + 1.0f;
                pushLive();
            }
        }
        smoothed_depth = d;
        depth_started = true;
        // Rearmed even when nothing changed; process relies on a nonzero countdown for its chunk
        // length.
        update_countdown = update_interval;
        ++depth_updates;
    }

    // Bends the drive so that more depth brings the mix up sooner: a drive of 0.25 stays 0.25 at
    // depth 0 but becomes 1 - 0.75^8, about 0.90, at depth 1.
    void applyMixDrive(float g) {
        const float f = smoothed_depth == 0.0f ? g : 1.0f - std::pow(1.0f - g, 7.0f * smoothed_depth + 1.0f);
        // The initial NaN compares unequal to everything, so the first drive after prepare gets
        // through.
        if (f == last_mix_drive) return;
        float display = 0.0f;
        // On a mapping failure last_mix_drive stays as it was, so the next chunk tries again.
        if (primitives::map_normalized_to_display_raw(mix_range, f, display) != primitives::RangeStatus::ok) return;
        // The mapped display value is a percentage; the core takes a fraction, so 50 becomes 0.5.
        live.mix = display * 0.01f;
        pushLive();
        last_mix_drive = f;
    }

    // Processes length samples already placed in the input buffers and writes them at offset in
    // the caller's outputs. Results pass through owned buffers, so a null output can be skipped
    // and the core does not write into caller memory that may alias the input.
    void runChunk(float* const outputs[2], std::int32_t offset, std::int32_t length) {
        composite::PreparedAudioCore::State* state = core.state();
        if (state != nullptr && !state->statusBlock.failed) {
            const std::size_t n = static_cast<std::size_t>(length);
            const std::array<std::span<const float>, 2> ins{std::span<const float>(input_left.data(), n),
                                                            std::span<const float>(input_right.data(), n)};
            const std::array<std::span<float>, 2> outs{std::span<float>(output_left.data(), n),
                                                       std::span<float>(output_right.data(), n)};
            // The same spans serve as both input arguments of the stream.
            const Status s = state->stream.process_planar(ins, ins, outs, n);
            if (s == Status::ok) {
                if (outputs[0] != nullptr) std::copy_n(output_left.data(), n, outputs[0] + offset);
                if (outputs[1] != nullptr) std::copy_n(output_right.data(), n, outputs[1] + offset);
                return;
            }
            // Every error is recorded and silences this chunk. Only the two statuses below latch
            // the failed flag, after which chunks bypass the core; with other errors the next
            // chunk tries it again.
            state->statusBlock.status = composite::PreparedAudioCore::translate(s);
            state->statusBlock.streamStatus = s;
            if (s == Status::frame_failed || s == Status::stream_failed) state->statusBlock.failed = true;
        }
        // Tested before the offset is added, because null plus an offset would slip past the null
        // check inside zero.
        if (outputs[0] != nullptr) zero(outputs[0] + offset, length);
        if (outputs[1] != nullptr) zero(outputs[1] + offset, length);
    }
};

TesselStage::TesselStage() : impl_(std::make_unique<Impl>()) {}
TesselStage::~TesselStage() = default;
TesselStage::TesselStage(TesselStage&& other) noexcept = default;
TesselStage& TesselStage::operator=(TesselStage&& other) noexcept = default;

void TesselStage::prepare(double sampleRate, std::int32_t maxBlock) {
    if (maxBlock < 1 || maxBlock > maxSupportedBlock || !supportedRate(sampleRate))
        throw std::invalid_argument("TesselStage supports verified 44.1/48/88.2/96k rates and blocks up to65536");

    // All work goes into a separate object, so a throw anywhere below leaves the current impl_
    // untouched.
    auto next = std::make_unique<Impl>();

    DisplayValues display = primitives::factory_bits;
    if (!applyStageSettings(display)) throw std::runtime_error("Resonance control mapping failed");
    StageControls controls;
    if (!buildStageControls(display, controls)) throw std::runtime_error("Resonance physical controls failed");

    // Doubling the window at the high rates keeps its duration: 2048 samples at 48 kHz and 4096 at
    // 96 kHz are both about 42.7 ms. The hop is a quarter of that, 512 or 1024 samples.
    const bool high = sampleRate >= 88200.0;
    assets_ns::Geometry geometry;
    geometry.sampleRate = sampleRate;
    geometry.windowLength = high ? 4096 : 2048;
    geometry.fftSize = 2 * geometry.windowLength;
    geometry.hopSize = geometry.windowLength / 4;
    geometry.overlap = 4;
    // Bin count normalized to a 2048-sample window: 2049 * 1 = 2049 at the low rates, 4097 * 0.5 =
    // 2048.5 at the high ones.
    geometry.binScale = static_cast<float>(static_cast<double>(geometry.fftSize / 2 + 1) *
                                           (2048.0 / static_cast<double>(geometry.windowLength)));
    geometry.curveOversampling = 4;
    geometry.padFactor = 2;
    geometry.channels = 2;
    geometry.maxBlock = static_cast<std::uint64_t>(maxBlock);
    geometry.firstFrame = 0;

    {
        // One zero per bin from DC to Nyquist, both included: 2049 or 4097 entries.
        const std::vector<float> binInput(geometry.fftSize / 2 + 1, 0.0f);
        if (next->assets.prepare(geometry, controls.physical, controls.nodes, binInput) != assets_ns::AssetStatus::ok)
            throw std::runtime_error("Resonance assets preparation failed");
    }

    const assets_ns::EngineAssets::State* built = next->assets.state();
    if (built == nullptr) throw std::runtime_error("Resonance core preparation failed");
    const assets_ns::Geometry& g = built->geometry;
    const assets_ns::PhysicalControls& p = built->physical;
    const assets_ns::EngineAssets::Buffers& b = built->buffers;

    composite::Configuration configuration;
    configuration.channels = g.channels;
    configuration.frame_size = g.windowLength;
    configuration.fft_size = g.fftSize;
    configuration.hop_size = g.hopSize;
    configuration.max_block = g.maxBlock;
    configuration.output_gain = b.outputGain;
    configuration.window_mode = spectral::stream::WindowMode::analysis_only;
    configuration.first_frame = g.firstFrame;
    configuration.sample_rate = g.sampleRate;
    configuration.overlap = g.overlap;
    // The asset pad factor doubles as the number of smoothing passes, so changing it in the
    // geometry changes both.
    configuration.smoothing_passes = g.padFactor;
    composite::LiveParameters& live = configuration.parameters;
    live.mode = p.mode != 0 ? 1u : 0u;
    live.floor = p.baselineShape;
    live.stereoLink = p.stereoLink;
    live.detectionScale = p.detectionScale;
    live.detectionGain = p.detectionGain;
    live.depth = p.channelDepth;
    live.gainExponent = 1.0f;
    live.mix = p.mix;
    live.wetGain = p.wetGain;
    live.deltaListen = p.deltaListen;
    live.bypassFilter = false;
    configuration.operators = {&ferrin::frame::ScalarMathOperators::magnitude,
                               &ferrin::frame::ScalarMathOperators::temporal_accumulate, nullptr};
    configuration.observer_context = nullptr;
    configuration.observer = nullptr;

    composite::Assets coreAssets;
    coreAssets.analysisWindow = b.analysisWindow;
    coreAssets.phaseWindow = b.phaseWindow;
    coreAssets.synthesisWindow = {};
    coreAssets.masks.detailSmoothing = b.detailSmoothing;
    coreAssets.masks.baselineSmoothing = b.baselineSmoothing;
    coreAssets.masks.attackRates = b.attackRates;
    coreAssets.masks.releaseRates = b.releaseRates;
    coreAssets.masks.selectivity = b.selectivity;
    coreAssets.masks.frequencyCorrection = b.frequencyCorrection;
    coreAssets.masks.channelSensitivity = {std::span<const float>(b.sensitivity[0]),
                                           std::span<const float>(b.sensitivity[1])};
    if (next->core.prepare(configuration, coreAssets) != composite::CoreStatus::ok)
        throw std::runtime_error("Resonance core preparation failed");

    if (!primitives::make_bound_captured_range(mixRangeId, next->mix_range))
        throw std::runtime_error("Resonance Mix mapping preparation failed");

    const std::size_t block = static_cast<std::size_t>(maxBlock);
    next->input_left.assign(block, 0.0f);
    next->input_right.assign(block, 0.0f);
    next->output_left.assign(block, 0.0f);
    next->output_right.assign(block, 0.0f);

    // Starts from exactly the block the core was prepared with, so later pushes alter only the
    // fields the controls drive.
    next->live = configuration.parameters;
    next->base_scale = next->live.detectionScale;

    const std::int32_t hop = static_cast<std::int32_t>(g.hopSize);
    next->update_interval = hop;
    // One-pole factor for a 35 ms time constant with one step per hop. At 48 kHz this is exp(-512
    // / 1680), about 0.737; 96 kHz gives the same, since hop and rate both double.
    next->depth_coefficient = static_cast<float>(std::exp(static_cast<double>(hop) / (sampleRate * -0.035)));
    next->smoothed_depth = 0.0f;
    next->depth_target = 0.0f;
    // Zero makes the first process call run a depth update before any audio reaches the core.
    next->update_countdown = 0;
    next->depth_started = false;
    next->max_block = maxBlock;
    next->last_mix_drive = std::numeric_limits<float>::quiet_NaN();
    next->prepared = true;

    impl_ = std::move(next);
}

// Mix and last_mix_drive are kept as a matching pair, so an unchanged drive needs no new mapping.
void TesselStage::reset() {
    if (!impl_) return;
    Impl& s = *impl_;
    // Has to precede pushLive, which refuses to write to a core marked as failed.
    s.core.reset();
    s.update_countdown = 0;
    s.depth_started = false;
    s.smoothed_depth = 0.0f;
    s.depth_target = 0.0f;
    s.live.detectionScale = s.base_scale;
    s.live.gainExponent = 1.0f;
    s.depth_updates = 0;
    s.pushLive();
}

std::int32_t TesselStage::latency() const {
    if (!impl_) return 0;
    const composite::PreparedAudioCore::State* state = impl_->core.state();
    if (state == nullptr || !state->stream.prepared()) return 0;
    return static_cast<std::int32_t>(state->configuration.frame_size);
}

// Chunks end at the call's end, at max_block or at the next depth update, whichever comes first.
// With a hop of 512, a max_block of 1024 and a fresh start, 1200 frames run as 512, 512 and 176,
// leaving a countdown of 336 for the next call. Depth timing thus does not depend on how the
// caller sizes its blocks.
void TesselStage::process(const float* const inputs[2], float* const outputs[2], std::int32_t frames,
                          double detector, double depth) noexcept {
    if (frames <= 0) return;
    const float* const noInputs[2] = {nullptr, nullptr};
    float* const noOutputs[2] = {nullptr, nullptr};
    const float* const* in = inputs != nullptr ? inputs : noInputs;
    float* const* out = outputs != nullptr ? outputs : noOutputs;
    if (!impl_ || !impl_->prepared) {
        zero(out[0], frames);
        zero(out[1], frames);
        return;
    }
    Impl& s = *impl_;

    // Finiteness is tested first because std::clamp would let NaN through.
    const float g = std::isfinite(detector) ? static_cast<float>(std::clamp(detector, 0.0, 1.0)) : 0.0f;
    // With no drive the depth target falls to 0, whatever depth was passed. A new target takes
    // effect at the next hop boundary, while a new drive reaches the mix with the next chunk.
    s.depth_target = std::isfinite(depth) && g > 0.0f ? static_cast<float>(std::clamp(depth, 0.0, 1.0)) : 0.0f;

    const float* left = in[0];
    const float* right = in[1] != nullptr ? in[1] : in[0];
    std::int32_t done = 0;
    while (done < frames) {
        if (s.update_countdown == 0) s.updateDepth();
        s.applyMixDrive(g);
        // At least 1: frames remain, max_block is positive, and a countdown of 0 was just rearmed.
        // Without that the loop would not advance.
        const std::int32_t length = std::min({frames - done, s.max_block, s.update_countdown});
        // Both channels are copied before runChunk writes any output, so in-place and swapped
        // left/right buffers work.
        sanitize(left != nullptr ? left + done : nullptr, s.input_left.data(), length);
        sanitize(right != nullptr ? right + done : nullptr, s.input_right.data(), length);
        s.runChunk(out, done, length);
        s.update_countdown -= length;
        done += length;
    }
}

// Scale, exponent and mix come from the stage's own copy, so after a refused push they can differ
// from what the core is using. The core fields keep their defaults while there is no core state.
TesselStage::ControlState TesselStage::controlState() const {
    ControlState c;
    if (!impl_) return c;
    const Impl& s = *impl_;
    c.prepared = s.prepared;
    c.smoothedDepth = s.smoothed_depth;
    c.depthTarget = s.depth_target;
    c.lastMixDrive = s.last_mix_drive;
    c.baseScale = s.base_scale;
    c.detectionScale = s.live.detectionScale;
    c.gainExponent = s.live.gainExponent;
    c.mix = s.live.mix;
    c.depthCoefficient = s.depth_coefficient;
    c.updateInterval = s.update_interval;
    c.updateCountdown = s.update_countdown;
    c.maxBlock = s.max_block;
    c.depthUpdates = s.depth_updates;
    if (const composite::PreparedAudioCore::State* state = s.core.state()) {
        c.coreStatus = static_cast<std::uint32_t>(state->statusBlock.status);
        c.streamStatus = static_cast<std::uint32_t>(state->statusBlock.streamStatus);
        c.coreFailed = state->statusBlock.failed;
    }
    return c;
}

} // namespace zrv::sonvex
