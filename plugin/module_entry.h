// The module's exported entry points and the bundle bookkeeping behind them: a count of bundle references,
// the retained references, the module handle (the first reference seen) and the bundle's file-system path.
// ModuleEntry/ModuleExit (what Linux hosts call) and bundleEntry/bundleExit share the same bookkeeping.
// Any thread (serialised internally); nothing throws out of these functions.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <cstddef>
#include <string>

extern "C" {
SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();
SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle);
SMTG_EXPORT_SYMBOL bool ModuleExit();
SMTG_EXPORT_SYMBOL bool bundleEntry(void* bundleRef);
SMTG_EXPORT_SYMBOL bool bundleExit();
}

namespace zrv::monodial {

// Module initialisation hooks; nothing to do, both answer true.
bool InitModule();
bool DeinitModule();

struct ModuleBookkeeping {
    long referenceCount;
    std::size_t retainedReferences;
    const void* moduleHandle;
    std::string bundlePath; // empty until the first entry call
};
ModuleBookkeeping moduleBookkeeping();

} // namespace zrv::monodial
