/*
 * Turns a normalized Amount into its display text and reads typed text back. Formatting rounds to
 * a whole number of tenths and builds the digits from that integer. Reading copies the input into
 * a char buffer, trims it, settles the word for the centre, strips an optional percent and plus
 * sign, and leaves the rest to mac_decimal::from_chars. Both directions work on char inside and
 * convert characters at the edge, so one body serves each character type.
 */
#include "face_common/knob_policy.h"

#include "face_common/mac_decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace zrv::monodial::knob_policy {
namespace {

constexpr std::size_t kFormatBuffer = 64;
constexpr std::size_t kParseLimit = 128; // texts of this many characters or more are refused

// Renders the plain Amount in tenths as "%+.0f" / "%+.1f" would in the "C" locale. Built from the integer
// so that a decimal-comma locale set by the host cannot change the characters.
std::size_t renderTenths(std::int64_t tenths, char* text) {
    std::size_t n = 0;
    text[n++] = tenths < 0 ? '-' : '+';
    const std::uint64_t magnitude = tenths < 0 ? static_cast<std::uint64_t>(-tenths) : static_cast<std::uint64_t>(tenths);
    const std::uint64_t whole = magnitude / 10;
    const std::uint64_t fraction = magnitude % 10;
    char digits[24];
    std::size_t count = 0;
    std::uint64_t rest = whole;
    // The test sits at the end so that a whole part of 0 still gives one digit: 5 tenths print as
    // +0.5.
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0) text[n++] = digits[--count];
    if (fraction != 0) {
        text[n++] = '.';
        text[n++] = static_cast<char>('0' + fraction);
    }
    text[n] = '\0';
    return n;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

} // namespace

template <typename CharT>
void format(double normalized, CharT* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return;
    double n = std::isfinite(normalized) ? normalized : 0.5;
    n = std::clamp(n, 0.0, 1.0);

    char text[kFormatBuffer];
    std::size_t length = 0;
    if (n == 0.5) {
        constexpr char kAuto[] = "Auto";
        length = sizeof(kAuto) - 1;
        std::copy(kAuto, kAuto + sizeof(kAuto), text);
    } else {
        const double v = (n * 200.0 - 100.0) * 10.0;
        // Rounds half away from zero. The constant is the largest double below 0.5; with 0.5
        // itself, a v just under 0.5 would be carried up to 1 by the addition. For 0.5625, v is
        // 125 and the text is +12.5.
        const double r = std::trunc(v + std::copysign(0.49999999999999994, v));
        // r is a whole number of tenths in -1000 ... 1000; -0 prints as +0.
        length = renderTenths(static_cast<std::int64_t>(r), text);
    }

    const std::size_t copied = std::min(length, capacity - 1);
    for (std::size_t i = 0; i < copied; ++i) out[i] = static_cast<CharT>(text[i]);
    out[copied] = CharT(0);
}

template <typename CharT>
bool parse(const CharT* text, double& normalized) noexcept {
    if (text == nullptr) return false;

    char buffer[kParseLimit];
    std::size_t length = 0;
    // The limit applies before trimming, so blanks count towards it, and a text without a
    // terminator is read for at most 128 characters.
    for (;; ++length) {
        if (length >= kParseLimit) return false;
        const CharT c = text[length];
        if (c == CharT(0)) break;
        using Unsigned = std::make_unsigned_t<CharT>;
        // Where char is signed, a byte above 127 is negative and would pass this test without the
        // unsigned cast.
        if (static_cast<Unsigned>(c) > 127u) return false;
        buffer[length] = static_cast<char>(c);
    }

    const char* begin = buffer;
    const char* end = buffer + length;
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;

    if (end - begin == 4) {
        constexpr char kAuto[] = "auto";
        if (std::equal(begin, end, kAuto, [](char a, char b) { return lower(a) == b; })) {
            normalized = 0.5;
            return true;
        }
    }
    if (end > begin && end[-1] == '%') {
        --end;
        while (end > begin && isBlank(end[-1])) --end;
    }
    if (end == begin) return false;
    // from_chars takes no plus sign, so it is dropped here; the second test keeps +-5 from being
    // read as -5.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-') return false;
    }

    double plain = 0.0;
    const auto [stop, error] = mac_decimal::from_chars(begin, end, plain);
    // Requiring stop to reach the end refuses leftovers such as 12,5 or 12abc, of which from_chars
    // reads only the 12.
    if (error != std::errc{} || stop != end || !std::isfinite(plain)) return false;
    normalized = normalizedFromPlain(plain);
    return true;
}

template void format<char16_t>(double, char16_t*, std::size_t) noexcept;
template void format<char>(double, char*, std::size_t) noexcept;
template void format<wchar_t>(double, wchar_t*, std::size_t) noexcept;
template bool parse<char16_t>(const char16_t*, double&) noexcept;
template bool parse<char>(const char*, double&) noexcept;

} // namespace zrv::monodial::knob_policy
