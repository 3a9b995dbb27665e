/*
 * Turns the detector's per-bin gains into a filter and multiplies each frame's main spectrum by
 * it. prepare checks the settings and tables, copies what the frames need into a new State and
 * gives the stream process_frame with that State as context. process_block then drives the stream,
 * whose callback takes a frame from detector gains through filter gains and a minimum-phase
 * response to the filtered spectrum. Table values are checked in prepare and not again, so the
 * callback relies on them. A failed frame sets `failed` in the shared status block, which stops
 * process_block until reset or a newly prepared State clears it.
 */
#include "resonance_core/composite/prepared_audio_core.h"

#include "spectral/transforms/cpu_features.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zrv::ferrin::composite {
namespace {

using spectral::stream::Status;
using spectral::stream::WindowMode;
using spectral::transforms::TransformStatus;

constexpr std::uint64_t max_fft_size = 131072;
constexpr std::uint64_t max_block_limit = 1048576;
constexpr std::uint32_t max_overlap = 64;
constexpr std::uint32_t max_smoothing_passes = 64;

bool positive(float v) noexcept {
    return std::isfinite(v) && v > 0.0f;
}
bool positive(double v) noexcept {
    return std::isfinite(v) && v > 0.0;
}
bool non_negative(float v) noexcept {
    return std::isfinite(v) && v >= 0.0f;
}
// Both ends count: 0 and 1 pass, while NaN and the infinities fail in non_negative.
bool unit(float v) noexcept {
    return non_negative(v) && v <= 1.0f;
}
bool finite(float v) noexcept {
    return std::isfinite(v);
}

// Looks at depth only for configured channels, so a mono set-up may leave depth[1] at any value.
// wetGain has to be above zero, whereas mix may be zero.
bool valid_parameters(const LiveParameters& p, std::uint64_t channels) noexcept {
    if (p.mode > 1) return false;
    if (!unit(p.floor) || !unit(p.stereoLink)) return false;
    if (!non_negative(p.detectionScale) || !non_negative(p.detectionGain)) return false;
    if (!unit(p.mix) || !positive(p.wetGain)) return false;
    for (std::uint64_t c = 0; c < channels; ++c)
        if (!unit(p.depth[c])) return false;
    return true;
}

template <typename T> bool table_shape(std::span<const T> table, std::size_t bins) noexcept {
    return table.size() == bins && table.data() != nullptr;
}

// feedback needs no separate finite test: a NaN fails both comparisons, and the range from -1 to 0
// shuts out the infinities.
bool valid_coefficients(std::span<const SpatialCoefficient> table) noexcept {
    return std::all_of(table.begin(), table.end(), [](const SpatialCoefficient& c) {
        return unit(c.inputGain) && c.feedback >= -1.0f && c.feedback <= 0.0f;
    });
}

bool all_of(std::span<const float> values, bool (*rule)(float) noexcept) noexcept {
    return std::all_of(values.begin(), values.end(), rule);
}

// Only length and finiteness matter; zero and negative window values are accepted.
bool valid_window(std::span<const float> window, std::uint64_t length) noexcept {
    return window.data() != nullptr && window.size() == length && all_of(window, finite);
}

CoreStatus validate_assets(const Configuration& c, const Assets& a) noexcept {
    if (!valid_window(a.analysisWindow, c.frame_size)) return CoreStatus::invalid_assets;
    if (!valid_window(a.phaseWindow, c.fft_size / 2)) return CoreStatus::invalid_assets;
    // A synthesis window given in analysis_only mode is refused instead of ignored, so the mode
    // and the tables must agree.
    if (c.window_mode == WindowMode::analysis_synthesis) {
        if (!valid_window(a.synthesisWindow, c.frame_size)) return CoreStatus::invalid_assets;
    } else if (!a.synthesisWindow.empty()) {
        return CoreStatus::invalid_assets;
    }
    return CoreStatus::ok;
}

template <typename T> std::vector<T> owned(std::span<const T> values) {
    return std::vector<T>(values.begin(), values.end());
}

// Stricter than comparing values: +0 and -0 count as different, and equal NaN patterns count as
// equal. A mismatch merely costs the caller a fresh computation, while a match guarantees the same
// inputs bit for bit.
template <typename T> bool same_bits(const T* a, const T* b, std::size_t count) noexcept {
    return std::memcmp(a, b, count * sizeof(T)) == 0;
}
template <typename T> bool same_bits(const std::vector<T>& a, const std::vector<T>& b) noexcept {
    return a.size() == b.size() && same_bits(a.data(), b.data(), a.size());
}

// The per-bin loops of the frame callback. Each computes every bin and reports at the end whether
// all results are finite instead of stopping at the first bad one: the verdict is the same, and
// loops without an early exit vectorise. (After a failure the buffers' contents carry no meaning.)
bool finite_bits(float v) noexcept {
    // A NaN compares false and an infinity exceeds the largest float, so one comparison covers
    // both without a branch.
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

// filter gain = gain * e + f0 (multiply, then add).
bool filter_gains(std::span<const float> gains, float e, float f0, std::vector<float>& out) noexcept {
    // Starts at 1 and is only ever ANDed, so a single bad bin leaves it at 0 to the end. The loop
    // length comes from `out`, hence `gains` must hold at least as many values.
    unsigned finite = 1;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const float g = gains[k] * e + f0;
        out[k] = g;
        finite &= unsigned(finite_bits(g));
    }
    return finite != 0;
}

// h = wetGain - wetGain * h, as the complex product (-wetGain, 0) * h plus (wetGain, 0); the
// products with zero stay, they decide the result for infinite and NaN parts.
void delta_response(std::vector<std::complex<float>>& response, float wet) noexcept {
    // Example: with wet = 2, h = (0.75, 0.1) becomes (-1.5 + 2, -0.2) = (0.5, -0.2). Nothing is
    // checked for finiteness here; a bad part carries into the product and is caught by
    // filter_spectrum.
    float* h = reinterpret_cast<float*>(response.data()); // complex<float> is an array of two floats
    const float negativeWet = -wet;
    for (std::size_t k = 0; k < response.size(); ++k) {
        const float hr = h[2 * k];
        const float hi = h[2 * k + 1];
        const float re = negativeWet * hr - 0.0f * hi;
        const float im = 0.0f * hr + negativeWet * hi;
        h[2 * k] = re + wet;
        // Adding zero is not idle: it turns a negative zero into a positive one, as the complex
        // addition would.
        h[2 * k + 1] = im + 0.0f;
    }
}

// The loop below four bins at a time: with the real and imaginary parts of h duplicated into pairs
// and x's parts swapped, addsub gives the same two products and the same subtraction and addition
// per bin. Returns the bins done; `finite` as below.
[[gnu::target("avx2")]] std::size_t filter_spectrum_four(float* x, const float* h, std::size_t bins,
                                                         unsigned& finite) noexcept {
    // Clears the sign bit, which gives the absolute value for the same test as finite_bits.
    const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    __m256 good = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    std::size_t k = 0;
    // Handles whole groups only and leaves the rest to the caller's scalar loop. An FFT of 4096
    // has 2049 bins: 512 groups, then one bin over. With N = 2 or 4 there are fewer than four bins
    // and this loop does not run.
    for (; k + 4 <= bins; k += 4) {
        const __m256 xv = _mm256_loadu_ps(x + 2 * k);
        const __m256 hv = _mm256_loadu_ps(h + 2 * k);
        const __m256 direct = _mm256_mul_ps(xv, _mm256_moveldup_ps(hv)); // xr hr, xi hr
        const __m256 crossed =
            _mm256_mul_ps(_mm256_permute_ps(xv, 0xB1), _mm256_movehdup_ps(hv)); // xi hi, xr hi
        // Subtracts in the even lanes (real parts) and adds in the odd ones (imaginary parts),
        // giving xr hr - xi hi and xi hr + xr hi.
        const __m256 product = _mm256_addsub_ps(direct, crossed);
        _mm256_storeu_ps(x + 2 * k, product);
        // The ordered comparison is false for NaN. A lane once cleared stays cleared through the
        // AND, so the test after the loop covers every group.
        good =
            _mm256_and_ps(good, _mm256_cmp_ps(_mm256_and_ps(product, magnitude_mask), largest, _CMP_LE_OQ));
    }
    finite &= unsigned(_mm256_movemask_ps(good) == 0xff);
    return k;
}

// x = x * h per bin as (x.re h.re - x.im h.im, x.im h.re + x.re h.im), in place.
bool filter_spectrum(std::complex<float>* spectrum, const std::vector<std::complex<float>>& response,
                     std::size_t bins) noexcept {
    float* x = reinterpret_cast<float*>(spectrum);
    const float* h = reinterpret_cast<const float*>(response.data());
    float* out = x;
    unsigned finite = 1;
    // The four-bin version is compiled for AVX2 whatever the rest of the build targets, so it may
    // be called only after this processor check. Without AVX2, done = 0 and the scalar loop takes
    // all bins.
    const std::size_t done =
        spectral::transforms::processor_has_avx2() ? filter_spectrum_four(x, h, bins, finite) : 0;
    for (std::size_t k = done; k < bins; ++k) {
        // Both parts of x are read before either is written, because `out` is the same memory.
        const float xr = x[2 * k];
        const float xi = x[2 * k + 1];
        const float hr = h[2 * k];
        const float hi = h[2 * k + 1];
        const float re = xr * hr - xi * hi;
        const float im = xi * hr + xr * hi;
        out[2 * k] = re;
        out[2 * k + 1] = im;
        finite &= unsigned(finite_bits(re)) & unsigned(finite_bits(im));
    }
    return finite != 0;
}

} // namespace

