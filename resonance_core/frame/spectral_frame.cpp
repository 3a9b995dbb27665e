#include "resonance_core/frame/spectral_frame.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace zrv::ferrin::frame {
namespace {

constexpr std::uint64_t max_fft_size = 131072;
constexpr std::uint32_t max_overlap = 64;
constexpr std::uint32_t max_smoothing_passes = 64;

bool finite(float v) noexcept {
    return std::isfinite(v);
}
bool unit(float v) noexcept {
    return v >= 0.0f && v <= 1.0f;
} // false for NaN
bool non_negative(float v) noexcept {
    return std::isfinite(v) && v >= 0.0f;
}

bool valid_coefficient(const SpatialCoefficient& c) noexcept {
    return unit(c.inputGain) && c.feedback >= -1.0f && c.feedback <= 0.0f;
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
// continues from the forward result. In place.
void smooth_forward_backward(std::span<const SpatialCoefficient> s, std::span<float> x) noexcept {
    const std::size_t n = x.size();
    if (n == 0) return;
    x[0] = s[0].inputGain * x[0];
    for (std::size_t k = 1; k < n; ++k)
        x[k] = s[k].inputGain * x[k] - x[k - 1] * s[k].feedback;
    for (std::size_t k = n - 1; k-- > 0;)
        x[k] = s[k].inputGain * x[k] - x[k + 1] * s[k].feedback;
}

// The same smoothing, reading `in` and writing `out`.
void smooth_forward_backward(std::span<const SpatialCoefficient> s, std::span<const float> in,
                             std::span<float> out) noexcept {
    const std::size_t n = out.size();
    if (n == 0) return;
    out[0] = s[0].inputGain * in[0];
    for (std::size_t k = 1; k < n; ++k)
        out[k] = s[k].inputGain * in[k] - out[k - 1] * s[k].feedback;
    for (std::size_t k = n - 1; k-- > 0;)
        out[k] = s[k].inputGain * out[k] - out[k + 1] * s[k].feedback;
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
    std::vector<float> mid(bins), temp(bins), rises(bins), falls(bins), baseline(bins);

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

bool SpectralFrame::valid_inputs(std::span<const Channel> channels, const Parameters& p,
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
    for (std::size_t k = 0; k < n; ++k) {
        if (!valid_coefficient(arrays.detailSmoothing[k]) || !valid_coefficient(arrays.baselineSmoothing[k]))
            return false;
        if (!unit(arrays.attackRates[k]) || !unit(arrays.releaseRates[k])) return false;
        if (!non_negative(arrays.selectivity[k]) || !non_negative(arrays.frequencyCorrection[k]))
            return false;
    }

    for (std::size_t c = 0; c < channels.size(); ++c) {
        if (!unit(p.depth[c])) return false;
        const Channel& channel = channels[c];
        if (channel.spectrum.size() != n || channel.sensitivity.size() != n) return false;
        for (std::size_t k = 0; k < n; ++k) {
            if (!finite(channel.spectrum[k].real()) || !finite(channel.spectrum[k].imag())) return false;
            if (!non_negative(channel.sensitivity[k])) return false;
        }
    }
    return true;
}

int SpectralFrame::process(std::span<const Channel> channels, const Parameters& p, const Arrays& arrays,
                           const Operators& ops) noexcept {
    if (!prepared_) return not_prepared;
    if (ops.magnitude == nullptr || ops.temporal_accumulate == nullptr) return missing_operator;
    if (!valid_inputs(channels, p, arrays)) return invalid_inputs;

    const std::size_t n = bins_;
    const std::size_t count = channels.size();
    const float t = timeConstant_;
    const float oneMinusT = timeConstantComplement_;

    // Measurement: magnitude, smoothing across bins, relative floor, smoothing over time.
    for (std::size_t c = 0; c < count; ++c) {
        Lane& lane = lanes_[c];
        std::span<float> raw(lane.rawLevel);
        if (!ops.magnitude(channels[c].spectrum, raw, ops.context)) return operator_failed;
        for (std::size_t k = 0; k < n; ++k)
            if (!finite(raw[k]) || raw[k] < 0.0f) return non_finite_value;

        if (n > 1) {
            for (std::uint32_t pass = 0; pass < geometry_.smoothingPasses; ++pass) {
                for (std::size_t i = 0; i + 1 < n; ++i)
                    raw[i] = (raw[i] + raw[i + 1]) * 0.5f;
                std::copy(raw.begin(), raw.end(), smoothingTemp_.begin());
                for (std::size_t i = 1; i < n; ++i)
                    raw[i] = (smoothingTemp_[i - 1] + smoothingTemp_[i]) * 0.5f;
            }
        }

        float peak = 0.0f;
        for (std::size_t k = 0; k < n; ++k)
            peak = std::max(peak, raw[k]);
        const float floorLevel = peak * std::exp((p.floor * 30.0f - 90.0f) * 0.115129255f);
        for (std::size_t k = 0; k < n; ++k) {
            raw[k] = std::max(raw[k], floorLevel);
            lane.smoothedNext[k] = std::fma(oneMinusT, raw[k], t * lane.smoothedPrev[k]);
        }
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
        for (std::size_t c = 0; c < count; ++c) {
            Lane& lane = lanes_[c];
            for (std::size_t k = 0; k < n; ++k)
                lane.linkedLevel[k] = std::fma(link, mid_[k], lane.smoothedNext[k] * keep);
        }
    }

    // Detection: peaks above the baseline, followed with attack and release, weighted into gains.
    const bool logDomain = p.mode == 0;
    const float scale =
        (1.0f / static_cast<float>(geometry_.windowLength)) * p.detectionScale * p.detectionGain;
    for (std::size_t c = 0; c < count; ++c) {
        Lane& lane = lanes_[c];
        std::span<float> work(lane.work);
        std::span<float> baseline(baseline_);

        for (std::size_t k = 0; k < n; ++k) {
            const float level = lane.linkedLevel[k] * scale;
            work[k] = logDomain ? std::log1p(level) : level;
        }

        smooth_forward_backward(arrays.baselineSmoothing, work, baseline);
        if (logDomain) smooth_forward_backward(arrays.baselineSmoothing, baseline);

        for (std::size_t k = 0; k < n; ++k)
            work[k] -= baseline[k];
        smooth_forward_backward(arrays.detailSmoothing, work);

        for (std::size_t k = 0; k < n; ++k) {
            float x = work[k] > 0.0f ? work[k] : 0.0f; // a NaN becomes 0 too
            if (!logDomain) x = std::pow(x, arrays.selectivity[k]);
            work[k] = x;
            const float d = x - lane.followerPrev[k];
            rises_[k] = d > 0.0f ? d : 0.0f;
            falls_[k] = d < 0.0f ? d : 0.0f;
            lane.followerNext[k] = lane.followerPrev[k];
        }

        std::span<float> follower(lane.followerNext);
        if (!ops.temporal_accumulate(rises_, arrays.attackRates, follower, ops.context))
            return operator_failed;
        if (!ops.temporal_accumulate(falls_, arrays.releaseRates, follower, ops.context))
            return operator_failed;

        const std::span<const float> sensitivity = channels[c].sensitivity;
        for (std::size_t k = 0; k < n; ++k) {
            const float v = follower[k];
            if (!finite(v) || v < 0.0f) return non_finite_value;
            if (logDomain)
                work[k] = std::log1p((std::exp(v * arrays.selectivity[k]) - 1.0f) * sensitivity[k] *
                                     arrays.frequencyCorrection[k]);
            else
                work[k] = v * sensitivity[k] * arrays.frequencyCorrection[k];
        }

        smooth_forward_backward(arrays.detailSmoothing, work);
        smooth_forward_backward(arrays.detailSmoothing, work);

        const float a = p.depth[c] * (logDomain ? -0.7f : -0.5f);
        const bool shaped = p.gainExponent != 1.0f; // true for NaN as well
        for (std::size_t k = 0; k < n; ++k) {
            float g = logDomain ? std::exp(work[k] * a) : std::pow(work[k] + 1.0f, a);
            if (shaped) g = std::pow(g, p.gainExponent);
            if (!finite(g) || g < 0.0f) return non_finite_value;
            work[k] = g;
        }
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
