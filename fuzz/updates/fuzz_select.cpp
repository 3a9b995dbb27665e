// Release selection: any bytes give one of the three codes, the same on every call, and the code never
// depends on anything past the byte limit the request enforces.
#include "updates/release_selection.h"

#include <cstdint>
#include <string_view>

namespace {

using namespace zrv::updates;

const Identity stableBuild{"tessel", {2, 0, 0}, 2, false};
const Identity betaBuild{"tessel", {0, 9, 0}, 5, true};
const Target linuxTarget{"linux", "vst3", "x86_64", {6, 1, 0}};
const Target macTarget{"macos", "au", "arm64", {14, 0, 0}};

void check(std::string_view bytes, const Identity& identity, const Target& target) {
    const int code = select(bytes, identity, target);
    if (code != resultNewerAvailable && code != resultUpToDate && code != resultFailed) __builtin_trap();
    if (select(bytes, identity, target) != code) __builtin_trap();
    if (bytes.size() > manifestByteLimit && code != resultFailed) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(bytes, stableBuild, linuxTarget);
    check(bytes, betaBuild, macTarget);
    return 0;
}
