// The header bar in a headless editor window: buttons, the help popover, the guide link, the history
// buttons' state and the report panel with its consent, copy and three ways.
#include "issues/zrv_tessel_vst3_view_issue_header.h"

#include "issues/report_text.h"
#include "platform/graphics/context.h"
#include "platform/ui/button.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/text_field.h"
#include "tests/issues/reference_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zrv::issues::Format;
using zrv::issues::Product;
using zrv::monodial::editor::ZRVTesselVST3View_IssueHeader;
using namespace zrv::platform;

// The expected status messages are spelled out here instead of being shared with the bar, so a
// change of wording there must be repeated here or these tests fail.
constexpr const char* kCopied = "Copied. Paste only where you choose.";
constexpr const char* kNotCopied = "Could not copy these details.";
constexpr const char* kNoBrowser = "No browser opened. You can open email instead.";
constexpr const char* kNoMailer = "No email app opened. Try the private form instead.";

// Each test gets its own headless app, host window and bar, with version 2.0.0 and format VST3
// unless the test attaches another. Most checks find controls by identifier, so the identifiers
// are part of what these tests fix.
class IssueHeader : public ::testing::Test {
protected:
    void SetUp() override { attach("2.0.0"); }

    // May be called again within a test: the old bar leaves its window before host and bar are
    // replaced. References to controls taken before the call belong to the old bar.
    void attach(const char* version, Format format = Format::VST3) {
        if (bar) bar->removeFromSuperview();
        // The window content is 159 points high and the bar takes y 133 to 159, its top 26 points.
        // The 133 points below stand for the rest of the editor, and the tests press there to hit
        // something other than the bar.
        host = ui.makeHostWindow({157, 159}, {200, 300});
        bar =
            ZRVTesselVST3View_IssueHeader::initWithFrame({0, 133, 157, 26}, Product::Tessel, version, format);
        host->contentView()->addSubview(bar);
    }

    // Looks the control up on every call, in the bar as well as in the popover and the panel.
    // Popover and panel are rebuilt when opened again, so fetch their controls after opening and
    // not before.
    Button& button(const char* identifier) {
        auto* b = dynamic_cast<Button*>(ui.findView(identifier));
        if (!b) ADD_FAILURE() << "no button " << identifier;
        return *b;
    }
    TextField& field(const char* identifier) {
        auto* f = dynamic_cast<TextField*>(ui.findView(identifier));
        if (!f) ADD_FAILURE() << "no text field " << identifier;
        return *f;
    }
    // The menu is null before the first opening and after a dismissal, so the pointer is tested
    // before its state.
    bool menuShown() const { return bar->menu() && bar->menu()->isShown(); }
    // Asks the application and not the bar, so a panel the bar had forgotten but left open would
    // still be found.
    Window* panel() { return ui.app().findWindow("zrv-issue-panel"); }
    // Needs the bar and the application to agree: the bar holds a report, the window exists and it
    // is visible. A panel hidden while the application is inactive counts as not open, although it
    // still exists.
    bool panelOpen() { return bar->report() && panel() && panel()->isVisible(); }
    // Clears the redraw requests, as a display pass does.
    void drawn() { ui.render(*host); }

    // Declared first and therefore destroyed last: the bar and the host window release their views
    // while the headless application still exists.
    Headless ui;
    std::shared_ptr<Window> host;
    std::shared_ptr<ZRVTesselVST3View_IssueHeader> bar;
};

TEST_F(IssueHeader, ButtonsAreNamedUntitledBorderlessAndHistoryStartsDisabled) {
    struct Case {
        const char* identifier;
        const char* label;
        bool enabled;
    };
    // The label serves both as accessibility label and as tooltip. The title has to stay empty
    // because the bar paints the icons itself, and a title would be drawn over them.
    for (const Case& c : {Case{"zrv-issue-help", "Plug-in help", true},
                          Case{"zrv-tessel-undo", "Undo", false}, Case{"zrv-tessel-redo", "Redo", false}}) {
        Button& b = button(c.identifier);
        EXPECT_EQ(b.accessibilityLabel(), c.label);
        EXPECT_EQ(b.toolTip(), c.label);
        EXPECT_EQ(b.title(), "");
        EXPECT_EQ(b.style(), ButtonStyle::borderless);
        EXPECT_EQ(b.isEnabled(), c.enabled) << c.identifier;
        EXPECT_EQ(b.superview(), bar.get());
    }
    EXPECT_TRUE(bar->isFlipped());
    EXPECT_TRUE(bar->isOpaque());
}

