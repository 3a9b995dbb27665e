/*
 * Drives popovers, panels, buttons, the pasteboard and the URL opener through a headless UI. Two
 * fixtures build a 160 by 160 host window as the editor and put an open popover or a key panel on
 * it before the test body runs. Tests then send clicks and keys and read back the window state,
 * while button actions and delegate calls land in counters or a log kept by the fixture. Those
 * records add up over a test, so its steps depend on their order. The last test needs no window
 * and uses in-memory services that can be told to fail.
 */
#include "platform/ui/button.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/popover.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrv::platform {
namespace {

// Runs a callback from inside mouseDown, so a test can sample the popover's state at the moment
// the press is delivered and not just after the click has ended.
class Face : public View {
public:
    using View::View;
    std::function<void()> onPress;
    void mouseDown(const Event&) override {
        if (onPress) onPress();
    }
};

// The fixture is the popover's delegate itself, and SetUp leaves the popover open, so a test body
// starts with closes at 0 and something to close.
class PopoverTest : public ::testing::Test, public PopoverDelegate {
protected:
    // Declared first because editor and popover are initialised from it; members are destroyed in
    // reverse order, so it goes last.
    Headless ui;
    std::shared_ptr<Window> editor = ui.makeHostWindow({160, 160});
    std::shared_ptr<Button> help = std::make_shared<Button>(Rect{120, 130, 28, 26}, ButtonStyle::borderless);
    std::shared_ptr<Face> face = std::make_shared<Face>(Rect{0, 0, 160, 120});
    std::shared_ptr<Button> inside =
        std::make_shared<Button>(Rect{10, 10, 100, 27}, ButtonStyle::roundedBezel, "User guide");
    Popover popover{ui.app()};
    int closes = 0;
    int insidePresses = 0;

    // By the time the delegate hears of the close, isShown() must already be false. Counting the
    // calls tells one notification from two.
    void popoverDidClose(Popover& p) override {
        EXPECT_EQ(&p, &popover);
        EXPECT_FALSE(p.isShown());
        ++closes;
    }
    void SetUp() override {
        editor->contentView()->addSubview(face);
        editor->contentView()->addSubview(help);
        auto content = std::make_shared<View>(Rect{0, 0, 222, 188});
        content->addSubview(inside);
        inside->setAction([this](Control&) { ++insidePresses; });
        popover.setContentView(content);
        popover.setContentSize({222, 188});
        popover.setBehavior(PopoverBehavior::transient);
        popover.setDelegate(this);
        // The rectangle is in the anchor's own coordinates, hence bounds() and not its frame.
        // These are flipped, so maxY is the button's lower edge.
        popover.show(help->bounds(), *help, RectEdge::maxY);
        ASSERT_TRUE(popover.isShown());
    }
};

TEST_F(PopoverTest, ShowsBelowTheFlippedAnchorAsAChildWindow) {
    Window* w = popover.window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWindow(), editor.get());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->kind(), WindowKind::popover);
    EXPECT_TRUE(editor->isKeyWindow()) << "showing a popover leaves the editor key";
    // Window y grows upwards and the anchor's frame starts at y 130, so a popover below it has its
    // top under 130. Its centre is 120 + 28 / 2 = 134; at 222 wide it reaches from x 23 to 245,
    // past the editor's 160.
    EXPECT_LT(w->frame().maxY(), 130.0) << "below the anchor, whose bottom edge is at y 130";
    EXPECT_DOUBLE_EQ(w->frame().midX(), 134.0) << "centred on the anchor";
}

TEST_F(PopoverTest, RendersAsARoundedPlateAndPanelsAsOpaqueWindows) {
    const Bitmap plate = ui.render(*popover.window());
    // Fatal, so the pixel reads below don't run on a bitmap of another width. The point (111, 94)
    // is the middle of the 222 by 188 content.
    ASSERT_EQ(plate.width, 222);
    EXPECT_EQ(plate.at(0, 0).alpha, 0) << "rounded corner";
    EXPECT_EQ(plate.at(111, 94).alpha, 255);
    const Bitmap host = ui.render(*editor);
    EXPECT_EQ(host.at(80, 5).alpha, 0) << "host-embedded windows paint only their views";
    editor->setBackgroundColor({1, 2, 3, 255});
    EXPECT_EQ(ui.render(*editor).at(80, 5), (Color{1, 2, 3, 255}));
}

