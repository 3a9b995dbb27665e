// The stage chain: feeds every input sample to the detector, hands its control value to the vocal stage
// from the sample it is published on, and runs the vocal stage on runs of equal drive. Always stereo,
// 32-bit float. One thread at a time; process allocates nothing. Offline renders may let the detector
// run on a second thread of the chain's own (setDetectorThread); process then waits on that thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace zrv::monodial {

class Stage {
public:
    Stage();
    ~Stage();
    Stage(Stage&&) noexcept;
    Stage& operator=(Stage&&) noexcept;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Main thread. Accepts 44100, 48000, 88200 and 96000 Hz and maxBlock > 0 (chunks of at most 2048).
    // False on any failure, including exceptions from the vocal stage's preparation; leaves it reset.
    bool prepare(double sampleRate, std::int32_t maxBlock);
    void reset();

    // The vocal stage's latency, and one second plus that latency; 0 while unprepared.
    std::int32_t latency() const;
    std::int32_t tail() const;

    // Two input and two output channels, all present. Amount is normalized; only its upper half
    // (0.5 ... 1) sets the depth. Unprepared: zeros.
    void process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount);

    // Main thread, while not processing. Offline renders only, never in a real-time set-up: with `on` the
    // detector runs on a thread of its own, sample for sample ahead of the vocal stage, and process waits
    // for it; the output is the same bit for bit. False (and off) when the thread cannot start.
    bool setDetectorThread(bool on);
    bool hasDetectorThread() const;

    // The drive (0 ... 1) handed to the vocal stage for each sample of the last chunk processed.
    std::span<const double> lastDrives() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

} // namespace zrv::monodial