TEST_F(IssueHeader, ButtonFramesFollowTheBarScale) {
    // At the default size a header unit is half a point.
    EXPECT_EQ(button("zrv-tessel-undo").frame(), (Rect{107, 6.5, 14, 13}));
    // The three buttons stand 16 points apart here, which is 32 header units at half a point each.
    // The y of 6.5 centres them: (26 - 13) / 2.
    EXPECT_EQ(button("zrv-tessel-redo").frame(), (Rect{123, 6.5, 14, 13}));
    EXPECT_EQ(button("zrv-issue-help").frame(), (Rect{139, 6.5, 14, 13}));
    // 52 points high: one point per unit, 28 x 26 buttons with an 8-point right margin.
    bar->setFrameSize({314, 52});
    // Twice the default frames, since the scale comes from the height: 52 points against 26. The
    // width of 314 keeps the proportions, and (52 - 26) / 2 gives y 13.
    EXPECT_EQ(button("zrv-tessel-undo").frame(), (Rect{214, 13, 28, 26}));
    EXPECT_EQ(button("zrv-tessel-redo").frame(), (Rect{246, 13, 28, 26}));
    EXPECT_EQ(button("zrv-issue-help").frame(), (Rect{278, 13, 28, 26}));
    // The help button ends at 278 + 28 = 306, which leaves 8 of the 314 points.
    EXPECT_EQ(314 - button("zrv-issue-help").frame().maxX(), 8);
    // No height: the buttons stay where they were.
    bar->setFrameSize({314, 0});
    // A scale taken from height 0 would shrink the buttons to nothing, so the last usable frames
    // are kept.
    EXPECT_EQ(button("zrv-issue-help").frame(), (Rect{278, 13, 28, 26}));
}

TEST_F(IssueHeader, MenuMetaShowsTheVersionRuleAndFormat) {
    struct Case {
        const char* version;
        Format format;
        const char* meta;
    };
    // A version is shown when it has three dot-separated numbers with no empty part, prefix or
    // trailing dot; otherwise the text says unknown. The last two rows mark the length limit: 20
    // characters pass and 21 do not. As only the first number grows, from 9 to 10 digits, the rows
    // do not tell a limit on the whole from one on that part.
    const Case cases[] = {
        {"2.0.0", Format::VST3, "Version 2.0.0  \u00B7  VST3"},
        {"2.0.0", Format::AU, "Version 2.0.0  \u00B7  AU"},
        {"2.0", Format::VST3, "Version unknown  \u00B7  VST3"},
        {"2..0", Format::VST3, "Version unknown  \u00B7  VST3"},
        {".2.0", Format::VST3, "Version unknown  \u00B7  VST3"},
        {"2.0.0.", Format::VST3, "Version unknown  \u00B7  VST3"},
        {"v2.0.0", Format::VST3, "Version unknown  \u00B7  VST3"},
        {"123456789.123456.123", Format::VST3, "Version 123456789.123456.123  \u00B7  VST3"},
        {"1234567890.123456.123", Format::VST3, "Version unknown  \u00B7  VST3"},
    };
    for (const Case& c : cases) {
        // Version and format are handed over when the bar is created, so each row needs a new bar.
        attach(c.version, c.format);
        bar->showMenu();
        ASSERT_TRUE(menuShown()) << c.version;
        EXPECT_EQ(field("zrv-issue-menu-meta").stringValue(), c.meta);
        bar->dismiss();
    }
}

TEST_F(IssueHeader, HelpButtonTogglesThePopover) {
    Button& help = button("zrv-issue-help");
    // Clears the redraw request left from attaching, so that the check after the click sees a
    // request made by the click.
    drawn();
    ui.click(help);
    ASSERT_TRUE(menuShown());
    EXPECT_TRUE(bar->needsDisplay()); // the help button shows pressed
    Popover& menu = *bar->menu();
    EXPECT_EQ(menu.window()->parentWindow(), host.get());
    EXPECT_EQ(menu.contentSize(), (Size{222, 188}));
    EXPECT_EQ(menu.behavior(), PopoverBehavior::transient);
    EXPECT_EQ(menu.contentView()->effectiveAppearance(), Appearance::dark);

    drawn();
    // The help button lies outside the popover, and a transient popover closes on a press outside.
    // The same click must not close it that way and then open it again through the button's
    // action, so one click has to end with it closed.
    ui.click(help);
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(bar->needsDisplay());
    ui.click(help);
    EXPECT_TRUE(menuShown());
    EXPECT_NE(bar->menu(), &menu); // built anew on every opening
}

