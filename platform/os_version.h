// The running operating system's version as (major, minor, patch): on Linux the first three numbers of
// the kernel release that uname reports ("6.1.0-18-amd64" is 6.1.0). Any thread; no allocation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zrv::platform {

using OsVersion = std::array<std::uint32_t, 3>;

// All zero when the release cannot be read.
OsVersion osVersion() noexcept;

// "6.1.0-18-amd64" -> 6.1.0, "5.10" -> 5.10.0, "6.8.0rc1" -> 6.8.0. All zero unless the text starts
// with a number followed by '.' and a second number, or when a number does not fit 32 bits.
OsVersion parseKernelRelease(std::string_view release) noexcept;

} // namespace zrv::platform
