#include "spectral/transforms/butterflies.h"

#include <immintrin.h>

#include <cmath>
#include <limits>

// Every butterfly, scalar or vector, computes t = w * x[b] as (c*xr - s*xi, c*xi + s*xr) with the
// twiddle's sine negated for the inverse, then x[a] + t and x[a] - t. Negating s is folded into the
// signs (c*xr + s*xi, c*xi - s*xr), which IEEE arithmetic makes bit-identical to using -s.
//
// For speed the vector paths keep data in registers across stages: the first four (4 lanes) or
// five (8 lanes) stages run in one pass over blocks of 16 or 32 values, and the later stages run
// three or two at a time over groups of 8h or 4h. Butterflies of one stage touch disjoint
// elements, so this regrouping changes no result. The 1/N scaling of the inverse is applied to the
// values the last stage stores, and the last pass checks them for infinities and NaN while they
// are still in registers. The forward transform's first pass uses +0 registers for the imaginary
// inputs, the same values a zero-filled array would give.

namespace zrv::spectral::transforms::detail {
namespace {

// Scalar butterfly on elements a and b, which must be different indices. Both parts of the product
// are finished before anything is stored, so the update can be done in place.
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
    // The old values of element a are kept because re[a] and im[a] are overwritten before the
    // differences for element b are formed from them.
    const float yr = re[a];
    const float yi = im[a];
    re[a] = yr + tr;
    im[a] = yi + ti;
    re[b] = yr - tr;
    im[b] = yi - ti;
}

// N = 2 and N = 4: too short for a vector pass.
template <bool Inverse>
void run_scalar(float* re, float* im, const float* tc, const float* ts, std::size_t n) noexcept {
    // h is the distance between the two inputs of a butterfly and doubles per stage. The stages
    // before h use 1 + 2 + ... + h/2 = h-1 twiddles, hence the offset h-1. For n = 4, h = 1 pairs
    // (0,1) and (2,3) with entry 0, then h = 2 pairs (0,2) with entry 1 and (1,3) with entry 2.
    // For n = 1 no stage runs.
    for (std::size_t h = 1; h < n; h *= 2) {
        for (std::size_t g = 0; g < n; g += 2 * h) {
            for (std::size_t k = 0; k < h; ++k) {
                butterfly<Inverse>(re, im, g + k, g + h + k, tc[h - 1 + k], ts[h - 1 + k]);
            }
        }
    }
    if constexpr (Inverse) {
        // n is a power of two, so its reciprocal is exact in float and scaling at the end adds no
        // rounding error as long as the results stay in the normal range.
        const float scale = 1.0f / static_cast<float>(n);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] = re[i] * scale;
            im[i] = im[i] * scale;
        }
    }
}

// Scalar finiteness of the first `count` values of both arrays, for the short sizes whose final pass
// does not check as it stores.
bool leading_finite(const float* re, const float* im, std::size_t count) noexcept {
    // The caller must keep count within the array length. The test is written as "magnitude <=
    // largest finite" because a comparison with NaN is false, so NaN fails it just as infinity
    // does. A count of 0 gives true.
    bool finite = true;
    for (std::size_t i = 0; i < count; ++i) {
        finite = finite && std::fabs(re[i]) <= std::numeric_limits<float>::max() &&
                 std::fabs(im[i]) <= std::numeric_limits<float>::max();
    }
    return finite;
}

// ---- 4 lanes (SSE2, the x86-64 baseline) ----

struct Complex4 {
    // Four complex values with the real parts in one register and the imaginary parts in the
    // other, matching the split arrays, so no interleaving is needed on load or store.
    __m128 re;
    __m128 im;
};

// (a, b) <- (a + w*b, a - w*b)
template <bool Inverse> inline void butterfly4(Complex4& a, Complex4& b, __m128 c, __m128 s) noexcept {
    // Four independent butterflies, lane i of a with lane i of b. The order of operations follows
    // the scalar version, with separate multiplies and adds instead of fused ones, so that
    // rounding agrees between the paths.
    __m128 tr;
    __m128 ti;
    if constexpr (Inverse) {
        tr = _mm_add_ps(_mm_mul_ps(c, b.re), _mm_mul_ps(s, b.im));
        ti = _mm_sub_ps(_mm_mul_ps(c, b.im), _mm_mul_ps(s, b.re));
    } else {
        tr = _mm_sub_ps(_mm_mul_ps(c, b.re), _mm_mul_ps(s, b.im));
        ti = _mm_add_ps(_mm_mul_ps(c, b.im), _mm_mul_ps(s, b.re));
    }
    // The copy is needed because a is replaced before b is computed from its old value.
    const Complex4 old = a;
    a = {_mm_add_ps(old.re, tr), _mm_add_ps(old.im, ti)};
    b = {_mm_sub_ps(old.re, tr), _mm_sub_ps(old.im, ti)};
}

// RealInput: the imaginary parts are +0 whatever `im` holds (the forward transform's first pass).
template <bool RealInput = false>
inline Complex4 load4(const float* re, const float* im, std::size_t i) noexcept {
    if constexpr (RealInput) {
        return {_mm_loadu_ps(re + i), _mm_setzero_ps()};
    } else {
        return {_mm_loadu_ps(re + i), _mm_loadu_ps(im + i)};
    }
}

// Loads and stores here are the unaligned forms, so the work arrays need no particular alignment.
inline void store4(float* re, float* im, std::size_t i, Complex4 v) noexcept {
    _mm_storeu_ps(re + i, v.re);
    _mm_storeu_ps(im + i, v.im);
}

inline Complex4 scaled4(Complex4 v, __m128 scale) noexcept {
    return {_mm_mul_ps(v.re, scale), _mm_mul_ps(v.im, scale)};
}

// Sets the lanes of `bad` where either part is infinite or NaN (magnitude not <= largest finite).
inline __m128 flag_non_finite4(__m128 bad, Complex4 v) noexcept {
    // The mask clears the sign bit, which gives the absolute value. "Not less or equal" is also
    // true for unordered operands, so NaN sets its lane to all ones along with infinity. Lanes
    // already set in bad stay set, which lets callers accumulate over a whole pass and test once.
    const __m128 magnitude_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const __m128 r = _mm_cmpnle_ps(_mm_and_ps(v.re, magnitude_mask), largest);
    const __m128 i = _mm_cmpnle_ps(_mm_and_ps(v.im, magnitude_mask), largest);
    return _mm_or_ps(bad, _mm_or_ps(r, i));
}