TEST_F(PopoverTest, APressOutsideReachesItsViewFirstThenCloses) {
    bool shownDuringPress = false;
    face->onPress = [&] { shownDuringPress = popover.isShown(); };
    ui.click(*face, {10, 10});
    EXPECT_TRUE(shownDuringPress) << "the view can tell the press was the one that closes the popover";
    EXPECT_FALSE(popover.isShown());
    // Closing hides the window and takes it off the editor's child list, but window() still
    // returns it.
    EXPECT_FALSE(popover.window()->isVisible());
    EXPECT_EQ(editor->childWindows().size(), 0u);
    EXPECT_EQ(closes, 1);

    ui.click(*face, {10, 10});
    EXPECT_EQ(closes, 1) << "told once";
}

TEST_F(PopoverTest, PressesInsideActWithoutClosing) {
    ui.click(*inside);
    EXPECT_EQ(insidePresses, 1);
    EXPECT_TRUE(popover.isShown());
    EXPECT_EQ(closes, 0);
}

TEST_F(PopoverTest, TheAnchorMayCloseItItselfAndOtherWaysClose) {
    help->setAction([this](Control&) { popover.close(); });
    // The anchor lies outside the popover too, so this click could close it twice, by the button's
    // action and as an outside press. A count of one shows that it doesn't.
    ui.click(*help);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closes, 1);

    popover.show(help->bounds(), *help, RectEdge::maxY);
    // Sent to the popover's window by name, because the editor stays key while the popover is
    // open. Content, behaviour and delegate carry over from the first show.
    EXPECT_TRUE(ui.keyDownIn(*popover.window(), keys::escape));
    EXPECT_EQ(closes, 2);

    popover.show(help->bounds(), *help, RectEdge::maxY);
    ui.app().setActive(false);
    EXPECT_EQ(closes, 3) << "the host application going inactive closes it";
    // Becoming active again must not reopen the popover, unlike a panel that hides on
    // deactivation.
    ui.app().setActive(true);
    EXPECT_FALSE(popover.isShown());

    popover.close();
    EXPECT_EQ(closes, 3) << "closing a closed popover tells nobody";
}

class PanelTest : public ::testing::Test, public WindowDelegate {
protected:
    Headless ui;
    std::shared_ptr<Window> editor = ui.makeHostWindow({160, 160});
    // Null until SetUp has made it; windowWillClose compares against it.
    std::shared_ptr<Window> panel;
    std::shared_ptr<Button> open =
        std::make_shared<Button>(Rect{16, 170, 148, 30}, ButtonStyle::roundedBezel, "Open");
    std::shared_ptr<Button> close =
        std::make_shared<Button>(Rect{339, 39, 68, 28}, ButtonStyle::roundedBezel, "Close");
    std::shared_ptr<Button> consent =
        std::make_shared<Button>(Rect{19, 42, 215, 24}, ButtonStyle::checkbox, "Allow");
    std::vector<std::string> log;
    int editorResigned = 0;

    void windowWillClose(Window& w) override {
        EXPECT_EQ(&w, panel.get());
        log.push_back("will close");
    }
    void SetUp() override {
        // Registered before the panel takes key status at the end of SetUp, or that first loss
        // would not be counted.
        editor->observeResignKey([this] { ++editorResigned; });
        panel = ui.app().makeWindow({0, 0, 424, 252}, kWindowStyleTitled | kWindowStyleClosable,
                                    WindowKind::panel);
        panel->setTitle("Report an issue");
        panel->setIdentifier("zrv-issue-panel");
        panel->setHidesOnDeactivate(true);
        panel->setDelegate(this);
        for (auto& b : {open, close, consent})
            panel->contentView()->addSubview(b);
        open->setAction([this](Control&) { log.push_back("open"); });
        // Logs before it closes, so the button's entry comes ahead of the "will close" that the
        // delegate adds during close().
        close->setAction([this](Control&) {
            log.push_back("close");
            panel->close();
        });
        // The box has toggled before its action runs, so the first click logs "on". The cast holds
        // because this action is set on a Button.
        consent->setAction(
            [this](Control& c) { log.push_back(static_cast<Button&>(c).isOn() ? "on" : "off"); });
        panel->setDefaultButton(open.get());
        close->setKeyEquivalent(u"\x1b");
        // Centred and attached first, then brought to the front, so the panel appears in its final
        // place and takes key status from the editor last.
        panel->centerOn(editor->frame());
        editor->addChildWindow(panel);
        panel->makeKeyAndOrderFront();
    }
};

