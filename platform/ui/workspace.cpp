/*
 * Checks an address by plain ASCII comparisons, independent of locale: the first colon ends the
 * scheme, and each side of it has its own loop and character set.
 */
#include "platform/ui/workspace.h"

#include <cstring>

namespace zrv::platform {

namespace {
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
} // namespace

bool isValidUrl(std::string_view s) noexcept {
    std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= s.size() || !isAlpha(s[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = s[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    static constexpr const char* other = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = colon + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // Both digits must lie inside the string: "a:%4" has size 4 and its "%" at 2, so 2 + 2
            // >= 4 rejects it.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        // strchr also finds the terminating zero of its list, so a NUL byte would pass without its
        // own test.
        if (!isAlpha(c) && !isDigit(c) && (c == '\0' || std::strchr(other, c) == nullptr)) return false;
    }
    return true;
}

} // namespace zrv::platform
