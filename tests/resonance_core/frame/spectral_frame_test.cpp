/*
 * Drives SpectralFrame with small hand-made spectra and checks the gains it gives, the history it
 * carries from frame to frame and the result codes of refused or failed frames. Inputs owns the
 * tables and spectra and the fixture passes them to process(), which smooths the bin levels over
 * time, links the channels, lets a follower track the detection and turns it into one gain per
 * bin. Levels and followers stay in the frame's lanes, so a test's result depends on all the
 * frames run since prepare() or reset(). Several tests run two frames side by side, one by a
 * shortcut and one by the plain route, and demand identical bits. The fixture must be prepared
 * before a test changes its inputs, because preparing replaces them.
 */
#include "resonance_core/frame/spectral_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "resonance_core/frame/scalar_math_operators.h"
#include "resonance_core/frame/vector_path.h"
#include "tests/support/allocation_counter.h"

namespace zrv::ferrin::frame {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// 256-point frames at a frame rate of 93.75 Hz, as at 48 kHz with W = 2048 and 75 % overlap.
Geometry smallGeometry(std::uint32_t channels) {
    // In order: sample rate, FFT size, window length, overlap, channels and smoothing passes. The
    // hop is 128 / 4 = 32 samples, which gives 3000 / 32 = 93.75 frames per second, and there are
    // 256 / 2 + 1 = 129 bins.
    return {3000.0, 256, 128, 4, channels, 2};
}

// Both bins lie inside the 129 of smallGeometry(), 70 apart, so a dip around the tone should
// hardly reach the far bin. Tests also place second tones at toneBin + 9 and toneBin + 20.
constexpr std::size_t toneBin = 40;
constexpr std::size_t farBin = 110;

// Owns the storage behind the views a frame reads. A Channel refers to the spectra and sensitivity
// held here, so the object must outlive the channel list, and a value changed after channels() was
// called is still seen through it.
struct Inputs {
    std::vector<SpatialCoefficient> detail, baseline;
    std::vector<float> attack, release, selectivity, correction;
    std::vector<std::vector<std::complex<float>>> spectra;
    std::vector<std::vector<float>> sensitivity;
    Parameters parameters{};
    // The frame recognises these functions as pure and may then skip work for a second channel.
    // Tests that need both channels computed pass lambdas around the same functions instead.
    Operators operators{&ScalarMathOperators::magnitude, &ScalarMathOperators::temporal_accumulate, nullptr};

    // The defaults describe a plain detector: the detail smoother takes in new input at 0.5 and
    // the baseline smoother at 0.05, so a narrow peak stands out above its baseline. Per frame the
    // follower rises by 0.3 and falls by 0.05 of the remaining distance. Spectra start at zero,
    // which is silence until setSignal() is called.
    Inputs(std::size_t bins, std::size_t channels)
        : detail(bins, {0.5f, -0.5f}), baseline(bins, {0.05f, -0.95f}), attack(bins, 0.3f),
          release(bins, 0.05f), selectivity(bins, 1.0f), correction(bins, 1.0f),
          spectra(channels, std::vector<std::complex<float>>(bins)),
          sensitivity(channels, std::vector<float>(bins, 1.0f)) {
        parameters.floor = 0.5f;
        parameters.stereoLink = 0.0f;
        parameters.detectionScale = 1.0f;
        parameters.detectionGain = 1.0f;
        parameters.depth = {1.0f, 1.0f};
    }

    Arrays arrays() const { return {detail, baseline, attack, release, selectivity, correction}; }

    // Builds a new list on every call, which allocates; a test that counts allocations has to call
    // this beforehand.
    std::vector<Channel> channels() const {
        std::vector<Channel> out;
        for (std::size_t c = 0; c < spectra.size(); ++c)
            out.push_back({spectra[c], sensitivity[c]});
        return out;
    }

    // A strong sinusoid over a faint, slightly uneven floor; tone = false leaves only the floor.
    void setSignal(std::size_t channel, bool tone) {
        // The whole spectrum is rewritten, so any additional tone has to be placed after this call
        // and placed again whenever it is repeated.
        auto& s = spectra[channel];
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = {0.01f * float(1 + k % 3), 0.0f};
        // The magnitude is 640 times the square root of 5, about 1431, against a floor of 0.01 to
        // 0.03.
        if (tone) s[toneBin] = {1280.0f, -640.0f};
    }
    // Exact zeros, unlike setSignal(channel, false), which leaves the faint floor. Tests that
    // expect gains of exactly 1 need this.
    void silence(std::size_t channel) { std::fill(spectra[channel].begin(), spectra[channel].end(), 0.0f); }
};

// Holds one frame and its inputs. The usual order is prepare(), then changes to inputs, then run()
// or runOk(), then a look at gain() or the lanes.
class SpectralFrameTest : public ::testing::Test {
protected:
    // Starts from unity gains and an empty history, so a test may call it repeatedly to get
    // independent runs. The frame comes first because the inputs are sized from its bin count.
    void prepare(std::uint32_t channels, std::uint32_t mode = 0) {
        frame.prepare(smallGeometry(channels));
        inputs = Inputs(frame.bins(), channels);
        inputs.parameters.mode = mode;
    }
    int run() {
        // Rebuilt for each frame, so a test may replace whole vectors in inputs between two runs.
        const auto channels = inputs.channels();
        return frame.process(channels, inputs.parameters, inputs.arrays(), inputs.operators);
    }
    // The assertion only leaves this helper: after a failed frame the calling test carries on with
    // its next statement.
    void runOk(int frames) {
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(run(), SpectralFrame::ok);
    }
    float gain(std::size_t channel, std::size_t bin) const { return frame.gains(channel)[bin]; }

