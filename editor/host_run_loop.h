// The host's Linux run loop seen as the platform layer's RunLoop: file descriptors become host event
// handlers, and one host timer drives the editor's main loop (timers, main-queue work) and a drain of
// the watched descriptors, since some hosts signal only timers. UI thread; the host objects are counted
// references taken here, so a host that clears the frame before `removed` cannot pull the loop away.
#pragma once

#include "platform/ui/run_loop.h"

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <memory>
#include <vector>

namespace zrv::monodial::editor {

class HostRunLoop final : public platform::RunLoop {
public:
    // Asks `frame` for the host's IRunLoop; null when the host offers none.
    static std::unique_ptr<HostRunLoop> fromFrame(Steinberg::IPlugFrame* frame);

    ~HostRunLoop() override;
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    double now() const override;
    bool watchFd(int fd, std::function<void()> onReadable) override;
    void unwatchFd(int fd) override;

    // Starts the one host timer that calls `tick` every `milliseconds`; false when the host refuses it.
    bool startTicks(unsigned milliseconds, std::function<void()> tick);
    // Unregisters every handler and the timer; the destructor does it too.
    void stop();

private:
    class FdHandler;
    class TickHandler;
    explicit HostRunLoop(Steinberg::Linux::IRunLoop* loop);

    Steinberg::Linux::IRunLoop* loop;
    std::vector<FdHandler*> watches;
    TickHandler* ticks = nullptr;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // expires with this loop
};

} // namespace zrv::monodial::editor
