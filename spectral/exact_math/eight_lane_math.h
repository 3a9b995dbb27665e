// Eight-lane AVX2/FMA builds of the C library's single-precision log1pf, expf, logf, powf and
// sincosf that give the scalar calls' results bit for bit on Debian 12 (glibc 2.36) x86-64. Call
// only where the processor has AVX2 and FMA (see cpu_features.h). Pure, allocation-free, any thread.
//
// Each function is the scalar algorithm written lane-wise, with the same operations in the same
// order and a fused multiply-add exactly where the library's AVX2/FMA build has one (log1pf has no
// such build and uses none). Lanes the common path does not cover (zero, subnormal, huge, negative,
// infinite or NaN inputs, and results near overflow) are handed to the scalar call, so every input
// gets the library's answer; the tests compare all 2^32 inputs. Like the whole build, users must
// compile with -ffp-contract=off: a contracted multiply and add in log1pf would change its bits.
//
// Methods and constants, as published with the library:
// - log1pf: the fdlibm reduction log1p(x) = k ln2 + log(1 + f), log(1 + f) from s = f/(2 + f) and
//   a degree-7 polynomial in s^2 (Sun Microsystems, 1993);
// - expf, powf: 2^(k/32) from a 32-entry table times a cubic for 2^r; powf's log2 from a 16-entry
//   table of 1/c and log2(c) and a degree-5 polynomial (Szabolcs Nagy, Arm optimized routines, 2017);
// - logf: the same 16-interval table with ln(c) and a cubic (ibid.);
// - sincosf: reduction by multiples of pi/2 in double for |x| < 120, then polynomials of degrees 7
//   and 8 for sine and cosine (ibid., 2018).
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

