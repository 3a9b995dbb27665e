/*
 * Counts the host's entry and exit calls, keeps the bundles they pass retained while the count is
 * above zero, and hands out one shared class factory. All of this sits in a single Module guarded
 * by its mutex. GetPluginFactory reuses the published factory while it can still take a reference
 * and otherwise builds a new one; a dying factory calls forgetFactory so that the published
 * pointer does not dangle.
 */
#include "plugin/module_entry.h"

#include "platform/bundle.h"
#include "plugin/class_info.h"
#include "plugin/effect.h"
#include "plugin/plugin_factory.h"

#include <mutex>
#include <vector>

namespace zrv::monodial {
namespace {

constexpr std::size_t kPathCapacity = 2048;

struct Module {
    std::mutex mutex;
    long referenceCount = 0;
    std::vector<platform::BundleRef> retained;
    const void* handle = nullptr;
    char path[kPathCapacity] = {};
    // Holds no reference of its own, so it is used only through tryAddRef and under the mutex.
    PluginFactory* factory = nullptr;
};

Module& module() {
    static Module instance;
    return instance;
}

void forgetFactory(PluginFactory* factory) {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    // A replacement may already be published when the old factory gets here, and it must stay.
    if (m.factory == factory) m.factory = nullptr;
}

} // namespace

bool InitModule() { return true; }

bool DeinitModule() { return true; }

ModuleBookkeeping moduleBookkeeping() {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    return {m.referenceCount, m.retained.size(), m.handle, std::string(m.path)};
}

} // namespace zrv::monodial

using namespace zrv::monodial;

extern "C" {

SMTG_EXPORT_SYMBOL bool bundleEntry(void* bundleRef) {
    if (bundleRef == nullptr) return false;
    Module& m = module();
    std::lock_guard lock(m.mutex);
    try {
        // The slot is made before the retain, so a failed allocation leaves no retain to undo; a
        // failed retain just pops the slot.
        m.retained.push_back(bundleRef);
    } catch (...) {
        return false;
    }
    if (!zrv::platform::retainBundle(bundleRef)) {
        m.retained.pop_back();
        return false;
    }
    ++m.referenceCount;
    if (m.handle == nullptr) {
        m.handle = bundleRef;
        zrv::platform::bundlePathOfImage(reinterpret_cast<const void*>(&bundleEntry), m.path, kPathCapacity);
    }
    return m.referenceCount == 1 ? InitModule() : true;
}

SMTG_EXPORT_SYMBOL bool bundleExit() {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (m.referenceCount <= 0) return false;
    if (--m.referenceCount == 0) {
        DeinitModule();
        // The list has one item per successful entry, so a bundle entered twice is released twice.
        for (const auto ref : m.retained) zrv::platform::releaseBundle(ref);
        m.retained.clear();
        // The next entry records its own reference again.
        m.handle = nullptr;
    }
    return true;
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle) { return bundleEntry(sharedLibraryHandle); }

SMTG_EXPORT_SYMBOL bool ModuleExit() { return bundleExit(); }

SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    Module& m = module();
    std::lock_guard lock(m.mutex);
    if (m.factory != nullptr && m.factory->tryAddRef()) return m.factory;
    try {
        auto* factory = new PluginFactory(factoryInfo(), forgetFactory);
        if (!factory->registerClass(effectClassInfo(), &Effect::create, nullptr)) {
            // Not published yet: drop it without the hook taking the module lock.
            delete factory;
            return nullptr;
        }
        m.factory = factory;
        return factory;
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
