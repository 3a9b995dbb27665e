/*
 * Checks the core engine's output sample by sample against a reference built from the delayed
 * input and a Stage run on its own. runCore and runChain feed a signal in calls of up to 256
 * samples, and the tests combine the chain's result with the dry signal, late by latency()
 * samples. Comparisons are mainly exact, so both sides must see the same float samples and the
 * same depth. An engine has to be prepared before it processes, and its delay and ramp state
 * carries over between calls until it is reset or prepared again.
 */
#include "engine/core_engine.h"

#include "tests/engine/signals.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zrv::monodial {
namespace {

using Signal = std::vector<std::vector<double>>;
constexpr std::int32_t kBlock = 256;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the core engine in calls of kBlock samples with one Amount and Bypass.
Signal runCore(CoreEngine& core, const Signal& in, double amount, bool bypass, std::int32_t channels = 2) {
    const std::size_t length = in[0].size();
    Signal out = testing::constant(length);
    for (std::size_t start = 0; start < length; start += kBlock) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
        const double* inputs[2] = {in[0].data() + start, in[1].data() + start};
        double* outputs[2] = {out[0].data() + start, channels == 2 ? out[1].data() + start : nullptr};
        core.process(inputs, outputs, n, amount, bypass);
    }
    return out;
}

// The chain on its own, fed what the core engine feeds it.
Signal runChain(double rate, const Signal& in, double chainAmount) {
    // A new stage for each run starts without history, matching a core engine that has just been
    // prepared or reset.
    Stage stage;
    EXPECT_TRUE(stage.prepare(rate, kBlock));
    const std::size_t length = in[0].size();
    std::vector<float> left(length), right(length), outLeft(length), outRight(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The chain takes float, so the samples are narrowed before it and widened after it.
        // Widening loses nothing, which lets the tests compare its output with the engine's
        // doubles exactly.
        left[i] = static_cast<float>(in[0][i]);
        right[i] = static_cast<float>(in[1][i]);
    }
    for (std::size_t start = 0; start < length; start += kBlock) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
        const float* inputs[2] = {left.data() + start, right.data() + start};
        float* outputs[2] = {outLeft.data() + start, outRight.data() + start};
        stage.process(inputs, outputs, n, chainAmount);
    }
    Signal out = testing::constant(length);
    for (std::size_t i = 0; i < length; ++i) {
        out[0][i] = static_cast<double>(outLeft[i]);
        out[1][i] = static_cast<double>(outRight[i]);
    }
    return out;
}

double delayed(const std::vector<double>& x, std::size_t i, std::size_t delay) {
    // With delay 2048, sample 2047 is still silence and sample 2048 is x[0].
    return i < delay ? 0.0 : x[i - delay];
}

// One preparation and what it must report. In the accepted rows the tail is the latency plus one
// second of samples, such as 2048 + 48000 = 50048, and the ramp is 5 ms rounded to a whole sample,
// 220.5 becoming 221 at 44100 Hz. Refused rows expect zero latency and tail.
struct PrepareCase {
    double rate;
    std::int32_t maxBlock;
    std::int32_t channels;
    bool ok;
    std::int32_t latency;
    std::int32_t tail;
    std::int32_t ramp;
};

class CorePrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(CorePrepare, ReportsLatencyTailAndRampOrRefuses) {
    const PrepareCase c = GetParam();
    CoreEngine core;
    ASSERT_EQ(core.prepare(c.rate, c.maxBlock, c.channels), c.ok);
    EXPECT_EQ(core.isPrepared(), c.ok);
    EXPECT_EQ(core.latency(), c.latency);
    EXPECT_EQ(core.tail(), c.tail);
    if (c.ok) {
        EXPECT_EQ(core.rampSamples(), c.ramp);
    }
    if (!c.ok) {
        // Unprepared: the output is left as it is.
        std::vector<double> in(32, 0.25), out(32, 3.0);
        // Input 0.25 and the preset 3.0 differ from each other and from zero, so copying the input
        // or writing silence would both be noticed.
        const double* inputs[2] = {in.data(), in.data()};
        double* outputs[2] = {out.data(), out.data()};
        core.process(inputs, outputs, 32, 0.5, false);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double x) { return x == 3.0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Setups, CorePrepare,
    ::testing::Values(PrepareCase{44100.0, 512, 2, true, 2048, 46148, 221},
                      PrepareCase{48000.0, 512, 2, true, 2048, 50048, 240},
                      PrepareCase{48000.0, 1, 1, true, 2048, 50048, 240},
                      PrepareCase{88200.0, 4096, 2, true, 4096, 92296, 441},
                      PrepareCase{96000.0, 2048, 1, true, 4096, 100096, 480},
                      PrepareCase{22050.0, 512, 2, false, 0, 0, 0}, PrepareCase{48000.0, 0, 2, false, 0, 0, 0},
                      PrepareCase{48000.0, 512, 0, false, 0, 0, 0}, PrepareCase{48000.0, 512, 3, false, 0, 0, 0},
                      PrepareCase{kNaN, 512, 2, false, 0, 0, 0}));

// Without bypass, a finite amount is limited to 0 to 1; wet is then min(1, 2 * amount) and the
// depth max(0.5, amount), so 0.25 gives wet 0.5 at depth 0.5. Bypass sets wet to 0 but leaves the
// depth at 0.8, and NaN counts as the centre, 0.5.
struct MixCase {
    const char* name;
    double amount;
    bool bypass;
    double wet;         // expected wet weight
    double chainAmount; // what the chain must see
};

class CoreMix : public ::testing::TestWithParam<MixCase> {};

// Lower half of the knob: a mix of the aligned dry signal and the chain at depth 0. Upper half: the chain
// alone, with the depth following the knob. Bypass: dry, with the chain still running.
TEST_P(CoreMix, MixesAlignedDryWithTheChain) {
    const MixCase c = GetParam();
    constexpr double kRate = 48000.0;
    const Signal in = testing::toneBursts(12000, 11, kRate, 3000);
    CoreEngine core;
    ASSERT_TRUE(core.prepare(kRate, kBlock, 2));
    const Signal out = runCore(core, in, c.amount, c.bypass);
    const Signal wet = runChain(kRate, in, c.chainAmount);
    const std::size_t latency = static_cast<std::size_t>(core.latency());
    std::size_t mismatches = 0;
    for (int ch = 0; ch < 2; ++ch) {
        for (std::size_t i = 0; i < in[0].size(); ++i) {
            const double dry = delayed(in[ch], i, latency);
            // Weights 0 and 1 have their own branches because dry + 1.0 * (wet - dry) can differ
            // from wet in the last bit, and the comparison is exact.
            const double expected = c.wet == 0.0   ? dry
                                    : c.wet == 1.0 ? wet[ch][i]
                                                   : dry + c.wet * (wet[ch][i] - dry);
            // The counter advances for each mismatch, while just the first five are printed, so a
            // broken mix does not flood the log.
            if (out[ch][i] != expected && mismatches++ < 5)
                ADD_FAILURE() << c.name << " channel " << ch << " sample " << i << ": " << out[ch][i]
                              << " != " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Amounts, CoreMix,
                         ::testing::Values(MixCase{"fully dry", 0.0, false, 0.0, 0.5},
                                           MixCase{"half way", 0.25, false, 0.5, 0.5},
                                           MixCase{"centre", 0.5, false, 1.0, 0.5},
                                           MixCase{"full depth", 1.0, false, 1.0, 1.0},
                                           MixCase{"bypassed", 0.8, true, 0.0, 0.8},
                                           MixCase{"not finite", kNaN, false, 1.0, 0.5},
                                           MixCase{"below range", -3.0, false, 0.0, 0.5},
                                           MixCase{"above range", 7.0, false, 1.0, 1.0}),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in parameter
                             // names, so the spaces are replaced.
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

class CoreRamp : public ::testing::TestWithParam<double> {};

// Bypass ramps linearly to the aligned dry signal in exactly rampLength samples, ends exactly on dry, and
// ramps back the same way.
TEST_P(CoreRamp, BypassRampsInExactlyRampLengthSamples) {
    const double rate = GetParam();
    CoreEngine core;
    ASSERT_TRUE(core.prepare(rate, kBlock, 2));
    const std::size_t ramp = static_cast<std::size_t>(core.rampSamples());
    const std::size_t latency = static_cast<std::size_t>(core.latency());
    // At 48000 Hz the latency is 2048 and the ramp 240: the signal has 3008 samples, bypass goes
    // on at 2168 and off at 2648. Both switches come after the latency, where the dry signal is no
    // longer silence, and 360 samples remain for the way back.
    const std::size_t length = latency + 4 * ramp;
    const Signal in = testing::noise(length, 5, 0.4);
    const Signal wet = runChain(rate, in, 0.5);

    Signal out = testing::constant(length);
    const std::size_t switchOn = latency + ramp / 2;
    const std::size_t switchOff = switchOn + 2 * ramp;
    for (std::size_t i = 0; i < length; ++i) {
        // One-sample calls, so the switch lands exactly where the test puts it.
        const double* inputs[2] = {&in[0][i], &in[1][i]};
        double* outputs[2] = {&out[0][i], &out[1][i]};
        // Amount 0.5 means fully wet at depth 0.5, so the ramp starts from weight 1. The wet
        // reference was made in blocks of 256, so the chain's output must not depend on the call
        // size.
        core.process(inputs, outputs, 1, 0.5, i >= switchOn && i < switchOff);
    }
    for (std::size_t k = 0; k < 2 * ramp; ++k) {
        const std::size_t i = switchOn + k;
        const double dry = delayed(in[0], i, latency);
        const double w = wet[0][i];
        // Step k is bypassed sample number k + 1, and the weight already moves on the first one.
        // With a ramp of 240, step 0 has weight 239 / 240 and step 239 is the first to equal dry.
        if (k + 1 >= ramp) {
            ASSERT_EQ(out[0][i], dry) << "ramp to dry must end after " << ramp << " samples, at step " << k;
        } else {
            ASSERT_NE(out[0][i], dry) << "step " << k;
            // Solves the mix for its wet weight. Where wet and dry nearly meet, the division
            // magnifies rounding errors, so the check needs a gap above 1e-3.
            const double t = (out[0][i] - dry) / (w - dry);
            if (std::abs(w - dry) > 1e-3) {
                EXPECT_NEAR(t, 1.0 - static_cast<double>(k + 1) / ramp, 1e-9) << k;
            }
        }
    }
    // The second bound is the one that ends this loop, since about 1.5 ramps of signal are left
    // after switchOff.
    for (std::size_t k = 0; k < 2 * ramp && switchOff + k < length; ++k) {
        const std::size_t i = switchOff + k;
        if (k + 1 >= ramp) {
            ASSERT_EQ(out[0][i], wet[0][i]) << "ramp back to wet, step " << k;
        } else {
            ASSERT_NE(out[0][i], wet[0][i]) << "step " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, CoreRamp, ::testing::Values(44100.0, 48000.0, 96000.0));

TEST(CoreEngine, FirstCallAfterResetWithBypassIsDryAtOnce) {
    constexpr double kRate = 48000.0;
    const Signal in = testing::noise(3000, 21, 0.3);
    CoreEngine core;
    ASSERT_TRUE(core.prepare(kRate, kBlock, 2));
    // Leaves the engine fully wet, with old input in its delay. A ramp carried on from there, or
    // old samples in the first 2048 outputs, would break the exact comparison below.
    runCore(core, in, 1.0, false);
    for (int pass = 0; pass < 2; ++pass) { // after a reset, and after a fresh preparation
        if (pass == 0) {
            core.reset();
        } else {
            ASSERT_TRUE(core.prepare(kRate, kBlock, 2));
        }
        const Signal out = runCore(core, in, 1.0, true);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < in[0].size(); ++i)
                ASSERT_EQ(out[ch][i], delayed(in[ch], i, 2048)) << "pass " << pass << " sample " << i;
    }
}

// A mono core engine writes only channel 0, and the chain hears the signal on both of its channels.
TEST(CoreEngine, MonoFeedsBothChainChannels) {
    constexpr double kRate = 48000.0;
    Signal in = testing::toneBursts(8000, 3, kRate, 3000);
    // The stereo engine gets the same signal twice, which is what the mono one must give its chain
    // by itself. Its second input is null and its second output holds 9.0, to show that this
    // channel is neither needed nor written.
    in[1] = in[0];
    CoreEngine mono, stereo;
    ASSERT_TRUE(mono.prepare(kRate, kBlock, 1));
    ASSERT_TRUE(stereo.prepare(kRate, kBlock, 2));

    const std::size_t length = in[0].size();
    std::vector<double> monoOut(length), untouched(length, 9.0);
    for (std::size_t start = 0; start < length; start += kBlock) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
        const double* inputs[2] = {in[0].data() + start, nullptr};
        double* outputs[2] = {monoOut.data() + start, untouched.data() + start};
        mono.process(inputs, outputs, n, 0.9, false);
    }
    const Signal stereoOut = runCore(stereo, in, 0.9, false);
    EXPECT_EQ(monoOut, stereoOut[0]);
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](double x) { return x == 9.0; }));
}

// Missing input and non-finite samples are silence on both the dry and the wet path; the float entry point
// behaves like the double one.
TEST(CoreEngine, MissingAndNonFiniteInputIsSilence) {
    constexpr double kRate = 48000.0;
    const std::size_t length = 4500;
    Signal clean = testing::toneBursts(length, 8, kRate, 2000);
    Signal dirty = clean;
    // The step 397 is odd, so the left channel alternates between -inf at 100 and +inf at 497
    // while the right gets NaN. Amount 0.3 gives a wet weight of 0.6, so a bad sample on either
    // path would show.
    for (std::size_t i = 100; i < length; i += 397) {
        clean[0][i] = clean[1][i] = 0.0;
        dirty[0][i] = (i % 2) ? kInf : -kInf;
        dirty[1][i] = kNaN;
    }
    CoreEngine a, b;
    ASSERT_TRUE(a.prepare(kRate, kBlock, 2));
    ASSERT_TRUE(b.prepare(kRate, kBlock, 2));
    const Signal expected = runCore(a, clean, 0.3, false);
    const Signal got = runCore(b, dirty, 0.3, false);
    EXPECT_EQ(got, expected);

    // A null input array, or null channels, reads as zeros.
    const Signal zeros = testing::constant(length);
    a.reset();
    b.reset();
    const Signal fromZeros = runCore(a, zeros, 0.7, false);
    Signal fromNull = testing::constant(length);
    for (std::size_t start = 0; start < length; start += kBlock) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
        const double* nullChannels[2] = {nullptr, nullptr};
        double* outputs[2] = {fromNull[0].data() + start, fromNull[1].data() + start};
        // Blocks at 0, 512 and so on pass an array of null channels, those at 256, 768 and so on a
        // null array.
        b.process(start % (2 * kBlock) ? nullptr : nullChannels, outputs, n, 0.7, false);
    }
    EXPECT_EQ(fromNull, fromZeros);

