#include "resonance_core/frame/spectral_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "resonance_core/frame/scalar_math_operators.h"
#include "resonance_core/frame/vector_path.h"
#include "spectral/exact_math/eight_lane_math.h"
#include "spectral/transforms/cpu_features.h"

// Speed notes. Every result here is fixed bit for bit, so the loops keep the scalar operations and
// their order and only change how they are scheduled:
// - checks run over whole vectors without stopping early, so they vectorise;
// - the loops with a fused multiply-add have an AVX2/FMA build (see vector_path.h);
// - the frequency smoothers are chains of dependent operations, so with two channels both chains
//   run in one loop and overlap;
// - a maths function is skipped only where IEEE 754 (C Annex F) fixes its result exactly:
//   exp(±0) = 1, log1p(±0) = ±0, pow(1, y) = 1 for every y, pow(+0, y) = +0 for y > 0;
// - a second channel that would repeat the first bit for bit (a mono source on both) is copied;
// - the per-bin maths calls run eight bins at a time through exact ports of the C library's
//   functions (spectral/exact_math) where the processor has AVX2 and FMA.
namespace zrv::ferrin::frame {
namespace {

namespace lanes = zrv::spectral::exact_math::lanes;

constexpr std::uint64_t max_fft_size = 131072;
constexpr std::uint32_t max_overlap = 64;
constexpr std::uint32_t max_smoothing_passes = 64;
constexpr float largest_float = std::numeric_limits<float>::max();

// Written as plain comparisons (NaN fails each) so that loops over them vectorise.
bool finite(float v) noexcept {
    return std::fabs(v) <= largest_float;
}
bool unit(float v) noexcept {
    return (v >= 0.0f) & (v <= 1.0f);
}
bool non_negative(float v) noexcept {
    return (v >= 0.0f) & (v <= largest_float);
}

bool valid_coefficient(const SpatialCoefficient& c) noexcept {
    return unit(c.inputGain) & (c.feedback >= -1.0f) & (c.feedback <= 0.0f);
}

// True when `rule` holds for every value; looks at all of them rather than stopping at the first
// failure, which gives the same answer and lets the loop vectorise.
template <typename T, typename Rule> bool all_of(std::span<const T> values, Rule rule) noexcept {
    unsigned ok = 1; // an integer, not a bool: GCC vectorises this form
    for (const T& v : values)
        ok &= unsigned(rule(v));
    return ok != 0;
}

bool all_parts_finite(std::span<const std::complex<float>> values) noexcept {
    // complex<float> is an array of two floats by the standard's layout guarantee.
    const float* parts = reinterpret_cast<const float*>(values.data());
    return all_of(std::span<const float>(parts, 2 * values.size()), finite);
}

template <typename T> bool same_bits(std::span<const T> a, std::span<const T> b) noexcept {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

float frame_rate(const Geometry& g) noexcept {
    return static_cast<float>(static_cast<double>(g.overlap) *
                              (g.sampleRate / static_cast<double>(g.windowLength)));
}

bool valid_geometry(const Geometry& g) noexcept {
    if (!std::isfinite(g.sampleRate) || !(g.sampleRate > 0.0)) return false;
    if (g.fftSize < 2 || g.fftSize > max_fft_size || g.fftSize % 2 != 0) return false;
    if (g.windowLength < 1 || g.windowLength > g.fftSize) return false;
    if (g.overlap < 1 || g.overlap > max_overlap) return false;
    if (g.channels < 1 || g.channels > 2) return false;
    if (g.smoothingPasses > max_smoothing_passes) return false;
    const float rate = frame_rate(g);
    return std::isfinite(rate) && rate > 0.0f;
}

// Zero-phase one-pole smoothing along frequency: a forward pass, then a backward pass that
// continues from the forward result. `in` may be `out` (in place).
void smooth_forward_backward(std::span<const SpatialCoefficient> s, const float* in, float* out,
                             std::size_t n) noexcept {
    if (n == 0) return;
    float y = s[0].inputGain * in[0];
    out[0] = y;
    for (std::size_t k = 1; k < n; ++k) {
        y = s[k].inputGain * in[k] - y * s[k].feedback;
        out[k] = y;
    }
    for (std::size_t k = n - 1; k-- > 0;) {
        y = s[k].inputGain * out[k] - y * s[k].feedback;
        out[k] = y;
    }
}

// The same smoothing on two channels at once, each with exactly the operations above. A single
// chain waits on its previous multiply and subtraction at every bin; two independent chains in
// one loop fill those waits.
void smooth_forward_backward(std::span<const SpatialCoefficient> s, const float* in0, const float* in1,
                             float* out0, float* out1, std::size_t n) noexcept {
    if (n == 0) return;
    float y0 = s[0].inputGain * in0[0];
    float y1 = s[0].inputGain * in1[0];
    out0[0] = y0;
    out1[0] = y1;
    for (std::size_t k = 1; k < n; ++k) {
        const float gain = s[k].inputGain;
        const float feedback = s[k].feedback;
        y0 = gain * in0[k] - y0 * feedback;
        y1 = gain * in1[k] - y1 * feedback;
        out0[k] = y0;
        out1[k] = y1;
    }
    for (std::size_t k = n - 1; k-- > 0;) {
        const float gain = s[k].inputGain;
        const float feedback = s[k].feedback;
        y0 = gain * out0[k] - y0 * feedback;
        y1 = gain * out1[k] - y1 * feedback;
        out0[k] = y0;
        out1[k] = y1;
    }
}

// The two passes above over bins [begin, end) only, continuing from `y`: a smoother cut into runs,
// so that other work can run between them. The backward run goes from end - 1 down to begin.
[[gnu::always_inline]] inline float forward_run(const SpatialCoefficient* s, const float* in, float* out,
                                                std::size_t begin, std::size_t end, float y) noexcept {
    for (std::size_t k = begin; k < end; ++k) {
        y = s[k].inputGain * in[k] - y * s[k].feedback;
        out[k] = y;
    }
    return y;
}
[[gnu::always_inline]] inline float backward_run(const SpatialCoefficient* s, float* out, std::size_t begin,
                                                 std::size_t end, float y) noexcept {
    for (std::size_t k = end; k-- > begin;) {
        y = s[k].inputGain * out[k] - y * s[k].feedback;
        out[k] = y;
    }
    return y;
}

// smooth_forward_backward on n >= 8 bins with other per-bin work hosted in its passes, whose chain
// leaves the processor mostly idle. The work comes in blocks of 8 bins (and the n % 8 bins past the
// last whole block): `ready(k, count)` makes bins k ... k + count - 1 of `in` before the forward pass
// reads them, `done(k, count)` takes them once the backward pass has finished them. A block's work
// runs two blocks away from the chain, ahead of it forwards and behind it backwards, so neither
// waits for the other.
template <typename Ready, typename Done>
[[gnu::always_inline, gnu::target("avx2,fma")]] inline void
smooth_hosting(const SpatialCoefficient* s, const float* in, float* out, std::size_t n, Ready ready,
               Done done) noexcept {
    constexpr std::size_t apart = 16;
    const std::size_t blocks = n / 8 * 8;
    for (std::size_t k = 0; k <= apart && k < blocks; k += 8)
        ready(k, std::size_t{8});
    float y = s[0].inputGain * in[0];
    out[0] = y;
    y = forward_run(s, in, out, 1, 8, y);
    for (std::size_t k = 8; k < blocks; k += 8) {
        if (k + apart < blocks) ready(k + apart, std::size_t{8});
        y = forward_run(s, in, out, k, k + 8, y);
    }
    if (blocks < n) {
        ready(blocks, n - blocks);
        y = forward_run(s, in, out, blocks, n, y);
        y = backward_run(s, out, blocks, n - 1, y);
        done(blocks, n - blocks);
    }
    for (std::size_t k = blocks; k > 0;) {
        k -= 8;
        y = backward_run(s, out, k, std::min(k + 8, n - 1), y);
        if (k + apart < blocks) done(k + apart, std::size_t{8});
    }
    for (std::size_t k = std::min(apart, blocks); k > 0;) {
        k -= 8;
        done(k, std::size_t{8});
    }
}

// Smooths the first `count` (1 or 2) vectors of `in` into those of `out`, pairing two channels.
void smooth_channels(std::span<const SpatialCoefficient> s, const std::array<float*, 2>& in,
                     const std::array<float*, 2>& out, std::size_t count, std::size_t n) noexcept {
    if (count == 2)
        smooth_forward_backward(s, in[0], in[1], out[0], out[1], n);
    else
        smooth_forward_backward(s, in[0], out[0], n);
}

// Largest value, or 0 if larger. Several running maxima shorten the dependency chain; for the
// finite non-negative values measured here the result is the same in any order.
float largest(std::span<const float> values) noexcept {
    std::array<float, 8> lanes{};
    std::size_t k = 0;
    for (; k + lanes.size() <= values.size(); k += lanes.size())
        for (std::size_t j = 0; j < lanes.size(); ++j)
            lanes[j] = std::max(lanes[j], values[k + j]);
    float peak = 0.0f;
    for (; k < values.size(); ++k)
        peak = std::max(peak, values[k]);
    for (const float lane : lanes)
        peak = std::max(peak, lane);
    return peak;
}

// One neighbour-averaging pass: forward pairs into `temp`, then backward pairs of those back. Always
// inlined into a baseline and an AVX2 build, which vectorise it four and eight values wide.
[[gnu::always_inline]] inline void average_neighbours_body(float* x, float* temp, std::size_t n) noexcept {
    for (std::size_t i = 0; i + 1 < n; ++i)
        temp[i] = (x[i] + x[i + 1]) * 0.5f;
    temp[n - 1] = x[n - 1];
    x[0] = temp[0];
    for (std::size_t i = 1; i < n; ++i)
        x[i] = (temp[i - 1] + temp[i]) * 0.5f;
}

[[gnu::target("avx2")]] void average_neighbours_avx2(float* x, float* temp, std::size_t n) noexcept {
    average_neighbours_body(x, temp, n);
}
void average_neighbours_baseline(float* x, float* temp, std::size_t n) noexcept {
    average_neighbours_body(x, temp, n);
}

void average_neighbours(bool avx2, std::span<float> x, std::span<float> temp) noexcept {
    if (avx2)
        average_neighbours_avx2(x.data(), temp.data(), x.size());
    else
        average_neighbours_baseline(x.data(), temp.data(), x.size());
}

// The loops with a fused multiply-add, each with one body for both builds; always inlined, so the
// AVX2/FMA build compiles std::fma to the instruction and the baseline build to the library call.
[[gnu::always_inline]] inline void floor_and_smooth_body(float* raw, const float* prev, float* next,
                                                         std::size_t n, float floorLevel, float t,
                                                         float oneMinusT) noexcept {
    for (std::size_t k = 0; k < n; ++k) {
        const float level = std::max(raw[k], floorLevel);
        raw[k] = level;
        next[k] = std::fma(oneMinusT, level, t * prev[k]);
    }
}

[[gnu::always_inline]] inline void link_body(const float* mid, const float* own, float* linked, std::size_t n,
                                             float link, float keep) noexcept {
    for (std::size_t k = 0; k < n; ++k)
        linked[k] = std::fma(link, mid[k], own[k] * keep);
}

[[gnu::target("avx2,fma")]] void floor_and_smooth_fma(float* raw, const float* prev, float* next,
                                                      std::size_t n, float floorLevel, float t,
                                                      float oneMinusT) noexcept {
    floor_and_smooth_body(raw, prev, next, n, floorLevel, t, oneMinusT);
}
void floor_and_smooth_baseline(float* raw, const float* prev, float* next, std::size_t n, float floorLevel,
                               float t, float oneMinusT) noexcept {
    floor_and_smooth_body(raw, prev, next, n, floorLevel, t, oneMinusT);
}
[[gnu::target("avx2,fma")]] void link_fma(const float* mid, const float* own, float* linked, std::size_t n,
                                          float link, float keep) noexcept {
    link_body(mid, own, linked, n, link, keep);
}
void link_baseline(const float* mid, const float* own, float* linked, std::size_t n, float link,
                   float keep) noexcept {
    link_body(mid, own, linked, n, link, keep);
}

// Floor at `floorLevel`, then the one-pole smoothing over time into `next`.
void floor_and_smooth(bool fma, std::span<float> raw, std::span<const float> prev, std::span<float> next,
                      float floorLevel, float t, float oneMinusT) noexcept {
    if (fma)
        floor_and_smooth_fma(raw.data(), prev.data(), next.data(), raw.size(), floorLevel, t, oneMinusT);
    else
        floor_and_smooth_baseline(raw.data(), prev.data(), next.data(), raw.size(), floorLevel, t, oneMinusT);
}

void link_channel(bool fma, std::span<const float> mid, std::span<const float> own, std::span<float> linked,
                  float link, float keep) noexcept {
    if (fma)
        link_fma(mid.data(), own.data(), linked.data(), linked.size(), link, keep);
    else
        link_baseline(mid.data(), own.data(), linked.data(), linked.size(), link, keep);
}

// Mode 0's detection level of the eight bins from `linked`.
[[gnu::target("avx2,fma")]] inline __m256 log_detection_block(const float* linked, __m256 scale) noexcept {
    return lanes::log1p(_mm256_mul_ps(_mm256_loadu_ps(linked), scale));
}

[[gnu::target("avx2,fma")]] std::size_t log_detection_level_eight(const float* linked, float* work,
                                                                  std::size_t n, float scale) noexcept {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(work + k, log_detection_block(linked + k, _mm256_set1_ps(scale)));
    return k;
}

// Detection level: the linked level scaled, in mode 0 through log1pf.
void detection_level(std::span<const float> linked, std::span<float> work, float scale, bool logDomain,
                     bool eightLane) noexcept {
    const std::size_t n = work.size();
    if (logDomain) {
        // log1p(±0) = ±0 on both paths.
        const std::size_t done =
            eightLane ? log_detection_level_eight(linked.data(), work.data(), n, scale) : 0;
        for (std::size_t k = done; k < n; ++k) {
            const float level = linked[k] * scale;
            work[k] = level == 0.0f ? level : std::log1p(level);
        }
    } else {
        for (std::size_t k = 0; k < n; ++k)
            work[k] = linked[k] * scale;
    }
}

// Mode 1's detail above zero raised to the selectivity, eight bins at a time; returns the bins done.
// Skipped bins (x = 0 with a positive exponent) take base 1 in the call, so that no lane needs the
// scalar call for a zero base, and keep x.
[[gnu::target("avx2,fma")]] std::size_t raise_detail_eight(float* work, const float* selectivity,
                                                           std::size_t n) noexcept {
    std::size_t k = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; k + 8 <= n; k += 8) {
        const __m256 w = _mm256_loadu_ps(work + k);
        const __m256 e = _mm256_loadu_ps(selectivity + k);
        const __m256 x = _mm256_and_ps(w, _mm256_cmp_ps(w, zero, _CMP_GT_OQ)); // a NaN becomes 0 too
        const __m256 skip =
            _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_EQ_OQ), _mm256_cmp_ps(e, zero, _CMP_GT_OQ));
        const __m256 raised = lanes::pow(_mm256_blendv_ps(x, _mm256_set1_ps(1.0f), skip), e);
        _mm256_storeu_ps(work + k, _mm256_blendv_ps(raised, x, skip));
    }
    return k;
}

