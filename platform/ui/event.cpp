/*
 * Counts repeated presses by comparing each with the one before: near, in the same window and
 * within kInterval extends the run, otherwise it restarts at 1.
 */
#include "platform/ui/event.h"

#include <cmath>

namespace zrv::platform {

int ClickCounter::press(Point p, double time, int windowNumber) {
    const bool near = std::fabs(p.x - last_.x) <= kSlop && std::fabs(p.y - last_.y) <= kSlop;
    const double since = time - lastTime_;
    if (count_ > 0 && near && windowNumber == lastWindow_ && since >= 0 && since <= kInterval)
        ++count_;
    else
        count_ = 1;
    last_ = p;
    lastTime_ = time;
    lastWindow_ = windowNumber;
    return count_;
}

} // namespace zrv::platform
