#include "engine/stage.h"

#include "vocal_stage/tessel_detector.h"
#include "vocal_stage/tessel_stage.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

namespace zrv::monodial {

namespace {

bool supportedRate(double rate) {
    return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0;
}

// Drives published at a time by the detector thread: often enough that the vocal stage rarely waits
// (a frame needs the drive of its own sample), rarely enough that publishing costs nothing measurable.
constexpr std::int32_t kPublishInterval = 64;
// How long each thread spins before it sleeps on the other: long enough to catch the usual short waits
// without a wake-up, short enough that on a loaded machine a spinning thread does not take the time the
// one it waits for needs.
constexpr std::chrono::microseconds kSpinBeforeSleep{50};
constexpr int kPausesBeforeSleep = 200;

} // namespace

// The detector's thread for offline renders. The processing thread hands it one chunk at a time
// (`chunk` counts them) and follows it through the chunk's drives as `ready` grows; it returns only
// once the whole chunk is published, so between chunks the detector thread only waits and everything
// else (reset, prepare) may touch the detector.
struct DetectorThread {
    std::thread thread;
    std::atomic<std::uint32_t> chunk{0};
    std::atomic<std::int32_t> ready{0};
    bool stop = false; // written before the last `chunk` increment
    const float* left = nullptr;
    const float* right = nullptr;
    std::int32_t length = 0;
};

struct Stage::Impl {
    sonvex::TesselDetector detector;
    sonvex::TesselStage vocalStage;
    std::vector<double> controlBlock;
    double lastControl = 0.0;
    std::int32_t maxBlock = 0;
    std::int32_t latencySamples = 0;
    std::int32_t tailSamples = 0;
    bool prepared = false;
    std::int32_t lastChunkLength = 0;
    std::unique_ptr<DetectorThread> detectorThread;

    ~Impl() { stopDetectorThread(); }

    // Drives of samples begin ... end - 1 of a chunk.
    void detect(const float* left, const float* right, std::int32_t begin, std::int32_t end) {
        double* const drive = controlBlock.data();
        for (std::int32_t j = begin; j < end; ++j) {
            const float frame[2] = {left[j], right[j]};
            double value = lastControl;
            if (detector.pushPair(frame, value)) lastControl = value;
            drive[j] = std::clamp(lastControl * 1.6666666666666667, 0.0, 1.0);
        }
    }

    void detectorLoop() {
        DetectorThread& t = *detectorThread;
        std::uint32_t seen = 0;
        for (;;) {
            // A next chunk that follows at once is caught without a wake-up, which would delay the
            // chunk's first frame.
            const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
            while (t.chunk.load(std::memory_order_acquire) == seen) {
                for (int i = 0; i < 16; ++i)
                    _mm_pause();
                if (std::chrono::steady_clock::now() > until) {
                    t.chunk.wait(seen, std::memory_order_acquire);
                    break;
                }
            }
            seen = t.chunk.load(std::memory_order_acquire);
            if (t.stop) return;
            // The chunk is read once: after its last drive the processing thread may hand over the next.
            const float* const left = t.left;
            const float* const right = t.right;
            const std::int32_t length = t.length;
            // The first drive at once: a frame at the chunk's first sample waits for it.
            for (std::int32_t j = 0; j < length;) {
                const std::int32_t end = std::min(length, j == 0 ? 1 : j + kPublishInterval);
                detect(left, right, j, end);
                j = end;
                t.ready.store(j, std::memory_order_release);
                t.ready.notify_one();
            }
        }
    }

    // The number of drives published in the current chunk once it is at least `target`.
    std::int32_t awaitDrives(std::int32_t target) {
        DetectorThread& t = *detectorThread;
        std::int32_t r = t.ready.load(std::memory_order_acquire);
        for (int spin = 0; r < target; ++spin) {
            if (spin < kPausesBeforeSleep) {
                _mm_pause();
            } else {
                t.ready.wait(r, std::memory_order_acquire);
            }
            r = t.ready.load(std::memory_order_acquire);
        }
        return r;
    }

    void stopDetectorThread() {
        if (!detectorThread) return;
        detectorThread->stop = true;
        detectorThread->chunk.fetch_add(1, std::memory_order_release);
        detectorThread->chunk.notify_one();
        detectorThread->thread.join();
        detectorThread.reset();
    }