TEST_F(IssueHeader, PopoverHoldsItsControlsInPlace) {
    bar->showMenu();
    ASSERT_TRUE(menuShown());
    struct Case {
        const char* identifier;
        Rect frame;
        const char* title;
    };
    // The rows stack without overlap in a content area of 222 x 188: Download and Report share y
    // 14 to 41, the status has 46 to 66, the update check 71 to 98 and the guide 101 to 128.
    // Download ends at x 109 and Report starts at 112, and both outer margins are 11.
    const Case buttons[] = {
        {"zrv-issue-guide", {11, 101, 200, 27}, "User guide"},
        {"zrv-issue-check-updates", {11, 71, 200, 27}, "Check for Updates"},
        {"zrv-issue-update-download", {11, 14, 98, 27}, "Download"},
        {"zrv-issue-report", {112, 14, 99, 27}, "Report an issue\u2026"},
    };
    for (const Case& c : buttons) {
        Button& b = button(c.identifier);
        EXPECT_EQ(b.frame(), c.frame) << c.identifier;
        EXPECT_EQ(b.title(), c.title);
        EXPECT_EQ(b.style(), ButtonStyle::roundedBezel);
        EXPECT_EQ(b.window(), bar->menu()->window());
    }
    // Download has its frame from the start but stays hidden until it is needed; the lookup by
    // identifier finds hidden views too.
    EXPECT_TRUE(button("zrv-issue-update-download").isHidden());
    EXPECT_FALSE(button("zrv-issue-check-updates").isHidden());
    TextField& status = field("zrv-issue-update-status");
    EXPECT_EQ(status.frame(), (Rect{8, 46, 206, 20}));
    EXPECT_EQ(status.stringValue(), "");
    EXPECT_EQ(status.alignment(), TextAlignment::centre);
    EXPECT_EQ(field("zrv-issue-menu-meta").frame(), (Rect{13, 138, 196, 16}));
    // The title is fetched by position, so it has to remain the first subview added to the content
    // view.
    auto* title = dynamic_cast<TextField*>(bar->menu()->contentView()->subviews().front().get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->stringValue(), "ZRV Tessel");
    EXPECT_EQ(title->frame(), (Rect{13, 158, 196, 19}));
    EXPECT_EQ(title->font().weight, FontWeight::semibold);
    // The check starts (against a local port nobody listens on) and keeps the popover open.
    bar->useUpdateServerForTesting("https://127.0.0.1:1", "");
    ui.click(button("zrv-issue-check-updates"));
    EXPECT_TRUE(menuShown());
    // Read straight after the click, so the title must change at once and not when the check ends.
    EXPECT_EQ(button("zrv-issue-check-updates").title(), "Checking\u2026");
    EXPECT_EQ(status.stringValue(), "");
    // The check itself must not go through the workspace, which would open a browser.
    EXPECT_TRUE(ui.openedAddresses().attempts().empty());
}

TEST_F(IssueHeader, PressOutsideThePopoverClosesIt) {
    bar->showMenu();
    ASSERT_TRUE(menuShown());
    drawn();
    // The point lies well below the bar, whose lower edge is at y 133, so neither the bar nor one
    // of its buttons takes the press.
    ui.click(*host->contentView(), {40, 60});
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(bar->needsDisplay());
    // The press inside the popover does not close it.
    bar->showMenu();
    // At y 60 the point falls in the status text, 46 to 66, and so touches no button that would
    // close the popover by its own action.
    ui.click(*bar->menu()->contentView(), {100, 60});
    EXPECT_TRUE(menuShown());
}

TEST_F(IssueHeader, DismissMenuIfShownAnswersWhetherItClosedOne) {
    // False covers both cases with nothing to close: no popover opened yet, and one already closed
    // at the end of this test. A caller can use the answer to tell whether its request was used up
    // by closing the popover.
    EXPECT_FALSE(bar->dismissMenuIfShown());
    bar->showMenu();
    drawn();
    EXPECT_TRUE(bar->dismissMenuIfShown());
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(bar->needsDisplay());
    EXPECT_FALSE(bar->dismissMenuIfShown());
}