PreparedAudioCore::PreparedAudioCore() = default;
PreparedAudioCore::~PreparedAudioCore() = default;
// Moving passes on the pointer, not the State, so the context address held by the stream stays
// valid. The moved-from core has no State and answers not_prepared.
PreparedAudioCore::PreparedAudioCore(PreparedAudioCore&&) noexcept = default;
PreparedAudioCore& PreparedAudioCore::operator=(PreparedAudioCore&&) noexcept = default;

// The order of the checks matters: later ones divide by or narrow values that earlier ones have
// bounded. The first rule broken decides the status, so a missing operator is reported before any
// bad number.
CoreStatus PreparedAudioCore::validate_configuration(const Configuration& c) noexcept {
    if (c.operators.magnitude == nullptr || c.operators.temporal_accumulate == nullptr)
        return CoreStatus::missing_operator;

    constexpr CoreStatus bad = CoreStatus::invalid_configuration;
    const std::uint64_t n = c.fft_size;
    const std::uint64_t w = c.frame_size;
    const std::uint64_t h = c.hop_size;
    if (c.channels < 1 || c.channels > 2) return bad;
    if (!positive(c.sample_rate)) return bad;
    // Also rejects n = 0 and n = 1, since n / 2 is then 0 and w is at least 1.
    if (w == 0 || w > n / 2) return bad;
    if (n < 2 || n > max_fft_size || (n & (n - 1)) != 0) return bad;
    if (h < 1 || h > w) return bad;
    // W and H are at most 65536 here, so their low 32 bits are the whole values.
    const auto w32 = static_cast<std::uint32_t>(w);
    const auto h32 = static_cast<std::uint32_t>(h);
    // h is at least 1 by now, so the remainder never divides by zero.
    if (w32 % h32 != 0) return bad;
    if (c.max_block < 1 || c.max_block > max_block_limit) return bad;
    if (c.first_frame > h) return bad;
    if (!positive(c.output_gain)) return bad;
    // The overlap is redundant but must match: W = 2048 and H = 512 demand exactly 4.
    if (c.overlap < 1 || c.overlap > max_overlap || c.overlap != w32 / h32) return bad;
    if (c.smoothing_passes > max_smoothing_passes) return bad;
    if (c.window_mode != WindowMode::analysis_only && c.window_mode != WindowMode::analysis_synthesis)
        return bad;
    // Frames per second, for example 4 * (48000 / 2048) = 93.75. A sample rate that is positive as
    // a double can still give zero or infinity as a float, so the narrowed result is tested too.
    const float frameRate =
        static_cast<float>(static_cast<double>(c.overlap) * (c.sample_rate / static_cast<double>(w)));
    if (!positive(frameRate)) return bad;
    return CoreStatus::ok;
}

