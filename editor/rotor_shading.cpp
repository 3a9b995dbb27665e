#include "editor/rotor_shading.h"

#include "platform/graphics/pixels.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstring>

namespace zrv::monodial::editor::rotor_shading {
namespace {

using platform::pixelAlpha;
using platform::pixelBlue;
using platform::pixelGreen;
using platform::pixelRed;

// Unpremultiplied values for every (alpha, byte) pair, so the pass divides nothing. Three bytes of padding
// let the vector pass gather whole 32-bit words at any entry.
struct UnpremultiplyTable {
    std::array<std::uint8_t, 256 * 256 + 3> values{};
    UnpremultiplyTable() {
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                values[a * 256 + c] = static_cast<std::uint8_t>(unpremultiply(c, a));
    }
    const std::uint8_t* row(unsigned alpha) const { return values.data() + alpha * 256; }
};

// Byte-to-number maps, the same values the divisions give.
struct ByteScales {
    std::array<double, 256> normal{}; // u / 127.5 - 1
    std::array<double, 256> unit{};   // u / 255
    std::array<double, 256> unitByEncodingSteps{}; // u / 255 · 4096, exact (a power of two)
    ByteScales() {
        for (int u = 0; u < 256; ++u) {
            normal[static_cast<std::size_t>(u)] = u / 127.5 - 1.0;
            unit[static_cast<std::size_t>(u)] = u / 255.0;
            unitByEncodingSteps[static_cast<std::size_t>(u)] = unit[static_cast<std::size_t>(u)] * 4096.0;
        }
    }
};

const UnpremultiplyTable& unpremultiplied() {
    // Built by the first call and kept until the program ends; later calls only return the
    // reference.
    static const UnpremultiplyTable table;
    return table;
}

const ByteScales& byteScales() {
    static const ByteScales scales;
    return scales;
}

// Round half away from zero for v in 0 ... 4096, exactly as std::lround, without the library call.
inline std::size_t roundIndex(double v) {
    // The cast truncates, so v must not be negative or NaN. 2.5 leaves a remainder of 0.5 and
    // becomes 3. Comparing the remainder avoids adding 0.5 first, which would lift the largest
    // double below 0.5 up to 1.
    const auto whole = static_cast<std::size_t>(v);
    return whole + (v - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

// Same order as the light array in relightScalar, so one index k serves both. Alpha is absent,
// which is why the pass leaves it as it was.
constexpr std::size_t colourChannels[3] = {pixelRed, pixelGreen, pixelBlue};

// The inputs of one covered pixel, read from the three layers.
struct PixelInputs {
    double r, g, b; // normal components, when hasNormal
    bool hasNormal;
    double brightness, mix;
};

// A transparent normal leaves hasNormal false; a transparent material keeps brightness 1 and mix
// 0, so the colour is then scaled by the studio weight alone. The normal is not yet of unit
// length.
inline PixelInputs inputs(const std::uint8_t* normal, const std::uint8_t* material,
                          const UnpremultiplyTable& unpremul, const ByteScales& scales) {
    PixelInputs in{0.0, 0.0, 0.0, false, 1.0, 0.0};
    if (const unsigned la = normal[pixelAlpha]; la != 0) {
        const std::uint8_t* u = unpremul.row(la);
        in.r = scales.normal[u[normal[pixelRed]]];
        in.g = scales.normal[u[normal[pixelGreen]]];
        in.b = scales.normal[u[normal[pixelBlue]]];
        in.hasNormal = true;
    }
    if (const unsigned pa = material[pixelAlpha]; pa != 0) {
        const std::uint8_t* u = unpremul.row(pa);
        // The material's blue byte carries brightness and its green byte the mix; red is not read.
        in.brightness = scales.unit[u[material[pixelBlue]]];
        in.mix = scales.unit[u[material[pixelGreen]]];
    }
    return in;
}

void relightScalar(std::uint8_t* colour, const std::uint8_t* normal, const std::uint8_t* material,
                   std::size_t count, double sine, double cosine, const Tables& tables) {
    const auto& unpremul = unpremultiplied();
    const auto& scales = byteScales();
    for (std::size_t i = 0; i < count; ++i, colour += 4, normal += 4, material += 4) {
        const unsigned alpha = colour[pixelAlpha];
        if (alpha == 0) continue;
        const PixelInputs in = inputs(normal, material, unpremul, scales);
        double nx = 0.0, ny = 0.0;
        if (in.hasNormal) {
            const double length = std::sqrt(in.r * in.r + in.g * in.g + in.b * in.b);
            if (!(length < 1e-6)) {
                // Only x and y are kept: the turn is about the viewing axis, so it leaves z alone,
                // and the studio map is looked up by x and y.
                nx = in.r / length;
                ny = in.g / length;
            }
        }
        // Turning the artwork moves its pixels but not the directions stored in them, so each
        // normal is turned here by the same angle. With sine 1 and cosine 0, (1, 0) becomes (0,
        // 1).
        const double x = cosine * nx - sine * ny;
        const double y = cosine * ny + sine * nx;
        double light[4] = {0.0, 0.0, 0.0, 0.0}; // red, green, blue, weight
        if (tables.studio != nullptr) sampleMap(tables.studio, x, y, light);

        const std::uint8_t* u = unpremul.row(alpha);
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t c = colourChannels[k];
            // Decoded colour 0.5, weight 0.5, mix 0.25, light 1 and brightness 0.8 give (0.25 +
            // 0.25) * 0.8 = 0.4, which is encode entry 1638. Light may exceed 1, so without the
            // clamp the index could run past entry 4096.
            double v = (tables.decode[u[colour[c]]] * light[3] + in.mix * light[k]) * in.brightness;
            v = std::clamp(v, 0.0, 1.0);
            const unsigned e = tables.encode[roundIndex(v * 4096.0)];
            // Premultiplies with rounding: 200 at alpha 128 gives 25727 / 255 = 100. The result
            // cannot exceed alpha, as premultiplied pixels require.
            colour[c] = static_cast<std::uint8_t>((e * alpha + 127) / 255);
        }
    }
}

// Lets single functions use AVX2 while the rest of the file keeps the build's baseline, so they
// may run only after vectorLanesAvailable says yes. FMA is not requested: a fused multiply-add
// rounds once instead of twice and could change the bits.
#define ZRV_AVX2 __attribute__((target("avx2")))

ZRV_AVX2 inline __m256d studioCoordinate(__m256d v) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    // The maximum and minimum return their second operand for NaN, as the scalar pass's clamps.
    const __m256d u = _mm256_min_pd(_mm256_max_pd(_mm256_add_pd(_mm256_mul_pd(half, v), half), zero), one);
    return _mm256_mul_pd(u, _mm256_set1_pd(studioSize - 1));
}

// 32-bit lane masks widened to 64-bit lanes.
ZRV_AVX2 inline __m256d widen(__m128i mask) {
    // Sign extension turns an all-ones 32-bit lane into an all-ones 64-bit lane and leaves zero as
    // zero.
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(mask));
}

ZRV_AVX2 inline __m128i channel(__m128i pixels, int shift) {
    return _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xff));
}