    SpectralFrame frame;
    // Empty until prepare() gives it the frame's size.
    Inputs inputs{0, 0};
};

// Runs each TEST_P body once per detector mode. In mode 0 the follower tracks log1p of the level,
// in mode 1 a power of the level; SingleFrameMatchesTheDetectorFormula spells out both. The TEST_F
// tests use mode 0 unless they pass another one.
class SpectralFrameModes : public SpectralFrameTest, public ::testing::WithParamInterface<std::uint32_t> {};
INSTANTIATE_TEST_SUITE_P(BothModes, SpectralFrameModes, ::testing::Values(0u, 1u));

TEST_P(SpectralFrameModes, SilenceGivesExactlyUnityGains) {
    for (std::uint32_t channels : {1u, 2u}) {
        for (std::uint32_t passes : {0u, 2u}) {
            Geometry g = smallGeometry(channels);
            // Zero passes covers the route on which no smoother runs over the detection.
            g.smoothingPasses = passes;
            frame.prepare(g);
            inputs = Inputs(frame.bins(), channels);
            inputs.parameters.mode = GetParam();
            inputs.selectivity.assign(frame.bins(), 0.8f);
            // The power would enlarge any rounding error in the gain: 1 - 6e-8 would become about
            // 1 - 2.4e-7. Gains of exactly 1 therefore show that silence brings in no error at
            // all.
            inputs.parameters.gainExponent = 4.0f;
            runOk(3);
            for (std::uint32_t c = 0; c < channels; ++c)
                for (float g : frame.gains(c))
                    ASSERT_EQ(g, 1.0f) << channels << " channels, " << passes;
        }
    }
}

TEST_P(SpectralFrameModes, ToneDipDeepensDuringAttackAndRecoversDuringRelease) {
    prepare(1, GetParam());
    inputs.setSignal(0, true);
    std::vector<float> dip;
    // At an attack of 0.3 the follower is still 0.7^8 = 0.06 of the way short of a steady
    // detection after eight frames. It has not settled, which is why each dip can be required to
    // be strictly deeper than the last.
    for (int i = 0; i < 8; ++i) {
        runOk(1);
        dip.push_back(gain(0, toneBin));
    }
    EXPECT_LT(dip.back(), 0.9f);
    EXPECT_GT(gain(0, farBin), 0.99f); // broad balance is left alone
    // The cut must be narrow: ten bins below the tone it has to be shallower than at the tone
    // itself.
    EXPECT_LT(gain(0, toneBin), gain(0, toneBin - 10));
    for (std::size_t i = 1; i < dip.size(); ++i)
        EXPECT_LT(dip[i], dip[i - 1]) << "frame " << i;

    inputs.setSignal(0, false);
    // Starting from the last dip makes the loop below also require that the very first frame
    // without the tone raises the gain.
    std::vector<float> recovery{dip.back()};
    // At a release of 0.05 the follower keeps 0.95^40 = 0.13 of its distance after 40 frames. The
    // limit of a quarter leaves room for the smoothed level, which has to die away too.
    for (int i = 0; i < 40; ++i) {
        runOk(1);
        recovery.push_back(gain(0, toneBin));
    }
    for (std::size_t i = 1; i < recovery.size(); ++i)
        EXPECT_GT(recovery[i], recovery[i - 1]) << "frame " << i;
    EXPECT_LT(1.0f - recovery.back(), 0.25f * (1.0f - dip.back())) << dip.back();
}

TEST_P(SpectralFrameModes, RatesSetHowFastTheDipFormsAndFades) {
    // Per frame the follower moves attackRate (up) or releaseRate (down) of the way to the detection.
    auto dipAfter = [&](float attack, float release, int onFrames, int offFrames) {
        // Preparing again clears the history, so the dips compared below do not influence each
        // other.
        prepare(1, GetParam());
        inputs.attack.assign(frame.bins(), attack);
        inputs.release.assign(frame.bins(), release);
        inputs.setSignal(0, true);
        runOk(onFrames);
        inputs.setSignal(0, false);
        runOk(offFrames);
        // Returned as the depth of the cut, so 0 means that nothing was cut and a larger value
        // means a deeper dip.
        return 1.0f - gain(0, toneBin);
    };
    // One frame only: a later frame would let the slow follower catch up and narrow the
    // difference.
    EXPECT_GT(dipAfter(1.0f, 0.05f, 1, 0), 1.5f * dipAfter(0.1f, 0.05f, 1, 0));
    // An attack of 1 puts both followers on the detection, so only the release differs. In three
    // frames a follower keeps 0.95^3 = 0.86 of its distance at the slow rate and 0.1^3 = 0.001 at
    // the fast one.
    EXPECT_GT(dipAfter(1.0f, 0.05f, 6, 3), 1.5f * dipAfter(1.0f, 0.9f, 6, 3));
    EXPECT_EQ(dipAfter(0.0f, 0.05f, 6, 0), 0.0f); // a follower that never rises never cuts
}

TEST_P(SpectralFrameModes, DepthZeroGivesExactlyOneWhateverTheInput) {
    prepare(2, GetParam());
    // Channel 1 keeps full depth to prove that the same frames do cut. With depth 0 the detection
    // is multiplied away before the exponential or the power, which gives exactly 1, and 1 to the
    // power 4 is still 1.
    inputs.parameters.depth = {0.0f, 1.0f};
    inputs.parameters.gainExponent = 4.0f;
    inputs.parameters.stereoLink = 0.5f;
    inputs.setSignal(0, true);
    inputs.setSignal(1, true);
    runOk(6);
    for (float g : frame.gains(0))
        ASSERT_EQ(g, 1.0f);
    EXPECT_LT(gain(1, toneBin), 0.9f);
}

TEST_P(SpectralFrameModes, SingleFrameMatchesTheDetectorFormula) {
    // Two bins, identity detail smoothing and an empty baseline expose the level, follower and gain
    // steps: bin 0 = |3 + 4i| = 5, bin 1 is raised to the floor.
    const bool logDomain = GetParam() == 0;
    // An FFT of 2 has 2 / 2 + 1 = 2 bins. With a window of 2 and an overlap of 1 there are 48000 /
    // 2 = 24000 frames per second, and zero passes leaves the detection unsmoothed.
    frame.prepare({48000.0, 2, 2, 1, 1, 0});
    inputs = Inputs(2, 1);
    inputs.parameters.mode = GetParam();
    inputs.parameters.floor = 0.0f;
    inputs.parameters.detectionScale = 2.0f; // times 1/W = 1
    inputs.parameters.depth = {0.8f, 0.0f};
    inputs.detail.assign(2, {1.0f, 0.0f});
    inputs.baseline.assign(2, {0.0f, 0.0f});
    inputs.attack.assign(2, 0.5f);
    inputs.selectivity.assign(2, 2.0f);
    inputs.sensitivity[0] = {1.5f, 1.0f};
    inputs.correction.assign(2, 0.5f);
    inputs.spectra[0] = {{3.0f, 4.0f}, {0.0f, 0.0f}};
    runOk(1);

    // 50 ms are 1200 frames here, so t is 0.1^(1/1200), about 0.99808. From an empty history the
    // first level is (1 - 0.99808) * 5, about 0.0096.
    const double t = frame.time_constant();
    const double level = (1.0 - t) * 5.0;
    double g;
    if (logDomain) {
        // The leading 0.5 is the attack rate applied to a follower that starts at 0. Below, 2.0 is
        // the selectivity, 1.5 the sensitivity, 0.5 the correction and 0.8 the depth. For a level
        // of 0.0096 the gain comes to about 0.996.
        const double follower = 0.5 * std::log1p(level);
        g = std::exp(-0.7 * 0.8 * std::log1p((std::exp(follower * 2.0) - 1.0) * 1.5 * 0.5));
    } else {
        const double follower = 0.5 * level * level;
        // The same sensitivity, correction and depth, but as a power law. The detection is so
        // small that the gain stays within about 1.4e-5 of 1, hence the tight tolerance in the
        // check.
        g = std::pow(follower * 1.5 * 0.5 + 1.0, -0.5 * 0.8);
    }
    EXPECT_NEAR(gain(0, 0), g, 1e-6 * g);
    // A successful frame swaps its new levels into smoothedPrev, so this frame's result is read
    // from there.
    EXPECT_FLOAT_EQ(frame.lane(0).smoothedPrev[0], float(level));
    // The silent bin is lifted to 10^-4.5 of the tone's 5, that is 90 dB below it, before the
    // smoothing over time.
    EXPECT_FLOAT_EQ(frame.lane(0).smoothedPrev[1], float((1.0 - t) * 5.0 * std::pow(10.0, -4.5)));
    EXPECT_LT(gain(0, 0), 1.0f);
}

TEST_P(SpectralFrameModes, UnlinkedStereoMatchesTwoMonoFramesOnEveryPath) {
    // Without stereo link the channels are independent, so a stereo frame (whose smoothers run both
    // channels together) must give each channel exactly the gains of a mono frame on its input.
    for (const bool baseline : {false, true}) {
        // The switch is not tied to one frame: it governs the stereo frame and both mono frames
        // until it is switched back.
        detail::force_baseline_path(baseline);
        prepare(2, GetParam());
        inputs.parameters.gainExponent = 2.5f;
        inputs.parameters.depth = {1.0f, 0.6f};
        inputs.setSignal(0, true);
        inputs.setSignal(1, true);
        // A second tone and a raised sensitivity in channel 1 alone make the two channels differ,
        // so results that landed in the wrong channel would show.
        inputs.spectra[1][toneBin + 20] = {900.0f, 300.0f};
        inputs.sensitivity[1][toneBin + 20] = 2.0f;

        std::array<SpectralFrame, 2> mono;
        std::array<Inputs, 2> monoInputs{Inputs(frame.bins(), 1), Inputs(frame.bins(), 1)};
        for (std::size_t c = 0; c < 2; ++c) {
            mono[c].prepare(smallGeometry(1));
            monoInputs[c].parameters = inputs.parameters;
            // A mono frame reads only the first depth, so channel c's depth has to move to index
            // 0.
            monoInputs[c].parameters.depth = {inputs.parameters.depth[c], 0.0f};
            monoInputs[c].spectra[0] = inputs.spectra[c];
            monoInputs[c].sensitivity[0] = inputs.sensitivity[c];
        }
        for (int i = 0; i < 6; ++i) {
            if (i == 4) { // the tone stops: the followers release
                inputs.setSignal(0, false);
                monoInputs[0].setSignal(0, false);
            }
            ASSERT_EQ(run(), SpectralFrame::ok);
            for (std::size_t c = 0; c < 2; ++c) {
                const auto channels = monoInputs[c].channels();
                ASSERT_EQ(mono[c].process(channels, monoInputs[c].parameters, monoInputs[c].arrays(),
                                          monoInputs[c].operators),
                          SpectralFrame::ok);
                // Comparing bit patterns is stricter than comparing floats, since it also tells -0
                // from +0.
                for (std::size_t k = 0; k < frame.bins(); ++k)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(gain(c, k)),
                              std::bit_cast<std::uint32_t>(mono[c].gains(0)[k]))
                        << "channel " << c << ", frame " << i << ", bin " << k << ", baseline " << baseline;
            }
        }
        detail::force_baseline_path(false);
    }
}

