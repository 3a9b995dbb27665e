/*
 * Checks which inputs the engine assets accept, what status a refusal gives and what values the
 * built tables hold. stageInputs makes a consistent set for a sample rate; the tests alter parts
 * of it, then call validate, prepare or build. Inputs are judged in the order geometry, physical
 * controls, nodes, bin input, and only then does the build run, which can still fail on extreme
 * but valid values. prepare installs a State only on success, so after a failure the tests expect
 * null or the earlier State unchanged.
 */
#include "resonance_core/engine_assets/engine_assets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zrv::ferrin::engine_assets {
namespace {

using curves::InternalType;

// NaN compares false with every bound, so a check written as x < 0 || x > 1 would let it pass; the
// NaN cases below hold validation to rejecting it.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// What the Tessel stage hands over, at a given rate.
struct Inputs {
    Geometry geometry;
    PhysicalControls physical;
    NodeArray nodes;
    std::vector<float> binInput;

    int validate() const { return EngineAssets::validate(geometry, physical, nodes, binInput); }
    // Leaves the inputs untouched, so one set can prepare several EngineAssets or be compared with
    // the State afterwards.
    int prepare(EngineAssets& assets) const { return assets.prepare(geometry, physical, nodes, binInput); }
};

// Makes an enabled node. The weight of 0.5 acts fully on both channel maps, so tests that are not
// about weights see the same effect in each.
NodeControls node(InternalType type, float frequency, float gainDb, float q) {
    NodeControls n;
    n.enabled = true;
    n.type = type;
    n.frequency = frequency;
    n.gainDb = gainDb;
    n.q = q;
    n.weight = 0.5f;
    return n;
}

// Builds a set that passes validation at either rate. At 48 kHz the window is 2048, the transform
// 4096 and the hop 512; from 88.2 kHz up all three double. Other fields follow from these, and a
// test that changes one must keep the ratios intact unless it wants a refusal.
Inputs stageInputs(double sampleRate = 48000.0) {
    const bool high = sampleRate >= 88200.0;
    Inputs in;
    Geometry& g = in.geometry;
    g.sampleRate = sampleRate;
    g.windowLength = high ? 4096 : 2048;
    g.fftSize = 2 * g.windowLength;
    g.hopSize = g.windowLength / 4;
    g.overlap = 4;
    // Bin count times 2048 / window: 2049 × 1 = 2049 at 48 kHz, and 4097 × 0.5 = 2048.5 at 96 kHz.
    g.binScale = static_cast<float>(g.fftSize / 2 + 1) * (2048.0f / static_cast<float>(g.windowLength));
    // Unlike overlap and padFactor, which must equal window / hop and transform / window, this
    // value is free within 1 to 64.
    g.curveOversampling = 4;
    g.padFactor = 2;
    g.channels = 2;
    g.maxBlock = 2048;
    g.firstFrame = 0;

    PhysicalControls& p = in.physical;
    p.detectionScale = 29853.8f;
    p.detailShape = 0.6f;
    p.baselineShape = 0.65f;
    p.attackMs = 54.45f;
    p.releaseMs = 66.06f;
    p.mode = 0;
    p.stereoLink = 1.0f;
    p.detectionGain = 1.0f;
    p.channelDepth = {1.0f, 1.0f};
    p.mix = 0.0f;
    p.wetGain = 1.0f;
    p.deltaListen = false;

    // Later tests rely on these positions: node 1 is a peak with 0 dB, node 3 has the only nonzero
    // gain and node 5 is the low-pass.
    in.nodes = {node(InternalType::highPass12, 450.0f, 0.0f, 0.707f), node(InternalType::peak, 1000.0f, 0.0f, 1.0f),
                node(InternalType::peak, 2500.0f, 0.0f, 1.0f),        node(InternalType::peak, 5000.0f, 6.0f, 1.0f),
                node(InternalType::peak, 8000.0f, 0.0f, 1.0f),        node(InternalType::lowPass12, 16000.0f, 0.0f, 0.707f)};
    // The length must be exactly transform / 2 + 1, one entry per bin, or validation gives status
    // 5.
    in.binInput.assign(g.fftSize / 2 + 1, 0.0f);
    return in;
}

Inputs allNodesDisabled(double sampleRate = 48000.0) {
    Inputs in = stageInputs(sampleRate);
    // Only the flag is cleared. The other fields keep valid values because disabled nodes are
    // validated too.
    for (NodeControls& n : in.nodes) n.enabled = false;
    return in;
}

// Linear search for the bin closest to hz. The strict comparison keeps the lower bin on a tie, and
// an axis with no entries would be read out of bounds, so it needs at least one.
std::size_t binNearest(const std::vector<float>& axis, float hz) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < axis.size(); ++k)
        if (std::fabs(axis[k] - hz) < std::fabs(axis[best] - hz)) best = k;
    return best;
}

