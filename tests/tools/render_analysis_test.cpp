// The render tool's streamed analysis, fed directly: levels, band cuts and the picture's columns.
#include "tools/tessel-render/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using zrv::render::Analysis;

// Feeds in and out (planar) through push() in blocks of `block`, then finish().
void feed(Analysis& a, const std::vector<std::vector<float>>& in, const std::vector<std::vector<float>>& out,
          int block) {
    const auto n = static_cast<long>(in[0].size());
    for (long pos = 0; pos < n; pos += block) {
        const int count = static_cast<int>(std::min<long>(block, n - pos));
        std::vector<const float*> i, o;
        for (std::size_t c = 0; c < in.size(); ++c) {
            i.push_back(in[c].data() + pos);
            o.push_back(out[c].data() + pos);
        }
        a.push(i, o, count);
    }
    a.finish();
}

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (auto& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(0.5 * (static_cast<double>(seed >> 8) / (1 << 24) - 0.5));
    }
    return v;
}

// Output at half the input's amplitude is a 6.02 dB cut in every band, in every frame; block sizes
// (one sample, odd, larger than a frame) do not change what is measured.
TEST(RenderAnalysis, HalfTheAmplitudeIsASixDecibelCutEverywhere) {
    const int rate = 48000;
    const std::vector<std::vector<float>> in{noise(rate, 1), noise(rate, 2)};
    auto out = in;
    for (auto& ch : out)
        for (auto& s : ch)
            s *= 0.5f;
    for (int block : {1, 777, 9000}) {
        SCOPED_TRACE(block);
        Analysis a(rate, 2, rate, true, 0);
        feed(a, in, out, block);
        for (std::size_t c = 0; c < 2; ++c) {
            double peak = 0, sum = 0;
            for (float s : in[c]) {
                peak = std::max(peak, std::abs(static_cast<double>(s)));
                sum += static_cast<double>(s) * s;
            }
            EXPECT_DOUBLE_EQ(a.inputLevels()[c].peak, peak);
            EXPECT_NEAR(a.inputLevels()[c].rms, std::sqrt(sum / rate), 1e-12);
            EXPECT_DOUBLE_EQ(a.outputLevels()[c].peak, peak / 2);
            EXPECT_NEAR(a.outputLevels()[c].rms, std::sqrt(sum / rate) / 2, 1e-12);
        }
        ASSERT_FALSE(a.bands().empty());
        EXPECT_LE(a.bands().back().highHz, rate / 2.0);
        for (const auto& b : a.bands()) {
            SCOPED_TRACE(b.centreHz);
            EXPECT_EQ(b.frames, 24); // hops of 2048 over one second
            EXPECT_NEAR(b.largestDb, 6.0206, 1e-3);
            EXPECT_NEAR(b.meanDb, 6.0206, 1e-3);
        }
    }
}

// A band without signal in the input is not counted; one the output silences shows the deepest cut.
TEST(RenderAnalysis, SilentBandsAreSkippedAndSilencedOnesShowTheDeepestCut) {
    const int rate = 48000;
    std::vector<std::vector<float>> in(1, std::vector<float>(rate)), out(1, std::vector<float>(rate, 0.0f));
    // Faded out at the end: an abrupt stop would spread into every band of the last frames.
    const int fade = 12000;
    for (int i = 0; i < rate; ++i) {
        const double gain =
            i < rate - fade ? 1.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * (i - (rate - fade)) / fade);
        in[0][i] = static_cast<float>(0.5 * gain * std::sin(2 * std::numbers::pi * 1000.0 * i / rate));
    }
    Analysis a(rate, 1, rate, true, 0);
    feed(a, in, out, 512);
    for (const auto& b : a.bands()) {
        if (b.lowHz <= 1000 && 1000 < b.highHz) {
            EXPECT_GT(b.frames, 0);
            EXPECT_EQ(b.largestDb, 120.0);
        } else if (b.highHz < 500 || b.lowHz > 2000) {
            EXPECT_EQ(b.frames, 0) << b.centreHz;
        }
    }
}

// A short burst away from a column's centre still shows in the picture of a long file: a column
// averages every frame of its stretch of time instead of sampling one.
TEST(RenderAnalysis, ColumnsOfALongFileAverageTheirWholeSpan) {
    const int rate = 48000, seconds = 60, columns = 10;
    const auto frames = static_cast<std::size_t>(rate) * seconds;
    std::vector<std::vector<float>> in(1, std::vector<float>(frames, 0.0f));
    for (std::size_t i = rate; i < rate + rate / 5; ++i)
        in[0][i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 3000.0 * i / rate));
    Analysis a(rate, 1, static_cast<long>(frames), false, columns);
    feed(a, in, in, 4096);
    ASSERT_EQ(a.columns().size(), static_cast<std::size_t>(columns));
    const auto bin = static_cast<std::size_t>(std::lround(3000.0 * Analysis::fftSize / rate));
    EXPECT_GT(a.columns()[0].inDb[bin], 20.0f) << "the burst at 1 s, in the column of 0 ... 6 s";
    for (int c = 1; c < columns; ++c)
        EXPECT_LT(a.columns()[static_cast<std::size_t>(c)].inDb[bin], -100.0f) << c;
    EXPECT_EQ(a.columns()[0].inDb, a.columns()[0].outDb);
}

} // namespace