namespace zrv::spectral::exact_math::lanes {

namespace tables {

// 2^(i/32) as double bits, less i << 47, so that adding k << 47 gives 2^(k/32) for integer k.
alignas(64) inline constexpr std::uint64_t exp2_32[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

// 1/c for the 16 subintervals of [0x1.66p-1, 0x1.66p0) (shared by logf and powf), ln(c) and log2(c).
alignas(64) inline constexpr double inverse_c[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0,
    0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,
    0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1p+0,
    0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1,
    0x1.886e6037841edp-1, 0x1.767dcf5534862p-1,
};
alignas(64) inline constexpr double ln_c[16] = {
    -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2,
    -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
    -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c81p-3,
    -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
    -0x1.252f438e10c1ep-5, 0x0p+0,
    0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
    0x1.526e57720db08p-3,  0x1.bc2860d22477p-3,
    0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2,
};
alignas(64) inline constexpr double log2_c[16] = {
    -0x1.efec65b963019p-2, -0x1.b0b6832d4fca4p-2,
    -0x1.7418b0a1fb77bp-2, -0x1.39de91a6dcf7bp-2,
    -0x1.01d9bf3f2b631p-2, -0x1.97c1d1b3b7afp-3,
    -0x1.2f9e393af3c9fp-3, -0x1.960cbbf788d5cp-4,
    -0x1.a6f9db6475fcep-5, 0x0p+0,
    0x1.338ca9f24f53dp-4,  0x1.476a9543891bap-3,
    0x1.e840b4ac4e4d2p-3,  0x1.40645f0c6651cp-2,
    0x1.88e9c2c1b9ff8p-2,  0x1.ce0a44eb17bccp-2,
};

} // namespace tables

namespace detail {

using Mask = int; // one bit per lane, as _mm256_movemask_ps gives

[[gnu::target("avx2,fma")]] inline __m256d low_half(__m256 x) noexcept {
    return _mm256_cvtps_pd(_mm256_castps256_ps128(x));
}
[[gnu::target("avx2,fma")]] inline __m256d high_half(__m256 x) noexcept {
    return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
}
[[gnu::target("avx2,fma")]] inline __m256 to_float(__m256d low, __m256d high) noexcept {
    return _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
}
[[gnu::target("avx2,fma")]] inline __m256i constant(std::uint32_t v) noexcept {
    return _mm256_set1_epi32(static_cast<int>(v));
}
// Unsigned a >= b per 32-bit lane, as all-ones.
[[gnu::target("avx2,fma")]] inline __m256i at_least(__m256i a, __m256i b) noexcept {
    return _mm256_cmpeq_epi32(_mm256_max_epu32(a, b), a);
}
[[gnu::target("avx2,fma")]] inline Mask mask_of(__m256i lanes) noexcept {
    return _mm256_movemask_ps(_mm256_castsi256_ps(lanes));
}
[[gnu::target("avx2,fma")]] inline __m256d from_int32(__m128i v) noexcept {
    return _mm256_cvtepi32_pd(v);
}

// The lanes of `mask` recomputed by the scalar call `f`.
template <typename F>
[[gnu::target("avx2,fma")]] inline __m256 patch(__m256 result, __m256 x, Mask mask, F f) noexcept {
    alignas(32) float in[8];
    alignas(32) float out[8];
    _mm256_store_ps(in, x);
    _mm256_store_ps(out, result);
    for (; mask != 0; mask &= mask - 1) {
        const int i = __builtin_ctz(static_cast<unsigned>(mask));
        out[i] = f(in[i]);
    }
    return _mm256_load_ps(out);
}

// 2^(k/32) for the integer k in the low bits of `ki`, plus `bias` << 47 bits, as in both expf and
// powf: table entry plus k shifted into the exponent field.
[[gnu::target("avx2,fma")]] inline __m256d table_scale(__m256i ki) noexcept {
    const __m256i index = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    // The masked form with all lanes set: the unmasked one leaves GCC 12 a phantom uninitialised source.
    const __m256i entry = _mm256_mask_i64gather_epi64(_mm256_setzero_si256(),
                                                      reinterpret_cast<const long long*>(tables::exp2_32),
                                                      index, _mm256_set1_epi64x(-1), 8);
    return _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(ki, 47)));
}

// s * (C0 r^3 + C1 r^2 + C2 r + 1) with the library's grouping and fused operations.
[[gnu::target("avx2,fma")]] inline __m256d exp2_poly(__m256d r, __m256d s, double c0, double c1,
                                                     double c2) noexcept {
    const __m256d z = _mm256_fmadd_pd(r, _mm256_set1_pd(c0), _mm256_set1_pd(c1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(c2), _mm256_set1_pd(1.0));
    y = _mm256_fmadd_pd(z, r2, y);
    return _mm256_mul_pd(y, s);
}

[[gnu::target("avx2,fma")]] inline __m256d expf_half(__m256d xd) noexcept {
    const __m256d inv_ln2_n = _mm256_set1_pd(0x1.71547652b82fep+0 * 32);
    const __m256d shift = _mm256_set1_pd(0x1.8p+52);
    __m256d kd = _mm256_fmadd_pd(inv_ln2_n, xd, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d r = _mm256_fmsub_pd(inv_ln2_n, xd, kd);
    return exp2_poly(r, table_scale(ki), 0x1.c6af84b912394p-5 / 32 / 32 / 32, 0x1.ebfce50fac4f3p-3 / 32 / 32,
                     0x1.62e42ff0c52d6p-1 / 32);
}

// Four table entries at 32-bit indices.
[[gnu::target("avx2,fma")]] inline __m256d gather(const double* table, __m128i index) noexcept {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index,
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

// log2(x) for normal positive x given as bits, as powf computes it.
[[gnu::target("avx2,fma")]] inline __m256d log2_half(__m128i iz, __m128i k, __m128i i) noexcept {
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
    const __m256d r = _mm256_fmadd_pd(z, gather(tables::inverse_c, i), _mm256_set1_pd(-1.0));
    const __m256d y0 = _mm256_add_pd(gather(tables::log2_c, i), from_int32(k));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d y =
        _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.27616c9496e0bp-2), _mm256_set1_pd(-0x1.71969a075c67ap-2));
    const __m256d p =
        _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.ec70a6ca7baddp-2), _mm256_set1_pd(-0x1.7154748bef6c8p-1));
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    __m256d q = _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.71547652ab82bp0), y0);
    q = _mm256_fmadd_pd(r2, p, q);
    return _mm256_fmadd_pd(r4, y, q);
}

