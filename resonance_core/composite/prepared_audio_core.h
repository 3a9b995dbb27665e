// Applies the resonance detector to audio: a windowed FFT stream whose frame callback runs the
// spectral frame on each channel's analysis spectrum, turns the gains into a minimum-phase filter
// and multiplies the main spectrum by it. Latency is frame_size samples. prepare() allocates and
// runs outside processing; process_block(), the callback and reset() run on the audio thread and
// never allocate, lock or throw. One thread at a time; movable, not copyable.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "resonance_core/composite/core_records.h"
#include "resonance_core/frame/spectral_frame.h"
#include "spectral/stream/windowed_fft_stream.h"
#include "spectral/transforms/minimum_phase_plan.h"

namespace zrv::ferrin::composite {

class PreparedAudioCore {
public:
    // Owned copies of the per-bin tables; one sensitivity map per configured channel.
    struct OwnedMasks {
        std::vector<SpatialCoefficient> detailSmoothing;
        std::vector<SpatialCoefficient> baselineSmoothing;
        std::vector<float> attackRates;
        std::vector<float> releaseRates;
        std::vector<float> selectivity;
        std::vector<float> frequencyCorrection;
        std::array<std::vector<float>, 2> channelSensitivity;
    };

    // Everything one configuration needs. The owner (the vocal stage) drives `stream` directly,
    // may overwrite `parameters` between blocks and reads `statusBlock`. The stream's callback
    // context is this State, so it never moves once built.
    struct State {
        Configuration configuration{};
        LiveParameters parameters{};
        std::size_t bins = 0;
        OwnedMasks masks;
        std::vector<float> phaseWindow;
        frame::SpectralFrame frame;
        std::array<spectral::transforms::v2::MinimumPhasePlan<float>, 2> plans;
        std::array<std::vector<float>, 2> filterGains;
        std::array<std::vector<std::complex<float>>, 2> filterResponses;
        spectral::stream::WindowedFftStream<float> stream;
        StatusBlock statusBlock{};
    };

    PreparedAudioCore();
    ~PreparedAudioCore();
    PreparedAudioCore(PreparedAudioCore&&) noexcept;
    PreparedAudioCore& operator=(PreparedAudioCore&&) noexcept;
    PreparedAudioCore(const PreparedAudioCore&) = delete;
    PreparedAudioCore& operator=(const PreparedAudioCore&) = delete;

    // ok, invalid_configuration or missing_operator; no side effects.
    static CoreStatus validate_configuration(const Configuration& configuration) noexcept;
    static bool valid_masks(const Masks& masks, std::size_t bins, std::size_t channels) noexcept;
    static CoreStatus translate(spectral::stream::Status status) noexcept;

    // Validates everything, builds a complete new State and installs it only on ok; on any other
    // status (or an allocation exception) the previous State stays installed and untouched.
    CoreStatus prepare(const Configuration& configuration, const Assets& assets);

    // Silence: unity gains, no history, cleared status block. Configuration, tables and plans stay.
    void reset() noexcept;

    // Runs one block through the stream with the input as both main and side input. Without a
    // State: not_prepared. After a failure: stream_failed, without driving the stream. A stream
    // status other than ok is recorded in the status block; frame failures also set `failed`.
    CoreStatus process_block(std::span<const std::span<const float>> inputs,
                             std::span<const std::span<float>> outputs, std::size_t frames) noexcept;

    // The stream's frame callback; context is the State. Records every failure in the status
    // block and returns false for it. The side spectra must be finite, as the stream's forward
    // transforms leave them (they are not checked again here).
    static bool process_frame(void* context, const spectral::stream::SpectralFrame<float>& frame) noexcept;

    State* state() noexcept { return state_.get(); }
    const State* state() const noexcept { return state_.get(); }

private:
    std::unique_ptr<State> state_;
};

} // namespace zrv::ferrin::composite
