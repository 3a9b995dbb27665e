// Parent views the plug-in view adapter can attach to without a host window system: the windows of the
// headless backend (tests, the snapshot tool). While registered, attached() finds them by the pointer a
// host would pass; any other parent pointer (a real window ID) is never dereferenced here.
// UI thread only.
#pragma once

namespace zrv::platform {
class Application;
class View;
} // namespace zrv::platform

namespace zrv::monodial::editor {

class HostParent {
public:
    // Registers on construction and unregisters on destruction.
    HostParent();
    virtual ~HostParent();
    HostParent(const HostParent&) = delete;
    HostParent& operator=(const HostParent&) = delete;

    // What a host passes to IPlugView::attached for this parent.
    void* handle() { return this; }

    // The editor's application (its main loop, pasteboard, workspace) and the view to add the editor to.
    virtual platform::Application& application() = 0;
    virtual platform::View& parentView() = 0;
};

// The registered parent behind `handle`, or null.
HostParent* findHostParent(void* handle);

} // namespace zrv::monodial::editor
