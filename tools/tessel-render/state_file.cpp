/*
 * Checks a byte buffer against the saved-state layout and returns the first problem as a phrase,
 * or an empty string when it finds none. The tests go from the outside in: magic, shortest length,
 * version, exact length, then the field values. That order matters, because each read relies on
 * the length tests before it.
 */
#include "tools/tessel-render/state_file.h"

#include <cmath>
#include <cstring>

namespace zrv::render {
namespace {

// Needs at + 3 inside the buffer, which the caller checks. Bytes 01 02 00 00 give 0x0201, or 513.
std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

std::string stateProblem(const std::vector<std::uint8_t>& bytes) {
    const auto size = std::to_string(bytes.size());
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "ZRB1", 4) != 0)
        return "it is not a saved state of this effect (it does not start with \"ZRB1\")";
    if (bytes.size() < 12) return "it is cut short: " + size + " bytes, a state has 12 or 20";
    const std::uint32_t version = word(bytes, 4);
    if (version != 1 && version != 2)
        return "it is state version " + std::to_string(version) + "; this effect reads versions 1 and 2";
    const std::size_t expected = version == 1 ? 12 : 20;
    if (bytes.size() != expected)
        return "version " + std::to_string(version) + " states have " + std::to_string(expected) +
               " bytes, this one has " + size;
    if (word(bytes, 8) > 1) return "its Bypass field is " + std::to_string(word(bytes, 8)) + " (0 or 1)";
    if (version == 2) {
        double amount = 0.0;
        std::memcpy(&amount, bytes.data() + 12, sizeof amount); // x86-64 is little-endian, as the file
        // NaN makes both comparisons false, so the range tests alone would accept it; isfinite
        // refuses it first.
        if (!std::isfinite(amount) || amount < 0.0 || amount > 1.0)
            return "its Amount field is outside 0 ... 1 (normalized)";
    }
    return {};
}

} // namespace zrv::render
