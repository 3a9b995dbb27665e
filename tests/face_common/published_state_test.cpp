/*
 * Checks the state shared between the audio side and the main thread, and the splitting of an
 * audio block at automation points. PublishedState holds amount and bypass along with revisions, a
 * sequence number and a packed word, and the tests follow how each kind of write moves them.
 * Everything runs on one thread: a competing writer is imitated by placing its call between
 * audioRead and audioWriteBack. The automation test feeds point lists through two cursors into
 * walkAutomation and compares the reported segments and the final result with a table.
 */
#include "face_common/automation.h"
#include "face_common/published_state.h"

#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zrv::monodial {
namespace {

// Needed where the sign of zero matters, since == treats 0.0 and -0.0 as equal.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(PublishedState, StartsAtAutoWithBypassOff) {
    PublishedState state;
    EXPECT_EQ(state.amount(), 0.5);
    EXPECT_FALSE(state.bypassed());
    EXPECT_EQ(state.bypassWord(), 0u);
    EXPECT_EQ(state.packedWord(), bits(0.5));
    EXPECT_EQ(state.amountRevision(), 0u);
    EXPECT_EQ(state.bypassRevision(), 0u);
}

TEST(PublishedState, BypassWordCountsEveryWrite) {
    PublishedState state;
    state.writeBypass(true, true);
    // The lowest bit is the current value and the bits above count writes: one write of true gives
    // 2 + 1 = 3, the second 4 + 1 = 5, and the third, of false, 6 + 0 = 6. An equal value
    // therefore still changes the word.
    EXPECT_EQ(state.bypassWord(), 3u);
    state.writeBypass(true, true);
    EXPECT_EQ(state.bypassWord(), 5u);
    EXPECT_EQ(state.bypassRevision(), 1u) << "the same value twice is one change";
    state.writeBypass(false, false);
    EXPECT_EQ(state.bypassWord(), 6u);
    EXPECT_EQ(state.bypassRevision(), 1u) << "the editor's own writes are not counted";
}

TEST(PublishedState, AmountRevisionCountsChangesOnly) {
    PublishedState state;
    state.writeAmount(0.75, true);
    state.writeAmount(0.75, true);
    EXPECT_EQ(state.amountRevision(), 1u);
    // With false as the second argument the value is stored but the revision stays, as for the
    // editor's own writes.
    state.writeAmount(0.25, false);
    EXPECT_EQ(state.amountRevision(), 1u);
    EXPECT_EQ(state.amount(), 0.25);
    // A finished write leaves the sequence number even.
    EXPECT_EQ(state.stateSequenceValue() % 2, 0u);
}

TEST(PublishedState, PackedWordKeepsNegativeZeroOffTheBypassBit) {
    PublishedState state;
    state.writeAmount(-0.0, true);
    // The top bit of the packed word carries bypass, the very bit that is the sign of a double.
    // Amounts in 0..1 leave it clear except for -0.0, which is therefore moved to the next bit
    // down. That bit is free because doubles below 2.0 do not use it.
    EXPECT_EQ(state.packedWord(), 0x4000000000000000u);
    auto snapshot = state.snapshot();
    EXPECT_EQ(bits(snapshot.amount), bits(-0.0));
    EXPECT_FALSE(snapshot.bypass);

    state.writeBypass(true, true);
    // Both top bits are set now: bypass on and an amount of -0.0, which the snapshot has to take
    // apart again.
    EXPECT_EQ(state.packedWord(), 0xC000000000000000u);
    snapshot = state.snapshot();
    EXPECT_EQ(bits(snapshot.amount), bits(-0.0));
    EXPECT_TRUE(snapshot.bypass);

    // Writing the amount must replace the marker for -0.0 and yet leave the bypass bit standing.
    state.writeAmount(1.0, true);
    snapshot = state.snapshot();
    EXPECT_EQ(snapshot.amount, 1.0);
    EXPECT_TRUE(snapshot.bypass);
}

TEST(PublishedState, LoadCountsBothRevisionsAlways) {
    PublishedState state;
    // These are the values a new state already holds, yet both revisions rise, unlike with
    // writeAmount and writeBypass.
    state.load(false, 0.5);
    EXPECT_EQ(state.amountRevision(), 1u);
    EXPECT_EQ(state.bypassRevision(), 1u);
    state.load(true, 0.3);
    EXPECT_TRUE(state.bypassed());
    EXPECT_EQ(state.amount(), 0.3);
    EXPECT_EQ(state.amountRevision(), 2u);
}

