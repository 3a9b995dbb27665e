/*
 * Pins the image that holds this function's own address and caches the answer, so a failed attempt
 * is not repeated.
 */
#include "updates/keep_image_mapped.h"

#include "platform/image_pin.h"

namespace zrv::updates {

bool zrvTesselKeepRequestImageMapped() noexcept {
    static const bool pinned =
        platform::pinImageContaining(reinterpret_cast<const void*>(&zrvTesselKeepRequestImageMapped));
    return pinned;
}

} // namespace zrv::updates
