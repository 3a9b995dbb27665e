/*
 * Follows display values from the factory table through the stage settings to the controls the
 * stage runs on. applyStageSettings overwrites a few rows in place, then buildStageControls reads
 * rows by fixed index and fills the physical scalars and six filter nodes. Rows are known only by
 * their number, so the tests change single rows and watch which control moves. Moving a row in the
 * table breaks these links without a compile error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "resonance_core/curves/internal_type.h"
#include "vocal_stage/factory_bits.h"
#include "vocal_stage/stage_controls.h"

namespace zrv::sonvex {
namespace {

using ferrin::curves::InternalType;
using ferrin::curves::publicMenuTypes;

// Works on a copy, so the shared factory table stays unchanged for the comparison in the next
// test.
DisplayValues stageDisplay() {
    DisplayValues d = ferrin::primitives::factory_bits;
    EXPECT_TRUE(applyStageSettings(d));
    return d;
}

TEST(StageControls, SettingsOverrideOnlyTheirRows) {
    const DisplayValues d = stageDisplay();
    const std::pair<std::size_t, float> expected[] = {{4, 9.0f},  {5, 6.0f},  {6, 6.5f}, {7, 1.0f},
                                                      {8, 3.0f},  {51, 0.0f}, {55, 0.0f}, {50, 0.0f}};
    for (const auto& [index, value] : expected) EXPECT_FLOAT_EQ(d[index], value) << "index " << index;
    // Rows outside the list must equal the factory value exactly, so a setting written to a wrong
    // index fails here even if the listed rows are right.
    for (std::size_t i = 0; i < d.size(); ++i) {
        bool overridden = false;
        for (const auto& e : expected) overridden |= e.first == i;
        if (!overridden) {
            EXPECT_EQ(d[i], ferrin::primitives::factory_bits[i]) << "index " << i;
        }
    }
}

TEST(StageControls, PhysicalControlsAtTheStageSettings) {
    StageControls c;
    ASSERT_TRUE(buildStageControls(stageDisplay(), c));
    const auto& p = c.physical;
    // Rows 4 to 8 hold 9, 6, 6.5, 1 and 3, which give the same five numbers as
    // transform_display_controls does for those inputs.
    EXPECT_NEAR(p.detectionScale, 29853.8f, 1.0f);
    EXPECT_FLOAT_EQ(p.detailShape, 0.6f);
    EXPECT_FLOAT_EQ(p.baselineShape, 0.65f);
    EXPECT_NEAR(p.attackMs, 54.45f, 0.01f);
    EXPECT_NEAR(p.releaseMs, 66.06f, 0.01f);
    EXPECT_EQ(p.mode, 0u);
    EXPECT_FLOAT_EQ(p.stereoLink, 1.0f);
    EXPECT_EQ(p.detectionGain, 1.0f);
    EXPECT_EQ(p.channelDepth[0], 1.0f);
    EXPECT_EQ(p.channelDepth[1], 1.0f);
    EXPECT_EQ(p.mix, 0.0f);
    EXPECT_EQ(p.wetGain, 1.0f);
    EXPECT_FALSE(p.deltaListen);
}

TEST(StageControls, FactoryNodes) {
    StageControls c;
    ASSERT_TRUE(buildStageControls(stageDisplay(), c));
    struct Expected {
        InternalType type;
        float frequency, gainDb, q;
    };
    // Nodes 0 and 5 take their types from the high-pass and low-pass families, while nodes 1 to 4
    // choose from the public menu. Frequency, gain and q are compared exactly, so a conversion
    // that rounds would fail.
    const Expected expected[6] = {
        {InternalType::highPass12, 450.0f, 0.0f, 0.707f}, {publicMenuTypes[1], 1000.0f, 0.0f, 1.0f},
        {publicMenuTypes[1], 2500.0f, 0.0f, 1.0f},         {publicMenuTypes[1], 5000.0f, 6.0f, 1.0f},
        {publicMenuTypes[1], 8000.0f, 0.0f, 1.0f},         {InternalType::lowPass12, 16000.0f, 0.0f, 0.707f},
    };
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& n = c.nodes[k];
        EXPECT_TRUE(n.enabled) << "node " << k;
        EXPECT_EQ(n.type, expected[k].type) << "node " << k;
        EXPECT_EQ(n.frequency, expected[k].frequency) << "node " << k;
        EXPECT_EQ(n.gainDb, expected[k].gainDb) << "node " << k;
        EXPECT_EQ(n.q, expected[k].q) << "node " << k;
        EXPECT_EQ(n.weight, 0.5f) << "node " << k;
    }
}

TEST(StageControls, NodeTypesTruncateAndOutOfMenuIndicesUseTheLastEntry) {
    struct Case {
        float menu;
        InternalType type;
    };
    // Truncation goes towards zero, so -0.5 still selects entry 0, where rounding down would give
    // -1 and thus the last entry. NaN has no integer part, and converting it is undefined in C++,
    // so it needs a decision of its own: the last entry.
    const Case cases[] = {{9.7f, publicMenuTypes[5]},  {5.0f, publicMenuTypes[5]}, {4.9f, publicMenuTypes[4]},
                          {0.0f, publicMenuTypes[0]},  {-0.5f, publicMenuTypes[0]}, {-1.0f, publicMenuTypes[5]},
                          {NAN, publicMenuTypes[5]},   {2.0f, publicMenuTypes[2]}};
    for (const Case& c : cases) {
        DisplayValues d = stageDisplay();
        // These rows hold the menu choice of nodes 1 to 4, six rows apart.
        for (std::size_t index : {19u, 25u, 31u, 37u}) d[index] = c.menu;
        StageControls controls;
        ASSERT_TRUE(buildStageControls(d, controls));
        for (std::size_t k = 1; k <= 4; ++k) EXPECT_EQ(controls.nodes[k].type, c.type) << c.menu;
    }

    DisplayValues d = stageDisplay();
    // 2.9 truncates to 2, and 2 + 4 = 6 selects highPass24; rounding would give 7.
    d[13] = 2.9f; // high-pass node: integer part plus 4
    d[42] = 3.0f; // low-pass node: integer part
    // Rows 9 and 38 switch nodes 0 and 5. The threshold is 0.5 and counts as on, so 0.49 is off.
    d[9] = 0.49f;
    d[38] = 0.5f;
    // Lowers the depth of one channel only: 0.25 halves channel 1 and leaves channel 0 at full
    // depth.
    d[45] = 0.25f;
    StageControls controls;
    ASSERT_TRUE(buildStageControls(d, controls));
    EXPECT_EQ(controls.nodes[0].type, InternalType::highPass24);
    EXPECT_EQ(controls.nodes[5].type, InternalType::lowPass48);
    EXPECT_FALSE(controls.nodes[0].enabled);
    EXPECT_TRUE(controls.nodes[5].enabled);
    EXPECT_EQ(controls.physical.channelDepth[0], 1.0f);
    EXPECT_EQ(controls.physical.channelDepth[1], 0.5f);
}

TEST(StageControls, OutOfRangeDisplayControlsFailWithoutWriting) {
    DisplayValues d = stageDisplay();
    // Row 4 feeds detection, whose limit is 18. The attack row is still valid, so writing controls
    // before the check would replace the -1 with 54.45.
    d[4] = 20.0f;
    StageControls controls;
    controls.physical.attackMs = -1.0f;
    EXPECT_FALSE(buildStageControls(d, controls));
    EXPECT_EQ(controls.physical.attackMs, -1.0f);
}

} // namespace
} // namespace zrv::sonvex
