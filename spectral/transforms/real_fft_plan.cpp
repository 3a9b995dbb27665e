#include "spectral/transforms/real_fft_plan.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "spectral/transforms/bit_reversal.h"
#include "spectral/transforms/butterflies.h"
#include "spectral/transforms/cpu_features.h"
#include "spectral/transforms/detail/lane_dispatch.h"

namespace zrv::spectral::transforms {
namespace {

std::atomic<bool> force_four_lane{false};

bool use_eight_lane() noexcept {
    return !force_four_lane.load(std::memory_order_relaxed) && processor_has_avx2();
}

// The magnitude test "not <= largest finite" also catches NaN.
bool all_finite(const float* values, std::size_t count) noexcept {
    const __m128 magnitude_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    __m128 bad = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 magnitude = _mm_and_ps(_mm_loadu_ps(values + i), magnitude_mask);
        bad = _mm_or_ps(bad, _mm_cmpnle_ps(magnitude, largest));
    }
    bool finite = _mm_movemask_ps(bad) == 0;
    for (; i < count; ++i) {
        finite = finite && std::fabs(values[i]) <= std::numeric_limits<float>::max();
    }
    return finite;
}

// The inputs are scanned only once a result has come out non-finite. That loses nothing: an
// infinite or NaN operand leaves a non-finite part in both results of its butterfly (its product
// with any twiddle is infinite or NaN, and adding or subtracting anything keeps it so), and every
// result depends on every input, so a non-finite input always reaches the results checked.
TransformStatus non_finite_verdict(const float* input, std::size_t count) noexcept {
    return all_finite(input, count) ? TransformStatus::non_finite_output : TransformStatus::non_finite_input;
}

// Bin N/2 of the forward transform: the one bin the butterflies' own scan (first N/2) leaves out.
bool middle_bin_finite(const float* re, const float* im, std::size_t n) noexcept {
    return std::fabs(re[n / 2]) <= std::numeric_limits<float>::max() &&
           std::fabs(im[n / 2]) <= std::numeric_limits<float>::max();
}

// The imaginary parts start this many values after the real parts end. The late stages read and write
// both arrays at strides of 4 KiB; with the two congruent modulo 4 KiB, as two separate allocations of
// 4·N bytes usually are, all those streams share a few L1 sets and evict each other. 2 KiB + 64 B apart
// they fall into different sets.
constexpr std::size_t imag_offset = 528;

// Values per cache line, and the first i for which p + i starts one (p aligned to its type).
constexpr std::size_t line_values = 16;
template <typename T> std::size_t line_start(const T* p) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return ((64 - address % 64) % 64) / sizeof(T);
}

// The first i in [0, 8) for which p + i lies one value past a 32-byte boundary (p 4-byte aligned).
constexpr std::size_t lanes_alignment = 8;
template <typename T> std::size_t aligned_start(const T* p) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return ((32 + sizeof(T) - address % 32) % 32) / sizeof(T);
}

bool is_power_of_two(std::uint64_t n) noexcept {
    return n != 0 && (n & (n - 1)) == 0;
}

} // namespace

namespace detail {

void force_four_lane_path(bool force) noexcept {
    force_four_lane.store(force, std::memory_order_relaxed);
}

bool eight_lane_path_active() noexcept {
    return use_eight_lane();
}

} // namespace detail

template <typename T> RealFftPlan<T>::~RealFftPlan() = default;

template <typename T> T* RealFftPlan<T>::work_imag() noexcept {
    return work_real() + static_cast<std::size_t>(size_) + imag_offset;
}

template <typename T>
RealFftPlan<T>::RealFftPlan(RealFftPlan&& other) noexcept
    : size_(std::exchange(other.size_, 0)), work_(std::move(other.work_)),
      work_at_(std::exchange(other.work_at_, 0)),
      twiddles_(std::move(other.twiddles_)), twiddle_cos_at_(std::exchange(other.twiddle_cos_at_, 0)),
      twiddle_sin_at_(std::exchange(other.twiddle_sin_at_, 0)),
      bit_reverse_(std::move(other.bit_reverse_)) {}

