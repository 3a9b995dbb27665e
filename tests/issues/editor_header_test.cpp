// The header bar inside the real editor: the adapter builds and lays it out, the knob view's history and
// keyboard drive its buttons, F1 opens the report panel from any focus, a press on the face while the
// help popover is open only closes it, and removing the editor closes popover and panel.
#include "issues/zrv_tessel_vst3_view_issue_header.h"
#include "tests/editor/editor_fixture.h"

#include "platform/ui/button.h"

#include <gtest/gtest.h>

namespace zrv::monodial::editor {
namespace {

using platform::Button;
using platform::Rect;
namespace keys = platform::keys;

class EditorHeader : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& v : adapter->containerView()->subviews())
            if (auto* h = dynamic_cast<ZRVTesselVST3View_IssueHeader*>(v.get())) bar = h;
        ASSERT_NE(bar, nullptr);
        // Along the top of the design-sized face, as the adapter's layout puts it.
        bar->setFrame({0, designHeight, designWidth, 26});
    }

    Button& button(const char* identifier) {
        auto* b = dynamic_cast<Button*>(backend().findView(identifier));
        if (!b) ADD_FAILURE() << "no button " << identifier;
        return *b;
    }
    bool menuShown() const { return bar->menu() && bar->menu()->isShown(); }
    bool panelOpen() const { return bar->report() && bar->report()->isVisible(); }
    void tabs(int n, unsigned modifiers = 0) {
        for (int i = 0; i < n; ++i)
            keyPress(keys::tab, modifiers);
    }
    // Shows the keyboard focus on `target` as the host's focus and Tab keys do.
    void focusOn(int target) {
        plugView->onFocus(true);
        for (int i = 0; i < 4 && knob->focusedTarget() != target; ++i)
            hostDown(0, 2 /* KEY_TAB */);
        EXPECT_EQ(knob->focusedTarget(), target);
        EXPECT_TRUE(knob->hasKeyboardFocus());
    }

    ZRVTesselVST3View_IssueHeader* bar = nullptr;
};

TEST_F(EditorHeader, AdapterLaysTheBarOutAboveTheKnob) {
    ViewRect size{0, 0, 314, 318};
    ASSERT_EQ(plugView->onSize(&size), kResultOk);
    EXPECT_EQ(bar->frame(), (Rect{0, 266, 314, 52}));
    EXPECT_EQ(knob->frame(), (Rect{0, 0, 314, 266}));
    EXPECT_EQ(bar->version(), "2.0.0");
    // One point per header unit: 28 x 26 buttons, 8 points from the right edge.
    EXPECT_EQ(button("zrv-issue-help").frame(), (Rect{278, 13, 28, 26}));
    EXPECT_EQ(button("zrv-tessel-undo").frame().width, 28);
    // The knob view's first sync left both history buttons disabled.
    EXPECT_FALSE(button("zrv-tessel-undo").isEnabled());
    EXPECT_FALSE(button("zrv-tessel-redo").isEnabled());
}

TEST_F(EditorHeader, HistoryButtonsFollowTheKnobsLists) {
    dragAmountTo(0.7);
    EXPECT_TRUE(button("zrv-tessel-undo").isEnabled());
    EXPECT_FALSE(button("zrv-tessel-redo").isEnabled());

    backend().click(button("zrv-tessel-undo"));
    EXPECT_NEAR(client().amount(), 0.5, 1e-12);
    EXPECT_FALSE(button("zrv-tessel-undo").isEnabled());
    EXPECT_TRUE(button("zrv-tessel-redo").isEnabled());

    backend().click(button("zrv-tessel-redo"));
    EXPECT_NEAR(client().amount(), 0.7, 1e-3);
    EXPECT_TRUE(button("zrv-tessel-undo").isEnabled());
    EXPECT_FALSE(button("zrv-tessel-redo").isEnabled());
}

