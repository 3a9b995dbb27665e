#include "spectral/transforms/minimum_phase_plan.h"

#include <cmath>
#include <limits>
#include <utility>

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
    // Runs of equal gains are common (every bin the detector leaves alone has the same filter
    // gain), and an equal magnitude has the same logarithm: take it from the previous bin.
    T log_magnitude = std::log(magnitude_[0]);
    spectrum_[0] = std::complex<T>(log_magnitude, T(0));
    for (std::size_t k = 1; k < bins; ++k) {
        if (magnitude_[k] != magnitude_[k - 1]) {
            log_magnitude = std::log(magnitude_[k]);
        }
        spectrum_[k] = std::complex<T>(log_magnitude, T(0));
    }

    // Real cepstrum, folded onto its causal part.
    if (const TransformStatus s = fft_.inverse(spectrum_, time_); s != TransformStatus::ok) {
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
    for (std::size_t k = 0; k < bins; ++k) {
        const T phase = spectrum_[k].imag();
        spectrum_[k] = std::complex<T>(magnitude_[k] * std::cos(phase), magnitude_[k] * std::sin(phase));
    }

    // Impulse response, tapered and truncated to N/2 taps so that applying it to a frame of at
    // most N/2 samples is a linear, not circular, convolution.
    if (const TransformStatus s = fft_.inverse(spectrum_, time_); s != TransformStatus::ok) {
        return s;
    }
    for (std::size_t i = 0; i < half; ++i) {
        time_[i] = time_[i] * window[i];
    }
    for (std::size_t i = half; i < n; ++i) {
        time_[i] = T(0);
    }
    if (const TransformStatus s = fft_.forward(time_, spectrum_); s != TransformStatus::ok) {
        return s;
    }
    for (std::size_t k = 0; k < bins; ++k) {
        output[k] = spectrum_[k];
    }
    return TransformStatus::ok;
}

template class MinimumPhasePlan<float>;

} // namespace zrv::spectral::transforms::v2