// Mode 0's follower `v` of the eight bins from `k` weighted by the sensitivity maps.
[[gnu::target("avx2,fma")]] inline __m256 log_weight_block(__m256 v, const float* selectivity,
                                                           const float* sensitivity, const float* correction,
                                                           std::size_t k) noexcept {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 s = _mm256_loadu_ps(sensitivity + k);
    const __m256 c = _mm256_loadu_ps(correction + k);
    const __m256 e = lanes::exp(_mm256_mul_ps(v, _mm256_loadu_ps(selectivity + k)));
    const __m256 weighted =
        lanes::log1p(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(e, _mm256_set1_ps(1.0f)), s), c));
    const __m256 none = _mm256_mul_ps(_mm256_mul_ps(zero, s), c);
    return _mm256_blendv_ps(weighted, none, _mm256_cmp_ps(v, zero, _CMP_EQ_OQ));
}

// Mode 0's follower weighted by the sensitivity maps, eight bins at a time; returns the bins done.
[[gnu::target("avx2,fma")]] std::size_t log_weight_eight(const float* next, const float* selectivity,
                                                         const float* sensitivity, const float* correction,
                                                         float* work, std::size_t n) noexcept {
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(
            work + k, log_weight_block(_mm256_loadu_ps(next + k), selectivity, sensitivity, correction, k));
    return k;
}

