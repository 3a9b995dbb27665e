// Opening web and mail addresses in the user's programs. openUrl answers whether a program took the
// address; it never blocks on the program. UI thread only.
#pragma once

#include <string>
#include <string_view>

namespace zrv::platform {

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual bool openUrl(const std::string& address) = 0;
};

// Whether `address` forms a URL: a scheme (a letter, then letters, digits, "+", "-", "."), a colon and a
// non-empty rest made only of URL characters, every "%" followed by two hexadecimal digits. Spaces,
// controls and non-ASCII bytes are not URL characters.
bool isValidUrl(std::string_view address) noexcept;

} // namespace zrv::platform
