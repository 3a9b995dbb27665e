/*
 * Asks the kernel for the caller's thread id each time; ended threads' ids can recur.
 */
#include "platform/ui/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zrv::platform {

ThreadId currentThreadId() noexcept {
    return static_cast<ThreadId>(::syscall(SYS_gettid));
}

} // namespace zrv::platform