TEST(PublishedState, CompareAndWriteNeedsRevisionAndValue) {
    PublishedState state;
    const auto sequence = state.stateSequenceValue();
    // The arguments are the choice of bypass or amount, the expected value, the expected revision
    // and the new value. Value and revision must both match before anything is stored.
    EXPECT_FALSE(state.compareAndWrite(false, 0.4, 0, 0.9)) << "value differs";
    EXPECT_FALSE(state.compareAndWrite(false, 0.5, 1, 0.9)) << "revision differs";
    EXPECT_EQ(state.stateSequenceValue(), sequence) << "a refused step leaves the sequence as readers saw it";
    EXPECT_EQ(state.amount(), 0.5);

    EXPECT_TRUE(state.compareAndWrite(false, 0.5, 0, 0.9));
    EXPECT_EQ(state.amount(), 0.9);
    // A successful step does not raise the revision, so a caller can go on with the one it has.
    EXPECT_EQ(state.amountRevision(), 0u);

    EXPECT_TRUE(state.compareAndWrite(true, 0.0, 0, 0.7));
    EXPECT_TRUE(state.bypassed()) << "0.7 turns Bypass on";
}

TEST(PublishedState, AudioReadAndWriteBack) {
    PublishedState state;
    state.writeAmount(0.2, true);
    auto read = state.audioRead();
    ASSERT_TRUE(read.clean);
    EXPECT_EQ(read.amount, 0.2);
    EXPECT_FALSE(read.bypass);

    // Nothing changed: nothing is written.
    const auto sequence = state.stateSequenceValue();
    // The last two flags say whether amount and bypass changed. With both false the call must not
    // touch the sequence.
    EXPECT_FALSE(state.audioWriteBack(read, 0.2, false, false, false));
    EXPECT_EQ(state.stateSequenceValue(), sequence);

    // Automation changed both: values, revisions and the packed word follow.
    EXPECT_TRUE(state.audioWriteBack(read, 0.8, true, true, true));
    EXPECT_EQ(state.amount(), 0.8);
    EXPECT_TRUE(state.bypassed());
    EXPECT_EQ(state.amountRevision(), 2u);
    EXPECT_EQ(state.bypassRevision(), 1u);
    // Bypass is the top bit, and the remaining bits are those of 0.8.
    EXPECT_EQ(state.packedWord(), (std::uint64_t{1} << 63) | bits(0.8));
    // Both values go out in a single write, which moves the sequence by two, so it stays even.
    EXPECT_EQ(state.stateSequenceValue(), sequence + 2);

    // A main-thread writer got in between read and write-back: its values stand.
    read = state.audioRead();
    state.writeAmount(0.1, true);
    EXPECT_FALSE(state.audioWriteBack(read, 0.6, false, true, true));
    EXPECT_EQ(state.amount(), 0.1);
    // The refusal covers the whole write-back: bypass stays on although only the amount was
    // written in between.
    EXPECT_TRUE(state.bypassed());
    EXPECT_EQ(state.bypassRevision(), 1u);

    // A read that was not clean never writes.
    PublishedState::AudioRead dirty;
    EXPECT_FALSE(state.audioWriteBack(dirty, 0.9, false, true, true));
    EXPECT_EQ(state.amount(), 0.1);
}

TEST(PublishedState, AudioSideAllocatesNothing) {
    PublishedState state;
    // Created after the state, so that only allocations made by the loop are counted.
    testing::AllocationScope scope;
    for (int i = 0; i < 100; ++i) {
        const auto read = state.audioRead();
        // Amount and bypass differ from the previous round each time, so the loop exercises real
        // writes and not just the early exit.
        state.audioWriteBack(read, (i % 10) / 10.0, (i & 1) != 0, true, true);
    }
    EXPECT_EQ(scope.count(), 0u);
}

//--- Automation segmentation

struct Point {
    std::int32_t offset;
    double value;
    // When false, the reader reports failure for this point although it has filled in offset and
    // value.
    bool readable = true;
};

struct Segment {
    std::int32_t start;
    std::int32_t length;
    double amount;
    bool bypass;
    // Lets whole segment lists be compared at once. Amounts must match exactly, which works
    // because they are passed through or clamped, not computed.
    bool operator==(const Segment&) const = default;
};

