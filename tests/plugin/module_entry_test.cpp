/*
 * Checks the module's entry and exit functions and the class factory it hands out. Successful
 * entries raise one count, whichever of the two entry names is used, and retain the bundle
 * reference they are given; the exit that brings the count to zero releases those references
 * together. The count outlives a single test, so entries and exits have to balance. The factory is
 * counted by its callers, and each reference obtained here is released again.
 */
#include "platform/bundle.h"
#include "plugin/module_entry.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace zrv::monodial {
namespace {

using namespace Steinberg;

TEST(ModuleEntry, BundleReferencesAreCountedAndReleasedTogether) {
    // Only the addresses matter: they serve as two distinct bundle references.
    int first = 0, second = 0;
    EXPECT_FALSE(bundleEntry(nullptr));
    EXPECT_EQ(moduleBookkeeping().referenceCount, 0);
    EXPECT_FALSE(bundleExit()) << "nothing to exit yet";

    ASSERT_TRUE(bundleEntry(&first));
    ASSERT_TRUE(ModuleEntry(&second));
    auto state = moduleBookkeeping();
    EXPECT_EQ(state.referenceCount, 2);
    EXPECT_EQ(state.retainedReferences, 2u);
    // The handle stays that of the first entry, even after a second one with another reference.
    EXPECT_EQ(state.moduleHandle, &first);
    EXPECT_EQ(platform::bundleRetainCount(&first), 1);
    EXPECT_EQ(platform::bundleRetainCount(&second), 1);

    // Outside a bundle the path is the image itself: this test program.
    char self[PATH_MAX] = {};
    // readlink adds no terminator, so one byte is held back and the zeroed array supplies it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(state.bundlePath, self);

    ASSERT_TRUE(bundleExit());
    state = moduleBookkeeping();
    EXPECT_EQ(state.referenceCount, 1);
    EXPECT_EQ(platform::bundleRetainCount(&first), 1) << "still initialised, references kept";

    ASSERT_TRUE(ModuleExit());
    state = moduleBookkeeping();
    EXPECT_EQ(state.referenceCount, 0);
    EXPECT_EQ(state.retainedReferences, 0u);
    EXPECT_EQ(platform::bundleRetainCount(&first), 0);
    EXPECT_EQ(platform::bundleRetainCount(&second), 0);
    // A surplus exit is refused and leaves the count at 0 instead of taking it below.
    EXPECT_FALSE(bundleExit());
    EXPECT_EQ(moduleBookkeeping().referenceCount, 0);
}

TEST(ModuleEntry, FactoryIsSharedWhileReferenced) {
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    IPluginFactory* again = GetPluginFactory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(factory->addRef(), 3u) << "two GetPluginFactory references and this one";
    factory->release();
    again->release();
    factory->release();

    // All three references are gone by now, and a new request must still yield a working factory.
    IPluginFactory* fresh = GetPluginFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->countClasses(), 1);
    fresh->release();
}

TEST(ModuleEntry, FactoryRefusesBadRequests) {
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info;
    EXPECT_EQ(factory->getClassInfo(1, &info), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &info), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

    TUID unknown = {};
    // Starts out non-null so that the check below proves a failed createInstance clears it.
    void* obj = &info;
    EXPECT_EQ(factory->createInstance(unknown, Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(factory->createInstance(info.cid, Vst::IComponent::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(info.cid, IPluginFactory::iid, &obj), kNoInterface) << "not an effect face";
    EXPECT_EQ(obj, nullptr);

    ASSERT_EQ(factory->createInstance(info.cid, Vst::IAudioProcessor::iid, &obj), kResultOk);
    auto* processor = static_cast<Vst::IAudioProcessor*>(obj);
    // release returns the remaining count, so 0 means that creating the object left no extra
    // reference behind.
    EXPECT_EQ(processor->release(), 0u) << "the caller holds the only reference";

    IPluginFactory3* third = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&third)), kResultOk);
    EXPECT_EQ(third->setHostContext(nullptr), kNotImplemented);
    // queryInterface added a reference of its own, which has to be released apart from the
    // factory's.
    third->release();
    EXPECT_EQ(factory->queryInterface(IPluginFactory::iid, nullptr), kInvalidArgument);
    factory->release();
}

} // namespace
} // namespace zrv::monodial