TEST_P(SpectralFrameModes, EightLaneMathsMatchTheScalarCallsAlsoWhenGainsFail) {
    // The same frames with the maths as eight-lane ports and as scalar library calls (the baseline
    // path): every lane vector must agree, also in a frame whose gain shaping fails part-way (a huge
    // negative exponent overflows the gains near the tone), where only the bins before the failing
    // one have been written. Linked and mono frames detect one channel, on a schedule of their own.
    struct Case {
        const char* name;
        std::uint32_t channels;
        float link;
        std::array<float, 2> depth;
    };
    const Case cases[] = {
        {"unlinked stereo", 2, 0.0f, {0.9f, 0.5f}},
        {"linked stereo", 2, 1.0f, {0.9f, 0.9f}},
        {"mono", 1, 0.0f, {0.9f, 0.0f}},
    };
    // Each case runs once per path on a frame of its own, so no history passes from one path to
    // the other.
    for (const Case& c : cases) {
        std::array<SpectralFrame, 2> frames;
        std::array<std::vector<SpectralFrame::Lane>, 2> lanes;
        for (const bool baseline : {false, true}) {
            detail::force_baseline_path(baseline);
            SpectralFrame& f = frames[baseline ? 1 : 0];
            f.prepare(smallGeometry(c.channels));
            Inputs in(f.bins(), c.channels);
            in.parameters.mode = GetParam();
            in.parameters.gainExponent = 2.5f;
            in.parameters.stereoLink = c.link;
            in.parameters.depth = c.depth;
            in.selectivity.assign(f.bins(), 0.65f);
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                in.setSignal(ch, true);
            // Gives channel 1 a peak that channel 0 lacks, so a linked frame cannot rely on equal
            // inputs and has to detect once from the linked level.
            if (c.channels == 2) in.spectra[1][farBin] = {500.0f, 0.0f};
            std::vector<int> results;
            for (int i = 0; i < 8; ++i) {
                // Frames 6 and 7 use this exponent, and a gain only slightly below 1 is enough to
                // fail: 0.999 to the power -1e6 is about e^1000, while a float ends near e^88.7.
                if (i == 6) in.parameters.gainExponent = -1e6f;
                const auto channels = in.channels();
                results.push_back(f.process(channels, in.parameters, in.arrays(), in.operators));
            }
            detail::force_baseline_path(false);
            EXPECT_EQ(results.back(), SpectralFrame::non_finite_value) << c.name << ", baseline " << baseline;
            // The lanes are copied after the failed frame, so they still show what it left in its
            // working buffers.
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                lanes[baseline ? 1 : 0].push_back(f.lane(ch));
        }
        for (std::size_t ch = 0; ch < c.channels; ++ch) {
            const SpectralFrame::Lane& a = lanes[0][ch];
            const SpectralFrame::Lane& b = lanes[1][ch];
            // gains, smoothedPrev and followerPrev date from the last good frame, while work and
            // followerNext belong to the failed one. Comparing work catches a path that writes
            // further past the failing bin than the other.
            for (const auto member :
                 {&SpectralFrame::Lane::gains, &SpectralFrame::Lane::work, &SpectralFrame::Lane::followerNext,
                  &SpectralFrame::Lane::smoothedPrev, &SpectralFrame::Lane::followerPrev}) {
                ASSERT_EQ((a.*member).size(), (b.*member).size());
                EXPECT_EQ(
                    std::memcmp((a.*member).data(), (b.*member).data(), (a.*member).size() * sizeof(float)),
                    0)
                    << c.name << ", channel " << ch;
            }
        }
    }
}

