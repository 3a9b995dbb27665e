/*
 * Drives a window's field editor with simulated keys, clicks and pasteboard traffic, then checks
 * the text, the selection and the delegate's notices. The fixture starts with a focused field
 * holding "Auto". Keys sent through the headless UI reach the window's one editor, which works on
 * its own copy of the text and hands it to the field when editing ends. A recording delegate logs
 * callbacks as strings, so tests can compare their order as well as their content. The last two
 * tests do without the fixture and cover labels and the conversion between UTF-8 and UTF-16.
 */
#include "platform/ui/field_editor.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrv::platform {
namespace {

struct RecordingDelegate : TextFieldDelegate {
    std::vector<std::string> log;
    std::vector<TextCommand> handled; // commands it takes
    // Runs only for commands listed in handled, after the command is logged. It may drop the last
    // references to the field, so doCommandBySelector must not touch f after calling it.
    std::function<void(TextField&)> onCommand;
    void controlTextDidChange(TextField& f) override {
        // Reads the editor because the field still holds its old text during editing. The pointer
        // is not checked, so this notice must arrive while the field has its editor.
        log.push_back("change " + f.currentEditor()->string());
    }
    void controlTextDidEndEditing(TextField& f) override {
        // An expectation such as "end 12" therefore checks two things: the field already has the
        // new text, and it has let go of the editor by the time the notice arrives.
        log.push_back("end " + f.stringValue() + (f.currentEditor() ? " (still editing)" : ""));
    }
    bool doCommandBySelector(TextField& f, FieldEditor&, TextCommand c) override {
        log.push_back("command " + std::to_string(static_cast<int>(c)));
        // Returning false leaves the editor to carry out the command itself. The log line is
        // written first, so refused commands show up too.
        if (std::find(handled.begin(), handled.end(), c) == handled.end()) return false;
        if (onCommand) onCommand(f);
        return true;
    }
};

class FieldEditorTest : public ::testing::Test {
protected:
    Headless ui;
    std::shared_ptr<Window> window = ui.makeHostWindow({200, 100});
    // Spans x 10 to 110, which leaves room for the second field some tests place at x 120.
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 10, 100, 22});
    RecordingDelegate delegate;

    void SetUp() override {
        field->setStringValue("Auto");
        field->setDelegate(&delegate);
        window->contentView()->addSubview(field);
        // Focusing starts the editing session, so the text and the delegate have to be in place
        // before it. If this assertion fails, the test body does not run.
        ASSERT_TRUE(window->makeFirstResponder(field.get()));
    }
    // The editor is reached through the window, not the field, so tests can still ask for it after
    // the field is removed.
    FieldEditor& editor() { return window->fieldEditor(); }
};

TEST_F(FieldEditorTest, EditingStartsWithEverythingSelectedAndTypingReplacesItAsOneUndoStep) {
    ASSERT_EQ(field->currentEditor(), &editor());
    EXPECT_EQ(window->firstResponder(), &editor());
    EXPECT_EQ(editor().string(), "Auto");
    EXPECT_EQ(editor().selectedRange(), (TextRange{0, 4}));

    ui.typeText(u"25");
    EXPECT_EQ(editor().string(), "25");
    EXPECT_EQ(field->stringValue(), "Auto") << "the field gets the text when editing ends";
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"change 2", "change 25"}));

    EXPECT_TRUE(ui.pressKey(u'z', kModifierCommand));
    EXPECT_EQ(editor().string(), "Auto") << "consecutive typing undoes in one step";
    EXPECT_EQ(editor().selectedRange(), (TextRange{0, 4}));
    // With nothing left to undo, both characters must have been a single step, although each sent
    // its own change notice.
    EXPECT_FALSE(editor().undoManager().canUndo());
    ui.pressKey(u'z', kModifierCommand | kModifierShift);
    EXPECT_EQ(editor().string(), "25");

    editor().setString("12"); // not a user edit
    // Two typed characters, one undo and one redo make four notices; setString adds none.
    EXPECT_EQ(delegate.log.size(), 4u);
    EXPECT_EQ(editor().selectedRange(), (TextRange{2, 0}));
}

