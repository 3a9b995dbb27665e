/*
 * Checks a stereo TesselStage from outside, through the samples it writes and the snapshot
 * controlState() returns. Tests prepare a stage for a rate and block limit, then feed seeded noise
 * through run(), which shifts the channel pointers and calls process with a detector and a depth
 * value. Most sound checks compare two stages sample for sample without tolerance, so a stage must
 * be fully deterministic and must not depend on how its input is cut into calls. The stage keeps
 * state between calls, so tests use a new stage or reset() wherever history would change the
 * result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "vocal_stage/tessel_stage.h"

namespace zrv::sonvex {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Compared with the whole text of the exception, so a change in wording, spacing or punctuation on
// either side fails the refusal test.
const std::string rateMessage = "TesselStage supports verified 44.1/48/88.2/96k rates and blocks up to65536";

// Deterministic broadband test signal in -0.5 ... 0.5.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (float& x : v) {
        // Unsigned arithmetic wraps modulo 2^32, so the same seed gives the same sequence on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves an integer from 0 to 16777215, which a float holds
        // exactly. Dividing by 2^24 gives 0 up to but not including 1, so 0.5 itself is never
        // reached.
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

struct Stereo {
    std::vector<float> left, right;
    // A non-zero fill lets a test tell samples the stage wrote as silence from samples it left
    // alone.
    explicit Stereo(std::size_t n, float fill = 0.0f) : left(n, fill), right(n, fill) {}
};

// Nothing is bounds-checked: the inputs given and both outputs must hold at least offset + frames
// samples. The stage carries its state over, so successive offsets form one continuous stream.
void run(TesselStage& stage, const std::vector<float>* inL, const std::vector<float>* inR, Stereo& out,
         std::size_t offset, std::int32_t frames, double detector, double depth) {
    // A missing channel must reach process as a true null pointer, so the offset is added only to
    // channels that exist.
    const float* in[2] = {inL ? inL->data() + offset : nullptr, inR ? inR->data() + offset : nullptr};
    float* o[2] = {out.left.data() + offset, out.right.data() + offset};
    stage.process(in, o, frames, detector, depth);
}

TEST(TesselStagePrepare, SupportedRatesAndBlocks) {
    struct Case {
        double rate;
        std::int32_t block;
        std::int32_t latency;
        std::int32_t hop;
        // Matches exp(-hop / (rate * 0.035)): 512 / 44100 is 11.61 ms, and exp(-11.61 / 35) is
        // 0.71769. Doubling both rate and hop leaves the time per hop unchanged, so 88.2k shares
        // the value of 44.1k and 96k that of 48k.
        float coefficient;
    };
    // The blocks 65536 and 1 are the two ends of the accepted range.
    const Case cases[] = {{44100, 65536, 2048, 512, 0.71769f},
                          {48000, 512, 2048, 512, 0.73730f},
                          {88200, 2048, 4096, 1024, 0.71769f},
                          {96000, 1, 4096, 1024, 0.73730f}};
    for (const Case& c : cases) {
        TesselStage stage;
        ASSERT_NO_THROW(stage.prepare(c.rate, c.block)) << c.rate;
        EXPECT_EQ(stage.latency(), c.latency) << c.rate;
        const TesselStage::ControlState s = stage.controlState();
        EXPECT_TRUE(s.prepared);
        EXPECT_EQ(s.updateInterval, c.hop);
        EXPECT_EQ(s.maxBlock, c.block);
        EXPECT_NEAR(s.depthCoefficient, c.coefficient, 1e-5f) << c.rate;
        // 10^(89.5 / 20) is about 29853.8.
        EXPECT_NEAR(s.baseScale, 29853.8f, 1.0f); // 89.5 dB
        EXPECT_EQ(s.detectionScale, s.baseScale);
        EXPECT_EQ(s.gainExponent, 1.0f);
        EXPECT_EQ(s.mix, 0.0f);
        // NaN marks that no update has run yet. It is unequal even to itself, so it has to be
        // tested with isnan.
        EXPECT_TRUE(std::isnan(s.lastMixDrive));
    }
}

TEST(TesselStagePrepare, RefusesOtherRatesAndBlocksAndKeepsTheOldStage) {
    struct Case {
        double rate;
        std::int32_t block;
    };
    // 44100.5 shows that a rate is not rounded to a supported neighbour, and 65537 is one past the
    // largest block. NaN fails every ordinary comparison, so a plain range check could let it
    // through.
    const Case cases[] = {{44100.5, 512}, {192000, 512}, {0, 512},      {nan, 512},
                          {-44100, 512},  {48000, 0},    {48000, 65537}, {48000, -1}};

    TesselStage reference;
    reference.prepare(44100, 512);
    const std::vector<float> in = noise(4096, 7);
    Stereo expected(in.size());
    // The 4096 samples are twice the 2048-sample latency, so the comparison covers delayed sound
    // as well as the initial silence.
    for (std::size_t i = 0; i < in.size(); i += 512) run(reference, &in, &in, expected, i, 512, 0.5, 1.0);

    for (const Case& c : cases) {
        TesselStage stage;
        stage.prepare(44100, 512);
        try {
            stage.prepare(c.rate, c.block);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << c.rate << " / " << c.block;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), rateMessage);
        }
        EXPECT_EQ(stage.latency(), 2048);
        Stereo out(in.size());
        for (std::size_t i = 0; i < in.size(); i += 512) run(stage, &in, &in, out, i, 512, 0.5, 1.0);
        // Equal samples prove more than an equal latency: a refused 48000 request would also
        // report 2048, but its different depth coefficient belongs to another configuration.
        EXPECT_EQ(out.left, expected.left) << c.rate << " / " << c.block;
        EXPECT_EQ(out.right, expected.right);
    }

    TesselStage unprepared;
    EXPECT_THROW(unprepared.prepare(192000, 512), std::invalid_argument);
    EXPECT_FALSE(unprepared.controlState().prepared);
    EXPECT_EQ(unprepared.latency(), 0);
}

TEST(TesselStagePrepare, ReprepareReplacesTheConfiguration) {
    TesselStage stage;
    stage.prepare(44100, 512);
    // The second rate differs in latency, hop and block limit, so any value left from the first
    // prepare would show.
    stage.prepare(96000, 256);
    EXPECT_EQ(stage.latency(), 4096);
    EXPECT_EQ(stage.controlState().maxBlock, 256);
    EXPECT_EQ(stage.controlState().updateInterval, 1024);
}

TEST(TesselStageProcess, UnpreparedAndMovedFromStagesOutputSilence) {
    TesselStage unprepared;
    TesselStage prepared;
    prepared.prepare(48000, 512);
    // The source is used again below on purpose: after the move it must behave like a stage that
    // was never prepared, while the new object keeps the latency.
    TesselStage moved(std::move(prepared));
    EXPECT_EQ(moved.latency(), 2048);

    const std::vector<float> in = noise(300, 3);
    for (TesselStage* stage : {&unprepared, &prepared}) {
        Stereo out(in.size(), 9.0f);
        run(*stage, &in, &in, out, 0, 300, 1.0, 1.0);
        EXPECT_EQ(out.left, std::vector<float>(300, 0.0f));
        EXPECT_EQ(out.right, std::vector<float>(300, 0.0f));
        EXPECT_EQ(stage->latency(), 0);
        // Has no expectation of its own; reset must simply be harmless without a configuration.
        stage->reset();
    }
}

TEST(TesselStageProcess, NothingHappensForEmptyCalls) {
    TesselStage stage;
    stage.prepare(44100, 512);
    Stereo out(8, 9.0f);
    const std::vector<float> in(8, 0.25f);
    run(stage, &in, &in, out, 0, 0, 1.0, 1.0);
    // A negative count is treated like zero: the outputs keep their 9.0 and no depth update is
    // counted.
    run(stage, &in, &in, out, 0, -5, 1.0, 1.0);
    EXPECT_EQ(out.left, std::vector<float>(8, 9.0f));
    EXPECT_EQ(stage.controlState().depthUpdates, 0u);
    EXPECT_TRUE(std::isnan(stage.controlState().lastMixDrive));
}

// A one-pole depth of 35 ms, evaluated once per hop.
TEST(TesselStageDepth, JumpsAfterResetThenDecaysPerHopAndSnapsToZero) {
    TesselStage stage;
    stage.prepare(44100, 2048);
    const float base = stage.controlState().baseScale;
    const std::vector<float> in = noise(512, 5);
    Stereo out(512);

    // 512 frames are exactly one hop at 44.1k, so each run in this test causes one update and the
    // state can be checked hop by hop.
    run(stage, &in, &in, out, 0, 512, 1.0, 1.0);
    TesselStage::ControlState s = stage.controlState();
    EXPECT_EQ(s.smoothedDepth, 1.0f);
    // 27 dB is a factor of 10^(27 / 20), about 22.39, over the base scale.
    EXPECT_NEAR(s.detectionScale / base, std::pow(10.0f, 1.35f), 1e-3f); // +27 dB
    EXPECT_EQ(s.gainExponent, 4.0f);
    EXPECT_EQ(s.mix, 1.0f);

    const float coefficient = s.depthCoefficient;
    float expected = 1.0f;
    int hops = 0;
    // The limit of 100 ends the loop if the depth never reaches zero.
    while (s.smoothedDepth > 0.0f && hops < 100) {
        run(stage, &in, &in, out, 0, 512, 1.0, 0.0);
        s = stage.controlState();
        ++hops;
        // With a target of 0 the one-pole step reduces to a multiplication by the coefficient: 1,
        // 0.71769, 0.51508 and so on.
        expected = expected * coefficient;
        // Multiplication alone would leave a tiny remainder for a long time; below 1e-6 the stage
        // must report exactly 0.
        if (expected < 1e-6f) {
            EXPECT_EQ(s.smoothedDepth, 0.0f) << "hop " << hops;
            break;
        }
        EXPECT_NEAR(s.smoothedDepth, expected, 1e-6f) << "hop " << hops;
        EXPECT_NEAR(s.gainExponent, 3.0f * expected + 1.0f, 1e-5f);
    }
    EXPECT_EQ(hops, 42); // 0.71769^42 < 1e-6 < 0.71769^41
    EXPECT_EQ(s.detectionScale, base);
    EXPECT_EQ(s.gainExponent, 1.0f);

    // The next update after a reset is unsmoothed again.
    stage.reset();
    EXPECT_EQ(stage.controlState().detectionScale, base);
    // Smoothing up from 0 would give 0.4 * (1 - 0.71769), about 0.113, so reading 0.4 proves the
    // jump.
    run(stage, &in, &in, out, 0, 512, 0.5, 0.4);
    EXPECT_FLOAT_EQ(stage.controlState().smoothedDepth, 0.4f);
}

TEST(TesselStageDepth, TargetFollowsTheDetectorDrive) {
    struct Case {
        double detector;
        double depth;
        float target;
        float mixDrive;
    };
    // A positive finite detector passes the depth on, limited to 1; a zero, negative, NaN or
    // infinite one makes the target 0. Infinity is thus rejected, not limited to 1 as 2.0 is.
    // Depth also lifts the mix drive: 0.25 becomes 0.8999 at target 1, while 0.5 stays 0.5 at
    // target 0.
    const Case cases[] = {
        {0.0, 1.0, 0.0f, 0.0f},  {nan, 1.0, 0.0f, 0.0f},    {0.5, nan, 0.0f, 0.5f},
        {2.0, 0.3, 0.3f, 1.0f},  {-1.0, 1.0, 0.0f, 0.0f},   {0.25, 1.0, 1.0f, 0.8999f},
        {0.25, 7.0, 1.0f, 0.8999f}, {std::numeric_limits<double>::infinity(), 1.0, 0.0f, 0.0f},
    };
    const std::vector<float> in = noise(64, 9);
    for (const Case& c : cases) {
        // A new stage per row makes its first update unsmoothed, so the smoothed depth equals the
        // target after only 64 frames.
        TesselStage stage;
        stage.prepare(44100, 512);
        Stereo out(64);
        run(stage, &in, &in, out, 0, 64, c.detector, c.depth);
        const TesselStage::ControlState s = stage.controlState();
        EXPECT_EQ(s.depthTarget, c.target) << c.detector << " / " << c.depth;
        EXPECT_EQ(s.smoothedDepth, c.target);
        EXPECT_NEAR(s.lastMixDrive, c.mixDrive, 1e-4f) << c.detector << " / " << c.depth;
        EXPECT_NEAR(s.mix, s.lastMixDrive, 1e-6f);
    }
}

TEST(TesselStageDepth, ChunksNeverCrossAnUpdateBoundary) {
    TesselStage stage;
    stage.prepare(44100, 2048);
    const std::vector<float> in = noise(1100, 11);
    Stereo out(1100);
    stage.reset();
    run(stage, &in, &in, out, 0, 1000, 0.5, 1.0); // 512 + 488
    EXPECT_EQ(stage.controlState().depthUpdates, 2u);
    // 488 samples of the second hop are used, leaving 512 - 488 = 24.
    EXPECT_EQ(stage.controlState().updateCountdown, 24);
    // Stops one sample short of the boundary, so no further update may run yet.
    run(stage, &in, &in, out, 1000, 23, 0.5, 1.0);
    EXPECT_EQ(stage.controlState().depthUpdates, 2u);
    run(stage, &in, &in, out, 1023, 2, 0.5, 1.0); // the update falls between these two samples
    EXPECT_EQ(stage.controlState().depthUpdates, 3u);
    // The first sample ends the old hop, the update starts a new one, and the second sample takes
    // its count from 512 to 511.
    EXPECT_EQ(stage.controlState().updateCountdown, 511);

    // A small block limit splits further but keeps the same boundaries.
    TesselStage small;
    small.prepare(44100, 100);
    Stereo out2(1100);
    // One call may exceed the prepared block limit; process has to divide the 1000 frames itself.
    run(small, &in, &in, out2, 0, 1000, 0.5, 1.0);
    EXPECT_EQ(small.controlState().depthUpdates, 2u);
    EXPECT_EQ(small.controlState().updateCountdown, 24);
    EXPECT_TRUE(std::equal(out2.left.begin(), out2.left.begin() + 1000, out.left.begin()))
        << "the block limit must not change the result";
}

TEST(TesselStageProcess, BlockSplittingDoesNotChangeTheOutput) {
    const std::vector<float> left = noise(6000, 1);
    const std::vector<float> right = noise(6000, 2);
    TesselStage whole;
    whole.prepare(48000, 6000);
    Stereo a(6000);
    run(whole, &left, &right, a, 0, 6000, 0.7, 0.8);

    TesselStage pieces;
    pieces.prepare(48000, 6000);
    Stereo b(6000);
    std::size_t at = 0;
    // The first three pieces add up to 512 and end exactly on a hop; the later ones cross hop
    // boundaries at uneven places. Together they make 6000.
    for (std::int32_t n : {1, 17, 494, 1000, 2048, 2440}) {
        run(pieces, &left, &right, b, at, n, 0.7, 0.8);
        at += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(at, 6000u);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(TesselStageProcess, NullPointersAndAliasing) {
    const std::vector<float> left = noise(4096, 21);
    const std::vector<float> right = noise(4096, 22);
    auto fresh = [] {
        TesselStage s;
        s.prepare(44100, 1024);
        return s;
    };

    TesselStage both = fresh();
    // Serves as the expected result for both the mono case and the in-place case, which feed the
    // same signal to both channels.
    Stereo dual(4096);
    run(both, &left, &left, dual, 0, 4096, 0.6, 1.0);

    // Missing right input: the left input feeds both channels.
    TesselStage mono = fresh();
    Stereo monoOut(4096);
    run(mono, &left, nullptr, monoOut, 0, 4096, 0.6, 1.0);
    EXPECT_EQ(monoOut.left, dual.left);
    EXPECT_EQ(monoOut.right, dual.right);

    // Missing left input: silence on the left, the right input on the right.
    TesselStage rightOnly = fresh();
    // The fill of 3.0 would remain visible if the left output were skipped instead of rendered
    // from silence.
    Stereo rightOut(4096, 3.0f);
    run(rightOnly, nullptr, &right, rightOut, 0, 4096, 0.6, 1.0);
    TesselStage reference = fresh();
    const std::vector<float> silence(4096, 0.0f);
    Stereo referenceOut(4096);
    run(reference, &silence, &right, referenceOut, 0, 4096, 0.6, 1.0);
    EXPECT_EQ(rightOut.left, referenceOut.left);
    EXPECT_EQ(rightOut.right, referenceOut.right);

    // A missing output is not written: processed in place, the buffer of the missing channel keeps its input
    // and the present channel is what it would be with both outputs.
    TesselStage reference2 = fresh();
    Stereo distinct(4096);
    run(reference2, &left, &right, distinct, 0, 4096, 0.6, 1.0);
    for (int missing : {0, 1}) {
        TesselStage oneOut = fresh();
        // Copied anew in each pass, because processing in place overwrites the channel that has an
        // output.
        std::vector<float> buffers[2] = {left, right};
        const float* in[2] = {buffers[0].data(), buffers[1].data()};
        float* out[2] = {buffers[0].data(), buffers[1].data()};
        out[missing] = nullptr;
        oneOut.process(in, out, 4096, 0.6, 1.0);
        EXPECT_EQ(buffers[missing], missing == 0 ? left : right) << "missing output " << missing;
        EXPECT_EQ(buffers[1 - missing], missing == 0 ? distinct.right : distinct.left) << "missing output " << missing;
    }

    // In place.
    TesselStage inPlace = fresh();
    std::vector<float> bufL = left;
    std::vector<float> bufR = left;
    const float* ip[2] = {bufL.data(), bufR.data()};
    float* op[2] = {bufL.data(), bufR.data()};
    inPlace.process(ip, op, 4096, 0.6, 1.0);
    EXPECT_EQ(bufL, dual.left);
    EXPECT_EQ(bufR, dual.right);

    // Null arrays: no crash, silence where there is an output.
    TesselStage nulls = fresh();
    nulls.process(nullptr, nullptr, 512, 0.6, 1.0);
    std::vector<float> z(512, 4.0f);
    float* zo[2] = {z.data(), nullptr};
    nulls.process(nullptr, zo, 512, 0.6, 1.0);
    EXPECT_EQ(z, std::vector<float>(512, 0.0f));
}

TEST(TesselStageProcess, NonFiniteInputActsAsZero) {
    std::vector<float> clean = noise(8192, 31);
    std::vector<float> dirty = clean;
    // The positions include the first and last sample and both sides of the 2048 mark. Even ones
    // become NaN and odd ones infinity, while the clean signal gets a zero at the same place.
    for (std::size_t i : {0u, 100u, 2047u, 2048u, 5000u, 8191u}) {
        clean[i] = 0.0f;
        dirty[i] = i % 2 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    dirty[3000] = -std::numeric_limits<float>::infinity();
    clean[3000] = 0.0f;

    TesselStage a;
    a.prepare(44100, 1024);
    TesselStage b;
    b.prepare(44100, 1024);
    Stereo outA(8192);
    Stereo outB(8192);
    for (std::size_t i = 0; i < 8192; i += 1024) {
        run(a, &clean, &clean, outA, i, 1024, 0.8, 1.0);
        run(b, &dirty, &dirty, outB, i, 1024, 0.8, 1.0);
    }
    // NaN never compares equal, so this also fails if a bad sample leaks into both outputs.
    EXPECT_EQ(outA.left, outB.left);
    EXPECT_EQ(outA.right, outB.right);
    EXPECT_FALSE(b.controlState().coreFailed);
    EXPECT_EQ(b.controlState().coreStatus, 0u);
}

// Samples near the float limit overflow the analysis, which fails a frame and with it the core.
TEST(TesselStageProcess, CoreFailureSilencesUntilReset) {
    TesselStage stage;
    stage.prepare(44100, 1024);
    // 3e38 is still finite, so it is not replaced by zero as NaN and infinity are, but adding two
    // such samples already exceeds the float range.
    const std::vector<float> huge(4096, 3e38f);
    const std::vector<float> in = noise(8192, 61);
    Stereo out(8192, 7.0f);
    for (std::size_t i = 0; i < 4096; i += 1024) run(stage, &huge, &huge, out, i, 1024, 0.5, 1.0);
    TesselStage::ControlState s = stage.controlState();
    ASSERT_TRUE(s.coreFailed);
    EXPECT_EQ(s.coreStatus, 9u);  // frame_failed
    EXPECT_EQ(s.streamStatus, 7u);
    // Only the first 4096 samples were rendered; the rest still hold the fill.
    EXPECT_EQ(std::vector<float>(out.left.begin(), out.left.begin() + 4096), std::vector<float>(4096, 0.0f));

    Stereo after(8192, 7.0f);
    // Valid input for four times the latency must stay silent, which shows that the failure is
    // held and that the silence is not just the delay.
    for (std::size_t i = 0; i < 8192; i += 1024) run(stage, &in, &in, after, i, 1024, 0.5, 1.0);
    EXPECT_EQ(after.left, std::vector<float>(8192, 0.0f));
    EXPECT_EQ(after.right, std::vector<float>(8192, 0.0f));

    stage.reset();
    EXPECT_FALSE(stage.controlState().coreFailed);
    TesselStage fresh;
    fresh.prepare(44100, 1024);
    Stereo resumed(8192);
    Stereo expected(8192);
    for (std::size_t i = 0; i < 8192; i += 1024) {
        // Matching a new stage sample for sample shows that reset leaves nothing of the huge input
        // behind.
        run(stage, &in, &in, resumed, i, 1024, 0.5, 1.0);
        run(fresh, &in, &in, expected, i, 1024, 0.5, 1.0);
    }
    EXPECT_EQ(resumed.left, expected.left);
    EXPECT_EQ(resumed.right, expected.right);
}

// At mix 0 the filter is flat to within its -60 dB floor, so the stage is a pure delay of one frame.
TEST(TesselStageProcess, NoDetectorDriveDelaysByTheLatency) {
    for (double rate : {44100.0, 96000.0}) {
        TesselStage stage;
        stage.prepare(rate, 2048);
        const std::size_t n = 16384;
        const std::vector<float> left = noise(n, 41);
        const std::vector<float> right = noise(n, 42);
        Stereo out(n);
        // The depth of 1.0 has no effect here, since a detector of 0 forces the depth target to 0.
        for (std::size_t i = 0; i < n; i += 2048) run(stage, &left, &right, out, i, 2048, 0.0, 1.0);
        const std::size_t latency = static_cast<std::size_t>(stage.latency());
        // ASSERT stops at the first bad sample, which avoids thousands of messages from one fault.
        for (std::size_t i = 0; i < latency; ++i) ASSERT_NEAR(out.left[i], 0.0f, 1e-6f) << i;
        for (std::size_t i = latency; i < n; ++i) {
            ASSERT_NEAR(out.left[i], left[i - latency], 1.5e-3f) << rate << " sample " << i;
            ASSERT_NEAR(out.right[i], right[i - latency], 1.5e-3f) << rate << " sample " << i;
        }
    }
}

TEST(TesselStageProcess, AllocatesNothingAfterPrepare) {
    TesselStage stage;
    stage.prepare(48000, 2048);
    const std::vector<float> left = noise(20000, 51);
    Stereo out(20000);
    const double drives[] = {0.0, 0.3, 1.0, 0.6, 0.0, 0.9};
    // Opened after the buffers and the stage are set up, so only process and reset are counted.
    zrv::testing::AllocationScope scope;
    std::size_t at = 0;
    for (int round = 0; round < 3; ++round) {
        for (double drive : drives) {
            // The wrap keeps the start at 15000 or below, so 1000 frames stay inside the 20000
            // samples. 1000 is no multiple of the hop, so updates fall in the middle of calls, and
            // the missing right input exercises the mono path too.
            run(stage, &left, nullptr, out, at % 16000, 1000, drive, round == 1 ? 0.0 : 1.0);
            at += 1000;
        }
        stage.reset();
    }
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace zrv::sonvex