bool PreparedAudioCore::valid_masks(const Masks& m, std::size_t bins, std::size_t channels) noexcept {
    // Guards the indexing of channelSensitivity below, as this function can be called without
    // validate_configuration.
    if (channels > m.channelSensitivity.size()) return false;
    if (!table_shape(m.detailSmoothing, bins) || !table_shape(m.baselineSmoothing, bins) ||
        !table_shape(m.attackRates, bins) || !table_shape(m.releaseRates, bins) ||
        !table_shape(m.selectivity, bins) || !table_shape(m.frequencyCorrection, bins))
        return false;
    for (std::size_t c = 0; c < channels; ++c)
        if (!table_shape(m.channelSensitivity[c], bins)) return false;

    // Values are read only after every shape has passed, so no null or short table is walked.
    if (!valid_coefficients(m.detailSmoothing) || !valid_coefficients(m.baselineSmoothing)) return false;
    if (!all_of(m.attackRates, unit) || !all_of(m.releaseRates, unit)) return false;
    if (!all_of(m.selectivity, non_negative) || !all_of(m.frequencyCorrection, non_negative)) return false;
    for (std::size_t c = 0; c < channels; ++c)
        if (!all_of(m.channelSensitivity[c], non_negative)) return false;
    return true;
}

// The two enumerations number their states differently (stream 3 becomes core 7, stream 11 becomes
// core 13), so a plain cast would report the wrong state.
CoreStatus PreparedAudioCore::translate(Status status) noexcept {
    switch (static_cast<std::uint32_t>(status)) {
    case 0:
        return CoreStatus::ok;
    case 1:
        return CoreStatus::not_prepared;
    case 2:
        return CoreStatus::invalid_configuration;
    case 3:
        return CoreStatus::invalid_buffers;
    case 4:
        return CoreStatus::invalid_assets;
    case 5:
        return CoreStatus::missing_operator;
    case 6:
        return CoreStatus::non_finite_input;
    case 7:
        return CoreStatus::frame_failed;
    case 8:
        return CoreStatus::stream_failed;
    case 9:
        return CoreStatus::reserved_stream_9;
    case 10:
        return CoreStatus::reserved_stream_10;
    case 11:
        return CoreStatus::position_overflow;
    // An unknown stream value counts as a failure and can't pass for ok.
    default:
        return CoreStatus::frame_failed;
    }
}