TEST_F(PanelTest, OpensCentredOverTheEditorAsItsKeyChild) {
    EXPECT_EQ(ui.app().findWindow("zrv-issue-panel"), panel.get());
    EXPECT_EQ(panel->parentWindow(), editor.get());
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_EQ(editorResigned, 1);
    EXPECT_DOUBLE_EQ(panel->frame().midX(), editor->frame().midX());
    EXPECT_DOUBLE_EQ(panel->frame().midY(), editor->frame().midY());
    EXPECT_TRUE(open->isDefaultButton());
    // A label search uses the button's title until an accessibility label is set; from then on the
    // title no longer matches.
    EXPECT_EQ(ui.findView("zrv-issue-panel"), nullptr) << "windows are found with findWindow";
    EXPECT_EQ(ui.findViewByLabel("Close"), close.get()) << "a button is named by its title";
    close->setAccessibilityLabel("Dismiss");
    EXPECT_EQ(ui.findViewByLabel("Close"), nullptr);
    EXPECT_EQ(ui.findViewByLabel("Dismiss"), close.get());
}

TEST_F(PanelTest, ReturnPressesTheDefaultButtonAndEscapeTheCancelButton) {
    struct Case {
        const char* name;
        char16_t key;
        unsigned modifiers;
        bool handled;
        std::vector<std::string> log;
    };
    // Shift leaves Return as it is, while Command makes it a different key that nobody handles.
    // Keys that match no button come back as not handled.
    const Case cases[] = {
        {"return", keys::carriageReturn, 0, true, {"open"}},
        {"enter", keys::enter, 0, true, {"open"}},
        {"shift does not matter", keys::carriageReturn, kModifierShift, true, {"open"}},
        {"command-return is something else", keys::carriageReturn, kModifierCommand, false, {}},
        {"a letter", u'q', 0, false, {}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        log.clear();
        EXPECT_EQ(ui.keyDown(t.key, t.modifiers), t.handled);
        EXPECT_EQ(log, t.log);
    }
    // With its default button disabled, Return is reported as not handled instead of being
    // swallowed.
    open->setEnabled(false);
    log.clear();
    EXPECT_FALSE(ui.keyDown(keys::carriageReturn)) << "a disabled default button does not act";
    EXPECT_TRUE(log.empty());

    // Comes last because Escape closes the panel.
    EXPECT_TRUE(ui.keyDown(keys::escape));
    EXPECT_EQ(log, (std::vector<std::string>{"close", "will close"}));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->parentWindow(), nullptr);
    EXPECT_TRUE(editor->isKeyWindow()) << "key status returns to the editor";
}

TEST_F(PanelTest, AResponderThatTakesReturnKeepsItFromTheDefaultButton) {
    // Fits between the rows of buttons: it covers y 72 to 134, with Close ending at 67 and Open
    // starting at 170.
    auto field = std::make_shared<TextField>(Rect{20, 72, 384, 62});
    panel->contentView()->addSubview(field);
    struct TakesNewline : TextFieldDelegate {
        bool doCommandBySelector(TextField&, FieldEditor&, TextCommand c) override {
            // True claims the command, so Return counts as handled although no button acted.
            return c == TextCommand::insertNewline;
        }
    } takes;
    field->setDelegate(&takes);
    panel->makeFirstResponder(field.get());
    EXPECT_TRUE(ui.keyDown(keys::carriageReturn));
    EXPECT_TRUE(log.empty());
}

TEST_F(PanelTest, ButtonsAndTheCheckboxActOnReleaseInside) {
    ui.click(*consent);
    ui.click(*consent);
    EXPECT_EQ(log, (std::vector<std::string>{"on", "off"}));

    log.clear();
    // Points are relative to the button, which is 148 wide: x 5 is inside, x 500 outside. The
    // highlight follows the pointer, and a drag that leaves and comes back still fires once on
    // release.
    ui.mouseDown(*open, {5, 5});
    EXPECT_TRUE(open->isHighlighted());
    ui.mouseDragged(*open, {500, 5});
    EXPECT_FALSE(open->isHighlighted());
    ui.mouseUp(*open, {500, 5});
    EXPECT_TRUE(log.empty()) << "released outside: no action";
    ui.mouseDown(*open, {5, 5});
    ui.mouseDragged(*open, {500, 5});
    ui.mouseDragged(*open, {6, 6});
    ui.mouseUp(*open, {6, 6});
    EXPECT_EQ(log, (std::vector<std::string>{"open"}));

    log.clear();
    consent->setEnabled(false);
    ui.click(*consent);
    consent->performClick();
    EXPECT_TRUE(log.empty());
    // Still off, since the two clicks at the start cancelled each other out.
    EXPECT_FALSE(consent->isOn());
    // Enabled again so that being hidden is the one thing left to stop the action.
    consent->setEnabled(true);
    consent->setHidden(true);
    consent->performClick();
    EXPECT_TRUE(log.empty()) << "hidden buttons do not act";
}