// Detail above zero (mode 1: raised to the selectivity), then the peak follower with separate
// attack and release; finally the follower weighted by the sensitivity maps into `work`.
int follow(SpectralFrame::Lane& lane, std::span<float> work, std::span<float> rises, std::span<float> falls,
           const Channel& channel, const Arrays& arrays, bool logDomain, bool eightLane,
           const Operators& ops) noexcept {
    const std::size_t n = work.size();
    const std::span<const float> selectivity = arrays.selectivity;
    // Separate loops per mode, so that mode 0's, without a maths call, vectorises.
    if (logDomain) {
        for (std::size_t k = 0; k < n; ++k)
            work[k] = work[k] > 0.0f ? work[k] : 0.0f; // a NaN becomes 0 too
    } else {
        const std::size_t done = eightLane ? raise_detail_eight(work.data(), selectivity.data(), n) : 0;
        for (std::size_t k = done; k < n; ++k) {
            const float x = work[k] > 0.0f ? work[k] : 0.0f;
            work[k] = x == 0.0f && selectivity[k] > 0.0f ? x : std::pow(x, selectivity[k]);
        }
    }
    const std::span<const float> prev = lane.followerPrev;
    const std::span<float> next = lane.followerNext;
    for (std::size_t k = 0; k < n; ++k) {
        const float d = work[k] - prev[k];
        rises[k] = d > 0.0f ? d : 0.0f;
        falls[k] = d < 0.0f ? d : 0.0f;
        next[k] = prev[k];
    }

    if (!ops.temporal_accumulate(rises, arrays.attackRates, next, ops.context))
        return SpectralFrame::operator_failed;
    if (!ops.temporal_accumulate(falls, arrays.releaseRates, next, ops.context))
        return SpectralFrame::operator_failed;
    if (!all_of(std::span<const float>(next), non_negative)) return SpectralFrame::non_finite_value;

    const std::span<const float> sensitivity = channel.sensitivity;
    const std::span<const float> correction = arrays.frequencyCorrection;
    if (logDomain) {
        const std::size_t done = eightLane
                                     ? log_weight_eight(next.data(), selectivity.data(), sensitivity.data(),
                                                        correction.data(), work.data(), n)
                                     : 0;
        for (std::size_t k = done; k < n; ++k) {
            const float v = next[k];
            // With v = 0, exp(0) - 1 is exactly +0 and log1p keeps a zero as it is.
            work[k] =
                v == 0.0f
                    ? 0.0f * sensitivity[k] * correction[k]
                    : std::log1p((std::exp(v * selectivity[k]) - 1.0f) * sensitivity[k] * correction[k]);
        }
    } else {
        for (std::size_t k = 0; k < n; ++k)
            work[k] = next[k] * sensitivity[k] * correction[k];
    }
    return SpectralFrame::ok;
}