TEST_F(FieldEditorTest, CursorMovementAndDeletionFromKeys) {
    struct Case {
        const char* name;
        // Ranges are a start and a length in UTF-16 units: {1, 2} in "abcd" covers "bc", so a
        // backspace leaves "ad" with the caret at 1.
        TextRange start;
        char16_t key;
        unsigned modifiers;
        std::string text;
        TextRange selection;
    };
    const Case cases[] = {
        {"backspace", {2, 0}, keys::backspace, 0, "acd", {1, 0}},
        {"backspace at start", {0, 0}, keys::backspace, 0, "abcd", {0, 0}},
        {"backspace deletes the selection", {1, 2}, keys::backspace, 0, "ad", {1, 0}},
        {"forward delete", {2, 0}, keys::forwardDelete, 0, "abd", {2, 0}},
        {"forward delete at end", {4, 0}, keys::forwardDelete, 0, "abcd", {4, 0}},
        {"left", {2, 0}, keys::leftArrow, 0, "abcd", {1, 0}},
        {"right", {2, 0}, keys::rightArrow, 0, "abcd", {3, 0}},
        {"left collapses a selection", {0, 4}, keys::leftArrow, 0, "abcd", {0, 0}},
        {"right collapses a selection", {0, 4}, keys::rightArrow, 0, "abcd", {4, 0}},
        {"home", {2, 0}, keys::home, 0, "abcd", {0, 0}},
        {"end", {2, 0}, keys::end, 0, "abcd", {4, 0}},
        {"up goes to the start", {3, 0}, keys::upArrow, 0, "abcd", {0, 0}},
        {"shift left grows", {2, 0}, keys::leftArrow, kModifierShift, "abcd", {1, 1}},
        {"shift right grows", {2, 0}, keys::rightArrow, kModifierShift, "abcd", {2, 1}},
        {"shift end", {1, 0}, keys::end, kModifierShift, "abcd", {1, 3}},
        {"printable", {1, 2}, u'x', 0, "axd", {2, 0}},
        {"other control characters do nothing", {1, 0}, 1, 0, "abcd", {1, 0}},
        {"unknown function keys do nothing", {1, 0}, 0xF710, 0, "abcd", {1, 0}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        editor().setString("abcd");
        editor().setSelectedRange(t.start);
        delegate.log.clear();
        // The press counts as taken even in rows where it changes nothing, such as a backspace at
        // the start.
        EXPECT_TRUE(ui.pressKey(t.key, t.modifiers));
        EXPECT_EQ(editor().string(), t.text);
        EXPECT_EQ(editor().selectedRange(), t.selection);
        // Matches only lines that begin with "change", because the same press can also log a
        // "command" line.
        EXPECT_EQ(std::count_if(delegate.log.begin(), delegate.log.end(),
                                [](const std::string& s) { return s.rfind("change", 0) == 0; }),
                  t.text == "abcd" ? 0 : 1)
            << "a change notice exactly when the text changed";
    }
    // Shift-arrows keep growing from the same anchor, and shrink back past it.
    editor().setString("abcd");
    editor().setSelectedRange({2, 0});
    ui.pressKey(keys::rightArrow, kModifierShift);
    ui.pressKey(keys::rightArrow, kModifierShift);
    EXPECT_EQ(editor().selectedRange(), (TextRange{2, 2}));
    // The anchor stays at 2 while the other end moves from 4 to 1, so the selection flips over to
    // cover the one unit from 1 to 2.
    for (int i = 0; i < 3; ++i)
        ui.pressKey(keys::leftArrow, kModifierShift);
    EXPECT_EQ(editor().selectedRange(), (TextRange{1, 1}));
}

TEST_F(FieldEditorTest, SurrogatePairsMoveAndDeleteAsOneCharacter) {
    editor().setString("a\xF0\x9F\x8E\xB5z"); // a, U+1F3B5, z: 4 UTF-16 units
    ASSERT_EQ(editor().text().size(), 4u);
    // Offset 3 is just behind the pair, which fills units 1 and 2. Deleting a single unit here
    // would leave half a character.
    editor().setSelectedRange({3, 0});
    ui.pressKey(keys::backspace);
    EXPECT_EQ(editor().string(), "az");
    editor().setString("a\xF0\x9F\x8E\xB5z");
    editor().setSelectedRange({1, 0});
    ui.pressKey(keys::rightArrow);
    EXPECT_EQ(editor().selectedRange(), (TextRange{3, 0}));
}

TEST_F(FieldEditorTest, CopyCutAndPasteThroughThePasteboard) {
    editor().setString("abcd");
    editor().setSelectedRange({1, 2});
    EXPECT_TRUE(ui.pressKey(u'c', kModifierCommand));
    EXPECT_EQ(ui.memoryPasteboard().string(), "bc");
    EXPECT_EQ(editor().string(), "abcd");

    // A cut has to write to the pasteboard before it deletes, or a refused write would lose the
    // text. The refused cut must also keep the selection, since the next press cuts the same "bc"
    // without selecting again.
    ui.memoryPasteboard().setWritesFail(true);
    ui.pressKey(u'x', kModifierCommand);
    EXPECT_EQ(editor().string(), "abcd") << "a cut the pasteboard refused deletes nothing";
    ui.memoryPasteboard().setWritesFail(false);
    ui.pressKey(u'x', kModifierCommand);
    EXPECT_EQ(editor().string(), "ad");
    EXPECT_EQ(ui.memoryPasteboard().string(), "bc");

    editor().setSelectedRange({0, 2});
    ui.pressKey(u'v', kModifierCommand);
    EXPECT_EQ(editor().string(), "bc");
    EXPECT_EQ(editor().selectedRange(), (TextRange{2, 0}));
    ui.pressKey(u'a', kModifierCommand);
    EXPECT_EQ(editor().selectedRange(), (TextRange{0, 2}));

    // The explicit range overrides the selection of the whole text. The caret then ends up behind
    // the 7, which is where the "+" goes, as that call names no place.
    editor().insertText(u"7", {1, 0}); // at a given place, as a host key would insert
    EXPECT_EQ(editor().string(), "b7c");
    editor().insertText(u"+");
    EXPECT_EQ(editor().string(), "b7+c");

    ui.memoryPasteboard().clearContents();
    ui.pressKey(u'v', kModifierCommand);
    EXPECT_EQ(editor().string(), "b7+c") << "nothing to paste";
}

TEST_F(FieldEditorTest, ABoundedFieldTakesWhatFitsOfTypingAndPaste) {
    // The limit is set after editing has begun and still applies to the running session. Typing
    // leaves "123", so only three of the roughly four million pasted nines fit.
    field->setMaximumLength(6);
    ui.typeText(u"123");
    ui.memoryPasteboard().setString(std::string(4 << 20, '9'));
    ui.pressKey(u'v', kModifierCommand);
    EXPECT_EQ(editor().string(), "123999");
    ui.typeText(u"4");
    EXPECT_EQ(editor().string(), "123999") << "full";
    const auto changes = delegate.log.size();
    ui.pressKey(u'v', kModifierCommand);
    EXPECT_EQ(delegate.log.size(), changes) << "nothing inserted, nothing changed";
    // Pasted over a selection, the selection's room counts; half a surrogate pair never stays.
    editor().setSelectedRange({1, 5});
    // Replacing five of the six units leaves "1" and room for five. The paste is six units long,
    // and the fifth would be the first half of the second pair, so it stops after four: "ab" and
    // one pair.
    ui.memoryPasteboard().setString("ab\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5");
    ui.pressKey(u'v', kModifierCommand);
    EXPECT_EQ(editor().text(), u"1ab\U0001F3B5");
    // The replaced selection and the shortened paste come back as one undo step.
    editor().undoManager().undo();
    EXPECT_EQ(editor().string(), "123999");
}

TEST_F(FieldEditorTest, APasteThatArrivesLateLandsOnlyInTheSessionThatAskedForIt) {
    auto& pasteboard = ui.memoryPasteboard();
    pasteboard.setString("42");
    // Holds a read open until answerReads is called, so the test decides when the paste gets its
    // text.
    pasteboard.setDefersReads(true);
    ui.pressKey(u'v', kModifierCommand);
    EXPECT_EQ(editor().string(), "Auto") << "nothing until the clipboard answers";
    pasteboard.answerReads();
    EXPECT_EQ(editor().string(), "42");

    ui.pressKey(u'v', kModifierCommand);
    window->makeFirstResponder(nullptr); // editing ends before the answer
    window->makeFirstResponder(field.get());
    pasteboard.answerReads();
    EXPECT_EQ(editor().string(), "42") << "a new session is not pasted into";
    EXPECT_EQ(pasteboard.pendingReads(), 0u);
}

TEST_F(FieldEditorTest, KeyCommandsAreOfferedToTheDelegateFirst) {
    struct Case {
        char16_t key;
        unsigned modifiers;
        TextCommand command;
    };
    // Shift-Tab can arrive as a tab with the Shift modifier or as a separate back-tab character;
    // both must give the same command.
    const Case cases[] = {
        {keys::carriageReturn, 0, TextCommand::insertNewline},
        {keys::enter, 0, TextCommand::insertNewline},
        {keys::escape, 0, TextCommand::cancelOperation},
        {keys::tab, 0, TextCommand::insertTab},
        {keys::tab, kModifierShift, TextCommand::insertBacktab},
        {keys::backTab, 0, TextCommand::insertBacktab},
        {keys::backspace, 0, TextCommand::deleteBackward},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(static_cast<int>(t.command));
        delegate.handled = {t.command};
        delegate.log.clear();
        editor().setString("ab");
        EXPECT_TRUE(ui.pressKey(t.key, t.modifiers));
        // The log must hold exactly one line: setString is silent, and a command the delegate
        // takes causes neither a change nor an end notice.
        EXPECT_EQ(delegate.log,
                  (std::vector<std::string>{"command " + std::to_string(static_cast<int>(t.command))}));
        EXPECT_EQ(editor().string(), "ab") << "a handled command is not performed";
        EXPECT_EQ(field->currentEditor(), &editor());
    }
}

TEST_F(FieldEditorTest, UnhandledTabEndsEditingAndTheFieldKeepsTheText) {
    ui.typeText(u"12");
    delegate.log.clear();
    ui.pressKey(keys::tab);
    // The 2 is the numeric value of TextCommand::insertTab, so reordering that enum breaks this
    // line. The delegate lists no handled commands here, so the editor performs the tab itself.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"command 2", "end 12"}));
    EXPECT_EQ(field->stringValue(), "12");
    EXPECT_EQ(field->currentEditor(), nullptr);
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(ui.pressKey(u'x')) << "no editor: the key is not taken";
}

TEST_F(FieldEditorTest, APressOutsideTheFieldEndsEditing) {
    auto other = std::make_shared<TextField>(Rect{120, 10, 60, 22});
    other->setStringValue("other");
    window->contentView()->addSubview(other);
    ui.typeText(u"9");
    delegate.log.clear();
    // The second field has no delegate, so the log shows only the first field's session ending.
    ui.click(*other);
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"end 9"}));
    EXPECT_EQ(other->currentEditor(), &editor()) << "the editor moved to the pressed field";
    EXPECT_EQ(editor().string(), "other");

    // Presses inside the edited field place the caret instead.
    ui.click(*other, {1, 11});
    EXPECT_EQ(other->currentEditor(), &editor());
    // Editing began with the whole text selected, so an empty selection shows that this second
    // press reached the editor.
    EXPECT_EQ(editor().selectedRange().length, 0u);
}