// ln(x) for normal positive x given as bits, as logf computes it.
[[gnu::target("avx2,fma")]] inline __m256d ln_half(__m128i iz, __m128i k, __m128i i) noexcept {
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
    const __m256d r = _mm256_fmadd_pd(z, gather(tables::inverse_c, i), _mm256_set1_pd(-1.0));
    const __m256d y0 =
        _mm256_fmadd_pd(from_int32(k), _mm256_set1_pd(0x1.62e42fefa39efp-1), gather(tables::ln_c, i));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y =
        _mm256_fmadd_pd(r, _mm256_set1_pd(0x1.5575b0be00b6ap-2), _mm256_set1_pd(-0x1.ffffef20a4123p-2));
    y = _mm256_fmadd_pd(r2, _mm256_set1_pd(-0x1.00ea348b88334p-2), y);
    return _mm256_fmadd_pd(r2, y, _mm256_add_pd(r, y0));
}

// 2^x for |x| < 126, as powf computes it.
[[gnu::target("avx2,fma")]] inline __m256d exp2_half(__m256d xd) noexcept {
    const __m256d shift = _mm256_set1_pd(0x1.8p+52 / 32);
    __m256d kd = _mm256_add_pd(xd, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d r = _mm256_sub_pd(xd, kd);
    return exp2_poly(r, table_scale(ki), 0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1);
}

// Lanes of y * log2(x) in the range powf treats as special (|y log2 x| >= 126).
[[gnu::target("avx2,fma")]] inline __m256i large_exponent(__m256d ylogx) noexcept {
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(ylogx), 47), _mm256_set1_epi64x(0xffff));
    return _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(0x80be));
}
// Two 4 x 64-bit lane masks as one 8-lane mask.
[[gnu::target("avx2,fma")]] inline Mask mask_of(__m256i low, __m256i high) noexcept {
    return _mm256_movemask_pd(_mm256_castsi256_pd(low)) |
           (_mm256_movemask_pd(_mm256_castsi256_pd(high)) << 4);
}

// The sine and cosine polynomials of x reduced to [-pi/4, pi/4] by quadrant n (returned), before
// the quadrant picks and signs them. n comes from x * 2/pi scaled by 2^24; r = x - n pi/2 is one
// fused step.
[[gnu::target("avx2,fma")]] inline __m128i sincos_half(__m256d xd, __m256& sin4, __m256& cos4) noexcept {
    const __m256d scaled = _mm256_mul_pd(xd, _mm256_set1_pd(0x1.45F306DC9C883p+23));
    const __m128i n =
        _mm_srai_epi32(_mm_add_epi32(_mm256_cvttpd_epi32(scaled), _mm_set1_epi32(0x800000)), 24);
    const __m256d r = _mm256_fnmadd_pd(from_int32(n), _mm256_set1_pd(0x1.921FB54442D18p0), xd);
    // The sine's sign in quadrants 0 ... 3 is +, -, -, +.
    const __m128i flip = _mm_and_si128(_mm_xor_si128(n, _mm_srli_epi32(n, 1)), _mm_set1_epi32(1));
    const __m256d sign = _mm256_blendv_pd(
        _mm256_set1_pd(1.0), _mm256_set1_pd(-1.0),
        _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_sub_epi32(_mm_setzero_si128(), flip))));
    const __m256d xs = _mm256_mul_pd(r, sign);
    const __m256d x2 = _mm256_mul_pd(r, r);
    const __m256d x3 = _mm256_mul_pd(x2, xs);
    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d s1 =
        _mm256_fmadd_pd(x2, _mm256_set1_pd(-0x1.994eb3774cf24p-13), _mm256_set1_pd(0x1.1107605230bc4p-7));
    const __m256d c2 =
        _mm256_fmadd_pd(x2, _mm256_set1_pd(0x1.99343027bf8c3p-16), _mm256_set1_pd(-0x1.6c087e89a359dp-10));
    const __m256d x5 = _mm256_mul_pd(x2, x3);
    const __m256d x6 = _mm256_mul_pd(x2, x4);
    const __m256d c1 = _mm256_fmadd_pd(x2, _mm256_set1_pd(-0x1.ffffffd0c621cp-2), _mm256_set1_pd(1.0));
    const __m256d s = _mm256_fmadd_pd(x3, _mm256_set1_pd(-0x1.555545995a603p-3), xs);
    const __m256d c = _mm256_fmadd_pd(x4, _mm256_set1_pd(0x1.55553e1068f19p-5), c1);
    sin4 = _mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_fmadd_pd(s1, x5, s)));
    cos4 = _mm256_castps128_ps256(_mm256_cvtpd_ps(_mm256_fmadd_pd(c2, x6, c)));
    return n;
}

} // namespace detail

