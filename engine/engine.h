// The processing engine between the effect's process call and the core engine: cuts host blocks into
// internal blocks of at most 2048 samples and runs the core engine either in the host's call (direct
// mode) or on a worker thread of its own (worker mode), behind a fixed buffering delay D in both modes.
// prepare/reset/setRealtime: main thread. process: audio thread; never allocates or locks. In worker mode
// it waits for the worker only where waiting costs the host nothing: in offline calls and in calls that
// arrive much faster than real time (no deadline while the worker lives), and in prefetch calls (with a 2 s
// deadline). A real-time caller never waits; when the worker falls behind it the output fades to the
// aligned dry signal and comes back by itself once the worker keeps up. Latency seen by the host: D + core
// latency.
#pragma once

#include "engine/core_engine.h"
#include "engine/pace_window.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <thread>
#include <vector>

namespace zrv::monodial {

class Engine {
public:
    using Clock = std::chrono::steady_clock;

    struct Job {
        std::uint64_t start = 0;
        std::uint64_t epoch = 0;
        std::int32_t length = 0;
        double amount = 0.0;
        bool bypass = false;
    };

    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Main thread. Leaves the engine prepared, reset and in direct mode; false for rates other than
    // 44100/48000/88200/96000, maxBlock outside 1 ... 65536, channels other than 1 or 2, or allocation failure.
    bool prepare(double sampleRate, std::int32_t maxBlock, std::int32_t channels);
    // Main thread; may run while the worker is alive. Starts a new epoch and D samples of silence.
    void reset();
    // Main thread. True selects worker mode, false direct mode; false if unprepared or the worker
    // thread cannot be started.
    bool setRealtime(bool on);

    // Audio thread. Any count up to the prepared maximum; null inputs or input channels are silence, null
    // output channels are skipped. Amount is normalized (clamped; non-finite reads as 0.5).
    void process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount,
                 bool bypass);
    void process(const double* const* inputs, double* const* outputs, std::int32_t count, double amount,
                 bool bypass);

    // What the host says of the call that follows, set by the plug-in face at the start of each host call.
    // realtime: never waits, unless the calls come much faster than real time (a host rendering without
    // saying so). prefetch: may wait for the worker, for at most 2 s from this call. offline: gets the
    // processed signal however late the worker runs. Only meaningful in worker mode; direct mode runs every
    // call in the caller's thread anyway.
    enum class CallMode { realtime, prefetch, offline };
    void setCallMode(CallMode mode);

    // Main thread, after setRealtime. Offline renders whose caller allows a second thread: the core engine's
    // detector runs on a thread of its own (same output). Only in direct mode; false otherwise.
    bool setDetectorThread(bool on) {
        const bool allowed = on && !realtime;
        return core.setDetectorThread(allowed) && allowed == on;
    }

    bool isPrepared() const { return prepared; }
    bool isRealtime() const { return realtime; }
    std::int32_t bufferDelay() const { return prepared ? bufferDelaySamples : 0; }
    // The core engine's latency and tail (constant between preparations).
    std::int32_t coreLatency() const { return core.latency(); }
    std::int32_t coreTail() const { return core.tail(); }

    // Diagnostics, readable from any thread.
    std::uint64_t underrunCount() const { return underruns.load(std::memory_order_relaxed); }
    std::uint64_t overrunCount() const { return overruns.load(std::memory_order_relaxed); }
    // True from a failure (a full queue, a prefetch deadline missed) until the worker's results are heard
    // again.
    bool hasRealtimeFailed() const { return realtimeFailed.load(std::memory_order_relaxed); }
    // Where the worker last restarted after a failure (0 when it has not since the last reset). Read on the
    // audio thread or between calls.
    std::uint64_t restartPosition() const { return restartedAt; }
    // How often a call had to wait for the worker.
    std::uint64_t waitCount() const { return waits.load(std::memory_order_relaxed); }
    // Stream position up to which the worker's results are ready.
    std::uint64_t completedSamples() const { return completedPosition.load(std::memory_order_acquire); }