TEST_F(PanelTest, HiddenWhileTheHostIsInactive) {
    ui.app().setActive(false);
    EXPECT_FALSE(panel->isVisible());
    // No window is key while the application is inactive; the panel, not the editor, gets key
    // status back afterwards.
    EXPECT_EQ(ui.app().keyWindow(), nullptr);
    EXPECT_TRUE(editor->isVisible()) << "only windows that hide on deactivation hide";
    ui.app().setActive(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isKeyWindow());

    // Closed while inactive: it stays closed.
    ui.app().setActive(false);
    panel->close();
    ui.app().setActive(true);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(PanelTest, TheTitleBarCloseButtonTellsTheDelegate) {
    EXPECT_TRUE(panel->performClose());
    EXPECT_EQ(log, (std::vector<std::string>{"will close"}));
    EXPECT_EQ(editor->childWindows().size(), 0u);
    panel->close();
    EXPECT_EQ(log.size(), 1u) << "closing a closed window tells nobody";
    // Showing the panel again makes the next close count as a new one.
    panel->makeKeyAndOrderFront();
    panel->close();
    EXPECT_EQ(log.size(), 2u) << "shown again, it closes again";
    auto plain = ui.app().makeWindow({0, 0, 10, 10});
    EXPECT_FALSE(plain->performClose()) << "not closable";
}

TEST(PasteboardAndWorkspace, SwitchesMakeWritesAndOpensFail) {
    Headless ui;
    auto& pasteboard = ui.memoryPasteboard();
    const long before = pasteboard.changeCount();
    EXPECT_GT(pasteboard.clearContents(), before);
    EXPECT_TRUE(pasteboard.setString("Plugin: ZRV Tessel"));
    EXPECT_EQ(pasteboard.string(), "Plugin: ZRV Tessel");
    pasteboard.setWritesFail(true);
    EXPECT_FALSE(pasteboard.setString("other"));
    EXPECT_EQ(pasteboard.string(), "Plugin: ZRV Tessel");

    auto& workspace = ui.openedAddresses();
    struct Case {
        const char* address;
        bool valid;
    };
    // The bad rows hold a space, an escape without hex digits, an escape cut short, a missing or
    // empty scheme, a scheme that starts with a digit, a scheme with nothing after it, and no
    // text.
    const Case cases[] = {
        {"https://example.invalid/#/plugins/tessel", true},
        {"mailto:support@example.invalid", true},
        {"https://example.invalid/new?title=ZRV%20Tessel%20issue&body=What%3F", true},
        {"https://example.invalid/a b", false},
        {"https://example.invalid/%zz", false},
        {"https://example.invalid/%4", false},
        {"no scheme", false},
        {":nothing", false},
        {"1http://x", false},
        {"mailto:", false},
        {"", false},
    };
    // The answer of one open: -1 while none came.
    const auto open = [&](const char* address) {
        int answer = -1;
        // The callback writes to a local, so it has to run before openUrl returns.
        ui.workspace().openUrl(address, [&answer](bool opened) { answer = opened ? 1 : 0; });
        return answer;
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.address);
        EXPECT_EQ(isValidUrl(t.address), t.valid);
        EXPECT_EQ(open(t.address), t.valid ? 1 : 0);
    }
    EXPECT_EQ(workspace.opened().size(), 3u);
    workspace.setRefusesOpens(true);
    // A refused open is recorded as an attempt but not as opened, so the count stays at the three
    // valid rows.
    EXPECT_EQ(open("mailto:support@example.invalid"), 0);
    EXPECT_EQ(workspace.opened().size(), 3u);
    EXPECT_EQ(workspace.attempts().back(), "mailto:support@example.invalid");
}

} // namespace
} // namespace zrv::platform
