// Analyses the stage chain's input and yields the detector drive (0 ... 0.6) from narrow inharmonic bands
// between 1.35 and 6.8 kHz, measured at 48 kHz every 256 analysis samples. `prepare` allocates; `push`
// (processing thread) and `reset` never allocate, lock or throw. Control delay: `resamplerDelay()` samples.
#pragma once

#include "vocal_stage/detector_resampler.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::sonvex {

class TesselDetector {
public:
    // Result of the autocorrelation pitch estimate of one control tick.
    struct Pitch {
        double frequency = 0.0; // Hz; 0 when no pitch was found
        double clarity = 0.0;   // normalized autocorrelation at the chosen lag
    };

    // One analysis frame: pair 0 L, pair 0 R, pair 1 L, pair 1 R, ... pair 3 R.
    using Frame = std::array<double, 8>;

    TesselDetector();
    ~TesselDetector();
    TesselDetector(TesselDetector&&) noexcept;
    TesselDetector& operator=(TesselDetector&&) noexcept;
    TesselDetector(const TesselDetector&) = delete;
    TesselDetector& operator=(const TesselDetector&) = delete;

    // Builds every table for the host rate and clears the signal state. A non-finite rate counts as
    // 48000; the rate is then clamped to 8000 ... 192000 and rounded. May throw std::bad_alloc, in which
    // case the previous preparation is kept.
    void prepare(double sampleRate);

    // Pushes one input sample of each pair (each points to left, right; null is silence). `value` is set
    // to the published output; returns true when a control tick in this call published a new one.
    // Before `prepare` returns false.
    bool push(const float* pair0, const float* pair1, const float* pair2, const float* pair3, double& value);

    // The same as push(pair, pair, pair, nullptr, value), for the stage chain's feed: one stereo signal
    // as pairs 0, 1 and 2 with a silent pair 3. Stores one pair per sample instead of four until a
    // `push` of four pairs follows, which then widens what is stored once.
    bool pushPair(const float* pair, double& value);

    // Clears rings, counters, band levels and outputs; keeps the tables.
    void reset();

    // Delay of the resampler in input samples (0 at 48 kHz, 0 before `prepare`).
    std::int32_t resamplerDelay() const;

    // Inspection, for tests and diagnostics.
    bool prepared() const;
    const DetectorResampler& resampler() const;  // empty design before `prepare`
    std::int64_t analysisCount() const;          // analysis samples produced since prepare/reset
    Frame analysisFrame(std::int32_t age) const; // age 0 = newest analysis frame, up to 2047
    Pitch lastPitch() const;                     // pitch of the latest control tick
    double smoothedValue() const;                // smoothed output before rounding

private:
    struct State;
    template <typename F> struct Rings;

    void prepareResampler(std::int32_t rate, State& state) const;
    template <typename F> bool advance(const F& input, Rings<F>& rings, double& value);
    template <typename F> bool advanceResampled(F input, Rings<F>& rings, double& value);
    template <typename F> void resample(std::int32_t phase, const Rings<F>& rings, F& frame) const;
    bool controlTick(double& value);
    template <typename F> void power(const Rings<F>& rings, double* spectrum);
    Pitch pitch();

    std::unique_ptr<State> state_;
};

} // namespace zrv::sonvex