TEST_F(FieldEditorTest, TheDelegateMayRemoveTheFieldWhileHandlingACommand) {
    // As an editor closing its entry field on Escape: it refocuses its own view and drops the field.
    auto host = std::make_shared<TextField>(Rect{120, 10, 60, 22});
    window->contentView()->addSubview(host);
    std::weak_ptr<TextField> weak = field;
    delegate.handled = {TextCommand::cancelOperation};
    delegate.onCommand = [&](TextField& f) {
        // Moving the focus first ends the old session while the field is still in the window,
        // which logs "end Auto". The reset then gives up the fixture's own reference.
        window->makeFirstResponder(host.get());
        f.removeFromSuperview();
        field.reset();
    };
    EXPECT_TRUE(ui.pressKey(keys::escape));
    // Whatever the key handling still held of the field must be released by the time pressKey
    // returns.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(delegate.log.back(), "end Auto");
    EXPECT_EQ(host->currentEditor(), &editor());
}

TEST_F(FieldEditorTest, RemovingTheEditedFieldEndsEditing) {
    ui.typeText(u"3");
    // Removal alone must end the session and store the typed text, with no change of focus
    // beforehand.
    field->removeFromSuperview();
    EXPECT_EQ(delegate.log.back(), "end 3");
    EXPECT_EQ(window->firstResponder(), nullptr);
    EXPECT_FALSE(editor().isEditing());
}

