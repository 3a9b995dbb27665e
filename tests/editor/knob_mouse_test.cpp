// Mouse, wheel and host wheel on the knob face, seen through the effect and the host's edit protocol.
#include "tests/editor/editor_fixture.h"

#include <limits>

namespace zrv::monodial::editor {
namespace {

using platform::kModifierCommand;
using platform::kModifierControl;
using platform::kModifierShift;

using KnobMouseTest = EditorTest;

// A full sweep takes 180 pixels and the threshold is 2. Crossing it applies the whole distance
// from the press and not just the part beyond: 2 pixels give 0.5 + 2/180, about 0.511, and 11 give
// about 0.561.
TEST_F(KnobMouseTest, DragOpensTheEditOnlyAtTheThresholdAndKeepsTheFullMovement) {
    press(kKnobCentre);
    dragTo({133, 129 - 1.9});
    EXPECT_TRUE(edits().empty());
    EXPECT_EQ(client().amount(), 0.5);
    dragTo({133, 129 - 2});
    EXPECT_DOUBLE_EQ(client().amount(), 0.5 + 2.0 / 180.0);
    dragTo({133, 129 - 2}); // no vertical movement, nothing sent
    dragTo({133, 129 - 11});
    release({133, 118});
    EXPECT_DOUBLE_EQ(client().amount(), 0.5 + 11.0 / 180.0);
    const auto e = edits();
    // The four entries are begin, one value at 2 pixels, one at 11 and end; the repeated position
    // adds none.
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e.front(), "begin 1");
    EXPECT_EQ(e.back(), "end 1");
    EXPECT_EQ(knob->undoList().size(), 1u);
}

TEST_F(KnobMouseTest, DragClampsAndShiftIsTenTimesFiner) {
    hostSetsAmount(0.0);
    press(kKnobCentre);
    // 180 pixels up from 0.0 reach exactly 1.0, and the 70 beyond that must not push the value
    // further. The pointer is above the view by then, and the drag still follows it.
    dragTo({133, 129 - 180});
    dragTo({133, 129 - 250});
    release({133, 129 - 250});
    EXPECT_EQ(client().amount(), 1.0);

    hostSetsAmount(0.0);
    press(kKnobCentre);
    // With Shift the same 180 pixels cover a tenth of the range, so the amount goes from 0.0 to
    // 0.1. The release carries no Shift and must not rescale the movement.
    dragTo({133, 129 - 180}, kModifierShift);
    release({133, 129 - 180});
    EXPECT_NEAR(client().amount(), 0.1, 1e-12);

    press(kKnobCentre);
    dragTo({133, 129 + 400}); // downwards decreases and stops at 0
    release({133, 129 + 400});
    EXPECT_EQ(client().amount(), 0.0);
    EXPECT_EQ(countOf("begin 1"), 3);
    EXPECT_EQ(countOf("end 1"), 3);
}

TEST_F(KnobMouseTest, ClicksOnTextAndDisc) {
    const struct {
        const char* name;
        platform::Point where;
        int clicks;
        unsigned modifiers;
        bool entryOpens;
        bool resets;
    } cases[] = {
        {"double click on the value text", kValueText, 2, 0, true, false},
        {"Command-double-click on the value text", kValueText, 2, kModifierCommand, false, true},
        {"Control-click on the value text", kValueText, 1, kModifierControl, false, true},
        {"double click on the disc", kDiscOffText, 2, 0, false, true},
        {"Command-click on the disc", kDiscOffText, 1, kModifierCommand, false, true},
        {"triple click on the value text", kValueText, 3, 0, false, false},
        {"single click on the disc", kDiscOffText, 1, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row leaves its entry field open, so each round closes it before setting up its
        // own start.
        knob->closeEntry(false, false);
        // 0.8 differs from the reset value 0.5, so a reset cannot be mistaken for an untouched
        // knob.
        hostSetsAmount(0.8);
        handler.calls.clear();
        press(c.where, c.clicks, c.modifiers);
        EXPECT_EQ(knob->openEntryField() != nullptr, c.entryOpens);
        // This is checked with the button still down: resets and the entry field act on the press,
        // not on the release.
        EXPECT_EQ(client().amount(), c.resets ? 0.5 : 0.8);
        if (c.resets) {
            EXPECT_EQ(edits(), (std::vector<std::string>{"begin 1", "perform 1 0.5", "end 1"}));
        }
        // A triple click starts a drag like a single click.
        dragTo({c.where.x, c.where.y - 9});
        release({c.where.x, c.where.y - 9});
        if (!c.entryOpens && !c.resets) {
            // The 9 pixels add 0.05, from 0.8 to 0.85.
            EXPECT_DOUBLE_EQ(client().amount(), 0.8 + 9.0 / 180.0);
        }
    }
}

TEST_F(KnobMouseTest, ResetAtTheCentreChangesNothing) {
    // The knob already stands at 0.5, so the reset has no change to make and the host must not
    // even see an empty begin and end.
    click(kDiscOffText, 1, kModifierControl);
    EXPECT_TRUE(edits().empty());
    EXPECT_TRUE(knob->undoList().empty());
}

TEST_F(KnobMouseTest, PowerActsOnReleaseInsideOnly) {
    press(kPowerCentre);
    dragTo(kOutside);
    release(kOutside);
    EXPECT_FALSE(client().bypassed());
    EXPECT_TRUE(edits().empty());

    press(kPowerCentre);
    dragTo(kOutside);
    // Coming back onto the button arms it again, so leaving it during the press is not final. What
    // counts is where the release happens.
    dragTo({200, 160});
    release({200, 160});
    EXPECT_TRUE(client().bypassed());
    EXPECT_EQ(edits(), (std::vector<std::string>{"begin 0", "perform 0 1", "end 0"}));
    EXPECT_EQ(knob->undoList().size(), 1u);
}

TEST_F(KnobMouseTest, PressElsewhereEndsAnOpenDrag) {
    press(kKnobCentre);
    dragTo({133, 100});
    // The new press has to close the amount edit before it starts its own gesture, or the host
    // would be left with a begin that has no end.
    press(kPowerCentre); // the release never came
    EXPECT_EQ(edits().back(), "end 1");
    release(kPowerCentre);
    EXPECT_TRUE(client().bypassed());
}

TEST_F(KnobMouseTest, ScrollChangesTheAmountOnlyOverKnobAndText) {
    // A wheel unit is worth 0.01, or 0.001 with Shift: 3 units give 0.53 and -2 fine units give
    // 0.498. Rows marked passedOn must return false and open no edit.
    const struct {
        const char* name;
        platform::Point where;
        double dy;
        unsigned modifiers;
        double expected;
        bool passedOn;
    } cases[] = {
        {"over the knob", kKnobCentre, 3, 0, 0.53, false},
        {"over the text, fine", kValueText, -2, kModifierShift, 0.498, false},
        {"over the power button", kPowerCentre, 3, 0, 0.5, true},
        {"outside knob and text", kOutside, 3, 0, 0.5, true},
        {"no vertical movement", kKnobCentre, 0, 0, 0.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostSetsAmount(0.5);
        handler.calls.clear();
        const bool handled = scroll(c.where, c.dy, c.modifiers);
        EXPECT_NEAR(client().amount(), c.expected, 1e-12);
        EXPECT_EQ(handled, !c.passedOn);
        EXPECT_EQ(countOf("begin 1"), c.passedOn ? 0 : 1);
    }
}

// Two equal wheel events in a row are not merged: each has its own begin and end and can be undone
// separately.
TEST_F(KnobMouseTest, EachWheelEventIsOneGesture) {
    scroll(kKnobCentre, 1);
    scroll(kKnobCentre, 1);
    EXPECT_EQ(countOf("begin 1"), 2);
    EXPECT_EQ(countOf("end 1"), 2);
    EXPECT_EQ(knob->undoList().size(), 2u);
}

TEST_F(KnobMouseTest, HostWheelNeedsKeyboardFocusOnTheKnob) {
    EXPECT_EQ(plugView->onWheel(2.0f), kResultFalse) << "no focus yet";
    ASSERT_EQ(plugView->onFocus(true), kResultOk);
    EXPECT_EQ(plugView->onWheel(2.0f), kResultTrue);
    EXPECT_NEAR(client().amount(), 0.52, 1e-12);
    EXPECT_EQ(plugView->onWheel(0.0f), kResultFalse);
    // An infinite distance is refused like a zero one, so it cannot turn into a jump to the end of
    // the range.
    EXPECT_EQ(plugView->onWheel(std::numeric_limits<float>::infinity()), kResultFalse);
    click(kDiscOffText); // a click hides the keyboard focus
    EXPECT_EQ(plugView->onWheel(1.0f), kResultFalse);
    ASSERT_EQ(plugView->onFocus(true), kResultOk);
    // Keyboard focus alone is not enough. With the power button as the target the wheel is
    // refused, and the amount stays at the 0.52 set earlier.
    keyPress(platform::keys::tab); // power button
    EXPECT_EQ(plugView->onWheel(1.0f), kResultFalse);
    EXPECT_NEAR(client().amount(), 0.52, 1e-12);
}

} // namespace
} // namespace zrv::monodial::editor
