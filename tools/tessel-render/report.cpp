/*
 * Builds the JSON report from a finished render, or from a batch as an array in entry order. Both
 * forms share one object builder, so a batch entry that succeeded has the same fields as a single
 * report. Values without a meaningful number become null.
 */
#include "tools/tessel-render/report.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zrv::render {
namespace {

using Json = nlohmann::ordered_json;

// Rounded so the report stays readable; null for silence in dB.
Json rounded(double v, int digits) {
    if (!std::isfinite(v)) return nullptr;
    // For example, -6.0206 with 2 digits is scaled to -602.06, rounded to -602 and divided back to
    // -6.02.
    const double scale = std::pow(10.0, digits);
    return std::round(v * scale) / scale;
}

// Zero has no finite logarithm, so silence becomes null; 0.5 gives -6.02.
Json dbfs(double linear) {
    return linear > 0 ? rounded(20.0 * std::log10(linear), 2) : Json(nullptr);
}

Json levels(const std::vector<Levels>& list) {
    Json out = Json::array();
    for (const auto& l : list)
        out.push_back({{"peak", rounded(l.peak, 6)},
                       {"peakDbfs", dbfs(l.peak)},
                       {"rms", rounded(l.rms, 6)},
                       {"rmsDbfs", dbfs(l.rms)}});
    return out;
}

Json object(const Outcome& o) {
    const double duration = o.sampleRate > 0 ? static_cast<double>(o.frames) / o.sampleRate : 0.0;
    // Created as an array so that an empty list prints as [] and not null.
    Json bands = Json::array();
    for (const auto& b : o.bands)
        bands.push_back({{"centreHz", rounded(b.centreHz, 1)},
                         {"lowHz", rounded(b.lowHz, 1)},
                         {"highHz", rounded(b.highHz, 1)},
                         {"frames", b.frames},
                         {"largestCutDb", b.frames > 0 ? rounded(b.largestDb, 2) : Json(nullptr)},
                         {"meanCutDb", b.frames > 0 ? rounded(b.meanDb, 2) : Json(nullptr)}});
    // Speed is audio time over elapsed time, so 60 s rendered in 2.5 s gives 24.
    return {{"input", o.input},
            {"output", o.output},
            {"effect", o.effect},
            {"amount", o.amount},
            {"durationSeconds", rounded(duration, 6)},
            {"sampleRate", o.sampleRate},
            {"channels", o.channels},
            {"frames", o.frames},
            {"latencySamples", o.latency},
            {"sampleFormat", describe(o.format)},
            {"elapsedSeconds", rounded(o.elapsed, 3)},
            {"speed", o.elapsed > 0 ? rounded(duration / o.elapsed, 2) : Json(nullptr)},
            {"inputLevels", levels(o.inputLevels)},
            {"outputLevels", levels(o.outputLevels)},
            {"thirdOctaveBands", bands}};
}

} // namespace

std::string reportJson(const Outcome& outcome) {
    // File names can hold bytes that are not valid UTF-8; the replace handler substitutes them,
    // where the default one would throw.
    return object(outcome).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string reportJson(const std::vector<BatchEntry>& entries) {
    Json list = Json::array();
    for (const auto& e : entries) {
        // A failed entry carries only input and error, so a reader can tell it by the error key.
        if (e.outcome)
            list.push_back(object(*e.outcome));
        else
            list.push_back({{"input", e.input}, {"error", e.error}});
    }
    return list.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace zrv::render
