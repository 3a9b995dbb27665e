// Constants of the twelve power (logarithmic) captured ranges, read by forward_power_callback as its
// context: power p, scale s, offset o and base b, giving b^((t^p)*s + o). Constant data.
#pragma once

#include <array>
#include <cstdint>

namespace zrv::ferrin::primitives {

struct CapturedPowerRangePayload {
    std::uint32_t id;
    float constants[4]; // p, s, o, b
};

namespace captured_detail {
inline constexpr float e = 2.71828175f;
inline constexpr float frequencyScale = 6.9077549f;   // ln 1000: 20 ... 20000
inline constexpr float frequencyOffset = 2.99573231f; // ln 20
inline constexpr float wideQScale = 4.60517025f;      // ln 100: 0.1 ... 10
inline constexpr float wideQOffset = -2.30258512f;    // ln 0.1
inline constexpr float narrowQScale = 2.64930964f;    // 0.707 ... 10
inline constexpr float narrowQOffset = -0.3467246f;
} // namespace captured_detail

inline constexpr std::array<CapturedPowerRangePayload, 12> captured_power_range_payloads = [] {
    using namespace captured_detail;
    return std::array<CapturedPowerRangePayload, 12>{{
        {0x6BE50A2C, {1.0f, narrowQScale, narrowQOffset, e}},
        {0x52976EDD, {1.0f, frequencyScale, frequencyOffset, e}},
        {0x544C477C, {1.0f, frequencyScale, frequencyOffset, e}},
        {0x6BE50DED, {1.0f, wideQScale, wideQOffset, e}},
        {0x5601201B, {1.0f, frequencyScale, frequencyOffset, e}},
        {0x6BE511AE, {1.0f, wideQScale, wideQOffset, e}},
        {0x57B5F8BA, {1.0f, frequencyScale, frequencyOffset, e}},
        {0x6BE5156F, {1.0f, wideQScale, wideQOffset, e}},
        {0x596AD159, {1.0f, frequencyScale, frequencyOffset, e}},
        {0x6BE51930, {1.0f, wideQScale, wideQOffset, e}},
        {0x6BE51CF1, {1.0f, narrowQScale, narrowQOffset, e}},
        {0x5B1FA9F8, {1.0f, frequencyScale, frequencyOffset, e}},
    }};
}();

} // namespace zrv::ferrin::primitives
