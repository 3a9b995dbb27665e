/*
 * On Linux the initial thread's id equals the process id, so comparing them identifies it.
 */
#include "platform/ui/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zrv::platform {

bool isMainThread() noexcept {
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

} // namespace zrv::platform