// A caller that vouches for its tables and spectra (checked once when it set them up) gets the same gains;
// sizes and parameters are still checked in every frame.
TEST_P(SpectralFrameModes, VouchedInputsGiveTheSameGainsAndKeepTheParameterChecks) {
    prepare(2, GetParam());
    inputs.parameters.stereoLink = 0.4f;
    inputs.parameters.gainExponent = 2.5f;
    SpectralFrame vouched;
    vouched.prepare(smallGeometry(2));
    for (int i = 0; i < 6; ++i) {
        // Channel 0 loses its tone after four frames while channel 1 keeps its own, so attack and
        // release are both covered.
        inputs.setSignal(0, i < 4);
        inputs.setSignal(1, true);
        inputs.spectra[1][toneBin + 20] = {900.0f, 300.0f};
        ASSERT_EQ(run(), SpectralFrame::ok);
        const auto channels = inputs.channels();
        ASSERT_EQ(vouched.process(channels, inputs.parameters, inputs.arrays(), inputs.operators,
                                  SpectralFrame::Vouched::tables_and_spectra),
                  SpectralFrame::ok);
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_EQ(
                std::memcmp(vouched.gains(c).data(), frame.gains(c).data(), frame.bins() * sizeof(float)), 0)
                << "channel " << c << ", frame " << i;
    }
    // A copy, so that inputs stays valid for the second refusal below.
    Inputs bad = inputs;
    bad.parameters.floor = 1.5f;
    auto channels = bad.channels();
    EXPECT_EQ(vouched.process(channels, bad.parameters, bad.arrays(), bad.operators,
                              SpectralFrame::Vouched::tables_and_spectra),
              SpectralFrame::invalid_inputs);
    channels = inputs.channels();
    // The list is shortened, not the data: a spectrum of 10 values for 129 bins must be refused
    // even when the caller vouches for the contents.
    channels[1].spectrum = channels[1].spectrum.first(10);
    EXPECT_EQ(vouched.process(channels, inputs.parameters, inputs.arrays(), inputs.operators,
                              SpectralFrame::Vouched::tables_and_spectra),
              SpectralFrame::invalid_inputs);
}

