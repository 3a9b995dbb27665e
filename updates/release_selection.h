// Release selection: turns the bytes of a release manifest and the build's own identity into one result
// code: whether a newer release exists for the running platform, this build is confirmed up to date, or
// neither. Pure and synchronous; any thread; never throws (every failure is resultFailed).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zrv::updates {

// (major, minor, patch); compared lexicographically, component by component.
using Triplet = std::array<std::uint32_t, 3>;

struct Identity {
    std::string_view product; // lower-case slug, e.g. "tessel"
    Triplet version{};
    std::uint32_t sequence = 0; // release sequence number, never zero
    bool beta = false;
};

struct Target {
    std::string_view os;     // "linux", "macos", "windows"
    std::string_view format; // "vst3", "au", "lv2"
    std::string_view arch;   // "x86_64", "arm64"
    Triplet osVersion{};
};

// The codes the header shows.
inline constexpr int resultNewerAvailable = 2;
inline constexpr int resultUpToDate = 3;
inline constexpr int resultFailed = 4;

// Largest manifest body accepted, in bytes; the request stops reading past it.
inline constexpr std::size_t manifestByteLimit = 16384;

int select(std::string_view bytes, const Identity& identity, const Target& target) noexcept;

} // namespace zrv::updates
