// Every per-configuration table the spectral resonance core runs on: windows, overlap-add gain,
// per-bin smoothing and attack/release coefficients, selectivity, frequency correction and the two
// composed sensitivity maps. Built by `prepare` on the preparing thread (allocates, may take a
// while); never on the audio thread. The State is immutable between successful prepares.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "resonance_core/curves/curve.h"
#include "resonance_core/engine_assets/geometry.h"
#include "resonance_core/engine_assets/node_controls.h"
#include "resonance_core/engine_assets/physical_controls.h"
#include "resonance_core/primitives/spatial_coefficients.h"
#include "resonance_core/primitives/temporal_coefficients.h"

namespace zrv::ferrin::engine_assets {

// Results of `validate`, `build` and `prepare`.
struct AssetStatus {
    static constexpr int ok = 0;
    static constexpr int invalidGeometry = 2;
    static constexpr int invalidPhysicalControls = 3;
    static constexpr int invalidNodeControls = 4;
    static constexpr int invalidBinInput = 5;
    static constexpr int buildFailed = 6;
    static constexpr int outOfMemory = 7;
};

inline constexpr std::size_t nodeCount = 6;
// The six nodes plus the fixed presence bell.
inline constexpr std::size_t curveCount = 7;

using NodeArray = std::array<NodeControls, nodeCount>;

class EngineAssets {
public:
    // bins = N/2 + 1 throughout.
    struct Buffers {
        std::vector<float> analysisWindow;       // W: periodic Hann
        std::vector<float> fullWindow;           // N: periodic Hann
        std::vector<float> phaseWindow;          // N/2: the falling half of fullWindow
        std::vector<float> attackRates;          // bins
        std::vector<float> releaseRates;         // bins
        std::vector<float> baseSelectivity;      // bins
        std::vector<float> selectivity;          // bins: baseSelectivity blended toward 0.8
        std::vector<float> sensitivityExponents; // bins
        std::vector<float> frequencyAxis;        // bins, Hz
        std::vector<float> binInput;             // bins: copy of the bin input
        std::vector<float> frequencyCorrection;  // bins
        std::vector<primitives::SpatialCoefficient> detailSmoothing;   // bins
        std::vector<primitives::SpatialCoefficient> baselineSmoothing; // bins
        std::vector<primitives::TemporalCoefficients> temporal;        // bins
        std::array<std::vector<float>, curveCount> curveMagnitudes;    // bins each
        std::array<std::vector<float>, 2> sensitivity;                 // bins each, direction 0 and 1
        std::array<curves::Curve, curveCount> curves{};                // identity until built
        float outputGain = 0.0f; // 1 / (mean(analysisWindow) * overlap)

        // Sizes every vector for the geometry, zero-filled. Throws std::bad_alloc.
        void allocate(const Geometry& geometry);
    };

    struct State {
        Geometry geometry{};
        PhysicalControls physical{};
        NodeArray nodes{};
        Buffers buffers;
    };

    EngineAssets() = default;
    EngineAssets(EngineAssets&&) noexcept = default;
    EngineAssets& operator=(EngineAssets&&) noexcept = default;
    EngineAssets(const EngineAssets&) = delete;
    EngineAssets& operator=(const EngineAssets&) = delete;
    ~EngineAssets() = default;

    // Checks every input (0, 2, 3, 4 or 5); no side effects.
    static int validate(const Geometry& geometry, const PhysicalControls& physical, const NodeArray& nodes,
                        std::span<const float> binInput) noexcept;

    // Fills allocated buffers (0 or 6). Buffers sized for another geometry, or inputs `validate`
    // rejects, give 6 without writing anything.
    static int build(const Geometry& geometry, const PhysicalControls& physical, const NodeArray& nodes,
                     std::span<const float> binInput, Buffers& buffers);

    // Validates, builds a complete new State and installs it only on success (0); on any other
    // status the previous State stays installed untouched.
    int prepare(const Geometry& geometry, const PhysicalControls& physical, const NodeArray& nodes,
                std::span<const float> binInput);

    // Null until the first successful prepare.
    const State* state() const noexcept { return state_.get(); }
    bool prepared() const noexcept { return state_ != nullptr; }

private:
    std::unique_ptr<State> state_;
};

} // namespace zrv::ferrin::engine_assets