TEST_P(SpectralFrameModes, RepeatedSecondChannelMatchesComputingBoth) {
    // A frame given the same input on both channels copies channel 0's results into channel 1.
    // Wrapped operators (not known to be pure) make a second frame compute both channels; the two
    // must agree in every lane vector, also once the channels' histories have parted.
    const auto magnitude = [](std::span<const std::complex<float>> in, std::span<float> out, void* context) {
        return ScalarMathOperators::magnitude(in, out, context);
    };
    const auto accumulate = [](std::span<const float> a, std::span<const float> b, std::span<float> out,
                               void* context) {
        return ScalarMathOperators::temporal_accumulate(a, b, out, context);
    };
    prepare(2, GetParam());
    inputs.parameters.stereoLink = 0.5f;
    inputs.parameters.gainExponent = 2.5f;
    // Equal depths, together with the equal default maps, are needed for channel 0's results to be
    // valid for channel 1.
    inputs.parameters.depth = {0.7f, 0.7f};
    SpectralFrame computing;
    computing.prepare(smallGeometry(2));
    Operators wrapped{magnitude, accumulate, nullptr};

    float deepest = 1.0f;
    // Long enough after the parting for the smoothed levels to meet again while the slower
    // followers still differ.
    for (int i = 0; i < 80; ++i) {
        inputs.setSignal(0, i < 7);
        inputs.setSignal(1, i < 7);
        // The difference ends after frame 5, which leaves 74 frames. The levels' difference
        // shrinks by about 0.61 per frame, to roughly 1e-16 of its size, but the followers still
        // keep 0.95^74 = 0.02 of theirs. Copying on equal levels alone would therefore give wrong
        // gains here.
        if (i == 4 || i == 5) inputs.spectra[1][toneBin + 9] = {300.0f, 0.0f}; // histories part here
        ASSERT_EQ(run(), SpectralFrame::ok);
        const auto channels = inputs.channels();
        ASSERT_EQ(computing.process(channels, inputs.parameters, inputs.arrays(), wrapped),
                  SpectralFrame::ok);
        deepest = std::min(deepest, gain(1, toneBin));
        for (std::size_t c = 0; c < 2; ++c) {
            const SpectralFrame::Lane& a = frame.lane(c);
            const SpectralFrame::Lane& b = computing.lane(c);
            // The raw and linked levels are compared as well, so a copied channel must look
            // computed in its intermediate results and not just in its gains.
            for (const auto member : {&SpectralFrame::Lane::gains, &SpectralFrame::Lane::smoothedPrev,
                                      &SpectralFrame::Lane::followerPrev, &SpectralFrame::Lane::rawLevel,
                                      &SpectralFrame::Lane::linkedLevel}) {
                ASSERT_EQ((a.*member).size(), (b.*member).size());
                ASSERT_EQ(
                    std::memcmp((a.*member).data(), (b.*member).data(), (a.*member).size() * sizeof(float)),
                    0)
                    << "frame " << i << ", channel " << c;
            }
        }
    }
    EXPECT_LT(deepest, 0.95f); // the frames did cut
}

TEST_P(SpectralFrameModes, LinkedStereoDetectedOnceMatchesComputingBoth) {
    // Different inputs under full link give equal linked levels, and the frame then detects only
    // channel 0. Wrapped operators make a second frame compute both; they must agree in every
    // lane vector, also where the detection must not be shared: different depths or sensitivity
    // maps, or partial link, where the linked levels meet again while the followers still differ.
    const auto accumulate = [](std::span<const float> a, std::span<const float> b, std::span<float> out,
                               void* context) {
        return ScalarMathOperators::temporal_accumulate(a, b, out, context);
    };
    struct Case {
        const char* name;
        float link;
        std::array<float, 2> depth;
        float sensitivity1; // channel 1's map at the tone bin
    };
    // Only the first case allows one detection to serve both channels throughout. Each of the
    // others changes a single condition, so a frame that overlooks that condition fails under the
    // case's name.
    const Case cases[] = {
        {"full link", 1.0f, {0.7f, 0.7f}, 1.0f},
        {"full link, depths differ", 1.0f, {0.7f, 0.6f}, 1.0f},
        {"full link, maps differ", 1.0f, {0.7f, 0.7f}, 0.5f},
        {"partial link", 0.9f, {0.7f, 0.7f}, 1.0f},
    };
    for (const Case& c : cases) {
        prepare(2, GetParam());
        inputs.parameters.stereoLink = c.link;
        inputs.parameters.gainExponent = 2.5f;
        inputs.parameters.depth = c.depth;
        inputs.sensitivity[1][toneBin] = c.sensitivity1;
        SpectralFrame computing;
        computing.prepare(smallGeometry(2));
        // Wrapping the accumulate operator alone is enough to make this frame compute both
        // channels.
        Operators wrapped{&ScalarMathOperators::magnitude, accumulate, nullptr};
        float deepest = 1.0f;
        for (int i = 0; i < 80; ++i) {
            inputs.setSignal(0, i < 7);
            inputs.setSignal(1, i < 7);
            // For two frames channel 1 has a peak that channel 0 lacks. Under full link the linked
            // levels stay equal even so; at 0.9 they part and the followers with them.
            if (i == 4 || i == 5) inputs.spectra[1][toneBin + 9] = {300.0f, 0.0f};
            ASSERT_EQ(run(), SpectralFrame::ok) << c.name;
            const auto channels = inputs.channels();
            ASSERT_EQ(computing.process(channels, inputs.parameters, inputs.arrays(), wrapped),
                      SpectralFrame::ok);
            deepest = std::min(deepest, gain(1, toneBin));
            for (std::size_t ch = 0; ch < 2; ++ch) {
                const SpectralFrame::Lane& a = frame.lane(ch);
                const SpectralFrame::Lane& b = computing.lane(ch);
                for (const auto member : {&SpectralFrame::Lane::gains, &SpectralFrame::Lane::smoothedPrev,
                                          &SpectralFrame::Lane::followerPrev, &SpectralFrame::Lane::rawLevel,
                                          &SpectralFrame::Lane::linkedLevel}) {
                    ASSERT_EQ(std::memcmp((a.*member).data(), (b.*member).data(),
                                          (a.*member).size() * sizeof(float)),
                              0)
                        << c.name << ", frame " << i << ", channel " << ch;
                }
            }
        }
        EXPECT_LT(deepest, 0.95f) << c.name;
    }
}

