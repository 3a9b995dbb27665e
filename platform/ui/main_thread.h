// Thread identity for the rule that every editor call comes on the host's UI thread. That is the thread
// the host created and initialized the effect on (VST3 puts every controller call there), which need not
// be the process's first thread. Any thread; no allocation.
#pragma once

namespace zrv::platform {

using ThreadId = long;

// The calling thread's id; distinct for every live thread of the process.
ThreadId currentThreadId() noexcept;

} // namespace zrv::platform
