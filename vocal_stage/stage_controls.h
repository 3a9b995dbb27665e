// The Tessel stage's fixed configuration of the resonance core: its settings over the captured factory
// values, and the physical and node control records derived from the resulting display values.
// Pure and allocation-free; called by TesselStage::prepare.
#pragma once

#include <array>
#include <cstddef>

#include "resonance_core/engine_assets/node_controls.h"
#include "resonance_core/engine_assets/physical_controls.h"
#include "vocal_stage/captured_parameter_ranges.h"

namespace zrv::sonvex {

// One display value per captured parameter, in index order.
using DisplayValues = std::array<float, ferrin::primitives::captured_parameter_count>;

struct StageSetting {
    std::size_t index;
    float normalized;
};

// Applied in this order over the factory values.
inline constexpr std::array<StageSetting, 8> stageSettings{{
    {4, 0.75f},  // detection: 9 dB
    {5, 0.6f},   // detail: 6
    {6, 0.65f},  // baseline: 6.5
    {7, 0.1f},   // attack: 1
    {8, 0.3f},   // release: 3
    {51, 0.0f},  // wet gain: 0 dB
    {55, 0.5f},  // detection gain: 0 dB
    {50, 0.0f},  // mix: 0 %, driven live by the stage
}};

struct StageControls {
    ferrin::engine_assets::PhysicalControls physical{};
    std::array<ferrin::engine_assets::NodeControls, 6> nodes{};
};

// The factory values with the stage's settings mapped onto their display ranges. False when a range
// cannot be bound or mapped; display is written only on success.
bool applyStageSettings(DisplayValues& display) noexcept;

// The core's control records from a display array. False when the display controls are out of range;
// controls is written only on success.
bool buildStageControls(const DisplayValues& display, StageControls& controls) noexcept;

} // namespace zrv::sonvex
