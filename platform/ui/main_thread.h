// Which thread is the main thread: the process's initial thread, on which hosts run their UI and every
// editor call. Any thread; no allocation.
#pragma once

namespace zrv::platform {

bool isMainThread() noexcept;

} // namespace zrv::platform