template <typename T> RealFftPlan<T>& RealFftPlan<T>::operator=(RealFftPlan&& other) noexcept {
    if (this != &other) {
        size_ = std::exchange(other.size_, 0);
        work_ = std::move(other.work_);
        work_at_ = std::exchange(other.work_at_, 0);
        twiddles_ = std::move(other.twiddles_);
        twiddle_cos_at_ = std::exchange(other.twiddle_cos_at_, 0);
        twiddle_sin_at_ = std::exchange(other.twiddle_sin_at_, 0);
        bit_reverse_ = std::move(other.bit_reverse_);
        // A moved-from vector is only guaranteed valid; make the source plainly empty.
        other.work_.clear();
        other.twiddles_.clear();
        other.bit_reverse_.clear();
    }
    return *this;
}

template <typename T> TransformStatus RealFftPlan<T>::prepare(std::uint64_t size) {
    if (size < 2 || size > max_size || !is_power_of_two(size)) {
        return TransformStatus::invalid_argument;
    }
    const std::size_t n = static_cast<std::size_t>(size);
    const std::size_t half = n / 2;
    processor_has_avx2();

    // On a cache-line boundary (imag_offset keeps the imaginary parts on one too), no vector load or
    // store of the passes straddles two lines.
    std::vector<T> work(n + imag_offset + n + line_values, T(0));
    const std::size_t work_at = line_start(work.data());
    // Stage h's twiddles start at index h - 1. Placed so that index h - 1 falls on a 32-byte boundary
    // for every h >= 8, the vector passes read them with loads that never straddle two cache lines;
    // the sines start about 2 KiB + 64 B after the cosines modulo 4 KiB, so that the two tables'
    // streams of one pass fall into different cache sets (see imag_offset).
    std::vector<T> twiddles(2 * (n - 1) + imag_offset + 2 * lanes_alignment);
    const std::size_t cos_at = aligned_start(twiddles.data());
    const std::size_t sin_from = cos_at + (n - 1) + imag_offset;
    const std::size_t sin_at = sin_from + aligned_start(twiddles.data() + sin_from);
    T* twiddle_cos = twiddles.data() + cos_at;
    T* twiddle_sin = twiddles.data() + sin_at;
    std::vector<std::uint32_t> bit_reverse(n);

    unsigned bits = 0;
    while ((std::size_t{1} << bits) < n) {
        ++bits;
    }
    for (std::size_t j = 0; j < n; ++j) {
        std::uint32_t reversed = 0;
        for (unsigned b = 0; b < bits; ++b) {
            reversed |= static_cast<std::uint32_t>((j >> b) & 1U) << (bits - 1 - b);
        }
        bit_reverse[j] = reversed;
    }

    // Base table e^(-2*pi*i*k/N) in double; each stage samples it and rounds once to T.
    std::vector<double> base_cos(half);
    std::vector<double> base_sin(half);
    const double step = -2.0 * std::numbers::pi;
    for (std::size_t k = 0; k < half; ++k) {
        const double angle = static_cast<double>(k) * step / static_cast<double>(n);
        base_cos[k] = std::cos(angle);
        base_sin[k] = std::sin(angle);
    }
    for (std::size_t h = 1; h < n; h *= 2) {
        const std::size_t stride = n / (2 * h);
        for (std::size_t k = 0; k < h; ++k) {
            twiddle_cos[h - 1 + k] = static_cast<T>(base_cos[k * stride]);
            twiddle_sin[h - 1 + k] = static_cast<T>(base_sin[k * stride]);
        }
    }

    work_ = std::move(work);
    work_at_ = work_at;
    twiddles_ = std::move(twiddles);
    twiddle_cos_at_ = cos_at;
    twiddle_sin_at_ = sin_at;
    bit_reverse_ = std::move(bit_reverse);
    size_ = size;
    return TransformStatus::ok;
}

