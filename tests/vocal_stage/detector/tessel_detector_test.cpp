/*
 * Drives the detector one input sample at a time with synthetic signals and checks what it
 * announces, the value it holds, its pitch and its resampled 48 kHz history. A source function
 * yields the sample for an absolute index, the feeding helper pushes it as three equal pairs
 * against a silent reference, and an outcome record gathers the results. Some tests compare with
 * figures worked out from the signal; others run two or three detectors in lockstep and demand
 * equal results. Apart from the one test that pushes unprepared, a detector is prepared first, and
 * its state then carries over from push to push until a reset.
 */
#include "vocal_stage/tessel_detector.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <tuple>
#include <vector>

namespace {

using zrv::sonvex::TesselDetector;

constexpr double kPi = std::numbers::pi;
// Decay over one tick of 256 analysis samples with a 12 ms time constant: exp(-(256 / 48000) /
// 0.012) = exp(-0.4444) = 0.64118. The decay test compares with exact equality, so every digit
// matters.
constexpr double kFastFall = 0.6411803884299546;

// Input sample n of one channel at the host rate.
using Source = std::function<float(std::int64_t n)>;

// Accumulates over successive calls of feed, which appends to both vectors together and never
// clears them. maxValue starts at 0, so a negative output would show only in value or published.
struct Outcome {
    std::vector<double> published;  // every value announced by push
    std::vector<std::int64_t> when; // input sample of each announcement
    double value = 0.0;             // value after the last push
    double maxValue = 0.0;
};

// Feeds the same signal as pairs 0, 1 and 2 with a silent reference, as the stage chain does.
void feed(TesselDetector& d, const Source& source, std::int64_t first, std::int64_t count, Outcome& run) {
    const float silence[2] = {0.0f, 0.0f};
    // n is the absolute index handed to the source, so a later call continues the waveform without
    // a phase jump only if its first is where the previous call stopped.
    for (std::int64_t n = first; n < first + count; ++n) {
        const float x = source(n);
        const float pair[2] = {x, x};
        // The detector is expected to write value on every push, announced or not. The
        // out-of-range -1 would surface in run.value if a push left it untouched.
        double value = -1.0;
        const bool changed = d.push(pair, pair, pair, silence, value);
        if (changed) {
            run.published.push_back(value);
            run.when.push_back(n);
        }
        run.value = value;
        run.maxValue = std::max(run.maxValue, value);
    }
}

Source sine(double frequency, double amplitude, double rate) {
    // Captures by copy, so the returned source outlives this call. The phase is computed afresh
    // from n, so no rounding error builds up and any index can be asked for in any order.
    return [=](std::int64_t n) {
        return static_cast<float>(amplitude *
                                  std::sin(2.0 * kPi * frequency * static_cast<double>(n) / rate));
    };
}

// A vowel-like tone: harmonics of f0 falling as 1/h, up to 6 kHz, optionally with one inharmonic partial.
Source voiced(double f0, double rate, double extraFrequency = 0.0, double extraAmplitude = 0.0) {
    return [=](std::int64_t n) {
        const double t = static_cast<double>(n) / rate;
        double x = 0.0;
        // f0 must be positive, or the bound is never passed. For 200 Hz the loop adds 30
        // harmonics, from 0.1 down to 0.1 / 30 = 0.0033, each with its own phase offset.
        for (int h = 1; h * f0 <= 6000.0; ++h)
            x += 0.1 / h * std::sin(2.0 * kPi * h * f0 * t + 0.3 * h);
        if (extraAmplitude != 0.0) x += extraAmplitude * std::sin(2.0 * kPi * extraFrequency * t);
        return static_cast<float>(x);
    };
}

Source silence() {
    return [](std::int64_t) { return 0.0f; };
}

// ---------------------------------------------------------------------------------------------------

struct LandingCase {
    double rate;
    double frequency;
    // Largest error allowed relative to the channel's amplitude, so that quiet and loud channels
    // are judged alike.
    double tolerance;
};

class DetectorResampledSine : public ::testing::TestWithParam<LandingCase> {};

// Analysis sample m stands for the input at m*rate/48000 - halfLength.
TEST_P(DetectorResampledSine, LandsAtTheDelayedPositionOnEveryChannel) {
    const LandingCase& c = GetParam();
    TesselDetector d;
    d.prepare(c.rate);
    const double delay = d.resamplerDelay();
    const std::int64_t inputs = static_cast<std::int64_t>(c.rate / 4);
    for (std::int64_t n = 0; n < inputs; ++n) {
        std::array<float, 8> x{};
        for (int ch = 0; ch < 8; ++ch) {
            // Amplitudes run from 0.1 to 0.8 and phases advance by 0.7 per channel, so swapped or
            // mixed channels cannot pass for one another.
            x[static_cast<std::size_t>(ch)] = static_cast<float>(
                0.1 * (ch + 1) *
                std::sin(2.0 * kPi * c.frequency * static_cast<double>(n) / c.rate + 0.7 * ch));
        }
        double value = 0.0;
        d.push(&x[0], &x[2], &x[4], &x[6], value);
    }
    const std::int64_t produced = d.analysisCount();
    // The first input already yields an analysis sample, hence the + 1, and the integer division
    // drops an instant the input has not reached. At 44100 Hz, 11025 inputs give 11024 * 48000 /
    // 44100 = 11998 (rounded down), plus 1 = 11999.
    EXPECT_EQ(produced, (inputs - 1) * 48000 / static_cast<std::int64_t>(c.rate) + 1);

    double worst = 0.0;
    // Age 0 is the newest frame. Only the latest 2048 are read, about 43 ms out of a quarter
    // second, which keeps the onset of the sine out of the comparison.
    for (std::int32_t age = 0; age < 2048; ++age) {
        const std::int64_t m = produced - 1 - age;
        // Position in input samples, generally fractional. Subtracting the delay lets the ideal
        // sine be evaluated at the exact instant the frame stands for.
        const double position = static_cast<double>(m) * c.rate / 48000.0 - delay;
        const auto frame = d.analysisFrame(age);
        for (int ch = 0; ch < 8; ++ch) {
            const double expected =
                0.1 * (ch + 1) * std::sin(2.0 * kPi * c.frequency * position / c.rate + 0.7 * ch);
            worst =
                std::max(worst, std::fabs(frame[static_cast<std::size_t>(ch)] - expected) / (0.1 * (ch + 1)));
        }
    }
    EXPECT_LT(worst, c.tolerance);
}

// At 48000 Hz the input and analysis rates are equal, so that tolerance is the tightest; 20 kHz,
// close to the 24 kHz analysis limit, gets the loosest. The generated names contain only rate and
// frequency, so two cases differing just in tolerance would collide.
INSTANTIATE_TEST_SUITE_P(Rates, DetectorResampledSine,
                         ::testing::Values(LandingCase{48000, 1000, 1e-6}, LandingCase{44100, 1000, 1e-4},
                                           LandingCase{44100, 9000, 1e-4}, LandingCase{88200, 3000, 1e-4},
                                           LandingCase{96000, 3000, 1e-4}, LandingCase{96000, 20000, 1e-3},
                                           LandingCase{44101, 2000, 1e-4}, LandingCase{22050, 700, 1e-4}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "_" +
                                    std::to_string(static_cast<int>(info.param.frequency));
                         });

// At a 48 kHz analysis rate a 30 kHz tone would fold to 48 - 30 = 18 kHz. The peak is taken on
// channel 4, the left channel of pair 2, which feed drives with the tone; channels 6 and 7 carry
// the silent reference and would pass trivially.
TEST(DetectorResampledSine, AboveTheCornerIsRemovedWhenDownsampling) {
    TesselDetector d;
    d.prepare(96000);
    Outcome run;
    feed(d, sine(30000, 0.5, 96000), 0, 24000, run);
    double peak = 0.0;
    for (std::int32_t age = 0; age < 2048; ++age)
        peak = std::max(peak, std::fabs(d.analysisFrame(age)[4]));
    EXPECT_LT(peak, 0.5 * 1e-4); // below -80 dB: it would alias to 18 kHz
}

// ---------------------------------------------------------------------------------------------------

class DetectorSilence : public ::testing::TestWithParam<double> {};

TEST_P(DetectorSilence, NeverPublishes) {
    TesselDetector d;
    d.prepare(GetParam());
    // Starts at 1 so that the first push has to overwrite it even though it announces nothing.
    double value = 1.0;
    const float zeros[2] = {0.0f, 0.0f};
    for (std::int64_t n = 0; n < static_cast<std::int64_t>(GetParam()); ++n) {
        // Alternating null pointers with real zeros checks that both read as silence and that
        // switching between them disturbs nothing.
        const bool changed = n % 2 ? d.push(nullptr, nullptr, nullptr, nullptr, value)
                                   : d.push(zeros, zeros, zeros, zeros, value);
        ASSERT_FALSE(changed) << "sample " << n;
        ASSERT_EQ(value, 0.0);
    }
    EXPECT_EQ(d.smoothedValue(), 0.0);
    EXPECT_EQ(d.lastPitch().frequency, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, DetectorSilence,
                         ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0, 44101.0));

// ---------------------------------------------------------------------------------------------------

class DetectorHarmonicSine : public ::testing::TestWithParam<double> {};

// 3 kHz has its autocorrelation peaks every 16 lags; the first in range (80) gives 600 Hz, and the
// sine's band is then the fifth harmonic.
TEST_P(DetectorHarmonicSine, ThreeKilohertzReadsAs600HzAndStaysSilent) {
    const double rate = GetParam();
    TesselDetector d;
    d.prepare(rate);
    Outcome run;
    feed(d, sine(3000, 0.1, rate), 0, static_cast<std::int64_t>(rate), run);
    EXPECT_NEAR(d.lastPitch().frequency, 600.0, 1.0);
    EXPECT_GT(d.lastPitch().clarity, 0.97);
    // The pitch checks above show that a clear pitch was found, so the silence here comes from the
    // band counting as a harmonic and not from a missing pitch.
    EXPECT_TRUE(run.published.empty());
    EXPECT_EQ(run.value, 0.0);
    EXPECT_EQ(d.smoothedValue(), 0.0);
}

// Not 44.1 kHz: there the resampler's image of the sine at 6.9 kHz, about 130 dB down, is a narrow
// inharmonic peak over a still lower floor, and the relative band score lets it through faintly.
INSTANTIATE_TEST_SUITE_P(Rates, DetectorHarmonicSine, ::testing::Values(48000.0, 88200.0, 96000.0));

// ---------------------------------------------------------------------------------------------------

struct VoicedCase {
    const char* name;
    double extraFrequency;
    double extraAmplitude;
    // Whether the output must end above 0.5; otherwise it must stay at exactly 0 for the whole
    // second.
    bool raises;
};

class DetectorVoicedSignal : public ::testing::TestWithParam<VoicedCase> {};

TEST_P(DetectorVoicedSignal, OnlyAnInharmonicNarrowBandRaisesTheOutput) {
    const VoicedCase& c = GetParam();
    TesselDetector d;
    d.prepare(48000);
    Outcome run;
    feed(d, voiced(200, 48000, c.extraFrequency, c.extraAmplitude), 0, 48000, run);
    EXPECT_NEAR(d.lastPitch().frequency, 200.0, 2.0);
    // The Hann window's own autocorrelation at lag 240 caps the clarity of a 200 Hz tone near 0.91.
    EXPECT_GT(d.lastPitch().clarity, 0.9);
    // 0.6 is the upper limit these tests hold the output to, and it applies to the cases that
    // raise it as well.
    EXPECT_LE(run.maxValue, 0.6);
    if (c.raises) {
        EXPECT_GT(run.value, 0.5);
    } else {
        EXPECT_EQ(run.maxValue, 0.0);
    }
}

// With a 200 Hz fundamental, 4000 Hz is harmonic 20, while 4100 and 5300 Hz lie halfway between
// harmonics at 20.5 and 26.5. All partials have amplitude 0.05, ten times the 0.1 / 20 = 0.005 of
// harmonic 20, so position alone separates raising from silent.
INSTANTIATE_TEST_SUITE_P(Partials, DetectorVoicedSignal,
                         ::testing::Values(VoicedCase{"HarmonicsOnly", 0, 0, false},
                                           VoicedCase{"PartialOnTheTwentiethHarmonic", 4000, 0.05, false},
                                           VoicedCase{"PartialBetweenHarmonics", 4100, 0.05, true},
                                           VoicedCase{"PartialBetweenHarmonicsHigh", 5300, 0.05, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// When pair 0 falls silent the gate closes; with an empty window the target is 0 and the value falls
// by exactly the 12 ms factor per tick, then snaps to 0 and is published as 0.
TEST(TesselDetector, ClosedGateDecaysWithTheFastFactorAndSnapsToZero) {
    TesselDetector d;
    d.prepare(48000);
    Outcome run;
    // The output has to be up before the fall can be measured, so a second of the raising signal
    // comes first.
    feed(d, voiced(200, 48000, 4100, 0.05), 0, 48000, run);
    ASSERT_GT(run.value, 0.5);

    // At 48 kHz a tick runs in the push of every input sample that is a multiple of 256.
    const std::int64_t silentFrom = 48000 + 256 - 48000 % 256;
    // Pads up to a tick boundary: 48000 % 256 is 128, so silentFrom is 48128 = 188 * 256 and 128
    // silent samples are fed. From there on a block of 256 samples starts with its tick and
    // contains exactly one.
    feed(d, silence(), 48000, silentFrom - 48000, run);
    // Drops what was announced while the output rose, so that the check for strictly falling
    // values at the end covers the descent only.
    run.published.clear();
    feed(d, silence(), silentFrom, 2048, run); // the window empties
    double previous = d.smoothedValue();
    ASSERT_GT(previous, 1e-3);
    int fastSteps = 0;
    // One pass is one tick, so smoothedValue() is compared with the value a single step earlier.
    // The limit inside stops the test after a further second of silence if the value never reaches
    // 0.
    for (std::int64_t n = silentFrom + 2048; previous != 0.0; n += 256) {
        ASSERT_LT(n, silentFrom + 48000) << "never reached 0";
        feed(d, silence(), n, 256, run);
        const double now = d.smoothedValue();
        // A step that would land below 1e-6 must give exactly 0 instead. Starting above 1e-3, at
        // least 15 full steps come first, since 1e-3 * 0.64118^15 is still about 1.3e-6.
        if (previous * kFastFall < 1e-6) {
            EXPECT_EQ(now, 0.0);
        } else {
            EXPECT_EQ(now, previous * kFastFall);
            ++fastSteps;
        }
        previous = now;
    }
    EXPECT_GT(fastSteps, 5);
    ASSERT_FALSE(run.published.empty());
    EXPECT_EQ(run.published.back(), 0.0);
    EXPECT_EQ(run.value, 0.0);
    for (std::size_t i = 1; i < run.published.size(); ++i)
        EXPECT_LT(run.published[i], run.published[i - 1]);
}

// Uses the same voiced signal with a 4100 Hz partial that lifts the output above 0.5 when the
// reference is silent. A highest value of exactly 0 is therefore the reference's doing.
TEST(TesselDetector, LoudReferenceHoldsTheOutputDown) {
    TesselDetector d;
    d.prepare(48000);
    const Source s = voiced(200, 48000, 4100, 0.05);
    double value = 0.0;
    double highest = 0.0;
    for (std::int64_t n = 0; n < 48000; ++n) {
        const float x = s(n);
        const float pair[2] = {x, x};
        d.push(pair, pair, pair, pair, value); // reference as loud as the level pair
        highest = std::max(highest, value);
    }
    EXPECT_EQ(highest, 0.0);
}

// ---------------------------------------------------------------------------------------------------

struct BadSampleCase {
    const char* name;
    float bad;
    // The finite value that the bad one must be indistinguishable from: 0 for NaN and the
    // infinities, and the limit of 1e6 with the same sign for finite samples beyond it.
    float equivalent;
};

class DetectorBadSamples : public ::testing::TestWithParam<BadSampleCase> {};

// Every 5th sample of every channel replaced by the bad value must behave as the equivalent value.
TEST_P(DetectorBadSamples, BehaveAsTheirSanitizedValue) {
    const BadSampleCase& c = GetParam();
    const Source base = voiced(200, 44100, 4100, 0.05);
    auto with = [&](float replacement) {
        // The inner lambda copies base and replacement, so each returned source stands on its own.
        // Samples 2, 7, 12 and so on are replaced, leaving good samples around each bad one.
        return [=](std::int64_t n) { return n % 5 == 2 ? replacement : base(n); };
    };
    TesselDetector bad;
    TesselDetector good;
    bad.prepare(44100);
    good.prepare(44100);
    const Source badSource = with(c.bad);
    const Source goodSource = with(c.equivalent);
    for (std::int64_t n = 0; n < 22050; ++n) {
        const float b = badSource(n), g = goodSource(n);
        const float pb[2] = {b, b}, pg[2] = {g, g};
        double vb = 0.0, vg = 0.0;
        // Each push runs once per sample inside the comparison, which keeps the two detectors in
        // step.
        ASSERT_EQ(bad.push(pb, pb, pb, pb, vb), good.push(pg, pg, pg, pg, vg)) << n;
        ASSERT_EQ(vb, vg) << n;
    }
    for (std::int32_t age = 0; age < 2048; ++age)
        ASSERT_EQ(bad.analysisFrame(age), good.analysisFrame(age));
    EXPECT_EQ(bad.smoothedValue(), good.smoothedValue());
    // Equality alone would accept the same infinity in both detectors, so finiteness is checked
    // separately.
    for (std::int32_t age = 0; age < 2048; ++age) {
        for (double v : bad.analysisFrame(age))
            ASSERT_TRUE(std::isfinite(v));
    }
}

constexpr float kFloatInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, DetectorBadSamples,
    ::testing::Values(BadSampleCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f},
                      BadSampleCase{"PlusInfinity", kFloatInf, 0.0f},
                      BadSampleCase{"MinusInfinity", -kFloatInf, 0.0f}, BadSampleCase{"Huge", 5e6f, 1e6f},
                      BadSampleCase{"HugeNegative", -5e6f, -1e6f},
                      BadSampleCase{"FloatMax", std::numeric_limits<float>::max(), 1e6f}),
    [](const auto& info) { return std::string(info.param.name); });

class DetectorNullPair : public ::testing::TestWithParam<int> {};

// Leaves out one pair at a time, the reference being number 3, and compares with a second detector
// that gets explicit zeros in its place.
TEST_P(DetectorNullPair, ReadsAsSilence) {
    const int missing = GetParam();
    const Source s = voiced(200, 48000, 4100, 0.05);
    TesselDetector withNull;
    TesselDetector withZeros;
    withNull.prepare(48000);
    withZeros.prepare(48000);
    const float zeros[2] = {0.0f, 0.0f};
    for (std::int64_t n = 0; n < 24000; ++n) {
        const float x = s(n);
        // Opposite signs make the two channels of a pair differ, so a mix-up of left and right
        // would show in the frames.
        const float pair[2] = {x, -x};
        std::array<const float*, 4> a{pair, pair, pair, pair};
        std::array<const float*, 4> b = a;
        a[static_cast<std::size_t>(missing)] = nullptr;
        b[static_cast<std::size_t>(missing)] = zeros;
        double va = 0.0, vb = 0.0;
        ASSERT_EQ(withNull.push(a[0], a[1], a[2], a[3], va), withZeros.push(b[0], b[1], b[2], b[3], vb));
        ASSERT_EQ(va, vb);
    }
    // Comparing the frame as well shows a wrongly read pair directly, even where the output itself
    // stays the same.
    EXPECT_EQ(withNull.analysisFrame(0), withZeros.analysisFrame(0));
    EXPECT_EQ(withNull.smoothedValue(), withZeros.smoothedValue());
}

INSTANTIATE_TEST_SUITE_P(Pairs, DetectorNullPair, ::testing::Values(0, 1, 2, 3));

// Bit patterns, so that -0 and +0 differ and a NaN equals itself.
std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

// Channel by channel into an array that ASSERT_EQ can compare as a whole. The result has room for
// exactly eight channels, so a frame must not have more.
std::array<std::uint64_t, 8> bits(const TesselDetector::Frame& frame) {
    std::array<std::uint64_t, 8> out{};
    for (std::size_t c = 0; c < frame.size(); ++c)
        out[c] = bits(frame[c]);
    return out;
}

class DetectorOnePairFeed : public ::testing::TestWithParam<double> {};

// The one-pair feed gives the bits of push(pair, pair, pair, silence), also when four-pair pushes take
// over for a while (the stored pairs are widened) and the one-pair feed then follows them.
TEST_P(DetectorOnePairFeed, GivesTheFourPairBits) {
    const double rate = GetParam();
    const Source s = voiced(200, rate, 4100, 0.05);
    const float silence[2] = {0.0f, 0.0f};
    TesselDetector four, one, mixed;
    for (TesselDetector* d : {&four, &one, &mixed})
        d->prepare(rate);
    // Three equal parts: at 48 kHz the length is 36000, and the mixed detector takes pushPair up
    // to 12000, four-pair pushes up to 24000 and pushPair again after that. Both changes of feed
    // thus happen with history already stored.
    const auto length = static_cast<std::int64_t>(0.75 * rate);
    const std::int64_t fourFrom = length / 3;
    const std::int64_t fourUntil = 2 * length / 3;
    int publications = 0;
    for (std::int64_t n = 0; n < length; ++n) {
        // Distinct channels, with now and then a sample the detector sanitizes.
        float left = s(n);
        const float right = 0.7f * s(n + 29);
        // Hits n = 5, 4006, 8007 and so on. As 4001 is odd, the parity flips from one hit to the
        // next, giving NaN, minus infinity, NaN in turn.
        if (n % 4001 == 5)
            left = n % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        const float pair[2] = {left, right};
        double vFour = -1.0, vOne = -1.0, vMixed = -1.0;
        const bool pFour = four.push(pair, pair, pair, silence, vFour);
        const bool pOne = one.pushPair(pair, vOne);
        const bool pMixed = n >= fourFrom && n < fourUntil ? mixed.push(pair, pair, pair, silence, vMixed)
                                                           : mixed.pushPair(pair, vMixed);
        publications += pFour ? 1 : 0;
        for (const auto& [other, published, value] :
             {std::tuple{&one, pOne, vOne}, std::tuple{&mixed, pMixed, vMixed}}) {
            // State is compared after every sample, so a failure names the first input at which
            // the feeds part.
            ASSERT_EQ(published, pFour) << n;
            ASSERT_EQ(bits(value), bits(vFour)) << n;
            ASSERT_EQ(bits(other->smoothedValue()), bits(four.smoothedValue())) << n;
            ASSERT_EQ(bits(other->lastPitch().frequency), bits(four.lastPitch().frequency)) << n;
            ASSERT_EQ(bits(other->lastPitch().clarity), bits(four.lastPitch().clarity)) << n;
            ASSERT_EQ(other->analysisCount(), four.analysisCount()) << n;
            // Reading 2048 frames for every sample would be slow, so the whole history is compared
            // now and then, at both changes of feed and at the end. At n = 0 only one frame has
            // been produced, so the ages not yet filled must agree too.
            if (n % 4093 == 0 || n == fourFrom || n == fourUntil || n == length - 1) {
                for (std::int32_t age = 0; age < 2048; ++age)
                    ASSERT_EQ(bits(other->analysisFrame(age)), bits(four.analysisFrame(age)))
                        << n << " " << age;
            }
        }
    }
    // Without announcements the comparisons would say little about the publishing path.
    EXPECT_GT(publications, 5);
}

// 44101 Hz takes the interpolated resampler phases.
INSTANTIATE_TEST_SUITE_P(Rates, DetectorOnePairFeed, ::testing::Values(44100.0, 44101.0, 48000.0, 96000.0));

// ---------------------------------------------------------------------------------------------------

class DetectorAnyRate : public ::testing::TestWithParam<double> {};

TEST_P(DetectorAnyRate, RunsAndStaysInRange) {
    const double rate = GetParam();
    TesselDetector d;
    d.prepare(rate);
    // The rate the detector settled on, which need not be the one requested: NaN and -1 cannot
    // drive the signal or the count below. Everything after this uses the effective rate.
    const double hostRate = d.resampler().rate;
    Outcome run;
    const auto inputs = static_cast<std::int64_t>(hostRate / 2);
    // At low rates such as 8000 Hz the harmonics above half the rate fold back, so the test asks
    // only for the sample count, the output range and finite frames, not for a particular pitch.
    feed(d, voiced(180, hostRate, 3700, 0.05), 0, inputs, run);
    // The same count as in the sine test. At 8000 Hz, 4000 inputs give 3999 * 48000 / 8000 + 1 =
    // 23995 analysis samples. The cast makes the formula exact for whole-number rates only.
    EXPECT_EQ(d.analysisCount(), (inputs - 1) * 48000 / static_cast<std::int64_t>(hostRate) + 1);
    for (double v : run.published) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 0.6);
    }
    for (double v : d.analysisFrame(0))
        EXPECT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Rates, DetectorAnyRate,
                         ::testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 44101.0,
                                           47999.0, 48001.0, 64000.0, 88200.0, 96000.0, 96001.0, 176400.0,
                                           191999.0, 192000.0, std::numeric_limits<double>::quiet_NaN(), 1e9,
                                           -1.0));