// Stages h = 1, 2, 4 on each block of 8 values (x0..x3 in p, x4..x7 in q).
template <bool Inverse>
void first_stages4(float* re, float* im, const float* tc, const float* ts, std::size_t n, bool last,
                   __m128 scale) noexcept {
    // Twiddles for the three stages: entry 0 for h = 1, entries 1 and 2 for h = 2, entries 3 to 6
    // for h = 4. The h = 2 pair is repeated because one register holds two groups of that stage.
    const __m128 c1 = _mm_set1_ps(tc[0]);
    const __m128 s1 = _mm_set1_ps(ts[0]);
    const __m128 c2 = _mm_setr_ps(tc[1], tc[2], tc[1], tc[2]);
    const __m128 s2 = _mm_setr_ps(ts[1], ts[2], ts[1], ts[2]);
    const __m128 c4 = _mm_loadu_ps(tc + 3);
    const __m128 s4 = _mm_loadu_ps(ts + 3);
    for (std::size_t i = 0; i < n; i += 8) {
        Complex4 p = load4(re, im, i);
        Complex4 q = load4(re, im, i + 4);
        // h = 1: a = even elements, b = odd elements.
        Complex4 a = {_mm_shuffle_ps(p.re, q.re, _MM_SHUFFLE(2, 0, 2, 0)),
                      _mm_shuffle_ps(p.im, q.im, _MM_SHUFFLE(2, 0, 2, 0))};
        Complex4 b = {_mm_shuffle_ps(p.re, q.re, _MM_SHUFFLE(3, 1, 3, 1)),
                      _mm_shuffle_ps(p.im, q.im, _MM_SHUFFLE(3, 1, 3, 1))};
        butterfly4<Inverse>(a, b, c1, s1);
        p = {_mm_unpacklo_ps(a.re, b.re), _mm_unpacklo_ps(a.im, b.im)};
        q = {_mm_unpackhi_ps(a.re, b.re), _mm_unpackhi_ps(a.im, b.im)};
        // h = 2: a = elements 0,1 of each group of four, b = elements 2,3.
        a = {_mm_movelh_ps(p.re, q.re), _mm_movelh_ps(p.im, q.im)};
        b = {_mm_movehl_ps(q.re, p.re), _mm_movehl_ps(q.im, p.im)};
        butterfly4<Inverse>(a, b, c2, s2);
        // After the h = 2 butterfly, a holds elements 0,1,4,5 and b holds 2,3,6,7. Joining the low
        // halves gives x0..x3 and joining the high halves gives x4..x7, the order the h = 4 stage
        // and the stores need.
        p = {_mm_movelh_ps(a.re, b.re), _mm_movelh_ps(a.im, b.im)};
        q = {_mm_movehl_ps(b.re, a.re), _mm_movehl_ps(b.im, a.im)};
        // h = 4: a = x0..x3, b = x4..x7.
        butterfly4<Inverse>(p, q, c4, s4);
        // Set when no stage follows this pass and the transform is the inverse, since the 1/N
        // factor must be applied exactly once.
        if (last) {
            p = scaled4(p, scale);
            q = scaled4(q, scale);
        }
        store4(re, im, i, p);
        store4(re, im, i + 4, q);
    }
}

// Stages h = 1, 2, 4, 8 on each block of 16 values held in four registers. A 4x4 transpose puts
// element r of each group of four into register r, so stages 1 and 2 pair whole registers; after
// transposing back, stages 4 and 8 pair registers of consecutive values.
inline void transpose4(Complex4& a, Complex4& b, Complex4& c, Complex4& d) noexcept {
    _MM_TRANSPOSE4_PS(a.re, b.re, c.re, d.re);
    _MM_TRANSPOSE4_PS(a.im, b.im, c.im, d.im);
}

// With RealInput the incoming contents of im are not read, so the caller need not clear it, but im
// is still written with the results. n must be a multiple of 16, and scale matters only when last
// is true.
template <bool Inverse, bool RealInput>
void first_stages16(float* re, float* im, const float* tc, const float* ts, std::size_t n, bool last,
                    __m128 scale) noexcept {
    const __m128 c1 = _mm_set1_ps(tc[0]);
    const __m128 s1 = _mm_set1_ps(ts[0]);
    // Stage h = 2 has two twiddles. After the transpose a register holds the same position from
    // four different groups, so each twiddle is broadcast to a full register instead of being
    // alternated as in the 8-value version.
    const __m128 c2a = _mm_set1_ps(tc[1]);
    const __m128 s2a = _mm_set1_ps(ts[1]);
    const __m128 c2b = _mm_set1_ps(tc[2]);
    const __m128 s2b = _mm_set1_ps(ts[2]);
    const __m128 c4 = _mm_loadu_ps(tc + 3);
    const __m128 s4 = _mm_loadu_ps(ts + 3);
    const __m128 c8a = _mm_loadu_ps(tc + 7);
    const __m128 s8a = _mm_loadu_ps(ts + 7);
    const __m128 c8b = _mm_loadu_ps(tc + 11);
    const __m128 s8b = _mm_loadu_ps(ts + 11);
    for (std::size_t i = 0; i < n; i += 16) {
        Complex4 x0 = load4<RealInput>(re, im, i);
        Complex4 x1 = load4<RealInput>(re, im, i + 4);
        Complex4 x2 = load4<RealInput>(re, im, i + 8);
        Complex4 x3 = load4<RealInput>(re, im, i + 12);
        // Turns the registers into elements (0,4,8,12), (1,5,9,13), (2,6,10,14) and (3,7,11,15).
        // Stage 1 then pairs x0 with x1 and x2 with x3, and stage 2 pairs x0 with x2 and x1 with
        // x3, with no further shuffling.
        transpose4(x0, x1, x2, x3);
        butterfly4<Inverse>(x0, x1, c1, s1);
        butterfly4<Inverse>(x2, x3, c1, s1);
        butterfly4<Inverse>(x0, x2, c2a, s2a);
        butterfly4<Inverse>(x1, x3, c2b, s2b);
        // Back to consecutive values: x0 is 0..3, x1 is 4..7, x2 is 8..11 and x3 is 12..15. Stage
        // 4 pairs neighbouring registers and stage 8 pairs registers two apart, where positions
        // 0..3 take twiddles 7..10 and positions 4..7 take 11..14.
        transpose4(x0, x1, x2, x3);
        butterfly4<Inverse>(x0, x1, c4, s4);
        butterfly4<Inverse>(x2, x3, c4, s4);
        butterfly4<Inverse>(x0, x2, c8a, s8a);
        butterfly4<Inverse>(x1, x3, c8b, s8b);
        if (last) {
            x0 = scaled4(x0, scale);
            x1 = scaled4(x1, scale);
            x2 = scaled4(x2, scale);
            x3 = scaled4(x3, scale);
        }
        store4(re, im, i, x0);
        store4(re, im, i + 4, x1);
        store4(re, im, i + 8, x2);
        store4(re, im, i + 12, x3);
    }
}

