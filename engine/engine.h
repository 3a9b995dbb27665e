// The processing engine between the effect's process call and the core engine: cuts host blocks into
// internal blocks of at most 2048 samples and runs the core engine either in the host's call (direct
// mode) or on a worker thread of its own (worker mode), behind a fixed buffering delay D in both modes.
// prepare/reset/setRealtime: main thread. process: audio thread; never allocates or locks, and waits only
// in prefetch calls, with a deadline. Latency seen by the host: D + core latency.
#pragma once

#include "engine/core_engine.h"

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

    // Set by the effect at the start of each process call: whether it is a prefetch call and, if so,
    // until when it may wait for the worker (now + 2 s).
    void setPrefetch(bool on) { prefetch = on; }
    void setDeadline(Clock::time_point when) { deadline = when; }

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
    bool hasRealtimeFailed() const { return realtimeFailed.load(std::memory_order_relaxed); }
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

private:
    template <typename T>
    void run(const T* const* inputs, T* const* outputs, std::int32_t count, double amount, bool bypass);

    void stopWorker();
    void signalProgress();
    void workerLoop();
    template <typename Predicate>
    bool waitForProgress(Predicate predicate);
    bool hasRoom(std::uint64_t position, std::int32_t length) const;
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
    std::thread worker;
    std::uint64_t streamPosition = 0;
    std::uint64_t resetPosition = 0;
    std::uint64_t ringSize = 0;
    std::uint64_t directDelayIndex = 0;
    std::uint64_t dryDelayIndex = 0;
    std::int32_t channels = 0;
    std::int32_t blockSize = 0;
    std::int32_t bufferDelaySamples = 0;
    std::int32_t minWorkerBatch = 0;
    bool prepared = false;
    bool realtime = false;
    bool prefetch = false;
    double fallbackMix = 0.0;
    double fallbackCoefficient = 0.0;
    Clock::time_point deadline{};
    std::binary_semaphore progress{0};
    std::atomic<bool> progressPending{false};
    std::atomic<bool> workerHeld{false};
    std::function<void()> underrunProbe;
    std::function<void()> workerPause;
};

} // namespace zrv::monodial