struct InputCase {
    std::string name;
    // Applied to a fresh stageInputs, so cases do not affect one another.
    std::function<void(Inputs&)> change;
    int status;
};

TEST(EngineAssetsTest, InputRulesGiveTheirStatusAndInstallNothing) {
    const std::vector<InputCase> cases = {
        {"stage inputs", [](Inputs&) {}, AssetStatus::ok},
        // Geometry.
        {"window above half the transform", [](Inputs& in) { in.geometry.windowLength = 2049; }, 2},
        {"hop does not divide the window", [](Inputs& in) { in.geometry.hopSize = 600; }, 2},
        {"hop zero", [](Inputs& in) { in.geometry.hopSize = 0; }, 2},
        {"hop above the window", [](Inputs& in) { in.geometry.hopSize = 4096; }, 2},
        {"curve oversampling 0", [](Inputs& in) { in.geometry.curveOversampling = 0; }, 2},
        {"curve oversampling 65", [](Inputs& in) { in.geometry.curveOversampling = 65; }, 2},
        {"transform not a power of two", [](Inputs& in) { in.geometry.fftSize = 4095; }, 2},
        {"transform above 131072", [](Inputs& in) {
             // The pad factor moves along, 262144 / 2048 = 128, so the ratio rule still holds and
             // the size limit is what fails.
             in.geometry.fftSize = 262144;
             in.geometry.padFactor = 128;
         }, 2},
        {"window zero", [](Inputs& in) { in.geometry.windowLength = 0; }, 2},
        {"overlap not window over hop", [](Inputs& in) { in.geometry.overlap = 2; }, 2},
        {"pad factor not transform over window", [](Inputs& in) { in.geometry.padFactor = 4; }, 2},
        {"window does not divide the transform", [](Inputs& in) {
             // 1536 / 384 keeps the overlap at 4, so the hop rules hold; 4096 / 1536 is not a
             // whole number, and that is the rule under test.
             in.geometry.windowLength = 1536;
             in.geometry.hopSize = 384;
         }, 2},
        {"three channels", [](Inputs& in) { in.geometry.channels = 3; }, 2},
        {"no channels", [](Inputs& in) { in.geometry.channels = 0; }, 2},
        {"block zero", [](Inputs& in) { in.geometry.maxBlock = 0; }, 2},
        {"block above 2^20", [](Inputs& in) { in.geometry.maxBlock = 1048577; }, 2},
        {"first frame beyond a hop", [](Inputs& in) { in.geometry.firstFrame = 513; }, 2},
        {"rate NaN", [](Inputs& in) { in.geometry.sampleRate = std::nan(""); }, 2},
        {"rate zero", [](Inputs& in) { in.geometry.sampleRate = 0.0; }, 2},
        {"bin scale infinite", [](Inputs& in) { in.geometry.binScale = inf; }, 2},
        {"first frame one hop", [](Inputs& in) { in.geometry.firstFrame = 512; }, 0},
        {"hop equal to the window", [](Inputs& in) {
             // The overlap has to follow the hop: 2048 / 2048 = 1. Left at 4, the case would be
             // refused for the mismatch.
             in.geometry.hopSize = 2048;
             in.geometry.overlap = 1;
         }, 0},
        // Physical controls.
        {"stereo link 1.5", [](Inputs& in) { in.physical.stereoLink = 1.5f; }, 3},
        {"mode 2", [](Inputs& in) { in.physical.mode = 2; }, 3},
        {"detail shape NaN", [](Inputs& in) { in.physical.detailShape = nan; }, 3},
        {"second channel depth negative", [](Inputs& in) { in.physical.channelDepth[1] = -0.1f; }, 3},
        {"mix above 1", [](Inputs& in) { in.physical.mix = 1.01f; }, 3},
        {"detection scale negative", [](Inputs& in) { in.physical.detectionScale = -1.0f; }, 3},
        {"detection gain infinite", [](Inputs& in) { in.physical.detectionGain = inf; }, 3},
        {"attack zero", [](Inputs& in) { in.physical.attackMs = 0.0f; }, 3},
        {"release infinite", [](Inputs& in) { in.physical.releaseMs = inf; }, 3},
        {"wet gain zero", [](Inputs& in) { in.physical.wetGain = 0.0f; }, 3},
        {"delta listen on", [](Inputs& in) { in.physical.deltaListen = true; }, 0},
        {"detection scale minus zero", [](Inputs& in) { in.physical.detectionScale = -0.0f; }, 0},
        {"mode 1", [](Inputs& in) { in.physical.mode = 1; }, 0},
        // Nodes.
        {"type 17", [](Inputs& in) { in.nodes[3].type = static_cast<InternalType>(17); }, 4},
        {"type 255", [](Inputs& in) { in.nodes[0].type = static_cast<InternalType>(255); }, 4},
        {"gain NaN", [](Inputs& in) { in.nodes[2].gainDb = nan; }, 4},
        {"frequency zero", [](Inputs& in) { in.nodes[5].frequency = 0.0f; }, 4},
        {"q negative", [](Inputs& in) { in.nodes[1].q = -1.0f; }, 4},
        {"weight above 1", [](Inputs& in) { in.nodes[4].weight = 1.1f; }, 4},
        {"disabled node still checked", [](Inputs& in) {
             // q = 0 is out of range, and switching the node off must not hide it.
             in.nodes[4].enabled = false;
             in.nodes[4].q = 0.0f;
         }, 4},
        {"gain -100 dB", [](Inputs& in) { in.nodes[2].gainDb = -100.0f; }, 0},
        {"type 16", [](Inputs& in) { in.nodes[2].type = InternalType::lowPassQ; }, 0},
        // Bin input.
        {"bin input N/2 long", [](Inputs& in) { in.binInput.pop_back(); }, 5},
        {"bin input one too long", [](Inputs& in) { in.binInput.push_back(0.0f); }, 5},
        {"bin input with a NaN", [](Inputs& in) { in.binInput[700] = nan; }, 5},
        {"bin input with an infinity", [](Inputs& in) { in.binInput.back() = -inf; }, 5},
        // The first failing group decides.
        {"geometry before physical", [](Inputs& in) {
             // Both groups are wrong here; the status shows which one is looked at first.
             in.geometry.channels = 3;
             in.physical.mode = 2;
         }, 2},
        {"physical before nodes", [](Inputs& in) {
             in.physical.wetGain = nan;
             in.nodes[0].q = nan;
         }, 3},
        {"nodes before bin input", [](Inputs& in) {
             in.nodes[5].weight = -1.0f;
             in.binInput.clear();
         }, 4},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = stageInputs();
        c.change(in);
        // validate and prepare must report the same status, so a caller can test inputs without
        // building anything.
        EXPECT_EQ(in.validate(), c.status);
        EngineAssets assets;
        EXPECT_EQ(in.prepare(assets), c.status);
        EXPECT_EQ(assets.state() != nullptr, c.status == AssetStatus::ok);
    }
}