// Gains from the smoothed weighted detection, in place; `a` is the depth's share.
int shape_gains_from(std::span<float> work, float a, float exponent, bool logDomain) noexcept {
    const bool shaped = exponent != 1.0f; // true for NaN as well
    for (float& w : work) {
        float g;
        if (logDomain) {
            const float e = w * a;
            g = e == 0.0f ? 1.0f : std::exp(e);
        } else {
            const float base = w + 1.0f;
            g = base == 1.0f ? 1.0f : std::pow(base, a);
        }
        if (shaped && g != 1.0f) g = std::pow(g, exponent);
        if (!finite(g) || g < 0.0f) return SpectralFrame::non_finite_value;
        w = g;
    }
    return SpectralFrame::ok;
}

// Mode 0's gains of eight bins before the exponent: exp(w a), or 1 where w a is ±0.
[[gnu::target("avx2,fma")]] inline __m256 log_gain_block(__m256 w, __m256 share) noexcept {
    const __m256 e = _mm256_mul_ps(w, share);
    return _mm256_blendv_ps(lanes::exp(e), _mm256_set1_ps(1.0f),
                            _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_EQ_OQ));
}

// Gains raised to the exponent; gains of 1 stay.
[[gnu::target("avx2,fma")]] inline __m256 shaped_gain_block(__m256 g, __m256 power) noexcept {
    const __m256 one = _mm256_set1_ps(1.0f);
    return _mm256_blendv_ps(lanes::pow(g, power), g, _mm256_cmp_ps(g, one, _CMP_EQ_OQ));
}

