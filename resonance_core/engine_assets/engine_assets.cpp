/*
 * Checks a full set of engine settings and precomputes the tables that depend on them: windows,
 * output gain, smoothing and time coefficients, and the sensitivity maps. prepare validates first,
 * then allocates a fresh State and lets build fill its buffers. The steps in build run in order of
 * dependency, since the curves need the frequency axis and the maps need the curves and exponents.
 * The new State replaces state_ only after everything has succeeded, so a failed call leaves the
 * earlier one in place.
 */
#include "resonance_core/engine_assets/engine_assets.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "resonance_core/curves/frequency_axis.h"
#include "resonance_core/curves/frequency_correction.h"
#include "resonance_core/curves/grouped_magnitude.h"
#include "resonance_core/curves/sensitivity.h"
#include "resonance_core/primitives/frequency_profiles.h"
#include "resonance_core/primitives/shape_design.h"

namespace zrv::ferrin::engine_assets {
namespace {

constexpr std::uint64_t maxFftSize = 131072;
constexpr std::uint64_t maxBlockLimit = 1048576;
constexpr std::uint32_t maxOverlap = 64;
constexpr std::uint32_t maxCurveOversampling = 64;
constexpr std::uint32_t maxPadFactor = 64;
constexpr std::size_t maxWindowValues = 2147483647;

// The fixed presence bell that joins the six nodes in both sensitivity maps.
constexpr float presenceHz = 4000.0f;
constexpr float presenceGainDb = 6.0f;
// Half is the weight at which composeSensitivity applies a curve fully in both directions, min(1,
// 2 * 0.5) = 1.
constexpr float presenceWeight = 0.5f;

// The isfinite test also rejects infinity, which a plain comparison with zero would let through.
bool positive(float x) { return std::isfinite(x) && x > 0.0f; }
bool positive(double x) { return std::isfinite(x) && x > 0.0; }
bool nonNegative(float x) { return std::isfinite(x) && x >= 0.0f; }
bool unit(float x) { return nonNegative(x) && x <= 1.0f; }

// Bins from DC to Nyquist inclusive: an fftSize of 4096 gives 2049.
std::size_t binCount(const Geometry& g) { return static_cast<std::size_t>(g.fftSize / 2 + 1); }

// The order of the tests matters: windowLength and hopSize are known to be non-zero and bounded
// before they are used as divisors. A valid set is fftSize 4096, windowLength 1024 and hopSize
// 256, which requires overlap 4 and padFactor 4.
bool validGeometry(const Geometry& g) {
    if (!positive(g.sampleRate)) return false;
    const std::uint64_t n = g.fftSize;
    // n & (n - 1) clears the lowest set bit, so it is zero only for a power of two: 4096 & 4095 is
    // 0, while 4098 & 4097 is 4096.
    if (n < 2 || n > maxFftSize || (n & (n - 1)) != 0) return false;
    // Limiting the window to half the transform means padFactor is at least 2 in any accepted
    // geometry.
    if (g.windowLength == 0 || g.windowLength > n / 2) return false;
    if (g.hopSize == 0 || g.hopSize > g.windowLength) return false;
    // The ratios between W, H and N are taken on their low 32 bits.
    const auto w32 = static_cast<std::uint32_t>(g.windowLength);
    const auto h32 = static_cast<std::uint32_t>(g.hopSize);
    const auto n32 = static_cast<std::uint32_t>(n);
    if (w32 % h32 != 0) return false;
    // overlap is redundant with the window and hop, so it has to agree with them exactly; build
    // divides the output gain by it.
    if (g.overlap > maxOverlap || g.overlap != w32 / h32) return false;
    if (!positive(g.binScale)) return false;
    if (g.curveOversampling < 1 || g.curveOversampling > maxCurveOversampling) return false;
    if (g.padFactor > maxPadFactor || n32 % w32 != 0 || g.padFactor != n32 / w32) return false;
    if (g.channels < 1 || g.channels > 2) return false;
    if (g.maxBlock < 1 || g.maxBlock > maxBlockLimit) return false;
    return g.firstFrame <= g.hopSize;
}

// Shapes, link, depths and mix lie in 0 to 1. The detection scale and gain may be zero, but the
// attack and release times and the wet gain may not.
bool validPhysical(const PhysicalControls& p) {
    return unit(p.detailShape) && unit(p.baselineShape) && unit(p.stereoLink) && unit(p.channelDepth[0]) &&
           unit(p.channelDepth[1]) && unit(p.mix) && nonNegative(p.detectionScale) &&
           nonNegative(p.detectionGain) && positive(p.attackMs) && positive(p.releaseMs) &&
           positive(p.wetGain) && p.mode <= 1;
}

// The type is compared as a raw byte, so a value without an enumerator is refused here. That
// matters because curves::generate would throw std::invalid_argument for it, and prepare catches
// only std::bad_alloc.
bool validNode(const NodeControls& node) {
    return static_cast<std::uint8_t>(node.type) <= static_cast<std::uint8_t>(curves::InternalType::lowPassQ) &&
           positive(node.frequency) && std::isfinite(node.gainDb) && positive(node.q) && unit(node.weight);
}

bool allFinite(std::span<const float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

bool allNonNegative(std::span<const float> values) {
    for (float v : values)
        if (!(v >= 0.0f)) return false; // NaN fails too
    return true;
}

// Periodic Hann window, computed in double and stored as float.
void fillHann(std::span<float> out) {
    // Dividing by the size rather than size - 1 makes the window periodic: four values are 0, 0.5,
    // 1, 0.5.
    const double step = 1.0 / static_cast<double>(out.size());
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>((1.0 - std::cos(static_cast<double>(i) * twoPi * step)) * 0.5);
}

// Must stay in step with Buffers::allocate. A buffer added there and written by build needs its
// size tested here too, since build indexes without further checks.
bool sizedFor(const Geometry& g, const EngineAssets::Buffers& b) {
    const std::size_t bins = binCount(g);
    const auto w = static_cast<std::size_t>(g.windowLength);
    const auto n = static_cast<std::size_t>(g.fftSize);
    bool ok = b.analysisWindow.size() == w && b.fullWindow.size() == n && b.phaseWindow.size() == n / 2;
    for (const std::vector<float>* v : {&b.attackRates, &b.releaseRates, &b.baseSelectivity, &b.selectivity,
                                        &b.sensitivityExponents, &b.frequencyAxis, &b.binInput,
                                        &b.frequencyCorrection, &b.sensitivity[0], &b.sensitivity[1]})
        ok = ok && v->size() == bins;
    for (const std::vector<float>& v : b.curveMagnitudes) ok = ok && v.size() == bins;
    return ok && b.detailSmoothing.size() == bins && b.baselineSmoothing.size() == bins &&
           b.temporal.size() == bins;
}

bool evaluateCurve(const curves::Curve& curve, curves::InternalType type, std::span<const float> axis,
                   float rate, std::span<float> out, curves::ResponseOptions options) {
    // A success status isn't enough; the report must also show that every bin was written.
    const curves::MagnitudeReport report = curves::evaluateGroupedMagnitude(curve, type, axis, rate, out, options);
    return report.status == curves::magnitudeOk && report.written == axis.size();
}

} // namespace

// Sizes and zeroes each table for the geometry, so build itself can write in place. Geometry
// should be validated first, because these sizes come straight from it. An allocation failure
// leaves as std::bad_alloc, which prepare turns into a status.
void EngineAssets::Buffers::allocate(const Geometry& g) {
    const std::size_t bins = binCount(g);
    const auto w = static_cast<std::size_t>(g.windowLength);
    const auto n = static_cast<std::size_t>(g.fftSize);
    analysisWindow.assign(w, 0.0f);
    fullWindow.assign(n, 0.0f);
    phaseWindow.assign(n / 2, 0.0f);
    for (std::vector<float>* v : {&attackRates, &releaseRates, &baseSelectivity, &selectivity,
                                  &sensitivityExponents, &frequencyAxis, &binInput, &frequencyCorrection,
                                  &sensitivity[0], &sensitivity[1]})
        v->assign(bins, 0.0f);
    for (std::vector<float>& v : curveMagnitudes) v.assign(bins, 0.0f);
    detailSmoothing.assign(bins, primitives::SpatialCoefficient{0.0f, 0.0f});
    baselineSmoothing.assign(bins, primitives::SpatialCoefficient{0.0f, 0.0f});
    temporal.assign(bins, primitives::TemporalCoefficients{0.0f, 0.0f, 0.0f, 0.0f});
}

int EngineAssets::validate(const Geometry& geometry, const PhysicalControls& physical, const NodeArray& nodes,
                           std::span<const float> binInput) noexcept {
    // Geometry goes first because the expected length of binInput is derived from it. When several
    // inputs are bad, the first failing group decides the status.
    if (!validGeometry(geometry)) return AssetStatus::invalidGeometry;
    if (!validPhysical(physical)) return AssetStatus::invalidPhysicalControls;
    for (const NodeControls& node : nodes)
        if (!validNode(node)) return AssetStatus::invalidNodeControls;
    if (binInput.size() != binCount(geometry) || binInput.data() == nullptr || !allFinite(binInput))
        return AssetStatus::invalidBinInput;
    return AssetStatus::ok;
}

// Fills buffers that already have the right sizes and reports any failure as buildFailed. Steps
// write as they go, so after a failure the buffers hold a mix of old and new values and should not
// be used.
int EngineAssets::build(const Geometry& g, const PhysicalControls& p, const NodeArray& nodes,
                        std::span<const float> binInput, Buffers& b) {
    constexpr int failed = AssetStatus::buildFailed;
    // build is public: refuse what prepare would never hand it rather than write out of bounds.
    if (validate(g, p, nodes, binInput) != AssetStatus::ok || !sizedFor(g, b)) return failed;

    // Windows.
    if (b.analysisWindow.empty() || b.analysisWindow.size() > maxWindowValues) return failed;
    fillHann(b.analysisWindow);
    fillHann(b.fullWindow);
    const std::size_t half = b.fullWindow.size() / 2;
    // Copies the falling half of the full window, starting at its peak: for fftSize 8 the values
    // are about 1, 0.854, 0.5 and 0.146.
    for (std::size_t i = 0; i < half; ++i) b.phaseWindow[i] = b.fullWindow[half + i];

    // Overlap-add gain of the analysis window at the configured overlap.
    if (g.overlap < 1 || !allFinite(b.analysisWindow)) return failed;
    float sum = 0.0f;
    for (float v : b.analysisWindow) sum += v;
    const float mean = sum / static_cast<float>(b.analysisWindow.size());
    // A window of length 1 passes validation, but its only Hann value is 0, so the mean is 0 and
    // the build stops here instead of dividing by it.
    if (!positive(mean)) return failed;
    // A Hann window averages about 0.5, so at overlap 4 the gain is (1 / 0.5) / 4 = 0.5, which
    // undoes the sum of the overlapping windows.
    const float gain = (1.0f / mean) / static_cast<float>(g.overlap);
    if (!std::isfinite(gain)) return failed;
    b.outputGain = gain;

    // Frequency smoothers.
    primitives::ShapeDesign sd{};
    // Must come before both smoother tables, which take their widths, caps, reference frequency
    // and exponent from sd.
    if (!primitives::design_shape({p.detailShape, p.baselineShape, p.mode}, sd)) return failed;
    const auto rate = static_cast<float>(g.sampleRate);
    if (!primitives::generate_spatial_coefficients(
            {g.binScale, sd.detailWidth, sd.referenceHz, rate, sd.widthExponent, sd.detailCap}, b.detailSmoothing))
        return failed;
    // Shares the reference frequency and width exponent with the detail smoother and differs only
    // in width and cap.
    if (!primitives::generate_spatial_coefficients(
            {g.binScale, sd.baselineWidth, sd.referenceHz, rate, sd.widthExponent, sd.baselineCap},
            b.baselineSmoothing))
        return failed;

    // Attack and release.
    const std::size_t bins = b.temporal.size();
    // The narrowing casts keep their values, because validation caps fftSize at 131072 and the
    // window at half of that.
    if (!primitives::generate_temporal_coefficients(
            {p.attackMs, p.releaseMs, p.mode, g.sampleRate, static_cast<std::int32_t>(g.windowLength),
             static_cast<std::int32_t>(g.overlap), static_cast<std::int32_t>(bins)},
            b.temporal))
        return failed;
    // Copies the two rates out of the coefficient structs into flat arrays, so this has to follow
    // the generator above.
    for (std::size_t k = 0; k < bins; ++k) {
        b.attackRates[k] = b.temporal[k].attackRate;
        b.releaseRates[k] = b.temporal[k].releaseRate;
    }

    // Selectivity and the sensitivity exponents.
    if (!primitives::generate_base_selectivity_profile(b.baseSelectivity)) return failed;
    if (!primitives::generate_sensitivity_frequency_exponents(g.sampleRate, b.sensitivityExponents)) return failed;
    const float keep = 1.0f - p.baselineShape;
    const float toward = 0.8f * p.baselineShape;
    // Blends the base profile toward a flat 0.8 as baselineShape rises. At 0.5 a base value of 1
    // becomes 1 * 0.5 + 0.4 = 0.9, and at 1 the profile is 0.8 in every bin.
    for (std::size_t k = 0; k < bins; ++k) b.selectivity[k] = b.baseSelectivity[k] * keep + toward;

    // Frequency axis and correction.
    curves::buildFrequencyAxis(g.sampleRate, b.frequencyAxis);
    // Kept as a copy in the buffers and then used as the per-bin omega, in radians per sample, for
    // the correction's bell.
    for (std::size_t k = 0; k < bins; ++k) b.binInput[k] = binInput[k];
    if (!curves::buildFrequencyCorrection(g.sampleRate, b.binInput, b.frequencyCorrection)) return failed;

    // Curves are designed at the oversampled rate, which keeps the tangent and sine warping small
    // across the audible band, and evaluated at the real bin frequencies with the same rate.
    const float virtualRate = curves::virtualRate(rate, static_cast<int>(g.curveOversampling));
    // A finite sample rate can still overflow to infinity when narrowed to float or multiplied, so
    // the result is tested before any curve uses it.
    if (!positive(virtualRate)) return failed;

    curves::SensitivityInputs inputs;
    for (std::size_t k = 0; k < nodeCount; ++k) {
        const NodeControls& node = nodes[k];
        // Curves are designed for disabled nodes as well, so b.curves has an entry for each node
        // whatever its state.
        b.curves[k] = curves::generate(node.type, {node.frequency, node.gainDb, node.q, virtualRate});
        // A disabled node is evaluated as flat, giving magnitude 1 in every bin. That is neutral
        // in both product modes, since blending 1 with 1 at any weight is still 1.
        if (!evaluateCurve(b.curves[k], node.type, b.frequencyAxis, virtualRate, b.curveMagnitudes[k],
                           {!node.enabled, node.gainDb}))
            return failed;
        inputs.weights[k] = node.weight;
    }
    // Mode 0 uses the lower quality and so a slightly wider presence bell.
    const float presenceQ = p.mode == 0 ? 0.8f : 1.0f;
    // Slot 6 comes after the six nodes in the curves, magnitudes and weights, and the three must
    // use the same index.
    b.curves[6] = curves::generate(curves::InternalType::peak, {presenceHz, presenceGainDb, presenceQ, virtualRate});
    if (!evaluateCurve(b.curves[6], curves::InternalType::peak, b.frequencyAxis, virtualRate, b.curveMagnitudes[6],
                       {false, presenceGainDb}))
        return failed;
    inputs.weights[6] = presenceWeight;

    // Sensitivity maps: with one channel the plain product, else one map per channel direction.
    for (std::size_t k = 0; k < curveCount; ++k) inputs.curves[k] = b.curveMagnitudes[k];
    inputs.exponents = b.sensitivityExponents;
    inputs.plainProduct = g.channels == 1;
    // Both maps are filled even for one channel; the plain product ignores direction, so the two
    // are then identical.
    for (std::uint32_t direction = 0; direction < 2; ++direction) {
        inputs.direction = direction;
        if (curves::composeSensitivity(inputs, b.sensitivity[direction]) != curves::sensitivityOk) return failed;
    }

    // Extreme settings can overflow somewhere above; nothing non-finite leaves the builder.
    for (const std::vector<float>* v :
         {&b.analysisWindow, &b.fullWindow, &b.phaseWindow, &b.attackRates, &b.releaseRates, &b.baseSelectivity,
          &b.selectivity, &b.sensitivityExponents, &b.frequencyAxis, &b.binInput, &b.frequencyCorrection,
          &b.sensitivity[0], &b.sensitivity[1]})
        if (!allFinite(*v)) return failed;
    for (const std::vector<float>& v : b.curveMagnitudes)
        if (!allNonNegative(v)) return failed;
    if (!allNonNegative(b.sensitivity[0]) || !allNonNegative(b.sensitivity[1])) return failed;
    if (!positive(b.outputGain)) return failed;
    return AssetStatus::ok;
}

// Returns the validation status unchanged when the input is bad. On any failure state_ is left
// untouched, because the work happens in a local State that is destroyed on return.
int EngineAssets::prepare(const Geometry& geometry, const PhysicalControls& physical, const NodeArray& nodes,
                          std::span<const float> binInput) {
    const int status = validate(geometry, physical, nodes, binInput);
    if (status != AssetStatus::ok) return status;

    std::unique_ptr<State> next;
    // Covers the State and all its vectors, so running out of memory at any point becomes a status
    // rather than an exception.
    try {
        next = std::make_unique<State>();
        next->geometry = geometry;
        next->buffers.allocate(geometry);
        // build validates the same arguments again; the repeat is there for direct callers.
        if (build(geometry, physical, nodes, binInput, next->buffers) != AssetStatus::ok)
            return AssetStatus::buildFailed;
    } catch (const std::bad_alloc&) {
        return AssetStatus::outOfMemory;
    }
    // The controls are stored beside the tables built from them, so the State that gets installed
    // describes one consistent set of settings.
    next->physical = physical;
    next->nodes = nodes;
    state_ = std::move(next);
    return AssetStatus::ok;
}

} // namespace zrv::ferrin::engine_assets
