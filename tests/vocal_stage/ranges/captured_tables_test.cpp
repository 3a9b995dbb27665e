/*
 * Cross-checks four constant tables that describe the same parameters: the range records, the id
 * list, the factory values and the power payloads. The first three are matched by position, so
 * index i must mean the same parameter in each, while payloads are matched by id. The last test
 * also runs the payload constants through the forward callback, tying the stored numbers to the
 * code that reads them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "resonance_core/primitives/forward_power_callback.h"
#include "vocal_stage/captured_parameter_ranges.h"
#include "vocal_stage/captured_power_range_payloads.h"
#include "vocal_stage/factory_bits.h"
#include "vocal_stage/range_ids.h"

namespace zrv::ferrin::primitives {
namespace {

TEST(CapturedTables, IdsAreUniqueAndRangeIdsFollowTheTable) {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < captured_parameter_ranges.size(); ++i) {
        EXPECT_TRUE(seen.insert(captured_parameter_ranges[i].id).second) << "index " << i;
        EXPECT_EQ(range_ids[i], captured_parameter_ranges[i].id) << "index " << i;
    }
    // Two ids are spelled out because the loop alone would still pass if both tables were
    // reordered together.
    EXPECT_EQ(range_ids[50], 0x0001A65Cu);
    EXPECT_EQ(range_ids[56], 0x62797073u);
}

// Index 56 is the entry that make_bound_captured_range refuses, so moving it means changing this
// test too.
TEST(CapturedTables, OnlyTheLastEntryIsUnbound) {
    for (std::size_t i = 0; i < captured_parameter_ranges.size(); ++i) {
        const CapturedParameterRange& r = captured_parameter_ranges[i];
        EXPECT_EQ(r.bound, i == 56 ? 0 : 1) << "index " << i;
        EXPECT_EQ(r.skew, 1.0f);
        EXPECT_EQ(r.symmetric, 0);
        EXPECT_EQ(r.displayKind, 0u);
    }
}

TEST(CapturedTables, FactoryValuesLieOnTheirDisplayGrid) {
    for (std::size_t i = 0; i < captured_parameter_ranges.size(); ++i) {
        const CapturedParameterRange& r = captured_parameter_ranges[i];
        const float v = factory_bits[i];
        EXPECT_GE(v, r.minimum) << "index " << i;
        EXPECT_LE(v, r.maximum) << "index " << i;
        // A step of 0 means no grid, and fmod with a zero divisor would give NaN.
        if (r.step > 0.0f) {
            // The remainder is compared exactly: with minimum 0 and step 1, a value of 2 passes
            // and 2.5 leaves 0.5.
            EXPECT_EQ(std::fmod(v - r.minimum, r.step), 0.0f) << "index " << i;
        }
    }
}

// The power kind and the payload table describe the same twelve parameters, and each payload spans its
// parameter's display range.
TEST(CapturedTables, PayloadsCoverExactlyThePowerRangesAndReproduceTheirEnds) {
    std::set<std::uint32_t> powerIds;
    for (const CapturedParameterRange& r : captured_parameter_ranges) {
        if (r.kind == 1) {
            powerIds.insert(r.id);
        } else {
            EXPECT_EQ(r.kind, 0u);
        }
    }
    ASSERT_EQ(powerIds.size(), captured_power_range_payloads.size());

    for (const CapturedPowerRangePayload& payload : captured_power_range_payloads) {
        ASSERT_EQ(powerIds.count(payload.id), 1u) << std::hex << payload.id;
        const CapturedParameterRange* record = nullptr;
        for (const CapturedParameterRange& r : captured_parameter_ranges)
            if (r.id == payload.id) record = &r;
        ASSERT_NE(record, nullptr);
        float low = 0.0f;
        float high = 0.0f;
        // The callback takes its context as a mutable void pointer, so the const of the table has
        // to be cast away.
        void* context = const_cast<float*>(payload.constants);
        // The fourth argument is the normalized position. The two floats before it are 0 in both
        // calls, so the ends can only come from the constants.
        ASSERT_TRUE(forward_power_callback(context, 0.0f, 0.0f, 0.0f, low));
        ASSERT_TRUE(forward_power_callback(context, 0.0f, 0.0f, 1.0f, high));
        // The tolerance is relative, so an end of 20000 may be off by 0.2 and an end of 20 by
        // 0.0002. An end of 0 would leave no tolerance at all.
        EXPECT_NEAR(low, record->minimum, record->minimum * 1e-5f) << std::hex << payload.id;
        EXPECT_NEAR(high, record->maximum, record->maximum * 1e-5f) << std::hex << payload.id;
    }
}

} // namespace
} // namespace zrv::ferrin::primitives