// Keeps a reference to the list, so the vector has to outlive the cursor that uses the reader.
auto reader(const std::vector<Point>& points) {
    return [&points](std::int32_t index, std::int32_t& offset, double& value) {
        const Point& p = points[static_cast<std::size_t>(index)];
        offset = p.offset;
        value = p.value;
        return p.readable;
    };
}

TEST(Automation, SplitsTheBlockAtUsablePoints) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case starts at amount 0.5 with bypass off. An offset equal to the block length is
    // usable and sets the final value, but opens no segment. When the points at 20 and 10 arrive
    // in that order, the second is applied at 20 too, giving segments of 20 and 44 samples. Points
    // of both parameters at one offset take effect together, so no empty segment appears between
    // them.
    const struct Case {
        const char* name;
        std::int32_t samples;
        std::vector<Point> bypass;
        std::vector<Point> amount;
        std::vector<Segment> segments;
        double finalAmount;
        bool finalBypass;
        bool amountChanged;
        bool bypassToggled;
    } cases[] = {
        {"no points", 64, {}, {}, {{0, 64, 0.5, false}}, 0.5, false, false, false},
        {"equal offsets: the second wins from there", 64, {}, {{10, 0.2}, {10, 0.9}},
         {{0, 10, 0.5, false}, {10, 54, 0.9, false}}, 0.9, false, true, false},
        {"point at the block end applies to the next block", 64, {}, {{64, 0.1}}, {{0, 64, 0.5, false}}, 0.1, false,
         true, false},
        {"unusable points are skipped", 64, {}, {{-1, 0.1}, {65, 0.2}, {5, nan}, {7, 0.3, false}},
         {{0, 64, 0.5, false}}, 0.5, false, false, false},
        {"out-of-range values are clamped", 64, {}, {{0, 1.5}, {32, -2.0}}, {{0, 32, 1.0, false}, {32, 32, 0.0, false}},
         0.0, false, true, false},
        {"bypass threshold is 0.5", 64, {{0, 0.5}, {20, 0.49}}, {}, {{0, 20, 0.5, true}, {20, 44, 0.5, false}}, 0.5,
         false, false, true},
        {"both parameters interleave", 64, {{16, 1.0}}, {{8, 0.25}, {16, 0.75}},
         {{0, 8, 0.5, false}, {8, 8, 0.25, false}, {16, 48, 0.75, true}}, 0.75, true, true, true},
        {"a point equal to the current value changes nothing", 64, {{0, 0.0}}, {{0, 0.5}}, {{0, 64, 0.5, false}}, 0.5,
         false, false, false},
        {"zero-length block applies points at 0", 0, {{0, 1.0}}, {{0, 0.3}}, {}, 0.3, true, true, true},
        {"points out of order collapse at the later offset", 64, {}, {{20, 0.2}, {10, 0.3}},
         {{0, 20, 0.5, false}, {20, 44, 0.3, false}}, 0.3, false, true, false},
    };
    for (const Case& c : cases) {
        // Cursors are built anew for each case, because walking consumes their points.
        PointCursor bypassCursor(reader(c.bypass), static_cast<std::int32_t>(c.bypass.size()), c.samples);
        PointCursor amountCursor(reader(c.amount), static_cast<std::int32_t>(c.amount.size()), c.samples);
        std::vector<Segment> segments;
        // The callback receives each stretch of constant values in order. For the empty block it
        // is not called at all, yet the points at 0 still reach the result.
        const AutomationResult result = walkAutomation(
            bypassCursor, amountCursor, c.samples, 0.5, false,
            [&](std::int32_t start, std::int32_t length, double amount, bool bypass) {
                segments.push_back({start, length, amount, bypass});
            });
        EXPECT_EQ(segments, c.segments) << c.name;
        EXPECT_EQ(result.amount, c.finalAmount) << c.name;
        EXPECT_EQ(result.bypass, c.finalBypass) << c.name;
        EXPECT_EQ(result.amountChanged, c.amountChanged) << c.name;
        // Tells whether bypass moved at any time, not whether it ended up different: in the
        // threshold case it goes on at 0 and off at 20, so it ends as it began and the flag is
        // still true.
        EXPECT_EQ(result.bypassToggled, c.bypassToggled) << c.name;
    }
}

} // namespace
} // namespace zrv::monodial