// table[index] per lane (the masked form: GCC warns about the plain one's undefined source).
ZRV_AVX2 inline __m256d gather(const double* table, __m128i index) {
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, index, all, 8);
}

// Straight values of premultiplied channel bytes c at alphas a, read from the scalar pass's table (0 where
// a = 0); opaque pixels, nearly all of them, are their own straight values.
ZRV_AVX2 inline __m128i straight(__m128i c, __m128i a, const std::uint8_t* unpremultiplied) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(255))) == 0xffff) return c;
    const __m128i words =
        _mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(unpremultiplied),
                                 _mm_add_epi32(_mm_slli_epi32(a, 8), c), _mm_set1_epi32(-1), 1);
    return _mm_and_si128(words, _mm_set1_epi32(0xff));
}

// table[index] per lane for a byte table; read lane by lane, as the table's last entry has no word after it.
ZRV_AVX2 inline __m128i encoded(const std::uint8_t* table, __m128i index) {
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return _mm_setr_epi32(table[at[0]], table[at[1]], table[at[2]], table[at[3]]);
}

// What the colour step needs of four pixels: the studio light (red, green, blue, weight) and the material,
// the brightness times 4096 (see encodeIndex).
struct LitGroup {
    __m256d light[4];
    __m256d brightness4096, mix;
};

// table[byte] for the bytes at 4-byte steps from `at` (one channel of four pixels).
ZRV_AVX2 inline __m256d byteMap(const double* table, const std::uint8_t* at) {
    return _mm256_setr_pd(table[at[0]], table[at[4]], table[at[8]], table[at[12]]);
}

