/*
 * Keeps a list of descriptors with their handlers and, on each poll, asks the system which are
 * ready and calls those handlers in list order.
 */
#include "lv2/ui/idle_run_loop.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace zrv::monodial::lv2 {

double IdleRunLoop::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool IdleRunLoop::watchFd(int fd, std::function<void()> onReadable) {
    if (fd < 0) return false;
    // Drops an earlier watch first, so a descriptor has one entry at most and the lookup in poll
    // is unambiguous.
    unwatchFd(fd);
    watches.push_back({fd, std::move(onReadable)});
    return true;
}

void IdleRunLoop::unwatchFd(int fd) {
    std::erase_if(watches, [fd](const Watch& w) { return w.fd == fd; });
}

void IdleRunLoop::poll() {
    std::vector<pollfd> fds;
    for (const Watch& w : watches)
        fds.push_back({w.fd, POLLIN, 0});
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return;
    // A handler may unwatch itself or another descriptor: look each one up again before calling it.
    for (const pollfd& p : fds) {
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const auto it =
            std::find_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.fd == p.fd; });
        if (it == watches.end()) continue;
        // A copy, because a handler that unwatches itself would otherwise destroy the function it
        // is running in.
        const std::function<void()> handler = it->onReadable;
        if (handler) handler();
    }
}

} // namespace zrv::monodial::lv2