TEST(SpectralFrameMath, FunctionsGiveTheExactValuesTheFrameRelies) {
    // The frame skips exp, log1p and pow where IEEE 754 fixes their result; this C library must agree.
    const auto same = [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    };
    volatile float zero = 0.0f; // keeps the compiler from folding the calls
    volatile float one = 1.0f;
    for (const float z : {float(zero), -float(zero)}) {
        EXPECT_TRUE(same(std::exp(z), 1.0f));
        // log1p returns its argument for both zeros, sign included, so here the expected value is
        // z and not 0.
        EXPECT_TRUE(same(std::log1p(z), z));
    }
    // A base of 1 gives 1 for every exponent, infinities and NaN included.
    for (const float y : {0.5f, 2.5f, -0.7f, 4.0f, -inf, inf, nan})
        EXPECT_TRUE(same(std::pow(float(one), y), 1.0f)) << y;
    // Positive exponents only: zero to a negative power is infinite, so a shortcut returning 0
    // holds only above zero.
    for (const float y : {0.3f, 0.8f, 1.0f, 2.5f, 3.0f, 1e-30f, inf})
        EXPECT_TRUE(same(std::pow(float(zero), y), 0.0f)) << y;
}

TEST_F(SpectralFrameTest, FirstChannelFailureIsReportedBeforeTheSecondChannels) {
    // The accumulate operator fails from its third call on, that is at channel 1's follower step.
    // When channel 0's gains turn out non-finite as well, the channel-by-channel order reports
    // channel 0's failure (5); without it, channel 1's (4).
    struct Counter {
        int calls = 0;
    };
    const auto failsFromThirdCall = [](std::span<const float> a, std::span<const float> b,
                                       std::span<float> out, void* context) {
        // Counts before comparing: calls 1 and 2 do the real work, call 3 and later ones fail.
        if (++static_cast<Counter*>(context)->calls >= 3) return false;
        return ScalarMathOperators::temporal_accumulate(a, b, out, nullptr);
    };
    for (const bool channel0Fails : {false, true}) {
        SCOPED_TRACE(channel0Fails);
        prepare(2);
        inputs.setSignal(0, true);
        inputs.setSignal(1, true);
        runOk(2);
        // Created after the two good frames, which use the ordinary operators, so the count starts
        // at 0 in the frame under test.
        Counter counter;
        inputs.operators = {&ScalarMathOperators::magnitude, failsFromThirdCall, &counter};
        inputs.parameters.depth = {1.0f, 0.0f}; // channel 1's gains stay exactly 1
        // With this exponent a gain of 0.5 becomes 2, which is still finite, so channel 0 passes
        // unless its gain reaches 0.
        inputs.parameters.gainExponent = -1.0f;
        // An enormous selectivity overflows the weighting at the tone: channel 0's detection becomes
        // infinite, its gain 0, and that gain to the power -1 infinite.
        if (channel0Fails) inputs.selectivity[toneBin] = 1e30f;
        EXPECT_EQ(run(), channel0Fails ? SpectralFrame::non_finite_value : SpectralFrame::operator_failed);
    }
}

TEST_F(SpectralFrameTest, TimeConstantDecaysToTenPercentIn50Milliseconds) {
    frame.prepare({48000.0, 4096, 2048, 4, 2, 2}); // 93.75 frames per second
    EXPECT_EQ(frame.bins(), 2049u);
    // 50 ms are 93.75 * 0.05 = 4.6875 frames, so the constant itself is about 0.61 per frame.
    EXPECT_NEAR(std::pow(double(frame.time_constant()), 93.75 * 0.05), 0.1, 1e-6);
}

TEST_F(SpectralFrameTest, StereoLinkSharesTheMidLevel) {
    struct Case {
        float link;
        bool channel1Dips;
    };
    for (const Case& c : {Case{0.0f, false}, Case{1.0f, true}}) {
        prepare(2);
        inputs.parameters.stereoLink = c.link;
        inputs.setSignal(0, true);
        // Channel 1 gets no signal of its own, so a cut there can only come through the link, and
        // without the link its gains must be exactly 1.
        inputs.silence(1);
        runOk(6);
        if (c.channel1Dips) {
            // Full link leaves nothing of a channel's own level, so both lanes must hold equal
            // values in every bin.
            EXPECT_EQ(frame.lane(0).linkedLevel, frame.lane(1).linkedLevel);
            EXPECT_LT(gain(1, toneBin), 0.95f);
        } else {
            for (float g : frame.gains(1))
                ASSERT_EQ(g, 1.0f);
        }
        EXPECT_LT(gain(0, toneBin), 0.9f);
    }
}

TEST_F(SpectralFrameTest, OneChannelIgnoresStereoLinkAndSecondDepth) {
    std::vector<std::vector<float>> gains;
    for (float link : {0.0f, 1.0f}) {
        prepare(1);
        inputs.parameters.stereoLink = link;
        inputs.parameters.depth = {1.0f, 7.0f}; // the second depth is never looked at
        inputs.setSignal(0, true);
        runOk(4);
        // With a single channel there is nothing to link, so the linked level is just the smoothed
        // level. After the frame's swap that is in smoothedPrev.
        EXPECT_EQ(frame.lane(0).linkedLevel, frame.lane(0).smoothedPrev);
        // Copied out because the next round prepares the same frame again.
        gains.emplace_back(frame.gains(0).begin(), frame.gains(0).end());
    }
    EXPECT_EQ(gains[0], gains[1]);
    // The lane of an unused channel gets no storage.
    EXPECT_TRUE(frame.lane(1).gains.empty());
}