// log1pf(x) in each lane.
[[gnu::target("avx2,fma")]] inline __m256 log1p(__m256 x) noexcept {
    using namespace detail;
    const __m256i hx = _mm256_castps_si256(x);
    const __m256i ax = _mm256_and_si256(hx, constant(0x7fffffff));
    const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), hx);
    // x <= -1 or a negative NaN, and x >= 2^53 (also +inf and NaN) go to the scalar call.
    __m256i special = _mm256_and_si256(negative, _mm256_cmpgt_epi32(ax, constant(0x3f7fffff)));
    special = _mm256_or_si256(special, _mm256_cmpgt_epi32(hx, constant(0x59ffffff)));
    // |x| < 2^-29 (zeros too): x - x^2/2, or x itself below 2^-54.
    const __m256i tiny = _mm256_cmpgt_epi32(constant(0x31000000), ax);
    const __m256i tinier = _mm256_cmpgt_epi32(constant(0x24800000), ax);
    const __m256 tiny_result =
        _mm256_blendv_ps(_mm256_sub_ps(x, _mm256_mul_ps(_mm256_mul_ps(x, x), _mm256_set1_ps(0.5f))), x,
                         _mm256_castsi256_ps(tinier));
    // -0.2929 <= x < 0.41422: no reduction (k = 0, f = x).
    const __m256i below = _mm256_cmpgt_epi32(constant(0x3ed413d7), hx);
    const __m256i small =
        _mm256_and_si256(below, _mm256_or_si256(_mm256_cmpgt_epi32(hx, _mm256_setzero_si256()),
                                                _mm256_cmpgt_epi32(constant(0xbe95f620), hx)));

    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 u = _mm256_add_ps(one, x);
    __m256i hu = _mm256_castps_si256(u);
    __m256i k = _mm256_sub_epi32(_mm256_srai_epi32(hu, 23), _mm256_set1_epi32(127));
    // Correction term for the rounding of 1 + x.
    const __m256 c_positive = _mm256_sub_ps(one, _mm256_sub_ps(u, x));
    const __m256 c_other = _mm256_sub_ps(x, _mm256_sub_ps(u, one));
    __m256 c = _mm256_blendv_ps(c_other, c_positive,
                                _mm256_castsi256_ps(_mm256_cmpgt_epi32(k, _mm256_setzero_si256())));
    c = _mm256_div_ps(c, u);
    hu = _mm256_and_si256(hu, constant(0x007fffff));
    const __m256i low_mantissa = _mm256_cmpgt_epi32(constant(0x3504f7), hu);
    u = _mm256_castsi256_ps(
        _mm256_or_si256(hu, _mm256_blendv_epi8(constant(0x3f000000), constant(0x3f800000), low_mantissa)));
    k = _mm256_add_epi32(k, _mm256_andnot_si256(low_mantissa, _mm256_set1_epi32(1)));
    hu = _mm256_blendv_epi8(_mm256_srli_epi32(_mm256_sub_epi32(constant(0x00800000), hu), 2), hu,
                            low_mantissa);
    // A reduced f with no bits below 2^-20 takes a shorter formula: scalar call.
    special =
        _mm256_or_si256(special, _mm256_andnot_si256(small, _mm256_cmpeq_epi32(hu, _mm256_setzero_si256())));

    const __m256 f = _mm256_blendv_ps(_mm256_sub_ps(u, one), x, _mm256_castsi256_ps(small));
    k = _mm256_andnot_si256(small, k);

    const __m256 hfsq = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), f), f);
    const __m256 s = _mm256_div_ps(f, _mm256_add_ps(_mm256_set1_ps(2.0f), f));
    const __m256 z = _mm256_mul_ps(s, s);
    __m256 r =
        _mm256_add_ps(_mm256_set1_ps(1.5313838422e-01f), _mm256_mul_ps(z, _mm256_set1_ps(1.4798198640e-01f)));
    r = _mm256_add_ps(_mm256_set1_ps(1.8183572590e-01f), _mm256_mul_ps(z, r));
    r = _mm256_add_ps(_mm256_set1_ps(2.2222198546e-01f), _mm256_mul_ps(z, r));
    r = _mm256_add_ps(_mm256_set1_ps(2.8571429849e-01f), _mm256_mul_ps(z, r));
    r = _mm256_add_ps(_mm256_set1_ps(4.0000000596e-01f), _mm256_mul_ps(z, r));
    r = _mm256_add_ps(_mm256_set1_ps(6.6666668653e-01f), _mm256_mul_ps(z, r));
    r = _mm256_mul_ps(z, r);

    const __m256 sum = _mm256_mul_ps(s, _mm256_add_ps(hfsq, r));
    const __m256 unreduced = _mm256_sub_ps(f, _mm256_sub_ps(hfsq, sum));
    const __m256 dk = _mm256_cvtepi32_ps(k);
    const __m256 low = _mm256_add_ps(_mm256_mul_ps(dk, _mm256_set1_ps(9.0580006145e-06f)), c);
    const __m256 reduced = _mm256_sub_ps(_mm256_mul_ps(dk, _mm256_set1_ps(6.9313812256e-01f)),
                                         _mm256_sub_ps(_mm256_sub_ps(hfsq, _mm256_add_ps(sum, low)), f));
    __m256 result = _mm256_blendv_ps(reduced, unreduced,
                                     _mm256_castsi256_ps(_mm256_cmpeq_epi32(k, _mm256_setzero_si256())));
    result = _mm256_blendv_ps(result, tiny_result, _mm256_castsi256_ps(tiny));
    special = _mm256_andnot_si256(tiny, special);
    const Mask m = mask_of(special);
    return m == 0 ? result : patch(result, x, m, [](float v) { return std::log1p(v); });
}

