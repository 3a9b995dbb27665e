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

    // A host counts as fast when it hands over more than this many seconds of audio per second.
    static constexpr double kFastRatio = 4.0;
    // Marks are kept at least this many samples apart, so `prepare(span)` covers `span` samples.
    static constexpr std::uint64_t kSpacing = 256;

    // Main thread. Keeps marks covering the last `span` samples handed over (at least kWindow); false when
    // allocation fails.
    bool prepare(double sampleRate, std::uint64_t span);
    void clear();

    // The host hands over audio from `position` on at `now`. Positions never decrease.
    void record(std::uint64_t position, Clock::time_point now);

    // Whether the audio up to `end` (exclusive, handed over already) came more than kFastRatio times faster
    // than real time, timed from the last mark at or before `from`, or kWindow earlier where the marks reach
    // so far back: a long window keeps a rendering host that the system preempts now and then from reading
    // as a real-time one.
    bool faster(std::uint64_t from, std::uint64_t end, Clock::time_point now) const;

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
};

} // namespace zrv::monodial
