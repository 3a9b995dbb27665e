/*
 * Loads a small module, closes it and asks the loader whether it is still there, first without and
 * then with a pin. RTLD_NOLOAD does the asking: it returns a handle only for a library that is
 * already loaded.
 */
#include "platform/image_pin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using zrv::platform::pinImageContaining;

TEST(ImagePin, KeepsALibraryMappedAfterItsLastClose) {
    // Without the pin the last close unloads the module...
    void* module = dlopen(ZRV_TEST_PIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    ASSERT_EQ(dlclose(module), 0);
    if (void* still = dlopen(ZRV_TEST_PIN_MODULE, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        GTEST_SKIP() << "this build's module is never unloaded, so there is nothing to keep";
    }

    // ...with it, the module stays.
    module = dlopen(ZRV_TEST_PIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    void* entry = dlsym(module, "zrvPinProbe");
    ASSERT_NE(entry, nullptr);
    // Must come before dlclose, while the address still belongs to a loaded image.
    EXPECT_TRUE(pinImageContaining(entry));
    ASSERT_EQ(dlclose(module), 0);
    void* again = dlopen(ZRV_TEST_PIN_MODULE, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(again, nullptr);
    // A successful RTLD_NOLOAD open also takes a reference, which has to be given back.
    if (again != nullptr) dlclose(again);
}

TEST(ImagePin, TheProgramCountsAsPinnedAndUnknownAddressesDoNot) {
    EXPECT_TRUE(pinImageContaining(reinterpret_cast<const void*>(&pinImageContaining)));
    // A stack address lies in no loaded image.
    int local = 0;
    EXPECT_FALSE(pinImageContaining(&local));
    EXPECT_FALSE(pinImageContaining(nullptr));
}

} // namespace
