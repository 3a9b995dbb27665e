// The editor's undo/redo lists against the real effect, including host changes between the records.
#include "tests/editor/editor_fixture.h"

namespace zrv::monodial::editor {
namespace {

using KnobHistoryTest = EditorTest;

TEST_F(KnobHistoryTest, UndoRedoAndANewEditEmptiesRedo) {
    dragAmountTo(0.7);
    ASSERT_NEAR(client().amount(), 0.7, 1e-12);
    // The drag reaches 0.7 only to within rounding, so the value it landed on is kept, and redo
    // must bring back exactly that.
    const double after = client().amount();
    handler.calls.clear();
    knob->undoEdit(nullptr);
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_EQ(edits(), (std::vector<std::string>{"begin 1", "perform 1 0.5", "end 1"}));
    knob->redoEdit(nullptr);
    EXPECT_EQ(client().amount(), after);
    knob->undoEdit(nullptr);
    ASSERT_EQ(knob->redoList().size(), 1u);
    // One step up from the undone 0.5 is a new edit. It drops the record that was waiting for
    // redo, and its own record is the one left in the undo list.
    scroll(kKnobCentre, 1);
    EXPECT_TRUE(knob->redoList().empty());
    EXPECT_EQ(knob->undoList().size(), 1u);
}

TEST_F(KnobHistoryTest, GesturesThatEndWhereTheyBeganLeaveNoRecord) {
    press(kKnobCentre);
    // 29 pixels up raise the amount to about 0.66 and the next move brings it back to 0.5, so an
    // edit did open although nothing changed in the end.
    dragTo({133, 100});
    dragTo({133, 129});
    release({133, 129});
    EXPECT_TRUE(knob->undoList().empty());
    // At 1.0 the Up key has nowhere to go: the key is still taken, but a step from 1.0 to 1.0
    // makes no record.
    hostSetsAmount(1.0);
    plugView->onFocus(true);
    EXPECT_TRUE(keyPress(platform::keys::upArrow));
    EXPECT_TRUE(knob->undoList().empty());
}

TEST_F(KnobHistoryTest, TwoPowerTogglesUndoneInTurn) {
    click(kPowerCentre);
    click(kPowerCentre);
    ASSERT_EQ(knob->undoList().size(), 2u);
    knob->undoEdit(nullptr);
    EXPECT_TRUE(client().bypassed());
    knob->undoEdit(nullptr);
    EXPECT_FALSE(client().bypassed());
    EXPECT_EQ(knob->redoList().size(), 2u);
}

TEST_F(KnobHistoryTest, HostAutomationPurgesStaleAmountRecordsAndKeepsPower) {
    dragAmountTo(0.6);
    click(kPowerCentre);
    dragAmountTo(0.7);
    dragAmountTo(0.8);
    ASSERT_EQ(knob->undoList().size(), 4u);
    hostSetsAmount(0.3); // automation moves the knob under the records
    handler.calls.clear();
    // One call drops all three amount records, including the one beneath the power record, and
    // stops there without undoing power: 4 records minus 3 leaves 1. The power toggle takes the
    // second call.
    knob->undoEdit(nullptr);
    EXPECT_EQ(client().amount(), 0.3);
    EXPECT_TRUE(edits().empty()) << "a stale record never reaches the host";
    ASSERT_EQ(knob->undoList().size(), 1u);
    EXPECT_EQ(knob->undoList().front().which, kHistoryPower);
    knob->undoEdit(nullptr);
    EXPECT_FALSE(client().bypassed());
    EXPECT_EQ(client().amount(), 0.3);

    // Records made after the automation are current again.
    dragAmountTo(0.9);
    knob->undoEdit(nullptr);
    EXPECT_EQ(client().amount(), 0.3);
}

TEST_F(KnobHistoryTest, AStateLoadMakesRecordsStale) {
    dragAmountTo(0.7);
    // The load carries practically the amount already set, so the record has to go stale through
    // the load itself and not through a visible difference in value.
    testing::ByteStream state(testing::stateBytes(2, 0, 0.7));
    ASSERT_EQ(effect->setState(&state), kResultOk);
    knob->undoEdit(nullptr);
    EXPECT_NEAR(client().amount(), 0.7, 1e-12);
    EXPECT_TRUE(knob->undoList().empty());
}

TEST_F(KnobHistoryTest, ARedoRecordGoesStaleWhenTheHostChangesTheValueBack) {
    dragAmountTo(0.7);
    knob->undoEdit(nullptr);
    hostSetsAmount(0.6);
    hostSetsAmount(0.5); // back to the value the record expects, under a newer revision
    knob->redoEdit(nullptr);
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_TRUE(knob->redoList().empty());
}

TEST_F(KnobHistoryTest, TheListsHoldTheNewest128Records) {
    hostSetsAmount(0.0);
    for (int i = 1; i <= 129; ++i)
        knob->changeAmount(i / 200.0);
    ASSERT_EQ(knob->undoList().size(), 128u);
    // Change i records the step from (i - 1) / 200 to i / 200. The 129th pushes out the step from
    // 0 to 0.005, so the oldest one left starts at 0.005, and that is where 128 undos end.
    for (int i = 0; i < 128; ++i)
        knob->undoEdit(nullptr);
    EXPECT_EQ(client().amount(), 1 / 200.0) << "the very first step fell out";
    EXPECT_TRUE(knob->undoList().empty());
    EXPECT_EQ(knob->redoList().size(), 128u);
    for (int i = 0; i < 128; ++i)
        knob->redoEdit(nullptr);
    EXPECT_EQ(client().amount(), 129 / 200.0);
}

TEST_F(KnobHistoryTest, UndoWithTheEntryOpenDiscardsTheTypedText) {
    dragAmountTo(0.7);
    click(kValueText, 2);
    ASSERT_NE(knob->openEntryField(), nullptr);
    backend().typeText(u"25");
    // Had undo committed the text first, a new record would sit on top and be the one undone,
    // leaving the dragged amount in place and one record in the list.
    knob->undoEdit(nullptr);
    EXPECT_EQ(knob->openEntryField(), nullptr);
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_TRUE(knob->undoList().empty());
}

TEST_F(KnobHistoryTest, TheEffectSeesNoRecordOfTheUndoItself) {
    dragAmountTo(0.7);
    knob->undoEdit(nullptr);
    knob->undoEdit(nullptr); // empty list: nothing happens
    EXPECT_TRUE(knob->undoList().empty());
    EXPECT_EQ(knob->redoList().size(), 1u);
    EXPECT_EQ(client().historyRevision(false), 0u);
}

} // namespace
} // namespace zrv::monodial::editor