TEST_F(IssueHeader, GuideOpensThroughTheWorkspaceAndARefusalKeepsThePopover) {
    const std::string guide = zrv::issues::guide(Product::Tessel);
    ASSERT_TRUE(guide.ends_with("#/plugins/tessel"));

    ui.openedAddresses().setRefusesOpens(true);
    bar->showMenu();
    ui.click(button("zrv-issue-guide"));
    EXPECT_TRUE(menuShown());
    // The attempts include refused opens, while the opened list holds accepted ones. That is why
    // the second half finds the address just once in the opened list after two clicks.
    EXPECT_EQ(ui.openedAddresses().attempts(), std::vector<std::string>{guide});

    ui.openedAddresses().setRefusesOpens(false);
    ui.click(button("zrv-issue-guide"));
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(ui.openedAddresses().opened(), std::vector<std::string>{guide});
}

TEST_F(IssueHeader, NothingOpensWithoutAWindow) {
    auto loose =
        ZRVTesselVST3View_IssueHeader::initWithFrame({0, 0, 157, 26}, Product::Tessel, "2.0.0", Format::VST3);
    // Popover and panel both need a window to attach to. Without one the calls do nothing, the
    // accessors stay null, and dismissing is still allowed.
    loose->showMenu();
    loose->showReport();
    EXPECT_EQ(loose->menu(), nullptr);
    EXPECT_EQ(loose->report(), nullptr);
    EXPECT_FALSE(loose->dismissMenuIfShown());
    loose->dismiss();
}

// The bar as the window draws it (its buttons draw nothing over it) at both backing scales.
TEST_F(IssueHeader, DrawnInTheWindowAsItsReferences) {
    struct Case {
        const char* reference;
        double scale;
        bool canUndo, canRedo;
        std::int64_t focus, pressed;
        bool menu;
    };
    // Focus and press use 2 for undo and 3 for redo; -1 means no focus and 0 no press. The row
    // with the popover stands last, so the loop opens it once and has no need to close it.
    const Case cases[] = {
        {"idle-1x", 1, false, false, -1, 0, false},
        {"idle-2x", 2, false, false, -1, 0, false},
        {"undo-pressed-focus-2x", 2, true, false, 2, 2, false},
        {"redo-focus-disabled-2x", 2, true, false, 3, 3, false},
        {"help-open-2x", 2, true, true, -1, 0, true},
    };
    for (const Case& c : cases) {
        bar->syncUndo(c.canUndo, c.canRedo, c.focus, c.pressed);
        if (c.menu != menuShown()) bar->showMenu();
        const Bitmap drawn = ui.render(*host, c.scale);
        // Only the first 26 * scale pixel rows are compared, which is the bar at the top of the
        // window. The bar has 314 header units across 157 points, so a unit covers scale / 2
        // pixels: half a pixel at scale 1 and a whole one at scale 2.
        const auto cmp = zrv::issues::testing::compareBar(
            drawn.pixels.data(), drawn.width, static_cast<int>(26 * c.scale), drawn.stride,
            zrv::issues::testing::reference(c.reference), 314, c.scale / 2);
        ASSERT_TRUE(cmp.sized) << c.reference;
        EXPECT_LE(cmp.worst, zrv::issues::testing::kChannelTolerance) << c.reference;
        // Checked apart from the tolerance so that a missing question mark is reported as such.
        EXPECT_GT(cmp.glyphInk, 0) << c.reference;
    }
}

TEST_F(IssueHeader, SyncUndoEnablesButtonsAndRedrawsOnlyOnChange) {
    struct Step {
        bool canUndo, canRedo;
        std::int64_t focus, pressed;
        bool redraw;
    };
    // Each row is compared with the state the row before it left behind. Repeating a row asks for
    // no redraw, while changing a single value does, as when the press alone goes from 0 to 2 with
    // focus on undo.
    const Step steps[] = {
        {false, false, -1, 0, false}, // the initial state: disabled, no focus; "0" is as good as no press
        {true, false, -1, 0, true},   {true, false, -1, 0, false}, {true, true, -1, 0, true},
        {true, true, 2, 0, true},     {true, true, 2, 2, true},    {true, true, 2, 2, false},
        {false, true, 3, 0, true},    {false, true, 3, 0, false},
    };
    // The bar starts with press -1; the first step moves it to 0, which draws nothing different but is
    // a change of state.
    bar->syncUndo(false, false, -1, 0);
    for (const Step& s : steps) {
        // Without this the request from an earlier step would still be set, and the steps that
        // expect no redraw would fail.
        drawn();
        bar->syncUndo(s.canUndo, s.canRedo, s.focus, s.pressed);
        EXPECT_EQ(bar->needsDisplay(), s.redraw) << s.canUndo << s.canRedo << s.focus << s.pressed;
        EXPECT_EQ(button("zrv-tessel-undo").isEnabled(), s.canUndo);
        EXPECT_EQ(button("zrv-tessel-redo").isEnabled(), s.canRedo);
        EXPECT_EQ(bar->historyFocus(), s.focus);
        EXPECT_EQ(bar->historyPress(), s.pressed);
    }
}