TEST(EngineAssetsTest, NullBinInputIsRejected) {
    const Inputs in = stageInputs();
    EngineAssets assets;
    // The empty braces pass a bin input without data and with length 0, which must be refused by
    // its length before an element is read.
    EXPECT_EQ(assets.prepare(in.geometry, in.physical, in.nodes, {}), AssetStatus::invalidBinInput);
    EXPECT_EQ(assets.state(), nullptr);
}

TEST(EngineAssetsTest, WindowsAndOutputGainAtBothStageGeometries) {
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const Inputs in = stageInputs(rate);
        EngineAssets assets;
        ASSERT_EQ(in.prepare(assets), AssetStatus::ok);
        const EngineAssets::Buffers& b = assets.state()->buffers;
        const std::size_t w = in.geometry.windowLength;
        const std::size_t n = in.geometry.fftSize;

        // Four windows overlap at each sample and their average height is 0.5, so they sum to 2;
        // the output gain is the reciprocal of that.
        EXPECT_FLOAT_EQ(b.outputGain, 0.5f);

        // The window is (1 - cos(2πi / w)) / 2 with period w, so the quarter and half points fall
        // on exactly 0.5 and 1.
        ASSERT_EQ(b.analysisWindow.size(), w);
        EXPECT_EQ(b.analysisWindow[0], 0.0f);
        EXPECT_EQ(b.analysisWindow[w / 4], 0.5f);
        EXPECT_EQ(b.analysisWindow[w / 2], 1.0f);
        // Starts at 1 because the partner of index 0 would be index w, the start of the next
        // period, which is not stored.
        for (std::size_t i = 1; i < w; ++i) ASSERT_EQ(b.analysisWindow[i], b.analysisWindow[w - i]) << i;
        EXPECT_NEAR(b.analysisWindow[w / 8], (1.0 - std::cos(M_PI / 4.0)) * 0.5, 1e-7);

        ASSERT_EQ(b.fullWindow.size(), n);
        EXPECT_EQ(b.fullWindow[0], 0.0f);
        EXPECT_EQ(b.fullWindow[n / 2], 1.0f);
        // The analysis window is the full window sampled at every other point.
        for (std::size_t i = 0; i < w; ++i) ASSERT_NEAR(b.analysisWindow[i], b.fullWindow[2 * i], 1e-7) << i;

        ASSERT_EQ(b.phaseWindow.size(), n / 2);
        EXPECT_EQ(b.phaseWindow[0], 1.0f);
        for (std::size_t i = 0; i < n / 2; ++i) ASSERT_EQ(b.phaseWindow[i], b.fullWindow[n / 2 + i]) << i;
        // The last entry is one step before the period closes, so it is small but not 0: about (π
        // / n)², which is 5.9e-7 for n = 4096.
        EXPECT_GT(b.phaseWindow.back(), 0.0f);
        EXPECT_LT(b.phaseWindow.back(), 1e-6f);
    }
}

