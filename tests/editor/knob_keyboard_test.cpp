// Keyboard focus and keys, from platform key events and from the host's key calls.
#include "tests/editor/editor_fixture.h"

namespace zrv::monodial::editor {
namespace {

using platform::kModifierShift;
namespace keys = platform::keys;

using KnobKeyboardTest = EditorTest;

// Targets 0 to 3 are the knob, the power button, undo and redo. The later tests rely on this order
// when they count their Tab presses.
TEST_F(KnobKeyboardTest, TabCyclesThroughTheFourTargetsBothWays) {
    // The host's Tab reaches a view that is not yet first responder.
    ASSERT_EQ(hostDown(0, 2), kResultTrue);
    EXPECT_EQ(knob->focusedTarget(), 0);
    EXPECT_TRUE(knob->hasKeyboardFocus());
    EXPECT_EQ(window().firstResponder(), knob);
    for (const int expected : {1, 2, 3, 0}) {
        EXPECT_TRUE(keyPress(keys::tab));
        EXPECT_EQ(knob->focusedTarget(), expected);
    }
    for (const int expected : {3, 2, 1, 0, 3}) {
        EXPECT_TRUE(keyPress(keys::backTab, kModifierShift));
        EXPECT_EQ(knob->focusedTarget(), expected);
    }
}

// With no target focused, Tab enters the cycle at the first target and Shift-Tab at the last.
TEST_F(KnobKeyboardTest, ShiftTabFromNoFocusGoesToRedo) {
    ASSERT_EQ(hostDown(0, 2, kHostShift), kResultTrue);
    EXPECT_EQ(knob->focusedTarget(), 3);
}

TEST_F(KnobKeyboardTest, StepsOnTheFocusedKnob) {
    plugView->onFocus(true);
    // The rows run in order on one knob, so each expected value builds on the row before. Arrows
    // step by 0.01 and with Shift by 0.001, which is why the fifth row goes from 0.5 to 0.501.
    const struct {
        char16_t character;
        unsigned modifiers;
        double expected;
    } cases[] = {
        {keys::upArrow, 0, 0.51},
        {keys::rightArrow, 0, 0.52},
        {keys::downArrow, 0, 0.51},
        {keys::leftArrow, 0, 0.5},
        {keys::upArrow, kModifierShift, 0.501},
        {keys::home, 0, 0.0},
        {keys::end, 0, 1.0},
        {keys::upArrow, 0, 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(keyPress(c.character, c.modifiers)) << std::hex << int(c.character);
        EXPECT_NEAR(client().amount(), c.expected, 1e-12) << std::hex << int(c.character);
    }
    EXPECT_EQ(knob->undoList().size(), 7u) << "Up at the top leaves no record";
    // Up at 1.0 still opens and closes an edit, so 8 keys give 8 gestures against 7 records.
    EXPECT_EQ(countOf("begin 1"), 8);
    EXPECT_EQ(countOf("end 1"), 8);
}

TEST_F(KnobKeyboardTest, KeysThatAreNotOurs) {
    plugView->onFocus(true);
    // A false answer tells the caller that the key was not used, so these keys must be refused
    // even while the knob has the focus.
    for (const char16_t c : {keys::backspace, keys::forwardDelete, keys::space, char16_t{u'a'}})
        EXPECT_FALSE(keyPress(c)) << std::hex << int(c);
    EXPECT_EQ(hostDown(0, 1), kResultFalse) << "Backspace";
    EXPECT_EQ(hostDown(0, 22), kResultFalse) << "Delete";
    EXPECT_EQ(hostDown(0, 7), kResultFalse) << "Space";
    knob->setIssueHeader({}); // the editor builds its bar; without one F1 is not ours either
    EXPECT_EQ(hostDown(0, 40), kResultFalse) << "F1 without a header";
    // The release is refused like its press, because a press that was not taken leaves nothing to
    // finish.
    EXPECT_EQ(hostUp(0, 40), kResultFalse);
    EXPECT_EQ(hostDown(0, 6), kResultFalse) << "Escape with nothing to cancel";
    EXPECT_TRUE(edits().empty());
}

TEST_F(KnobKeyboardTest, AClickHidesTheFocusUntilTabOrHostFocus) {
    plugView->onFocus(true);
    click(kDiscOffText);
    // Hidden focus turns off both ways in, the platform's key events and the host's key calls,
    // until onFocus(true) restores them. The single click itself leaves the amount at 0.5.
    EXPECT_FALSE(knob->hasKeyboardFocus());
    EXPECT_FALSE(keyPress(keys::upArrow));
    EXPECT_EQ(hostDown(0, 12), kResultFalse);
    EXPECT_EQ(client().amount(), 0.5);
    plugView->onFocus(true);
    EXPECT_EQ(hostDown(0, 12), kResultTrue);
    EXPECT_NEAR(client().amount(), 0.51, 1e-12);
}

TEST_F(KnobKeyboardTest, SpaceOnPowerActsOnReleaseAndEscapeAborts) {
    plugView->onFocus(true);
    keyPress(keys::tab);
    ASSERT_EQ(knob->focusedTarget(), 1);
    // Space down only arms the button. The toggle waits for the release of that same key, which
    // leaves Escape time to call it off.
    EXPECT_TRUE(key(keys::space));
    EXPECT_TRUE(knob->powerPressed());
    EXPECT_TRUE(key(keys::escape));
    EXPECT_FALSE(knob->powerPressed());
    EXPECT_FALSE(key(keys::space, false)) << "the release of an aborted press is not ours";
    EXPECT_FALSE(client().bypassed());

    EXPECT_TRUE(key(keys::space));
    // While Space is held, Return is taken but arms nothing, so its release is refused and the
    // release of Space is still the one that toggles.
    EXPECT_TRUE(key(keys::carriageReturn)) << "a second key does not replace the first";
    EXPECT_FALSE(key(keys::carriageReturn, false));
    EXPECT_TRUE(key(keys::space, false));
    EXPECT_TRUE(client().bypassed());
    EXPECT_EQ(edits(), (std::vector<std::string>{"begin 0", "perform 0 1", "end 0"}));

    // The same from the host: Return down and up.
    EXPECT_EQ(hostDown(0, 4), kResultTrue);
    EXPECT_EQ(hostUp(0, 4), kResultTrue);
    EXPECT_FALSE(client().bypassed());
}

TEST_F(KnobKeyboardTest, HistoryButtonsActOnReleaseOnlyWithRecords) {
    plugView->onFocus(true);
    keyPress(keys::tab);
    keyPress(keys::tab);
    ASSERT_EQ(knob->focusedTarget(), 2);
    // The press is taken although there is nothing to undo. No button is armed by it, so the
    // release that follows is refused.
    EXPECT_TRUE(key(keys::space));
    EXPECT_EQ(knob->historyPressed(), 0) << "empty undo list: no pressed state";
    EXPECT_FALSE(key(keys::space, false));

    knob->changeAmount(0.7);
    EXPECT_TRUE(key(keys::carriageReturn));
    EXPECT_EQ(knob->historyPressed(), 2);
    EXPECT_TRUE(key(keys::escape));
    EXPECT_EQ(knob->historyPressed(), 0);
    EXPECT_FALSE(key(keys::carriageReturn, false));
    EXPECT_EQ(client().amount(), 0.7);

    // After the aborted try a full press and release takes 0.7 back to 0.5 and moves the record to
    // the redo list, where the next steps need it.
    EXPECT_TRUE(key(keys::space));
    EXPECT_TRUE(key(keys::space, false));
    EXPECT_EQ(client().amount(), 0.5);
    keyPress(keys::tab); // redo
    EXPECT_TRUE(keyPress(keys::carriageReturn));
    EXPECT_EQ(client().amount(), 0.7);
    EXPECT_TRUE(key(keys::space));
    EXPECT_EQ(knob->historyPressed(), 0) << "redo list empty again";
}

TEST_F(KnobKeyboardTest, EscapeCancelsADragBackToItsStart) {
    hostSetsAmount(0.3);
    press(kKnobCentre);
    dragTo({133, 100});
    ASSERT_GT(client().amount(), 0.3);
    EXPECT_EQ(hostDown(0, 6), kResultTrue);
    // Escape restores the value from before the press exactly, within the edit that is already
    // open. That gives one begin, one end and no record, since start and finish are equal.
    EXPECT_EQ(client().amount(), 0.3);
    dragTo({133, 50});
    release({133, 50});
    EXPECT_EQ(client().amount(), 0.3) << "the cancelled drag is over";
    EXPECT_EQ(countOf("begin 1"), 1);
    EXPECT_EQ(countOf("end 1"), 1);
    EXPECT_TRUE(knob->undoList().empty());

    // A drag that has not reached the threshold is dropped as well.
    press(kKnobCentre);
    // One pixel is below the 2-pixel threshold, so no edit is open yet. Escape must still drop the
    // press, or the next move to 50 would start a drag.
    dragTo({133, 128});
    EXPECT_EQ(hostDown(0, 6), kResultTrue);
    dragTo({133, 50});
    release({133, 50});
    EXPECT_EQ(client().amount(), 0.3);
    EXPECT_EQ(countOf("begin 1"), 1);
}

TEST_F(KnobKeyboardTest, LosingFocusEndsGesturesAndPendingPresses) {
    plugView->onFocus(true);
    keyPress(keys::tab);
    key(keys::space);
    ASSERT_TRUE(knob->powerPressed());
    // Losing the focus disarms the held key, so the release that arrives afterwards is refused and
    // power stays as it was.
    EXPECT_EQ(plugView->onFocus(false), kResultOk);
    EXPECT_FALSE(knob->powerPressed());
    EXPECT_FALSE(knob->hasKeyboardFocus());
    EXPECT_FALSE(key(keys::space, false));
    EXPECT_FALSE(client().bypassed());

    press(kKnobCentre);
    dragTo({133, 100});
    // The mouse button is still down at this point, so the edit has to be closed without waiting
    // for a release.
    backend().app().setActive(false);
    EXPECT_EQ(edits().back(), "end 1") << "the window resigning key ends the drag";
}

} // namespace
} // namespace zrv::monodial::editor
