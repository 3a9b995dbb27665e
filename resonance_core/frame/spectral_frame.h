// Per-frame resonance detector: measures each channel's analysis spectrum, smooths it across
// frequency and time, follows the narrow peaks above the broad envelope with per-bin attack and
// release and turns them into per-bin gains in 0 ... 1. prepare() allocates and may throw;
// process() and reset() run on the audio thread, never allocate or throw. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "resonance_core/frame/frame_records.h"

namespace zrv::ferrin::frame {

class SpectralFrame {
public:
    // Per-channel vectors, each N/2 + 1 floats. The *Prev/*Next pairs and gains/work exchange
    // their buffers at the end of every successful frame.
    struct Lane {
        std::vector<float> smoothedPrev; // smoothed magnitude of the previous frame
        std::vector<float> smoothedNext; // this frame's smoothed magnitude
        std::vector<float> followerPrev; // follower output of the previous frame
        std::vector<float> followerNext; // this frame's follower output
        std::vector<float> gains;        // the latest successful frame's gains
        std::vector<float> work;         // working vector; receives this frame's gains
        std::vector<float> rawLevel;     // raw magnitude of this frame
        std::vector<float> linkedLevel;  // stereo-linked magnitude of this frame
    };

    // process() results.
    static constexpr int ok = 0;
    static constexpr int not_prepared = 1;
    static constexpr int missing_operator = 2;
    static constexpr int invalid_inputs = 3;
    static constexpr int operator_failed = 4;
    static constexpr int non_finite_value = 5;

    // Throws std::invalid_argument("invalid spectral frame geometry") for a bad geometry; on that
    // or an allocation failure the frame is left exactly as it was. On success the frame is reset.
    void prepare(const Geometry& geometry);

    // Unity gains, no smoothed or followed history, for the configured channels.
    void reset() noexcept;

    bool valid_inputs(std::span<const Channel> channels, const Parameters& parameters,
                      const Arrays& arrays) const noexcept;

    // What a caller may vouch for instead of having it checked in every frame.
    enum class Vouched {
        nothing,
        // The arrays and the sensitivity maps passed valid_inputs' value rules when they were set up and
        // cannot have changed since, and every spectrum is finite (as a forward transform that succeeded
        // leaves it). Sizes and parameters are still checked.
        tables_and_spectra,
    };

    // 0 on success, when lane(c).gains holds this frame's gains. On 4 or 5 the lanes are partly
    // updated but gains still holds the previous frame's gains.
    int process(std::span<const Channel> channels, const Parameters& parameters, const Arrays& arrays,
                const Operators& operators, Vouched vouched = Vouched::nothing) noexcept;

    bool prepared() const noexcept { return prepared_; }
    const Geometry& geometry() const noexcept { return geometry_; }
    std::size_t bins() const noexcept { return bins_; }
    float time_constant() const noexcept { return timeConstant_; }
    const Lane& lane(std::size_t channel) const noexcept { return lanes_[channel]; }
    std::span<const float> gains(std::size_t channel) const noexcept { return lanes_[channel].gains; }

private:
    // valid_inputs without the value rules of the tables and the spectra.
    bool valid_shapes_and_parameters(std::span<const Channel> channels, const Parameters& parameters,
                                     const Arrays& arrays) const noexcept;
    // True when channel 1 would repeat channel 0 bit for bit (see process()).
    bool second_channel_repeats_first(std::span<const Channel> channels, const Parameters& parameters,
                                      const Operators& operators) const noexcept;
    // True when channel 1's detection would repeat channel 0's, given equal linked levels.
    bool second_detection_repeats_first(std::span<const Channel> channels, const Parameters& parameters,
                                        const Operators& operators) const noexcept;

    Geometry geometry_{};
    std::size_t bins_ = 0;
    float timeConstant_ = 0.0f;           // per-frame decay of the smoothed magnitude (10 % in 50 ms)
    float timeConstantComplement_ = 0.0f; // 1 - timeConstant_
    bool prepared_ = false;
    std::array<Lane, 2> lanes_;
    std::vector<float> mid_;
    std::vector<float> smoothingTemp_;
    std::vector<float> rises_;
    std::vector<float> falls_;
    // One baseline per channel, so the two channels' smoothers can run side by side.
    std::array<std::vector<float>, 2> baseline_;
};

} // namespace zrv::ferrin::frame
