// The maker's service addresses, fixed when the project is configured (see the README): the web site
// base (no trailing slash), the public tracker's new-issue address and the support mailbox.
// Compile-time constants; any thread.
#pragma once

#include <string_view>

namespace zrv::issues {

struct ServiceAddresses {
    std::string_view webSite;
    std::string_view newIssue;
    std::string_view supportMail;
};

const ServiceAddresses& serviceAddresses();

} // namespace zrv::issues
