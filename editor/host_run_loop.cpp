#include "editor/host_run_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zrv::monodial::editor {

using namespace Steinberg;

namespace {
// Host handler objects are reference counted by the host; ours live until the last reference goes.
template <class Interface>
class Counted : public Interface {
public:
    // Answers for the handler's own interface and FUnknown; the pointer handed out carries a new
    // reference the caller must release.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            this->addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override {
        const uint32 left = --references;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<uint32> references{1};
};
} // namespace

class HostRunLoop::FdHandler : public Counted<Linux::IEventHandler> {
public:
    FdHandler(int fd, std::function<void()> onReadable) : fd(fd), onReadable(std::move(onReadable)) {}
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { fire(); }
    void disarm() { onReadable = nullptr; }
    void fire() {
        // The call may unregister and release this handler (the editor closed from inside an event):
        // it and the callable stay until the call has returned.
        addRef();
        if (auto run = onReadable) run();
        release();
    }
    const int fd;

private:
    std::function<void()> onReadable;
};

class HostRunLoop::TickHandler : public Counted<Linux::ITimerHandler> {
public:
    explicit TickHandler(std::function<void()> tick) : tick(std::move(tick)) {}
    void PLUGIN_API onTimer() override {
        // A reference and a copy keep the handler and the callable alive if the tick stops the loop.
        addRef();
        if (auto run = tick) run();
        release();
    }
    void disarm() { tick = nullptr; }

private:
    std::function<void()> tick;
};

std::unique_ptr<HostRunLoop> HostRunLoop::fromFrame(IPlugFrame* frame) {
    if (frame == nullptr) return nullptr;
    Linux::IRunLoop* loop = nullptr;
    // On success queryInterface has added a reference; the new object takes it over and its
    // destructor releases it.
    if (frame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk || loop == nullptr)
        return nullptr;
    return std::unique_ptr<HostRunLoop>(new HostRunLoop(loop));
}

HostRunLoop::HostRunLoop(Linux::IRunLoop* loop) : loop(loop) {}

HostRunLoop::~HostRunLoop() {
    stop();
    loop->release();
}

double HostRunLoop::now() const {
    // Seconds from an arbitrary start: only differences mean something, and wall-clock changes do
    // not disturb them.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool HostRunLoop::watchFd(int fd, std::function<void()> onReadable) {
    if (fd < 0) return false;
    // One handler per descriptor: watching 7 again replaces the first watch, which stays gone even
    // if the host refuses the new one.
    unwatchFd(fd);
    auto* handler = new FdHandler(fd, std::move(onReadable));
    if (loop->registerEventHandler(handler, fd) != kResultTrue) {
        handler->release();
        return false;
    }
    watches.push_back(handler);
    return true;
}

void HostRunLoop::unwatchFd(int fd) {
    auto it = std::find_if(watches.begin(), watches.end(), [fd](const FdHandler* h) { return h->fd == fd; });
    if (it == watches.end()) return;
    FdHandler* handler = *it;
    watches.erase(it);
    handler->disarm();
    loop->unregisterEventHandler(handler);
    handler->release();
}

bool HostRunLoop::startTicks(unsigned milliseconds, std::function<void()> tick) {
    if (ticks != nullptr || milliseconds == 0) return false;
    // The tick also drains the descriptors: a host that never signals them still runs the editor.
    // A handler it fires may destroy this loop: the token tells.
    auto* handler = new TickHandler([this, alive = std::weak_ptr<int>(alive), tick = std::move(tick)] {
        for (FdHandler* h : std::vector<FdHandler*>(watches)) {
            if (alive.expired()) return;
            if (std::find(watches.begin(), watches.end(), h) != watches.end()) h->fire();
        }
        if (!alive.expired()) tick();
    });
    if (loop->registerTimer(handler, milliseconds) != kResultTrue) {
        handler->release();
        return false;
    }
    ticks = handler;
    return true;
}

// Each pass removes exactly the last entry, as a descriptor occurs once in watches.
void HostRunLoop::stop() {
    while (!watches.empty()) unwatchFd(watches.back()->fd);
    if (ticks != nullptr) {
        TickHandler* handler = ticks;
        ticks = nullptr;
        handler->disarm();
        loop->unregisterTimer(handler);
        handler->release();
    }
}

} // namespace zrv::monodial::editor