TEST_F(IssueHeader, HistoryButtonsRunTheirActionsOnlyWhenEnabled) {
    int undos = 0, redos = 0;
    bar->setHistoryTarget([&] { ++undos; }, [&] { ++redos; });
    ui.click(button("zrv-tessel-undo"));
    ui.click(button("zrv-tessel-redo"));
    EXPECT_EQ(undos + redos, 0);
    // Enabling is all that changes between the two rounds of clicks: the targets were set before
    // the first round, so its silence comes from the disabled buttons.
    bar->syncUndo(true, true, -1, 0);
    ui.click(button("zrv-tessel-undo"));
    ui.click(button("zrv-tessel-redo"));
    ui.click(button("zrv-tessel-redo"));
    // The counts differ on purpose, one undo and two redos, so swapped callbacks would be noticed.
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 2);
}

// --- Report panel ---------------------------------------------------------------------------------------

TEST_F(IssueHeader, ReportPanelIsATitledChildPanelWithTheDiagnosticsPreview) {
    bar->showMenu();
    ui.click(button("zrv-issue-report"));
    EXPECT_FALSE(menuShown()); // the popover gives way to the panel
    ASSERT_TRUE(panelOpen());
    Window& p = *panel();
    EXPECT_EQ(p.title(), "Report an issue");
    EXPECT_EQ(p.kind(), WindowKind::panel);
    EXPECT_EQ(p.style(), kWindowStyleTitled | kWindowStyleClosable);
    EXPECT_TRUE(p.hidesOnDeactivate());
    EXPECT_EQ(p.parentWindow(), host.get());
    EXPECT_TRUE(p.isKeyWindow());
    EXPECT_EQ(p.frame().width, 424);
    EXPECT_EQ(p.frame().height, 252);
    // Comparing the middles shows the panel centred over the host window, even though it is much
    // wider: 424 points against 157.
    EXPECT_EQ(p.frame().midX(), host->frame().midX());
    EXPECT_EQ(p.frame().midY(), host->frame().midY());

    TextField& preview = field("zrv-diagnostics-preview");
    // The lines end in carriage return and line feed, with none after the last, so the text fills
    // exactly the three lines the field allows.
    EXPECT_EQ(preview.stringValue(), "Plugin: ZRV Tessel\r\nVersion: 2.0.0\r\nFormat: VST3");
    EXPECT_EQ(preview.frame(), (Rect{20, 72, 384, 62}));
    EXPECT_FALSE(preview.isEditable());
    EXPECT_FALSE(preview.isSelectable());
    EXPECT_EQ(preview.maximumNumberOfLines(), 3);
    EXPECT_EQ(preview.font().face, FontFace::monospaced);

    // The default button is the one the Return key presses, so this decides where Return leads.
    EXPECT_EQ(p.defaultButton(), &button("zrv-open-private"));
    EXPECT_FALSE(button("zrv-copy-allow").isOn());
    EXPECT_FALSE(button("zrv-copy-details").isEnabled());
    EXPECT_EQ(field("zrv-issue-status").stringValue(), "");
}

TEST_F(IssueHeader, ConsentEnablesCopyAndClearsTheStatus) {
    bar->showReport();
    Button& consent = button("zrv-copy-allow");
    Button& copy = button("zrv-copy-details");
    TextField& status = field("zrv-issue-status");
    // The first click comes before consent and must leave the pasteboard untouched, which the
    // change count shows even if equal text were written.
    ui.click(copy);
    EXPECT_EQ(ui.memoryPasteboard().changeCount(), 0);

    ui.click(consent);
    EXPECT_TRUE(consent.isOn());
    EXPECT_TRUE(copy.isEnabled());
    ui.click(copy);
    EXPECT_EQ(status.stringValue(), kCopied);
    // Withdrawing consent also removes the message of the earlier copy, so it does not stand
    // beside a disabled button.
    ui.click(consent);
    EXPECT_FALSE(copy.isEnabled());
    EXPECT_EQ(status.stringValue(), "");
    // Copying is refused without consent even when asked directly.
    ui.memoryPasteboard().clearContents();
    // The call goes past the disabled button, so the bar has to check the consent itself. The
    // pasteboard was emptied first because the allowed copy above had left its text there.
    bar->copyDetails();
    EXPECT_EQ(ui.memoryPasteboard().string(), std::nullopt);
}