// The configuration goes first because its FFT size and channel count set the sizes the later
// checks use. All work happens on `next`; an early return or exception simply destroys it.
CoreStatus PreparedAudioCore::prepare(const Configuration& c, const Assets& a) {
    if (const CoreStatus s = validate_configuration(c); s != CoreStatus::ok) return s;
    if (!valid_parameters(c.parameters, c.channels)) return CoreStatus::invalid_parameters;
    const std::size_t bins = static_cast<std::size_t>(c.fft_size / 2 + 1);
    const std::size_t channels = static_cast<std::size_t>(c.channels);
    if (!valid_masks(a.masks, bins, channels)) return CoreStatus::invalid_masks;
    if (const CoreStatus s = validate_assets(c, a); s != CoreStatus::ok) return s;

    auto next = std::make_unique<State>();
    next->configuration = c;
    // process_frame reads this copy, not configuration.parameters, so changes between blocks
    // belong here.
    next->parameters = c.parameters;
    next->bins = bins;
    OwnedMasks& masks = next->masks;
    masks.detailSmoothing = owned(a.masks.detailSmoothing);
    masks.baselineSmoothing = owned(a.masks.baselineSmoothing);
    masks.attackRates = owned(a.masks.attackRates);
    masks.releaseRates = owned(a.masks.releaseRates);
    masks.selectivity = owned(a.masks.selectivity);
    masks.frequencyCorrection = owned(a.masks.frequencyCorrection);
    for (std::size_t ch = 0; ch < channels; ++ch)
        masks.channelSensitivity[ch] = owned(a.masks.channelSensitivity[ch]);
    next->phaseWindow = owned(a.phaseWindow);

    const frame::Geometry geometry{
        c.sample_rate,     c.fft_size, c.frame_size, c.overlap, static_cast<std::uint32_t>(c.channels),
        c.smoothing_passes};
    // Only a rejected geometry becomes a status; other exceptions, such as a failed allocation, go
    // on to the caller.
    try {
        next->frame.prepare(geometry);
    } catch (const std::invalid_argument&) {
        return CoreStatus::invalid_configuration;
    }

    // Buffers get their full size here so that frames only overwrite them. With one channel, the
    // second plan stays unprepared and its buffers empty.
    for (std::size_t ch = 0; ch < channels; ++ch) {
        if (next->plans[ch].prepare(c.fft_size, c.fft_size) != TransformStatus::ok)
            return CoreStatus::invalid_configuration;
        next->filterGains[ch].assign(bins, 0.0f);
        next->filterResponses[ch].assign(bins, std::complex<float>{});
    }

    const spectral::stream::Config<float> streamConfig{c.channels,    c.frame_size, c.fft_size,
                                                       c.hop_size,    c.max_block,  c.output_gain,
                                                       c.window_mode, c.first_frame};
    // The State's address is registered before installation; the later move of the unique_ptr
    // keeps that address.
    const Status s = next->stream.prepare(streamConfig, a.analysisWindow, &PreparedAudioCore::process_frame,
                                          next.get(), a.synthesisWindow);
    if (s != Status::ok) return translate(s);

    // Past this point nothing can fail. The previous State is destroyed here, so pointers obtained
    // from state() before the call are no longer valid.
    state_ = std::move(next);
    return CoreStatus::ok;
}

