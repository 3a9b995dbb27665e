// Comparison of the exact maths with the scalar library calls over ranges of float bit patterns.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "spectral/exact_math/exact_math.h"

namespace zrv::spectral::exact_math::testing {

// sin and cos are separate values because one sincos call yields both results while compare checks
// one output array per call.
enum class Function { log1p, exp, log, sin, cos };

inline const char* name(Function f) {
    switch (f) {
    case Function::log1p:
        return "log1pf";
    case Function::exp:
        return "expf";
    case Function::log:
        return "logf";
    case Function::sin:
        return "sincosf (sine)";
    case Function::cos:
        return "sincosf (cosine)";
    }
    return "?";
}

// Differences found, with the first few described.
struct Differences {
    // Counts differences beyond those described, so a run can report the full total with short
    // text.
    std::uint64_t count = 0;
    std::string first;

    void add(const char* what, float x, float y, float expected, float actual, bool hasY) {
        // The test uses the old count and then raises it, so differences 0 to 3 are described and
        // later ones only counted.
        if (count++ >= 4) return;
        std::ostringstream s;
        // hexfloat prints the exact value without decimal rounding. The bit pattern after it tells
        // apart values that print alike, such as two NaNs with different payloads.
        s << what << "(" << std::hexfloat << x;
        if (hasY) s << ", " << y;
        s << ") = " << expected << " (0x" << std::hex << std::bit_cast<std::uint32_t>(expected)
          << "), vector " << std::hexfloat << actual << " (0x" << std::hex
          << std::bit_cast<std::uint32_t>(actual) << "); ";
        first += s.str();
    }
    void merge(const Differences& other) {
        // This test must come before the counts are added, since it asks whether this object still
        // had room. The text can exceed four entries: merging 4 into 3 keeps all 7 descriptions.
        if (count < 4) first += other.first;
        count += other.count;
    }
};

// Compares bits rather than values: +0 and -0 differ, while two NaNs with the same payload are the
// same, which == would deny.
inline bool same(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Compares one function over `inputs` (any length, so the scalar tail is covered too).
inline void compare(Function f, std::span<const float> inputs, std::vector<float>& a, std::vector<float>& b,
                    Differences& d) {
    // a and b are scratch space owned by the caller, so repeated calls can reuse their storage.
    // The result under test ends up in a.
    a.resize(inputs.size());
    b.resize(inputs.size());
    switch (f) {
    case Function::log1p:
        log1p(inputs, a);
        break;
    case Function::exp:
        exp(inputs, a);
        break;
    case Function::log:
        log(inputs, a);
        break;
    case Function::sin:
    case Function::cos:
        // The output arguments are swapped for the cosine so that the requested half lands in a
        // and the loop below needs no special case.
        f == Function::sin ? sincos(inputs, a, b) : sincos(inputs, b, a);
        break;
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float x = inputs[i];
        float expected = 0.0f;
        switch (f) {
        case Function::log1p:
            // The argument is a float, so the single-precision overload is chosen and the result
            // isn't rounded from double.
            expected = std::log1p(x);
            break;
        case Function::exp:
            expected = std::exp(x);
            break;
        case Function::log:
            expected = std::log(x);
            break;
        case Function::sin:
            expected = std::sin(x);
            break;
        case Function::cos:
            expected = std::cos(x);
            break;
        }
        // The y of 0 is a filler and is not printed, because hasY is false.
        if (!same(expected, a[i])) d.add(name(f), x, 0.0f, expected, a[i], false);
    }
}

// Takes the exponents pairwise with the bases, so y needs at least as many elements as x.
inline void compare_pow(std::span<const float> x, std::span<const float> y, std::vector<float>& out,
                        Differences& d) {
    out.resize(x.size());
    pow(x, y, out);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float expected = std::pow(x[i], y[i]);
        if (!same(expected, out[i])) d.add("powf", x[i], y[i], expected, out[i], true);
    }
}

// Exercises the overload with one exponent for the whole array, which is a separate call from the
// pairwise one.
inline void compare_pow(std::span<const float> x, float y, std::vector<float>& out, Differences& d) {
    out.resize(x.size());
    pow(x, y, out);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float expected = std::pow(x[i], y);
        if (!same(expected, out[i])) d.add("powf", x[i], y, expected, out[i], true);
    }
}

// Exponents the resonance core passes to powf: the gain shaping's 3 d + 1 (4 at full depth), the
// linear mode's -depth / 2 and its per-bin selectivity of 0.5 ... 0.8.
inline constexpr float used_exponents[] = {4.0f, 2.5f, 3.0f * 0.1f + 1.0f, -0.5f, -0.35f, 0.5f, 0.65f, 0.8f};

} // namespace zrv::spectral::exact_math::testing
