#include "resonance_core/curves/grouped_magnitude.h"

#include "resonance_core/curves/stage_response.h"

#include <algorithm>
#include <cmath>

namespace zrv::ferrin::curves {
namespace {

// DC value a section response is replaced with when it comes out NaN at the first frequency
// (a 0/0 at omega = 0). Shelves carry their gain down to DC; tilt's low shelf has the negated gain.
float repairValue(InternalType type, float gainDb) {
    if (type == InternalType::lowShelf) return std::exp(gainDb * 0.115129255f);
    if (type == InternalType::tilt) return std::exp(-gainDb * 0.115129255f);
    return 1.0f;
}

} // namespace

MagnitudeReport evaluateGroupedMagnitude(const Curve& curve, InternalType type, std::span<const float> frequencies,
                                         float sampleRate, std::span<float> out, ResponseOptions options) {
    MagnitudeReport report{};
    if (frequencies.size() != out.size()) {
        report.status = magnitudeLengthMismatch;
        return report;
    }
    if (curve.count >= 10) {
        report.status = magnitudeTooManyStages;
        return report;
    }
    if (options.flat) {
        std::fill(out.begin(), out.end(), 1.0f);
        report.written = out.size();
        return report;
    }

    const float replacement = repairValue(type, options.gainDb);
    const float radiansPerHz = 6.2831855f / sampleRate;
    const std::size_t count = static_cast<std::size_t>(curve.count);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (count == 0) {
            out[i] = 0.0f;
            continue;
        }
        const float omega = frequencies[i] * radiansPerHz;
        float product = 1.0f;
        float sum = 0.0f;
        for (std::size_t j = 0; j < count; ++j) {
            Complex32 h = stageResponse(curve.stages[j], omega);
            if (i == 0 && (std::isnan(h.re) || std::isnan(h.im))) {
                h = {replacement, 0.0f};
                ++report.repairedStages;
            }
            product *= magnitude(h);
            if (curve.groupEnd[j]) {
                sum += product;
                product = 1.0f;
            }
        }
        // Sections after the last group end scale the sum of the groups.
        if (count > 1 && !curve.groupEnd[count - 1]) sum *= product;
        out[i] = sum;
    }
    report.written = out.size();
    return report;
}

} // namespace zrv::ferrin::curves