    void clearSignal() {
        detector.reset();
        vocalStage.reset();
        std::fill(controlBlock.begin(), controlBlock.end(), 0.0);
        lastControl = 0.0;
        lastChunkLength = 0;
    }
};

Stage::Stage() : impl(std::make_unique<Impl>()) {}
Stage::~Stage() = default;
Stage::Stage(Stage&&) noexcept = default;
Stage& Stage::operator=(Stage&&) noexcept = default;

bool Stage::prepare(double sampleRate, std::int32_t maxBlock) {
    if (!impl) return false;
    Impl& s = *impl;
    s.prepared = false;
    if (maxBlock <= 0 || !supportedRate(sampleRate)) return false;
    try {
        s.maxBlock = std::min<std::int32_t>(maxBlock, 2048);
        s.detector.prepare(sampleRate);
        s.vocalStage.prepare(sampleRate, s.maxBlock);
        const std::int32_t latency = s.vocalStage.latency();
        const std::int32_t resamplerDelay = static_cast<std::int32_t>(s.detector.resamplerDelay());
        s.latencySamples = latency;
        if (latency <= 0 || resamplerDelay < 0 || latency < resamplerDelay) return false;
        s.controlBlock.assign(static_cast<std::size_t>(s.maxBlock), 0.0);
        s.tailSamples = static_cast<std::int32_t>(std::ceil(sampleRate)) + latency;
        s.prepared = true;
        s.clearSignal();
        return true;
    } catch (const std::exception&) {
        s.prepared = false;
        return false;
    }
}

void Stage::reset() {
    if (impl && impl->prepared) impl->clearSignal();
}

std::int32_t Stage::latency() const {
    return impl && impl->prepared ? impl->latencySamples : 0;
}
std::int32_t Stage::tail() const {
    return impl && impl->prepared ? impl->tailSamples : 0;
}

bool Stage::setDetectorThread(bool on) {
    if (!impl) return false;
    Impl& s = *impl;
    if (!on) {
        s.stopDetectorThread();
        return true;
    }
    if (s.detectorThread) return true;
    try {
        s.detectorThread = std::make_unique<DetectorThread>();
        s.detectorThread->thread = std::thread([&s] { s.detectorLoop(); });
        return true;
    } catch (const std::exception&) {
        s.detectorThread.reset();
        return false;
    }
}

bool Stage::hasDetectorThread() const {
    return impl && impl->detectorThread;
}

std::span<const double> Stage::lastDrives() const {
    if (!impl || !impl->prepared) return {};
    return {impl->controlBlock.data(), static_cast<std::size_t>(impl->lastChunkLength)};
}

void Stage::process(const float* const* inputs, float* const* outputs, std::int32_t count, double amount) {
    if (count <= 0 || !impl) return;
    Impl& s = *impl;
    if (!s.prepared) {
        std::fill_n(outputs[0], count, 0.0f);
        std::fill_n(outputs[1], count, 0.0f);
        return;
    }
    const double depth = std::isfinite(amount) ? std::clamp((amount - 0.5) * 2.0, 0.0, 1.0) : 0.0;
    const double* const drive = s.controlBlock.data();

    // The drive goes to the vocal stage from the sample it is published on. A control tick at sample n has
    // measured the detector's last window, which ends resamplerDelay() samples before n; the vocal stage
    // reads the drive when it analyses a frame, and the frame it analyses at n holds the latency's worth of
    // input before n, so it holds that audio (at 96 kHz all but its first 64 samples, which no causal
    // delay could bring in). Holding the drive back by the stage's latency would shape every frame with
    // the drive measured a whole window earlier.
    for (std::int32_t offset = 0; offset < count;) {
        const std::int32_t length = std::min(s.maxBlock, count - offset);
        const float* const left = inputs[0] + offset;
        const float* const right = inputs[1] + offset;
        DetectorThread* const thread = s.detectorThread.get();
        if (thread != nullptr) {
            thread->left = left;
            thread->right = right;
            thread->length = length;
            thread->ready.store(0, std::memory_order_relaxed);
            thread->chunk.fetch_add(1, std::memory_order_release);
            thread->chunk.notify_one();
        } else {
            s.detect(left, right, 0, length);
        }
        // One vocal-stage call per run of equal drive; the detector changes only at its control ticks. The
        // vocal stage gives the same output however a run is split, so with the detector on its own thread
        // a run is started as far as its drives are published.
        std::int32_t published = thread != nullptr ? 0 : length;
        for (std::int32_t start = 0; start < length;) {
            if (published <= start) published = s.awaitDrives(start + 1);
            std::int32_t end = start + 1;
            while (end < published && drive[end] == drive[start])
                ++end;
            const float* in[2] = {left + start, right + start};
            float* out[2] = {outputs[0] + offset + start, outputs[1] + offset + start};
            s.vocalStage.process(in, out, end - start, drive[start], depth);
            start = end;
        }
        if (thread != nullptr) s.awaitDrives(length);
        s.lastChunkLength = length;
        offset += length;
    }
}

} // namespace zrv::monodial
