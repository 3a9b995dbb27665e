/*
 * Finds the longest decimal number at the start of a character range with a hand-written scan,
 * then converts exactly that stretch with strtod_l. The scan settles the syntax, which keeps out
 * forms strtod_l would also take, such as leading blanks, hexadecimal, inf and nan. One locale
 * handle is shared by the calls.
 */
#include "face_common/mac_decimal.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace zrv::monodial::mac_decimal {
namespace {

constexpr std::ptrdiff_t kMaxLength = 127;

// Created on first use, kept for the life of the module, freed when it unloads.
class NumericLocale {
public:
    NumericLocale() : handle(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))) {}
    ~NumericLocale() {
        if (handle != static_cast<locale_t>(nullptr)) freelocale(handle);
    }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    locale_t handle;
};

locale_t numericLocale() {
    static NumericLocale locale;
    return locale.handle;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::from_chars_result from_chars(const char* first, const char* last, double& value) noexcept {
    if (first == nullptr || last == nullptr || last <= first) return {first, std::errc::invalid_argument};

    const char* p = first;
    if (*p == '-') ++p;
    const char* digitsStart = p;
    while (p < last && isDigit(*p)) ++p;
    bool anyDigit = p > digitsStart;
    if (p < last && *p == '.') {
        const char* fraction = p + 1;
        const char* q = fraction;
        while (q < last && isDigit(*q)) ++q;
        // 5. and .5 both count as numbers, a lone point does not.
        if (anyDigit || q > fraction) {
            anyDigit = true;
            p = q;
        }
    }
    if (!anyDigit) return {first, std::errc::invalid_argument};

    if (p < last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < last && (*q == '+' || *q == '-')) ++q;
        const char* exponentDigits = q;
        while (q < last && isDigit(*q)) ++q;
        // An e without digits after it is left unread: 5e+ gives 5, ending at the e.
        if (q > exponentDigits) p = q;
    }

    const char* end = p;
    const std::ptrdiff_t length = end - first;
    if (length > kMaxLength) return {end, std::errc::result_out_of_range};

    const locale_t locale = numericLocale();
    if (locale == static_cast<locale_t>(nullptr)) return {first, std::errc::invalid_argument};

    // strtod_l needs a terminator, which the caller's range need not have.
    char buffer[kMaxLength + 1];
    std::memcpy(buffer, first, static_cast<std::size_t>(length));
    buffer[length] = '\0';

    // A range error is told apart through errno, so it is cleared first; the caller's value is put
    // back afterwards.
    const int savedErrno = errno;
    errno = 0;
    char* parsedEnd = nullptr;
    const double parsed = strtod_l(buffer, &parsedEnd, locale);
    const bool rangeError = errno == ERANGE;
    errno = savedErrno;

    if (parsedEnd != buffer + length) return {first, std::errc::invalid_argument};
    // 1e-400 becomes 0 with a range error and is refused; a plain 0 raises none, and a tiny
    // non-zero result is kept even if errno was set.
    if (!std::isfinite(parsed) || (parsed == 0.0 && rangeError)) return {end, std::errc::result_out_of_range};
    value = parsed;
    return {end, std::errc{}};
}

} // namespace zrv::monodial::mac_decimal
