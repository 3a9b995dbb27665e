// Amount text reading: arbitrary bytes and UTF-16 units must be refused or give a value in 0 ... 1 whose
// printed text reads back to itself; the decimal reader never leaves its range.
#include "face_common/knob_policy.h"
#include "face_common/mac_decimal.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace zrv::monodial;

void checkValue(double value) {
    if (!(value >= 0.0 && value <= 1.0)) __builtin_trap();
    char text[64];
    knob_policy::format(value, text, sizeof text);
    if (std::strcmp(text, "+0") == 0) return; // reads as the centre, which prints "Auto"
    double back = -1.0;
    if (!knob_policy::parse(text, back)) __builtin_trap();
    char again[64];
    knob_policy::format(back, again, sizeof again);
    if (std::strcmp(text, again) != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* first = reinterpret_cast<const char*>(data);
    double number = 0.0;
    const auto result = mac_decimal::from_chars(first, first + size, number);
    if (result.ptr < first || result.ptr > first + size) __builtin_trap();

    const std::string bytes(first, size); // zero-terminated copy; embedded zeros end the text early
    double value = 0.5;
    if (knob_policy::parse(bytes.c_str(), value)) checkValue(value);

    std::vector<char16_t> units(size / 2 + 1, 0);
    if (size >= 2) std::memcpy(units.data(), data, size / 2 * 2);
    double value16 = 0.5;
    if (knob_policy::parse(units.data(), value16)) checkValue(value16);
    return 0;
}