TEST(EngineAssetsTest, PerBinTablesHoldTheirKeyValues) {
    const Inputs in = stageInputs(48000.0);
    EngineAssets assets;
    ASSERT_EQ(in.prepare(assets), AssetStatus::ok);
    const EngineAssets::State& s = *assets.state();
    const EngineAssets::Buffers& b = s.buffers;
    // Transform / 2 + 1 for the 4096-point transform at 48 kHz.
    const std::size_t bins = 2049;

    for (const std::vector<float>* v : {&b.attackRates, &b.releaseRates, &b.baseSelectivity, &b.selectivity,
                                        &b.sensitivityExponents, &b.frequencyAxis, &b.binInput,
                                        &b.frequencyCorrection, &b.sensitivity[0], &b.sensitivity[1]})
        ASSERT_EQ(v->size(), bins);
    ASSERT_EQ(b.detailSmoothing.size(), bins);
    ASSERT_EQ(b.baselineSmoothing.size(), bins);
    ASSERT_EQ(b.temporal.size(), bins);

    // Bin frequencies run from 0 Hz in steps of Nyquist / bins.
    EXPECT_EQ(b.frequencyAxis[0], 0.0f);
    EXPECT_NEAR(b.frequencyAxis[1], 24000.0 / 2049.0, 1e-3);
    // The last bin lies at about 23988.3 Hz, one step short of Nyquist. An axis spaced by rate /
    // transform would end on 24000 Hz and fail this check.
    EXPECT_NEAR(b.frequencyAxis[2048], 24000.0 * 2048.0 / 2049.0, 1e-2);

    // Selectivity: 0.5 rising to 0.8, blended toward 0.8 by the baseline shape 0.65.
    EXPECT_NEAR(b.baseSelectivity[0], 0.5f, 1e-6f);
    EXPECT_NEAR(b.baseSelectivity[2048], 0.8f, 1e-6f);
    // 0.175 + 0.52 = 0.695. The top bin is already at 0.8, so blending leaves it there.
    EXPECT_NEAR(b.selectivity[0], 0.5f * 0.35f + 0.8f * 0.65f, 1e-6f);
    EXPECT_NEAR(b.selectivity[2048], 0.8f, 1e-6f);
    for (std::size_t k = 1; k < bins; ++k) ASSERT_GE(b.selectivity[k], b.selectivity[k - 1]) << k;

    // At bin 0 this is 8.3 - 7 / 4.32, about 6.68. Towards the top the exponential dies away and
    // the exponent settles at 8.3 - 7 = 1.3.
    EXPECT_NEAR(b.sensitivityExponents[0], 8.3 - 7.0 / (1.0 + std::exp(1.2)), 1e-4);
    EXPECT_NEAR(b.sensitivityExponents[2048], 1.3f, 1e-3f);

    // Frequency correction: zero at DC, about 0.902 at 2 kHz, where the limited power law sits at 1.
    EXPECT_EQ(b.frequencyCorrection[0], 0.0f);
    EXPECT_NEAR(b.frequencyCorrection[binNearest(b.frequencyAxis, 2000.0f)], 0.902f, 2e-3f);

    // Smoothers: bin 0 is never smoothed; every coefficient is a stable one-pole.
    for (const auto* table : {&b.detailSmoothing, &b.baselineSmoothing}) {
        EXPECT_EQ((*table)[0].inputGain, 1.0f);
        EXPECT_EQ((*table)[0].feedback, 0.0f);
        // The equality above accepts either zero, so the sign is checked separately: bin 0 must
        // hold -0.0, in line with feedback being stored as a value from -1 to 0.
        EXPECT_TRUE(std::signbit((*table)[0].feedback));
        for (std::size_t k = 1; k < bins; ++k) {
            ASSERT_GE((*table)[k].inputGain, 0.0f) << k;
            ASSERT_LE((*table)[k].inputGain, 1.0f) << k;
            // Feedback equals inputGain - 1, so an input gain of 0.25 goes with -0.75. Changing
            // one without the other would alter the smoother's gain for a steady input.
            ASSERT_NEAR((*table)[k].inputGain - (*table)[k].feedback, 1.0f, 1e-6f) << k;
        }
    }
    // The baseline smoother is the wider one.
    EXPECT_LT(b.baselineSmoothing[1000].inputGain, b.detailSmoothing[1000].inputGain);

    // Attack and release rates are copied from the temporal table; low bins are the slower ones.
    for (std::size_t k = 0; k < bins; ++k) {
        ASSERT_EQ(b.attackRates[k], b.temporal[k].attackRate) << k;
        ASSERT_EQ(b.releaseRates[k], b.temporal[k].releaseRate) << k;
        ASSERT_GT(b.attackRates[k], 0.0f) << k;
        ASSERT_LE(b.attackRates[k], 1.0f) << k;
    }
    EXPECT_LT(b.attackRates[1], b.attackRates[2000]);
    EXPECT_LT(b.releaseRates[1], b.releaseRates[2000]);

    for (std::size_t k = 0; k < bins; ++k) ASSERT_EQ(b.binInput[k], 0.0f);

    // The State keeps copies of what it was built from.
    EXPECT_EQ(s.geometry.windowLength, 2048u);
    EXPECT_EQ(s.geometry.binScale, 2049.0f);
    EXPECT_EQ(s.physical.attackMs, 54.45f);
    EXPECT_EQ(s.nodes[3].gainDb, 6.0f);
    EXPECT_EQ(s.nodes[5].type, InternalType::lowPass12);
    for (const curves::Curve& c : b.curves) EXPECT_GT(c.count, 0u);
}