template <typename T>
TransformStatus RealFftPlan<T>::forward(std::span<const T> input, std::span<std::complex<T>> output) {
    if (size_ == 0) {
        return TransformStatus::not_prepared;
    }
    const std::size_t n = static_cast<std::size_t>(size_);
    const std::size_t half = n / 2;
    if (input.size() != n || output.size() != half + 1 || input.data() == nullptr ||
        output.data() == nullptr) {
        return TransformStatus::invalid_argument;
    }
    T* re = work_real();
    T* im = work_imag();
    detail::bit_reverse_copy(input.data(), re, n, bit_reverse_.data());
    if (!execute(false)) {
        return non_finite_verdict(input.data(), n);
    }
    // complex<T> is an array of two T by the standard's layout guarantee.
    T* out = reinterpret_cast<T*>(output.data());
    std::size_t k = 0;
    for (; k + 4 <= half; k += 4) {
        const __m128 r = _mm_loadu_ps(re + k);
        const __m128 i = _mm_loadu_ps(im + k);
        _mm_storeu_ps(out + 2 * k, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(out + 2 * k + 4, _mm_unpackhi_ps(r, i));
    }
    for (; k <= half; ++k) {
        out[2 * k] = re[k];
        out[2 * k + 1] = im[k];
    }
    out[1] = T(0);
    out[2 * half + 1] = T(0);
    return TransformStatus::ok;
}

template <typename T>
TransformStatus RealFftPlan<T>::inverse(std::span<const std::complex<T>> input, std::span<T> output) {
    return inverse(input, output, false);
}

template <typename T>
TransformStatus RealFftPlan<T>::inverse_into_scratch(std::span<const std::complex<T>> input,
                                                     std::span<T> output) {
    return inverse(input, output, true);
}

template <typename T>
TransformStatus RealFftPlan<T>::inverse(std::span<const std::complex<T>> input, std::span<T> output,
                                        bool scratch) {
    if (size_ == 0) {
        return TransformStatus::not_prepared;
    }
    const std::size_t n = static_cast<std::size_t>(size_);
    const std::size_t half = n / 2;
    if (input.size() != half + 1 || output.size() != n || input.data() == nullptr ||
        output.data() == nullptr) {
        return TransformStatus::invalid_argument;
    }
    T* re = work_real();
    T* im = work_imag();
    // complex<T> is an array of two T by the standard's layout guarantee.
    const T* parts = reinterpret_cast<const T*>(input.data());
    // NaN compares unequal to 0, and a NaN or infinity anywhere outranks the symmetry test.
    if (input[0].imag() != T(0) || input[half].imag() != T(0)) {
        return all_finite(parts, 2 * (half + 1)) ? TransformStatus::not_hermitian
                                                 : TransformStatus::non_finite_input;
    }
    // The Hermitian-extended spectrum goes straight into bit-reversed order.
    detail::hermitian_bit_reverse(input.data(), re, im, n, bit_reverse_.data());
    const bool direct = scratch && n >= 64 && use_eight_lane();
    if (!(direct ? executeAvx(true, output.data()) : execute(true))) {
        return non_finite_verdict(parts, 2 * (half + 1));
    }
    if (!direct) {
        std::copy(re, re + n, output.data());
    }
    return TransformStatus::ok;
}

template <typename T> bool RealFftPlan<T>::execute(bool inverse) noexcept {
    if (use_eight_lane()) {
        return executeAvx(inverse);
    }
    const std::size_t n = static_cast<std::size_t>(size_);
    const bool finite = detail::butterflies_four_lane(work_real(), work_imag(), twiddle_cos(),
                                                      twiddle_sin(), n, inverse, inverse ? n : n / 2);
    return finite && (inverse || middle_bin_finite(work_real(), work_imag(), n));
}

template <typename T> bool RealFftPlan<T>::executeAvx(bool inverse, T* real_out) noexcept {
    const std::size_t n = static_cast<std::size_t>(size_);
    const bool finite = detail::butterflies_eight_lane(work_real(), work_imag(), twiddle_cos(),
                                                       twiddle_sin(), n, inverse, inverse ? n : n / 2,
                                                       real_out);
    return finite && (inverse || middle_bin_finite(work_real(), work_imag(), n));
}

template class RealFftPlan<float>;

} // namespace zrv::spectral::transforms