// One stage of half-length h, which must be a multiple of 4. Scaling and checking are compiled in
// only for Final, which the caller sets when 2h equals n, so there is one group and a and b are
// the lower and upper halves of the output.
template <bool Inverse, bool Final>
void single_stage4(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                   __m128 scale, std::size_t check, __m128& bad_out) noexcept {
    __m128 bad = _mm_setzero_ps();
    const float* c = tc + (h - 1);
    const float* s = ts + (h - 1);
    for (std::size_t g = 0; g < n; g += 2 * h) {
        for (std::size_t k = 0; k < h; k += 4) {
            Complex4 a = load4(re, im, g + k);
            Complex4 b = load4(re, im, g + h + k);
            butterfly4<Inverse>(a, b, _mm_loadu_ps(c + k), _mm_loadu_ps(s + k));
            if constexpr (Inverse && Final) {
                a = scaled4(a, scale);
                b = scaled4(b, scale);
            }
            store4(re, im, g + k, a);
            store4(re, im, g + h + k, b);
            if constexpr (Final) {
                bad = flag_non_finite4(bad, a);
                // In the final stage b starts at index h, so the upper half is tested only if
                // check reaches into it. The test works on whole halves: with n = 32 and check =
                // 17 all 32 values are tested, with check = 16 just the first 16.
                if (h < check) {
                    bad = flag_non_finite4(bad, b);
                }
            }
        }
    }
    // Merged by OR rather than assigned, so flags already in bad_out survive. In a non-final pass
    // bad is still zero and this changes nothing.
    bad_out = _mm_or_ps(bad_out, bad);
}

// Stages h and 2h over groups of 4h: x0 = x[g+k], x1 = x[g+h+k], x2 = x[g+2h+k], x3 = x[g+3h+k].
template <bool Inverse, bool Final>
void paired_stages4(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                    __m128 scale, std::size_t check, __m128& bad_out) noexcept {
    // Both stages are done on the same four registers before storing, which halves the loads and
    // stores compared with two separate passes. h must be a multiple of 4.
    __m128 bad = _mm_setzero_ps();
    const float* c1 = tc + (h - 1);
    const float* s1 = ts + (h - 1);
    const float* c2 = tc + (2 * h - 1);
    const float* s2 = ts + (2 * h - 1);
    for (std::size_t g = 0; g < n; g += 4 * h) {
        for (std::size_t k = 0; k < h; k += 4) {
            Complex4 x0 = load4(re, im, g + k);
            Complex4 x1 = load4(re, im, g + h + k);
            Complex4 x2 = load4(re, im, g + 2 * h + k);
            Complex4 x3 = load4(re, im, g + 3 * h + k);
            const __m128 wc = _mm_loadu_ps(c1 + k);
            const __m128 ws = _mm_loadu_ps(s1 + k);
            butterfly4<Inverse>(x0, x1, wc, ws);
            butterfly4<Inverse>(x2, x3, wc, ws);
            // In stage 2h a butterfly's position in its half is k for x0 and x2 but h+k for x1 and
            // x3, so the second pair reads its twiddles h entries further on. For h = 16 the two
            // pairs start at entries 31 and 47.
            butterfly4<Inverse>(x0, x2, _mm_loadu_ps(c2 + k), _mm_loadu_ps(s2 + k));
            butterfly4<Inverse>(x1, x3, _mm_loadu_ps(c2 + h + k), _mm_loadu_ps(s2 + h + k));
            if constexpr (Inverse && Final) {
                x0 = scaled4(x0, scale);
                x1 = scaled4(x1, scale);
                x2 = scaled4(x2, scale);
                x3 = scaled4(x3, scale);
            }
            store4(re, im, g + k, x0);
            store4(re, im, g + h + k, x1);
            store4(re, im, g + 2 * h + k, x2);
            store4(re, im, g + 3 * h + k, x3);
            if constexpr (Final) {
                bad = flag_non_finite4(flag_non_finite4(bad, x0), x1);
                // Final means 4h equals n, so g is 0 and x2 and x3 cover the upper half from index
                // 2h. As in the single stage, that half is tested completely or not at all.
                if (2 * h < check) {
                    bad = flag_non_finite4(flag_non_finite4(bad, x2), x3);
                }
            }
        }
    }
    bad_out = _mm_or_ps(bad_out, bad);
}