// The encoding table's index for colour channel k of decoded values `decoded`: shaded, clamped, rounded.
// The scalar pass's clamp(s · b, 0, 1) · 4096 is taken as clamp(s · (b · 4096), 0, 4096): scaling by a power
// of two commutes with rounding, and where s · b leaves the normal range (below 2^-1022, above the largest
// double) both forms give the same index, 0 or 4096; NaN stays NaN in both.
ZRV_AVX2 inline __m128i encodeIndex(__m256d decoded, const LitGroup& l, int k) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d v = _mm256_mul_pd(
        _mm256_add_pd(_mm256_mul_pd(decoded, l.light[3]), _mm256_mul_pd(l.mix, l.light[k])), l.brightness4096);
    const __m256d t = _mm256_min_pd(_mm256_max_pd(v, zero), _mm256_set1_pd(4096.0));
    // Half up, as roundIndex, for t in 0 ... 4096: t plus the double just below one half, truncated. From
    // t = 1/2 on, t + 1/2 is exact and the nudge too small to move it off its double; below, the sum stays
    // under 1, where t + 1/2 itself would round 1/2 - 2^-54 up to 1.
    return _mm256_cvttpd_epi32(_mm256_add_pd(t, _mm256_set1_pd(0.49999999999999994)));
}

// Groups of four pixels per strip. Each pixel's work is one long chain of dependent gathers, divisions and
// loads, longer than the processor can look ahead over; run in three steps over a strip, each step's groups
// are independent of one another and overlap.
constexpr std::size_t stripGroups = 16;