// Finite and >= 0, as in the scalar loop: 0 <= g <= largest (NaN fails both).
[[gnu::target("avx2,fma")]] inline __m256 good_lanes(__m256 g) noexcept {
    return _mm256_and_ps(_mm256_cmp_ps(g, _mm256_setzero_ps(), _CMP_GE_OQ),
                         _mm256_cmp_ps(g, _mm256_set1_ps(largest_float), _CMP_LE_OQ));
}
[[gnu::target("avx2,fma")]] inline bool good_gains(__m256 g) noexcept {
    return _mm256_movemask_ps(good_lanes(g)) == 0xff;
}

// The same eight bins at a time; returns the bins done. It stops before a block with a gain that
// is not finite and non-negative, which the scalar loop then reports after writing the gains
// before it, as it would have. Calls whose result C Annex F fixes at 1 are not made: exp(±0),
// pow(x, ±0), pow(1, y).
[[gnu::target("avx2,fma")]] std::size_t shape_gains_eight(float* work, std::size_t n, float a, float exponent,
                                                          bool logDomain) noexcept {
    const bool shaped = exponent != 1.0f;
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 share = _mm256_set1_ps(a);
    const __m256 power = _mm256_set1_ps(exponent);
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 w = _mm256_loadu_ps(work + k);
        __m256 g;
        if (logDomain) {
            g = log_gain_block(w, share);
        } else if (a == 0.0f) {
            g = one;
        } else {
            const __m256 base = _mm256_add_ps(w, one);
            g = _mm256_blendv_ps(lanes::pow(base, share), one, _mm256_cmp_ps(base, one, _CMP_EQ_OQ));
        }
        if (shaped) g = shaped_gain_block(g, power);
        if (!good_gains(g)) break;
        _mm256_storeu_ps(work + k, g);
    }
    return k;
}

int shape_gains(std::span<float> work, float depth, float exponent, bool logDomain, bool eightLane) noexcept {
    const float a = depth * (logDomain ? -0.7f : -0.5f);
    const std::size_t done =
        eightLane ? shape_gains_eight(work.data(), work.size(), a, exponent, logDomain) : 0;
    return shape_gains_from(work.subspan(done), a, exponent, logDomain);
}

