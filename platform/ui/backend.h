// What a backend (headless, X11) provides to the shared toolkit: the run loop, the pasteboard, the
// workspace, and a peer per window that shows it on a display. Everything above this seam is shared code.
// UI thread only.
#pragma once

#include "platform/graphics/geometry.h"

#include <memory>

namespace zrv::platform {

class Pasteboard;
class RunLoop;
class Window;
class Workspace;

// The display side of one window. The toolkit tells it what changed; the peer asks Window::draw for
// pixels when it wants to show them.
class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void invalidate(Rect windowRect) { (void)windowRect; }
    virtual void frameChanged() {}
    virtual void visibilityChanged() {}
    virtual void keyChanged() {}
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual RunLoop& runLoop() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual Workspace& workspace() = 0;
    virtual std::unique_ptr<WindowPeer> makePeer(Window& window) = 0;
};

} // namespace zrv::platform