    // Float entry point: same result as the double one, rounded once.
    CoreEngine f;
    ASSERT_TRUE(f.prepare(kRate, kBlock, 2));
    a.reset();
    // The double reference is fed samples already rounded to float, so both engines start from the
    // same values. The float engine gets the dirty signal, whose bad samples must again act as the
    // zeros in clean.
    Signal rounded = clean;
    for (auto& channel : rounded)
        for (double& x : channel) x = static_cast<double>(static_cast<float>(x));
    const Signal reference = runCore(a, rounded, 0.3, false);
    std::vector<std::vector<float>> in(2, std::vector<float>(length)), out(2, std::vector<float>(length));
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < length; ++i) in[ch][i] = static_cast<float>(dirty[ch][i]);
    for (std::size_t start = 0; start < length; start += kBlock) {
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(kBlock, length - start));
        const float* inputs[2] = {in[0].data() + start, in[1].data() + start};
        float* outputs[2] = {out[0].data() + start, out[1].data() + start};
        f.process(inputs, outputs, n, 0.3, false);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t i = 0; i < length; ++i)
            ASSERT_EQ(out[ch][i], static_cast<float>(reference[ch][i])) << ch << " " << i;
}

TEST(CoreEngine, ProcessAllocatesNothingAfterPreparation) {
    CoreEngine core;
    ASSERT_TRUE(core.prepare(48000.0, 2048, 2));
    const Signal in = testing::noise(2048, 4);
    Signal out = testing::constant(2048);
    std::vector<std::vector<float>> inF(2, std::vector<float>(2048, 0.1f)), outF = inF;
    const double* inputs[2] = {in[0].data(), in[1].data()};
    double* outputs[2] = {out[0].data(), out[1].data()};
    const float* inputsF[2] = {inF[0].data(), inF[1].data()};
    float* outputsF[2] = {outF[0].data(), outF[1].data()};
    std::size_t allocations = 0;
    {
        zrv::testing::AllocationScope scope;
        // The loop takes the amount from 0 to 1.05, past the centre and the upper limit, and
        // bypass goes on in one double call at i = 3, so ramps in both directions run inside the
        // scope.
        for (int i = 0; i < 8; ++i) {
            core.process(inputs, outputs, 2048, i * 0.15, i == 3);
            core.process(inputsF, outputsF, 700, 0.9, false);
        }
        core.reset();
        core.process(inputs, outputs, 1000, 0.2, true);
        // Read inside the scope, before the EXPECT macro can allocate on its own.
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0u);
}

} // namespace
} // namespace zrv::monodial