// Four neighbouring pixels at a time, branch-free, with the operations of the scalar pass in the same order,
// so the same bits; blocks without coverage are skipped, uncovered pixels in a block are kept.
// Byte-to-number maps and unpremultiplied bytes come from the scalar pass's tables (gathered), which hold
// the results of the same divisions; only the normal's length and its two quotients are computed.
ZRV_AVX2 void relightVector(std::uint8_t* rotor, const std::uint8_t* lighting, const std::uint8_t* pose,
                            std::size_t count, double sine, double cosine, const Tables& tables) {
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d sin4 = _mm256_set1_pd(sine), cos4 = _mm256_set1_pd(cosine);
    const __m128i zero4 = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const std::uint8_t* const unpremul = unpremultiplied().values.data();
    const ByteScales& scales = byteScales();

    LitGroup lit[stripGroups];
    // Per group: the studio cell of each pixel and its weights fx, 1 - fx, fy, 1 - fy.
    alignas(32) double cellWeights[stripGroups][4][4];
    alignas(16) std::int32_t cells[stripGroups][4];
    alignas(32) double directions[stripGroups][2][4];      // the normal's x and y per group
    alignas(16) std::int32_t encodings[stripGroups][3][4]; // opaque groups' encoding indices, per channel
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4 * stripGroups) {
        const std::size_t groups = std::min(stripGroups, (count - i) / 4);
        // Step 1: coverage, the normal's direction and the material.
        unsigned covered = 0, opaque = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t p = i + 4 * g;
            const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rotor + p * 4));
            if (_mm_testz_si128(colour, alphaMask)) continue;
            covered |= 1u << g;
            const __m128i normal = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lighting + p * 4));
            const __m128i material = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pose + p * 4));
            const double* normalScale = scales.normal.data();
            const double* unitScale = scales.unit.data();
            __m256d R, G, B;
            const bool allOpaque =
                _mm_testc_si128(_mm_and_si128(_mm_and_si128(colour, normal), material), alphaMask) != 0;
            if (allOpaque) {
                // Every byte is its own straight value: the maps are read at the bytes themselves, with plain
                // loads (cheaper than gathers here).
                opaque |= 1u << g;
                const std::uint8_t* n = lighting + p * 4;
                const std::uint8_t* m = pose + p * 4;
                R = byteMap(normalScale, n + pixelRed);
                G = byteMap(normalScale, n + pixelGreen);
                B = byteMap(normalScale, n + pixelBlue);
                lit[g].brightness4096 = byteMap(scales.unitByEncodingSteps.data(), m + pixelBlue);
                lit[g].mix = byteMap(unitScale, m + pixelGreen);
            } else {
                const __m128i la = _mm_srli_epi32(normal, 24);
                R = gather(normalScale, straight(channel(normal, 16), la, unpremul));
                G = gather(normalScale, straight(channel(normal, 8), la, unpremul));
                B = gather(normalScale, straight(channel(normal, 0), la, unpremul));
                const __m128i pa = _mm_srli_epi32(material, 24);
                const __m256d noMaterial = widen(_mm_cmpeq_epi32(pa, zero4));
                lit[g].brightness4096 = _mm256_blendv_pd(
                    gather(scales.unitByEncodingSteps.data(), straight(channel(material, 0), pa, unpremul)),
                    _mm256_set1_pd(4096.0), noMaterial);
                lit[g].mix = _mm256_blendv_pd(gather(unitScale, straight(channel(material, 8), pa, unpremul)),
                                              zero, noMaterial);
            }

            // Normal. Opaque, every pixel has one, and no length from the byte maps is below 1e-6 (each
            // component is at least 1/255 from 0).
            const __m256d length = _mm256_sqrt_pd(
                _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(R, R), _mm256_mul_pd(G, G)), _mm256_mul_pd(B, B)));
            __m256d nx = _mm256_div_pd(R, length), ny = _mm256_div_pd(G, length);
            if (!allOpaque) {
                const __m256d noNormal = widen(_mm_cmpeq_epi32(_mm_srli_epi32(normal, 24), zero4));
                const __m256d valid =
                    _mm256_andnot_pd(noNormal, _mm256_cmp_pd(length, _mm256_set1_pd(1e-6), _CMP_NLT_UQ));
                nx = _mm256_blendv_pd(zero, nx, valid);
                ny = _mm256_blendv_pd(zero, ny, valid);
            }
            _mm256_store_pd(directions[g][0], nx);
            _mm256_store_pd(directions[g][1], ny);
        }
        if (covered == 0) continue;

        // Step 2: the normal rotated, and its studio cell. Apart from step 1, whose divisions wait on its
        // square roots, so that the operations waiting on the divisions do not fill the scheduler.
        for (std::size_t g = 0; g < groups; ++g) {
            if ((covered & (1u << g)) == 0) continue;
            const __m256d nx = _mm256_load_pd(directions[g][0]), ny = _mm256_load_pd(directions[g][1]);
            const __m256d rotatedX = _mm256_sub_pd(_mm256_mul_pd(cos4, nx), _mm256_mul_pd(sin4, ny));
            const __m256d rotatedY = _mm256_add_pd(_mm256_mul_pd(cos4, ny), _mm256_mul_pd(sin4, nx));

            // Where it falls in the studio map, worked out here, away from the loads of the map that depend
            // on it.
            const __m256d X = studioCoordinate(rotatedX), Y = studioCoordinate(rotatedY);
            // X and Y are at least 0, so their floors are their whole parts; the cell index is exact in
            // doubles.
            const __m256d lastCell = _mm256_set1_pd(studioSize - 2);
            const __m256d ix =
                _mm256_min_pd(_mm256_round_pd(X, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), lastCell);
            const __m256d iy =
                _mm256_min_pd(_mm256_round_pd(Y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC), lastCell);
            const __m256d fx = _mm256_sub_pd(X, ix);
            const __m256d fy = _mm256_sub_pd(Y, iy);
            _mm256_store_pd(cellWeights[g][0], fx);
            _mm256_store_pd(cellWeights[g][1], _mm256_sub_pd(one, fx));
            _mm256_store_pd(cellWeights[g][2], fy);
            _mm256_store_pd(cellWeights[g][3], _mm256_sub_pd(one, fy));
            _mm_store_si128(reinterpret_cast<__m128i*>(cells[g]),
                            _mm_slli_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(
                                               _mm256_mul_pd(iy, _mm256_set1_pd(studioSize)), ix)),
                                           2));
        }

        // Step 3: the studio light.
        for (std::size_t g = 0; g < groups; ++g) {
            if ((covered & (1u << g)) == 0) continue;
            __m256d* light = lit[g].light;
            if (tables.studio == nullptr) {
                light[0] = light[1] = light[2] = light[3] = zero;
                continue;
            }
            // A map cell's four channels lie side by side: one load per corner and pixel, then the pixels'
            // results turned into channel vectors (gathers cost more than these loads and shuffles). The map
            // stays in floats, half the cache footprint; widening a float to double is exact.
            const double* wx = cellWeights[g][0];
            const double* wgx = cellWeights[g][1];
            const double* wy = cellWeights[g][2];
            const double* wgy = cellWeights[g][3];
            const std::int32_t* at = cells[g];
            __m256d lane[4];
            for (int j = 0; j < 4; ++j) {
                const float* c = tables.studio + at[j];
                const auto corner = [c](std::ptrdiff_t offset)
                                        ZRV_AVX2 { return _mm256_cvtps_pd(_mm_loadu_ps(c + offset)); };
                const __m256d fxj = _mm256_set1_pd(wx[j]), gxj = _mm256_set1_pd(wgx[j]);
                const __m256d top =
                    _mm256_add_pd(_mm256_mul_pd(gxj, corner(0)), _mm256_mul_pd(fxj, corner(4)));
                const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(gxj, corner(studioSize * 4)),
                                                     _mm256_mul_pd(fxj, corner(studioSize * 4 + 4)));
                lane[j] = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(wgy[j]), top),
                                        _mm256_mul_pd(_mm256_set1_pd(wy[j]), bottom));
            }
            // Transpose: lane j holds (red, green, blue, weight) of pixel j.
            const __m256d t0 = _mm256_unpacklo_pd(lane[0], lane[1]); // r0 r1 b0 b1
            const __m256d t1 = _mm256_unpackhi_pd(lane[0], lane[1]); // g0 g1 w0 w1
            const __m256d t2 = _mm256_unpacklo_pd(lane[2], lane[3]); // r2 r3 b2 b3
            const __m256d t3 = _mm256_unpackhi_pd(lane[2], lane[3]); // g2 g3 w2 w3
            light[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
            light[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
            light[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
            light[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
        }

        // Step 4: colour channels red, green, blue: shade, encode, premultiply (opaque groups: the encoding
        // indices).
        for (std::size_t g = 0; g < groups; ++g) {
            if ((covered & (1u << g)) == 0) continue;
            const std::size_t p = i + 4 * g;
            const LitGroup& l = lit[g];
            if ((opaque & (1u << g)) != 0) {
                // Alpha 255: the premultiplied result (e * 255 + 127) div 255 is e itself, and only the
                // colour bytes change.
                const std::uint8_t* c = rotor + p * 4;
                for (int k = 0; k < 3; ++k)
                    _mm_store_si128(reinterpret_cast<__m128i*>(encodings[g][k]),
                                    encodeIndex(byteMap(tables.decode, c + colourChannels[k]), l, k));
                continue;
            }
            const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rotor + p * 4));
            const __m128i alpha = _mm_srli_epi32(colour, 24);
            const __m128i uncovered = _mm_cmpeq_epi32(alpha, zero4);
            __m128i out = _mm_slli_epi32(alpha, 24);
            const int shifts[3] = {16, 8, 0};
            for (int k = 0; k < 3; ++k) {
                const __m128i u = straight(channel(colour, shifts[k]), alpha, unpremul);
                const __m128i e = encoded(tables.encode, encodeIndex(gather(tables.decode, u), l, k));
                // (e * alpha + 127) div 255 as (x + 1 + (x >> 8)) >> 8, exact for every x up to 65152 (all
                // byte products); e and alpha fit 16 bits, so their product is a word multiply.
                const __m128i x = _mm_add_epi32(_mm_mullo_epi16(e, alpha), _mm_set1_epi32(127));
                const __m128i q = _mm_srli_epi32(
                    _mm_add_epi32(_mm_add_epi32(x, _mm_set1_epi32(1)), _mm_srli_epi32(x, 8)), 8);
                out = _mm_or_si128(out, _mm_slli_epi32(q, shifts[k]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rotor + p * 4),
                             _mm_blendv_epi8(out, colour, uncovered));
        }

        // Step 5: the opaque groups' encoded bytes, stored word by word from the integer registers, which
        // keeps the vector units free.
        const std::uint8_t* en = tables.encode;
        for (std::size_t g = 0; g < groups; ++g) {
            if ((opaque & (1u << g)) == 0) continue;
            std::uint8_t* c = rotor + (i + 4 * g) * 4;
            const std::int32_t(&at)[3][4] = encodings[g];
            for (int j = 0; j < 4; ++j) {
                const std::uint32_t word = 0xff000000u | std::uint32_t{en[at[0][j]]} << 16 |
                                           std::uint32_t{en[at[1][j]]} << 8 | en[at[2][j]];
                std::memcpy(c + 4 * j, &word, 4);
            }
        }
    }
    i = count / 4 * 4;
    if (i < count)
        relightScalar(rotor + i * 4, lighting + i * 4, pose + i * 4, count - i, sine, cosine, tables);
}

} // namespace

bool vectorLanesAvailable() noexcept {
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

void relight(std::uint8_t* rotor, const std::uint8_t* lighting, const std::uint8_t* pose, std::size_t count,
             double sine, double cosine, const Tables& tables, Lanes lanes) noexcept {
    const bool vector = lanes == Lanes::vector || (lanes == Lanes::automatic && vectorLanesAvailable());
    // Checked again because a caller may ask for Lanes::vector on a processor without AVX2; that
    // request falls back to the scalar pass.
    if (vector && vectorLanesAvailable())
        relightVector(rotor, lighting, pose, count, sine, cosine, tables);
    else
        relightScalar(rotor, lighting, pose, count, sine, cosine, tables);
}

} // namespace zrv::monodial::editor::rotor_shading
