// Keeping a loaded image mapped: opens the image that contains an address once more with the dynamic
// loader, never to be closed and marked no-delete, so its code stays valid even after the host unloads
// it, for work that may still run (pending callbacks). Any thread; call it once and keep the answer.
#pragma once

namespace zrv::platform {

// True when the image is now held (or is the program itself, which is never unloaded); false when no
// loaded image contains `address`, its path is unknown or it cannot be opened again.
bool pinImageContaining(const void* address) noexcept;

} // namespace zrv::platform
