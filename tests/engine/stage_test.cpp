/*
 * Drives the engine's Stage with synthetic signals and compares its reports and output with a
 * TesselDetector and a TesselStage run by hand on the same input. The rate-dependent tests take a
 * sample rate and its expected latency from a shared parameter, build a signal, copy it to float
 * and feed it through in blocks. prepare has to succeed before process gives anything but silence,
 * and lastDrives is read right after each process call because it covers that block alone. The
 * last test covers refused setups, where the stage reports no latency and writes zeros.
 */
#include "engine/stage.h"

#include "tests/engine/signals.h"
#include "vocal_stage/tessel_detector.h"
#include "vocal_stage/tessel_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zrv::monodial {
namespace {

struct RateCase {
    double rate;
    // Expected delay through the stage, in samples. The onset test also derives the hop from it,
    // as a quarter of this value.
    std::int32_t latency;
};

class StageRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(StageRates, ReportsTheVocalStageLatencyAndOneSecondOfTail) {
    const RateCase c = GetParam();
    Stage stage;
    ASSERT_TRUE(stage.prepare(c.rate, 512));
    EXPECT_EQ(stage.latency(), c.latency);
    // The tail includes the delay on top of the one second: at 48000 Hz it is 48000 + 2048 = 50048
    // samples.
    EXPECT_EQ(stage.tail(), static_cast<std::int32_t>(c.rate) + c.latency);
}

// A control value the detector publishes at sample k reaches the vocal stage at sample k itself: the frame
// the stage analyses there holds the audio the value was measured on.
TEST_P(StageRates, ControlReachesTheStageAtTheSampleItIsPublished) {
    const RateCase c = GetParam();
    constexpr std::int32_t kBlock = 256;
    const std::size_t length = static_cast<std::size_t>(c.rate * 0.6);
    const auto signal = testing::toneAfterSilence(length, 3000, c.rate, 5000.0, 0.3);
    std::vector<float> left(signal[0].begin(), signal[0].end());
    std::vector<float> right(signal[1].begin(), signal[1].end());

    sonvex::TesselDetector detector;
    detector.prepare(c.rate);
    std::vector<double> control(length);
    double last = 0.0;
    const float silence[2] = {0.0f, 0.0f};
    for (std::size_t i = 0; i < length; ++i) {
        const float frame[2] = {left[i], right[i]};
        double value = last;
        // A value counts only on samples where push returns true. The last one is held in between,
        // so control has an entry for each sample and can be compared with the drives index by
        // index.
        if (detector.push(frame, frame, frame, silence, value)) last = value;
        control[i] = last;
    }
    // If the detector stayed at zero, zeros would be compared with zeros below and the test would
    // prove nothing.
    ASSERT_GT(*std::max_element(control.begin(), control.end()), 0.0) << "the tone must raise the detector";

    Stage stage;
    ASSERT_TRUE(stage.prepare(c.rate, kBlock));
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    std::size_t mismatches = 0;
    for (std::size_t start = 0; start < length; start += kBlock) {
        // The signal need not fill the last block: 26460 samples at 44100 Hz make 103 blocks of
        // 256 and one of 92.
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
        const float* in[2] = {left.data() + start, right.data() + start};
        float* out[2] = {outLeft.data(), outRight.data()};
        stage.process(in, out, n, 1.0);
        const auto drives = stage.lastDrives();
        ASSERT_EQ(drives.size(), static_cast<std::size_t>(n));
        for (std::int32_t j = 0; j < n; ++j) {
            const std::size_t i = start + static_cast<std::size_t>(j);
            // With amount 1.0 the drive is the control times five thirds, limited to 0..1: a
            // control of 0.3 gives about 0.5, and anything above 0.6 gives 1.0. The comparison is
            // exact, so shortening the factor would make it fail.
            const double expected = std::clamp(control[i] * 1.6666666666666667, 0.0, 1.0);
            // Each differing sample is counted, but only the first five are reported, which keeps
            // the log short when the whole curve is shifted.
            if (drives[j] != expected && mismatches++ < 5) ADD_FAILURE() << "sample " << i;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// A narrow tone that starts at sample s after silence: the output's cut (its level against the same stage
// run without drive) must begin within one hop of s + L, where the onset comes out of the stage.
TEST_P(StageRates, CutBeginsWithTheOnsetInTheOutput) {
    const RateCase c = GetParam();
    const std::int32_t hop = c.latency / 4;
    // The extra 77 samples put the onset off the hop grid: at 48000 Hz it lands at 4877, between
    // the multiples 4608 and 5120 of the 512-sample hop.
    const std::size_t onset = static_cast<std::size_t>(c.rate * 0.1) + 77;
    // Three latencies remain after the onset has come out, which gives the search below room to
    // slide its window.
    const std::size_t length = onset + static_cast<std::size_t>(4 * c.latency);
    const auto signal = testing::toneAfterSilence(length, onset, c.rate, 5000.0, 0.3);
    std::vector<float> left(signal[0].begin(), signal[0].end());
    std::vector<float> right(signal[1].begin(), signal[1].end());

    Stage stage;
    ASSERT_TRUE(stage.prepare(c.rate, 512));
    // Gets the same input in the same blocks but a drive of zero. Dividing by its level removes
    // the tone's own rise, so that only the effect of the drive is measured.
    sonvex::TesselStage undriven;
    undriven.prepare(c.rate, 512);
    std::vector<float> out[2], reference[2];
    for (auto* o : {out, reference})
        for (int ch = 0; ch < 2; ++ch) o[ch].assign(length, 0.0f);
    for (std::size_t start = 0; start < length; start += 512) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(512, length - start));
        const float* in[2] = {left.data() + start, right.data() + start};
        float* o[2] = {out[0].data() + start, out[1].data() + start};
        float* r[2] = {reference[0].data() + start, reference[1].data() + start};
        stage.process(in, o, n, 1.0);
        undriven.process(in, r, n, 0.0, 1.0);
    }

    // The cut in windows of half a hop from the onset's output position on; it begins where it first
    // reaches 0.5 dB.
    const std::size_t onsetOut = onset + static_cast<std::size_t>(c.latency);
    const std::size_t window = static_cast<std::size_t>(hop / 2);
    // The value length means "not found yet", and the loop stops at the first window that
    // qualifies. The start moves in steps of 16 samples, which is the resolution of the result.
    std::size_t begins = length;
    for (std::size_t t = onsetOut; t + window <= length && begins == length; t += 16) {
        double energy = 0.0, referenceEnergy = 0.0;
        for (std::size_t i = t; i < t + window; ++i) {
            energy += static_cast<double>(out[0][i]) * out[0][i];
            referenceEnergy += static_cast<double>(reference[0][i]) * reference[0][i];
        }
        // 0.5 dB means the reference holds about 1.12 times the energy of the output. Two silent
        // windows give 0/0, and the resulting NaN fails the comparison, so the search goes on.
        if (10.0 * std::log10(referenceEnergy / energy) >= 0.5) begins = t;
    }
    // Has to end the test on failure, because begins would still be length and the difference
    // below would look like a measured delay.
    ASSERT_LT(begins, length) << "the tone must be cut";
    RecordProperty("cut_begins_after_onset_output", static_cast<int>(begins - onsetOut));
    EXPECT_LE(begins - onsetOut, static_cast<std::size_t>(hop)) << "the cut begins " << begins - onsetOut
                                                                 << " samples after the onset's output position";
}

// The detector on its own thread (offline renders) changes no bit of the output or of the drives, whatever
// the block sizes, across a reset and with the thread started and stopped between blocks.
TEST_P(StageRates, DetectorThreadChangesNoBit) {
    const RateCase c = GetParam();
    const std::size_t length = static_cast<std::size_t>(c.rate * 0.8);
    auto signal = testing::toneAfterSilence(length, 1500, c.rate, 4200.0, 0.3);
    const auto hiss = testing::noise(length, 7, 0.02);
    std::vector<float> input[2];
    for (int ch = 0; ch < 2; ++ch) {
        input[ch].resize(length);
        for (std::size_t i = 0; i < length; ++i)
            input[ch][i] = static_cast<float>(signal[ch][i] + hiss[ch][i]);
    }

    Stage plain, threaded;
    ASSERT_TRUE(plain.prepare(c.rate, 2048));
    ASSERT_TRUE(threaded.prepare(c.rate, 2048));
    // Switched on after prepare. Both stages get the same calls otherwise, so a difference can
    // come only from where the detector runs.
    ASSERT_TRUE(threaded.setDetectorThread(true));
    EXPECT_TRUE(threaded.hasDetectorThread());
    EXPECT_FALSE(plain.hasDetectorThread());

    // The sizes run from a single sample to 4100, which is more than the 2048 announced to
    // prepare, so process also has to cope with blocks above that figure.
    constexpr std::int32_t kBlocks[] = {512, 1, 2048, 777, 4100, 33};
    std::vector<float> expected[2], actual[2];
    for (int ch = 0; ch < 2; ++ch) {
        expected[ch].assign(length, 0.0f);
        actual[ch].assign(length, 0.0f);
    }
    std::size_t mismatchedDrives = 0;
    std::size_t block = 0;
    for (std::size_t start = 0; start < length; ++block) {
        const std::int32_t n =
            static_cast<std::int32_t>(std::min<std::size_t>(kBlocks[block % 6], length - start));
        if (block == 40) {
            plain.reset();
            threaded.reset();
        }
        if (block == 60) {
            ASSERT_TRUE(threaded.setDetectorThread(false));
        }
        if (block == 70) {
            ASSERT_TRUE(threaded.setDetectorThread(true));
        }
        const float* in[2] = {input[0].data() + start, input[1].data() + start};
        float* e[2] = {expected[0].data() + start, expected[1].data() + start};
        float* a[2] = {actual[0].data() + start, actual[1].data() + start};
        plain.process(in, e, n, 0.9);
        threaded.process(in, a, n, 0.9);
        const auto pd = plain.lastDrives();
        const auto td = threaded.lastDrives();
        // Sizes are compared first, so memcmp never reads past the shorter list. Comparing bytes
        // also tells 0.0 from -0.0, which == would not.
        if (pd.size() != td.size() || std::memcmp(pd.data(), td.data(), pd.size() * sizeof(double)) != 0)
            ++mismatchedDrives;
        start += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(mismatchedDrives, 0u);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(expected[ch].data(), actual[ch].data(), length * sizeof(float)), 0)
            << "channel " << ch;
    // Two silent outputs would match bit for bit as well, so the peak must show that there was
    // sound to compare.
    double peak = 0.0;
    for (const float x : expected[0])
        peak = std::max(peak, std::fabs(static_cast<double>(x)));
    EXPECT_GT(peak, 0.01) << "the comparison needs output";
}

// The latency doubles along with the rate, which keeps the delay in time the same: 2048 / 48000
// and 4096 / 96000 are both about 42.7 ms.
INSTANTIATE_TEST_SUITE_P(Rates, StageRates,
                         ::testing::Values(RateCase{44100.0, 2048}, RateCase{48000.0, 2048},
                                           RateCase{88200.0, 4096}, RateCase{96000.0, 4096}));

TEST(Stage, RefusesUnsupportedSetupsAndThenOutputsSilence) {
    Stage stage;
    EXPECT_FALSE(stage.prepare(22050.0, 512));
    // A rate half a hertz away from a supported one is refused, not rounded.
    EXPECT_FALSE(stage.prepare(48000.5, 512));
    EXPECT_FALSE(stage.prepare(std::numeric_limits<double>::quiet_NaN(), 512));
    EXPECT_FALSE(stage.prepare(48000.0, 0));
    EXPECT_EQ(stage.latency(), 0);
    EXPECT_EQ(stage.tail(), 0);

    // The outputs start at 7.0 and the input is 0.5, so zeros can come neither from an untouched
    // buffer nor from input passed through.
    std::vector<float> in(64, 0.5f), outLeft(64, 7.0f), outRight(64, 7.0f);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    stage.process(inputs, outputs, 64, 1.0);
    EXPECT_TRUE(std::all_of(outLeft.begin(), outLeft.end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(outRight.begin(), outRight.end(), [](float x) { return x == 0.0f; }));

    // A failed preparation also takes a prepared chain back to silence.
    ASSERT_TRUE(stage.prepare(48000.0, 64));
    EXPECT_FALSE(stage.prepare(48000.0, -1));
    // The buffer holds zeros from the first check and must be refilled, or a process call that
    // wrote nothing would pass.
    std::fill(outLeft.begin(), outLeft.end(), 7.0f);
    stage.process(inputs, outputs, 64, 1.0);
    EXPECT_TRUE(std::all_of(outLeft.begin(), outLeft.end(), [](float x) { return x == 0.0f; }));
}

} // namespace
} // namespace zrv::monodial
