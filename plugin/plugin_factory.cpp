/*
 * Lists registered plug-in classes to a host and creates instances of them by class id.
 * Registration appends to a vector that the info queries and createInstance read without a lock,
 * so classes have to be registered before the factory is shared. The object starts with one
 * reference for its creator and deletes itself in release when the last one goes.
 */
#include "plugin/plugin_factory.h"

#include <cstring>

namespace zrv::monodial {

using namespace Steinberg;

PluginFactory::PluginFactory(const PFactoryInfo& info, DestroyHook onDestroy)
    : factoryInfo(info), destroyHook(onDestroy) {}

PluginFactory::~PluginFactory() = default;

bool PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context) noexcept {
    if (create == nullptr) return false;
    try {
        classes.push_back({info, create, context});
        return true;
    } catch (...) {
        return false;
    }
}

// With one class registered, index 0 is found while -1 and 1 give null. The pointer holds until
// another registration grows the vector.
const PluginFactory::Entry* PluginFactory::entry(int32 index) const {
    if (index < 0 || index >= static_cast<int32>(classes.size())) return nullptr;
    return &classes[static_cast<std::size_t>(index)];
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses() { return static_cast<int32>(classes.size()); }

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    if (info == nullptr) return kInvalidArgument;
    const Entry* found = entry(index);
    if (found == nullptr) return kInvalidArgument;
    *info = PClassInfo();
    // The older, shorter record is filled field by field from the stored PClassInfo2.
    std::memcpy(info->cid, found->info.cid, sizeof(TUID));
    info->cardinality = found->info.cardinality;
    std::memcpy(info->category, found->info.category, sizeof(info->category));
    std::memcpy(info->name, found->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    if (info == nullptr) return kInvalidArgument;
    const Entry* found = entry(index);
    if (found == nullptr) return kInvalidArgument;
    *info = found->info;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    if (info == nullptr) return kInvalidArgument;
    const Entry* found = entry(index);
    if (found == nullptr) return kInvalidArgument;
    *info = PClassInfoW();
    info->fromAscii(found->info);
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::setHostContext(FUnknown*) { return kNotImplemented; }

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) return kInvalidArgument;
    for (const Entry& candidate : classes) {
        // cid points to raw id bytes, not text: a string compare would stop at the first zero
        // byte. If an id is registered twice, the first entry is used.
        if (std::memcmp(candidate.info.cid, cid, sizeof(TUID)) != 0) continue;
        FUnknown* instance = candidate.create(candidate.context);
        if (instance == nullptr) return kOutOfMemory;
        const tresult result = instance->queryInterface(iid, obj);
        // Drops the creation reference: on success the caller's interface reference keeps the
        // object alive, on failure this lets it go.
        instance->release();
        if (result == kResultOk) return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    return kNoInterface;
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef() { return references.fetch_add(1) + 1; }

bool PluginFactory::tryAddRef() noexcept {
    uint32 count = references.load();
    // A failed exchange reloads count, so a release down to zero in between ends the loop and the
    // object is not revived.
    while (count != 0)
        if (references.compare_exchange_weak(count, count + 1)) return true;
    return false;
}

uint32 PLUGIN_API PluginFactory::release() {
    const uint32 remaining = references.fetch_sub(1) - 1;
    if (remaining == 0) {
        // The hook runs while the object still exists. The return value is a local because the
        // counter is gone after the delete.
        if (destroyHook != nullptr) destroyHook(this);
        delete this;
    }
    return remaining;
}

} // namespace zrv::monodial