void PreparedAudioCore::reset() noexcept {
    if (!state_) return;
    State& s = *state_;
    s.frame.reset();
    s.stream.reset();
    // Clears `failed` as well, which lets process_block drive the stream again. Live parameters
    // keep the owner's last values.
    s.statusBlock = StatusBlock{};
    // These zeros are not applied as gains: a filtering frame writes both buffers before reading
    // them. In mono the second pair is empty and the fills do nothing.
    for (std::size_t ch = 0; ch < s.filterGains.size(); ++ch) {
        std::fill(s.filterGains[ch].begin(), s.filterGains[ch].end(), 0.0f);
        std::fill(s.filterResponses[ch].begin(), s.filterResponses[ch].end(), std::complex<float>{});
    }
}

CoreStatus PreparedAudioCore::process_block(std::span<const std::span<const float>> inputs,
                                            std::span<const std::span<float>> outputs,
                                            std::size_t frames) noexcept {
    if (!state_) return CoreStatus::not_prepared;
    StatusBlock& block = state_->statusBlock;
    // Leaves block.status alone, so the status recorded for the original failure remains readable.
    if (block.failed) return CoreStatus::stream_failed;
    const Status s = state_->stream.process_planar(inputs, inputs, outputs, frames);
    // Success does not touch the block; an earlier recorded status stays there until reset.
    if (s == Status::ok) return CoreStatus::ok;
    block.status = translate(s);
    block.streamStatus = s;
    // Only these two latch. After bad buffers or non-finite input, the next block is tried again.
    if (s == Status::frame_failed || s == Status::stream_failed) block.failed = true;
    return block.status;
}

