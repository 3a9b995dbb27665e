/*
 * Opens the host window on construction and closes it, if there is one, on destruction.
 */
#include "editor/headless_host.h"

namespace zrv::monodial::editor {

HeadlessHost::HeadlessHost(platform::Size size) : hostWindow(headless.makeHostWindow(size)) {}

HeadlessHost::~HeadlessHost() {
    if (hostWindow) hostWindow->close();
}

} // namespace zrv::monodial::editor
