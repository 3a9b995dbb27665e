#include "platform/ui/x11/x11_system.h"

#include <X11/Xlib.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace zrv::platform::x11 {

namespace {
// Children still to be reaped. No thread waits for them: a thread of ours could outlive the module's
// code after the host unloads it, so they are collected without blocking on later calls.
std::vector<pid_t>& children() {
    static std::vector<pid_t> pids;
    return pids;
}
} // namespace

void reapChildren() noexcept {
    auto& pids = children();
    std::erase_if(pids, [](pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

bool openAddress(std::string_view address) noexcept {
    try {
        if (address.empty() || address.find('\0') != std::string_view::npos) return false;
        std::string program = "xdg-open";
        std::string argument(address);
        // "--" is not understood by xdg-open; an address starting with "-" would be taken as an option.
        if (argument.front() == '-') return false;
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        reapChildren();
        children().reserve(children().size() + 1);
        if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
        children().push_back(pid);
        return true;
    } catch (...) {
        return false;
    }
}

double xftDpi(std::string_view resources) noexcept {
    constexpr std::string_view key = "Xft.dpi:";
    std::size_t at = 0;
    while ((at = resources.find(key, at)) != std::string_view::npos) {
        if (at == 0 || resources[at - 1] == '\n') {
            std::string value(resources.substr(at + key.size(), 32));
            const char* begin = value.c_str();
            char* end = nullptr;
            const double dpi = std::strtod(begin, &end);
            if (end != begin && std::isfinite(dpi) && dpi > 0) return dpi;
            return 0;
        }
        at += key.size();
    }
    return 0;
}

double scaleFactor(_XDisplay* display) noexcept {
    if (display == nullptr) return 1;
    const char* resources = XResourceManagerString(display);
    const double dpi = resources != nullptr ? xftDpi(resources) : 0;
    if (dpi <= 0) return 1;
    return std::clamp(dpi / 96.0, 1.0, 4.0);
}

} // namespace zrv::platform::x11
