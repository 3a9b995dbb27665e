// The host's X11 window as a parent a plug-in face attaches the editor to: an X connection of the editor's
// own, and a toolkit window embedded into the host's window whose content view receives the editor. The
// face brings the run loop (the connection is watched there) and calls `pump` from the host's timer or
// idle call. Everything it made goes when it is destroyed, so a host can open and close the editor any
// number of times. UI thread only.
#pragma once

#include "editor/host_parent.h"
#include "platform/graphics/geometry.h"

#include <memory>

namespace zrv::platform {
class Application;
class RunLoop;
class Window;
namespace x11 {
class X11Backend;
}
} // namespace zrv::platform

namespace zrv::monodial::editor {

class X11HostParent final : public HostParent {
public:
    // Null when no display can be opened or `parent` names no window. `loop` must outlive the result.
    static std::unique_ptr<X11HostParent> attach(unsigned long parent, platform::RunLoop& loop,
                                                 platform::Size size);
    // Destroys `parent` once its backend is handling no X event: at once, or when the event in progress
    // has been handled (a host may close the editor from inside the edit that event caused).
    static void retire(std::unique_ptr<X11HostParent> parent);
    ~X11HostParent() override;

    // Reads and dispatches the queued X events, runs due timers and posted work, draws.
    void pump();
    // The X window embedded into the host's (what an LV2 host receives as the UI's widget).
    unsigned long windowId() const;

    platform::Application& application() override { return *app; }
    platform::View& parentView() override;
    void setSize(platform::Size size);
    // Pixels per point of the display.
    double scale() const;

private:
    X11HostParent() = default;

    std::unique_ptr<platform::x11::X11Backend> backend;
    std::unique_ptr<platform::Application> app;
    std::shared_ptr<platform::Window> window;
};

} // namespace zrv::monodial::editor
