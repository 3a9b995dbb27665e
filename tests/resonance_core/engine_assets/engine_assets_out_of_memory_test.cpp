// Allocation failure during prepare: every allocation in turn is made to fail, and each must give
// the out-of-memory status with the previous State left installed.
#include "resonance_core/engine_assets/engine_assets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Allocations left before the next one fails; negative means never fail.
thread_local long allocationsBeforeFailure = -1;

// Lets the armed number of allocations through, then throws once. With 2 set, two calls succeed
// while the counter falls to 0 and the third throws. The counter returns to -1 before the throw,
// so code handling the failure can allocate again.
void* allocate(std::size_t size) {
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        throw std::bad_alloc();
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

// These replace the global operators for the whole test program. Memory comes from malloc, so
// every delete form below must use free.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zrv::ferrin::engine_assets {
namespace {

TEST(EngineAssetsOutOfMemoryTest, EveryFailedAllocationGivesStatus7AndKeepsTheState) {
    Geometry g;
    g.sampleRate = 44100.0;
    g.windowLength = 2048;
    g.fftSize = 4096;
    g.hopSize = 512;
    g.overlap = 4;
    g.binScale = 2049.0f;
    g.curveOversampling = 4;
    g.padFactor = 2;
    g.channels = 2;
    g.maxBlock = 512;
    PhysicalControls p;
    p.detailShape = 0.5f;
    p.baselineShape = 0.5f;
    p.attackMs = 50.0f;
    p.releaseMs = 60.0f;
    p.stereoLink = 1.0f;
    p.detectionGain = 1.0f;
    p.channelDepth = {1.0f, 1.0f};
    p.wetGain = 1.0f;
    NodeArray nodes;
    for (NodeControls& n : nodes) {
        n.enabled = true;
        n.type = curves::InternalType::peak;
        n.frequency = 1000.0f;
        n.q = 1.0f;
        n.weight = 0.5f;
    }
    const std::vector<float> bins(2049, 0.0f);

    EngineAssets assets;
    ASSERT_EQ(assets.prepare(g, p, nodes, bins), AssetStatus::ok);
    const EngineAssets::State* installed = assets.state();
    const std::vector<float> sensitivity = installed->buffers.sensitivity[1];

    g.sampleRate = 48000.0;
    int failures = 0;
    for (long n = 0;; ++n) {
        allocationsBeforeFailure = n;
        const int status = assets.prepare(g, p, nodes, bins);
        // The counter is back at -1 only if the injected failure fired, which tells it apart from
        // a prepare that refused its input.
        const bool failed = allocationsBeforeFailure == -1 && status != AssetStatus::ok;
        // Disarm before any test macro runs: when prepare succeeds with exactly n allocations the
        // counter stands at 0, and the next allocation anywhere on this thread would throw.
        allocationsBeforeFailure = -1;
        if (status == AssetStatus::ok) break;
        ASSERT_TRUE(failed);
        ASSERT_EQ(status, AssetStatus::outOfMemory) << "allocation " << n;
        // The pointer check must come first, as the lines after it read through installed, which
        // is valid only while that State is still held.
        ASSERT_EQ(assets.state(), installed);
        ASSERT_EQ(installed->geometry.sampleRate, 44100.0);
        ASSERT_EQ(installed->buffers.sensitivity[1], sensitivity);
        ++failures;
    }
    // The State itself plus the twenty-odd tables.
    EXPECT_GT(failures, 20);
    EXPECT_EQ(assets.state()->geometry.sampleRate, 48000.0);
}

} // namespace
} // namespace zrv::ferrin::engine_assets
