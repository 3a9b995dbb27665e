// A host window of the headless backend that the plug-in view adapter can attach to, for tests and the
// snapshot tool: the backend (clock, event injection, pasteboard, opened addresses, renders) and one
// visible key window whose content view receives the editor. UI thread only.
#pragma once

#include "editor/host_parent.h"

#include "platform/ui/headless/headless.h"
#include "platform/ui/window.h"

#include <memory>

namespace zrv::monodial::editor {

class HeadlessHost final : public HostParent {
public:
    explicit HeadlessHost(platform::Size size);
    ~HeadlessHost() override;

    platform::Headless& backend() { return headless; }
    platform::Window& window() { return *hostWindow; }
    void advance(double seconds) { headless.advance(seconds); }

    platform::Application& application() override { return headless.app(); }
    platform::View& parentView() override { return *hostWindow->contentView(); }

private:
    platform::Headless headless;
    std::shared_ptr<platform::Window> hostWindow;
};

} // namespace zrv::monodial::editor
