// The one text form of the Amount for every place that shows or reads it (host display and entry, the
// editor's entry field, the knob lettering): a signed number from -100 to +100 with one decimal at most,
// or "Auto" at the centre. ASCII only, independent of the user's locale. Any thread; never throws or allocates.
#pragma once

#include <cstddef>

namespace zrv::monodial::knob_policy {

// The plain Amount range the host sees (VST3 parameter, LV2 control port); the normalized Amount is
// (plain - kMinPlain) / (kMaxPlain - kMinPlain).
inline constexpr double kMinPlain = -100.0;
inline constexpr double kMaxPlain = 100.0;

// The normalized Amount of a finite plain value, clamped to 0 ... 1. Callers keep their last value for a
// non-finite one.
constexpr double normalizedFromPlain(double plain) noexcept {
    const double n = (plain - kMinPlain) / (kMaxPlain - kMinPlain);
    return n < 0.0 ? 0.0 : n > 1.0 ? 1.0 : n;
}

// The plain Amount of a normalized one (0 ... 1).
constexpr double plainFromNormalized(double normalized) noexcept {
    return kMinPlain + (kMaxPlain - kMinPlain) * normalized;
}

// Writes the text for a normalized Amount (non-finite reads as 0.5, clamped to 0 ... 1) into `out`, at most
// capacity - 1 characters and a terminator. Nothing when `out` is null or capacity is 0.
// Instantiated for char16_t, char and wchar_t.
template <typename CharT>
void format(double normalized, CharT* out, std::size_t capacity) noexcept;

// Reads a zero-terminated Amount text ("Auto", "-25 %", "+12.5", ...). True with the normalized value
// (clamped to 0 ... 1) in `normalized`; false leaves it unchanged. Instantiated for char16_t and char.
template <typename CharT>
bool parse(const CharT* text, double& normalized) noexcept;

} // namespace zrv::monodial::knob_policy