// ---------------------------------------------------------------------------------------------------

TEST(TesselDetector, PushBeforePrepareDoesNothing) {
    TesselDetector d;
    const float x[2] = {0.5f, 0.5f};
    // A nonzero start shows that an unprepared push still writes the output, as 0.
    double value = 0.4;
    EXPECT_FALSE(d.push(x, x, x, x, value));
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(d.prepared());
    EXPECT_EQ(d.resamplerDelay(), 0);
    EXPECT_EQ(d.analysisCount(), 0);
}

TEST(TesselDetector, ResetRepeatsAFreshPreparation) {
    const Source s = voiced(200, 44100, 4100, 0.05);
    TesselDetector fresh;
    fresh.prepare(44100);
    Outcome first;
    feed(fresh, s, 0, 30000, first);

    // Deliberately gives this detector a past, first at another rate and then at the final one, so
    // that anything prepare or reset leaves behind would make the second run differ.
    TesselDetector reused;
    reused.prepare(96000);
    Outcome ignored;
    feed(reused, s, 0, 5000, ignored);
    reused.prepare(44100);
    // 12345 inputs at 44100 Hz make 13436 analysis samples, which is not a multiple of 256, so the
    // reset comes partway between two ticks.
    feed(reused, s, 0, 12345, ignored);
    reused.reset();
    EXPECT_TRUE(reused.prepared());
    EXPECT_EQ(reused.analysisCount(), 0);
    EXPECT_EQ(reused.smoothedValue(), 0.0);
    Outcome second;
    // There is no new prepare here: reset must keep the rate and bring back the starting state, so
    // that the same input yields the same values at the same samples.
    feed(reused, s, 0, 30000, second);

    // Two empty lists would compare equal, so the reference run must have announced something.
    ASSERT_FALSE(first.published.empty());
    EXPECT_EQ(first.published, second.published);
    EXPECT_EQ(first.when, second.when);
    EXPECT_EQ(fresh.analysisFrame(0), reused.analysisFrame(0));
}