TEST(EngineAssetsTest, BinInputIsCopiedAndDrivesTheCorrectionBell) {
    Inputs in = stageInputs();
    const std::size_t k = 500;
    // The bin input is an angle in radians per sample: 2π × 8000 / 48000 is about 1.047.
    in.binInput[k] = static_cast<float>(2.0 * M_PI * 8000.0 / 48000.0); // the 8 kHz bell's centre
    EngineAssets plain, shifted;
    ASSERT_EQ(stageInputs().prepare(plain), AssetStatus::ok);
    ASSERT_EQ(in.prepare(shifted), AssetStatus::ok);
    const EngineAssets::Buffers& a = plain.state()->buffers;
    const EngineAssets::Buffers& b = shifted.state()->buffers;
    EXPECT_EQ(b.binInput[k], in.binInput[k]);
    // Dividing by the plain result cancels the correction that bin 500 has anyway and leaves the
    // bell's effect, a factor of 3 at its centre compared with an input of 0.
    EXPECT_NEAR(b.frequencyCorrection[k] / a.frequencyCorrection[k], 3.0f, 1e-3f);
    // The neighbouring bin is bit for bit the same, since an entry of the bin input affects its
    // own bin only.
    EXPECT_EQ(b.frequencyCorrection[k + 1], a.frequencyCorrection[k + 1]);
}