// expf(x) in each lane.
[[gnu::target("avx2,fma")]] inline __m256 exp(__m256 x) noexcept {
    using namespace detail;
    // |x| >= 88 or NaN: scalar call.
    const __m256i abstop = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(x), 20), constant(0x7ff));
    const Mask m = mask_of(_mm256_cmpgt_epi32(abstop, constant(0x42a)));
    const __m256 result = to_float(expf_half(low_half(x)), expf_half(high_half(x)));
    return m == 0 ? result : patch(result, x, m, [](float v) { return std::exp(v); });
}

// logf(x) in each lane.
[[gnu::target("avx2,fma")]] inline __m256 log(__m256 x) noexcept {
    using namespace detail;
    const __m256i ix = _mm256_castps_si256(x);
    // Zero, negative, subnormal, infinite and NaN inputs: scalar call.
    const Mask m = mask_of(at_least(_mm256_sub_epi32(ix, constant(0x00800000)), constant(0x7f000000)));
    const __m256i tmp = _mm256_sub_epi32(ix, constant(0x3f330000));
    const __m256i i = _mm256_and_si256(_mm256_srli_epi32(tmp, 19), constant(15));
    const __m256i k = _mm256_srai_epi32(tmp, 23);
    const __m256i iz = _mm256_sub_epi32(ix, _mm256_and_si256(tmp, constant(0xff800000)));
    const __m256d low =
        ln_half(_mm256_castsi256_si128(iz), _mm256_castsi256_si128(k), _mm256_castsi256_si128(i));
    const __m256d high = ln_half(_mm256_extracti128_si256(iz, 1), _mm256_extracti128_si256(k, 1),
                                 _mm256_extracti128_si256(i, 1));
    __m256 result = to_float(low, high);
    // log(1) is exactly +0.
    result = _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(ix, constant(0x3f800000))), result);
    return m == 0 ? result : patch(result, x, m, [](float v) { return std::log(v); });
}

