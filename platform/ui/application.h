// The application as one editor sees it: its windows, which one is key, whether the host application is
// active, the main loop, the pasteboard and the workspace of its backend. One per editor (never a process
// singleton): each editor binds its own backend and loop. Windows and popovers that outlive it turn inert.
// UI thread only, except mainLoopHandle().
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/window.h"

#include <memory>
#include <string>
#include <vector>

namespace zrv::platform {

class Backend;
class MainLoop;
class Pasteboard;
class Popover;
class Workspace;

class Application {
public:
    explicit Application(Backend& backend);
    // Shuts the main loop down (pending work is dropped), orders every window out and cuts them loose.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Backend& backend() const { return backend_; }
    MainLoop& mainLoop() const { return *loop_; }
    // For work posted from other threads: posting through an expired handle does nothing.
    std::weak_ptr<MainLoop> mainLoopHandle() const { return loop_; }
    Pasteboard& pasteboard() const;
    Workspace& workspace() const;

    // A new, not yet visible window with its content area at `contentRect` (screen coordinates, y up).
    std::shared_ptr<Window> makeWindow(Rect contentRect, unsigned style = kWindowStyleBorderless,
                                       WindowKind kind = WindowKind::normal);
    std::vector<std::shared_ptr<Window>> windows() const; // alive, oldest first
    Window* findWindow(const std::string& identifier) const;
    Window* keyWindow() const;

    // The host application's activity. Deactivation takes key status away, closes transient popovers and
    // hides windows that hide on deactivation; activation shows them again and restores the key window.
    bool isActive() const { return active_; }
    void setActive(bool active);

    // For backends: the key window lost the keyboard to another program's window, and a press landed
    // outside every window of ours (transient popovers close, as for a press in one of our windows).
    void resignKeyWindow() { setKeyWindow(nullptr); }
    void closeTransientPopovers();

private:
    friend class Window;
    friend class Popover;
    void setKeyWindow(Window* window);
    void windowClosing(Window& window);
    void forget(Window& window);
    void mouseDownDelivered(Window& window);
    void popoverShown(Popover& popover);
    void popoverClosed(Popover& popover);

    Backend& backend_;
    std::shared_ptr<MainLoop> loop_;
    std::vector<std::weak_ptr<Window>> windows_;
    Window* key_ = nullptr;
    std::weak_ptr<Window> keyBeforeDeactivation_;
    std::vector<Popover*> popovers_; // all alive
    std::vector<Popover*> shown_;    // shown ones
    bool active_ = true;
    int nextNumber_ = 1;
};

} // namespace zrv::platform
