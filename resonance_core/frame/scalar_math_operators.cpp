#include "resonance_core/frame/scalar_math_operators.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "resonance_core/frame/vector_path.h"

namespace zrv::ferrin::frame {
namespace {

bool all_parts_finite(std::span<const std::complex<float>> values) noexcept {
    // complex<float> is an array of two floats by the standard's layout guarantee.
    const float* parts = reinterpret_cast<const float*>(values.data());
    bool finite = true;
    for (std::size_t i = 0; i < 2 * values.size(); ++i)
        finite &= std::fabs(parts[i]) <= std::numeric_limits<float>::max();
    return finite;
}

// For finite arguments the C library computes hypotf as (float)sqrt((double)re² + (double)im²):
// a float's square is exact in double and cannot overflow or underflow there, so this is one
// rounded sum, one rounded square root and the final rounding to float. The same steps two bins
// at a time give the same bits; the tests compare them with std::hypot.
// Four bins at a time (AVX2): the same squares, sums and roots.
[[gnu::target("avx2,fma")]] std::size_t finite_magnitudes_four(const float* parts, float* out,
                                                               std::size_t count) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256 bins = _mm256_loadu_ps(parts + 2 * i); // re0 im0 ... re3 im3
        const __m256d first = _mm256_cvtps_pd(_mm256_castps256_ps128(bins));
        const __m256d second = _mm256_cvtps_pd(_mm256_extractf128_ps(bins, 1));
        // re² + im² of bins 0 2 1 3.
        const __m256d sums = _mm256_hadd_pd(_mm256_mul_pd(first, first), _mm256_mul_pd(second, second));
        const __m128 roots = _mm256_cvtpd_ps(_mm256_sqrt_pd(sums));
        _mm_storeu_ps(out + i, _mm_shuffle_ps(roots, roots, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return i;
}

void finite_magnitudes(const std::complex<float>* in, float* out, std::size_t count) noexcept {
    const float* parts = reinterpret_cast<const float*>(in);
    std::size_t i = detail::fma_path_active() ? finite_magnitudes_four(parts, out, count) : 0;
    for (; i + 2 <= count; i += 2) {
        const __m128 pair = _mm_loadu_ps(parts + 2 * i); // re0 im0 re1 im1
        const __m128d first = _mm_cvtps_pd(pair);
        const __m128d second = _mm_cvtps_pd(_mm_movehl_ps(pair, pair));
        const __m128d squares0 = _mm_mul_pd(first, first);
        const __m128d squares1 = _mm_mul_pd(second, second);
        const __m128d sums =
            _mm_add_pd(_mm_unpacklo_pd(squares0, squares1), _mm_unpackhi_pd(squares0, squares1));
        const __m128 roots = _mm_cvtpd_ps(_mm_sqrt_pd(sums));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + i), roots);
    }
    for (; i < count; ++i) {
        const double re = in[i].real();
        const double im = in[i].imag();
        out[i] = static_cast<float>(std::sqrt(re * re + im * im));
    }
}

// One body for both builds; always inlined, so each build compiles it for its own instruction set.
[[gnu::always_inline]] inline void accumulate(const float* a, const float* b, float* out,
                                              std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::fma(a[i], b[i], out[i]);
}

[[gnu::target("avx2,fma")]] void accumulate_fma(const float* a, const float* b, float* out,
                                                std::size_t count) noexcept {
    accumulate(a, b, out, count);
}

void accumulate_baseline(const float* a, const float* b, float* out, std::size_t count) noexcept {
    accumulate(a, b, out, count);
}

} // namespace

bool ScalarMathOperators::magnitude(std::span<const std::complex<float>> in, std::span<float> out,
                                    void*) noexcept {
    if (in.size() != out.size()) return false;
    if (all_parts_finite(in)) {
        finite_magnitudes(in.data(), out.data(), in.size());
    } else {
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = std::hypot(in[i].real(), in[i].imag());
    }
    return true;
}

bool ScalarMathOperators::finite_magnitude(std::span<const std::complex<float>> in,
                                           std::span<float> out) noexcept {
    if (in.size() != out.size()) return false;
    finite_magnitudes(in.data(), out.data(), in.size());
    return true;
}

bool ScalarMathOperators::temporal_accumulate(std::span<const float> a, std::span<const float> b,
                                              std::span<float> out, void*) noexcept {
    if (a.size() != b.size() || a.size() != out.size()) return false;
    if (detail::fma_path_active())
        accumulate_fma(a.data(), b.data(), out.data(), out.size());
    else
        accumulate_baseline(a.data(), b.data(), out.data(), out.size());
    return true;
}

} // namespace zrv::ferrin::frame
