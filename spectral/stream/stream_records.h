// Records shared between the windowed FFT stream and its consumers: the configuration, the
// per-hop frame handed to the frame callback, and the callback's signature.
#pragma once

#include <array>
#include <complex>
#include <cstdint>

namespace zrv::spectral::stream {

enum class WindowMode : std::uint32_t {
    analysis_only = 1,      // all N samples of each inverse transform are overlap-added
    analysis_synthesis = 2, // the first W samples, times the synthesis window, are overlap-added
};

template <typename T> struct Config {
    std::uint64_t channels = 0;   // 1 or 2
    std::uint64_t frame_size = 0; // W: 1 ... N/2, a multiple of hop_size
    std::uint64_t fft_size = 0;   // N: power of two, 2 ... 2^20
    std::uint64_t hop_size = 0;   // H: 1 ... W
    std::uint64_t max_block = 0;  // longest block process_planar accepts, 1 ... 2^20
    T output_gain = T(1);         // finite; factor applied in the overlap-add
    WindowMode window_mode = WindowMode::analysis_only;
    std::uint64_t first_frame = 0; // <= H; sample count at which the first frame is taken
};

template <typename T> struct SpectralFrame {
    std::uint64_t position = 0; // samples pushed since reset; the frame holds the W before it
    std::uint64_t channels = 0;
    std::uint64_t frame_size = 0;
    std::uint64_t fft_size = 0;
    std::uint64_t hop_size = 0;
    std::uint64_t bins = 0; // N/2 + 1
    // Main spectra: the consumer may edit them in place; what they hold on return is resynthesised.
    std::array<std::complex<T>*, 2> spectra{};
    // Analysis spectra of the side input, read only. Where a channel's side input repeats its main
    // input bit for bit they are the main spectra themselves: read them before editing those.
    std::array<const std::complex<T>*, 2> side_spectra{};
};

// Called once per hop on the processing thread. Must not throw; false fails the stream.
template <typename T> using FrameCallback = bool (*)(void* context, const SpectralFrame<T>& frame);

} // namespace zrv::spectral::stream
