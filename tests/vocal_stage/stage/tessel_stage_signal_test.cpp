#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "vocal_stage/tessel_stage.h"

namespace zrv::sonvex {
namespace {

constexpr double rate = 44100.0;
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double resonance = 2900.0;

// A sung vowel: harmonics of 180 Hz with 3 % vibrato, falling at 6 dB per octave, breath noise, and a
// fixed narrow resonance at 2900 Hz standing about 20 dB above the harmonics around it.
std::vector<float> vowel(std::size_t n) {
    std::vector<float> v(n, 0.0f);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phase = twoPi * 180.0 * (t - 0.03 / (twoPi * 5.5) * std::cos(twoPi * 5.5 * t));
        double x = 0.125 * std::sin(twoPi * resonance * t);
        for (int k = 1; k * 180.0 < 8000.0; ++k) x += 0.2 / k * std::sin(k * phase + 0.7 * k);
        seed = seed * 1664525u + 1013904223u;
        x += 0.01 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        v[i] = static_cast<float>(x);
    }
    return v;
}

struct Component {
    double re = 0.0;
    double im = 0.0;
    double amplitude() const { return std::hypot(re, im); }
};

// The sinusoid at `f` in x[begin, end), a whole number of its periods long.
Component component(const std::vector<float>& x, std::size_t begin, std::size_t end, double f) {
    Component c;
    const double scale = 2.0 / static_cast<double>(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const double w = twoPi * f * static_cast<double>(i) / rate;
        c.re += scale * x[i] * std::cos(w);
        c.im += scale * x[i] * std::sin(w);
    }
    return c;
}

// Mean power of x[begin, end) with the component at `f` taken out.
double powerWithout(const std::vector<float>& x, std::size_t begin, std::size_t end, double f) {
    const Component c = component(x, begin, end, f);
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double w = twoPi * f * static_cast<double>(i) / rate;
        const double rest = x[i] - (c.re * std::cos(w) + c.im * std::sin(w));
        sum += rest * rest;
    }
    return sum / static_cast<double>(end - begin);
}

TEST(TesselStageSignal, ReducesANarrowResonanceAndKeepsTheBroadbandLevel) {
    const std::size_t n = static_cast<std::size_t>(rate) * 3;
    const std::vector<float> in = vowel(n);
    std::vector<float> left(n), right(n);

    TesselStage stage;
    stage.prepare(rate, 2048);
    for (std::size_t i = 0; i < n; i += 1024) {
        const auto length = static_cast<std::int32_t>(std::min<std::size_t>(1024, n - i));
        const float* ins[2] = {in.data() + i, in.data() + i};
        float* outs[2] = {left.data() + i, right.data() + i};
        stage.process(ins, outs, length, 1.0, 1.0);
    }
    EXPECT_EQ(left, right);

    // The last second of output against the input it came from.
    const std::size_t latency = static_cast<std::size_t>(stage.latency());
    std::vector<float> aligned(n - latency);
    std::copy(left.begin() + static_cast<std::ptrdiff_t>(latency), left.end(), aligned.begin());
    const std::size_t end = aligned.size();
    const std::size_t begin = end - static_cast<std::size_t>(rate);

    const double cut = 20.0 * std::log10(component(aligned, begin, end, resonance).amplitude() /
                                         component(in, begin, end, resonance).amplitude());
    const double broadband = 10.0 * std::log10(powerWithout(aligned, begin, end, resonance) /
                                               powerWithout(in, begin, end, resonance));
    EXPECT_LT(cut, -15.0) << "resonance";
    EXPECT_LT(std::fabs(broadband), 3.0) << "broadband";
    EXPECT_LT(cut, broadband - 12.0);
}

} // namespace
} // namespace zrv::sonvex