    // Test hook: while held, the worker takes no jobs (as if it were starved of CPU).
    void holdWorkerForTesting(bool hold);
    // Test hook, main thread, before processing: called on the audio thread just before it looks again at
    // the worker's position for a sample whose result it has not seen yet.
    void setUnderrunProbeForTesting(std::function<void()> probe);
    // Test hook, main thread, before worker mode is selected: the worker calls `pause` at each step of its
    // loop (taking a job, deciding on a batch, after reading its input, before publishing its results).
    void setWorkerPauseForTesting(std::function<void()> pause);
    // Test hook, main thread, before processing: the clock the host's pace is judged by.
    void setClockForTesting(std::function<Clock::time_point()> clock);

private:
    template <typename T>
    void run(const T* const* inputs, T* const* outputs, std::int32_t count, double amount, bool bypass);

    void stopWorker();
    void signalProgress();
    void workerLoop();
    template <typename Ready>
    bool waitUntil(Ready ready, bool bounded);
    bool hasRoom(std::uint64_t position, std::int32_t length) const;
    bool queue(std::uint64_t position, std::int32_t length, double amount, bool bypass, Clock::time_point now);
    void awaitResults(std::uint64_t position, std::int32_t length, Clock::time_point now);
    void resync(std::uint64_t position);
    Clock::time_point clockNow() const;
    void wakeWorker(bool all);

    using Frame = std::pair<double, double>;

    CoreEngine core;
    std::vector<Job> jobs;
    std::uint64_t jobCapacity = 0;
    std::vector<double> inputRing[2];
    std::vector<double> outputRing[2];
    std::vector<double> hostIn[2];
    std::vector<double> hostOut[2];
    std::vector<double> workerIn[2];
    std::vector<double> workerOut[2];
    double lastOutput[2] = {0.0, 0.0};
    std::vector<Frame> directDelay;
    std::vector<Frame> dryDelay;
    std::atomic<std::uint64_t> submitted{0};
    std::atomic<std::uint64_t> consumed{0};
    std::atomic<std::uint64_t> consumedPosition{0};
    std::atomic<std::uint64_t> completedPosition{0};
    std::atomic<std::uint64_t> epoch{1};
    std::atomic<std::uint64_t> wake{0};
    std::atomic<std::uint64_t> demandPosition{0};
    std::atomic<bool> stopRequested{true};
    std::atomic<bool> realtimeFailed{false};
    std::atomic<std::uint64_t> underruns{0};
    std::atomic<std::uint64_t> overruns{0};
    std::atomic<std::uint64_t> waits{0};
    std::thread worker;
    std::uint64_t streamPosition = 0;
    std::uint64_t resetPosition = 0;
    // Where the worker's current run of results starts (the last reset or resync), and the first output
    // sample that can be one of them.
    std::uint64_t epochStart = 0;
    std::uint64_t resyncEnd = 0;
    std::uint64_t restartedAt = 0;
    std::uint64_t ringSize = 0;
    std::uint64_t directDelayIndex = 0;
    std::uint64_t dryDelayIndex = 0;
    std::int32_t channels = 0;
    std::int32_t blockSize = 0;
    std::int32_t bufferDelaySamples = 0;
    std::int32_t minWorkerBatch = 0;
    bool prepared = false;
    bool realtime = false;
    CallMode callMode = CallMode::realtime;
    double sampleRate = 0.0;
    PaceWindow pace;
    Clock::duration waitedFor{}; // time this thread has spent waiting for the worker since the last reset
    double fallbackMix = 0.0;
    double fallbackCoefficient = 0.0;
    Clock::time_point deadline{};
    std::binary_semaphore progress{0};
    std::atomic<bool> progressPending{false};
    std::atomic<bool> workerHeld{false};
    std::function<void()> underrunProbe;
    std::function<void()> workerPause;
    std::function<Clock::time_point()> clock;
};

} // namespace zrv::monodial
