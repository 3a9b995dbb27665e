// The render tool's writer, fed directly: what lands in a 24-bit file for samples at and around the
// rounding edges, against nearbyint() in the same rounding mode.
#include "tools/tessel-render/audio_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

using zrv::render::AudioWriter;
using zrv::render::SampleFormat;

// Writes every sample as one mono block, reads the file back through libsndfile and compares each
// stored integer with a value computed here in double, so the expectation doesn't depend on the
// writer's arithmetic.
TEST(AudioWriter, TwentyFourBitSamplesAreRoundedAsNearbyintRoundsThem) {
    constexpr double step = 1.0 / 8388608.0;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples = {0.0f,
                                  -0.0f,
                                  1e-30f,
                                  -1e-30f,
                                  1.0f,
                                  -1.0f,
                                  1.5f,
                                  -1.5f,
                                  1e12f,
                                  -1e12f,
                                  inf,
                                  -inf,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  0.99999994f};
    // Ties (which go to the even neighbour), and values just either side of them.
    for (const double k : {0.5, 1.5, 2.5, 1000.5, 8388606.5, 8388607.5}) {
        for (const double v : {k, -k}) {
            // The cast loses nothing, so the tie stays exact: 8388607.5 is 16777215 / 2, which
            // just fits a float's 24-bit significand, and step is a power of two.
            const auto tie = static_cast<float>(v * step);
            samples.push_back(tie);
            samples.push_back(std::nextafter(tie, 0.0f));
            // Doubling keeps the sign, so this steps away from zero for negative ties too.
            samples.push_back(std::nextafter(tie, 2.0f * tie));
        }
    }
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        AudioWriter writer(fileno(file), "edges", SF_FORMAT_WAV, SampleFormat::pcm24, 48000, 1);
        const std::vector<const float*> planar = {samples.data()};
        writer.write(planar, static_cast<int>(samples.size()));
        writer.close();
    }
    std::rewind(file);
    SF_INFO info{};
    // SF_FALSE leaves the descriptor open at sf_close(), so fclose() alone closes it.
    SNDFILE* in = sf_open_fd(fileno(file), SFM_READ, &info, SF_FALSE);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(samples.size()));
    std::vector<int> read(samples.size());
    sf_readf_int(in, read.data(), info.frames);
    sf_close(in);
    std::fclose(file);

    for (std::size_t i = 0; i < samples.size(); ++i) {
        double s = static_cast<double>(samples[i]) * 8388608.0;
        // Infinities and NaN are expected as silence, whereas finite 1e12 goes on to the clamp and
        // becomes 8388607.
        if (!std::isfinite(s)) s = 0.0;
        // Clamping follows rounding: 8388607.5 rounds to the even 8388608, one past the top, and
        // comes back to 8388607.
        const auto expected = static_cast<int>(std::clamp(std::nearbyint(s), -8388608.0, 8388607.0));
        // libsndfile returns 24-bit samples in the upper bits of an int; the shift restores their
        // own scale.
        EXPECT_EQ(read[i] >> 8, expected) << "sample " << i << " = " << samples[i];
    }
}

} // namespace
