#include "spectral/stream/windowed_fft_stream.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "spectral/stream/vector_path.h"
#include "spectral/transforms/real_fft_plan.h"

namespace zrv::spectral::stream {
namespace {

using transforms::RealFftPlan;
using transforms::TransformStatus;

constexpr std::uint64_t max_length = std::uint64_t{1} << 20;

template <typename T> bool finite(T v) noexcept {
    return std::fabs(v) <= std::numeric_limits<T>::max();
}

// Looks at every value instead of stopping at the first bad one: the same answer, and the loop
// vectorises.
template <typename T> bool all_finite(std::span<const T> values) noexcept {
    unsigned ok = 1;
    for (const T v : values) {
        ok &= unsigned(finite(v));
    }
    return ok != 0;
}

// ring[j] = output_gain * v[j] + ring[j], rounded once; true when every sum is finite. One body for
// both builds, always inlined, so the AVX2/FMA build compiles std::fma to the instruction and the
// baseline build to the library call.
template <typename T>
[[gnu::always_inline]] inline bool overlap_add_body(T* ring, const T* v, std::size_t count, T gain) noexcept {
    unsigned ok = 1;
    for (std::size_t j = 0; j < count; ++j) {
        const T sum = std::fma(gain, v[j], ring[j]);
        ring[j] = sum;
        ok &= unsigned(finite(sum));
    }
    return ok != 0;
}

template <typename T>
[[gnu::target("avx2,fma")]] bool overlap_add_fma(T* ring, const T* v, std::size_t count, T gain) noexcept {
    return overlap_add_body(ring, v, count, gain);
}

template <typename T> bool overlap_add_baseline(T* ring, const T* v, std::size_t count, T gain) noexcept {
    return overlap_add_body(ring, v, count, gain);
}

template <typename T> bool overlap_add(T* ring, const T* v, std::size_t count, T gain) noexcept {
    return detail::fma_path_active() ? overlap_add_fma(ring, v, count, gain)
                                     : overlap_add_baseline(ring, v, count, gain);
}

template <typename T> bool valid_config(const Config<T>& c) noexcept {
    if (c.channels != 1 && c.channels != 2) {
        return false;
    }
    if (c.frame_size == 0) {
        return false;
    }
    if (c.fft_size < 2 || c.fft_size > max_length || (c.fft_size & (c.fft_size - 1)) != 0) {
        return false;
    }
    if (c.frame_size > c.fft_size / 2 || c.hop_size == 0 || c.hop_size > c.frame_size) {
        return false;
    }
    if (c.frame_size % c.hop_size != 0) {
        return false;
    }
    if (c.max_block == 0 || c.max_block > max_length) {
        return false;
    }
    if (c.first_frame > c.hop_size) {
        return false;
    }
    if (!finite(c.output_gain)) {
        return false;
    }
    return c.window_mode == WindowMode::analysis_only || c.window_mode == WindowMode::analysis_synthesis;
}

// Half-open address ranges [a, a+n) and [b, b+n) share at least one element.
template <typename T> bool overlaps(const T* a, const T* b, std::uint64_t n) noexcept {
    const auto pa = reinterpret_cast<std::uintptr_t>(a);
    const auto pb = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = static_cast<std::uintptr_t>(n) * sizeof(T);
    return pa < pb + bytes && pb < pa + bytes;
}

} // namespace

template <typename T> struct WindowedFftStream<T>::State {
    Config<T> config;
    FrameCallback<T> callback = nullptr;
    void* context = nullptr;
    RealFftPlan<T> fft;
    std::vector<T> analysis_window;
    std::vector<T> synthesis_window;
    std::vector<T> input_ring;                 // channels x W, channel-major
    std::vector<T> side_ring;                  // channels x W
    std::vector<T> output_ring;                // channels x N
    std::vector<T> scratch;                    // N
    std::vector<T> staging;                    // channels x max_block
    std::vector<std::complex<T>> spectra;      // channels x bins
    std::vector<std::complex<T>> side_spectra; // channels x bins
    std::size_t write_position = 0;
    std::size_t read_position = 0;
    std::uint64_t sample_count = 0;
    std::uint64_t next_frame = 0;
    bool failed = false;
    // True while every block since reset fed each channel's side input from the memory of its main
    // input: the side ring then equals the input ring bit for bit and is left unwritten.
    bool side_is_main = true;

    std::size_t channels() const noexcept { return static_cast<std::size_t>(config.channels); }
    std::size_t frame() const noexcept { return static_cast<std::size_t>(config.frame_size); }
    std::size_t fft_size() const noexcept { return static_cast<std::size_t>(config.fft_size); }
    std::size_t bins() const noexcept { return fft_size() / 2 + 1; }

    void reset() noexcept;
    bool transform_ring(const std::vector<T>& ring, std::size_t channel,
                        std::vector<std::complex<T>>& out) noexcept;
    bool dispatch_frame() noexcept;
    bool rings_match(std::size_t channel) const noexcept;
    Status process_block(std::span<const std::span<const T>> inputs,
                         std::span<const std::span<const T>> side_inputs,
                         std::span<const std::span<T>> outputs, std::size_t frames) noexcept;
};

template <typename T> void WindowedFftStream<T>::State::reset() noexcept {
    std::fill(input_ring.begin(), input_ring.end(), T(0));
    std::fill(side_ring.begin(), side_ring.end(), T(0));
    std::fill(output_ring.begin(), output_ring.end(), T(0));
    std::fill(scratch.begin(), scratch.end(), T(0));
    std::fill(staging.begin(), staging.end(), T(0));
    std::fill(spectra.begin(), spectra.end(), std::complex<T>(0, 0));
    std::fill(side_spectra.begin(), side_spectra.end(), std::complex<T>(0, 0));
    write_position = 0;
    read_position = 0;
    sample_count = 0;
    next_frame = config.first_frame;
    failed = false;
    side_is_main = true;
}

// Windows channel `channel` of a ring, oldest sample first, zero-pads it and transforms it into
// that channel's block of `out`.
template <typename T>
bool WindowedFftStream<T>::State::transform_ring(const std::vector<T>& ring, std::size_t channel,
                                                 std::vector<std::complex<T>>& out) noexcept {
    const std::size_t w = frame();
    const std::size_t n = fft_size();
    const T* samples = ring.data() + channel * w;
    const T* window = analysis_window.data();
    T* s = scratch.data();
    // Unroll the ring in two runs: write_position ... W-1, then 0 ... write_position-1.
    const std::size_t first_run = w - write_position;
    for (std::size_t j = 0; j < first_run; ++j) {
        s[j] = samples[write_position + j] * window[j];
    }
    for (std::size_t j = first_run; j < w; ++j) {
        s[j] = samples[j - first_run] * window[j];
    }
    for (std::size_t j = w; j < n; ++j) {
        s[j] = T(0);
    }
    return fft.forward(std::span<const T>(scratch),
                       std::span<std::complex<T>>(out.data() + channel * bins(), bins())) ==
           TransformStatus::ok;
}

template <typename T> bool same_bits(const T* a, const T* b, std::size_t count) noexcept {
    return std::memcmp(a, b, count * sizeof(T)) == 0;
}

// True when channel `channel` of the side ring holds exactly the bits of the input ring. Both
// rings share their write position, so their windowed frames and transforms are then equal too.
template <typename T> bool WindowedFftStream<T>::State::rings_match(std::size_t channel) const noexcept {
    if (side_is_main) return true;
    const std::size_t w = frame();
    return same_bits(input_ring.data() + channel * w, side_ring.data() + channel * w, w);
}

template <typename T> bool WindowedFftStream<T>::State::dispatch_frame() noexcept {
    const std::size_t channel_count = channels();
    const std::size_t n = fft_size();
    const std::size_t w = frame();
    const std::size_t b = bins();

    SpectralFrame<T> frame_info;
    frame_info.position = sample_count;
    frame_info.channels = config.channels;
    frame_info.frame_size = config.frame_size;
    frame_info.fft_size = config.fft_size;
    frame_info.hop_size = config.hop_size;
    frame_info.bins = b;

    // Equal bits in, equal bits out: a transform whose input repeats one already taken this frame
    // is not taken again (a second channel's is copied, a side spectrum is the main one). The Tessel
    // stage feeds one signal as both main and side input, and a mono source as both channels.
    for (std::size_t c = 0; c < channel_count; ++c) {
        if (c == 1 && same_bits(input_ring.data() + w, input_ring.data(), w)) {
            std::copy_n(spectra.data(), b, spectra.data() + b);
        } else if (!transform_ring(input_ring, c, spectra)) {
            return false;
        }
        frame_info.spectra[c] = spectra.data() + c * b;
        if (rings_match(c)) {
            frame_info.side_spectra[c] = spectra.data() + c * b;
        } else if (!transform_ring(side_ring, c, side_spectra)) {
            return false;
        } else {
            frame_info.side_spectra[c] = side_spectra.data() + c * b;
        }
    }

    if (!callback(context, frame_info)) {
        return false;
    }

    const bool synthesis = config.window_mode == WindowMode::analysis_synthesis;
    const std::size_t length = synthesis ? w : n;
    const T gain = config.output_gain;
    T* s = scratch.data();
    for (std::size_t c = 0; c < channel_count; ++c) {
        // Channel 1's spectrum equal to channel 0's: scratch still holds exactly what to add.
        const bool repeat = c == 1 && same_bits(spectra.data() + b, spectra.data(), b);
        if (!repeat) {
            // Scratch is the stream's own, and a failed frame fails the stream.
            if (fft.inverse_into_scratch(std::span<const std::complex<T>>(spectra.data() + c * b, b),
                                         std::span<T>(scratch)) != TransformStatus::ok) {
                return false;
            }
            if (synthesis) {
                for (std::size_t j = 0; j < length; ++j) {
                    s[j] = s[j] * synthesis_window[j];
                }
            }
        }
        // The ring slots from read_position on, in two runs where they wrap around. A non-finite
        // sum fails the frame; what the ring then holds does not matter, since the failed stream
        // outputs nothing more until reset() clears it.
        T* ring = output_ring.data() + c * n;
        const std::size_t first_run = std::min(length, n - read_position);
        const bool finite_first = overlap_add(ring + read_position, s, first_run, gain);
        const bool finite_second = overlap_add(ring, s + first_run, length - first_run, gain);
        if (!finite_first || !finite_second) {
            return false;
        }
    }
    return true;
}

template <typename T>
Status WindowedFftStream<T>::State::process_block(std::span<const std::span<const T>> inputs,
                                                  std::span<const std::span<const T>> side_inputs,
                                                  std::span<const std::span<T>> outputs,
                                                  std::size_t frames) noexcept {
    const std::size_t channel_count = channels();
    bool same_memory = true;
    for (std::size_t c = 0; c < channel_count; ++c)
        same_memory &= side_inputs[c].data() == inputs[c].data();
    for (std::size_t c = 0; c < channel_count; ++c) {
        if (!all_finite(inputs[c].first(frames)) ||
            (!same_memory && !all_finite(side_inputs[c].first(frames)))) {
            return Status::non_finite_input;
        }
    }
    if (side_is_main && !same_memory) {
        std::copy(input_ring.begin(), input_ring.end(), side_ring.begin());
        side_is_main = false;
    }

    // Sample by sample, the stream takes a frame when the sample counter reaches next_frame, then
    // moves the oldest output to staging (clearing its ring slot) and stores the new input in the
    // rings. Between two frames that is plain copying, so it runs in stretches that end at the next
    // frame, at the block's end or where a ring wraps around.
    const std::size_t w = frame();
    const std::size_t n = fft_size();
    const std::size_t max_block = static_cast<std::size_t>(config.max_block);
    std::size_t i = 0;
    while (i < frames) {
        if (sample_count == next_frame) {
            if (!dispatch_frame()) {
                failed = true;
                return Status::frame_failed;
            }
            next_frame += config.hop_size;
        }
        const std::size_t to_frame = static_cast<std::size_t>(next_frame - sample_count);
        const std::size_t run = std::min({frames - i, to_frame, w - write_position, n - read_position});
        for (std::size_t c = 0; c < channel_count; ++c) {
            T* slots = output_ring.data() + c * n + read_position;
            std::copy_n(slots, run, staging.data() + c * max_block + i);
            std::fill_n(slots, run, T(0));
            std::copy_n(inputs[c].data() + i, run, input_ring.data() + c * w + write_position);
            if (!side_is_main)
                std::copy_n(side_inputs[c].data() + i, run, side_ring.data() + c * w + write_position);
        }
        write_position = write_position + run == w ? 0 : write_position + run;
        read_position = (read_position + run) & (n - 1);
        sample_count += run;
        i += run;
    }

    for (std::size_t c = 0; c < channel_count; ++c) {
        std::copy_n(staging.data() + c * max_block, frames, outputs[c].data());
    }
    return Status::ok;
}

template <typename T> WindowedFftStream<T>::WindowedFftStream() = default;

template <typename T> WindowedFftStream<T>::~WindowedFftStream() = default;

template <typename T> WindowedFftStream<T>::WindowedFftStream(WindowedFftStream&& other) noexcept = default;

template <typename T>
WindowedFftStream<T>& WindowedFftStream<T>::operator=(WindowedFftStream&& other) noexcept = default;

template <typename T>
Status WindowedFftStream<T>::prepare(Config<T> config, std::span<const T> analysis_window,
                                     FrameCallback<T> callback, void* context,
                                     std::span<const T> synthesis_window) {
    if (callback == nullptr) {
        return Status::missing_callback;
    }
    if (!valid_config(config)) {
        return Status::invalid_config;
    }
    const std::size_t w = static_cast<std::size_t>(config.frame_size);
    if (analysis_window.size() != w || analysis_window.data() == nullptr) {
        return Status::invalid_window;
    }
    if (config.window_mode == WindowMode::analysis_synthesis) {
        if (synthesis_window.size() != w || synthesis_window.data() == nullptr) {
            return Status::invalid_window;
        }
    } else if (!synthesis_window.empty()) {
        return Status::invalid_window;
    }
    if (!all_finite(analysis_window) || !all_finite(synthesis_window)) {
        return Status::invalid_window;
    }

    detail::fma_path_active(); // the processor query runs here, not on the audio thread
    auto state = std::make_unique<State>();
    state->config = config;
    state->callback = callback;
    state->context = context;
    if (state->fft.prepare(config.fft_size) != TransformStatus::ok) {
        return Status::invalid_config;
    }
    const std::size_t channels = static_cast<std::size_t>(config.channels);
    const std::size_t n = static_cast<std::size_t>(config.fft_size);
    const std::size_t bins = n / 2 + 1;
    state->analysis_window.assign(analysis_window.begin(), analysis_window.end());
    state->synthesis_window.assign(synthesis_window.begin(), synthesis_window.end());
    state->input_ring.assign(channels * w, T(0));
    state->side_ring.assign(channels * w, T(0));
    state->output_ring.assign(channels * n, T(0));
    state->scratch.assign(n, T(0));
    state->staging.assign(channels * static_cast<std::size_t>(config.max_block), T(0));
    state->spectra.assign(channels * bins, std::complex<T>(0, 0));
    state->side_spectra.assign(channels * bins, std::complex<T>(0, 0));

    state_ = std::move(state);
    state_->reset();
    return Status::ok;
}

template <typename T> void WindowedFftStream<T>::reset() noexcept {
    if (state_) {
        state_->reset();
    }
}

template <typename T>
Status WindowedFftStream<T>::process_planar(std::span<const std::span<const T>> inputs,
                                            std::span<const std::span<const T>> side_inputs,
                                            std::span<const std::span<T>> outputs,
                                            std::uint64_t frames) noexcept {
    if (!state_) {
        return Status::not_prepared;
    }
    State& s = *state_;
    if (s.failed) {
        return Status::stream_failed;
    }
    const Config<T>& c = s.config;
    if (frames > c.max_block) {
        return Status::invalid_buffers;
    }
    std::uint64_t end = 0;
    if (__builtin_add_overflow(frames, c.frame_size, &end) || __builtin_add_overflow(end, c.fft_size, &end) ||
        __builtin_add_overflow(end, c.hop_size, &end) || __builtin_add_overflow(end, s.sample_count, &end)) {
        return Status::position_overflow;
    }
    if (inputs.size() != c.channels || side_inputs.size() != c.channels || outputs.size() != c.channels) {
        return Status::invalid_buffers;
    }
    for (const std::span<T>& out : outputs) {
        if (out.size() != frames || (frames > 0 && out.data() == nullptr)) {
            return Status::invalid_buffers;
        }
    }
    if (c.channels == 2 && frames > 0 && overlaps(outputs[0].data(), outputs[1].data(), frames)) {
        return Status::invalid_buffers;
    }
    for (std::size_t ch = 0; ch < c.channels; ++ch) {
        if (inputs[ch].size() != frames || side_inputs[ch].size() != frames ||
            (frames > 0 && (inputs[ch].data() == nullptr || side_inputs[ch].data() == nullptr))) {
            return Status::invalid_buffers;
        }
    }
    return s.process_block(inputs, side_inputs, outputs, static_cast<std::size_t>(frames));
}

template class WindowedFftStream<float>;

} // namespace zrv::spectral::stream
