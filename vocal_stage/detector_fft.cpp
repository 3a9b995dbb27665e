#include "vocal_stage/detector_fft.h"

#include "spectral/transforms/cpu_features.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define ZRV_DETECTOR_FFT_X86 1
#endif

// Every kernel performs, per butterfly, the same multiplies, adds and subtracts in the same order as the
// plain scalar loop; only the order in which independent butterflies run differs, and a butterfly of a
// later stage still reads exactly the two values the earlier stage wrote for it. The build
// forbids contraction, so no fused multiply-add can appear. x - y is computed as x + (-y) where a lane
// needs it, which IEEE arithmetic defines to be the same operation, signed zeros included.

namespace zrv::sonvex::detail {

namespace {

constexpr std::size_t kN = kFftSize;
constexpr std::size_t kTwiddles = kN - 1; // 1 + 2 + ... + 1024: the stage with half length h at h - 1

// The AVX2 kernel's passes of three stages (half lengths h, 2h, 4h for h = 4, 32, 256) read, per step
// of two butterflies, seven twiddle pairs from seven places. They are stored again in that order,
// 28 doubles per step, so each pass reads one sequential stream: no cache-set conflicts with the
// data, whose eight streams sit 2h values apart.
constexpr std::size_t kPassDoublesPerStep = 28;
constexpr std::size_t passOffset(std::size_t h) {
    // Steps of a pass: h / 2; the passes follow each other.
    return h == 4 ? 0 : h == 32 ? 2 * kPassDoublesPerStep : (2 + 16) * kPassDoublesPerStep;
}
constexpr std::size_t kPassDoubles = (2 + 16 + 128) * kPassDoublesPerStep;

struct Tables {
    // [direction][twiddle] as interleaved re, im; direction 0 forward, 1 inverse. Two doubles of
    // padding: the AVX2 butterflies read a pair's imaginary parts with a load one double later.
    alignas(64) double twiddle[2][2 * kTwiddles + 2];
    alignas(64) double passTwiddle[2][kPassDoubles + 2]; // the same padding

    std::array<std::uint16_t, kN> reversed{};
    std::array<std::uint16_t, kN> swapFirst{};
    std::array<std::uint16_t, kN> swapSecond{};
    std::size_t swapCount = 0;
    bool avx2 = false;

