// Composes the per-bin sensitivity map from seven curve magnitudes, their channel weights and the
// per-bin exponents. Writes into the caller's span; no allocation; runs at asset build time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zrv::ferrin::curves {

inline constexpr std::size_t sensitivityCurveCount = 7;

struct SensitivityInputs {
    std::array<std::span<const float>, sensitivityCurveCount> curves{};
    std::array<float, sensitivityCurveCount> weights{}; // each 0 … 1
    std::span<const float> exponents{};
    bool plainProduct = false; // multiply the curves as they are, ignoring the weights
    std::uint32_t direction = 0; // 0 or 1: which channel the weights are read for
};

inline constexpr int sensitivityOk = 0;
inline constexpr int sensitivityLengthMismatch = 1;
inline constexpr int sensitivityInvalidDirection = 2;

// 0 success, 1 a length differs from out, 2 invalid direction. Nothing is written on failure.
int composeSensitivity(const SensitivityInputs& inputs, std::span<float> out);

} // namespace zrv::ferrin::curves
