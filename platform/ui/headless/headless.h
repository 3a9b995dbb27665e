// The headless backend: windows without a display, a main-loop clock advanced by hand (timers and delayed
// work fire in deadline order), event injection by view or by window point, a pasteboard in memory (its
// writes can be made to fail), the list of opened addresses (opens can be refused), and PNG renders of any
// window through platform/graphics. For tests and the snapshot tool. UI thread only.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/event.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/run_loop.h"
#include "platform/ui/window_bitmap.h"
#include "platform/ui/workspace.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zrv::platform {

class View;
class Window;

class HeadlessPasteboard final : public Pasteboard {
public:
    long clearContents() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() const override { return text_; }
    long changeCount() const override { return changes_; }
    // While set, setString refuses (answers false) and leaves the contents alone.
    void setWritesFail(bool fail) { writesFail_ = fail; }
    // While set, reads wait, as another program's clipboard would, until answerReads().
    void setDefersReads(bool defer) { defersReads_ = defer; }
    void requestString(std::function<void(std::optional<std::string>)> done) override;
    std::size_t pendingReads() const { return pending_.size(); }
    void answerReads();

private:
    std::vector<std::function<void(std::optional<std::string>)>> pending_;
    bool defersReads_ = false;
    std::optional<std::string> text_;
    long changes_ = 0;
    bool writesFail_ = false;
};

class HeadlessWorkspace final : public Workspace {
public:
    // Records valid addresses it accepts; answers false for an invalid address or while opens are refused.
    // Answers at once, or, while answers are deferred, for valid addresses only when answerOpens() runs.
    void openUrl(const std::string& address, Completion done) override;
    const std::vector<std::string>& opened() const { return opened_; }
    const std::vector<std::string>& attempts() const { return attempts_; } // every call, accepted or not
    void setRefusesOpens(bool refuse) { refuse_ = refuse; }
    void setDefersAnswers(bool defer) { defers_ = defer; }
    std::size_t pendingAnswers() const { return pending_.size(); }
    void answerOpens();
    void clear() {
        opened_.clear();
        attempts_.clear();
    }

private:
    std::vector<std::string> opened_;
    std::vector<std::string> attempts_;
    std::vector<std::pair<Completion, bool>> pending_;
    bool refuse_ = false;
    bool defers_ = false;
};

class Headless final : public Backend, private RunLoop {
public:
    Headless();
    ~Headless() override;

    Application& app() { return *app_; }
    RunLoop& runLoop() override { return *this; }
    Pasteboard& pasteboard() override { return pasteboard_; }
    Workspace& workspace() override { return workspace_; }
    HeadlessPasteboard& memoryPasteboard() { return pasteboard_; }
    HeadlessWorkspace& openedAddresses() { return workspace_; }
    std::unique_ptr<WindowPeer> makePeer(Window& window) override;

    // A visible key window with a plain content view, standing in for the host's window.
    std::shared_ptr<Window> makeHostWindow(Size size, Point origin = {});

    // Clock. advance() moves time forward, stopping at every deadline on the way to run what is due there;
    // runPending() runs what is due now.
    double now() const override { return now_.load(); }
    void advance(double seconds);
    void runPending() { advance(0); }

    // Mouse and wheel at a point of a view (its own coordinates) or of a window. A click count of 0 counts
    // clicks from the clock and position, as a display would. Answers whether a responder took the event.
    bool mouseDown(View& view, Point local, unsigned modifiers = 0, int clickCount = 0);
    bool mouseDragged(View& view, Point local, unsigned modifiers = 0);
    bool mouseUp(View& view, Point local, unsigned modifiers = 0);
    bool click(View& view, Point local, unsigned modifiers = 0, int clickCount = 0); // down, then up
    bool click(View& view);                                                          // at its centre
    bool scroll(View& view, Point local, double deltaY, unsigned modifiers = 0);
    bool mouseDownAt(Window& window, Point windowPoint, unsigned modifiers = 0, int clickCount = 0);
    bool mouseDraggedAt(Window& window, Point windowPoint, unsigned modifiers = 0);
    bool mouseUpAt(Window& window, Point windowPoint, unsigned modifiers = 0);
    bool scrollAt(Window& window, Point windowPoint, double deltaY, unsigned modifiers = 0);

    // Keys to the key window (false when there is none) or to a given window. With Control, a letter's
    // characters become its control character, as keyboards deliver them.
    bool keyDown(char16_t character, unsigned modifiers = 0, bool repeat = false);
    bool keyUp(char16_t character, unsigned modifiers = 0);
    bool pressKey(char16_t character, unsigned modifiers = 0); // down, then up; answers the key down
    bool keyDownIn(Window& window, char16_t character, unsigned modifiers = 0, bool repeat = false);
    bool keyUpIn(Window& window, char16_t character, unsigned modifiers = 0);
    // One key press per UTF-16 unit.
    void typeText(std::u16string_view text);

    // Finding things the way a person names them.
    View* findView(const std::string& identifier) const; // in any window
    View* findViewByLabel(const std::string& label) const;

    // Renders the window's views at `scale` pixels per point over a transparent background.
    Bitmap render(Window& window, double scale = 1) const;
    bool renderPng(Window& window, const std::string& path, double scale = 1) const;

private:
    bool watchFd(int, std::function<void()>) override { return false; }
    void unwatchFd(int) override {}
    Event mouseEvent(EventType type, Window& window, Point p, unsigned modifiers) const;
    Event keyEvent(EventType type, Window& window, char16_t c, unsigned modifiers, bool repeat) const;

    std::atomic<double> now_{0};
    HeadlessPasteboard pasteboard_;
    HeadlessWorkspace workspace_;
    ClickCounter clicks_;
    std::unique_ptr<Application> app_;
};

} // namespace zrv::platform
