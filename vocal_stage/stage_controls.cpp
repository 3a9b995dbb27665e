/*
 * Overlays a fixed list of normalised settings on an array of display values, then turns that
 * array into the control records of the resonance core. applyStageSettings runs first, on the
 * factory values, and buildStageControls reads its result; both address the array by captured
 * index, so they depend on one index order. Each fills a local copy and assigns its output last,
 * so a failure leaves the caller's data unchanged.
 */
#include "vocal_stage/stage_controls.h"

#include <cmath>
#include <cstdint>

#include "resonance_core/curves/internal_type.h"
#include "resonance_core/primitives/display_controls.h"
#include "resonance_core/primitives/normalized_range.h"
#include "vocal_stage/bound_captured_range.h"
#include "vocal_stage/factory_bits.h"
#include "vocal_stage/range_ids.h"

namespace zrv::sonvex {
namespace {

using ferrin::curves::InternalType;
using ferrin::curves::publicMenuTypes;
namespace primitives = ferrin::primitives;

// The float nearest ln 10 / 20.
constexpr float decibelToNatural = 0.115129255f;

// Integer part toward zero; anything not representable maps to a type the asset builder rejects.
InternalType truncatedType(float value, int offset) {
    // NaN and infinities fail the range test below, which keeps the cast to int defined. With
    // offset 4, a value of 1.0 gives type 5, while -5.0 gives -1 and so 0xFF.
    const float whole = std::trunc(value);
    if (!(whole >= -64.0f && whole <= 64.0f)) return static_cast<InternalType>(0xFF);
    const int type = static_cast<int>(whole) + offset;
    if (type < 0 || type > 0xFF) return static_cast<InternalType>(0xFF);
    return static_cast<InternalType>(type);
}

// Menu values truncate toward zero; negative, NaN and anything above 5 select the last entry.
InternalType menuType(float value) {
    // Truncation comes first, so -0.5 becomes -0, passes the test and selects entry 0.
    const float whole = std::trunc(value);
    if (!(whole >= 0.0f && whole <= 5.0f)) return publicMenuTypes[5];
    return publicMenuTypes[static_cast<std::size_t>(whole)];
}

ferrin::engine_assets::NodeControls node(float enabled, InternalType type, float frequency, float gainDb,
                                         float q, float weight) {
    ferrin::engine_assets::NodeControls n{};
    n.enabled = enabled >= 0.5f;
    n.type = type;
    n.frequency = frequency;
    n.gainDb = gainDb;
    n.q = q;
    n.weight = weight;
    return n;
}

} // namespace

bool applyStageSettings(DisplayValues& display) noexcept {
    DisplayValues values = display;
    for (const StageSetting& setting : stageSettings) {
        primitives::NormalizedRange range;
        if (!primitives::make_bound_captured_range(primitives::range_ids[setting.index], range)) return false;
        float mapped = 0.0f;
        if (primitives::map_normalized_to_display_raw(range, setting.normalized, mapped) !=
            primitives::RangeStatus::ok)
            return false;
        values[setting.index] = mapped;
    }
    display = values;
    return true;
}

bool buildStageControls(const DisplayValues& d, StageControls& controls) noexcept {
    primitives::CoreControlScalars scalars;
    if (!primitives::transform_display_controls({d[4], d[5], d[6], d[7], d[8], d[50]}, scalars)) return false;

    StageControls built;
    ferrin::engine_assets::PhysicalControls& p = built.physical;
    p.detectionScale = scalars.detectionScale;
    p.detailShape = scalars.detailShape;
    p.baselineShape = scalars.baselineShape;
    p.attackMs = scalars.attackMs;
    p.releaseMs = scalars.releaseMs;
    p.mode = 0;
    p.stereoLink = d[44] * 0.01f;
    // Decibels become linear gain as exp(dB * ln 10 / 20): 0 dB gives 1, 6 dB about 1.995.
    p.detectionGain = std::exp(d[55] * decibelToNatural);
    // At 0.5 both channels get depth 1; at 0.25 the first is capped at 1 and the second falls to
    // 0.5.
    p.channelDepth = {std::fmin(2.0f * (1.0f - d[45]), 1.0f), std::fmin(2.0f * d[45], 1.0f)};
    p.mix = scalars.mix;
    p.wetGain = std::exp(d[51] * decibelToNatural);
    p.deltaListen = false;

    // Node 0 is the high-pass node, nodes 1 ... 4 are parametric, node 5 is the low-pass node.
    built.nodes[0] = node(d[9], truncatedType(d[13], 4), d[11], 0.0f, d[10], d[12]);
    // Nodes 1 ... 4 take six values each, gain before q and type last. The end nodes take five,
    // with q ahead of frequency and no gain, so the index patterns differ.
    built.nodes[1] = node(d[14], menuType(d[19]), d[15], d[16], d[17], d[18]);
    built.nodes[2] = node(d[20], menuType(d[25]), d[21], d[22], d[23], d[24]);
    built.nodes[3] = node(d[26], menuType(d[31]), d[27], d[28], d[29], d[30]);
    built.nodes[4] = node(d[32], menuType(d[37]), d[33], d[34], d[35], d[36]);
    built.nodes[5] = node(d[38], truncatedType(d[42], 0), d[40], 0.0f, d[39], d[41]);

    controls = built;
    return true;
}

} // namespace zrv::sonvex
