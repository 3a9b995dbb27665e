// Factory display value of each captured parameter, in the index order of captured_parameter_ranges.
// Constant data.
#pragma once

#include "vocal_stage/captured_parameter_ranges.h"

#include <array>

namespace zrv::ferrin::primitives {

inline constexpr std::array<float, captured_parameter_count> factory_bits = {
    0.0f,    -1.0f,   0.0f,    0.0f,    3.0f,   4.6f,  3.6f,  1.0f,  0.0f,  // 0 ... 8
    1.0f,    0.707f,  450.0f,  0.5f,    1.0f,                           // 9 ... 13  node 0
    1.0f,    1000.0f, 0.0f,    1.0f,    0.5f,   1.0f,                   // 14 ... 19 node 1
    1.0f,    2500.0f, 0.0f,    1.0f,    0.5f,   1.0f,                   // 20 ... 25 node 2
    1.0f,    5000.0f, 6.0f,    1.0f,    0.5f,   1.0f,                   // 26 ... 31 node 3
    1.0f,    8000.0f, 0.0f,    1.0f,    0.5f,   1.0f,                   // 32 ... 37 node 4
    1.0f,    0.707f,  16000.0f, 0.5f,   1.0f,                           // 38 ... 42 node 5
    0.0f,    100.0f,  0.5f,    3.0f,    4.0f,   0.0f,  1.0f,            // 43 ... 49
    100.0f,  0.0f,    0.0f,    0.0f,    0.0f,   0.0f,  0.0f,            // 50 ... 56
};

} // namespace zrv::ferrin::primitives
