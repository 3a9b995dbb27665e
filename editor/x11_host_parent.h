// The host's X11 window as a parent the plug-in view adapter attaches to: the host's run loop (from the
// IPlugFrame), an X connection of the editor's own, and a toolkit window embedded into the host's window
// whose content view receives the editor. Everything it made goes when it is destroyed, so a host can
// open and close the editor any number of times. UI thread only.
#pragma once

#include "editor/host_parent.h"
#include "editor/host_run_loop.h"

#include "platform/graphics/geometry.h"

#include "pluginterfaces/gui/iplugview.h"

#include <memory>

namespace zrv::platform {
class Application;
class Window;
namespace x11 {
class X11Backend;
}
} // namespace zrv::platform

namespace zrv::monodial::editor {

class X11HostParent final : public HostParent {
public:
    // Null when the frame offers no run loop, no display can be opened, or `parent` names no window.
    static std::unique_ptr<X11HostParent> attach(unsigned long parent, Steinberg::IPlugFrame* frame,
                                                 platform::Size size);
    // Destroys `parent` once its backend is handling no X event: at once, or when the event in progress
    // has been handled (a host may close the editor from inside the edit that event caused).
    static void retire(std::unique_ptr<X11HostParent> parent);
    ~X11HostParent() override;

    platform::Application& application() override { return *app; }
    platform::View& parentView() override;
    void setSize(platform::Size size);
    // Pixels per point of the display.
    double scale() const;

private:
    X11HostParent() = default;

    std::unique_ptr<HostRunLoop> loop;
    std::unique_ptr<platform::x11::X11Backend> backend;
    std::unique_ptr<platform::Application> app;
    std::shared_ptr<platform::Window> window;
};

} // namespace zrv::monodial::editor
