#include "platform/ui/x11/x11_system.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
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
// Children not yet reaped, or reaped and not yet asked about. No thread waits for them: a thread of ours
// could outlive the module's code after the host unloads it, so they are collected without blocking on
// later calls, by whichever editor's loop runs next.
struct Child {
    pid_t pid;
    bool finished = false;
    bool succeeded = false;
    bool wanted = true; // someone will ask about its outcome
};
std::vector<Child>& children() {
    static std::vector<Child> list;
    return list;
}

// The spawn settings, owned for the duration of one posix_spawnp.
class SpawnSettings {
public:
    SpawnSettings() {
        ok = posix_spawn_file_actions_init(&actions) == 0;
        if (!ok) return;
        ok = posix_spawnattr_init(&attributes) == 0;
        if (!ok) {
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // Descriptors the host left open without close-on-exec (audio devices, sockets, project files)
        // and its UI thread's blocked or ignored signals stay with the host; the C library closes them in
        // the child with close_range, without allocating. The opener and the browser it starts get a
        // session of their own, apart from the host's terminal and process group (a Ctrl-C or hang-up
        // meant for the host does not reach them).
        ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
             posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
             posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
             posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSID) == 0;
        initialized = true;
    }
    ~SpawnSettings() {
        if (!initialized) return;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    bool ok = false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

private:
    bool initialized = false;
};
} // namespace

void reapChildren() noexcept {
    auto& list = children();
    for (Child& child : list) {
        if (child.finished) continue;
        int status = 0;
        const pid_t answer = waitpid(child.pid, &status, WNOHANG);
        if (answer == 0 || (answer < 0 && errno == EINTR)) continue;
        child.finished = true;
        child.succeeded = answer < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::erase_if(list, [](const Child& child) { return child.finished && !child.wanted; });
}

ChildOutcome takeOutcome(pid_t pid) noexcept {
    auto& list = children();
    const auto it = std::find_if(list.begin(), list.end(), [pid](const Child& c) { return c.pid == pid; });
    if (it == list.end()) return ChildOutcome::failed;
    if (!it->finished) return ChildOutcome::running;
    const bool succeeded = it->succeeded;
    list.erase(it);
    return succeeded ? ChildOutcome::succeeded : ChildOutcome::failed;
}

void forgetChild(pid_t pid) noexcept {
    for (Child& child : children())
        if (child.pid == pid) child.wanted = false;
    reapChildren();
}

pid_t openAddress(std::string_view address) noexcept {
    try {
        if (address.empty() || address.find('\0') != std::string_view::npos) return 0;
        std::string program = "xdg-open";
        std::string argument(address);
        // "--" is not understood by xdg-open; an address starting with "-" would be taken as an option.
        if (argument.front() == '-') return 0;
        char* argv[] = {program.data(), argument.data(), nullptr};
        reapChildren();
        children().reserve(children().size() + 1); // no allocation can fail once the child runs
        SpawnSettings settings;
        if (!settings.ok) return 0;
        pid_t pid = 0;
        if (posix_spawnp(&pid, program.c_str(), &settings.actions, &settings.attributes, argv, environ) != 0)
            return 0;
        children().push_back({pid});
        return pid;
    } catch (...) {
        return 0;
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
