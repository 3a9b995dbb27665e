// The backend seam of the main loop: the clock and the file descriptors of the thread that runs the UI.
// Headless: a clock advanced by hand. X11: the host's run loop (one host timer drives MainLoop::runDue,
// the X connection is a watched descriptor). now() may be called from any thread; the rest from the UI
// thread.
#pragma once

#include <functional>

namespace zrv::platform {

class RunLoop {
public:
    virtual ~RunLoop() = default;

    // Seconds on a steady clock; never goes backwards.
    virtual double now() const = 0;

    // Calls `onReadable` on the UI thread whenever `fd` can be read. False when the loop cannot watch it.
    virtual bool watchFd(int fd, std::function<void()> onReadable) = 0;
    virtual void unwatchFd(int fd) = 0;

    // Work was posted from another thread: run MainLoop::runDue soon. Any thread; may do nothing when the
    // backend polls anyway.
    virtual void wake() {}
};

} // namespace zrv::platform
