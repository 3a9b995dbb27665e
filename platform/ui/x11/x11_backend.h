// The X11 backend: one editor's own X connection (never shared with the host's or another editor's), a
// peer per toolkit window (the window embedded into the host's, the report panel as a transient top-level,
// popovers as override-redirect windows), input translated into the toolkit's one event type, and one
// render path: the window drawn into an ARGB32 buffer, put onto the X window. Driven from the host's run
// loop: `pump` when the connection is readable and on every tick. UI thread only; no thread of ours ever
// touches X. A window the host forces larger than the editor shows the editor at its own size with the
// rest painted in the background colour.
#pragma once

#include "platform/ui/backend.h"
#include "platform/ui/workspace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct _XDisplay;

namespace zrv::platform {
class Application;
class RunLoop;
} // namespace zrv::platform

namespace zrv::platform::x11 {

class Clipboard;
class Peer;

// Opens addresses with the desktop's opener; its exit status, collected by the backend's pump, is the
// answer. An opener still running after a while has started a program that keeps it waiting (a browser
// it runs in the foreground): that counts as opened.
class X11Workspace final : public Workspace {
public:
    explicit X11Workspace(RunLoop& loop) : loop_(loop) {}
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    void openUrl(const std::string& address, Completion done) override;
    // Reaps finished openers (also those nobody waits for) and answers the opens whose opener finished or
    // has run long enough; the backend's pump calls it.
    void collect();

    static constexpr double kPatience = 5.0; // seconds

private:
    struct Pending {
        int child;
        double deadline;
        Completion done;
    };
    RunLoop& loop_;
    std::vector<Pending> pending_;
};

class X11Backend final : public Backend {
public:
    // Opens a connection to $DISPLAY. Null when there is no display or its default visual is not 24-bit
    // true colour (every current X server offers one).
    static std::unique_ptr<X11Backend> open(RunLoop& loop);
    ~X11Backend() override;
    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    RunLoop& runLoop() override { return loop_; }
    Pasteboard& pasteboard() override;
    Workspace& workspace() override { return workspace_; }
    std::unique_ptr<WindowPeer> makePeer(Window& window) override;

    // The application whose windows this backend shows; set once, before any window is made.
    void setApplication(Application& app) { app_ = &app; }
    // Whether `xid` names an existing window; never raises an X error in the host.
    bool windowExists(unsigned long xid);
    // The next normal window becomes a child of `xid` (the host's parent window) at its top-left corner.
    void setEmbedParent(unsigned long xid) { embedParent_ = xid; }

    // Pixels per point, from the display's Xft.dpi.
    double scale() const { return scale_; }
    _XDisplay* display() const { return display_; }

    // Reads and dispatches every queued event, then draws what needs drawing.
    void pump();

    // Runs `teardown`, which may destroy this backend, once no event is being handled: at once, or when
    // the pump in progress unwinds, which then handles nothing more. A host may close the editor from
    // inside the edit an event causes.
    void retire(std::function<void()> teardown);

    // Bookkeeping for the peers.
    void registerPeer(unsigned long xid, Peer* peer);
    void unregisterPeer(unsigned long xid);
    unsigned long embedParent() const { return embedParent_; }
    unsigned long hostTopLevel();
    Application* application() const { return app_; }
    Peer* embeddedPeer() const { return embedded_; }
    void setEmbeddedPeer(Peer* peer) { embedded_ = peer; }
    void popoverShown(Peer* peer);
    void popoverHidden(Peer* peer);
    unsigned long deleteWindowAtom() const { return deleteWindow_; }

private:
    X11Backend(RunLoop& loop, _XDisplay* display);
    void dispatch(void* event);
    void paint();

    RunLoop& loop_;
    _XDisplay* display_;
    Application* app_ = nullptr;
    X11Workspace workspace_;
    unsigned long clipboardWindow_ = 0;
    std::unique_ptr<Clipboard> clipboard_;
    std::map<unsigned long, Peer*> peers_;
    Peer* embedded_ = nullptr;
    Peer* grabbing_ = nullptr;
    unsigned long embedParent_ = 0;
    double scale_ = 1;
    unsigned long deleteWindow_ = 0; // WM_DELETE_WINDOW

    bool pumping_ = false;
    std::function<void()> teardown_; // set by retire() during a pump
};

} // namespace zrv::platform::x11
