// The module's class factory: offers the registered classes with their class information (up to the
// Unicode class-info version) and creates instances. Reference counted; any thread, as hosts call it.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

namespace zrv::monodial {

class PluginFactory : public Steinberg::IPluginFactory3 {
public:
    using CreateFunction = Steinberg::FUnknown* (*)(void* context);

    // Called once the last reference is gone, just before the factory is deleted.
    using DestroyHook = void (*)(PluginFactory* factory);

    PluginFactory(const Steinberg::PFactoryInfo& info, DestroyHook onDestroy = nullptr);
    virtual ~PluginFactory();
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    bool registerClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context) noexcept;
    // Adds a reference unless the last one is already gone (the factory is being destroyed).
    bool tryAddRef() noexcept;

    //--- IPluginFactory
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    //--- IPluginFactory2
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    //--- IPluginFactory3
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

    //--- FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

private:
    struct Entry {
        Steinberg::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };
    const Entry* entry(Steinberg::int32 index) const;

    Steinberg::PFactoryInfo factoryInfo;
    std::vector<Entry> classes;
    std::atomic<Steinberg::uint32> references{1};
    DestroyHook destroyHook;
};

} // namespace zrv::monodial
