/*
 * Embeds a toolkit window in a host's X11 window and lets the host's run loop drive it. The attach
 * function builds the chain in order of dependence, from run loop and backend to application and
 * window, and starts the ticks last; each tick pumps the backend. Closing goes through retire,
 * which leaves the deletion to the backend, and the destructor then takes the chain down.
 */
#include "editor/x11_host_parent.h"

#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/ui/x11/x11_backend.h"

namespace zrv::monodial::editor {

namespace {
// How often the host's timer runs the editor: timers, posted work, drawing. The knob's own poll is slower.
constexpr unsigned kTickMilliseconds = 10;
} // namespace

std::unique_ptr<X11HostParent> X11HostParent::attach(unsigned long parent, Steinberg::IPlugFrame* frame,
                                                     platform::Size size) {
    std::unique_ptr<X11HostParent> host(new X11HostParent);
    host->loop = HostRunLoop::fromFrame(frame);
    if (!host->loop) return nullptr;
    host->backend = platform::x11::X11Backend::open(*host->loop);
    // Returning here destroys a host without window or application, which is why the destructor
    // tests loop and window before using them.
    if (!host->backend || !host->backend->windowExists(parent)) return nullptr;
    host->backend->setEmbedParent(parent);
    host->app = std::make_unique<platform::Application>(*host->backend);
    host->backend->setApplication(*host->app);
    host->window = host->app->makeWindow({0, 0, size.width, size.height});
    host->window->setContentView(std::make_shared<platform::View>(platform::Rect{0, 0, size.width, size.height}));
    host->window->orderFront();
    platform::x11::X11Backend* backend = host->backend.get();
    // The tick holds a plain pointer to the backend, valid because the destructor stops the loop
    // before it resets the backend.
    if (!host->loop->startTicks(kTickMilliseconds, [backend] { backend->pump(); })) return nullptr;
    return host;
}

void X11HostParent::retire(std::unique_ptr<X11HostParent> parent) {
    if (!parent) return;
    platform::x11::X11Backend& backend = *parent->backend;
    // The object being deleted owns the backend that receives this callback, so ownership is
    // released into the callback first.
    backend.retire([owned = parent.release()] { delete owned; });
}

X11HostParent::~X11HostParent() {
    // Reverse order of creation: no tick may reach a backend or application that is going.
    if (loop) loop->stop();
    if (window) window->close();
    window.reset();
    app.reset();
    backend.reset();
    loop.reset();
}

platform::View& X11HostParent::parentView() { return *window->contentView(); }

void X11HostParent::setSize(platform::Size size) {
    window->setContentSize(size);
    window->contentView()->setFrame({0, 0, size.width, size.height});
}

double X11HostParent::scale() const { return backend->scale(); }

} // namespace zrv::monodial::editor
