/*
 * Runs the bar with its help popover, update check and report panel. Button presses reach the bar
 * through weak callbacks, and the popover and the panel report their closing back to it as their
 * delegate. Answers that come later, from the workspace, the update request or a timer, first
 * check that the bar and the thing they were asked from are still current. The update check does
 * this with a generation number that moves on at each start, finish or cancel. The bar paints its
 * buttons itself, so a change to their state has to be followed by a redraw request.
 */
#include "issues/zrv_tessel_vst3_view_issue_header.h"

#include "issues/header_art.h"
#include "platform/graphics/context.h"
#include "issues/service_addresses.h"
#include "platform/ui/main_loop.h"
#include "updates/keep_image_mapped.h"
#include "updates/release_selection.h"
#include "updates/update_request.h"
#include "platform/ui/application.h"
#include "platform/ui/box.h"
#include "platform/ui/button.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/text_field.h"
#include "platform/ui/workspace.h"

namespace zrv::monodial::editor {

namespace {

using platform::Button;
using platform::ButtonStyle;
using platform::Font;
using platform::FontWeight;
using platform::Rect;
using platform::TextField;

// The frames in showMenu are placed by hand for this size: a full-width button at 11 with width
// 200 ends at 211 and leaves 11 on the right. Change both together.
constexpr platform::Size kMenuSize{222, 188};
constexpr platform::Size kPanelSize{424, 252};
constexpr const char* kNoBrowser = "No browser opened. You can open email instead.";
constexpr const char* kNoMailer = "No email app opened. Try the private form instead.";

// The frames were laid out for a narrower system face than some systems have: a text that would not fit
// its room is set a little smaller rather than clipped.
Font fitted(Font font, const std::string& text, double room) {
    // Shrinks in half-point steps and stops once the size is 9 or less, so a very long text can
    // still be wider than its room. A font that starts at 9 or below is returned unchanged.
    while (font.size > 9 && platform::GraphicsContext::measureText(text, font).width > room)
        font.size -= 0.5;
    return font;
}

std::shared_ptr<Button> makeButton(Rect frame, std::string title, const char* identifier) {
    auto button = std::make_shared<Button>(frame, ButtonStyle::roundedBezel, title);
    // The title gets 14 less than the button's width, so a button 98 wide has room for 84.
    button->setFont(fitted(button->font(), title, frame.width - 14));
    button->setAccessibilityIdentifier(identifier);
    return button;
}

std::shared_ptr<TextField> makeLabel(Rect frame, std::string text, Font font) {
    // Measured before the text is moved into the label; after the move there would be nothing
    // reliable left to measure.
    const Font face = fitted(font, text, frame.width - 2);
    auto label = TextField::makeLabel(frame, std::move(text));
    label->setFont(face);
    return label;
}

} // namespace

// The help button remembers whether its press closed the popover (see helpPressClosesMenu_).
class ZRVTesselVST3View_IssueHeader::HelpButton : public Button {
public:
    explicit HelpButton(ZRVTesselVST3View_IssueHeader& bar) : Button({}, ButtonStyle::borderless), bar_(bar) {}

