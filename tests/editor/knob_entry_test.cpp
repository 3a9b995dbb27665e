// The value entry field: opening, committing, discarding, outside changes, and host keys typed into it.
#include "tests/editor/editor_fixture.h"

#include "platform/ui/field_editor.h"

namespace zrv::monodial::editor {
namespace {

using platform::kModifierShift;

// Entry text and amount are tied by amount = 0.5 + text / 200, with "Auto" standing for 0: "25"
// commits as 0.625 and "-50" as 0.25. The effect starts at 0.5, so a test that sets no amount
// opens the field on "Auto".
class KnobEntryTest : public EditorTest {
protected:
    // click() sends a press and release with click count 1 and then a pair with count 2; that
    // double click on the value text is what opens the field.
    platform::FieldEditor& open() {
        click(kValueText, 2);
        EXPECT_NE(knob->openEntryField(), nullptr);
        platform::FieldEditor* editor = knob->openEntryField()->currentEditor();
        EXPECT_NE(editor, nullptr);
        return *editor;
    }
    platform::FieldEditor* editor() const {
        return knob->openEntryField() != nullptr ? knob->openEntryField()->currentEditor() : nullptr;
    }
};

TEST_F(KnobEntryTest, OpensWithTheValueFullySelected) {
    platform::FieldEditor& e = open();
    EXPECT_EQ(e.string(), "Auto");
    EXPECT_EQ(e.selectedRange(), (platform::TextRange{0, 4}));
    EXPECT_EQ(window().firstResponder(), &e);
    EXPECT_EQ(knob->openEntryField()->accessibilityLabel(), "Tessel");
}

TEST_F(KnobEntryTest, TheOpenFieldIsDrawnOverTheValueText) {
    // Bitmap rows start at the window's top; the face's top edge is 221 points up from the window's bottom.
    const auto pixel = [&](const platform::Bitmap& b, platform::Point design) {
        // In a bitmap 400 rows high the face starts at row 400 - 221 = 179, so design y 192 is
        // read from row 371.
        return b.at(static_cast<int>(design.x), b.height - 221 + static_cast<int>(design.y));
    };
    // The closed face has to be rendered first, as the baseline for all three comparisons below.
    const platform::Bitmap closed = backend().render(window());
    open();
    const platform::Bitmap opened = backend().render(window());
    // The three probes share column 101 and differ only in height: 192 is the line of the value
    // text, 178 and 206 lie 14 points above and below it. Together they bound the field
    // vertically.
    EXPECT_NE(pixel(opened, {101, 192}), pixel(closed, {101, 192})) << "inside the field, left of the text";
    EXPECT_EQ(pixel(opened, {101, 178}), pixel(closed, {101, 178})) << "just above the field";
    EXPECT_EQ(pixel(opened, {101, 206}), pixel(closed, {101, 206})) << "just below the field";
}

TEST_F(KnobEntryTest, TypedTextIsCommittedByReturnTabAndAClickElsewhere) {
    // Each start differs from its expected amount, because a commit that changes nothing sends no
    // edit; "auto" therefore starts at 0.9 and not at 0.5. Tab and Shift-Tab both end on target 1,
    // whichever way the focus moves.
    const struct {
        const char* name;
        double start;
        std::u16string typed;
        char16_t closingKey; // 0: a click on the disc closes the field
        double expected;
        int focusAfter;
    } cases[] = {
        {"Return", 0.5, u"25", platform::keys::carriageReturn, 0.625, 0},
        {"Enter", 0.5, u"-50", platform::keys::enter, 0.25, 0},
        {"auto", 0.9, u"auto", platform::keys::carriageReturn, 0.5, 0},
        {"Tab moves on to power", 0.5, u"+10", platform::keys::tab, 0.55, 1},
        {"Shift-Tab as well", 0.5, u"10", platform::keys::backTab, 0.55, 1},
        {"a click on the face", 0.5, u"40", 0, 0.7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostSetsAmount(c.start);
        // Earlier cases have left records behind, so the check below compares against this count
        // and not against zero.
        const std::size_t records = knob->undoList().size();
        open();
        backend().typeText(c.typed);
        // Cleared after typing, so that the single "begin 1" counted below can only come from the
        // closing key or press.
        handler.calls.clear();
        if (c.closingKey != 0)
            key(c.closingKey, true, c.closingKey == platform::keys::backTab ? unsigned{kModifierShift} : 0u);
        else
            press(kDiscOffText);
        EXPECT_EQ(knob->openEntryField(), nullptr);
        EXPECT_DOUBLE_EQ(client().amount(), c.expected);
        EXPECT_EQ(countOf("begin 1"), 1);
        EXPECT_EQ(knob->undoList().size(), records + 1);
        EXPECT_EQ(knob->focusedTarget(), c.focusAfter);
        EXPECT_EQ(knob->hasKeyboardFocus(), c.closingKey != 0) << "keys close with the focus shown";
        // The mouse button stays down during the checks: the press alone must commit, without
        // opening a second edit on the disc. Releasing it here ends that gesture before the next
        // case.
        if (c.closingKey == 0) release(kDiscOffText);
    }
}

TEST_F(KnobEntryTest, TextThatChangesNothingLeavesNoTrace) {
    // No case here may commit, since the loop expects the amount to stay at 0.5 and the undo list
    // to stay empty throughout. "0" parses but equals the current amount, and 2 + 126 = 128
    // characters is one more than a commit reads.
    const struct {
        const char* name;
        std::u16string typed;
        char16_t closingKey;
    } cases[] = {
        {"unparsable", u"loud", platform::keys::carriageReturn},
        {"the current value", u"0", platform::keys::carriageReturn},
        {"untouched", u"", platform::keys::carriageReturn},
        {"Escape", u"25", platform::keys::escape},
        {"128 characters", u"25" + std::u16string(126, u' '), platform::keys::carriageReturn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        backend().typeText(c.typed);
        handler.calls.clear();
        key(c.closingKey);
        EXPECT_EQ(knob->openEntryField(), nullptr);
        EXPECT_EQ(client().amount(), 0.5);
        EXPECT_TRUE(edits().empty());
        EXPECT_TRUE(knob->undoList().empty());
        EXPECT_TRUE(knob->hasKeyboardFocus());
        EXPECT_EQ(window().firstResponder(), knob);
    }
    // One space fewer than in the last case gives 2 + 125 = 127 characters, and the text is read
    // as 25.
    open();
    backend().typeText(u"25" + std::u16string(125, u' '));
    key(platform::keys::carriageReturn);
    EXPECT_EQ(client().amount(), 0.625) << "127 characters are still read";

    // A huge clipboard: the field keeps one unit more than a commit reads, and the commit ignores it.
    platform::FieldEditor& e = open();
    backend().memoryPasteboard().setString("75" + std::string(4 << 20, ' '));
    EXPECT_EQ(hostDown(u'v', 0, kHostCommand), kResultTrue);
    // The extra unit is what marks the text as too long. Cut to exactly the length a commit reads,
    // it would parse as 75 and move the amount to 0.875.
    EXPECT_EQ(e.text().size(), kEntryTextLimit + 1);
    key(platform::keys::carriageReturn);
    EXPECT_EQ(client().amount(), 0.625);
}

TEST_F(KnobEntryTest, OutsideChangesRefreshUntouchedTextOnly) {
    platform::FieldEditor& e = open();
    hostSetsAmount(0.75);
    tick();
    EXPECT_EQ(e.string(), "+50");
    EXPECT_EQ(e.selectedRange(), (platform::TextRange{0, 3})) << "a full selection stays full";

    // A partial selection keeps its position and length while the text under it is replaced: {1,
    // 1} covers "5" in "+50" and then "u" in "Auto".
    e.setSelectedRange({1, 1});
    hostSetsAmount(0.5);
    tick();
    EXPECT_EQ(e.string(), "Auto");
    EXPECT_EQ(e.selectedRange(), (platform::TextRange{1, 1}));
    e.setSelectedRange({3, 1});
    hostSetsAmount(1.0);
    tick();
    EXPECT_EQ(e.string(), "+100");
    EXPECT_EQ(e.selectedRange(), (platform::TextRange{3, 1}));

    // The selection {3, 1} covers the last "0" of "+100", so typing 7 gives "+107". From then on
    // the text counts as edited and the change to 0.0 must not replace it; the commit reads 107 as
    // 100, which is amount 1.0.
    backend().typeText(u"7");
    hostSetsAmount(0.0);
    tick();
    EXPECT_EQ(e.string(), "+107") << "typed text is the user's";
    key(platform::keys::carriageReturn);
    EXPECT_EQ(client().amount(), 1.0) << "text beyond the range is clamped";
}

TEST_F(KnobEntryTest, HostKeysReachTheField) {
    platform::FieldEditor& e = open();
    // The steps run on one open field, so each expected text builds on the row before it and the
    // order matters. The first digit replaces "Auto" because opening selects everything. Keypad
    // digit d arrives as virtual key 24 + d, with no character.
    const struct {
        const char* name;
        char16_t key;
        int16 code;
        int16 modifiers;
        tresult answer;
        const char* text;
    } steps[] = {
        {"keypad 1", 0, 25, 0, kResultTrue, "1"},
        {"keypad 2", 0, 26, 0, kResultTrue, "12"},
        {"keypad decimal", 0, 38, 0, kResultTrue, "12."},
        {"keypad 5", 0, 29, 0, kResultTrue, "12.5"},
        {"Option is the host's", u'x', 0, kHostOption, kResultFalse, "12.5"},
        {"Control is the host's", u'x', 0, kHostControl, kResultFalse, "12.5"},
        {"Command-A", u'a', 0, kHostCommand, kResultTrue, "12.5"},
        {"Command-C", u'c', 0, kHostCommand, kResultTrue, "12.5"},
        {"Command-X", 24, 0, kHostCommand, kResultTrue, ""}, // control character of X
        {"Command-V", u'v', 0, kHostCommand, kResultTrue, "12.5"},
        {"Command-Q is not ours", u'q', 0, kHostCommand, kResultFalse, "12.5"},
        {"Backspace", 0, 1, 0, kResultTrue, "12."},
        {"Left", 0, 11, 0, kResultTrue, "12."},
        {"Space", 0, 7, 0, kResultTrue, "12 ."},
        {"Forward delete", 0, 22, 0, kResultTrue, "12 "},
        {"keypad minus at the end", 0, 37, 0, kResultTrue, "12 -"},
        {"Home", 0, 10, 0, kResultTrue, "12 -"},
        {"plain character", u'-', 0, 0, kResultTrue, "-12 -"},
        {"Command-Z", u'z', 0, kHostCommand, kResultTrue, "12 -"},
        {"nothing at all", 0, 0, 0, kResultFalse, "12 -"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(hostDown(s.key, s.code, s.modifiers), s.answer);
        EXPECT_EQ(e.string(), s.text);
    }
    // Cut stored the same text that copy had, and no later step touched the pasteboard.
    EXPECT_EQ(backend().memoryPasteboard().string(), "12.5");
    ASSERT_EQ(hostDown(0, 4), kResultTrue); // Return commits
    EXPECT_EQ(knob->openEntryField(), nullptr);
    EXPECT_EQ(client().amount(), 0.5) << "\"12 -\" does not parse";
    EXPECT_EQ(hostDown(0, 25), kResultFalse) << "no field, no text";
}

TEST_F(KnobEntryTest, HostEscapeAndTabCloseTheField) {
    open();
    // Keypad 2 puts "2" in the field; had Escape committed it, the amount would be 0.51.
    hostDown(0, 26);
    EXPECT_EQ(hostDown(0, 6), kResultTrue);
    EXPECT_EQ(client().amount(), 0.5);
    open();
    // Keypad 2 and 0 make "20", which Tab commits as 0.5 + 20 / 200 = 0.6 before moving the focus
    // on.
    hostDown(0, 26);
    hostDown(0, 24);
    EXPECT_EQ(hostDown(0, 2), kResultTrue);
    EXPECT_EQ(client().amount(), 0.6);
    EXPECT_EQ(knob->focusedTarget(), 1);
}

TEST_F(KnobEntryTest, LosingFocusCommitsAndDetachDiscards) {
    open();
    backend().typeText(u"25");
    plugView->onFocus(false);
    EXPECT_EQ(knob->openEntryField(), nullptr);
    EXPECT_EQ(client().amount(), 0.625);

    open();
    backend().typeText(u"-25");
    backend().app().setActive(false); // the host application loses key status
    EXPECT_EQ(knob->openEntryField(), nullptr);
    EXPECT_EQ(client().amount(), 0.375);

    // The application must be active again before the next field is opened, or the earlier
    // deactivation would still be in force.
    backend().app().setActive(true);
    open();
    backend().typeText(u"90");
    // Only calls made by removed() itself are of interest. A commit of "90" would show here as an
    // edit and as amount 0.95.
    handler.calls.clear();
    plugView->removed();
    EXPECT_EQ(client().amount(), 0.375);
    EXPECT_TRUE(edits().empty());
}

} // namespace
} // namespace zrv::monodial::editor
