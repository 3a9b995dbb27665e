// Whether this plug-in's own image is pinned in memory, so that code a pending update check may still
// run (its transfer thread, its main-queue completion) stays mapped if the host unloads the plug-in.
// Pinned on the first call, once per process; any thread.
#pragma once

namespace zrv::updates {

bool zrvTesselKeepRequestImageMapped() noexcept;

} // namespace zrv::updates
