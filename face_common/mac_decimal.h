// Locale-independent decimal reading for typed Amount values: the standard from_chars contract for decimal
// floating point, converted under a "C" numeric locale whatever locale the host or user has set.
// Any thread; never throws; allocates nothing after the locale is first created.
#pragma once

#include <charconv>

namespace zrv::monodial::mac_decimal {

// Reads [-]digits[.digits][e[+|-]digits] (at least one digit around the point; no leading '+').
// errc{} with the end of the number; invalid_argument with `first` when no number starts there;
// result_out_of_range with the end of the number when it overflows, underflows to zero, or is 128
// characters or longer. `value` changes only on success.
std::from_chars_result from_chars(const char* first, const char* last, double& value) noexcept;

} // namespace zrv::monodial::mac_decimal
