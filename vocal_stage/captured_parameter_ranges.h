// The resonance core's 57 captured parameters in index order: identifier, display range, step and mapping
// kind. Constant data; readable from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv::ferrin::primitives {

struct CapturedParameterRange {
    std::uint32_t id;
    std::uint8_t bound;      // 1: may be bound to a range
    float minimum;
    float maximum;
    float step;              // display quantum; 0 = continuous
    float skew;              // exponent of the plain mapping
    std::uint8_t symmetric;  // plain mapping around the range centre
    std::uint32_t kind;      // 0 plain, 1 power (through a payload); anything else cannot be bound
    std::uint32_t displayKind;
};

inline constexpr std::size_t captured_parameter_count = 57;

namespace captured_detail {
constexpr CapturedParameterRange plain(std::uint32_t id, float minimum, float maximum, float step) {
    return {id, 1, minimum, maximum, step, 1.0f, 0, 0, 0};
}
constexpr CapturedParameterRange power(std::uint32_t id, float minimum, float maximum) {
    return {id, 1, minimum, maximum, 0.0f, 1.0f, 0, 1, 0};
}
} // namespace captured_detail

inline constexpr std::array<CapturedParameterRange, captured_parameter_count> captured_parameter_ranges = [] {
    using captured_detail::plain;
    using captured_detail::power;
    return std::array<CapturedParameterRange, captured_parameter_count>{{
        plain(0x42140DD5, 0.0f, 1.0f, 1.0f),      //  0
        plain(0x53516C9A, -1.0f, 5.0f, 1.0f),     //  1
        plain(0x297F5A6A, 0.0f, 1.0f, 1.0f),      //  2
        plain(0x003339A3, 0.0f, 1.0f, 1.0f),      //  3
        plain(0x05B0CAC3, -18.0f, 18.0f, 0.0f),   //  4 detection
        plain(0x225AD541, 0.0f, 10.0f, 0.0f),     //  5 detail
        plain(0x0D6568E5, 0.0f, 10.0f, 0.0f),     //  6 baseline
        plain(0x2C1EEE48, 0.0f, 10.0f, 0.0f),     //  7 attack
        plain(0x41012807, 0.0f, 10.0f, 0.0f),     //  8 release
        plain(0x10BC3B84, 0.0f, 1.0f, 1.0f),      //  9 node 0 enabled
        power(0x6BE50A2C, 0.707f, 10.0f),         // 10 node 0 Q
        power(0x52976EDD, 20.0f, 20000.0f),       // 11 node 0 frequency
        plain(0x54300057, 0.0f, 1.0f, 0.0f),      // 12 node 0 weight
        plain(0x529A9208, 0.0f, 3.0f, 1.0f),      // 13 node 0 type
        plain(0x10BCAFE3, 0.0f, 1.0f, 1.0f),      // 14 node 1 enabled
        power(0x544C477C, 20.0f, 20000.0f),       // 15 node 1 frequency
        plain(0x5452009B, -12.0f, 12.0f, 0.0f),   // 16 node 1 gain
        power(0x6BE50DED, 0.1f, 10.0f),           // 17 node 1 Q
        plain(0x68746F58, 0.0f, 1.0f, 0.0f),      // 18 node 1 weight
        plain(0x544F6AA7, 0.0f, 5.0f, 1.0f),      // 19 node 1 type
        plain(0x10BD2442, 0.0f, 1.0f, 1.0f),      // 20 node 2 enabled
        power(0x5601201B, 20.0f, 20000.0f),       // 21 node 2 frequency
        plain(0x5606D93A, -12.0f, 12.0f, 0.0f),   // 22 node 2 gain
        power(0x6BE511AE, 0.1f, 10.0f),           // 23 node 2 Q
        plain(0x7CB8DE59, 0.0f, 1.0f, 0.0f),      // 24 node 2 weight
        plain(0x56044346, 0.0f, 5.0f, 1.0f),      // 25 node 2 type
        plain(0x10BD98A1, 0.0f, 1.0f, 1.0f),      // 26 node 3 enabled
        power(0x57B5F8BA, 20.0f, 20000.0f),       // 27 node 3 frequency
        plain(0x57BBB1D9, -12.0f, 12.0f, 0.0f),   // 28 node 3 gain
        power(0x6BE5156F, 0.1f, 10.0f),           // 29 node 3 Q
        plain(0x10FD4D5A, 0.0f, 1.0f, 0.0f),      // 30 node 3 weight
        plain(0x57B91BE5, 0.0f, 5.0f, 1.0f),      // 31 node 3 type
        plain(0x10BE0D00, 0.0f, 1.0f, 1.0f),      // 32 node 4 enabled
        power(0x596AD159, 20.0f, 20000.0f),       // 33 node 4 frequency
        plain(0x59708A78, -12.0f, 12.0f, 0.0f),   // 34 node 4 gain
        power(0x6BE51930, 0.1f, 10.0f),           // 35 node 4 Q
        plain(0x2541BC5B, 0.0f, 1.0f, 0.0f),      // 36 node 4 weight
        plain(0x596DF484, 0.0f, 5.0f, 1.0f),      // 37 node 4 type
        plain(0x10BE815F, 0.0f, 1.0f, 1.0f),      // 38 node 5 enabled
        power(0x6BE51CF1, 0.707f, 10.0f),         // 39 node 5 Q
        power(0x5B1FA9F8, 20.0f, 20000.0f),       // 40 node 5 frequency
        plain(0x39862B5C, 0.0f, 1.0f, 0.0f),      // 41 node 5 weight
        plain(0x5B22CD23, 0.0f, 3.0f, 1.0f),      // 42 node 5 type
        plain(0x737ECCCB, 0.0f, 1.0f, 1.0f),      // 43
        plain(0x737E4322, 0.0f, 100.0f, 0.0f),    // 44 stereo link, percent
        plain(0x73822AB4, 0.0f, 1.0f, 0.0f),      // 45 channel depth balance
        plain(0x051791DB, 0.0f, 3.0f, 1.0f),      // 46
        plain(0x0E314709, 0.0f, 4.0f, 1.0f),      // 47
        plain(0x1787C37E, 0.0f, 2.0f, 1.0f),      // 48
        plain(0x20A178AC, 0.0f, 3.0f, 1.0f),      // 49
        plain(0x0001A65C, 0.0f, 100.0f, 0.0f),    // 50 mix, percent
        plain(0x00367422, 0.0f, 18.0f, 0.0f),     // 51 wet gain, dB
        plain(0x05B0BBB8, 0.0f, 1.0f, 1.0f),      // 52
        plain(0x2E186CE8, 0.0f, 1.0f, 1.0f),      // 53
        plain(0x1205B7CA, 0.0f, 1.0f, 1.0f),      // 54
        plain(0x4F2F5AB8, -24.0f, 24.0f, 0.0f),   // 55 detection gain, dB
        {0x62797073, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0, 0, 0}, // 56: never bindable
    }};
}();

} // namespace zrv::ferrin::primitives
