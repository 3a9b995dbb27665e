// Helpers shared by the transform tests: running a check on each butterfly path, and bit-exact
// comparison of float data.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "spectral/transforms/detail/lane_dispatch.h"

namespace zrv::spectral::transforms::test {

// Forces the 4-lane butterflies for its lifetime.
class FourLanePath {
public:
    FourLanePath() { detail::force_four_lane_path(true); }
    ~FourLanePath() { detail::force_four_lane_path(false); }
    FourLanePath(const FourLanePath&) = delete;
    FourLanePath& operator=(const FourLanePath&) = delete;
};

// Runs `check` on the 8-lane path (when the processor has AVX2) and on the 4-lane path; the
// argument names the path for failure messages.
inline void on_each_path(const std::function<void(const std::string&)>& check) {
    if (detail::eight_lane_path_active()) {
        check("8-lane");
    }
    FourLanePath force;
    EXPECT_FALSE(detail::eight_lane_path_active());
    check("4-lane");
}

inline std::uint32_t bits_of(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace zrv::spectral::transforms::test
