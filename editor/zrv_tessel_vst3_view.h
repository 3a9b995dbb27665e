// The knob view: paints the face through Skin and turns mouse, wheel, keys, host keys and focus into edits
// of Amount and power through KnobClient, with its own undo/redo lists and an in-place value entry field.
// Polls the effect every 0.04 s so host automation and state loads show. UI thread only; every guard below
// is a plain bool because all calls arrive on that one thread, re-entrantly at worst.
#pragma once

#include "editor/history.h"
#include "editor/issue_header_slot.h"
#include "editor/skin.h"
#include "editor/zrv_tessel_vst3_entry.h"
#include "face_common/knob_client.h"

#include "platform/bundle.h"
#include "platform/ui/field_editor.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrv::platform {
class Application;
class Timer;
} // namespace zrv::platform

namespace zrv::monodial::editor {

// Areas of the two controls and their focus rings in the face's design space (skin.h).
inline constexpr platform::Rect kValueRect{98, 181, 70, 23};
inline constexpr platform::Rect kPowerRect{194, 151, 46, 46};
inline constexpr platform::Rect kKnobFocusRing{85, 81, 96, 96};
inline constexpr platform::Rect kPowerFocusRing{197, 154, 40, 40};
inline constexpr double kPollInterval = 0.04;
inline constexpr std::size_t kEntryTextLimit = 127; // UTF-16 units

bool onKnobDisc(platform::Point p);

class ZRVTesselVST3View : public platform::View, public platform::TextFieldDelegate {
public:
    // Null when the artwork cannot be loaded. `owner` keeps the effect behind `host` alive: the view holds
    // it while it exists and takes an extra hold across calls that may end with the editor closing.
    static std::shared_ptr<ZRVTesselVST3View> initWithFrame(platform::Rect frame, KnobClient* host,
                                                            std::shared_ptr<const void> owner,
                                                            platform::Application& application,
                                                            const platform::Bundle& bundle);
    ZRVTesselVST3View(platform::Rect frame, KnobClient* host, std::shared_ptr<const void> owner);
    ~ZRVTesselVST3View() override;

    void detach();
    void setIssueHeader(std::weak_ptr<IssueHeaderSlot> header) { issueHeader = std::move(header); }
    // Pairs the view with its header bar (none is fine): the bar's undo and redo reach the view while it
    // lives, and the bar shows the view's history as it stands.
    static void connectIssueHeader(const std::shared_ptr<ZRVTesselVST3View>& view,
                                   const std::shared_ptr<IssueHeaderSlot>& header);

    double value() const;

    // Amount edits; every Amount change goes through these.
    bool beginAmount();
    void setAmount(double x);
    void endAmount();
    void cancelAmount();
    void changeAmount(double x);

    void cancelPower();
    void togglePower();

    void syncHost();
    void drawRect(platform::GraphicsContext& context, platform::Rect dirty) override;

    platform::Point localEvent(const platform::Event& e) const;
    void mouseDown(const platform::Event& e) override;
    void mouseDragged(const platform::Event& e) override;
    void mouseUp(const platform::Event& e) override;
    void scrollWheel(const platform::Event& e) override;
    bool hostWheel(double distance);

    void keyDown(const platform::Event& e) override;
    void keyUp(const platform::Event& e) override;
    bool handleKey(int k, bool shift, bool down);
    bool hostText(char16_t key, std::int16_t code, std::int16_t modifiers);
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void hostFocus(bool state);
    void viewWillMoveToWindow(platform::Window* newWindow) override;
    void windowResigned();

    History historyNow(std::int32_t which) const;
    void syncHistory();
    void commitHistory(History before);
    void clearHistoryKey();
    void applyHistory(bool redo);
    void undoEdit(const void* sender);
    void redoEdit(const void* sender);

    platform::Rect entryFrame() const;
    void openEntry();
    void closeEntry(bool commit, bool refocus);
    void setFrameSize(platform::Size size) override;
    void controlTextDidChange(platform::TextField& field) override;
    void controlTextDidEndEditing(platform::TextField& field) override;
    bool doCommandBySelector(platform::TextField& field, platform::FieldEditor& editor,
                             platform::TextCommand command) override;

    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    bool acceptsFirstMouse(const platform::Event&) const override { return true; }

    // Read-only state for the adapter, the snapshot tool and tests.
    int focusedTarget() const { return focused; }
    bool hasKeyboardFocus() const { return keyboardFocus; }
    bool isDetaching() const { return detaching; }
    ZRVTesselVST3Entry* openEntryField() const { return entry.get(); }
    const std::vector<History>& undoList() const { return undoHistory; }
    const std::vector<History>& redoList() const { return redoHistory; }
    double paintedValue() const { return painted; }
    bool powerPressed() const { return powerKey != 0 || (powerArmed && powerInside); }
    int historyPressed() const { return historyPress; }

private:
    bool offerEntryText(char16_t key, std::int16_t code, std::int16_t modifiers, int k);
    void refreshEntry(double v);
    bool attachedTo(const KnobClient* client) const {
        return host == client && host != nullptr && !detaching;
    }

    KnobClient* host = nullptr;
    std::shared_ptr<const void> owner;
    std::unique_ptr<Skin> skin;
    std::weak_ptr<IssueHeaderSlot> issueHeader;
    std::shared_ptr<platform::Timer> timer;
    std::shared_ptr<ZRVTesselVST3Entry> entry;
    std::string entryBase; // UTF-8
    bool entryDirty = false;
    bool closingEntry = false;
    bool editing = false;
    bool dragging = false;
    bool detaching = false;
    bool keyboardFocus = false;
    bool amountSetting = false;
    bool powerEditing = false;
    bool powerArmed = false;
    bool powerInside = false;
    std::int32_t powerKey = 0;
    std::int32_t historyKey = 0;
    std::int32_t focused = -1;
    std::int32_t historyPress = 0;
    bool applyingHistory = false;
    bool amountTouched = false;
    History historyBefore;
    std::vector<History> undoHistory;
    std::vector<History> redoHistory;
    double previousY = 0.0;
    double original = 0.0;
    double painted = -1.0;
    bool paintedBypass = false;

    platform::Window* observedWindow = nullptr;
    platform::Window::ObserverId resignObserver = 0;
};

} // namespace zrv::monodial::editor