TEST(TextFieldLabel, LabelsNeverEdit) {
    Headless ui;
    auto window = ui.makeHostWindow({100, 40});
    auto label = TextField::makeLabel({0, 0, 100, 20}, "Version");
    window->contentView()->addSubview(label);
    // Tries both ways into editing, a direct focus request and then a click.
    EXPECT_FALSE(window->makeFirstResponder(label.get()));
    ui.click(*label);
    EXPECT_EQ(label->currentEditor(), nullptr);
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST(TextConversion, Utf8AndUtf16RoundTripAndReplaceInvalidBytes) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
        // The result of converting to UTF-16 and back. It differs from the input where bytes were
        // invalid, as U+FFFD is written EF BF BD.
        std::string back;
    };
    // Invalid input gives one U+FFFD per byte, so the three bytes of an encoded surrogate become
    // three. The "a\xFF" literal is split before the b because a hex escape would otherwise
    // swallow it as another digit.
    const Case cases[] = {
        {"Auto", u"Auto", "Auto"},
        {"\xC2\xB7", u"\u00B7", "\xC2\xB7"},
        {"\xE2\x80\xA6", u"\u2026", "\xE2\x80\xA6"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5", "\xF0\x9F\x8E\xB5"},
        {"a\xFF"
         "b",
         u"a\uFFFDb",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},                       // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
        {"\xE2\x80", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},                       // cut short
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.utf8);
        EXPECT_EQ(toUtf16(t.utf8), t.utf16);
        EXPECT_EQ(toUtf8(toUtf16(t.utf8)), t.back);
    }
    EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx") << "a lone surrogate";
}

} // namespace
} // namespace zrv::platform