TEST_F(SpectralFrameTest, SuccessfulFrameExchangesBuffersInsteadOfCopying) {
    prepare(2);
    inputs.setSignal(0, true);
    const SpectralFrame::Lane& lane = frame.lane(1);
    // Addresses are noted here, not contents. The lane is held by reference, so after the frame
    // the same names show which storage each buffer has then.
    const float* work = lane.work.data();
    const float* gains = lane.gains.data();
    const float* smoothedNext = lane.smoothedNext.data();
    const float* followerNext = lane.followerNext.data();
    runOk(1);
    // Gains and work trade places, and the new levels and followers become the previous ones. A
    // caller that keeps a pointer into the gains must therefore fetch it again after every
    // successful frame.
    EXPECT_EQ(lane.gains.data(), work);
    EXPECT_EQ(lane.work.data(), gains);
    EXPECT_EQ(lane.smoothedPrev.data(), smoothedNext);
    EXPECT_EQ(lane.followerPrev.data(), followerNext);
}

TEST_F(SpectralFrameTest, FailedFrameKeepsThePreviousGainsAndHistory) {
    using Mutation = std::function<void(Inputs&, std::vector<Channel>&)>;
    struct Case {
        std::string name;
        Mutation mutate;
        int expected;
    };
    const auto failMagnitude = [](std::span<const std::complex<float>>, std::span<float>, void*) {
        return false;
    };
    const auto failAccumulate = [](std::span<const float>, std::span<const float>, std::span<float>, void*) {
        return false;
    };
    const auto nanMagnitude = [](std::span<const std::complex<float>> in, std::span<float> out, void* ctx) {
        ScalarMathOperators::magnitude(in, out, ctx);
        // Reports success but leaves a NaN behind, so the frame has to check an operator's output
        // and not just its return value.
        out[3] = nan;
        return true;
    };
    const auto negativeFollower = [](std::span<const float>, std::span<const float>, std::span<float> out,
                                     void*) {
        // A finite value can be refused too: a follower is never negative, and this one ends in
        // the same result as a NaN.
        out[5] = -1.0f;
        return true;
    };
    // The numbers are the results of process(): 2 for a missing operator, 3 for refused inputs, 4
    // for an operator that returned false and 5 for a computed value outside its valid range.
    const std::vector<Case> cases{
        {"missing magnitude operator", [](Inputs& in, auto&) { in.operators.magnitude = nullptr; }, 2},
        {"missing accumulate operator", [](Inputs& in, auto&) { in.operators.temporal_accumulate = nullptr; },
         2},
        {"infinite spectrum value",
         [](Inputs& in, auto&) {
             in.spectra[1][7] = {inf, 0.0f};
         },
         3},
        {"NaN imaginary part",
         [](Inputs& in, auto&) {
             in.spectra[0][0] = {0.0f, nan};
         },
         3},
        {"negative sensitivity", [](Inputs& in, auto&) { in.sensitivity[1][9] = -1.0f; }, 3},
        {"mode 2", [](Inputs& in, auto&) { in.parameters.mode = 2; }, 3},
        {"floor above 1", [](Inputs& in, auto&) { in.parameters.floor = 1.5f; }, 3},
        {"stereo link NaN", [](Inputs& in, auto&) { in.parameters.stereoLink = nan; }, 3},
        {"infinite detection scale", [](Inputs& in, auto&) { in.parameters.detectionScale = inf; }, 3},
        {"negative detection gain", [](Inputs& in, auto&) { in.parameters.detectionGain = -1.0f; }, 3},
        {"second depth above 1", [](Inputs& in, auto&) { in.parameters.depth[1] = 1.01f; }, 3},
        {"short attack table", [](Inputs& in, auto&) { in.attack.pop_back(); }, 3},
        {"positive feedback", [](Inputs& in, auto&) { in.baseline[4].feedback = 0.1f; }, 3},
        {"input gain above 1", [](Inputs& in, auto&) { in.detail[4].inputGain = 1.1f; }, 3},
        {"release rate NaN", [](Inputs& in, auto&) { in.release[0] = nan; }, 3},
        {"negative selectivity", [](Inputs& in, auto&) { in.selectivity[2] = -0.5f; }, 3},
        {"infinite correction", [](Inputs& in, auto&) { in.correction[2] = inf; }, 3},
        {"short spectrum",
         [](Inputs&, std::vector<Channel>& ch) { ch[1].spectrum = ch[1].spectrum.first(10); }, 3},
        {"one channel for two", [](Inputs&, std::vector<Channel>& ch) { ch.pop_back(); }, 3},
        {"magnitude operator fails", [&](Inputs& in, auto&) { in.operators.magnitude = failMagnitude; }, 4},
        {"accumulate operator fails",
         [&](Inputs& in, auto&) { in.operators.temporal_accumulate = failAccumulate; }, 4},
        {"magnitude NaN", [&](Inputs& in, auto&) { in.operators.magnitude = nanMagnitude; }, 5},
        {"negative follower", [&](Inputs& in, auto&) { in.operators.temporal_accumulate = negativeFollower; },
         5},
        {"gains pushed to infinity", [](Inputs& in, auto&) { in.parameters.gainExponent = -inf; }, 5},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(2);
        inputs.parameters.stereoLink = 0.3f;
        inputs.setSignal(0, true);
        inputs.setSignal(1, true);
        inputs.spectra[1][toneBin + 20] = {900.0f, 0.0f};
        runOk(4);
        // A full copy taken after four good frames, used as the reference for what the failed
        // frame must leave alone.
        const SpectralFrame before = frame;
        // Guards the comparison: if channel 1 had cut nothing, a frame wrongly reset to unity
        // gains would look unchanged.
        ASSERT_LT(gain(1, toneBin), 0.95f);

        Inputs failing = inputs;
        // Built from the copy, so the mutation never touches inputs and the last run() of the
        // round has valid data.
        std::vector<Channel> channels = failing.channels();
        c.mutate(failing, channels);
        EXPECT_EQ(frame.process(channels, failing.parameters, failing.arrays(), failing.operators),
                  c.expected);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Only the published gains and the history have to survive; the working buffers may
            // hold anything after a failure.
            EXPECT_EQ(frame.lane(ch).gains, before.lane(ch).gains);
            EXPECT_EQ(frame.lane(ch).smoothedPrev, before.lane(ch).smoothedPrev);
            EXPECT_EQ(frame.lane(ch).followerPrev, before.lane(ch).followerPrev);
        }
        // The next good frame carries on from the kept history.
        EXPECT_EQ(run(), SpectralFrame::ok);
    }
}