// Mode 0's detection of one channel from its linked level to its gains in `lane.work`, with the
// eight-lane maths and the library's accumulate: the steps of process() in another schedule. The
// five frequency smoother passes are serial chains, so each per-bin step runs inside the pass next
// to it, block by block as its bins become final: the detection level in the first baseline pass,
// the detail above the baseline in the second, the follower in the first detail pass, its weighting
// in the second and the gains in the last. Every value gets the operations of the plain steps in
// their order. False when a check fails; then the linked level and the follower's history are
// untouched and the plain steps run again, to report the failure and leave the lane as they do.
[[gnu::target("avx2,fma")]] bool detect_log_domain_hosted(SpectralFrame::Lane& lane, float* baseline,
                                                          const Channel& channel, const Arrays& arrays,
                                                          float scale, float depth, float exponent) noexcept {
    const std::size_t n = lane.work.size();
    float* const work = lane.work.data();
    const float* const linked = lane.linkedLevel.data();
    const float* const prev = lane.followerPrev.data();
    float* const next = lane.followerNext.data();
    const float* const attack = arrays.attackRates.data();
    const float* const release = arrays.releaseRates.data();
    const float* const selectivity = arrays.selectivity.data();
    const float* const sensitivity = channel.sensitivity.data();
    const float* const correction = arrays.frequencyCorrection.data();
    const SpatialCoefficient* const base = arrays.baselineSmoothing.data();
    const SpatialCoefficient* const detail = arrays.detailSmoothing.data();
    const __m256 zero = _mm256_setzero_ps();
    __m256 good = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    bool tailGood = true;
    const auto none = [](std::size_t, std::size_t) {};

    const __m256 scales = _mm256_set1_ps(scale);
    smooth_hosting(
        base, work, baseline, n,
        [&](std::size_t k, std::size_t count) __attribute__((target("avx2,fma"))) {
            if (count == 8) {
                _mm256_storeu_ps(work + k, log_detection_block(linked + k, scales));
                return;
            }
            for (std::size_t j = k; j < k + count; ++j) {
                const float level = linked[j] * scale;
                work[j] = level == 0.0f ? level : std::log1p(level);
            }
        },
        none);

    smooth_hosting(
        base, baseline, baseline, n,
        none, [&](std::size_t k, std::size_t count) __attribute__((target("avx2,fma"))) {
            if (count == 8) {
                _mm256_storeu_ps(work + k,
                                 _mm256_sub_ps(_mm256_loadu_ps(work + k), _mm256_loadu_ps(baseline + k)));
                return;
            }
            for (std::size_t j = k; j < k + count; ++j)
                work[j] -= baseline[j];
        });

    // follow(): the detail above zero, the follower's attack and release and its check in the first
    // detail pass, the follower's weighting, the input of the second, in that one.
    smooth_hosting(
        detail, work, work, n,
        none, [&](std::size_t k, std::size_t count) __attribute__((target("avx2,fma"))) {
            if (count == 8) {
                const __m256 w = _mm256_loadu_ps(work + k);
                const __m256 x = _mm256_and_ps(w, _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
                const __m256 p = _mm256_loadu_ps(prev + k);
                const __m256 d = _mm256_sub_ps(x, p);
                const __m256 rise = _mm256_and_ps(d, _mm256_cmp_ps(d, zero, _CMP_GT_OQ));
                const __m256 fall = _mm256_and_ps(d, _mm256_cmp_ps(d, zero, _CMP_LT_OQ));
                __m256 v = _mm256_fmadd_ps(rise, _mm256_loadu_ps(attack + k), p);
                v = _mm256_fmadd_ps(fall, _mm256_loadu_ps(release + k), v);
                good = _mm256_and_ps(good, good_lanes(v));
                _mm256_storeu_ps(next + k, v);
                return;
            }
            for (std::size_t j = k; j < k + count; ++j) {
                const float x = work[j] > 0.0f ? work[j] : 0.0f;
                const float d = x - prev[j];
                float v = prev[j];
                v = std::fma(d > 0.0f ? d : 0.0f, attack[j], v);
                v = std::fma(d < 0.0f ? d : 0.0f, release[j], v);
                tailGood &= non_negative(v);
                next[j] = v;
            }
        });
    smooth_hosting(
        detail, work, work, n,
        [&](std::size_t k, std::size_t count) __attribute__((target("avx2,fma"))) {
            if (count == 8) {
                _mm256_storeu_ps(work + k, log_weight_block(_mm256_loadu_ps(next + k), selectivity,
                                                            sensitivity, correction, k));
                return;
            }
            for (std::size_t j = k; j < k + count; ++j) {
                const float v = next[j];
                work[j] =
                    v == 0.0f
                        ? 0.0f * sensitivity[j] * correction[j]
                        : std::log1p((std::exp(v * selectivity[j]) - 1.0f) * sensitivity[j] * correction[j]);
            }
        },
        none);

    const float share = depth * -0.7f;
    const bool shaped = exponent != 1.0f;
    const __m256 shares = _mm256_set1_ps(share);
    const __m256 power = _mm256_set1_ps(exponent);
    smooth_hosting(
        detail, work, work, n,
        none, [&](std::size_t k, std::size_t count) __attribute__((target("avx2,fma"))) {
            if (count == 8) {
                __m256 g = log_gain_block(_mm256_loadu_ps(work + k), shares);
                if (shaped) g = shaped_gain_block(g, power);
                good = _mm256_and_ps(good, good_lanes(g));
                _mm256_storeu_ps(work + k, g);
                return;
            }
            tailGood &= shape_gains_from(std::span<float>(work + k, count), share, exponent, true) ==
                        SpectralFrame::ok;
        });
    return tailGood && _mm256_movemask_ps(good) == 0xff;
}

} // namespace

void SpectralFrame::prepare(const Geometry& geometry) {
    if (!valid_geometry(geometry)) throw std::invalid_argument("invalid spectral frame geometry");

    const std::size_t bins = static_cast<std::size_t>(geometry.fftSize / 2 + 1);
    const double rate = static_cast<double>(frame_rate(geometry));
    const float t = static_cast<float>(std::pow(static_cast<double>(0.1f), 1.0 / (rate * 50.0 * 0.001)));

    // Build everything first so an allocation failure leaves this frame untouched.
    std::array<Lane, 2> lanes;
    for (std::uint32_t c = 0; c < geometry.channels; ++c) {
        Lane& lane = lanes[c];
        for (std::vector<float>* v :
             {&lane.smoothedPrev, &lane.smoothedNext, &lane.followerPrev, &lane.followerNext, &lane.gains,
              &lane.work, &lane.rawLevel, &lane.linkedLevel})
            v->assign(bins, 0.0f);
    }
    std::vector<float> mid(bins), temp(bins), rises(bins), falls(bins);
    std::array<std::vector<float>, 2> baseline{std::vector<float>(bins), std::vector<float>(bins)};
    detail::fma_path_active(); // the processor query runs here, not on the audio thread

    lanes_.swap(lanes);
    mid_.swap(mid);
    smoothingTemp_.swap(temp);
    rises_.swap(rises);
    falls_.swap(falls);
    baseline_.swap(baseline);
    geometry_ = geometry;
    bins_ = bins;
    timeConstant_ = t;
    timeConstantComplement_ = 1.0f - t;
    prepared_ = true;
    reset();
}

void SpectralFrame::reset() noexcept {
    if (!prepared_) return;
    for (std::uint32_t c = 0; c < geometry_.channels; ++c) {
        Lane& lane = lanes_[c];
        std::fill(lane.gains.begin(), lane.gains.end(), 1.0f);
        std::fill(lane.work.begin(), lane.work.end(), 1.0f);
        for (std::vector<float>* v : {&lane.smoothedPrev, &lane.smoothedNext, &lane.followerPrev,
                                      &lane.followerNext, &lane.rawLevel, &lane.linkedLevel})
            std::fill(v->begin(), v->end(), 0.0f);
    }
}

