/*
 * One queue holds both timers and posted work, ordered by deadline and then by a running sequence
 * number, so equal deadlines keep their posting order. scheduleTimer and dispatchAfter add entries
 * through post(); runDue takes the due ones out one at a time and runs each with the mutex
 * released, so a callback may itself post, invalidate or shut down without deadlock. The mutex
 * guards the queue, the sequence and the shutdown flag, but not a timer's own fields.
 */
#include "platform/ui/main_loop.h"

#include <cmath>
#include <vector>

namespace zrv::platform {

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (auto loop = loop_.lock()) loop->removeTimer(this);
    // The block is kept until the loop lets go of the timer: it may be running right now.
}

std::shared_ptr<Timer> MainLoop::scheduleTimer(double interval, bool repeats, Timer::Block block) {
    if (!std::isfinite(interval) || interval <= 0 || !block) return nullptr;
    auto timer = std::make_shared<Timer>(now(), interval, repeats, std::move(block));
    // A weak link, so a timer still held by a caller does not keep the loop alive; it is empty
    // unless a shared_ptr owns the loop.
    timer->loop_ = weak_from_this();
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) {
            timer->valid_ = false;
            return timer;
        }
    }
    post(timer->fireDate(), Item{timer, {}});
    return timer;
}

void MainLoop::dispatch(std::function<void()> work) {
    dispatchAfter(0, std::move(work));
}

void MainLoop::dispatchAfter(double seconds, std::function<void()> work) {
    if (!work) return;
    if (!(seconds > 0)) seconds = 0; // also NaN
    post(now() + seconds, Item{nullptr, std::move(work)});
    loop_.wake();
}

void MainLoop::post(double deadline, Item item) {
    std::lock_guard lock(mutex_);
    if (shutDown_) return;
    queue_.emplace(Key{deadline, sequence_++}, std::move(item));
}

void MainLoop::removeTimer(const Timer* timer) {
    Item removed; // destroyed outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->second.timer.get() == timer) {
            removed = std::move(it->second);
            queue_.erase(it);
            return;
        }
    }
}

std::optional<double> MainLoop::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first.first;
}

void MainLoop::runDue() {
    const double t = now();
    std::uint64_t limit;
    {
        std::lock_guard lock(mutex_);
        // Entries numbered from here on were posted during this call. With a limit of 7, a due
        // entry numbered 7 is stepped over, while a due entry numbered 6 queued behind it still
        // runs.
        limit = sequence_;
    }
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            auto it = queue_.begin();
            while (it != queue_.end() && it->first.first <= t && it->first.second >= limit)
                ++it;
            if (it == queue_.end() || it->first.first > t) return;
            item = std::move(it->second);
            queue_.erase(it);
        }
        if (!item.timer) {
            item.work();
            continue;
        }
        auto& timer = *item.timer;
        if (!timer.valid_) continue;
        if (timer.repeats_) {
            // Skip deadlines already passed, then queue the next before running, so the block may invalidate.
            const auto behind = static_cast<std::uint64_t>(std::floor((t - timer.start_) / timer.interval_));
            // With start 0, interval 1 and a first firing at 3.5, behind is 3, so fired_ becomes 3
            // and the next deadline is 4. When rounding leaves behind no higher than fired_,
            // adding one still moves the deadline on.
            timer.fired_ = behind > timer.fired_ ? behind : timer.fired_ + 1;
            std::lock_guard lock(mutex_);
            if (!shutDown_) queue_.emplace(Key{timer.fireDate(), sequence_++}, Item{item.timer, {}});
        } else {
            timer.valid_ = false;
        }
        auto block = timer.block_; // the block may drop the last outside reference to the timer
        block(timer);
        // Dropping the block of a finished timer also frees what it captured, even while outside
        // code still holds the timer.
        if (!timer.valid_) timer.block_ = nullptr;
    }
}

void MainLoop::shutdown() {
    std::multimap<Key, Item> dropped;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        dropped.swap(queue_);
    }
    for (auto& [key, item] : dropped)
        if (item.timer) item.timer->valid_ = false;
    // `dropped` destroys the work outside the lock: destructors of captured objects may post again.
}

bool MainLoop::isShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

std::size_t MainLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace zrv::platform