// powf(x, y) in each lane.
[[gnu::target("avx2,fma")]] inline __m256 pow(__m256 x, __m256 y) noexcept {
    using namespace detail;
    const __m256i ix = _mm256_castps_si256(x);
    const __m256i iy = _mm256_castps_si256(y);
    // x zero, negative, subnormal, infinite or NaN; y zero, infinite or NaN: scalar call.
    __m256i special = at_least(_mm256_sub_epi32(ix, constant(0x00800000)), constant(0x7f000000));
    special = _mm256_or_si256(special, at_least(_mm256_sub_epi32(_mm256_add_epi32(iy, iy), constant(1)),
                                                constant(2u * 0x7f800000u - 1)));
    const __m256i tmp = _mm256_sub_epi32(ix, constant(0x3f330000));
    const __m256i i = _mm256_and_si256(_mm256_srli_epi32(tmp, 19), constant(15));
    const __m256i top = _mm256_and_si256(tmp, constant(0xff800000));
    const __m256i iz = _mm256_sub_epi32(ix, top);
    const __m256i k = _mm256_srai_epi32(top, 23);
    const __m256d ylogx_low =
        _mm256_mul_pd(low_half(y), log2_half(_mm256_castsi256_si128(iz), _mm256_castsi256_si128(k),
                                             _mm256_castsi256_si128(i)));
    const __m256d ylogx_high =
        _mm256_mul_pd(high_half(y), log2_half(_mm256_extracti128_si256(iz, 1), _mm256_extracti128_si256(k, 1),
                                              _mm256_extracti128_si256(i, 1)));
    const Mask m = mask_of(special) | mask_of(large_exponent(ylogx_low), large_exponent(ylogx_high));
    const __m256 result = to_float(exp2_half(ylogx_low), exp2_half(ylogx_high));
    if (m == 0) return result;
    alignas(32) float xs[8];
    alignas(32) float ys[8];
    alignas(32) float out[8];
    _mm256_store_ps(xs, x);
    _mm256_store_ps(ys, y);
    _mm256_store_ps(out, result);
    for (Mask bits = m; bits != 0; bits &= bits - 1) {
        const int lane = __builtin_ctz(static_cast<unsigned>(bits));
        out[lane] = std::pow(xs[lane], ys[lane]);
    }
    return _mm256_load_ps(out);
}

// sinf(x) and cosf(x) in each lane, as sincosf gives them.
[[gnu::target("avx2,fma")]] inline void sincos(__m256 x, __m256& sine, __m256& cosine) noexcept {
    using namespace detail;
    const __m256i abstop = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(x), 20), constant(0x7ff));
    // |x| >= 120, infinite or NaN: scalar call. |x| < 2^-12: sin x = x, cos x = 1.
    const Mask m = mask_of(_mm256_cmpgt_epi32(abstop, constant(0x42e)));
    const __m256 tiny = _mm256_castsi256_ps(_mm256_cmpgt_epi32(constant(0x398), abstop));

    __m256 sin_low, cos_low, sin_high, cos_high;
    const __m128i n_low = sincos_half(low_half(x), sin_low, cos_low);
    const __m128i n_high = sincos_half(high_half(x), sin_high, cos_high);
    const __m256 sin_poly = _mm256_insertf128_ps(sin_low, _mm256_castps256_ps128(sin_high), 1);
    __m256 cos_poly = _mm256_insertf128_ps(cos_low, _mm256_castps256_ps128(cos_high), 1);
    const __m256i n = _mm256_set_m128i(n_high, n_low);
    // Quadrants 2 and 3 negate the cosine polynomial; odd quadrants exchange the two.
    const __m256i negate = _mm256_slli_epi32(_mm256_srli_epi32(n, 1), 31);
    cos_poly = _mm256_xor_ps(cos_poly, _mm256_castsi256_ps(negate));
    const __m256 odd = _mm256_castsi256_ps(
        _mm256_cmpeq_epi32(_mm256_and_si256(n, _mm256_set1_epi32(1)), _mm256_set1_epi32(1)));
    __m256 s = _mm256_blendv_ps(sin_poly, cos_poly, odd);
    __m256 c = _mm256_blendv_ps(cos_poly, sin_poly, odd);
    s = _mm256_blendv_ps(s, x, tiny);
    c = _mm256_blendv_ps(c, _mm256_set1_ps(1.0f), tiny);
    if (m != 0) {
        alignas(32) float in[8];
        alignas(32) float so[8];
        alignas(32) float co[8];
        _mm256_store_ps(in, x);
        _mm256_store_ps(so, s);
        _mm256_store_ps(co, c);
        for (Mask bits = m; bits != 0; bits &= bits - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            ::sincosf(in[lane], &so[lane], &co[lane]);
        }
        s = _mm256_load_ps(so);
        c = _mm256_load_ps(co);
    }
    sine = s;
    cosine = c;
}

} // namespace zrv::spectral::exact_math::lanes
