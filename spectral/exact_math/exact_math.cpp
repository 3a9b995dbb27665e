/*
 * Applies a float function across an array, eight elements at a time through the lanes kernels or
 * one at a time through the C library. Each public function cuts the count to its shortest span,
 * then asks transforms::exact_vector_math_active() once per call which loop to run. The
 * one-argument functions share the map template, while pow and sincos have their own loops because
 * they take or produce a second array.
 */
#include "spectral/exact_math/exact_math.h"

#include <cmath>
#include <cstddef>

#include "spectral/exact_math/eight_lane_math.h"
#include "spectral/transforms/cpu_features.h"

namespace zrv::spectral::exact_math {
namespace {

enum class Function { log1p, exp, log };

template <Function F> float scalar(float v) noexcept {
    if constexpr (F == Function::log1p) return std::log1p(v);
    if constexpr (F == Function::exp) return std::exp(v);
    if constexpr (F == Function::log) return std::log(v);
}

// Built with AVX2 and FMA enabled whatever the rest of the file targets, so it must be reached
// only after the check in map.
template <Function F> [[gnu::target("avx2,fma")]] __m256 eight(__m256 v) noexcept {
    if constexpr (F == Function::log1p) return lanes::log1p(v);
    if constexpr (F == Function::exp) return lanes::exp(v);
    if constexpr (F == Function::log) return lanes::log(v);
}

// With n = 19, elements 0 to 15 take two vector steps and 16 to 18 go through scalar. Both routes
// must give the same bits, or a result would depend on its index.
template <Function F>
[[gnu::target("avx2,fma")]] void map_eight(const float* in, float* out, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, eight<F>(_mm256_loadu_ps(in + i)));
    for (; i < n; ++i)
        out[i] = scalar<F>(in[i]);
}

template <Function F> void map(std::span<const float> in, std::span<float> out) noexcept {
    const std::size_t n = in.size() < out.size() ? in.size() : out.size();
    if (transforms::exact_vector_math_active()) {
        map_eight<F>(in.data(), out.data(), n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = scalar<F>(in[i]);
    }
}

[[gnu::target("avx2,fma")]] void pow_eight(const float* x, const float* y, bool one_exponent, float* out,
                                           std::size_t n) noexcept {
    std::size_t i = 0;
    // Reads y even when n is 0, so y must point to at least one float.
    const __m256 same = _mm256_set1_ps(*y);
    // With one_exponent set, y holds a single float, so the conditional must not load from y + i.
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i,
                         lanes::pow(_mm256_loadu_ps(x + i), one_exponent ? same : _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        out[i] = std::pow(x[i], one_exponent ? *y : y[i]);
}

[[gnu::target("avx2,fma")]] void sincos_eight(const float* in, float* sine, float* cosine,
                                              std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 s, c;
        // All eight inputs are loaded before either store, so sine or cosine may be the input
        // array itself.
        lanes::sincos(_mm256_loadu_ps(in + i), s, c);
        _mm256_storeu_ps(sine + i, s);
        _mm256_storeu_ps(cosine + i, c);
    }
    for (; i < n; ++i)
        ::sincosf(in[i], sine + i, cosine + i);
}

} // namespace

void log1p(std::span<const float> in, std::span<float> out) noexcept {
    map<Function::log1p>(in, out);
}

void exp(std::span<const float> in, std::span<float> out) noexcept {
    map<Function::exp>(in, out);
}

void log(std::span<const float> in, std::span<float> out) noexcept {
    map<Function::log>(in, out);
}

void pow(std::span<const float> x, float y, std::span<float> out) noexcept {
    const std::size_t n = x.size() < out.size() ? x.size() : out.size();
    if (transforms::exact_vector_math_active()) {
        pow_eight(x.data(), &y, true, out.data(), n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::pow(x[i], y);
    }
}

void pow(std::span<const float> x, std::span<const float> y, std::span<float> out) noexcept {
    std::size_t n = x.size() < out.size() ? x.size() : out.size();
    n = n < y.size() ? n : y.size();
    // An empty y may have a null data pointer, which pow_eight would read before its loops test n.
    if (n == 0) return;
    if (transforms::exact_vector_math_active()) {
        pow_eight(x.data(), y.data(), false, out.data(), n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::pow(x[i], y[i]);
    }
}

void sincos(std::span<const float> in, std::span<float> sine, std::span<float> cosine) noexcept {
    std::size_t n = in.size() < sine.size() ? in.size() : sine.size();
    n = n < cosine.size() ? n : cosine.size();
    if (transforms::exact_vector_math_active()) {
        sincos_eight(in.data(), sine.data(), cosine.data(), n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            ::sincosf(in[i], &sine[i], &cosine[i]);
    }
}

} // namespace zrv::spectral::exact_math
