#include "spectral/transforms/minimum_phase_plan.h"

#include <immintrin.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "spectral/exact_math/eight_lane_math.h"
#include "spectral/transforms/cpu_features.h"

namespace zrv::spectral::transforms::v2 {
namespace {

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

namespace lanes = spectral::exact_math::lanes;

// The log magnitudes eight bins at a time (the exact logf port); returns the bins done.
[[gnu::target("avx2,fma")]] std::size_t log_magnitudes_eight(const float* magnitude, std::complex<float>* out,
                                                             std::size_t n) noexcept {
    float* parts = reinterpret_cast<float*>(out);
    const __m256 zero = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 log = lanes::log(_mm256_loadu_ps(magnitude + k));
        const __m256 low = _mm256_unpacklo_ps(log, zero);  // bins 0 1 | 4 5
        const __m256 high = _mm256_unpackhi_ps(log, zero); // bins 2 3 | 6 7
        _mm256_storeu_ps(parts + 2 * k, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(parts + 2 * k + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    return k;
}

// magnitude * (cos, sin) of each bin's phase (its imaginary part) eight bins at a time, through the
// exact sincosf port; returns the bins done.
[[gnu::target("avx2,fma")]] std::size_t polar_eight(const float* magnitude, std::complex<float>* spectrum,
                                                    std::size_t n) noexcept {
    float* parts = reinterpret_cast<float*>(spectrum);
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 first = _mm256_loadu_ps(parts + 2 * k);
        const __m256 second = _mm256_loadu_ps(parts + 2 * k + 8);
        // Imaginary parts in bin order: the shuffle gives bins 0 1 4 5 2 3 6 7.
        const __m256 shuffled = _mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
        const __m256 phase = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(shuffled), 0xD8));
        __m256 sine, cosine;
        lanes::sincos(phase, sine, cosine);
        const __m256 m = _mm256_loadu_ps(magnitude + k);
        const __m256 re = _mm256_mul_ps(m, cosine);
        const __m256 im = _mm256_mul_ps(m, sine);
        const __m256 low = _mm256_unpacklo_ps(re, im);
        const __m256 high = _mm256_unpackhi_ps(re, im);
        _mm256_storeu_ps(parts + 2 * k, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(parts + 2 * k + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    return k;
}

} // namespace

template <typename T> MinimumPhasePlan<T>::~MinimumPhasePlan() = default;

template <typename T>
MinimumPhasePlan<T>::MinimumPhasePlan(MinimumPhasePlan&& other) noexcept
    : size_(std::exchange(other.size_, 0)), fft_(std::move(other.fft_)),
      magnitude_(std::move(other.magnitude_)), time_(std::move(other.time_)),
      spectrum_(std::move(other.spectrum_)) {}

template <typename T> MinimumPhasePlan<T>& MinimumPhasePlan<T>::operator=(MinimumPhasePlan&& other) noexcept {
    if (this != &other) {
        // The source must read as unprepared: its buffers are gone.
        size_ = std::exchange(other.size_, 0);
        fft_ = std::move(other.fft_);
        magnitude_ = std::move(other.magnitude_);
        time_ = std::move(other.time_);
        spectrum_ = std::move(other.spectrum_);
    }
    return *this;
}

template <typename T>
TransformStatus MinimumPhasePlan<T>::prepare(std::uint64_t size, std::uint64_t second_size) {
    if (size != second_size) {
        return TransformStatus::size_mismatch;
    }
    RealFftPlan<T> fft;
    if (const TransformStatus status = fft.prepare(size); status != TransformStatus::ok) {
        return status;
    }
    const std::size_t n = static_cast<std::size_t>(size);
    std::vector<T> magnitude(n / 2 + 1, T(0));
    std::vector<T> time(n, T(0));
    std::vector<std::complex<T>> spectrum(n / 2 + 1, std::complex<T>(0, 0));

    fft_ = std::move(fft);
    magnitude_ = std::move(magnitude);
    time_ = std::move(time);
    spectrum_ = std::move(spectrum);
    size_ = size;
    return TransformStatus::ok;
}

template <typename T>
TransformStatus MinimumPhasePlan<T>::process(std::span<const T> magnitudes, std::span<const T> window,
                                             std::span<std::complex<T>> output) {
    if (size_ == 0) {
        return TransformStatus::not_prepared;
    }
    const std::size_t n = static_cast<std::size_t>(size_);
    const std::size_t half = n / 2;
    const std::size_t bins = half + 1;
    if (output.size() != bins || magnitudes.size() != bins || magnitudes.data() == nullptr ||
        output.data() == nullptr) {
        return TransformStatus::invalid_argument;
    }
    if (window.empty()) {
        return TransformStatus::missing_window;
    }
    if (window.size() != half || window.data() == nullptr) {
        return TransformStatus::invalid_argument;
    }
    if (!all_finite(magnitudes) || !all_finite(window)) {
        return TransformStatus::non_finite_input;
    }

    // Log magnitude, floored so that a zero gain still has a logarithm. All bins are floored and
    // checked before any logarithm is taken; the verdict is the one of the bin-by-bin check.
    const T floor = static_cast<T>(1e-6);
    unsigned usable = 1;
    for (std::size_t k = 0; k < bins; ++k) {
        const T m = magnitudes[k] + floor;
        magnitude_[k] = m;
        usable &= unsigned(m > T(0)) & unsigned(finite(m));
    }
    if (usable == 0) {
        return TransformStatus::non_finite_output;
    }
    // The eight-lane maths (exact ports of logf and sincosf) where the processor has them.
    bool eight_lane = false;
    if constexpr (std::is_same_v<T, float>) {
        eight_lane = exact_vector_math_active();
    }
    // Runs of equal gains are common (every bin the detector leaves alone has the same filter
    // gain), and an equal magnitude has the same logarithm: the scalar path takes it from the
    // previous bin.
    std::size_t done = 0;
    if constexpr (std::is_same_v<T, float>) {
        if (eight_lane) done = log_magnitudes_eight(magnitude_.data(), spectrum_.data(), bins);
    }
    if (done < bins) {
        T log_magnitude = std::log(magnitude_[done]);
        spectrum_[done] = std::complex<T>(log_magnitude, T(0));
        for (std::size_t k = done + 1; k < bins; ++k) {
            if (magnitude_[k] != magnitude_[k - 1]) {
                log_magnitude = std::log(magnitude_[k]);
            }
            spectrum_[k] = std::complex<T>(log_magnitude, T(0));
        }
    }

    // Real cepstrum, folded onto its causal part. time_ is the plan's own scratch, so the transforms
    // into it may leave it unspecified on failure.
    if (const TransformStatus s = fft_.inverse_into_scratch(spectrum_, time_); s != TransformStatus::ok) {
        return s;
    }
    if (n >= 4) {
        for (std::size_t i = 1; i < half; ++i) {
            time_[i] = time_[i] * T(2);
        }
    }
    for (std::size_t i = half + 1; i < n; ++i) {
        time_[i] = T(0);
    }
    if (const TransformStatus s = fft_.forward(time_, spectrum_); s != TransformStatus::ok) {
        return s;
    }

    // Keep the floored magnitude exactly; take only the minimum phase from the cepstrum.
    done = 0;
    if constexpr (std::is_same_v<T, float>) {
        if (eight_lane) done = polar_eight(magnitude_.data(), spectrum_.data(), bins);
    }
    for (std::size_t k = done; k < bins; ++k) {
        const T phase = spectrum_[k].imag();
        spectrum_[k] = std::complex<T>(magnitude_[k] * std::cos(phase), magnitude_[k] * std::sin(phase));
    }

    // Impulse response, tapered and truncated to N/2 taps so that applying it to a frame of at
    // most N/2 samples is a linear, not circular, convolution.
    if (const TransformStatus s = fft_.inverse_into_scratch(spectrum_, time_); s != TransformStatus::ok) {
        return s;
    }
    for (std::size_t i = 0; i < half; ++i) {
        time_[i] = time_[i] * window[i];
    }
    for (std::size_t i = half; i < n; ++i) {
        time_[i] = T(0);
    }
    // Straight into the output: the transform writes it only when it succeeds.
    return fft_.forward(time_, output);
}

template class MinimumPhasePlan<float>;

} // namespace zrv::spectral::transforms::v2