TEST_F(SpectralFrameTest, UnpreparedFrameRefusesToProcess) {
    // Tables of a sensible size for one channel, so the refusal is due to the frame and not to
    // empty inputs.
    inputs = Inputs(129, 1);
    EXPECT_EQ(run(), SpectralFrame::not_prepared);
    EXPECT_FALSE(frame.prepared());
}

TEST_F(SpectralFrameTest, InvalidGeometryThrowsAndKeepsTheFrame) {
    prepare(2);
    inputs.setSignal(0, true);
    runOk(3);
    // A copy of the values, to compare with after each refused geometry.
    const std::vector<float> gains = frame.lane(0).gains;

    // Starts from a valid geometry and changes one field, so each entry below is refused for that
    // one reason.
    auto with = [](auto change) {
        Geometry g = smallGeometry(2);
        change(g);
        return g;
    };
    const std::vector<Geometry> invalid{
        with([](Geometry& g) { g.fftSize = 4095; }),
        with([](Geometry& g) { g.fftSize = 0; }),
        with([](Geometry& g) { g.fftSize = 262144; }),
        with([](Geometry& g) { g.windowLength = 0; }),
        with([](Geometry& g) { g.windowLength = 257; }),
        with([](Geometry& g) { g.overlap = 0; }),
        with([](Geometry& g) { g.overlap = 65; }),
        with([](Geometry& g) { g.channels = 0; }),
        with([](Geometry& g) { g.channels = 3; }),
        with([](Geometry& g) { g.smoothingPasses = 65; }),
        with([](Geometry& g) { g.sampleRate = 0.0; }),
        with([](Geometry& g) { g.sampleRate = std::numeric_limits<double>::quiet_NaN(); }),
        with([](Geometry& g) { g.sampleRate = 1e300; }), // frame rate overflows float
    };
    for (const Geometry& g : invalid) {
        try {
            frame.prepare(g);
            ADD_FAILURE() << "accepted fftSize " << g.fftSize << " window " << g.windowLength;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "invalid spectral frame geometry");
        }
        // prepare() has to check the geometry before it touches any state, or a refused call would
        // leave the frame half changed.
        EXPECT_EQ(frame.bins(), 129u);
        EXPECT_EQ(frame.geometry().channels, 2u);
        EXPECT_EQ(frame.lane(0).gains, gains);
    }

    // The limits themselves are accepted.
    EXPECT_NO_THROW(frame.prepare({1.0, 2, 2, 64, 1, 64}));
    // The largest FFT size, with a window that fills it, no overlap between frames and no
    // smoothing passes.
    EXPECT_NO_THROW(frame.prepare({96000.0, 131072, 131072, 1, 2, 0}));
}

TEST_F(SpectralFrameTest, ResetRestoresUnityGainsAndSilence) {
    prepare(2);
    inputs.setSignal(0, true);
    inputs.setSignal(1, true);
    runOk(5);
    // Clears the history but keeps the geometry, so the frame can process again without another
    // prepare().
    frame.reset();
    for (std::size_t c = 0; c < 2; ++c) {
        const SpectralFrame::Lane& lane = frame.lane(c);
        for (float g : lane.gains)
            ASSERT_EQ(g, 1.0f);
        for (float v : lane.smoothedPrev)
            ASSERT_EQ(v, 0.0f);
        for (float v : lane.followerPrev)
            ASSERT_EQ(v, 0.0f);
    }
    // Silence brings out leftovers: any level or follower that survived the reset would pull a
    // gain below 1.
    inputs.silence(0);
    inputs.silence(1);
    runOk(1);
    for (float g : frame.gains(0))
        ASSERT_EQ(g, 1.0f);
}

TEST_F(SpectralFrameTest, ProcessDoesNotAllocate) {
    for (std::uint32_t mode : {0u, 1u}) {
        prepare(2, mode);
        inputs.setSignal(0, true);
        inputs.setSignal(1, true);
        // The channel list and the tables are set up before counting starts, because building the
        // list allocates.
        const auto channels = inputs.channels();
        const Arrays arrays = inputs.arrays();
        // Opened after prepare(), so only the four process() calls and their checks are counted.
        zrv::testing::AllocationScope scope;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(frame.process(channels, inputs.parameters, arrays, inputs.operators),
                      SpectralFrame::ok);
        EXPECT_EQ(scope.count(), 0u);
    }
}

} // namespace
} // namespace zrv::ferrin::frame