bool SpectralFrame::valid_shapes_and_parameters(std::span<const Channel> channels, const Parameters& p,
                                                const Arrays& arrays) const noexcept {
    if (channels.size() != geometry_.channels) return false;
    if (p.mode > 1) return false;
    if (!unit(p.floor) || !unit(p.stereoLink)) return false;
    if (!non_negative(p.detectionScale) || !non_negative(p.detectionGain)) return false;

    const std::size_t n = bins_;
    if (arrays.detailSmoothing.size() != n || arrays.baselineSmoothing.size() != n ||
        arrays.attackRates.size() != n || arrays.releaseRates.size() != n || arrays.selectivity.size() != n ||
        arrays.frequencyCorrection.size() != n)
        return false;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (!unit(p.depth[c])) return false;
        if (channels[c].spectrum.size() != n || channels[c].sensitivity.size() != n) return false;
    }
    return true;
}

bool SpectralFrame::valid_inputs(std::span<const Channel> channels, const Parameters& p,
                                 const Arrays& arrays) const noexcept {
    if (!valid_shapes_and_parameters(channels, p, arrays)) return false;
    if (!all_of(arrays.detailSmoothing, valid_coefficient) ||
        !all_of(arrays.baselineSmoothing, valid_coefficient))
        return false;
    if (!all_of(arrays.attackRates, unit) || !all_of(arrays.releaseRates, unit)) return false;
    if (!all_of(arrays.selectivity, non_negative) || !all_of(arrays.frequencyCorrection, non_negative))
        return false;
    for (const Channel& channel : channels)
        if (!all_parts_finite(channel.spectrum) || !all_of(channel.sensitivity, non_negative)) return false;
    return true;
}

// Channel 1's results depend only on its spectrum, its sensitivity map, its depth, its lane's
// history and the shared tables and parameters; the stereo link mixes the two channels
// symmetrically. With all of those equal in their bits, and operators known to be pure functions
// (so that skipping their calls for channel 1 changes nothing), channel 1 repeats channel 0.
bool SpectralFrame::second_channel_repeats_first(std::span<const Channel> channels, const Parameters& p,
                                                 const Operators& ops) const noexcept {
    // Different spectra, the usual case, differ in their first bytes: asked first, they spare the
    // full comparisons of the maps and histories, which the linked case makes again after the link.
    return channels.size() == 2 && ops.magnitude == &ScalarMathOperators::magnitude &&
           same_bits(channels[1].spectrum, channels[0].spectrum) &&
           second_detection_repeats_first(channels, p, ops) &&
           same_bits<float>(lanes_[1].smoothedPrev, lanes_[0].smoothedPrev);
}

// From detection on, a channel's results depend only on its linked level, its sensitivity map,
// its depth, its follower history and the shared tables and parameters. With full stereo link
// both linked levels are the mid level, so with equal maps, depths and histories (the usual
// case) channel 1's detection repeats channel 0's. Called before and after the link step: the
// linked levels are compared only once they are this frame's.
bool SpectralFrame::second_detection_repeats_first(std::span<const Channel> channels, const Parameters& p,
                                                   const Operators& ops) const noexcept {
    if (channels.size() != 2) return false;
    if (ops.temporal_accumulate != &ScalarMathOperators::temporal_accumulate) return false;
    if (std::memcmp(&p.depth[0], &p.depth[1], sizeof(float)) != 0) return false;
    return same_bits(channels[1].sensitivity, channels[0].sensitivity) &&
           same_bits<float>(lanes_[1].followerPrev, lanes_[0].followerPrev);
}

