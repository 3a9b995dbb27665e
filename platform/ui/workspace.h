// Opening web and mail addresses in the user's programs. The outcome (whether a program took the
// address) reaches `done` exactly once on the UI thread: before openUrl returns when it is known at once
// (an address that is no URL, a program that cannot start), otherwise from the main loop once the program
// has answered; nothing blocks on the program. A completion still pending when the workspace goes is
// dropped. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zrv::platform {

class Workspace {
public:
    using Completion = std::function<void(bool opened)>;
    virtual ~Workspace() = default;
    virtual void openUrl(const std::string& address, Completion done) = 0;
};

// Whether `address` forms a URL: a scheme (a letter, then letters, digits, "+", "-", "."), a colon and a
// non-empty rest made only of URL characters, every "%" followed by two hexadecimal digits. Spaces,
// controls and non-ASCII bytes are not URL characters.
bool isValidUrl(std::string_view address) noexcept;

} // namespace zrv::platform