TEST_F(IssueHeader, CopyPutsExactlyTheDiagnosticsOnThePasteboard) {
    // Text that is already there shows that copying replaces the contents and does not add to
    // them.
    ui.memoryPasteboard().setString("earlier text");
    bar->showReport();
    ui.click(button("zrv-copy-allow"));
    ui.click(button("zrv-copy-details"));
    EXPECT_EQ(ui.memoryPasteboard().string(),
              std::optional<std::string>("Plugin: ZRV Tessel\r\nVersion: 2.0.0\r\nFormat: VST3"));
    EXPECT_EQ(field("zrv-issue-status").stringValue(), kCopied);
}

TEST_F(IssueHeader, RefusedPasteboardWriteShowsItsMessage) {
    ui.memoryPasteboard().setWritesFail(true);
    bar->showReport();
    ui.click(button("zrv-copy-allow"));
    ui.click(button("zrv-copy-details"));
    EXPECT_EQ(field("zrv-issue-status").stringValue(), kNotCopied);
    // A failed write leaves the panel open, so the message can be read and another way chosen.
    EXPECT_TRUE(panelOpen());
}

TEST_F(IssueHeader, InvalidVersionIsUnknownInPreviewCopyAndForm) {
    // Two numbers are too few for a version. The raw text must not slip through by any of the
    // three routes, so preview, copy and form address are checked in turn.
    attach("2.0");
    bar->showReport();
    const std::string text = "Plugin: ZRV Tessel\r\nVersion: unknown\r\nFormat: VST3";
    EXPECT_EQ(field("zrv-diagnostics-preview").stringValue(), text);
    ui.click(button("zrv-copy-allow"));
    ui.click(button("zrv-copy-details"));
    EXPECT_EQ(ui.memoryPasteboard().string(), std::optional<std::string>(text));
    ui.click(button("zrv-open-private"));
    ASSERT_EQ(ui.openedAddresses().opened().size(), 1u);
    EXPECT_TRUE(
        ui.openedAddresses().opened()[0].ends_with("/report/?product=tessel&version=unknown&format=VST3"));
}

struct Way {
    const char* identifier;
    std::string address;
    const char* failure;
};

// The addresses come from the same functions the report text offers, so the tests check which
// address each button uses and not how it is spelled. Product, version and format must match what
// the fixture attaches by default.
std::vector<Way> ways() {
    return {
        {"zrv-open-private", zrv::issues::privateForm(Product::Tessel, "2.0.0", Format::VST3), kNoBrowser},
        {"zrv-public-github", zrv::issues::publicDraft(Product::Tessel), kNoBrowser},
        {"zrv-open-email", zrv::issues::email(), kNoMailer},
    };
}

TEST_F(IssueHeader, EachWayOpensItsAddressAndClosesThePanel) {
    for (const Way& way : ways()) {
        // The workspace keeps adding to its record, so it is emptied to leave one address per
        // round. The panel is shown again as well, because a successful open closes it.
        ui.openedAddresses().clear();
        bar->showReport();
        ui.click(button(way.identifier));
        EXPECT_EQ(ui.openedAddresses().opened(), std::vector<std::string>{way.address}) << way.identifier;
        EXPECT_FALSE(panelOpen()) << way.identifier;
        EXPECT_EQ(bar->report(), nullptr);
    }
}