TEST(EngineAssetsTest, DisabledNodesLeaveOnlyThePresenceBell) {
    const Inputs in = allNodesDisabled();
    EngineAssets assets;
    ASSERT_EQ(in.prepare(assets), AssetStatus::ok);
    const EngineAssets::Buffers& b = assets.state()->buffers;
    // Curves 0 to nodeCount - 1 belong to the nodes and are exactly 1 when disabled; index 6,
    // after them, is the fixed bell checked below.
    for (std::size_t c = 0; c < nodeCount; ++c)
        for (float m : b.curveMagnitudes[c]) ASSERT_EQ(m, 1.0f) << c;

    // A +6 dB bell at 4 kHz: about 1.995 at its centre, close to 1 far away from it.
    const std::size_t centre = binNearest(b.frequencyAxis, 4000.0f);
    EXPECT_NEAR(b.curveMagnitudes[6][centre], 1.995f, 5e-3f);
    EXPECT_NEAR(b.curveMagnitudes[6][1], 1.0f, 1e-3f);
    EXPECT_NEAR(b.curveMagnitudes[6][2048], 1.0f, 0.05f);

    // Weight 0.5 acts fully on both channels, so the two maps agree.
    EXPECT_EQ(b.sensitivity[0], b.sensitivity[1]);
    // (1.995 limited toward 7.943)^1.3 at the bell's centre.
    const double limited = 1.9953 / (1.9953 / 7.943283 + 1.0);
    // The limit lowers 1.9953 to about 1.595 before the power is taken. The exponent is read from
    // the table because it varies from bin to bin.
    EXPECT_NEAR(b.sensitivity[0][centre], std::pow(limited, b.sensitivityExponents[centre]), 1e-2);
}

