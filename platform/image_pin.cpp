#include "platform/image_pin.h"

#include <dlfcn.h>
#include <link.h>

namespace zrv::platform {

bool pinImageContaining(const void* address) noexcept {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return false;
    // The program's own entry has an empty name; it cannot be opened again, and it is never unloaded.
    if (map != nullptr && map->l_name != nullptr && map->l_name[0] == '\0') return true;
    if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') return false;
    return dlopen(info.dli_fname, RTLD_NODELETE | RTLD_LOCAL | RTLD_LAZY) !=
           nullptr; // deliberately never closed
}

} // namespace zrv::platform