TEST_F(IssueHeader, RefusedOpenKeepsThePanelWithItsMessage) {
    ui.openedAddresses().setRefusesOpens(true);
    bar->showReport();
    for (const Way& way : ways()) {
        // One panel serves all three ways, since a refusal leaves it open. The status must be
        // replaced each time: the first two ways share a message and the email has its own.
        ui.click(button(way.identifier));
        EXPECT_TRUE(panelOpen()) << way.identifier;
        EXPECT_EQ(field("zrv-issue-status").stringValue(), way.failure);
        EXPECT_EQ(ui.openedAddresses().attempts().back(), way.address);
    }
    // An address that does not form a URL never reaches the workspace.
    ui.openedAddresses().setRefusesOpens(false);
    const auto before = ui.openedAddresses().attempts().size();
    // The count taken before the call includes the three refused attempts. It must not grow, while
    // the message handed in still reaches the status field.
    bar->openDraft("not an address", "no");
    EXPECT_EQ(field("zrv-issue-status").stringValue(), "no");
    EXPECT_EQ(ui.openedAddresses().attempts().size(), before);
    EXPECT_TRUE(panelOpen());
}

// The opener answers later: the panel and the popover wait for it, and a late answer acts only on the
// panel or popover it was asked from.
TEST_F(IssueHeader, LateAnswersActOnlyOnThePanelOrPopoverTheyWereAskedFrom) {
    HeadlessWorkspace& workspace = ui.openedAddresses();
    workspace.setDefersAnswers(true);
    bar->showReport();
    workspace.setRefusesOpens(true);
    ui.click(button("zrv-open-private"));
    EXPECT_TRUE(panelOpen());
    EXPECT_EQ(field("zrv-issue-status").stringValue(), "") << "no answer yet";
    // With answers deferred, a click only queues the request. Neither the message nor the closing
    // may happen until this call delivers the answer.
    workspace.answerOpens();
    EXPECT_TRUE(panelOpen());
    EXPECT_EQ(field("zrv-issue-status").stringValue(), kNoBrowser);

    workspace.setRefusesOpens(false);
    ui.click(button("zrv-open-email"));
    EXPECT_TRUE(panelOpen());
    workspace.answerOpens();
    EXPECT_FALSE(panelOpen());

    // A panel closed and opened anew while the answer was on its way stays.
    bar->showReport();
    ui.click(button("zrv-open-private"));
    // The request belongs to the panel closed here. Its successful answer arrives when a second
    // panel is already open, so checking merely that some panel is open would close the wrong one.
    bar->closeReport();
    bar->showReport();
    workspace.answerOpens();
    EXPECT_TRUE(panelOpen());
    bar->closeReport();

    bar->showMenu();
    ui.click(button("zrv-issue-guide"));
    EXPECT_TRUE(menuShown());
    workspace.answerOpens();
    EXPECT_FALSE(menuShown());
    bar->showMenu();
    ui.click(button("zrv-issue-guide"));
    // The same case for the popover: the one that asked is gone before the answer arrives, and
    // another has taken its place.
    EXPECT_TRUE(bar->dismissMenuIfShown());
    bar->showMenu();
    workspace.answerOpens();
    EXPECT_TRUE(menuShown()) << "a new popover is not the one the guide was opened from";

    // An editor closed before the answer: nothing is left to act on.
    ui.click(button("zrv-issue-guide"));
    bar->showReport();
    ui.click(button("zrv-open-private"));
    bar->dismiss();
    // One answer is due for the guide and one for the private form. Dismissing does not withdraw
    // them, so both are still delivered and must find nothing to close or reopen.
    EXPECT_EQ(workspace.pendingAnswers(), 2u);
    workspace.answerOpens();
    EXPECT_FALSE(menuShown());
    EXPECT_FALSE(panelOpen());
}

TEST_F(IssueHeader, ReturnOpensThePrivateFormAndEscapeCloses) {
    bar->showReport();
    // The result tells that the key was handled, and the opened address shows it went through the
    // default button.
    EXPECT_TRUE(ui.pressKey(keys::carriageReturn));
    EXPECT_EQ(ui.openedAddresses().opened(),
              std::vector<std::string>{zrv::issues::privateForm(Product::Tessel, "2.0.0", Format::VST3)});
    EXPECT_FALSE(panelOpen());

    ui.openedAddresses().clear();
    bar->showReport();
    EXPECT_TRUE(ui.pressKey(keys::escape));
    EXPECT_FALSE(panelOpen());
    EXPECT_TRUE(ui.openedAddresses().attempts().empty());
    EXPECT_TRUE(host->childWindows().empty());
}

