// Texts and addresses of the issue report: the diagnostics preview, the private form, the prefilled
// public issue, the guide link and the mail address. Pure functions of their arguments and the build's
// service addresses; any thread; each returns a new string and none fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zrv::issues {

// Values outside the named ones are legal and name the third product.
enum class Product : std::int32_t { Dorvane = 0, Tessel = 1 };
// 0 is VST3, 2 is LV2; every other value is written as AU.
enum class Format : std::int32_t { VST3 = 0, AU = 1, LV2 = 2 };

std::string_view displayName(Product product);
std::string_view slug(Product product);
std::string_view formatName(Format format);

// `version` when it has the form N.N.N (digits and exactly two dots, no empty group, 1 to 20
// characters), otherwise "unknown".
std::string versionText(std::string_view version);

// Every byte but ASCII letters, digits and "-._~" as "%" and two upper-case hexadecimal digits.
std::string percentEncode(std::string_view text);

// Three lines (plugin, version, format) joined by CR LF, with no trailing line break.
std::string context(Product product, std::string_view version, Format format);
std::string privateForm(Product product, std::string_view version, Format format);
std::string publicDraft(Product product);
std::string guide(Product product);
std::string email();

} // namespace zrv::issues