    void mouseDown(const platform::Event& e) override {
        // Recorded before the base class handles the press, so that it holds the popover's state
        // as the press arrived.
        bar_.helpPressClosesMenu_ = bar_.menu_ && bar_.menu_->isShown();
        Button::mouseDown(e);
    }
    void mouseUp(const platform::Event& e) override {
        Button::mouseUp(e);
        // Cleared after the base class, so an action fired by the release still sees the flag.
        // Clearing it here also covers a release that fires no action, which would otherwise leave
        // the next showMenu closing instead of opening.
        bar_.helpPressClosesMenu_ = false;
    }

private:
    ZRVTesselVST3View_IssueHeader& bar_;
};

std::shared_ptr<ZRVTesselVST3View_IssueHeader>
ZRVTesselVST3View_IssueHeader::initWithFrame(Rect frame, issues::Product product, std::string_view version,
                                             issues::Format format) {
    // The constructor is private, so std::make_shared cannot call it.
    std::shared_ptr<ZRVTesselVST3View_IssueHeader> bar(
        new ZRVTesselVST3View_IssueHeader(frame, product, version, format));
    // The controls are made after the shared pointer exists, because action() uses
    // weak_from_this(), which is still empty inside the constructor.
    bar->build();
    return bar;
}

// The version is checked once here, so issueVersion_ is either of the form N.N.N or "unknown".
// Passing it through versionText again, as the report texts do, gives the same result.
ZRVTesselVST3View_IssueHeader::ZRVTesselVST3View_IssueHeader(Rect frame, issues::Product product,
                                                             std::string_view version, issues::Format format)
    : View(frame), issueProduct_(static_cast<std::int32_t>(product)),
      issueFormat_(static_cast<std::int32_t>(format)), issueVersion_(issues::versionText(version)) {}

ZRVTesselVST3View_IssueHeader::~ZRVTesselVST3View_IssueHeader() {
    cancelUpdate();
    // The popover is destroyed with the other members after this body; without a delegate it
    // cannot call back into a bar that is being torn down.
    if (menu_) menu_->setDelegate(nullptr);
    if (report_) {
        // Closed without telling this half-destroyed bar; the close detaches it from the editor's window.
        report_->setDelegate(nullptr);
        report_->close();
    }
}

void ZRVTesselVST3View_IssueHeader::build() {
    help_ = std::make_shared<HelpButton>(*this);
    help_->setAction(action(&ZRVTesselVST3View_IssueHeader::showMenu));
    help_->setToolTip("Plug-in help");
    help_->setAccessibilityLabel("Plug-in help");
    help_->setAccessibilityIdentifier("zrv-issue-help");
    addSubview(help_);

    // Undo and redo start disabled and without an action. setHistoryTarget supplies the actions
    // and syncUndo enables the buttons.
    const auto history = [this](const char* name, const char* identifier) {
        auto button = std::make_shared<Button>(Rect{}, ButtonStyle::borderless);
        button->setEnabled(false);
        button->setToolTip(name);
        button->setAccessibilityLabel(name);
        button->setAccessibilityIdentifier(identifier);
        addSubview(button);
        return button;
    };
    undo_ = history("Undo", "zrv-tessel-undo");
    redo_ = history("Redo", "zrv-tessel-redo");
    // Until this call the buttons have empty frames.
    positionHelpButton();
}

std::function<void(platform::Control&)>
ZRVTesselVST3View_IssueHeader::action(void (ZRVTesselVST3View_IssueHeader::*method)()) {
    // The bar owns the buttons and the buttons own these actions, so a strong pointer here would
    // form a cycle and keep the bar alive. The locked pointer holds the bar for the length of the
    // call.
    std::weak_ptr<View> weak = weak_from_this();
    return [weak, method](platform::Control&) {
        if (auto self = weak.lock()) (static_cast<ZRVTesselVST3View_IssueHeader&>(*self).*method)();
    };
}

double ZRVTesselVST3View_IssueHeader::unitScale() const {
    // Points per unit of the artwork: a bar twice as high as the art gives 2. A bar without height
    // gives 0, which the callers turn away before they divide by it.
    return bounds().height / issues::art::height;
}

void ZRVTesselVST3View_IssueHeader::positionHelpButton() {
    const double s = unitScale();
    if (!(s > 0)) return;
    // The bar's width in art units. At scale 2 a bar 600 wide is 300 units, and a button placed at
    // unit 10 ends up at 20.
    const double w = bounds().width / s;
    const auto place = [&](Button& button, int index) {
        const Rect u = issues::art::buttonFrame(index, w);
        button.setFrame({u.x * s, u.y * s, u.width * s, u.height * s});
    };
    place(*undo_, issues::art::undoIndex);
    place(*redo_, issues::art::redoIndex);
    place(*help_, issues::art::helpIndex);
}

void ZRVTesselVST3View_IssueHeader::setFrameSize(platform::Size size) {
    View::setFrameSize(size);
    // Uses the three buttons, so build() must have run before the bar is resized.
    positionHelpButton();
    setNeedsDisplay();
}

// Repaints the whole bar whatever part is dirty. The look is read afresh from the buttons, the
// history values and the popover, so nothing painted has to be kept in step by hand.
void ZRVTesselVST3View_IssueHeader::drawRect(platform::GraphicsContext& context, Rect) {
    const double s = unitScale();
    if (!(s > 0)) return;
    issues::art::Look look;
    look.undoEnabled = undo_->isEnabled();
    look.redoEnabled = redo_->isEnabled();
    look.focus = historyFocus_;
    look.pressed = historyPress_;
    look.helpShown = menu_ && menu_->isShown();
    issues::art::paint(context, s, bounds().width / s, look);
}

void ZRVTesselVST3View_IssueHeader::setHistoryTarget(std::function<void()> undo, std::function<void()> redo) {
    // Each call replaces the earlier target. The button keeps the function, and an empty one makes
    // the press do nothing.
    undo_->setAction([undo = std::move(undo)](platform::Control&) {
        if (undo) undo();
    });
    redo_->setAction([redo = std::move(redo)](platform::Control&) {
        if (redo) redo();
    });
}

void ZRVTesselVST3View_IssueHeader::syncUndo(bool canUndo, bool canRedo, std::int64_t focus,
                                             std::int64_t pressed) {
    // Unchanged state returns early, so frequent calls cost no redraw. Focus and press are
    // compared too, because they change the painting even when both buttons stay as they are.
    if (undo_->isEnabled() == canUndo && redo_->isEnabled() == canRedo && historyFocus_ == focus &&
        historyPress_ == pressed)
        return;
    undo_->setEnabled(canUndo);
    redo_->setEnabled(canRedo);
    historyFocus_ = focus;
    historyPress_ = pressed;
    setNeedsDisplay();
}

// --- Help popover ---------------------------------------------------------------------------------------

void ZRVTesselVST3View_IssueHeader::showMenu() {
    if (!window()) return;
    // Either the popover is still up, or the press that led here has already closed it. Both count
    // as a request to close, and the flag is used up so that the next press opens the popover
    // again.
    if ((menu_ && menu_->isShown()) || helpPressClosesMenu_) {
        helpPressClosesMenu_ = false;
        if (menu_) menu_->close();
        setNeedsDisplay();
        return;
    }

    const auto product = static_cast<issues::Product>(issueProduct_);
    const auto format = static_cast<issues::Format>(issueFormat_);
    auto content = std::make_shared<View>(Rect{0, 0, kMenuSize.width, kMenuSize.height});
    content->setAppearance(platform::Appearance::dark);

    // The y values grow upwards: the name starts at 158 and is 19 high, so it ends at 177, 11
    // below the top of the 188-high content.
    content->addSubview(makeLabel({13, 158, 196, 19}, std::string(issues::displayName(product)),
                                  Font::system(14, FontWeight::semibold)));
    auto meta = makeLabel({13, 138, 196, 16},
                          "Version " + issueVersion_ + "  \u00B7  " + std::string(issues::formatName(format)),
                          Font::system(12));
    meta->setTextRole(TextField::TextRole::secondaryLabel);
    meta->setAccessibilityIdentifier("zrv-issue-menu-meta");
    content->addSubview(meta);
    content->addSubview(std::make_shared<platform::Separator>(Rect{12, 131, 198, 1}));

    auto guideButton = makeButton({11, 101, 200, 27}, "User guide", "zrv-issue-guide");
    guideButton->setAction(action(&ZRVTesselVST3View_IssueHeader::openGuide));
    content->addSubview(guideButton);

    // This button, the status line and the download button are kept as members because a check
    // changes them later. Each opening replaces them along with the popover's content.
    updateButton_ = makeButton({11, 71, 200, 27}, "Check for Updates", "zrv-issue-check-updates");
    updateButton_->setAction(action(&ZRVTesselVST3View_IssueHeader::checkForUpdates));
    content->addSubview(updateButton_);

    updateStatus_ = makeLabel({8, 46, 206, 20}, "", Font::system(12));
    updateStatus_->setAlignment(platform::TextAlignment::centre);
    updateStatus_->setAccessibilityIdentifier("zrv-issue-update-status");
    content->addSubview(updateStatus_);

    updateDownload_ = makeButton({11, 14, 98, 27}, "Download", "zrv-issue-update-download");
    updateDownload_->setAction(action(&ZRVTesselVST3View_IssueHeader::downloadUpdate));
    // Stays hidden until displayUpdateResult is told that a newer version exists.
    updateDownload_->setHidden(true);
    content->addSubview(updateDownload_);

    auto reportButton = makeButton({112, 14, 99, 27}, "Report an issue\u2026", "zrv-issue-report");
    reportButton->setAction(action(&ZRVTesselVST3View_IssueHeader::showReport));
    content->addSubview(reportButton);

    // A new popover each time; the old one (closed) goes with its controls.
    auto popover = std::make_unique<platform::Popover>(window()->application());
    popover->setContentView(std::move(content));
    popover->setDelegate(this);
    popover->setBehavior(platform::PopoverBehavior::transient);
    popover->setAnimates(false);
    popover->setContentSize(kMenuSize);
    // The old popover loses its delegate before the assignment destroys it, so its end cannot
    // reach popoverDidClose.
    if (menu_) menu_->setDelegate(nullptr);
    menu_ = std::move(popover);
    // menu_ is set before the popover is shown, because popoverDidClose recognises the popover by
    // comparing it with menu_.
    menu_->show(help_->bounds(), *help_, platform::RectEdge::maxY);
    setNeedsDisplay();
}

void ZRVTesselVST3View_IssueHeader::popoverDidClose(platform::Popover& popover) {
    // A popover that has since been replaced must not cancel a check started from the new one.
    if (&popover != menu_.get()) return;
    // Closing the popover gives up a running check, since its result would have nowhere to appear.
    // The closed popover stays in menu_ until the next showMenu or dismiss, because it is still
    // making this call.
    cancelUpdate();
    setNeedsDisplay();
}

void ZRVTesselVST3View_IssueHeader::openGuide() {
    if (!window() || !menu_ || !menu_->contentView()) return;
    // The answer may come later: it closes the popover it was asked from, if that is still shown.
    std::weak_ptr<View> weak = weak_from_this();
    // Each opening builds new content, so the content view tells one opening from the next. The
    // weak pointer lets it go if the popover is replaced while the answer is pending.
    std::weak_ptr<View> asked = menu_->contentView()->weak_from_this();
    window()->application().workspace().openUrl(
        issues::guide(static_cast<issues::Product>(issueProduct_)), [weak, asked](bool opened) {
            auto bar = std::static_pointer_cast<ZRVTesselVST3View_IssueHeader>(weak.lock());
            const auto content = asked.lock();
            // When no browser opened, the popover stays up and the user can choose something else.
            if (!opened || !bar || !content || !bar->menu_ || bar->menu_->contentView() != content.get())
                return;
            bar->menu_->close();
            bar->setNeedsDisplay();
        });
}

bool ZRVTesselVST3View_IssueHeader::dismissMenuIfShown() {
    // The result tells the caller whether there was a popover to close. An open report panel is
    // left alone.
    if (!menu_ || !menu_->isShown()) return false;
    menu_->close();
    setNeedsDisplay();
    return true;
}

void ZRVTesselVST3View_IssueHeader::dismiss() {
    cancelUpdate();
    if (menu_) {
        // Closed while the delegate is still set, so popoverDidClose runs as for any other
        // closing; then it is detached and destroyed. The control pointers go afterwards, which
        // makes displayUpdateResult do nothing until showMenu builds new ones.
        menu_->close();
        menu_->setDelegate(nullptr);
        menu_.reset();
    }
    updateButton_.reset();
    updateDownload_.reset();
    updateStatus_.reset();
    closeReport();
}

// --- Update check ---------------------------------------------------------------------------------------

void ZRVTesselVST3View_IssueHeader::checkForUpdates() {
    // A stored request means a check is running, so a second one is not started beside it.
    if (!menu_ || !menu_->isShown() || request_ || !window()) return;
    // If this fails no request is made, and the user sees the same message as for a failed check.
    if (!updates::zrvTesselKeepRequestImageMapped()) {
        displayUpdateResult(updates::resultFailed);
        return;
    }
    // Both callbacks below carry this number. On a new bar it is 1; an answer moves the counter to
    // 2, and the timer then finds 2 instead of 1 and does nothing.
    const std::uint64_t generation = ++updateGeneration_;
    updateButton_->setEnabled(false);
    updateButton_->setTitle("Checking\u2026");
    updateStatus_->setStringValue("");
    updateDownload_->setHidden(true);

    platform::MainLoop& loop = window()->application().mainLoop();
    // The transfer thread posts through a handle: after the editor's loop is gone its post does nothing.
    std::weak_ptr<platform::MainLoop> handle = window()->application().mainLoopHandle();
    // Work the request hands to this function is queued on the main loop, since the bar and its
    // controls belong to the UI thread.
    auto request = std::make_shared<updates::ZRVTesselVST3View_IssueHeaderUpdateRequest>(
        [handle](std::function<void()> work) {
            if (auto mainLoop = handle.lock()) mainLoop->dispatch(std::move(work));
        });
    // Must come before start. Without a test origin the request keeps the server it was built
    // with.
    if (!updateTestOrigin_.empty()) request->useTestServer(updateTestOrigin_, updateTestAnchors_);
    // Stored before start, so that even an immediate answer finds the request here and clears it.
    // A finished request left behind would block later checks.
    request_ = request;

    std::weak_ptr<View> weak = weak_from_this();
    // The bar still exists, nothing has started or cancelled a check since, and the popover is up.
    const auto current = [weak, generation]() -> std::shared_ptr<ZRVTesselVST3View_IssueHeader> {
        auto bar = std::static_pointer_cast<ZRVTesselVST3View_IssueHeader>(weak.lock());
        if (!bar || bar->updateGeneration_ != generation || !bar->menu_ || !bar->menu_->isShown()) return nullptr;
        return bar;
    };
    request->start([current](int code) {
        if (auto bar = current()) {
            bar->request_.reset();
            // Retires the timer of this check, which would otherwise overwrite the result with a
            // failure.
            ++bar->updateGeneration_;
            bar->displayUpdateResult(code);
        }
    });
    // A check without an answer after five seconds counts as failed. It is cancelled first, so an
    // answer arriving later cannot replace the message.
    loop.dispatchAfter(5.0, [current] {
        if (auto bar = current()) {
            bar->cancelUpdate();
            bar->displayUpdateResult(updates::resultFailed);
        }
    });
}

void ZRVTesselVST3View_IssueHeader::downloadUpdate() {
    if (!window()) return;
    // Opens the plug-in's page in the browser; no file is fetched here. The empty callback means
    // that a failure to open is not reported.
    window()->application().workspace().openUrl(
        std::string(issues::serviceAddresses().webSite) + "#/plugins/tessel", {});
}

void ZRVTesselVST3View_IssueHeader::cancelUpdate() {
    // Moved on even when no check is running, which does no harm. The controls are not touched:
    // after a cancel the caller either shows a result, as the timer does, or lets the popover go,
    // since the button would otherwise stay disabled at "Checking…".
    ++updateGeneration_;
    // Cancelling ends the transfer at once; its late completion finds the generation moved on.
    request_.reset();
}

void ZRVTesselVST3View_IssueHeader::displayUpdateResult(int code) {
    // The controls do not exist before the first showMenu or after dismiss.
    if (!updateButton_ || !updateStatus_ || !updateDownload_) return;
    updateButton_->setEnabled(true);
    updateButton_->setTitle("Check for Updates");
    updateDownload_->setHidden(code != updates::resultNewerAvailable);
    // Any code other than these two is shown as a failed check.
    const bool found = code == updates::resultNewerAvailable, current = code == updates::resultUpToDate;
    updateStatus_->setStringValue(current ? "You\u2019re up to date."
                                  : found ? "A new version is available."
                                          : "Could not check for updates.");
    // The label was made empty, so fitted() had nothing to shrink. The sizes are set directly, and
    // a new message has to fit the label's 206 points by itself.
    updateStatus_->setFont(found || current ? Font::system(14, FontWeight::semibold) : Font::system(12));
    updateStatus_->setTextColor(current ? platform::Color{151, 241, 136, 255}
                                : found ? platform::Color{255, 203, 123, 255}
                                        : platform::Color{198, 212, 202, 255});
}

// Takes effect at the next check. With an empty origin the anchors file is not used either.
void ZRVTesselVST3View_IssueHeader::useUpdateServerForTesting(std::string origin, std::string trustAnchorsFile) {
    updateTestOrigin_ = std::move(origin);
    updateTestAnchors_ = std::move(trustAnchorsFile);
}

// --- Report panel ---------------------------------------------------------------------------------------

void ZRVTesselVST3View_IssueHeader::showReport() {
    platform::Window* host = window();
    if (!host) return;
    // Closing the popover also cancels a check started from it.
    if (menu_) menu_->close();
    setNeedsDisplay();
    // report_ is cleared when the panel closes, so a stored one is still open. It is brought
    // forward with its tick and status line as they were.
    if (report_) {
        report_->makeKeyAndOrderFront();
        return;
    }

    platform::Application& app = host->application();
    auto panel = app.makeWindow({0, 0, kPanelSize.width, kPanelSize.height},
                                platform::kWindowStyleTitled | platform::kWindowStyleClosable,
                                platform::WindowKind::panel);
    panel->setTitle("Report an issue");
    panel->setIdentifier("zrv-issue-panel");
    panel->setHidesOnDeactivate(true);
    // The closing arrives at windowWillClose whether it comes from the title bar or from the Close
    // button.
    panel->setDelegate(this);

    auto content = std::make_shared<View>(Rect{0, 0, kPanelSize.width, kPanelSize.height});
    content->addSubview(makeLabel({18, 213, 388, 18},
                                  "Private form: no login needed. Nothing is sent automatically.",
                                  Font::system(13)));

    auto privateButton = makeButton({16, 170, 148, 30}, "Open private form", "zrv-open-private");
    privateButton->setAction(action(&ZRVTesselVST3View_IssueHeader::openPrivate));
    content->addSubview(privateButton);
    auto github = makeButton({165, 170, 133, 30}, "Public on GitHub", "zrv-public-github");
    github->setAction(action(&ZRVTesselVST3View_IssueHeader::openGitHub));
    content->addSubview(github);
    auto mail = makeButton({299, 170, 109, 30}, "Open email", "zrv-open-email");
    mail->setAction(action(&ZRVTesselVST3View_IssueHeader::openEmail));
    content->addSubview(mail);

    content->addSubview(makeLabel({18, 140, 388, 18},
                                  "Local preview. Copy only if you want to share these details.",
                                  Font::system(12)));
    // Built by the same call as the text in copyDetails, so the user sees what would be copied.
    // The limit of three lines matches the three that context() writes; a further line there needs
    // more room here.
    auto preview = makeLabel({20, 72, 384, 62},
                             issues::context(static_cast<issues::Product>(issueProduct_), issueVersion_,
                                             static_cast<issues::Format>(issueFormat_)),
                             Font::monospaced(12));
    preview->setMaximumNumberOfLines(3);
    preview->setBordered(true);
    preview->setDrawsBackground(true);
    preview->setAccessibilityIdentifier("zrv-diagnostics-preview");
    content->addSubview(preview);

    auto consent =
        std::make_shared<Button>(Rect{19, 42, 215, 24}, ButtonStyle::checkbox, "Allow copying these details");
    // Leaves 24 for the box and its gap, where makeButton leaves 14 for a bezel.
    consent->setFont(fitted(consent->font(), consent->title(), consent->frame().width - 24));
    consent->setAccessibilityIdentifier("zrv-copy-allow");
    consent->setAction(action(&ZRVTesselVST3View_IssueHeader::changeConsent));
    content->addSubview(consent);

    auto copy = makeButton({234, 39, 104, 28}, "Copy details", "zrv-copy-details");
    copy->setAction(action(&ZRVTesselVST3View_IssueHeader::copyDetails));
    // Matches the checkbox, which starts unticked; changeConsent keeps the two in step from then
    // on.
    copy->setEnabled(false);
    content->addSubview(copy);

    auto close = makeButton({339, 39, 68, 28}, "Close", "zrv-close");
    close->setAction(action(&ZRVTesselVST3View_IssueHeader::closeReport));
    // Escape closes the panel, and Return, set below, opens the private form.
    close->setKeyEquivalent(u"\x1b");
    content->addSubview(close);

    auto status = makeLabel({19, 12, 385, 19}, "", Font::system(12));
    status->setTextRole(TextField::TextRole::secondaryLabel);
    status->setAccessibilityIdentifier("zrv-issue-status");
    content->addSubview(status);

    panel->setContentView(std::move(content));
    privateButton->setKeyEquivalent(u"\r");
    panel->setDefaultButton(privateButton.get());

    // All four are set before the panel is shown. The handlers test report_ alone and then use the
    // controls, so a set report_ has to mean that the others are set too.
    report_ = panel;
    consent_ = std::move(consent);
    copy_ = std::move(copy);
    status_ = std::move(status);

    panel->centerOn(host->frame());
    host->addChildWindow(panel);
    panel->makeKeyAndOrderFront();
}

void ZRVTesselVST3View_IssueHeader::changeConsent() {
    if (!report_) return;
    // Taking the tick away disables copying again, but text already on the pasteboard stays there.
    copy_->setEnabled(consent_->isOn());
    status_->setStringValue("");
}

void ZRVTesselVST3View_IssueHeader::copyDetails() {
    // The tick is tested again here, because this method can be called without going through the
    // button.
    if (!report_ || !consent_->isOn()) return;
    platform::Pasteboard& board = report_->application().pasteboard();
    // The earlier contents are gone from here on, even if setting the text then fails.
    board.clearContents();
    const bool copied =
        board.setString(issues::context(static_cast<issues::Product>(issueProduct_), issueVersion_,
                                        static_cast<issues::Format>(issueFormat_)));
    status_->setStringValue(copied ? "Copied. Paste only where you choose."
                                   : "Could not copy these details.");
}

void ZRVTesselVST3View_IssueHeader::openDraft(const std::string& address, std::string_view failure) {
    if (!report_) return;
    // An address that is not valid is not handed to the workspace; the user sees the same message
    // as when nothing opened.
    if (!platform::isValidUrl(address)) {
        status_->setStringValue(std::string(failure));
        return;
    }
    // The answer may come later: it acts on the panel it was asked from, if that is still open.
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<platform::Window> asked = report_;
    // The message is copied because the answer may arrive after the caller's view has ended. The
    // panel is held weakly, so a pending answer does not keep a closed one alive, and the
    // comparison with report_ ignores an answer meant for an earlier panel.
    report_->application().workspace().openUrl(
        address, [weak, asked, message = std::string(failure)](bool opened) {
            auto bar = std::static_pointer_cast<ZRVTesselVST3View_IssueHeader>(weak.lock());
            const auto panel = asked.lock();
            if (!bar || !panel || bar->report_ != panel) return;
            if (opened)
                bar->closeReport();
            else if (bar->status_)
                bar->status_->setStringValue(message);
        });
}

void ZRVTesselVST3View_IssueHeader::openPrivate() {
    openDraft(issues::privateForm(static_cast<issues::Product>(issueProduct_), issueVersion_,
                                  static_cast<issues::Format>(issueFormat_)),
              kNoBrowser);
}

void ZRVTesselVST3View_IssueHeader::openGitHub() {
    // The public draft names the product and leaves out version and format, which the private
    // form's address carries.
    openDraft(issues::publicDraft(static_cast<issues::Product>(issueProduct_)), kNoBrowser);
}

void ZRVTesselVST3View_IssueHeader::openEmail() {
    // Has its own failure text, because a missing mail app calls for different advice than a
    // missing browser.
    openDraft(issues::email(), kNoMailer);
}

void ZRVTesselVST3View_IssueHeader::closeReport() {
    // Just asks the window to close; the members are cleared in windowWillClose.
    if (report_) report_->close();
}

void ZRVTesselVST3View_IssueHeader::windowWillClose(platform::Window& window) {
    if (&window != report_.get()) return;
    if (platform::Window* parent = window.parentWindow()) parent->removeChildWindow(window);
    // Another holder, such as an answer in openDraft, may keep the window alive a little longer,
    // so it must no longer point at this bar. `window` is not used after the reset below, which
    // may release its last owner.
    window.setDelegate(nullptr);
    report_.reset();
    consent_.reset();
    copy_.reset();
    status_.reset();
}

std::shared_ptr<IssueHeaderSlot> makeIssueHeader(Rect frame, std::int32_t product, std::string_view version,
                                                 std::int32_t format) {
    // Takes plain integers, so callers need neither enum. Unnamed values are accepted: product 5
    // gets the third product's name, and format 5 is written as AU.
    return ZRVTesselVST3View_IssueHeader::initWithFrame(frame, static_cast<issues::Product>(product), version,
                                                        static_cast<issues::Format>(format));
}

} // namespace zrv::monodial::editor
