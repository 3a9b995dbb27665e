/*
 * Weights each bin by a power law of its frequency, softly limited, times the magnitude of a bell
 * designed once per call. The frequency for the power law comes from the index, but the bell is
 * read at the omega supplied by the caller.
 */
#include "resonance_core/curves/frequency_correction.h"

#include "resonance_core/curves/harmonic_limit.h"
#include "resonance_core/curves/section_designs.h"
#include "resonance_core/curves/stage_response.h"

#include <cmath>

namespace zrv::ferrin::curves {
namespace {

// The gain of 3 is a linear amplitude, about 9.5 dB, not decibels.
RawStage presenceBell(double sampleRate) { return peak(sampleRate, 8000.0, 1.0, 3.0f); }

float correctionAt(const RawStage& bell, std::size_t index, std::size_t count, double sampleRate, float omega) {
    if (index == 0) return 0.0f;
    // Bin frequency in units of 2 kHz.
    const float units = static_cast<float>(static_cast<double>(count) * (2000.0 / (sampleRate * 0.5)));
    // With 4097 bins at 48000 Hz, units is about 341.4, so bin 341 gives x close to 1, meaning 2
    // kHz.
    const float x = static_cast<float>(index) / units;
    return std::pow(harmonicLimit(x, sourceCapScale()), 0.87f) * magnitude(stageResponse(bell, omega));
}

} // namespace

float frequencyCorrectionAt(std::size_t index, std::size_t count, double sampleRate, float omega) {
    return correctionAt(presenceBell(sampleRate), index, count, sampleRate, omega);
}

bool buildFrequencyCorrection(double sampleRate, std::span<const float> omegas, std::span<float> out) {
    if (omegas.size() != out.size()) return false;
    if (out.empty()) return true;
    const RawStage bell = presenceBell(sampleRate);
    out[0] = 0.0f;
    for (std::size_t i = 1; i < out.size(); ++i) out[i] = correctionAt(bell, i, out.size(), sampleRate, omegas[i]);
    return true;
}

} // namespace zrv::ferrin::curves