TEST(TesselDetector, MovedDetectorKeepsItsState) {
    TesselDetector a;
    a.prepare(88200);
    Outcome run;
    feed(a, voiced(200, 88200, 4100, 0.05), 0, 20000, run);
    // A copy taken before the move, because the source object is not read afterwards.
    const auto frame = a.analysisFrame(0);
    TesselDetector b = std::move(a);
    // The delay counts input samples at 88200 Hz. An unprepared detector reports 0, so this also
    // shows that the preparation moved along.
    EXPECT_EQ(b.resamplerDelay(), 59);
    EXPECT_EQ(b.analysisFrame(0), frame);
}

class DetectorAllocation : public ::testing::TestWithParam<double> {};

TEST_P(DetectorAllocation, PushAndResetNeverAllocate) {
    const double rate = GetParam();
    TesselDetector d;
    d.prepare(rate);
    const Source s = voiced(200, rate, 4100, 0.05);
    // The signal is computed in advance because this vector allocates, and so may the source;
    // neither may happen while allocations are counted.
    std::vector<float> signal(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < signal.size(); ++n)
        signal[n] = s(static_cast<std::int64_t>(n));
    const float zeros[2] = {0.0f, 0.0f};
    int published = 0;

    // Counting runs from here to the check at the end, so the test's own code in between must not
    // allocate either and keeps its buffers on the stack.
    zrv::testing::AllocationScope scope;
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const float pair[2] = {signal[n], signal[n]};
        double value = 0.0;
        if (d.push(pair, pair, n % 3 ? pair : nullptr, zeros, value)) ++published;
    }
    d.reset();
    // The one-pair feed, with a four-pair push now and then that widens what it stored.
    for (std::size_t n = 0; n < signal.size(); ++n) {
        const float pair[2] = {signal[n], signal[n]};
        double value = 0.0;
        // Resets come at 9999, 29999 and so on, the four-pair pushes at 19999, 39999 and so on.
        // Each widening therefore meets 10000 samples stored by the one-pair feed since a reset,
        // and that feed then continues on the widened storage.
        if (n % 20000 == 9999) d.reset();
        if (n % 20000 == 19999 ? d.push(pair, pair, pair, zeros, value) : d.pushPair(pair, value))
            ++published;
    }
    d.reset();
    EXPECT_EQ(scope.count(), 0u);
    // Confirms that the signal got as far as publishing, so the count of 0 covers that path too.
    EXPECT_GT(published, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, DetectorAllocation,
                         ::testing::Values(44100.0, 44101.0, 48000.0, 88200.0, 96000.0));

} // namespace
