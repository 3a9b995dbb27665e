#include "spectral/transforms/butterflies.h"

#include <immintrin.h>

// Every butterfly, scalar or vector, computes t = w * x[b] as (c*xr - s*xi, c*xi + s*xr) with the
// twiddle's sine negated for the inverse, then x[a] + t and x[a] - t. Negating s is folded into the
// signs (c*xr + s*xi, c*xi - s*xr), which IEEE arithmetic makes bit-identical to using -s.

namespace zrv::spectral::transforms::detail {
namespace {

template <bool Inverse>
inline void butterfly(float* re, float* im, std::size_t a, std::size_t b, float c, float s) noexcept {
    const float xr = re[b];
    const float xi = im[b];
    float tr;
    float ti;
    if constexpr (Inverse) {
        tr = c * xr + s * xi;
        ti = c * xi - s * xr;
    } else {
        tr = c * xr - s * xi;
        ti = c * xi + s * xr;
    }
    const float yr = re[a];
    const float yi = im[a];
    re[a] = yr + tr;
    im[a] = yi + ti;
    re[b] = yr - tr;
    im[b] = yi - ti;
}

// Stages h = first_h ... n/2 one butterfly at a time, the remainder of any vector stage.
template <bool Inverse>
inline void scalar_stage(float* re, float* im, const float* tc, const float* ts, std::size_t n,
                         std::size_t h, std::size_t k_begin) noexcept {
    for (std::size_t g = 0; g < n; g += 2 * h) {
        for (std::size_t k = k_begin; k < h; ++k) {
            butterfly<Inverse>(re, im, g + k, g + h + k, tc[h - 1 + k], ts[h - 1 + k]);
        }
    }
}

inline void scale_scalar(float* p, std::size_t begin, std::size_t n, float scale) noexcept {
    for (std::size_t i = begin; i < n; ++i) {
        p[i] = p[i] * scale;
    }
}

// ---- 4 lanes (SSE2, the x86-64 baseline) ----

template <bool Inverse>
inline void product4(__m128 c, __m128 s, __m128 xr, __m128 xi, __m128& tr, __m128& ti) noexcept {
    if constexpr (Inverse) {
        tr = _mm_add_ps(_mm_mul_ps(c, xr), _mm_mul_ps(s, xi));
        ti = _mm_sub_ps(_mm_mul_ps(c, xi), _mm_mul_ps(s, xr));
    } else {
        tr = _mm_sub_ps(_mm_mul_ps(c, xr), _mm_mul_ps(s, xi));
        ti = _mm_add_ps(_mm_mul_ps(c, xi), _mm_mul_ps(s, xr));
    }
}

template <bool Inverse>
void run_four_lane(float* re, float* im, const float* tc, const float* ts, std::size_t n) noexcept {
    std::size_t h = 1;
    if (n >= 8) {
        // h = 1: de-interleave even (a) and odd (b) elements of 8 values, re-interleave the results.
        const __m128 c1 = _mm_set1_ps(tc[0]);
        const __m128 s1 = _mm_set1_ps(ts[0]);
        for (std::size_t i = 0; i < n; i += 8) {
            const __m128 r0 = _mm_loadu_ps(re + i);
            const __m128 r1 = _mm_loadu_ps(re + i + 4);
            const __m128 i0 = _mm_loadu_ps(im + i);
            const __m128 i1 = _mm_loadu_ps(im + i + 4);
            const __m128 ar = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 br = _mm_shuffle_ps(r0, r1, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 ai = _mm_shuffle_ps(i0, i1, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 bi = _mm_shuffle_ps(i0, i1, _MM_SHUFFLE(3, 1, 3, 1));
            __m128 tr;
            __m128 ti;
            product4<Inverse>(c1, s1, br, bi, tr, ti);
            const __m128 sr = _mm_add_ps(ar, tr);
            const __m128 si = _mm_add_ps(ai, ti);
            const __m128 dr = _mm_sub_ps(ar, tr);
            const __m128 di = _mm_sub_ps(ai, ti);
            _mm_storeu_ps(re + i, _mm_unpacklo_ps(sr, dr));
            _mm_storeu_ps(re + i + 4, _mm_unpackhi_ps(sr, dr));
            _mm_storeu_ps(im + i, _mm_unpacklo_ps(si, di));
            _mm_storeu_ps(im + i + 4, _mm_unpackhi_ps(si, di));
        }
        // h = 2: two groups of four per step; a = elements 0,1 of each group, b = elements 2,3.
        const __m128 c2 = _mm_setr_ps(tc[1], tc[2], tc[1], tc[2]);
        const __m128 s2 = _mm_setr_ps(ts[1], ts[2], ts[1], ts[2]);
        for (std::size_t i = 0; i < n; i += 8) {
            const __m128 r0 = _mm_loadu_ps(re + i);
            const __m128 r1 = _mm_loadu_ps(re + i + 4);
            const __m128 i0 = _mm_loadu_ps(im + i);
            const __m128 i1 = _mm_loadu_ps(im + i + 4);
            const __m128 ar = _mm_movelh_ps(r0, r1);
            const __m128 br = _mm_movehl_ps(r1, r0);
            const __m128 ai = _mm_movelh_ps(i0, i1);
            const __m128 bi = _mm_movehl_ps(i1, i0);
            __m128 tr;
            __m128 ti;
            product4<Inverse>(c2, s2, br, bi, tr, ti);
            const __m128 sr = _mm_add_ps(ar, tr);
            const __m128 si = _mm_add_ps(ai, ti);
            const __m128 dr = _mm_sub_ps(ar, tr);
            const __m128 di = _mm_sub_ps(ai, ti);
            _mm_storeu_ps(re + i, _mm_movelh_ps(sr, dr));
            _mm_storeu_ps(re + i + 4, _mm_movehl_ps(dr, sr));
            _mm_storeu_ps(im + i, _mm_movelh_ps(si, di));
            _mm_storeu_ps(im + i + 4, _mm_movehl_ps(di, si));
        }
        h = 4;
    }
    for (; h < n; h *= 2) {
        const float* c = tc + (h - 1);
        const float* s = ts + (h - 1);
        const std::size_t vector_end = h - h % 4;
        for (std::size_t g = 0; g < n; g += 2 * h) {
            float* ar = re + g;
            float* ai = im + g;
            float* br = re + g + h;
            float* bi = im + g + h;
            for (std::size_t k = 0; k < vector_end; k += 4) {
                __m128 tr;
                __m128 ti;
                product4<Inverse>(_mm_loadu_ps(c + k), _mm_loadu_ps(s + k), _mm_loadu_ps(br + k),
                                  _mm_loadu_ps(bi + k), tr, ti);
                const __m128 yr = _mm_loadu_ps(ar + k);
                const __m128 yi = _mm_loadu_ps(ai + k);
                _mm_storeu_ps(ar + k, _mm_add_ps(yr, tr));
                _mm_storeu_ps(ai + k, _mm_add_ps(yi, ti));
                _mm_storeu_ps(br + k, _mm_sub_ps(yr, tr));
                _mm_storeu_ps(bi + k, _mm_sub_ps(yi, ti));
            }
        }
        if (vector_end < h) {
            scalar_stage<Inverse>(re, im, tc, ts, n, h, vector_end);
        }
    }
    if constexpr (Inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        const __m128 vs = _mm_set1_ps(scale);
        const std::size_t vector_end = n - n % 4;
        for (std::size_t i = 0; i < vector_end; i += 4) {
            _mm_storeu_ps(re + i, _mm_mul_ps(_mm_loadu_ps(re + i), vs));
            _mm_storeu_ps(im + i, _mm_mul_ps(_mm_loadu_ps(im + i), vs));
        }
        scale_scalar(re, vector_end, n, scale);
        scale_scalar(im, vector_end, n, scale);
    }
}

// ---- 8 lanes (AVX2) ----

#define ZRV_AVX2 __attribute__((target("avx2")))

template <bool Inverse>
ZRV_AVX2 inline void product8(__m256 c, __m256 s, __m256 xr, __m256 xi, __m256& tr,
                              __m256& ti) noexcept {
    if constexpr (Inverse) {
        tr = _mm256_add_ps(_mm256_mul_ps(c, xr), _mm256_mul_ps(s, xi));
        ti = _mm256_sub_ps(_mm256_mul_ps(c, xi), _mm256_mul_ps(s, xr));
    } else {
        tr = _mm256_sub_ps(_mm256_mul_ps(c, xr), _mm256_mul_ps(s, xi));
        ti = _mm256_add_ps(_mm256_mul_ps(c, xi), _mm256_mul_ps(s, xr));
    }
}

// One special pass for a stage with h < 8: `a` and `b` select, lane by lane, the butterfly's two
// inputs from the 8 values at hand, and the blend keeps the sum in a-lanes and the difference in
// b-lanes. Each lane performs exactly one butterfly's arithmetic.
template <bool Inverse, typename Split>
ZRV_AVX2 inline void small_stage8(float* re, float* im, std::size_t n, __m256 c, __m256 s,
                                  Split split) noexcept {
    for (std::size_t i = 0; i < n; i += 8) {
        __m256 ar;
        __m256 br;
        __m256 ai;
        __m256 bi;
        split(_mm256_loadu_ps(re + i), ar, br);
        split(_mm256_loadu_ps(im + i), ai, bi);
        __m256 tr;
        __m256 ti;
        product8<Inverse>(c, s, br, bi, tr, ti);
        const __m256 sr = _mm256_add_ps(ar, tr);
        const __m256 si = _mm256_add_ps(ai, ti);
        const __m256 dr = _mm256_sub_ps(ar, tr);
        const __m256 di = _mm256_sub_ps(ai, ti);
        Split::store(re + i, sr, dr);
        Split::store(im + i, si, di);
    }
}

struct SplitH1 {
    ZRV_AVX2 void operator()(__m256 v, __m256& a, __m256& b) const noexcept {
        a = _mm256_moveldup_ps(v);
        b = _mm256_movehdup_ps(v);
    }
    ZRV_AVX2 static void store(float* p, __m256 sum, __m256 diff) noexcept {
        _mm256_storeu_ps(p, _mm256_blend_ps(sum, diff, 0xAA));
    }
};

struct SplitH2 {
    ZRV_AVX2 void operator()(__m256 v, __m256& a, __m256& b) const noexcept {
        a = _mm256_permute_ps(v, _MM_SHUFFLE(1, 0, 1, 0));
        b = _mm256_permute_ps(v, _MM_SHUFFLE(3, 2, 3, 2));
    }
    ZRV_AVX2 static void store(float* p, __m256 sum, __m256 diff) noexcept {
        _mm256_storeu_ps(p, _mm256_blend_ps(sum, diff, 0xCC));
    }
};

struct SplitH4 {
    ZRV_AVX2 void operator()(__m256 v, __m256& a, __m256& b) const noexcept {
        a = _mm256_permute2f128_ps(v, v, 0x00);
        b = _mm256_permute2f128_ps(v, v, 0x11);
    }
    ZRV_AVX2 static void store(float* p, __m256 sum, __m256 diff) noexcept {
        _mm256_storeu_ps(p, _mm256_blend_ps(sum, diff, 0xF0));
    }
};

template <bool Inverse>
ZRV_AVX2 void run_eight_lane(float* re, float* im, const float* tc, const float* ts,
                             std::size_t n) noexcept {
    std::size_t h = 1;
    if (n >= 8) {
        small_stage8<Inverse>(re, im, n, _mm256_set1_ps(tc[0]), _mm256_set1_ps(ts[0]), SplitH1{});
        const __m256 c2 = _mm256_setr_ps(tc[1], tc[2], tc[1], tc[2], tc[1], tc[2], tc[1], tc[2]);
        const __m256 s2 = _mm256_setr_ps(ts[1], ts[2], ts[1], ts[2], ts[1], ts[2], ts[1], ts[2]);
        small_stage8<Inverse>(re, im, n, c2, s2,
                              SplitH2{});
        const __m128 c4 = _mm_loadu_ps(tc + 3);
        const __m128 s4 = _mm_loadu_ps(ts + 3);
        small_stage8<Inverse>(re, im, n, _mm256_set_m128(c4, c4), _mm256_set_m128(s4, s4),
                              SplitH4{});
        h = 8;
    }
    for (; h < n; h *= 2) {
        const float* c = tc + (h - 1);
        const float* s = ts + (h - 1);
        const std::size_t vector_end = h - h % 8;
        for (std::size_t g = 0; g < n; g += 2 * h) {
            float* ar = re + g;
            float* ai = im + g;
            float* br = re + g + h;
            float* bi = im + g + h;
            for (std::size_t k = 0; k < vector_end; k += 8) {
                __m256 tr;
                __m256 ti;
                product8<Inverse>(_mm256_loadu_ps(c + k), _mm256_loadu_ps(s + k),
                                  _mm256_loadu_ps(br + k), _mm256_loadu_ps(bi + k), tr, ti);
                const __m256 yr = _mm256_loadu_ps(ar + k);
                const __m256 yi = _mm256_loadu_ps(ai + k);
                _mm256_storeu_ps(ar + k, _mm256_add_ps(yr, tr));
                _mm256_storeu_ps(ai + k, _mm256_add_ps(yi, ti));
                _mm256_storeu_ps(br + k, _mm256_sub_ps(yr, tr));
                _mm256_storeu_ps(bi + k, _mm256_sub_ps(yi, ti));
            }
        }
        if (vector_end < h) {
            scalar_stage<Inverse>(re, im, tc, ts, n, h, vector_end);
        }
    }
    if constexpr (Inverse) {
        const float scale = 1.0f / static_cast<float>(n);
        const __m256 vs = _mm256_set1_ps(scale);
        const std::size_t vector_end = n - n % 8;
        for (std::size_t i = 0; i < vector_end; i += 8) {
            _mm256_storeu_ps(re + i, _mm256_mul_ps(_mm256_loadu_ps(re + i), vs));
            _mm256_storeu_ps(im + i, _mm256_mul_ps(_mm256_loadu_ps(im + i), vs));
        }
        scale_scalar(re, vector_end, n, scale);
        scale_scalar(im, vector_end, n, scale);
    }
}

#undef ZRV_AVX2

} // namespace

void butterflies_four_lane(float* re, float* im, const float* twiddle_cos, const float* twiddle_sin,
                           std::size_t n, bool inverse) noexcept {
    if (inverse) {
        run_four_lane<true>(re, im, twiddle_cos, twiddle_sin, n);
    } else {
        run_four_lane<false>(re, im, twiddle_cos, twiddle_sin, n);
    }
}

__attribute__((target("avx2"))) void butterflies_eight_lane(float* re, float* im,
                                                            const float* twiddle_cos,
                                                            const float* twiddle_sin, std::size_t n,
                                                            bool inverse) noexcept {
    if (inverse) {
        run_eight_lane<true>(re, im, twiddle_cos, twiddle_sin, n);
    } else {
        run_eight_lane<false>(re, im, twiddle_cos, twiddle_sin, n);
    }
}

} // namespace zrv::spectral::transforms::detail
