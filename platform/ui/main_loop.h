// Timers and main-queue dispatch of one editor, run by the backend on the UI thread (MainLoop::runDue).
// Timers: UI thread only; they fire during mouse tracking too (tracking never blocks the loop).
// dispatch/dispatchAfter: any thread, lock-protected; work posted after shutdown() is dropped.
#pragma once

#include "platform/ui/run_loop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zrv::platform {

class MainLoop;

// A scheduled timer. The loop keeps it alive until it is invalidated (a one-shot timer invalidates
// itself after firing); invalidate() from inside its own block is safe.
class Timer {
public:
    using Block = std::function<void(Timer&)>;

    void invalidate();
    bool isValid() const { return valid_; }
    bool repeats() const { return repeats_; }
    double interval() const { return interval_; }
    double fireDate() const { return start_ + interval_ * static_cast<double>(fired_ + 1); }

    Timer(double start, double interval, bool repeats, Block block)
        : start_(start), interval_(interval), repeats_(repeats), block_(std::move(block)) {}

private:
    friend class MainLoop;
    double start_;
    double interval_;
    bool repeats_;
    Block block_;
    std::uint64_t fired_ = 0; // deadlines are start + k * interval, so repeats do not drift
    bool valid_ = true;
    std::weak_ptr<MainLoop> loop_;
};

class MainLoop : public std::enable_shared_from_this<MainLoop> {
public:
    explicit MainLoop(RunLoop& loop) : loop_(loop) {}
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    double now() const { return loop_.now(); }
    RunLoop& runLoop() { return loop_; }

    // Fires `block` every `interval` seconds (once when !repeats). A repeating timer that fell behind
    // fires once and skips the missed deadlines. Null for a non-finite or non-positive interval.
    std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, Timer::Block block);

    // Runs `work` on the UI thread after the work already due; delayed by `seconds` (negative counts as 0).
    void dispatch(std::function<void()> work);
    void dispatchAfter(double seconds, std::function<void()> work);

    // Earliest pending deadline (timers and posted work), if any.
    std::optional<double> nextDeadline() const;
    // Runs everything due at now() in deadline order, posting order for equal deadlines. Work posted while
    // it runs waits for the next call even when already due, so self-posting work cannot spin here.
    void runDue();

    // Drops every timer and all pending work; later posts are ignored. Called when the editor closes.
    void shutdown();
    bool isShutDown() const;
    std::size_t pendingCount() const;

private:
    friend class Timer;
    struct Item {
        std::shared_ptr<Timer> timer;
        std::function<void()> work;
    };
    using Key = std::pair<double, std::uint64_t>;

    void post(double deadline, Item item);
    void removeTimer(const Timer* timer);

    RunLoop& loop_;
    mutable std::mutex mutex_;
    std::multimap<Key, Item> queue_;
    std::uint64_t sequence_ = 0;
    bool shutDown_ = false;
};

} // namespace zrv::platform
