// The bar above the knob: the maker's monogram, undo and redo buttons acting on the knob view's history,
// and a help button with a popover (product and version, the user guide, the update check, the issue
// report). It owns the report panel: three ways to report, a diagnostics preview the user may copy.
// The bar draws all of its own look; its buttons are click targets, tooltips and accessibility elements.
// UI thread only; nothing here blocks, and addresses are only handed to the workspace.
#pragma once

#include "editor/issue_header_slot.h"
#include "issues/report_text.h"
#include "platform/ui/control.h"
#include "platform/ui/popover.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zrv::platform {
class Button;
class TextField;
} // namespace zrv::platform

namespace zrv::monodial::editor {

class ZRVTesselVST3View_IssueHeaderUpdateRequest;

class ZRVTesselVST3View_IssueHeader : public platform::View,
                                      public IssueHeaderSlot,
                                      public platform::PopoverDelegate,
                                      public platform::WindowDelegate {
public:
    static std::shared_ptr<ZRVTesselVST3View_IssueHeader> initWithFrame(platform::Rect frame,
                                                                        issues::Product product,
                                                                        std::string_view version,
                                                                        issues::Format format);
    // Cancels a running update check.
    ~ZRVTesselVST3View_IssueHeader() override;

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }
    void positionHelpButton();
    void setFrameSize(platform::Size size) override;
    void drawRect(platform::GraphicsContext& context, platform::Rect dirty) override;

    // What the knob view and the adapter call.
    std::shared_ptr<platform::View> headerView() override { return shared_from_this(); }
    void setHistoryTarget(std::function<void()> undo, std::function<void()> redo) override;
    void syncUndo(bool canUndo, bool canRedo, std::int64_t focus, std::int64_t pressed) override;
    bool dismissMenuIfShown() override;
    void showReport() override;
    void dismiss() override;

    // Help popover.
    void showMenu();
    void popoverDidClose(platform::Popover& popover) override;
    void openGuide();

    // Update check: the controls are in the popover; the check itself is not built into this bar yet.
    void checkForUpdates();
    void downloadUpdate();
    void cancelUpdate();
    void displayUpdateResult(int code);

    // Report panel.
    void changeConsent();
    void copyDetails();
    void openDraft(const std::string& address, std::string_view failure);
    void openPrivate();
    void openGitHub();
    void openEmail();
    void closeReport();
    void windowWillClose(platform::Window& window) override;

    // State as the tests and the snapshot tool read it.
    platform::Popover* menu() const { return menu_.get(); }
    platform::Window* report() const { return report_.get(); }
    std::int64_t historyFocus() const { return historyFocus_; }
    std::int64_t historyPress() const { return historyPress_; }
    const std::string& version() const { return issueVersion_; }

private:
    class HelpButton;
    ZRVTesselVST3View_IssueHeader(platform::Rect frame, issues::Product product, std::string_view version,
                                  issues::Format format);
    void build();
    double unitScale() const;
    // A control action that calls `method` on this bar while the bar still exists.
    std::function<void(platform::Control&)> action(void (ZRVTesselVST3View_IssueHeader::*method)());

    std::int32_t issueProduct_;
    std::int32_t issueFormat_;
    std::string issueVersion_;
    std::shared_ptr<platform::Button> help_, undo_, redo_;
    std::int64_t historyFocus_ = -1;
    std::int64_t historyPress_ = -1;
    std::unique_ptr<platform::Popover> menu_;
    std::shared_ptr<ZRVTesselVST3View_IssueHeaderUpdateRequest> request_;
    std::shared_ptr<platform::Button> updateButton_, updateDownload_;
    std::shared_ptr<platform::TextField> updateStatus_;
    std::uint64_t updateGeneration_ = 0;
    std::shared_ptr<platform::Window> report_;
    std::shared_ptr<platform::Button> consent_, copy_;
    std::shared_ptr<platform::TextField> status_;
    // A press on the help button while the popover is shown closes it (as every press outside it does);
    // the release that follows must then not open it again, so the button toggles.
    bool helpPressClosesMenu_ = false;
};

} // namespace zrv::monodial::editor
