// Mapping of a normalized control value (0 ... 1) onto a parameter's display range, optionally through a
// forward callback (power ranges) and a display callback. Pure functions: no allocation, no exceptions,
// callable from any thread, including the audio thread.
#pragma once

#include <cstdint>

namespace zrv::ferrin::primitives {

// Maps a clamped normalized value onto the range; the two floats after the context are minimum and maximum.
using RangeForwardFunction = bool (*)(void* context, float minimum, float maximum, float normalized,
                                      float& value);
// Turns a mapped value into its display value; receives minimum, maximum, the value and the step.
using RangeDisplayFunction = bool (*)(void* context, float minimum, float maximum, float value, float step,
                                      float& display);

struct NormalizedRange {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    float skew = 1.0f;
    bool symmetric = false;
    bool hasForward = false;
    RangeForwardFunction forward = nullptr;
    void* forwardContext = nullptr;
    bool hasDisplay = false;
    RangeDisplayFunction display = nullptr;
    void* displayContext = nullptr;
};

enum class RangeStatus : std::uint32_t {
    ok = 0,
    nonFiniteInput = 1,
    invalidRange = 2,
    missingForward = 3,
    missingDisplay = 4,
    callbackFailed = 5,
    nonFiniteResult = 6,
};

// The plain (or forward-mapped) value of a normalized position; value is written only on ok.
RangeStatus convert_from_normalized(const NormalizedRange& range, float normalized, float& value) noexcept;

// The display value: converted, rounded half up to the step grid (when step > 0) and clamped to the range.
// display is written only on ok.
RangeStatus map_normalized_to_display_raw(const NormalizedRange& range, float normalized,
                                          float& display) noexcept;

} // namespace zrv::ferrin::primitives
