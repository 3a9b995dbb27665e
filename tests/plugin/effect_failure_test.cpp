// Preparation failures injected through operator new: a refused re-preparation rolls the bus layout back,
// and a set-up that fails after it was stored leaves the effect unprepared until the next good set-up.
#include "tests/plugin/effect_fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Atomic because the replaced operators serve every thread of the test program. It is
// constant-initialized, so allocations made by static constructors already see false.
std::atomic<bool> failAllocations{false};

void* allocate(std::size_t size) {
    if (failAllocations.load()) throw std::bad_alloc();
    // malloc may return null for a size of zero, which operator new must not do, so one byte is
    // requested instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms report the injected failure as null, since an exception could not leave them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failAllocations.load() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return failAllocations.load() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
// Memory from the replacements above comes from malloc, so the matching delete forms have to be
// replaced too and use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zrv::monodial {
namespace {

// Ends the failure mode when its scope is left, also by an exception. The scopes hold just the
// call under test, because gtest itself allocates when it reports.
struct FailingAllocations {
    FailingAllocations() { failAllocations = true; }
    ~FailingAllocations() { failAllocations = false; }
};

TEST_F(EffectTest, FailedReprepareRollsTheLayoutBack) {
    ASSERT_EQ(setup(48000.0, 512), kResultOk);
    tresult result;
    {
        FailingAllocations failing;
        result = arrange(SpeakerArr::kMono, SpeakerArr::kMono);
    }
    EXPECT_EQ(result, kResultFalse);
    EXPECT_EQ(arrangement(kInput), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kOutput), SpeakerArr::kStereo);
    EXPECT_EQ(effect->channelCount(), 2);
    // The stored set-up survives but the engine does not, so these two flags differ until
    // activation.
    EXPECT_FALSE(effect->isEnginePrepared());
    EXPECT_TRUE(effect->isSetupDone());

    // Activation prepares again for the layout that stands.
    ASSERT_EQ(effect->setActive(true), kResultOk);
    EXPECT_TRUE(effect->isEnginePrepared());
    Buffers stereo(2, 512);
    auto data = stereo.data(512);
    EXPECT_EQ(effect->process(data), kResultOk);
}

TEST_F(EffectTest, SetupThatFailsAfterStoringLeavesTheEffectUnprepared) {
    ASSERT_EQ(setup(48000.0, 512), kResultOk);
    tresult result;
    {
        FailingAllocations failing;
        // The earlier 48000 set-up is not brought back: latency reads 0, and processing and
        // activation are refused.
        result = setup(96000.0, 512);
    }
    EXPECT_EQ(result, kResultFalse);
    EXPECT_FALSE(effect->isSetupDone());
    EXPECT_FALSE(effect->isEnginePrepared());
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    Buffers stereo(2, 512);
    auto data = stereo.data(512);
    EXPECT_EQ(effect->process(data), kNotInitialized);
    EXPECT_EQ(effect->setActive(true), kNotInitialized);

    ASSERT_EQ(setup(96000.0, 512), kResultOk);
    EXPECT_EQ(effect->setActive(true), kResultOk);
    // The same buffers that were refused above are accepted after a good set-up.
    EXPECT_EQ(effect->process(data), kResultOk);
}

TEST(EffectCreation, ConstructionFailureGivesNull) {
    FUnknown* created = nullptr;
    {
        FailingAllocations failing;
        // The exception from the failed allocation must be turned into null inside create(), as
        // factory callers expect a result and not a C++ exception.
        created = Effect::create(nullptr);
    }
    EXPECT_EQ(created, nullptr);
}

} // namespace
} // namespace zrv::monodial