// Stages h, 2h and 4h over groups of 8h: x[j] = x[g + j*h + k] for j = 0 ... 7.
template <bool Inverse, bool Final>
void triple_stages4(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                    __m128 scale, std::size_t check, __m128& bad_out) noexcept {
    // Fuses three stages on eight registers' worth of complex values, one from each segment of
    // length h. The order of the three butterfly loops must stay h, 2h, 4h, because each takes the
    // outputs of the one before it.
    __m128 bad = _mm_setzero_ps();
    for (std::size_t g = 0; g < n; g += 8 * h) {
        for (std::size_t k = 0; k < h; k += 4) {
            Complex4 x[8];
            for (std::size_t j = 0; j < 8; ++j) {
                x[j] = load4(re, im, g + j * h + k);
            }
            const __m128 wc = _mm_loadu_ps(tc + h - 1 + k);
            const __m128 ws = _mm_loadu_ps(ts + h - 1 + k);
            for (std::size_t j = 0; j < 8; j += 2) {
                butterfly4<Inverse>(x[j], x[j + 1], wc, ws);
            }
            for (std::size_t j = 0; j < 8; ++j) {
                // Selects j = 0, 1, 4 and 5, the lower inputs of stage 2h, whose partners are j+2.
                // The low bit of j says which half of the 2h positions the register covers. For h
                // = 16, k = 0 and j = 5, o is 31 + 16 = 47, and the pair is segments 5 and 7, 32
                // elements apart.
                if ((j & 2) == 0) {
                    const std::size_t o = 2 * h - 1 + (j & 1) * h + k;
                    butterfly4<Inverse>(x[j], x[j + 2], _mm_loadu_ps(tc + o), _mm_loadu_ps(ts + o));
                }
            }
            for (std::size_t j = 0; j < 4; ++j) {
                // In stage 4h the position within the half is j*h + k, so the four pairs walk
                // through the whole twiddle range of the stage. For h = 16 and j = 3 they start at
                // entry 63 + 48 = 111 and join offsets 48 and 112.
                const std::size_t o = 4 * h - 1 + j * h + k;
                butterfly4<Inverse>(x[j], x[j + 4], _mm_loadu_ps(tc + o), _mm_loadu_ps(ts + o));
            }
            for (std::size_t j = 0; j < 8; ++j) {
                if constexpr (Inverse && Final) {
                    x[j] = scaled4(x[j], scale);
                }
                store4(re, im, g + j * h + k, x[j]);
                if constexpr (Final) {
                    // In the final pass g is 0, so j*h is the absolute start of the segment.
                    // Checking is done in whole segments of h values: with n = 128, h = 16 and
                    // check = 65, segments 0 to 4 are tested, which is indices 0 to 79.
                    if (j * h < check) {
                        bad = flag_non_finite4(bad, x[j]);
                    }
                }
            }
        }
    }
    bad_out = _mm_or_ps(bad_out, bad);
}

// The stages after the first pass, in passes of three where possible, else two, else one; the
// final pass scales (inverse) and checks the first `check` values as it stores them.
template <bool Inverse>
bool later_stages4(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                   std::size_t check) noexcept {
    // Computed for both directions but applied only in the inverse's final pass.
    const __m128 scale = _mm_set1_ps(1.0f / static_cast<float>(n));
    __m128 bad = _mm_setzero_ps();
    while (h < n) {
        // The number of stages left, log2(n/h). It relies on n and h both being powers of two.
        const int remaining = __builtin_ctzll(n / h);
        // One stage left means 2h equals n, so this is the final pass by definition. It is reached
        // only when a single stage remains on entry, for example n = 32 after the 16-value first
        // pass, because the branches below do not leave a remainder of one.
        if (remaining == 1) {
            single_stage4<Inverse, true>(re, im, tc, ts, n, h, scale, check, bad);
            h *= 2;
        } else if (remaining == 2 || remaining == 4) {
            if (4 * h == n) {
                paired_stages4<Inverse, true>(re, im, tc, ts, n, h, scale, check, bad);
            } else {
                paired_stages4<Inverse, false>(re, im, tc, ts, n, h, scale, check, bad);
            }
            h *= 4;
        } else {
            if (8 * h == n) {
                triple_stages4<Inverse, true>(re, im, tc, ts, n, h, scale, check, bad);
            } else {
                triple_stages4<Inverse, false>(re, im, tc, ts, n, h, scale, check, bad);
            }
            h *= 8;
        }
    }
    // A flagged lane is all ones, so its sign bit shows up in the mask. If h already equalled n no
    // pass would run and the result would be true without any check, which is why callers handle
    // that size themselves.
    return _mm_movemask_ps(bad) == 0;
}

// Picks the passes for the SSE2 path. n must be a power of two and check must not exceed n.
template <bool Inverse>
bool run_four_lane(float* re, float* im, const float* tc, const float* ts, std::size_t n,
                   std::size_t check) noexcept {
    if (n < 16) {
        // The short routines below read im, unlike the RealInput pass, so the forward transform
        // has to clear it first. The inverse must keep it, as it holds real input data.
        if constexpr (!Inverse) {
            for (std::size_t i = 0; i < n; ++i) {
                im[i] = 0.0f;
            }
        }
        if (n < 8) {
            run_scalar<Inverse>(re, im, tc, ts, n);
        } else {
            first_stages4<Inverse>(re, im, tc, ts, n, Inverse, _mm_set1_ps(1.0f / static_cast<float>(n)));
        }
        return leading_finite(re, im, check);
    }
    // At n = 16 the first pass already contains the last stage, so scaling happens there and the
    // finiteness check is done separately afterwards.
    if (n == 16) {
        first_stages16<Inverse, !Inverse>(re, im, tc, ts, n, Inverse, _mm_set1_ps(1.0f / 16.0f));
        return leading_finite(re, im, check);
    }
    // More stages follow, so last is false and the zero passed as scale is not used. Scaling is
    // left to the final pass of later_stages4.
    first_stages16<Inverse, !Inverse>(re, im, tc, ts, n, false, _mm_setzero_ps());
    return later_stages4<Inverse>(re, im, tc, ts, n, 16, check);
}

// ---- 8 lanes (AVX2) ----

#define ZRV_AVX2 __attribute__((target("avx2")))

// Eight-lane counterpart of Complex4. Functions that handle it carry the avx2 target attribute, so
// the rest of the file can be compiled for the baseline instruction set.
struct Complex8 {
    __m256 re;
    __m256 im;
};

// Same arithmetic as butterfly4 on eight lanes. The avx2 target does not by itself enable FMA, and
// multiply and add are written as separate operations to round as the SSE2 path does.
template <bool Inverse>
ZRV_AVX2 inline void butterfly8(Complex8& a, Complex8& b, __m256 c, __m256 s) noexcept {
    __m256 tr;
    __m256 ti;
    if constexpr (Inverse) {
        tr = _mm256_add_ps(_mm256_mul_ps(c, b.re), _mm256_mul_ps(s, b.im));
        ti = _mm256_sub_ps(_mm256_mul_ps(c, b.im), _mm256_mul_ps(s, b.re));
    } else {
        tr = _mm256_sub_ps(_mm256_mul_ps(c, b.re), _mm256_mul_ps(s, b.im));
        ti = _mm256_add_ps(_mm256_mul_ps(c, b.im), _mm256_mul_ps(s, b.re));
    }
    const Complex8 old = a;
    a = {_mm256_add_ps(old.re, tr), _mm256_add_ps(old.im, ti)};
    b = {_mm256_sub_ps(old.re, tr), _mm256_sub_ps(old.im, ti)};
}

