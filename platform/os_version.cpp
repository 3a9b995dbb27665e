/*
 * Reads the kernel release through uname and parses up to three dotted numbers from its front,
 * ignoring what follows.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

namespace zrv::platform {

OsVersion parseKernelRelease(std::string_view release) noexcept {
    OsVersion version{};
    std::size_t at = 0;
    for (std::size_t part = 0; part < 3; ++part) {
        if (part > 0) {
            if (at >= release.size() || release[at] != '.') break;
            ++at;
        }
        const std::size_t first = at;
        std::uint64_t value = 0;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(release[at++] - '0');
            // Checked after each digit, so the 64-bit value cannot overflow before it is refused.
            if (value > 0xFFFFFFFFu) return {};
        }
        // A missing third number leaves the patch at 0: "6.8.x" gives 6.8.0, while "6.x" gives all
        // zeros.
        if (at == first) {
            if (part < 2) return {};
            break;
        }
        version[part] = static_cast<std::uint32_t>(value);
        if (part == 0 && (at >= release.size() || release[at] != '.')) return {};
    }
    return version;
}

OsVersion osVersion() noexcept {
    utsname names{};
    if (uname(&names) != 0) return {};
    return parseKernelRelease(names.release);
}

} // namespace zrv::platform