int SpectralFrame::process(std::span<const Channel> channels, const Parameters& p, const Arrays& arrays,
                           const Operators& ops, Vouched vouched) noexcept {
    if (!prepared_) return not_prepared;
    if (ops.magnitude == nullptr || ops.temporal_accumulate == nullptr) return missing_operator;
    const bool valid = vouched == Vouched::tables_and_spectra
                           ? valid_shapes_and_parameters(channels, p, arrays)
                           : valid_inputs(channels, p, arrays);
    if (!valid) return invalid_inputs;

    const std::size_t n = bins_;
    const std::size_t count = channels.size();
    const float t = timeConstant_;
    const float oneMinusT = timeConstantComplement_;
    const bool fma = detail::fma_path_active();
    const bool eightLane = fma && spectral::transforms::exact_vector_math_active();
    // Channels measured; with a repeating second channel only the first, whose results are then
    // copied into lane 1 where the steps below would have written them.
    const bool repeat = second_channel_repeats_first(channels, p, ops);
    const std::size_t measured = repeat ? 1 : count;
    const auto copy_to_second = [this](std::vector<float> Lane::*vector) {
        std::copy((lanes_[0].*vector).begin(), (lanes_[0].*vector).end(), (lanes_[1].*vector).begin());
    };

    // Measurement: magnitude, smoothing across bins, relative floor, smoothing over time.
    for (std::size_t c = 0; c < measured; ++c) {
        Lane& lane = lanes_[c];
        std::span<float> raw(lane.rawLevel);
        // A vouched spectrum is finite: the library operator's own check of it would only repeat that.
        const bool measured =
            vouched == Vouched::tables_and_spectra && ops.magnitude == &ScalarMathOperators::magnitude
                ? ScalarMathOperators::finite_magnitude(channels[c].spectrum, raw)
                : ops.magnitude(channels[c].spectrum, raw, ops.context);
        if (!measured) return operator_failed;
        if (!all_of(std::span<const float>(raw), non_negative)) return non_finite_value;

        if (n > 1)
            for (std::uint32_t pass = 0; pass < geometry_.smoothingPasses; ++pass)
                average_neighbours(fma, raw, smoothingTemp_);

        const float peak = largest(raw);
        const float floorLevel = peak * std::exp((p.floor * 30.0f - 90.0f) * 0.115129255f);
        floor_and_smooth(fma, raw, lane.smoothedPrev, lane.smoothedNext, floorLevel, t, oneMinusT);
    }

    if (repeat) {
        copy_to_second(&Lane::rawLevel);
        copy_to_second(&Lane::smoothedNext);
    }

    // Stereo link: each channel takes in a share of the mid magnitude.
    if (count == 1) {
        std::copy(lanes_[0].smoothedNext.begin(), lanes_[0].smoothedNext.end(),
                  lanes_[0].linkedLevel.begin());
    } else {
        for (std::size_t k = 0; k < n; ++k)
            mid_[k] = (lanes_[0].smoothedNext[k] + lanes_[1].smoothedNext[k]) * 0.5f;
        const float link = p.stereoLink * p.stereoLink;
        const float keep = 1.0f - link;
        for (std::size_t c = 0; c < count; ++c)
            link_channel(fma, mid_, lanes_[c].smoothedNext, lanes_[c].linkedLevel, link, keep);
    }

    // Detection: peaks above the baseline, followed with attack and release, weighted into gains.
    // The steps run channel by channel as described, except that each frequency smoother handles
    // both channels in one call. The two channels never read each other's vectors here, so the
    // only visible effect of the order is which failure is reported, and that is kept below.
    // With equal linked levels (and the rest, see second_detection_repeats_first) only channel 0
    // is detected; a failure there is the one a full run reports first.
    const bool repeatDetection =
        repeat || (count == 2 && same_bits<float>(lanes_[1].linkedLevel, lanes_[0].linkedLevel) &&
                   second_detection_repeats_first(channels, p, ops));
    const std::size_t computed = repeatDetection ? 1 : count;
    const bool logDomain = p.mode == 0;
    const float scale =
        (1.0f / static_cast<float>(geometry_.windowLength)) * p.detectionScale * p.detectionGain;
    const std::array<float*, 2> work{lanes_[0].work.data(), computed == 2 ? lanes_[1].work.data() : nullptr};
    const std::array<float*, 2> baseline{baseline_[0].data(), baseline_[1].data()};

    // One channel's mode 0 detection with the library's accumulate (the usual linked case) has a
    // schedule of its own; when it fails a check the steps below run again and report it.
    const bool hosted = computed == 1 && logDomain && eightLane && n >= 8 &&
                        ops.temporal_accumulate == &ScalarMathOperators::temporal_accumulate &&
                        detect_log_domain_hosted(lanes_[0], baseline[0], channels[0], arrays, scale,
                                                 p.depth[0], p.gainExponent);
    if (!hosted) {
        for (std::size_t c = 0; c < computed; ++c)
            detection_level(lanes_[c].linkedLevel, lanes_[c].work, scale, logDomain, eightLane);
        smooth_channels(arrays.baselineSmoothing, work, baseline, computed, n);
        if (logDomain) smooth_channels(arrays.baselineSmoothing, baseline, baseline, computed, n);
        for (std::size_t c = 0; c < computed; ++c)
            for (std::size_t k = 0; k < n; ++k)
                work[c][k] -= baseline[c][k];
        smooth_channels(arrays.detailSmoothing, work, work, computed, n);

        const auto follow_channel = [&](std::size_t c) {
            return follow(lanes_[c], lanes_[c].work, rises_, falls_, channels[c], arrays, logDomain,
                          eightLane, ops);
        };
        const auto gains_of = [&](std::size_t c) {
            return shape_gains(lanes_[c].work, p.depth[c], p.gainExponent, logDomain, eightLane);
        };

        if (const int r = follow_channel(0); r != ok) return r;
        if (computed == 2) {
            if (const int r = follow_channel(1); r != ok) {
                // Taken in order, channel 0 would have finished first: its own failure comes first.
                smooth_channels(arrays.detailSmoothing, work, work, 1, n);
                smooth_channels(arrays.detailSmoothing, work, work, 1, n);
                const int first = gains_of(0);
                return first != ok ? first : r;
            }
        }
        smooth_channels(arrays.detailSmoothing, work, work, computed, n);
        smooth_channels(arrays.detailSmoothing, work, work, computed, n);
        for (std::size_t c = 0; c < computed; ++c)
            if (const int r = gains_of(c); r != ok) return r;
    }
    if (repeatDetection) {
        copy_to_second(&Lane::followerNext);
        copy_to_second(&Lane::work);
    }

    for (std::size_t c = 0; c < count; ++c) {
        Lane& lane = lanes_[c];
        lane.smoothedPrev.swap(lane.smoothedNext);
        lane.followerPrev.swap(lane.followerNext);
        lane.gains.swap(lane.work);
    }
    return ok;
}

} // namespace zrv::ferrin::frame