template <bool RealInput = false>
ZRV_AVX2 inline Complex8 load8(const float* re, const float* im, std::size_t i) noexcept {
    if constexpr (RealInput) {
        return {_mm256_loadu_ps(re + i), _mm256_setzero_ps()};
    } else {
        return {_mm256_loadu_ps(re + i), _mm256_loadu_ps(im + i)};
    }
}

ZRV_AVX2 inline void store8(float* re, float* im, std::size_t i, Complex8 v) noexcept {
    _mm256_storeu_ps(re + i, v.re);
    _mm256_storeu_ps(im + i, v.im);
}

ZRV_AVX2 inline Complex8 scaled8(Complex8 v, __m256 scale) noexcept {
    return {_mm256_mul_ps(v.re, scale), _mm256_mul_ps(v.im, scale)};
}

// The last pass's store of values i ... i+7: the real parts to `real_out` if there is one.
ZRV_AVX2 inline void store8_final(float* re, float* im, std::size_t i, Complex8 v, float* real_out) noexcept {
    if (real_out != nullptr) {
        _mm256_storeu_ps(real_out + i, v.re);
    } else {
        store8(re, im, i, v);
    }
}

// The predicate _CMP_NLE_UQ is true for unordered operands, so NaN is flagged together with
// infinity, as in flag_non_finite4.
ZRV_AVX2 inline __m256 flag_non_finite8(__m256 bad, Complex8 v) noexcept {
    const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 largest = _mm256_set1_ps(std::numeric_limits<float>::max());
    const __m256 r = _mm256_cmp_ps(_mm256_and_ps(v.re, magnitude_mask), largest, _CMP_NLE_UQ);
    const __m256 i = _mm256_cmp_ps(_mm256_and_ps(v.im, magnitude_mask), largest, _CMP_NLE_UQ);
    return _mm256_or_ps(bad, _mm256_or_ps(r, i));
}

// Stages h = 1, 2, 4 on one register of 8 values. In each stage `a` and `b` copy, lane by lane,
// the butterfly's two inputs; the blend keeps the sum in a-lanes and the difference in b-lanes,
// so each kept lane holds exactly one butterfly's result.
template <bool Inverse>
ZRV_AVX2 void first_stages8(float* re, float* im, const float* tc, const float* ts, std::size_t n, bool last,
                            __m256 scale) noexcept {
    const __m256 c1 = _mm256_set1_ps(tc[0]);
    const __m256 s1 = _mm256_set1_ps(ts[0]);
    const __m256 c2 = _mm256_setr_ps(tc[1], tc[2], tc[1], tc[2], tc[1], tc[2], tc[1], tc[2]);
    const __m256 s2 = _mm256_setr_ps(ts[1], ts[2], ts[1], ts[2], ts[1], ts[2], ts[1], ts[2]);
    const __m128 c4h = _mm_loadu_ps(tc + 3);
    const __m128 s4h = _mm_loadu_ps(ts + 3);
    // The four twiddles of stage h = 4 are placed in both halves, because a and b each repeat
    // their four inputs in both halves.
    const __m256 c4 = _mm256_set_m128(c4h, c4h);
    const __m256 s4 = _mm256_set_m128(s4h, s4h);
    for (std::size_t i = 0; i < n; i += 8) {
        Complex8 v = load8(re, im, i);
        // a becomes (x0,x0,x2,x2,...) and b (x1,x1,x3,x3,...). After the butterfly lane 0 of a is
        // x0 + w*x1 and lane 1 of b is x0 - w*x1; the mask 0xAA takes the odd lanes from b, which
        // restores natural order.
        Complex8 a = {_mm256_moveldup_ps(v.re), _mm256_moveldup_ps(v.im)};
        Complex8 b = {_mm256_movehdup_ps(v.re), _mm256_movehdup_ps(v.im)};
        butterfly8<Inverse>(a, b, c1, s1);
        v = {_mm256_blend_ps(a.re, b.re, 0xAA), _mm256_blend_ps(a.im, b.im, 0xAA)};

        // Within each 128-bit half a repeats elements 0,1 and b repeats elements 2,3, matching the
        // alternating twiddles in c2. The mask 0xCC takes lanes 2, 3, 6 and 7, the differences,
        // from b.
        a = {_mm256_permute_ps(v.re, _MM_SHUFFLE(1, 0, 1, 0)),
             _mm256_permute_ps(v.im, _MM_SHUFFLE(1, 0, 1, 0))};
        b = {_mm256_permute_ps(v.re, _MM_SHUFFLE(3, 2, 3, 2)),
             _mm256_permute_ps(v.im, _MM_SHUFFLE(3, 2, 3, 2))};
        butterfly8<Inverse>(a, b, c2, s2);
        v = {_mm256_blend_ps(a.re, b.re, 0xCC), _mm256_blend_ps(a.im, b.im, 0xCC)};

        // a repeats the low four values and b the high four. The mask 0xF0 then keeps the sums in
        // the low half and the differences in the high half.
        a = {_mm256_permute2f128_ps(v.re, v.re, 0x00), _mm256_permute2f128_ps(v.im, v.im, 0x00)};
        b = {_mm256_permute2f128_ps(v.re, v.re, 0x11), _mm256_permute2f128_ps(v.im, v.im, 0x11)};
        butterfly8<Inverse>(a, b, c4, s4);
        v = {_mm256_blend_ps(a.re, b.re, 0xF0), _mm256_blend_ps(a.im, b.im, 0xF0)};
        if (last) {
            v = scaled8(v, scale);
        }
        store8(re, im, i, v);
    }
}

// The twiddles of stages h = 1, 2 and 4 laid out for first_three_stages8.
struct FirstTwiddles {
    __m256 c1, s1, c2, s2, c4, s4;
};

ZRV_AVX2 inline FirstTwiddles first_twiddles(const float* tc, const float* ts) noexcept {
    const __m128 c4 = _mm_loadu_ps(tc + 3);
    const __m128 s4 = _mm_loadu_ps(ts + 3);
    return {_mm256_set1_ps(tc[0]),
            _mm256_set1_ps(ts[0]),
            _mm256_setr_ps(tc[1], tc[2], tc[1], tc[2], tc[1], tc[2], tc[1], tc[2]),
            _mm256_setr_ps(ts[1], ts[2], ts[1], ts[2], ts[1], ts[2], ts[1], ts[2]),
            _mm256_set_m128(c4, c4),
            _mm256_set_m128(s4, s4)};
}

