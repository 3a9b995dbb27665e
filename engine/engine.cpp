/*
 * Runs the core engine either directly in the caller's thread or on a worker thread, with the same
 * total delay: the buffer delay plus the core's own latency. In worker mode run() queues cleaned
 * input as jobs, the worker merges and processes them into an output ring, and run() reads that
 * ring one buffer delay behind the input. Samples are addressed by absolute stream positions, and
 * an epoch number marks which jobs belong to the current run. When results are late, the output
 * fades to an equally delayed dry signal. prepare() must succeed before anything is processed, and
 * it leaves the engine in direct mode.
 */
#include "engine/engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <system_error>
#include <utility>

namespace zrv::monodial {

namespace {

// Upper bound for one chunk and for one merged worker batch. The scratch buffers have exactly this
// length, so a longer batch would write past them.
constexpr std::int32_t kInternalBlock = 2048;

// Exact comparison is fine here, as these rates are whole numbers a double holds exactly. Any
// other rate, such as 192000, makes prepare() fail.
bool supportedRate(double rate) {
    return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
}

// The input ring is read by the worker while the audio thread may already refill slots of a batch that a
// reset made stale (the worker re-checks the epoch after copying), so its samples are accessed atomically.
inline void storeRelaxed(double& slot, double value) {
    // Relaxed order is enough: submitted publishes the samples and the epoch check rejects stale
    // ones. The atomic access only keeps an overlapping read and write from being a data race.
    std::atomic_ref<double>(slot).store(value, std::memory_order_relaxed);
}
inline double loadRelaxed(double& slot) { return std::atomic_ref<double>(slot).load(std::memory_order_relaxed); }

// NaN and infinity become 0, so one bad host sample can't linger in the core's state or in the
// delay lines.
template <typename T>
double cleanInput(T x) {
    const double v = static_cast<double>(x);
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

Engine::Engine() = default;

// Joins the thread before the members it uses are destroyed; destroying a std::thread that is
// still joinable would end the program.
Engine::~Engine() { stopWorker(); }

// Stops the worker first, since every buffer it uses is resized here. On failure prepared stays
// false, so process() returns without touching the output.
bool Engine::prepare(double sampleRate, std::int32_t maxBlock, std::int32_t channelCount) {
    stopWorker();
    prepared = false;
    realtime = false;
    if ((channelCount != 1 && channelCount != 2) || maxBlock < 1 || maxBlock > 65536 || !supportedRate(sampleRate))
        return false;
    try {
        const bool high = sampleRate >= 88200.0;
        blockSize = std::min(maxBlock, kInternalBlock);
        channels = channelCount;
        // At least two host blocks, so the worker has time to finish a block before it is played.
        // At 48000 Hz with 512-sample blocks this is 4096; with 4096-sample blocks it grows to
        // 8192.
        bufferDelaySamples = std::max(high ? 8192 : 4096, 2 * maxBlock);
        minWorkerBatch = high ? 512 : 256;
        if (!core.prepare(sampleRate, kInternalBlock, channelCount)) return false;
        this->sampleRate = sampleRate;

        const std::uint64_t d = static_cast<std::uint64_t>(bufferDelaySamples);
        const std::uint64_t block = static_cast<std::uint64_t>(maxBlock);
        // Two seconds of audio, or more when blocks are large: at 48000 Hz, 512-sample blocks give
        // 96000, while 65536-sample blocks give 4 * 65536 + 2 * 131072 = 524288.
        ringSize = std::max(static_cast<std::uint64_t>(2.0 * sampleRate), 4 * block + 2 * d);
        // Counts jobs, not samples, so it still suffices when each job holds a single sample. The
        // power of two lets an index be masked instead of divided: 512-sample blocks with a delay
        // of 4096 need 7168 and get 8192.
        jobCapacity = std::bit_ceil(2 * block + d + kInternalBlock);
        jobs.assign(jobCapacity, Job{});
        for (int c = 0; c < 2; ++c) {
            inputRing[c].assign(ringSize, 0.0);
            outputRing[c].assign(ringSize, 0.0);
            hostIn[c].assign(kInternalBlock, 0.0);
            hostOut[c].assign(kInternalBlock, 0.0);
            workerIn[c].assign(kInternalBlock, 0.0);
            workerOut[c].assign(kInternalBlock, 0.0);
        }
        if (!pace.prepare(sampleRate, ringSize)) return false;
        // One slot more than the delay: run() writes a frame, steps on and reads the next slot,
        // which is the oldest and was written exactly d frames earlier.
        directDelay.assign(d + 1, Frame{0.0, 0.0});
        // Longer by the core's latency, because worker results carry that latency too. The dry
        // signal thus lines up with the processed one when the two are crossfaded.
        dryDelay.assign(d + static_cast<std::uint64_t>(core.latency()) + 1, Frame{0.0, 0.0});

        streamPosition = 0;
        resetPosition = 0;
        submitted.store(0);
        consumed.store(0);
        consumedPosition.store(0);
        completedPosition.store(0);
        epoch.store(1);
        // One-pole smoothing with a 5 ms time constant. At 48000 Hz that is 240 samples, so the
        // coefficient is about 0.00416 and a fade is about 63 % done after 240 samples.
        fallbackCoefficient = 1.0 - std::exp(-1.0 / (0.005 * sampleRate));
        prepared = true;
    } catch (...) {
        prepared = false;
        return false;
    }
    reset();
    return true;
}

// Starts a new run without clearing the job queue: raising the epoch makes queued jobs stale, and
// the worker skips them.
void Engine::reset() {
    if (!prepared) return;
    // The stream position isn't rewound. Everything queued before ends at or before this point, so
    // a batch that finishes late can't pass for a result of the new run.
    resetPosition = streamPosition;
    epochStart = resetPosition;
    resyncEnd = 0;
    restartedAt = 0;
    waitedFor = Clock::duration::zero();
    pace.clear();
    epoch.fetch_add(1);
    demandPosition.store(resetPosition);
    fallbackMix = 0.0;
    directDelayIndex = 0;
    dryDelayIndex = 0;
    lastOutput[0] = lastOutput[1] = 0.0;
    realtimeFailed.store(false);
    underruns.store(0);
    overruns.store(0);
    waits.store(0);
    std::fill(directDelay.begin(), directDelay.end(), Frame{0.0, 0.0});
    std::fill(dryDelay.begin(), dryDelay.end(), Frame{0.0, 0.0});
    // In worker mode the worker resets the core engine itself at the first job of the new epoch, so the
    // core engine is never touched by two threads.
    if (!realtime) core.reset();
    wakeWorker(true);
}

// Returns early without a reset if the mode is unchanged. Otherwise the worker is joined before
// the mode flips, so the core changes hands only while no worker runs.
bool Engine::setRealtime(bool on) {
    if (!prepared) return false;
    if (on == realtime) return true;
    stopWorker();
    realtime = on;
    reset();
    // stopWorker() left the stop flag set, so it must be cleared before the thread starts or
    // workerLoop() would exit at once.
    if (on) {
        stopRequested.store(false);
        try {
            worker = std::thread([this] { workerLoop(); });
        } catch (const std::system_error&) {
            // No thread could be started: the engine goes back to direct mode, and the caller
            // learns of it from the false result and realtimeFailed.
            stopRequested.store(true);
            realtimeFailed.store(true);
            realtime = false;
            return false;
        }
    }
    return true;
}

void Engine::setCallMode(CallMode mode) {
    callMode = mode;
    // The deadline is set once here and shared by the waits that follow, so several waits together
    // get two seconds, not two seconds each. It uses the real clock because the semaphore waits in
    // real time, whatever clock a test has installed.
    if (mode == CallMode::prefetch) deadline = Clock::now() + std::chrono::seconds(2);
}

void Engine::setClockForTesting(std::function<Clock::time_point()> testClock) { clock = std::move(testClock); }

Engine::Clock::time_point Engine::clockNow() const { return clock ? clock() : Clock::now(); }

void Engine::holdWorkerForTesting(bool hold) {
    workerHeld.store(hold);
    wakeWorker(true);
}

void Engine::setWorkerPauseForTesting(std::function<void()> pause) { workerPause = std::move(pause); }

void Engine::setUnderrunProbeForTesting(std::function<void()> probe) { underrunProbe = std::move(probe); }

// The counter must change before the notify: an atomic wait goes back to sleep if it still finds
// the value it was given.
void Engine::wakeWorker(bool all) {
    wake.fetch_add(1, std::memory_order_release);
    if (all)
        wake.notify_all();
    else
        wake.notify_one();
}

// Signals both sides, so a worker asleep on wake and a caller waiting for progress each notice the
// stop. Harmless when no worker is running.
void Engine::stopWorker() {
    stopRequested.store(true);
    wakeWorker(true);
    signalProgress();
    if (worker.joinable()) worker.join();
}

// At most one release is outstanding: further progress is folded into it until the waiter clears
// progressPending.
void Engine::signalProgress() {
    if (!progressPending.exchange(true)) progress.release();
}

// Checks both limits, free job slots and free input samples. With a ring of 96000 and the oldest
// needed sample at 1000, a 512-sample chunk at 96488 just fits, as 96488 + 512 - 1000 = 96000.
bool Engine::hasRoom(std::uint64_t position, std::int32_t length) const {
    const std::uint64_t queued = submitted.load(std::memory_order_relaxed) - consumed.load(std::memory_order_acquire);
    if (queued >= jobCapacity) return false;
    // Samples before epochStart belong to a dropped run and count as free even if the worker
    // hasn't skipped their jobs yet.
    const std::uint64_t oldest = std::max(epochStart, consumedPosition.load(std::memory_order_acquire));
    return position + static_cast<std::uint64_t>(length) - oldest <= ringSize;
}

// Waits until `ready()`, for the worker's progress signal; a bounded wait gives up at the prefetch
// deadline. False when not ready in the end (the deadline passed, or the worker is being stopped).
template <typename Ready>
bool Engine::waitUntil(Ready ready, bool bounded) {
    if (ready()) return true;
    waits.fetch_add(1, std::memory_order_relaxed);
    const Clock::time_point start = clockNow();
    wakeWorker(false);
    bool done = true;
    while (!ready()) {
        if (stopRequested.load()) {
            done = false;
            break;
        }
        // Unbounded waits still look up now and then, so a stop request is never missed.
        const bool signalled = bounded ? progress.try_acquire_until(deadline)
                                       : progress.try_acquire_for(std::chrono::milliseconds(100));
        if (signalled) {
            // Cleared before ready() is checked again, so progress made after that check releases
            // the semaphore anew. A leftover signal merely costs one more pass.
            progressPending.store(false);
        } else if (bounded) {
            // One last look, as the results may have arrived just as the deadline passed.
            done = ready();
            break;
        }
    }
    // A host that waits for us calls no faster than our worker runs: its own pace leaves that time out.
    waitedFor += clockNow() - start;
    return done;
}

// The worker's results so far are dropped and it starts afresh from `position`: a failure never latches.
// The output stays with the dry signal until results from `position` on come out, then fades back.
void Engine::resync(std::uint64_t position) {
    realtimeFailed.store(true, std::memory_order_relaxed);
    epochStart = position;
    restartedAt = position;
    // No result of the new run is due until one buffer delay after the restart, and the freshly
    // reset core then needs its latency to produce aligned output. Up to this position run()
    // ignores the output ring.
    resyncEnd = position + static_cast<std::uint64_t>(bufferDelaySamples) + static_cast<std::uint64_t>(core.latency());
    demandPosition.store(position);
    epoch.fetch_add(1);
    wakeWorker(true);
}

// Queues one chunk for the worker, waiting for room where the call allows it. False when it could not be
// queued (the worker then restarts from the next chunk).
bool Engine::queue(std::uint64_t P, std::int32_t len, double a, bool bypass, Clock::time_point now) {
    const std::uint64_t end = P + static_cast<std::uint64_t>(len);
    if (!hasRoom(P, len)) {
        const auto room = [&] { return hasRoom(P, len); };
        const std::uint64_t oldest = std::max(epochStart, consumedPosition.load(std::memory_order_acquire));
        bool made = false;
        // Offline calls wait as long as it takes, a prefetch call only until its deadline, and a
        // realtime call only if pace.faster() holds for the span from the oldest pending sample to
        // this chunk's end.
        if (callMode == CallMode::offline || (callMode == CallMode::realtime && pace.faster(oldest, end, now)))
            made = waitUntil(room, false);
        else if (callMode == CallMode::prefetch)
            made = waitUntil(room, true);
        if (!made) {
            overruns.fetch_add(1, std::memory_order_relaxed);
            // This chunk is lost, so the new run starts at its end. That also moves epochStart,
            // which frees the ring for the next chunk.
            resync(end);
            return false;
        }
    }
    for (int c = 0; c < channels; ++c) {
        double* const ring = inputRing[c].data();
        std::uint64_t slot = P % ringSize;
        for (std::int32_t j = 0; j < len; ++j) {
            storeRelaxed(ring[slot], hostIn[c][j]);
            if (++slot == ringSize) slot = 0;
        }
    }
    const std::uint64_t index = submitted.load(std::memory_order_relaxed);
    jobs[index & (jobCapacity - 1)] = Job{P, epoch.load(), len, a, bypass};
    // Must come last: the release store hands the samples and the job to the worker, which reads
    // submitted with acquire.
    submitted.store(index + 1, std::memory_order_release);
    // The worker would not start a batch shorter than minWorkerBatch that nobody waits for, so waking it
    // before that much input is pending only costs a futex call on this thread.
    const std::uint64_t pending = end - std::max(epochStart, consumedPosition.load(std::memory_order_acquire));
    if (callMode != CallMode::realtime) {
        // Someone will wait for this input, so demand is raised to its end and the worker runs
        // even a batch below the minimum.
        demandPosition.store(end);
        wakeWorker(false);
    } else if (pending >= static_cast<std::uint64_t>(minWorkerBatch)) {
        wakeWorker(false);
    } else {
        // Raises the counter without a notify: a worker just about to sleep sees the change and
        // looks again, while one already asleep stays so. With 128-sample calls at 48000 Hz and an
        // idle worker, the first call ends here and the second, with 256 pending, wakes it.
        wake.fetch_add(1, std::memory_order_release);
    }
    return true;
}

// Before a chunk's output is read: waits for the results it needs where the call allows it. A prefetch
// call that misses its deadline restarts the worker after this chunk.
void Engine::awaitResults(std::uint64_t P, std::int32_t len, Clock::time_point now) {
    const std::uint64_t delay = static_cast<std::uint64_t>(bufferDelaySamples);
    const std::uint64_t end = P + static_cast<std::uint64_t>(len);
    // Earlier samples of the chunk are silence after a reset or dry signal after a restart, so
    // they need no results.
    const std::uint64_t first = std::max({P, resetPosition + delay, resyncEnd});
    if (first >= end) return; // nothing in this chunk can be a result yet
    // Can't underflow, since end lies beyond resetPosition + delay. For a chunk at 8192 of 512
    // samples and a delay of 4096, the worker must have completed up to 4608.
    const std::uint64_t needed = end - delay;
    const auto ready = [&] { return completedPosition.load(std::memory_order_acquire) >= needed; };
    if (ready()) return;
    if (callMode == CallMode::offline || (callMode == CallMode::realtime && pace.faster(first - delay, end, now))) {
        demandPosition.store(end);
        waitUntil(ready, false);
    } else if (callMode == CallMode::prefetch) {
        // The restart puts resyncEnd beyond this chunk, so the chunk falls back to the dry signal
        // even where some results were ready.
        if (!waitUntil(ready, true)) resync(end);
    }
}

void Engine::process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount,
                     bool bypass) {
    run(inputs, outputs, count, amount, bypass);
}

void Engine::process(const double* const* inputs, double* const* outputs, std::int32_t count, double amount,
                     bool bypass) {
    run(inputs, outputs, count, amount, bypass);
}

// Shared by both sample types. Splits the call into chunks of at most blockSize, so count may
// exceed the maxBlock given to prepare().
template <typename T>
void Engine::run(const T* const* inputs, T* const* outputs, std::int32_t count, double amount, bool bypass) {
    if (count <= 0 || !prepared) return;
    const double a = std::isfinite(amount) ? std::clamp(amount, 0.0, 1.0) : 0.5;
    const std::uint64_t delay = static_cast<std::uint64_t>(bufferDelaySamples);
    const std::size_t directLength = directDelay.size();
    const std::size_t dryLength = dryDelay.size();
    Clock::time_point now{};
    if (realtime) {
        // Time spent waiting for the worker is taken off: a call arriving at 100 ms after 20 ms of
        // waits is recorded at 80 ms. Otherwise our own waits would look like a slow host.
        now = clockNow() - waitedFor;
        pace.record(streamPosition, now);
    }

    for (std::int32_t offset = 0; offset < count;) {
        const std::int32_t len = std::min(blockSize, count - offset);
        const std::uint64_t P = streamPosition;

        for (int c = 0; c < channels; ++c) {
            const T* const in = inputs && inputs[c] ? inputs[c] + offset : nullptr;
            double* const dst = hostIn[c].data();
            if (in) {
                for (std::int32_t j = 0; j < len; ++j) dst[j] = cleanInput(in[j]);
            } else {
                std::fill_n(dst, len, 0.0);
            }
        }

        if (!realtime) {
            const double* in[2] = {hostIn[0].data(), hostIn[1].data()};
            double* out[2] = {hostOut[0].data(), hostOut[1].data()};
            core.process(in, out, len, a, bypass);
        } else if (queue(P, len, a, bypass, now)) {
            awaitResults(P, len, now);
        }

        if (realtime) {
            // Results keep arriving while the chunk is copied: the worker's position is read again whenever the
            // last value read does not cover the sample, so a result that is ready in time is never taken for
            // an underrun. Before resyncEnd no result of the worker's current run can exist yet.
            std::uint64_t completed = completedPosition.load(std::memory_order_acquire);
            const std::uint64_t warmEnd = resetPosition + delay;
            std::uint64_t missing = 0;
            std::uint64_t slot = streamPosition >= delay ? (streamPosition - delay) % ringSize : 0;
            for (std::int32_t j = 0; j < len; ++j) {
                // Fed during warm-up and normal playback too, so the dry signal is complete at the
                // moment a fallback begins.
                dryDelay[dryDelayIndex] = Frame{hostIn[0][j], channels > 1 ? hostIn[1][j] : 0.0};
                if (++dryDelayIndex == dryLength) dryDelayIndex = 0;
                const Frame& dry = dryDelay[dryDelayIndex];
                const std::uint64_t p = streamPosition;
                double out[2] = {0.0, 0.0};
                if (p < warmEnd) {
                    fallbackMix += (0.0 - fallbackMix) * fallbackCoefficient;
                } else {
                    double target = 0.0;
                    double y[2] = {0.0, 0.0};
                    const bool resyncing = p < resyncEnd;
                    // completed is an exclusive end, so sample p - delay is ready only if
                    // completed is larger. At p = 5000 with a delay of 4096, sample 904 needs
                    // completed to be at least 905. The subtraction can't wrap, as p is at least
                    // warmEnd here.
                    if (!resyncing && completed <= p - delay) {
                        if (underrunProbe) underrunProbe();
                        completed = completedPosition.load(std::memory_order_acquire);
                    }
                    if (resyncing || completed <= p - delay) {
                        ++missing;
                        target = 1.0;
                        // Holds the last good sample while the mix moves to dry, so a gap begins
                        // without a jump to zero.
                        y[0] = lastOutput[0];
                        y[1] = lastOutput[1];
                    } else {
                        for (int c = 0; c < channels; ++c) y[c] = lastOutput[c] = outputRing[c][slot];
                        // First usable result after a restart: the failure flag is lifted and,
                        // with target at 0, the mix fades back from dry.
                        if (resyncEnd != 0) {
                            resyncEnd = 0;
                            realtimeFailed.store(false, std::memory_order_relaxed);
                        }
                    }
                    fallbackMix += (target - fallbackMix) * fallbackCoefficient;
                    out[0] = y[0] + (dry.first - y[0]) * fallbackMix;
                    out[1] = y[1] + (dry.second - y[1]) * fallbackMix;
                }
                if (outputs) {
                    for (int c = 0; c < channels; ++c)
                        if (outputs[c]) outputs[c][offset + j] = static_cast<T>(out[c]);
                }
                // Until p reaches the delay the slot stays at 0, which is where the result for
                // position 0 is stored.
                if (p >= delay && ++slot == ringSize) slot = 0;
                ++streamPosition;
            }
            if (missing != 0) underruns.fetch_add(missing, std::memory_order_relaxed);
        } else {
            for (std::int32_t j = 0; j < len; ++j) {
                directDelay[directDelayIndex] = Frame{hostOut[0][j], channels > 1 ? hostOut[1][j] : 0.0};
                if (++directDelayIndex == directLength) directDelayIndex = 0;
                const Frame& delayed = directDelay[directDelayIndex];
                if (outputs) {
                    if (outputs[0]) outputs[0][offset + j] = static_cast<T>(delayed.first);
                    if (channels > 1 && outputs[1]) outputs[1][offset + j] = static_cast<T>(delayed.second);
                }
                ++streamPosition;
            }
        }
        offset += len;
    }
}

// Each pass takes the oldest job, skips it if stale, joins followers to it, and then either waits
// for more input or processes the batch. Jobs are counted as consumed only after that, so the
// input being read isn't overwritten within the same run.
void Engine::workerLoop() {
    // prepare() and reset() keep the epoch above 0, so the first job processed on a new thread
    // always resets the core.
    std::uint64_t lastEpoch = 0;
    const std::uint64_t mask = jobCapacity - 1;
    while (!stopRequested.load(std::memory_order_acquire)) {
        const std::uint64_t first = consumed.load(std::memory_order_relaxed);
        const std::uint64_t available = submitted.load(std::memory_order_acquire);
        if (first == available || workerHeld.load()) {
            // The counter is read before the conditions are checked again. A wake-up arriving in
            // between changes it, so wait() returns at once instead of missing it.
            const std::uint64_t seen = wake.load(std::memory_order_acquire);
            if ((submitted.load(std::memory_order_acquire) == first || workerHeld.load()) && !stopRequested.load())
                wake.wait(seen, std::memory_order_acquire);
            continue;
        }

        if (workerPause) workerPause();
        const Job job = jobs[first & mask];
        const auto skip = [&](std::uint64_t endPosition, std::uint64_t next) {
            // Stored before consumed, so when hasRoom() sees the freed job slots it also sees the
            // matching position. completedPosition is left alone, as a skipped job has no results.
            consumedPosition.store(endPosition, std::memory_order_release);
            consumed.store(next, std::memory_order_release);
            signalProgress();
        };
        if (job.epoch != epoch.load(std::memory_order_acquire)) {
            skip(job.start + static_cast<std::uint64_t>(job.length), first + 1);
            continue;
        }

        // Merge following blocks that continue this one with exactly the same parameters.
        std::uint64_t next = first + 1;
        std::uint64_t end = job.start + static_cast<std::uint64_t>(job.length);
        std::int32_t length = job.length;
        // The core takes one amount and one bypass state per call, so the batch ends where either
        // changes. Four 512-sample jobs merge into 2048; a fifth would exceed the buffers.
        while (next < available) {
            const Job& candidate = jobs[next & mask];
            if (candidate.epoch != job.epoch || candidate.amount != job.amount || candidate.bypass != job.bypass ||
                candidate.start != end || length + candidate.length > kInternalBlock)
                break;
            length += candidate.length;
            end += static_cast<std::uint64_t>(candidate.length);
            ++next;
        }

        if (workerPause) workerPause();
        // A short batch that nobody needs yet waits for more input, to limit wake-ups and per-call overhead.
        if (length < minWorkerBatch && next == available && end > demandPosition.load(std::memory_order_acquire)) {
            const std::uint64_t seen = wake.load(std::memory_order_acquire);
            if (submitted.load(std::memory_order_acquire) == available &&
                end > demandPosition.load(std::memory_order_acquire) && !stopRequested.load())
                wake.wait(seen, std::memory_order_acquire);
            // Nothing was consumed, so the next pass starts from the same job and merges again
            // with whatever has arrived.
            continue;
        }

        for (int c = 0; c < channels; ++c) {
            double* const ring = inputRing[c].data();
            std::uint64_t slot = job.start % ringSize;
            for (std::int32_t j = 0; j < length; ++j) {
                workerIn[c][j] = loadRelaxed(ring[slot]);
                if (++slot == ringSize) slot = 0;
            }
        }
        if (workerPause) workerPause();
        // A reset during the copy may have let new input overwrite these slots. The copy is then
        // dropped before it can reach the core.
        if (job.epoch != epoch.load(std::memory_order_acquire)) {
            skip(end, next);
            continue;
        }
        // Done here, not when the epoch changes, so the reset falls exactly before the first batch
        // of the new run.
        if (job.epoch != lastEpoch) {
            core.reset();
            lastEpoch = job.epoch;
        }
        const double* in[2] = {workerIn[0].data(), workerIn[1].data()};
        double* out[2] = {workerOut[0].data(), workerOut[1].data()};
        core.process(in, out, length, job.amount, job.bypass);
        for (int c = 0; c < channels; ++c) {
            double* const ring = outputRing[c].data();
            std::uint64_t slot = job.start % ringSize;
            for (std::int32_t j = 0; j < length; ++j) {
                ring[slot] = workerOut[c][j];
                if (++slot == ringSize) slot = 0;
            }
        }
        if (workerPause) workerPause();
        // The release store makes the output samples visible to run(), so it must follow the ring
        // writes. Only then are the input slots and jobs handed back and a waiting caller
        // signalled.
        completedPosition.store(end, std::memory_order_release);
        consumedPosition.store(end, std::memory_order_release);
        consumed.store(next, std::memory_order_release);
        signalProgress();
    }
}

} // namespace zrv::monodial