TEST_F(IssueHeader, ReopeningRebuildsThePanelWithConsentOff) {
    bar->showReport();
    // The refusal leaves a message behind and the consent is switched on, so the first panel
    // differs from a fresh one in each point checked at the end.
    ui.openedAddresses().setRefusesOpens(true);
    ui.click(button("zrv-copy-allow"));
    ui.click(button("zrv-open-email"));
    ASSERT_EQ(field("zrv-issue-status").stringValue(), kNoMailer);
    Window* first = bar->report();
    first->performClose(); // the title bar's close button
    // Closing from the title bar does not go through the bar's own close call, yet the bar must
    // let go of the panel all the same.
    EXPECT_EQ(bar->report(), nullptr);
    EXPECT_TRUE(host->childWindows().empty());

    bar->showReport();
    ASSERT_TRUE(panelOpen());
    EXPECT_FALSE(button("zrv-copy-allow").isOn());
    EXPECT_FALSE(button("zrv-copy-details").isEnabled());
    EXPECT_EQ(field("zrv-issue-status").stringValue(), "");
}

TEST_F(IssueHeader, SecondShowReportOnlyBringsThePanelToTheFront) {
    bar->showReport();
    Window* first = bar->report();
    ui.click(button("zrv-copy-allow"));
    // Takes the key status away from the panel; otherwise the later check would pass even if the
    // second call did nothing.
    host->makeKeyWindow();
    ASSERT_FALSE(first->isKeyWindow());
    bar->showReport();
    EXPECT_EQ(bar->report(), first);
    EXPECT_TRUE(first->isKeyWindow());
    EXPECT_TRUE(button("zrv-copy-allow").isOn()); // the same panel, its state kept
    EXPECT_EQ(host->childWindows().size(), 1u);
}

TEST_F(IssueHeader, PanelHidesWhileTheHostIsInactive) {
    bar->showReport();
    ui.app().setActive(false);
    // The panel is still found but not visible, so it is hidden and not closed, and it returns
    // without being asked for again.
    EXPECT_FALSE(panel()->isVisible());
    ui.app().setActive(true);
    EXPECT_TRUE(panel()->isVisible());
}

// Whatever the system face, the fixed texts of popover and panel fit their frames instead of being clipped.
TEST_F(IssueHeader, FixedTextsFitTheirFrames) {
    bar->showMenu();
    // Called directly, this leaves the popover in place, unlike the Report button inside it, so
    // both windows can be measured together.
    bar->showReport();
    for (Window* w : {bar->menu()->window(), bar->report()}) {
        std::vector<View*> views{w->contentView()};
        while (!views.empty()) {
            View* v = views.back();
            views.pop_back();
            // The children are queued before the view's own text is looked at, so a container
            // without text still passes its contents on.
            for (const auto& sub : v->subviews())
                views.push_back(sub.get());
            std::string text;
            double room = v->frame().width;
            if (auto* b = dynamic_cast<Button*>(v)) {
                text = b->title();
                // Part of the width is not available to the title: 20 points for a checkbox and 8
                // for other buttons. Download, 98 points wide, therefore has 90 for its text.
                // Hidden buttons are measured too.
                room -= b->style() == ButtonStyle::checkbox ? 20 : 8;
            } else if (auto* f = dynamic_cast<TextField*>(v); f && f->maximumNumberOfLines() == 1) {
                // Only fields limited to one line count, since a longer text in the others may
                // wrap instead of being cut off.
                text = f->stringValue();
            }
            if (text.empty()) continue;
            const auto* control = dynamic_cast<Control*>(v);
            EXPECT_LE(GraphicsContext::measureText(text, control->font()).width, room) << text;
            // Keeps a text from being made to fit by shrinking its font below 9 points.
            EXPECT_GE(control->font().size, 9) << text;
        }
    }
}

TEST_F(IssueHeader, DismissClosesPopoverAndPanel) {
    bar->showMenu();
    bar->showReport();
    // Opens the popover while the panel is up, so that one dismissal has two windows to close.
    bar->showMenu();
    ASSERT_TRUE(menuShown());
    ASSERT_TRUE(panelOpen());
    bar->dismiss();
    EXPECT_EQ(bar->menu(), nullptr);
    EXPECT_EQ(bar->report(), nullptr);
    EXPECT_TRUE(host->childWindows().empty());
    bar->dismiss(); // harmless twice
}

TEST_F(IssueHeader, DestroyingTheBarLeavesNoPanelBehind) {
    bar->showReport();
    bar->showMenu();
    bar->removeFromSuperview();
    // Removing the bar ends the window's hold on it, and this drops the fixture's own. No
    // dismissal was called, so popover and panel must go with the bar itself.
    bar.reset();
    EXPECT_TRUE(host->childWindows().empty());
}

} // namespace