// Stages h = 1, 2 and 4 on two registers of consecutive values, p = x0..x7 and q = x8..x15. The
// shuffles gather each stage's a-inputs into one register and its b-inputs into another, with
// every lane used, then put the results back in order.
template <bool Inverse>
ZRV_AVX2 inline void first_three_stages8(Complex8& p, Complex8& q, const FirstTwiddles& w) noexcept {
    // h = 1: a = even elements, b = odd elements.
    Complex8 a = {_mm256_shuffle_ps(p.re, q.re, _MM_SHUFFLE(2, 0, 2, 0)),
                  _mm256_shuffle_ps(p.im, q.im, _MM_SHUFFLE(2, 0, 2, 0))};
    Complex8 b = {_mm256_shuffle_ps(p.re, q.re, _MM_SHUFFLE(3, 1, 3, 1)),
                  _mm256_shuffle_ps(p.im, q.im, _MM_SHUFFLE(3, 1, 3, 1))};
    butterfly8<Inverse>(a, b, w.c1, w.s1);
    p = {_mm256_unpacklo_ps(a.re, b.re), _mm256_unpacklo_ps(a.im, b.im)};
    q = {_mm256_unpackhi_ps(a.re, b.re), _mm256_unpackhi_ps(a.im, b.im)};
    // h = 2: a = elements 0,1 of each group of four, b = elements 2,3.
    a = {_mm256_shuffle_ps(p.re, q.re, _MM_SHUFFLE(1, 0, 1, 0)),
         _mm256_shuffle_ps(p.im, q.im, _MM_SHUFFLE(1, 0, 1, 0))};
    b = {_mm256_shuffle_ps(p.re, q.re, _MM_SHUFFLE(3, 2, 3, 2)),
         _mm256_shuffle_ps(p.im, q.im, _MM_SHUFFLE(3, 2, 3, 2))};
    butterfly8<Inverse>(a, b, w.c2, w.s2);
    p = {_mm256_shuffle_ps(a.re, b.re, _MM_SHUFFLE(1, 0, 1, 0)),
         _mm256_shuffle_ps(a.im, b.im, _MM_SHUFFLE(1, 0, 1, 0))};
    q = {_mm256_shuffle_ps(a.re, b.re, _MM_SHUFFLE(3, 2, 3, 2)),
         _mm256_shuffle_ps(a.im, b.im, _MM_SHUFFLE(3, 2, 3, 2))};
    // h = 4: a = elements 0..3 of each group of eight, b = elements 4..7.
    a = {_mm256_permute2f128_ps(p.re, q.re, 0x20), _mm256_permute2f128_ps(p.im, q.im, 0x20)};
    b = {_mm256_permute2f128_ps(p.re, q.re, 0x31), _mm256_permute2f128_ps(p.im, q.im, 0x31)};
    butterfly8<Inverse>(a, b, w.c4, w.s4);
    p = {_mm256_permute2f128_ps(a.re, b.re, 0x20), _mm256_permute2f128_ps(a.im, b.im, 0x20)};
    q = {_mm256_permute2f128_ps(a.re, b.re, 0x31), _mm256_permute2f128_ps(a.im, b.im, 0x31)};
}

// Stages h = 1 ... 16 on each block of 32 values held in four registers.
template <bool Inverse, bool RealInput>
ZRV_AVX2 void first_stages32(float* re, float* im, const float* tc, const float* ts, std::size_t n, bool last,
                             __m256 scale) noexcept {
    const FirstTwiddles w = first_twiddles(tc, ts);
    for (std::size_t i = 0; i < n; i += 32) {
        Complex8 x0 = load8<RealInput>(re, im, i);
        Complex8 x1 = load8<RealInput>(re, im, i + 8);
        Complex8 x2 = load8<RealInput>(re, im, i + 16);
        Complex8 x3 = load8<RealInput>(re, im, i + 24);
        first_three_stages8<Inverse>(x0, x1, w);
        first_three_stages8<Inverse>(x2, x3, w);
        const __m256 c8 = _mm256_loadu_ps(tc + 7);
        const __m256 s8 = _mm256_loadu_ps(ts + 7);
        butterfly8<Inverse>(x0, x1, c8, s8);
        butterfly8<Inverse>(x2, x3, c8, s8);
        butterfly8<Inverse>(x0, x2, _mm256_loadu_ps(tc + 15), _mm256_loadu_ps(ts + 15));
        butterfly8<Inverse>(x1, x3, _mm256_loadu_ps(tc + 23), _mm256_loadu_ps(ts + 23));
        if (last) {
            x0 = scaled8(x0, scale);
            x1 = scaled8(x1, scale);
            x2 = scaled8(x2, scale);
            x3 = scaled8(x3, scale);
        }
        store8(re, im, i, x0);
        store8(re, im, i + 8, x1);
        store8(re, im, i + 16, x2);
        store8(re, im, i + 24, x3);
    }
}

// The same on two blocks at a time, written stage by stage for both: one block's stages form a
// chain of dependent steps, and a second independent chain next to it in the instruction stream
// lets the processor overlap them. Every butterfly is the one above; n a multiple of 64.
template <bool Inverse, bool RealInput>
ZRV_AVX2 void first_stages32_pairs(float* re, float* im, const float* tc, const float* ts,
                                   std::size_t n) noexcept {
    const FirstTwiddles w = first_twiddles(tc, ts);
    for (std::size_t i = 0; i < n; i += 64) {
        Complex8 a0 = load8<RealInput>(re, im, i);
        Complex8 a1 = load8<RealInput>(re, im, i + 8);
        Complex8 b0 = load8<RealInput>(re, im, i + 32);
        Complex8 b1 = load8<RealInput>(re, im, i + 40);
        first_three_stages8<Inverse>(a0, a1, w);
        first_three_stages8<Inverse>(b0, b1, w);
        Complex8 a2 = load8<RealInput>(re, im, i + 16);
        Complex8 a3 = load8<RealInput>(re, im, i + 24);
        Complex8 b2 = load8<RealInput>(re, im, i + 48);
        Complex8 b3 = load8<RealInput>(re, im, i + 56);
        first_three_stages8<Inverse>(a2, a3, w);
        first_three_stages8<Inverse>(b2, b3, w);
        const __m256 c8 = _mm256_loadu_ps(tc + 7);
        const __m256 s8 = _mm256_loadu_ps(ts + 7);
        butterfly8<Inverse>(a0, a1, c8, s8);
        butterfly8<Inverse>(b0, b1, c8, s8);
        butterfly8<Inverse>(a2, a3, c8, s8);
        butterfly8<Inverse>(b2, b3, c8, s8);
        const __m256 c16 = _mm256_loadu_ps(tc + 15);
        const __m256 s16 = _mm256_loadu_ps(ts + 15);
        butterfly8<Inverse>(a0, a2, c16, s16);
        butterfly8<Inverse>(b0, b2, c16, s16);
        store8(re, im, i, a0);
        store8(re, im, i + 16, a2);
        store8(re, im, i + 32, b0);
        store8(re, im, i + 48, b2);
        const __m256 c24 = _mm256_loadu_ps(tc + 23);
        const __m256 s24 = _mm256_loadu_ps(ts + 23);
        butterfly8<Inverse>(a1, a3, c24, s24);
        butterfly8<Inverse>(b1, b3, c24, s24);
        store8(re, im, i + 8, a1);
        store8(re, im, i + 24, a3);
        store8(re, im, i + 40, b1);
        store8(re, im, i + 56, b3);
    }
}