bool PreparedAudioCore::process_frame(void* context,
                                      const spectral::stream::SpectralFrame<float>& f) noexcept {
    // Without a State there is no status block to write to, so this failure is reported by the
    // return value alone.
    if (context == nullptr) return false;
    State& s = *static_cast<State*>(context);
    StatusBlock& block = s.statusBlock;
    const auto fail = [&block] {
        block.status = CoreStatus::frame_failed;
        block.failed = true;
        return false;
    };

    const Configuration& config = s.configuration;
    const std::size_t channels = static_cast<std::size_t>(config.channels);
    const std::size_t bins = s.bins;
    // The loops below run over the State's sizes, so a frame of another geometry could be read or
    // written past its end.
    if (f.channels != config.channels || f.bins != bins || f.fft_size != config.fft_size ||
        f.frame_size != config.frame_size || f.hop_size != config.hop_size)
        return fail();
    for (std::size_t c = 0; c < channels; ++c)
        if (f.spectra[c] == nullptr || f.side_spectra[c] == nullptr) return fail();

    // Detector on the analysis spectra.
    std::array<frame::Channel, 2> inputs{};
    for (std::size_t c = 0; c < channels; ++c)
        inputs[c] = {std::span<const std::complex<float>>(f.side_spectra[c], bins),
                     s.masks.channelSensitivity[c]};
    const frame::Arrays arrays{s.masks.detailSmoothing, s.masks.baselineSmoothing,
                               s.masks.attackRates,     s.masks.releaseRates,
                               s.masks.selectivity,     s.masks.frequencyCorrection};
    const LiveParameters& p = s.parameters;
    // The masks passed the frame's value rules in prepare and are the State's own; the side spectra come
    // from the stream's forward transforms, which succeed only with finite bins.
    const int r = s.frame.process(std::span<const frame::Channel>(inputs.data(), channels), p, arrays,
                                  config.operators, frame::SpectralFrame::Vouched::tables_and_spectra);
    if (r != frame::SpectralFrame::ok) {
        // Pairs the detector's result with a clean transform status so that the block names one
        // cause.
        block.frameStatus = r;
        block.transformStatus = TransformStatus::ok;
        return fail();
    }

    // Placed before the bypass test, so the observer receives gains while the filter is bypassed
    // too.
    if (config.observer != nullptr)
        for (std::size_t c = 0; c < channels; ++c)
            config.observer(config.observer_context, static_cast<std::uint32_t>(c), s.frame.gains(c).data(),
                            bins);

    if (p.bypassFilter) return true;

    // mix = 0.001 (-60 dB) leaves the spectrum alone; mix = 1 follows the gains fully.
    const float d = p.mix - std::exp(-6.9077554f);
    // With mix = 1 and wetGain = 2, d = 0.999, e = 1.998 and f0 = 0.001, so a gain of 0.5 gives
    // 1.0. For deltaListen, wetGain is left out here because delta_response applies it: the same
    // gain gives 0.5005, and a real response of that size ends as 2 - 2 * 0.5005 = 0.999.
    const float e = p.deltaListen ? d : p.wetGain * d;
    const float f0 = 1.0f - d;

    // Equal bits in, equal bits out: when channel 1's filter gains (or spectrum) repeat channel
    // 0's, as with a mono source on both channels, channel 0's response (or filtered spectrum) is
    // copied instead of computed again. Channel 0 succeeded, so the repeat cannot fail. The spectra
    // are filtered in place (after a failure the stream discards them), so whether they repeat is
    // asked before channel 0 changes.
    const bool spectraRepeat = channels == 2 && same_bits(f.spectra[1], f.spectra[0], bins);
    // Channel 0 must come first, since channel 1 may copy its finished results.
    for (std::size_t c = 0; c < channels; ++c) {
        if (!filter_gains(s.frame.gains(c), e, f0, s.filterGains[c])) return fail();

        std::vector<std::complex<float>>& response = s.filterResponses[c];
        // Compares the gains actually used, as the channels can differ in sensitivity or depth
        // even with equal spectra. The copied response already includes any delta step, so that
        // step is not repeated.
        if (c == 1 && same_bits(s.filterGains[1], s.filterGains[0])) {
            std::copy(s.filterResponses[0].begin(), s.filterResponses[0].end(), response.begin());
        } else {
            const TransformStatus t = s.plans[c].process(s.filterGains[c], s.phaseWindow, response);
            if (t != TransformStatus::ok) {
                // The detector succeeded in this frame, so its status is cleared and the transform
                // status alone tells the cause.
                block.frameStatus = 0;
                block.transformStatus = t;
                return fail();
            }
            if (p.deltaListen) delta_response(response, p.wetGain);
        }
        // Both factors must match, spectrum and response. spectra[0] already holds the filtered
        // product here, so the copy is channel 1's final result.
        if (c == 1 && spectraRepeat && same_bits(response, s.filterResponses[0]))
            std::copy_n(f.spectra[0], bins, f.spectra[1]);
        else if (!filter_spectrum(f.spectra[c], response, bins))
            return fail();
    }
    return true;
}

} // namespace zrv::ferrin::composite
