// The 64-bit FNV-1a hash the golden tests keep their bit-exact expectations in: samples and words are
// hashed byte by byte, least significant first. Header only; any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace zrv::testing {

struct Fnv1a {
    std::uint64_t value = 14695981039346656037ull;
    void bytes(std::uint64_t word, int count) {
        for (int i = 0; i < count; ++i) {
            value ^= (word >> (8 * i)) & 0xffu;
            value *= 1099511628211ull;
        }
    }
    void add(float x) { bytes(std::bit_cast<std::uint32_t>(x), 4); }
    void add(double x) { bytes(std::bit_cast<std::uint64_t>(x), 8); }
    void add(std::int64_t x) { bytes(static_cast<std::uint64_t>(x), 8); }
    void add(std::span<const float> values) {
        for (const float v : values) add(v);
    }
};

} // namespace zrv::testing
