// The run loop of the LV2 UI: the host's idle calls. Watched descriptors are polled without waiting on
// each call, so the editor never blocks the host's UI thread; the X connection's owner pumps after that
// for timers, posted work and drawing. UI thread only.
#pragma once

#include "platform/ui/run_loop.h"

#include <functional>
#include <vector>

namespace zrv::monodial::lv2 {

class IdleRunLoop final : public platform::RunLoop {
public:
    double now() const override;
    bool watchFd(int fd, std::function<void()> onReadable) override;
    void unwatchFd(int fd) override;

    // Calls the handler of every watched descriptor that is readable now.
    void poll();

private:
    struct Watch {
        int fd;
        std::function<void()> onReadable;
    };
    std::vector<Watch> watches;
};

} // namespace zrv::monodial::lv2
