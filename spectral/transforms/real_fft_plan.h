// Real-input FFT of a power-of-two length N (2 ... 2^20) computed as a full-size radix-2 complex
// transform on split real/imaginary arrays. prepare() allocates every table; forward()/inverse()
// allocate nothing, never throw and leave the output untouched on failure (inverse_into_scratch() is
// the exception it names). One thread at a time.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "spectral/transforms/transform_status.h"

namespace zrv::spectral::transforms {

template <typename T> class RealFftPlan {
public:
    static constexpr std::uint64_t max_size = std::uint64_t{1} << 20;

    RealFftPlan() = default;
    ~RealFftPlan();
    RealFftPlan(RealFftPlan&& other) noexcept;
    RealFftPlan& operator=(RealFftPlan&& other) noexcept;
    RealFftPlan(const RealFftPlan&) = delete;
    RealFftPlan& operator=(const RealFftPlan&) = delete;

    // Builds the tables for length `size`; on invalid_argument or an allocation failure (thrown)
    // the previous plan stays intact.
    TransformStatus prepare(std::uint64_t size);

    // input: N samples; output: bins 0 ... N/2, unscaled. Bins 0 and N/2 have imaginary part +0.
    TransformStatus forward(std::span<const T> input, std::span<std::complex<T>> output);

    // input: bins 0 ... N/2 of a Hermitian spectrum (imaginary parts of bins 0 and N/2 zero);
    // output: N samples, scaled by 1/N so that inverse(forward(x)) == x up to rounding.
    TransformStatus inverse(std::span<const std::complex<T>> input, std::span<T> output);

    // The same, for a caller whose output is scratch: after a failure it holds unspecified values,
    // which lets the last butterfly pass write the results into it instead of a copying pass.
    TransformStatus inverse_into_scratch(std::span<const std::complex<T>> input, std::span<T> output);

    // N, or 0 while unprepared.
    std::uint64_t size() const noexcept { return size_; }

private:
    // In-place butterflies over the work arrays, which hold the input in bit-reversed order (the
    // forward transform's imaginary parts are taken as zero and need not be stored). Dispatches to
    // executeAvx() when the processor has AVX2; both give identical results. Returns true when
    // every result the caller reads is finite: bins 0 ... N/2 forward, all N values inverse.
    bool execute(bool inverse) noexcept;
    bool executeAvx(bool inverse, T* real_out = nullptr) noexcept;
    TransformStatus inverse(std::span<const std::complex<T>> input, std::span<T> output, bool scratch);

    // The work arrays' real parts, then their imaginary parts in the same buffer (see prepare()).
    T* work_real() noexcept { return work_.data() + work_at_; }
    T* work_imag() noexcept;

    // The per-stage twiddles (see prepare()): cosines, then sines, in one buffer.
    const T* twiddle_cos() const noexcept { return twiddles_.data() + twiddle_cos_at_; }
    const T* twiddle_sin() const noexcept { return twiddles_.data() + twiddle_sin_at_; }

    std::uint64_t size_ = 0;
    std::vector<T> work_;
    std::size_t work_at_ = 0; // where the real parts start: on a cache-line boundary
    std::vector<T> twiddles_;
    std::size_t twiddle_cos_at_ = 0;
    std::size_t twiddle_sin_at_ = 0;
    std::vector<std::uint32_t> bit_reverse_;
};

extern template class RealFftPlan<float>;

} // namespace zrv::spectral::transforms
