// The host side of an editor test under X: a top-level window, an IPlugFrame that offers a Linux
// IRunLoop, and that run loop driven by the test itself (poll on the registered descriptors, timers in
// deadline order), as a Linux VST3 host's UI thread does. Single-threaded; stack objects.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

namespace zrv::testing {

// Each entry holds one reference on its handler, taken at registration and given back by drop, so
// a plug-in has to unregister everything before the loop goes away. The two count methods let a
// test check that it did.
class TestRunLoop : public Steinberg::Linux::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override {
        if (handler == nullptr) return Steinberg::kInvalidArgument;
        handler->addRef();
        // Each call adds its own entry and reference, so one handler can watch several
        // descriptors.
        handlers.push_back({handler, fd});
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override {
        return drop(handlers, handler);
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override {
        // A zero period is refused because such a timer would be due on each pass: poll would
        // never wait and the loop would spin.
        if (handler == nullptr || milliseconds == 0) return Steinberg::kInvalidArgument;
        handler->addRef();
        const auto period = std::chrono::milliseconds(milliseconds);
        // The first tick comes one full period after registration, not at once.
        timers.push_back({handler, period, Clock::now() + period});
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override {
        return drop(timers, handler);
    }

    // Runs the loop for the given wall time: descriptors that are readable, then due timers.
    void run(std::chrono::milliseconds duration) {
        // The body runs before the clock is compared, so even a zero duration gives one pass. The
        // time left is the longest that pass may sleep in poll.
        const auto end = Clock::now() + duration;
        do {
            iterate(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()));
        } while (Clock::now() < end);
    }

    // Runs until `done` answers true or the limit passes; answers whether it came true.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        // The condition is tested before the clock, so one that already holds returns true without
        // a pass, and one that comes true in the last pass still counts. The 10 ms passes bound
        // how long a quiet loop waits before asking again.
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= end) return false;
            iterate(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::size_t handlerCount() const { return handlers.size(); }
    std::size_t timerCount() const { return timers.size(); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The counts are constant because the object lives on the test's stack: release must never
    // delete it, and queryInterface can hand out the pointer without counting.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Handler {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer {
        Steinberg::Linux::ITimerHandler* handler;
        Clock::duration period;
        Clock::time_point due;
    };

    template <class List, class H>
    static Steinberg::tresult drop(List& list, H* handler) {
        // Removes the first entry with this handler, so a handler registered twice needs two
        // calls. An unknown or null handler gives kInvalidArgument and releases nothing.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.handler == handler; });
        if (it == list.end()) return Steinberg::kInvalidArgument;
        // The entry goes before the reference: release may destroy the handler, and the list must
        // not still point to it then.
        list.erase(it);
        handler->release();
        return Steinberg::kResultTrue;
    }

    void iterate(std::chrono::milliseconds wait) {
        auto now = Clock::now();
        // Shortens the sleep to the nearest deadline. With a wait of 10 ms and a timer due in 3
        // ms, poll gets 3; a timer 2 ms late gives -2, which is raised to 0 below because poll
        // takes a negative timeout as wait forever.
        for (const Timer& t : timers)
            wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now));
        std::vector<pollfd> fds;
        for (const Handler& h : handlers) fds.push_back({h.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count())));
        // Handlers may unregister themselves or others while called: work on copies and re-check.
        for (const pollfd& p : fds) {
            if ((p.revents & POLLIN) == 0) continue;
            // Iterating over the live vector would break as soon as a callback registers or
            // unregisters. The check against the live list skips a handler that an earlier
            // callback removed, whose reference is already gone.
            for (const Handler h : std::vector<Handler>(handlers))
                if (h.fd == p.fd && contains(handlers, h.handler)) h.handler->onFDIsSet(h.fd);
        }
        // The clock is read again because poll may have slept up to a deadline; with the old time
        // that timer would wait for another pass.
        now = Clock::now();
        for (const Timer t : std::vector<Timer>(timers)) {
            auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& e) { return e.handler == t.handler; });
            if (it == timers.end() || it->due > now) continue;
            // The deadline moves before the callback, since onTimer may change the list and leave
            // the iterator dangling. It counts from now, so missed ticks are not made up: a 20 ms
            // timer due at 100 but served at 170 fires once and is next due at 190.
            it->due = now + it->period;
            t.handler->onTimer();
        }
    }

    template <class List, class H>
    static bool contains(const List& list, H* handler) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.handler == handler; });
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

// The frame a host gives the view: offers the run loop (or not, for the refusal test) and records
// resize requests.
class TestPlugFrame : public Steinberg::IPlugFrame {
public:
    explicit TestPlugFrame(TestRunLoop* loop) : loop(loop) {}

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* rect) override {
        if (view == nullptr || rect == nullptr) return Steinberg::kInvalidArgument;
        // Recorded before the view is asked, so the request is kept even if onSize refuses; the
        // view's answer becomes the result. The host window itself is not resized here.
        resizes.push_back(*rect);
        return view->onSize(rect);
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        // Without a loop this query falls through to kNoInterface, which is how the frame plays a
        // host that has no run loop.
        if (loop != nullptr && Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid)) {
            *obj = loop;
            return Steinberg::kResultOk;
        }
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::IPlugFrame::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            *obj = this;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // Borrowed: the loop must outlive the frame and any view that asked for it.
    TestRunLoop* loop;
    std::vector<Steinberg::ViewRect> resizes;
};

// The host's own top-level window, on its own X connection (as a host's toolkit has).
class HostWindow {
public:
    HostWindow(int width, int height) {
        // Without a reachable X server the display stays null and the window 0, so a test has to
        // look at display before using either.
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                     BlackPixel(display, screen));
        XStoreName(display, window, "test host");
        XMapWindow(display, window);
        // Waits until the server has handled the create and map requests. Without it another
        // connection, such as the plug-in's, could name the window before it exists.
        XSync(display, False);
    }
    ~HostWindow() {
        if (display == nullptr) return;
        if (window != 0) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // A copy would destroy the same window and close the same connection a second time.
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // The windows inside the host window, as the X server sees them.
    std::vector<Window> children() const {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        // Zero means the query failed and leaves the result empty. Only direct children are
        // listed, and the array belongs to Xlib until XFree.
        if (XQueryTree(display, window, &root, &parent, &list, &count) != 0) out.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return out;
    }

    Display* display = nullptr;
    Window window = 0;
};

} // namespace zrv::testing
