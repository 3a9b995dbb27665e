/*
 * Multiplies seven curves bin by bin, limits the product softly and raises it to that bin's
 * exponent. In weighted mode each curve is first blended with 1 according to its weight for the
 * chosen direction, so a curve of weight 0 drops out. Lengths and direction are checked before the
 * first write.
 */
#include "resonance_core/curves/sensitivity.h"

#include "resonance_core/curves/harmonic_limit.h"

#include <algorithm>
#include <cmath>

namespace zrv::ferrin::curves {

int composeSensitivity(const SensitivityInputs& in, std::span<float> out) {
    if (in.exponents.size() != out.size()) return sensitivityLengthMismatch;
    for (const auto& curve : in.curves)
        if (curve.size() != out.size()) return sensitivityLengthMismatch;
    // A plain product never reads direction, so an odd value is rejected only in weighted mode.
    if (!in.plainProduct && in.direction > 1) return sensitivityInvalidDirection;

    const float cap = sourceCapScale();
    // A weight of 0.5 acts fully on both channels; 0 only for direction 0, 1 only for direction 1.
    std::array<float, sensitivityCurveCount> weights{};
    if (!in.plainProduct) {
        for (std::size_t k = 0; k < sensitivityCurveCount; ++k) {
            const float w = in.weights[k];
            // Weight 0.25 becomes 0.5 for direction 1 and 1 for direction 0.
            weights[k] = in.direction != 0 ? std::min(1.0f, 2.0f * w) : std::min(1.0f, 2.0f * (1.0f - w));
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        float product;
        if (in.plainProduct) {
            product = in.curves[0][i];
            for (std::size_t k = 1; k < sensitivityCurveCount; ++k) product *= in.curves[k][i];
        } else {
            // Blends from 1 toward the curve: value 2 at weight 0.5 gives 1.5.
            product = std::fma(in.curves[0][i], weights[0], 1.0f - weights[0]);
            for (std::size_t k = 1; k < sensitivityCurveCount; ++k)
                product *= std::fma(in.curves[k][i], weights[k], 1.0f - weights[k]);
        }
        // Keeps a negative base out of pow. With 0 as the first argument, max also turns a NaN
        // product into 0.
        const float value = std::max(0.0f, product);
        out[i] = std::pow(harmonicLimit(value, cap), in.exponents[i]);
    }
    return sensitivityOk;
}

} // namespace zrv::ferrin::curves
