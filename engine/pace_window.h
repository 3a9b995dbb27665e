// How fast a host hands audio to the engine, judged against the wall clock: a host that delivers audio much
// faster than it plays is not waiting for an audio device (an export, a batch render), so waiting for the
// worker costs it nothing. A real-time host hands over at most its device buffer ahead of time (a period's
// worth back to back, then a pause), so it never reads as fast over a window of the buffering delay.
// Audio thread only; allocates only in `prepare`.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace zrv::monodial {

class PaceWindow {
public:
    using Clock = std::chrono::steady_clock;

    // A host counts as fast when it hands over more than kFastRatio seconds of audio per second, and stays
    // fast until it hands over no more than kSlowRatio: a rendering host the system preempts for a moment
    // must not read as a real-time one (a real-time host never comes near kSlowRatio over the window).
    static constexpr double kFastRatio = 4.0;
    static constexpr double kSlowRatio = 2.0;
    // Marks are kept at least this many samples apart, so `prepare(span)` covers `span` samples.
    static constexpr std::uint64_t kSpacing = 256;

    // Main thread. Keeps marks covering the last `span` samples handed over (at least kWindow); false when
    // allocation fails.
    bool prepare(double sampleRate, std::uint64_t span);
    void clear();

    // The host hands over audio from `position` on at `now`. Positions never decrease.
    void record(std::uint64_t position, Clock::time_point now);

    // Whether the host is fast: the audio up to `end` (exclusive, handed over already) timed from the last
    // mark at or before `from`, or kWindow earlier where the marks reach so far back, against kFastRatio, or
    // kSlowRatio while the last verdict was fast. With no marks to judge by, the last verdict stands.
    bool faster(std::uint64_t from, std::uint64_t end, Clock::time_point now);

    static constexpr double kWindow = 1.0; // seconds of audio

private:
    struct Mark {
        std::uint64_t position = 0;
        Clock::time_point time{};
    };

    std::vector<Mark> marks;
    std::size_t head = 0;  // index of the next mark to write
    std::size_t count = 0; // marks in use
    double rate = 0.0;
    bool fast = false; // the last verdict
};

} // namespace zrv::monodial