TEST_F(EditorHeader, TabFocusAndKeyPressesShowOnTheHistoryButtons) {
    window().makeFirstResponder(knob); // shows the focus on the knob
    tabs(2);                           // power, undo
    EXPECT_EQ(bar->historyFocus(), 2);
    // Space on the undo button with nothing to undo shows no press.
    EXPECT_TRUE(key(keys::space));
    EXPECT_NE(bar->historyPress(), 2);
    key(keys::space, false);
    tabs(1);
    EXPECT_EQ(bar->historyFocus(), 3);
    tabs(1);
    EXPECT_EQ(bar->historyFocus(), -1); // back on the knob

    dragAmountTo(0.6); // a press on the face hides the focus
    EXPECT_EQ(bar->historyFocus(), -1);
    tabs(1, platform::kModifierShift); // from the knob back to redo, then undo
    EXPECT_EQ(bar->historyFocus(), 3);
    tabs(1, platform::kModifierShift);
    ASSERT_EQ(bar->historyFocus(), 2);
    EXPECT_TRUE(key(keys::space));
    EXPECT_EQ(bar->historyPress(), 2);
    EXPECT_TRUE(key(keys::escape)); // aborts the press
    EXPECT_NE(bar->historyPress(), 2);
    EXPECT_FALSE(key(keys::space, false));
    EXPECT_NEAR(client().amount(), 0.6, 1e-3);

    EXPECT_TRUE(key(keys::carriageReturn));
    EXPECT_EQ(bar->historyPress(), 2);
    EXPECT_TRUE(key(keys::carriageReturn, false)); // acts on release
    EXPECT_NEAR(client().amount(), 0.5, 1e-12);
    EXPECT_NE(bar->historyPress(), 2);
    EXPECT_FALSE(button("zrv-tessel-undo").isEnabled());
    // The focus ring stays on a disabled button.
    EXPECT_EQ(bar->historyFocus(), 2);
}

TEST_F(EditorHeader, UnchangedHistorySyncDoesNotRedrawTheBar) {
    backend().render(window());
    knob->syncHistory();
    EXPECT_FALSE(bar->needsDisplay());
    dragAmountTo(0.6);
    EXPECT_TRUE(bar->needsDisplay());
    backend().render(window());
    tick();
    knob->syncHistory();
    EXPECT_FALSE(bar->needsDisplay());
}

TEST_F(EditorHeader, F1OpensTheReportPanelFromAnyFocus) {
    enum Focus { none, knobFocus, power, undo, redo, entryField, helpPopover };
    const std::pair<Focus, const char*> cases[] = {
        {none, "no focus"},
        {knobFocus, "knob"},
        {power, "power"},
        {undo, "undo"},
        {redo, "redo"},
        {entryField, "entry field"},
        {helpPopover, "help popover"},
    };
    for (const auto& [focus, name] : cases) {
        switch (focus) {
        case none:
            break;
        case knobFocus:
            focusOn(0);
            break;
        case power:
            focusOn(1);
            break;
        case undo:
            focusOn(2);
            break;
        case redo:
            focusOn(3);
            break;
        case entryField:
            click(kValueText, 2);
            break;
        case helpPopover:
            backend().click(button("zrv-issue-help"));
            break;
        }
        if (focus == entryField) {
            EXPECT_NE(knob->openEntryField(), nullptr);
        }
        if (focus == helpPopover) {
            EXPECT_TRUE(menuShown());
        }
        EXPECT_TRUE(knob->handleKey(kKeyHelp, false, true)) << name;
        EXPECT_TRUE(panelOpen()) << name;
        EXPECT_FALSE(menuShown()) << name;
        EXPECT_FALSE(knob->handleKey(kKeyHelp, false, false)) << name; // its release is not handled
        bar->closeReport();
        window().makeKeyWindow();
    }
}

TEST_F(EditorHeader, F1FromTheKeyboardAndFromTheHost) {
    window().makeFirstResponder(knob);
    EXPECT_TRUE(keyPress(keys::f1));
    EXPECT_TRUE(panelOpen());
    bar->closeReport();
    window().makeKeyWindow();

    EXPECT_EQ(hostDown(0, 40 /* KEY_F1 */), kResultTrue);
    EXPECT_TRUE(panelOpen());
    platform::Window* first = bar->report();
    EXPECT_EQ(hostUp(0, 40), kResultFalse);
    EXPECT_EQ(hostDown(0, 40), kResultTrue); // again: the same panel, in front
    EXPECT_EQ(bar->report(), first);
    EXPECT_TRUE(first->isKeyWindow());
}

TEST_F(EditorHeader, PressOnTheFaceWhileThePopoverIsOpenOnlyClosesIt) {
    backend().click(button("zrv-issue-help"));
    ASSERT_TRUE(menuShown());
    handler.calls.clear();
    const double before = client().amount();
    press(kKnobCentre);
    dragTo({kKnobCentre.x, kKnobCentre.y - 40});
    release({kKnobCentre.x, kKnobCentre.y - 40});
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(client().amount(), before);
    EXPECT_TRUE(edits().empty());
    // The next press edits again.
    dragAmountTo(0.6);
    EXPECT_NEAR(client().amount(), 0.6, 1e-3);
}

TEST_F(EditorHeader, RemovingTheEditorClosesPopoverAndPanel) {
    bar->showReport();
    window().makeKeyWindow();
    backend().click(button("zrv-issue-help"));
    ASSERT_TRUE(menuShown());
    ASSERT_TRUE(panelOpen());
    plugView->removed();
    EXPECT_TRUE(window().childWindows().empty());
    EXPECT_EQ(backend().app().findWindow("zrv-issue-panel"), nullptr);
}

} // namespace
} // namespace zrv::monodial::editor