template <bool Inverse, bool Final>
ZRV_AVX2 void single_stage8(float* re, float* im, const float* tc, const float* ts, std::size_t n,
                            std::size_t h, __m256 scale, std::size_t check, __m256& bad_out,
                            float* real_out) noexcept {
    __m256 bad = _mm256_setzero_ps();
    const float* c = tc + (h - 1);
    const float* s = ts + (h - 1);
    for (std::size_t g = 0; g < n; g += 2 * h) {
        for (std::size_t k = 0; k < h; k += 8) {
            Complex8 a = load8(re, im, g + k);
            Complex8 b = load8(re, im, g + h + k);
            butterfly8<Inverse>(a, b, _mm256_loadu_ps(c + k), _mm256_loadu_ps(s + k));
            if constexpr (Inverse && Final) {
                a = scaled8(a, scale);
                b = scaled8(b, scale);
            }
            if constexpr (Final) {
                store8_final(re, im, g + k, a, real_out);
                store8_final(re, im, g + h + k, b, real_out);
            } else {
                store8(re, im, g + k, a);
                store8(re, im, g + h + k, b);
            }
            if constexpr (Final) {
                bad = flag_non_finite8(bad, a);
                if (h < check) {
                    bad = flag_non_finite8(bad, b);
                }
            }
        }
    }
    bad_out = _mm256_or_ps(bad_out, bad);
}

template <bool Inverse, bool Final, std::size_t H>
ZRV_AVX2 void paired_stages8(float* re, float* im, const float* tc, const float* ts, std::size_t n,
                             std::size_t any_h, __m256 scale, std::size_t check, __m256& bad_out,
                             float* real_out) noexcept {
    const std::size_t h = H != 0 ? H : any_h;
    __m256 bad = _mm256_setzero_ps();
    const float* c1 = tc + (h - 1);
    const float* s1 = ts + (h - 1);
    const float* c2 = tc + (2 * h - 1);
    const float* s2 = ts + (2 * h - 1);
    for (std::size_t g = 0; g < n; g += 4 * h) {
        for (std::size_t k = 0; k < h; k += 8) {
            Complex8 x0 = load8(re, im, g + k);
            Complex8 x1 = load8(re, im, g + h + k);
            Complex8 x2 = load8(re, im, g + 2 * h + k);
            Complex8 x3 = load8(re, im, g + 3 * h + k);
            const __m256 wc = _mm256_loadu_ps(c1 + k);
            const __m256 ws = _mm256_loadu_ps(s1 + k);
            butterfly8<Inverse>(x0, x1, wc, ws);
            butterfly8<Inverse>(x2, x3, wc, ws);
            butterfly8<Inverse>(x0, x2, _mm256_loadu_ps(c2 + k), _mm256_loadu_ps(s2 + k));
            butterfly8<Inverse>(x1, x3, _mm256_loadu_ps(c2 + h + k), _mm256_loadu_ps(s2 + h + k));
            if constexpr (Inverse && Final) {
                x0 = scaled8(x0, scale);
                x1 = scaled8(x1, scale);
                x2 = scaled8(x2, scale);
                x3 = scaled8(x3, scale);
            }
            if constexpr (Final) {
                store8_final(re, im, g + k, x0, real_out);
                store8_final(re, im, g + h + k, x1, real_out);
                store8_final(re, im, g + 2 * h + k, x2, real_out);
                store8_final(re, im, g + 3 * h + k, x3, real_out);
            } else {
                store8(re, im, g + k, x0);
                store8(re, im, g + h + k, x1);
                store8(re, im, g + 2 * h + k, x2);
                store8(re, im, g + 3 * h + k, x3);
            }
            if constexpr (Final) {
                bad = flag_non_finite8(flag_non_finite8(bad, x0), x1);
                if (2 * h < check) {
                    bad = flag_non_finite8(flag_non_finite8(bad, x2), x3);
                }
            }
        }
    }
    bad_out = _mm256_or_ps(bad_out, bad);
}