TEST(EngineAssetsTest, NodeWeightSelectsTheChannelMap) {
    const Inputs reference = allNodesDisabled();
    EngineAssets flat;
    ASSERT_EQ(reference.prepare(flat), AssetStatus::ok);
    const EngineAssets::Buffers& f = flat.state()->buffers;
    const std::size_t oneKHz = binNearest(f.frequencyAxis, 1000.0f);

    struct Case {
        float weight;
        std::uint64_t channels;
        bool changesMap0;
        bool changesMap1;
    };
    // Map 0 loses a node at weight 1 and map 1 loses it at weight 0; anything strictly between
    // reaches both.
    const Case cases[] = {
        {0.0f, 2, true, false},
        {1.0f, 2, false, true},
        {0.5f, 2, true, true},
        {0.25f, 2, true, true},
        // One channel: the plain product, the weight has no effect.
        {0.0f, 1, true, true},
        {1.0f, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "weight " << c.weight << ", channels " << c.channels);
        Inputs in = allNodesDisabled();
        in.geometry.channels = c.channels;
        // Node 2 is the only enabled one, so a difference from the flat reference can come only
        // from it or from the channel count.
        in.nodes[2] = node(InternalType::peak, 1000.0f, 12.0f, 1.0f);
        in.nodes[2].weight = c.weight;
        EngineAssets assets;
        ASSERT_EQ(in.prepare(assets), AssetStatus::ok);
        const EngineAssets::Buffers& b = assets.state()->buffers;
        // Compares whole tables, so one differing bin counts as a change and an unaffected map
        // must match exactly.
        EXPECT_EQ(b.sensitivity[0] != f.sensitivity[0], c.changesMap0);
        EXPECT_EQ(b.sensitivity[1] != f.sensitivity[1], c.changesMap1);
        for (int map = 0; map < 2; ++map) {
            if (b.sensitivity[map] != f.sensitivity[map]) {
                // 12 dB is a factor of 3.98. Even at half effect it is 1 + 0.5 × 2.98 = 2.49,
                // which stays well above 1.5 times the reference after the limit.
                EXPECT_GT(b.sensitivity[map][oneKHz], 1.5f * f.sensitivity[map][oneKHz]) << map;
            }
        }
        if (c.channels == 1) {
            // With a single channel both maps are still filled, and with the same values.
            EXPECT_EQ(b.sensitivity[0], b.sensitivity[1]);
        }
    }
    // A quarter weight acts fully on channel 0 and half on channel 1.
    Inputs in = allNodesDisabled();
    in.nodes[2] = node(InternalType::peak, 1000.0f, 12.0f, 1.0f);
    in.nodes[2].weight = 0.25f;
    EngineAssets assets;
    ASSERT_EQ(in.prepare(assets), AssetStatus::ok);
    EXPECT_GT(assets.state()->buffers.sensitivity[0][oneKHz], assets.state()->buffers.sensitivity[1][oneKHz]);
}

TEST(EngineAssetsTest, ExtremeSettingsFailTheBuild) {
    // These values are finite and in range, so validation passes them, but the arithmetic does not
    // fit: 1000 dB is a factor of 1e50, while a float ends near 3.4e38.
    const std::vector<InputCase> cases = {
        {"peak gain overflowing float", [](Inputs& in) { in.nodes[1].gainDb = 1000.0f; }, 6},
        {"shelf gain overflowing float", [](Inputs& in) {
             in.nodes[2] = node(InternalType::highShelf, 3000.0f, 1000.0f, 0.7f);
         }, 6},
        {"rate beyond float", [](Inputs& in) { in.geometry.sampleRate = 1e300; }, 6},
        {"attack so long the frame decay underflows", [](Inputs& in) { in.physical.attackMs = 3e38f; }, 6},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = stageInputs();
        c.change(in);
        // Shows that the status comes from the build and not from an input rule.
        ASSERT_EQ(in.validate(), AssetStatus::ok);
        EngineAssets assets;
        EXPECT_EQ(in.prepare(assets), c.status);
        EXPECT_EQ(assets.state(), nullptr);
    }
}

