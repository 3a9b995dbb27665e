/*
 * Keeps a ring of timestamped stream positions and judges from it whether audio arrives faster
 * than it plays. A full ring overwrites its oldest mark. Each verdict picks the threshold for the
 * next, so judging changes state.
 */
#include "engine/pace_window.h"

#include <new>

namespace zrv::monodial {

bool PaceWindow::prepare(double sampleRate, std::uint64_t span) {
    try {
        // A span of 48000 gives 189 marks, whose 188 gaps of at least 256 samples cover 48128.
        marks.assign(static_cast<std::size_t>(span / kSpacing + 2), Mark{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    rate = sampleRate;
    clear();
    return true;
}

void PaceWindow::clear() {
    head = 0;
    count = 0;
    fast = false;
}

void PaceWindow::record(std::uint64_t position, Clock::time_point now) {
    if (marks.empty()) return;
    if (count != 0) {
        const Mark& last = marks[(head + marks.size() - 1) % marks.size()];
        if (position < last.position + kSpacing) return;
    }
    marks[head] = Mark{position, now};
    head = (head + 1) % marks.size();
    if (count < marks.size()) ++count;
}

bool PaceWindow::faster(std::uint64_t from, std::uint64_t end, Clock::time_point now) {
    if (count == 0) return fast;
    const std::size_t size = marks.size();
    const std::size_t oldest = (head + size - count) % size;
    const auto at = [&](std::size_t k) -> const Mark& { return marks[(oldest + k) % size]; };
    const auto window = static_cast<std::uint64_t>(kWindow * rate);
    // Testing end > window first keeps the unsigned subtraction from wrapping early in the stream.
    if (end > window && end - window < from) from = end - window;
    // The last mark at or before `from`; the oldest one when `from` is older than every mark.
    std::size_t lo = 0, hi = count;
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (at(mid).position <= from)
            lo = mid;
        else
            hi = mid;
    }
    const Mark& mark = at(lo);
    if (end <= mark.position) return fast;
    const double audio = static_cast<double>(end - mark.position) / rate;
    const double elapsed = std::chrono::duration<double>(now - mark.time).count();
    // Multiplying avoids dividing by a zero elapsed time. One second of audio in 0.3 s stays fast
    // (1 > 0.6) but does not become fast (1 < 1.2).
    fast = audio > (fast ? kSlowRatio : kFastRatio) * elapsed;
    return fast;
}

} // namespace zrv::monodial