    Tables() {
        for (std::size_t i = 1, j = 0; i < kN; ++i) {
            std::size_t bit = kN >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            reversed[i] = static_cast<std::uint16_t>(j);
            if (i < j) {
                swapFirst[swapCount] = static_cast<std::uint16_t>(i);
                swapSecond[swapCount] = static_cast<std::uint16_t>(j);
                ++swapCount;
            }
        }

        // The recurrence of the transform's definition: each stage's step from one cosine/sine pair,
        // powers by repeated complex multiplication starting at 1.
        for (int direction = 0; direction < 2; ++direction) {
            const double sign = direction == 1 ? 1.0 : -1.0;
            for (std::size_t c = 2; c <= kN; c <<= 1) {
                const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(c);
                const double stepRe = std::cos(angle);
                const double stepIm = std::sin(angle);
                const std::size_t half = c / 2;
                double* w = twiddle[direction] + 2 * (half - 1);
                double wRe = 1.0;
                double wIm = 0.0;
                for (std::size_t m = 0; m < half; ++m) {
                    w[2 * m] = wRe;
                    w[2 * m + 1] = wIm;
                    const double nextRe = wRe * stepRe - wIm * stepIm;
                    const double nextIm = wRe * stepIm + wIm * stepRe;
                    wRe = nextRe;
                    wIm = nextIm;
                }
            }
        }

        for (int direction = 0; direction < 2; ++direction) {
            for (const std::size_t h : {std::size_t{4}, std::size_t{32}, std::size_t{256}}) {
                const std::size_t e = 2 * h;
                const double* first = twiddle[direction] + 2 * (h - 1);
                const double* second = twiddle[direction] + 2 * (2 * h - 1);
                const double* third = twiddle[direction] + 2 * (4 * h - 1);
                double* out = passTwiddle[direction] + passOffset(h);
                for (std::size_t m = 0; m < e; m += 4) {
                    for (const double* from : {first + m, second + m, second + e + m, third + m,
                                               third + e + m, third + 2 * e + m, third + 3 * e + m})
                        out = std::copy(from, from + 4, out);
                }
            }
            passTwiddle[direction][kPassDoubles] = 0.0;
            passTwiddle[direction][kPassDoubles + 1] = 0.0;
        }
        twiddle[0][2 * kTwiddles] = twiddle[0][2 * kTwiddles + 1] = 0.0;
        twiddle[1][2 * kTwiddles] = twiddle[1][2 * kTwiddles + 1] = 0.0;

#if ZRV_DETECTOR_FFT_X86
        avx2 = zrv::spectral::transforms::processor_has_avx2();
#endif
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

std::atomic<FftKernel> selected{FftKernel::Automatic};

FftKernel resolve(const Tables& t) noexcept {
    FftKernel k = selected.load(std::memory_order_relaxed);
#if ZRV_DETECTOR_FFT_X86
    if (k == FftKernel::Automatic) k = t.avx2 ? FftKernel::Avx2 : FftKernel::Sse2;
    if (k == FftKernel::Avx2 && !t.avx2) k = FftKernel::Sse2;
    return k;
#else
    (void)t;
    return FftKernel::Portable;
#endif
}

void permute(const Tables& t, std::complex<double>* data) {
    for (std::size_t s = 0; s < t.swapCount; ++s)
        std::swap(data[t.swapFirst[s]], data[t.swapSecond[s]]);
}

void stagesPortable(double* x, const double* twiddles) {
    for (std::size_t half = 1; half < kN; half <<= 1) {
        const double* w = twiddles + 2 * (half - 1);
        for (std::size_t b = 0; b < kN; b += 2 * half) {
            for (std::size_t m = 0; m < half; ++m) {
                double* p = x + 2 * (b + m);
                double* q = p + 2 * half;
                const double wRe = w[2 * m];
                const double wIm = w[2 * m + 1];
                const double xRe = q[0];
                const double xIm = q[1];
                const double tRe = wRe * xRe - wIm * xIm;
                const double tIm = wRe * xIm + wIm * xRe;
                const double aRe = p[0];
                const double aIm = p[1];
                p[0] = aRe + tRe;
                p[1] = aIm + tIm;
                q[0] = aRe - tRe;
                q[1] = aIm - tIm;
            }
        }
    }
}

#if ZRV_DETECTOR_FFT_X86

// One complex value per register: t = [wRe·xRe + (−(wIm·xIm)), wRe·xIm + wIm·xRe].
inline void butterflySse2(double* p, double* q, const double* w) {
    const __m128d negateLow = _mm_set_pd(0.0, -0.0);
    const __m128d x = _mm_loadu_pd(q);
    const __m128d wRe = _mm_set1_pd(w[0]);
    const __m128d wIm = _mm_set1_pd(w[1]);
    const __m128d swapped = _mm_shuffle_pd(x, x, 1);
    const __m128d t = _mm_add_pd(_mm_mul_pd(wRe, x), _mm_xor_pd(_mm_mul_pd(wIm, swapped), negateLow));
    const __m128d a = _mm_loadu_pd(p);
    _mm_storeu_pd(p, _mm_add_pd(a, t));
    _mm_storeu_pd(q, _mm_sub_pd(a, t));
}

void stagesSse2(double* x, const double* twiddles) {
    for (std::size_t half = 1; half < kN; half <<= 1) {
        const double* w = twiddles + 2 * (half - 1);
        for (std::size_t b = 0; b < kN; b += 2 * half) {
            for (std::size_t m = 0; m < half; ++m)
                butterflySse2(x + 2 * (b + m), x + 2 * (b + m + half), w + 2 * m);
        }
    }
}

// Two complex values per register; addsub gives [a0 − b0, a1 + b1, ...], the real and imaginary rules.
__attribute__((target("avx2"), always_inline)) inline __m256d rotateAvx2(__m256d w, __m256d x) {
    return _mm256_addsub_pd(_mm256_mul_pd(_mm256_movedup_pd(w), x),
                            _mm256_mul_pd(_mm256_permute_pd(w, 0xf), _mm256_permute_pd(x, 0x5)));
}

// The same with the twiddle pair read from memory at `w`: the duplicated real parts are a
// duplicating load at w, the imaginary parts one at w + 1, which the processor does in its load
// unit instead of two shuffles. The factors are the same values, so the products are too.
__attribute__((target("avx2"), always_inline)) inline __m256d rotateAvx2(const double* w, __m256d x) {
    return _mm256_addsub_pd(
        _mm256_mul_pd(_mm256_movedup_pd(_mm256_loadu_pd(w)), x),
        _mm256_mul_pd(_mm256_movedup_pd(_mm256_loadu_pd(w + 1)), _mm256_permute_pd(x, 0x5)));
}

// Half lengths h, 2h and 4h on eighths q[0 ... 7] of each group of 8h values: (q0, q1), (q2, q3),
// (q4, q5), (q6, q7) with the first stage's twiddle m; (q0, q2), (q4, q6) with the second's m and
// (q1, q3), (q5, q7) with its h + m; (q0 + j, q4 + j) with the third's j·h + m, all read in that
// order from the pass's table. With h a constant every address is a fixed offset from one group
// pointer, one twiddle pointer and m, so the loop keeps all of them in registers.
// With `Eighths` below 8 (the last pass, H = 256) only outputs 0 ... Eighths · 256 - 1 are wanted; the
// last stage's eighths j and j + 4 both come from the second stage's j and j + 4, so only those with
// j mod 4 below min(Eighths, 4) are computed.
template <std::size_t H, std::size_t Eighths = 8>
__attribute__((target("avx2"))) inline void tripleStagesAvx2(double* x, const double* passTwiddles) {
    static_assert(Eighths == 8 || (H == 256 && Eighths >= 2));
    constexpr std::size_t kept = std::min<std::size_t>(Eighths, 4);
    constexpr std::size_t e = 2 * H; // doubles per eighth
    const double* pass = passTwiddles + passOffset(H);
    for (std::size_t b = 0; b < kN; b += 8 * H) {
        double* q = x + 2 * b;
        const double* w = pass;
        for (std::size_t m = 0; m < e; m += 4, w += kPassDoublesPerStep) {
            __m256d v[8];
            for (std::size_t j = 0; j < 8; j += 2) {
                const __m256d a = _mm256_loadu_pd(q + j * e + m);
                const __m256d t = rotateAvx2(w, _mm256_loadu_pd(q + (j + 1) * e + m));
                v[j] = _mm256_add_pd(a, t);
                v[j + 1] = _mm256_sub_pd(a, t);
            }
            for (std::size_t j = 0; j < 8; j += 4) {
                for (std::size_t i = 0; i < 2; ++i) {
                    const __m256d t = rotateAvx2(w + 4 + 4 * i, v[j + i + 2]);
                    const __m256d a = v[j + i];
                    v[j + i] = _mm256_add_pd(a, t);
                    if (i + 2 < kept) v[j + i + 2] = _mm256_sub_pd(a, t);
                }
            }
            for (std::size_t j = 0; j < kept; ++j) {
                const __m256d t = rotateAvx2(w + 12 + 4 * j, v[j + 4]);
                _mm256_storeu_pd(q + j * e + m, _mm256_add_pd(v[j], t));
                if (j + 4 < Eighths) _mm256_storeu_pd(q + (j + 4) * e + m, _mm256_sub_pd(v[j], t));
            }
        }
    }
}

// Stages run in pairs (half lengths h and 2h) on each group of 4h values while they sit in registers,
// which halves the loads and stores; every butterfly is still the single-stage one.
// With a `real` input the first pass reads its values x_k = (real[order[k]], 0) instead of x. With
// `SkipZeros` the first pass leaves a group of four +0 values as it is: both stages turn +0 into +0
// (every product of a twiddle and +0 is ±0, and +0 + ±0 and +0 − ±0 are +0). Only the first `Eighths`
// of the outputs are computed (see tripleStagesAvx2).
template <bool SkipZeros, std::size_t Eighths>
__attribute__((target("avx2"))) void stagesAvx2(double* x, const double* twiddles, const double* passTwiddles,
                                                const double* real = nullptr,
                                                const std::uint16_t* order = nullptr) {
    // Half lengths 1 and 2 on each group of four values x0 ... x3.
    {
        const __m256d w1 = _mm256_set_pd(0.0, 1.0, 0.0, 1.0); // the first stage's only twiddle, 1 + 0i
        const __m256d w2 = _mm256_loadu_pd(twiddles + 2);
        for (std::size_t b = 0; b < kN; b += 4) {
            __m256d a; // x0, x2
            __m256d v; // x1, x3
            if (real) {
                // _mm_load_sd clears the upper lane: the imaginary part +0.
                a = _mm256_set_m128d(_mm_load_sd(real + order[b + 2]), _mm_load_sd(real + order[b]));
                v = _mm256_set_m128d(_mm_load_sd(real + order[b + 3]), _mm_load_sd(real + order[b + 1]));
            } else {
                const __m256d lo = _mm256_loadu_pd(x + 2 * b);     // x0, x1
                const __m256d hi = _mm256_loadu_pd(x + 2 * b + 4); // x2, x3
                if constexpr (SkipZeros) {
                    const __m256i bits = _mm256_castpd_si256(_mm256_or_pd(lo, hi));
                    if (_mm256_testz_si256(bits, bits)) continue;
                }
                a = _mm256_permute2f128_pd(lo, hi, 0x20);
                v = _mm256_permute2f128_pd(lo, hi, 0x31);
            }
            const __m256d t = rotateAvx2(w1, v);
            const __m256d sum = _mm256_add_pd(a, t);        // x0, x2 after the first stage
            const __m256d difference = _mm256_sub_pd(a, t); // x1, x3
            const __m256d a2 = _mm256_permute2f128_pd(sum, difference, 0x20);
            const __m256d t2 = rotateAvx2(w2, _mm256_permute2f128_pd(sum, difference, 0x31));
            _mm256_storeu_pd(x + 2 * b, _mm256_add_pd(a2, t2));
            _mm256_storeu_pd(x + 2 * b + 4, _mm256_sub_pd(a2, t2));
        }
    }
    // Half lengths 4 ... 1024, three at a time.
    tripleStagesAvx2<4>(x, passTwiddles);
    tripleStagesAvx2<32>(x, passTwiddles);
    tripleStagesAvx2<256, Eighths>(x, passTwiddles);
}

#endif

void runStages(const Tables& t, double* x, bool inverse) {
    const double* twiddles = t.twiddle[inverse ? 1 : 0];
    switch (resolve(t)) {
#if ZRV_DETECTOR_FFT_X86
    case FftKernel::Avx2:
        stagesAvx2<false, 8>(x, twiddles, t.passTwiddle[inverse ? 1 : 0]);
        break;
    case FftKernel::Sse2:
        stagesSse2(x, twiddles);
        break;
#endif
    default:
        stagesPortable(x, twiddles);
        break;
    }
}

} // namespace

void prepareFft() {
    (void)tables();
}

void selectFftKernel(FftKernel kernel) noexcept {
    selected.store(kernel, std::memory_order_relaxed);
}

FftKernel activeFftKernel() noexcept {
    return resolve(tables());
}

const std::uint16_t* bitReversal() {
    return tables().reversed.data();
}

void fft(std::complex<double>* data, bool inverse) {
    permute(tables(), data);
    fftPermuted(data, inverse);
}

void fftReal(const double* input, std::complex<double>* out) {
    const Tables& t = tables();
#if ZRV_DETECTOR_FFT_X86
    if (resolve(t) == FftKernel::Avx2) {
        stagesAvx2<false, 8>(reinterpret_cast<double*>(out), t.twiddle[0], t.passTwiddle[0], input,
                             t.reversed.data());
        return;
    }
#endif
    for (std::size_t k = 0; k < kN; ++k)
        out[k] = {input[t.reversed[k]], 0.0};
    fftPermuted(out, false);
}

// The narrower kernels compute every output.
void fftRealLowQuarter(const double* input, std::complex<double>* out) {
    const Tables& t = tables();
#if ZRV_DETECTOR_FFT_X86
    if (resolve(t) == FftKernel::Avx2) {
        stagesAvx2<false, 2>(reinterpret_cast<double*>(out), t.twiddle[0], t.passTwiddle[0], input,
                             t.reversed.data());
        return;
    }
#endif
    fftReal(input, out);
}

void inverseLowUnscaled(std::complex<double>* data) {
    const Tables& t = tables();
#if ZRV_DETECTOR_FFT_X86
    if (resolve(t) == FftKernel::Avx2) {
        stagesAvx2<true, 3>(reinterpret_cast<double*>(data), t.twiddle[1], t.passTwiddle[1]);
        return;
    }
#endif
    runStages(t, reinterpret_cast<double*>(data), true);
}

void fftPermuted(std::complex<double>* data, bool inverse) {
    // Array-oriented access to std::complex: element i is doubles 2i (real) and 2i + 1 (imaginary).
    double* x = reinterpret_cast<double*>(data);
    runStages(tables(), x, inverse);
    if (inverse) {
        for (std::size_t i = 0; i < 2 * kN; ++i)
            x[i] *= kInverseScale;
    }
}

} // namespace zrv::sonvex::detail