TEST(EngineAssetsTest, BuildRefusesBuffersOfAnotherGeometry) {
    const Inputs in = stageInputs(48000.0);
    EngineAssets::Buffers small;
    small.allocate(in.geometry);
    // One element missing from a single table is enough for build to refuse the whole set.
    small.phaseWindow.pop_back();
    EXPECT_EQ(EngineAssets::build(in.geometry, in.physical, in.nodes, in.binInput, small), AssetStatus::buildFailed);

    EngineAssets::Buffers other;
    other.allocate(stageInputs(96000.0).geometry);
    EXPECT_EQ(EngineAssets::build(in.geometry, in.physical, in.nodes, in.binInput, other), AssetStatus::buildFailed);
    // The gain still has its initial 0, so the refusal came before it was set.
    EXPECT_EQ(other.outputGain, 0.0f);

    EngineAssets::Buffers fitting;
    // Build fills tables that already exist, so allocate must run first with the same geometry.
    fitting.allocate(in.geometry);
    EXPECT_EQ(EngineAssets::build(in.geometry, in.physical, in.nodes, in.binInput, fitting), AssetStatus::ok);
    EXPECT_FLOAT_EQ(fitting.outputGain, 0.5f);
}

TEST(EngineAssetsTest, FailedPrepareKeepsThePreviousState) {
    EngineAssets assets;
    const Inputs first = stageInputs(48000.0);
    ASSERT_EQ(first.prepare(assets), AssetStatus::ok);
    const EngineAssets::State* installed = assets.state();
    // Copies are needed because the pointer alone would not reveal tables overwritten in place.
    const std::vector<float> sensitivity = installed->buffers.sensitivity[0];
    const std::vector<float> window = installed->buffers.analysisWindow;

    // The two failing inputs stop at different points: this one passes validation and fails in the
    // build, the other is refused at validation. Both use 96 kHz, so anything leaking into the
    // installed State would show as another rate or table size.
    Inputs overflowing = stageInputs(96000.0);
    overflowing.nodes[1].gainDb = 1000.0f;
    Inputs invalid = stageInputs(96000.0);
    invalid.physical.mode = 7;
    for (const Inputs* failing : {&overflowing, &invalid}) {
        EXPECT_NE(failing->prepare(assets), AssetStatus::ok);
        // Stops the test if the State was replaced, since the checks below read through the old
        // pointer.
        ASSERT_EQ(assets.state(), installed);
        EXPECT_EQ(installed->geometry.sampleRate, 48000.0);
        EXPECT_EQ(installed->nodes[1].gainDb, 0.0f);
        EXPECT_EQ(installed->buffers.sensitivity[0], sensitivity);
        EXPECT_EQ(installed->buffers.analysisWindow, window);
        EXPECT_FLOAT_EQ(installed->buffers.outputGain, 0.5f);
    }

    // A later success replaces the State whole.
    const Inputs second = stageInputs(96000.0);
    // The earlier pointer is not read after this, because the State it referred to has been
    // replaced.
    ASSERT_EQ(second.prepare(assets), AssetStatus::ok);
    EXPECT_EQ(assets.state()->geometry.sampleRate, 96000.0);
    EXPECT_EQ(assets.state()->buffers.analysisWindow.size(), 4096u);
    EXPECT_EQ(assets.state()->buffers.sensitivity[0].size(), 4097u);

    // Moving transfers the State.
    const EngineAssets::State* moved = assets.state();
    EngineAssets target(std::move(assets));
    // The address is unchanged, so pointers obtained from state() remain usable through the new
    // owner after a move.
    EXPECT_EQ(target.state(), moved);
}

} // namespace
} // namespace zrv::ferrin::engine_assets
