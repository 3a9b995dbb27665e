/*
 * Serves the addresses compiled in through macros from a single static constant.
 */
#include "issues/service_addresses.h"

namespace zrv::issues {

const ServiceAddresses& serviceAddresses() {
    static constexpr ServiceAddresses addresses{ZRV_WEB_SITE, ZRV_NEW_ISSUE, ZRV_SUPPORT_MAIL};
    return addresses;
}

} // namespace zrv::issues