// Stages h, 2h and 4h over groups of 8h: x[j] = x[g + j*h + k] for j = 0 ... 7. Rows 0-3 go through
// stages h and 2h before rows 4-7 are loaded, and each pair of the last stage is stored as soon as it is
// done: sixteen registers cannot hold all eight rows and their twiddles, and in this order fewer values
// wait on the stack.
template <bool Inverse, bool Final, std::size_t H>
ZRV_AVX2 void triple_stages8(float* re, float* im, const float* tc, const float* ts, std::size_t n,
                             std::size_t any_h, __m256 scale, std::size_t check, __m256& bad_out,
                             float* real_out) noexcept {
    const std::size_t h = H != 0 ? H : any_h;
    __m256 bad = _mm256_setzero_ps();
    for (std::size_t g = 0; g < n; g += 8 * h) {
        for (std::size_t k = 0; k < h; k += 8) {
            Complex8 x[8];
            for (std::size_t half = 0; half < 8; half += 4) {
                for (std::size_t j = half; j < half + 4; ++j) {
                    x[j] = load8(re, im, g + j * h + k);
                }
                const __m256 wc = _mm256_loadu_ps(tc + h - 1 + k);
                const __m256 ws = _mm256_loadu_ps(ts + h - 1 + k);
                butterfly8<Inverse>(x[half], x[half + 1], wc, ws);
                butterfly8<Inverse>(x[half + 2], x[half + 3], wc, ws);
                for (std::size_t j = half; j < half + 2; ++j) {
                    const std::size_t o = 2 * h - 1 + (j & 1) * h + k;
                    butterfly8<Inverse>(x[j], x[j + 2], _mm256_loadu_ps(tc + o), _mm256_loadu_ps(ts + o));
                }
            }
            for (std::size_t j = 0; j < 4; ++j) {
                const std::size_t o = 4 * h - 1 + j * h + k;
                butterfly8<Inverse>(x[j], x[j + 4], _mm256_loadu_ps(tc + o), _mm256_loadu_ps(ts + o));
                for (std::size_t row = j; row < 8; row += 4) {
                    if constexpr (Inverse && Final) {
                        x[row] = scaled8(x[row], scale);
                    }
                    if constexpr (Final) {
                        store8_final(re, im, g + row * h + k, x[row], real_out);
                    } else {
                        store8(re, im, g + row * h + k, x[row]);
                    }
                    if constexpr (Final) {
                        if (row * h < check) {
                            bad = flag_non_finite8(bad, x[row]);
                        }
                    }
                }
            }
        }
    }
    bad_out = _mm256_or_ps(bad_out, bad);
}

// The passes of the usual transform sizes (2048 to 8192) get their half length as a constant: every
// address is then a fixed offset from a few pointers, which leaves the registers to the data instead of
// one pointer per row on the stack.
template <bool Inverse, bool Final>
ZRV_AVX2 void paired_pass8(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                           __m256 scale, std::size_t check, __m256& bad, float* real_out) noexcept {
    switch (h) {
    case 256:
        return paired_stages8<Inverse, Final, 256>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    case 1024:
        return paired_stages8<Inverse, Final, 1024>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    case 2048:
        return paired_stages8<Inverse, Final, 2048>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    default:
        return paired_stages8<Inverse, Final, 0>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    }
}

template <bool Inverse, bool Final>
ZRV_AVX2 void triple_pass8(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                           __m256 scale, std::size_t check, __m256& bad, float* real_out) noexcept {
    switch (h) {
    case 32:
        return triple_stages8<Inverse, Final, 32>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    case 256:
        return triple_stages8<Inverse, Final, 256>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    default:
        return triple_stages8<Inverse, Final, 0>(re, im, tc, ts, n, h, scale, check, bad, real_out);
    }
}

template <bool Inverse>
ZRV_AVX2 bool later_stages8(float* re, float* im, const float* tc, const float* ts, std::size_t n, std::size_t h,
                            std::size_t check, float* real_out = nullptr) noexcept {
    const __m256 scale = _mm256_set1_ps(1.0f / static_cast<float>(n));
    __m256 bad = _mm256_setzero_ps();
    while (h < n) {
        const int remaining = __builtin_ctzll(n / h);
        if (remaining == 1) {
            single_stage8<Inverse, true>(re, im, tc, ts, n, h, scale, check, bad, real_out);
            h *= 2;
        } else if (remaining == 2 || remaining == 4) {
            if (4 * h == n) {
                paired_pass8<Inverse, true>(re, im, tc, ts, n, h, scale, check, bad, real_out);
            } else {
                paired_pass8<Inverse, false>(re, im, tc, ts, n, h, scale, check, bad, nullptr);
            }
            h *= 4;
        } else {
            if (8 * h == n) {
                triple_pass8<Inverse, true>(re, im, tc, ts, n, h, scale, check, bad, real_out);
            } else {
                triple_pass8<Inverse, false>(re, im, tc, ts, n, h, scale, check, bad, nullptr);
            }
            h *= 8;
        }
    }
    return _mm256_movemask_ps(bad) == 0;
}

template <bool Inverse>
ZRV_AVX2 bool run_eight_lane(float* re, float* im, const float* tc, const float* ts, std::size_t n,
                             std::size_t check, float* real_out) noexcept {
    if (n < 32) {
        if constexpr (!Inverse) {
            for (std::size_t i = 0; i < n; ++i) {
                im[i] = 0.0f;
            }
        }
        if (n < 8) {
            run_scalar<Inverse>(re, im, tc, ts, n);
            return leading_finite(re, im, check);
        }
        const __m256 scale = _mm256_set1_ps(1.0f / static_cast<float>(n));
        first_stages8<Inverse>(re, im, tc, ts, n, Inverse && n == 8, scale);
        if (n == 8) {
            return leading_finite(re, im, check);
        }
        return later_stages8<Inverse>(re, im, tc, ts, n, 8, check);
    }
    if (n == 32) {
        first_stages32<Inverse, !Inverse>(re, im, tc, ts, n, Inverse, _mm256_set1_ps(1.0f / 32.0f));
        return leading_finite(re, im, check);
    }
    first_stages32_pairs<Inverse, !Inverse>(re, im, tc, ts, n);
    return later_stages8<Inverse>(re, im, tc, ts, n, 32, check, real_out);
}

#undef ZRV_AVX2

} // namespace

// Both arrays hold n values in bit-reversed order, with n a power of two. The forward direction
// takes real input and ignores what im held before; the inverse reads both arrays and includes the
// 1/N factor. Returns false if an infinity or NaN is found in the tested outputs, which may extend
// beyond check to the end of a segment. The arrays are overwritten either way.
bool butterflies_four_lane(float* re, float* im, const float* twiddle_cos, const float* twiddle_sin,
                           std::size_t n, bool inverse, std::size_t check) noexcept {
    return inverse ? run_four_lane<true>(re, im, twiddle_cos, twiddle_sin, n, check)
                   : run_four_lane<false>(re, im, twiddle_cos, twiddle_sin, n, check);
}

__attribute__((target("avx2"))) bool butterflies_eight_lane(float* re, float* im, const float* twiddle_cos,
                                                            const float* twiddle_sin, std::size_t n,
                                                            bool inverse, std::size_t check,
                                                            float* real_out) noexcept {
    return inverse ? run_eight_lane<true>(re, im, twiddle_cos, twiddle_sin, n, check, real_out)
                   : run_eight_lane<false>(re, im, twiddle_cos, twiddle_sin, n, check, nullptr);
}

} // namespace zrv::spectral::transforms::detail
