// Every float input of each function, and every base with each exponent the core uses, against the
// scalar library calls. Minutes of processor time: labelled "exhaustive", run in the plain build only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "spectral/transforms/cpu_features.h"
#include "tests/spectral/exact_math/exact_math_test_support.h"

namespace zrv::spectral::exact_math::testing {
namespace {

// Needs 64 bits, since 2^32 is one more than the largest 32-bit value.
constexpr std::uint64_t all_floats = std::uint64_t{1} << 32;
// A power of two divides the range evenly, so each call gets a full block and the last one ends
// exactly at pattern 0xFFFFFFFF.
constexpr std::uint32_t block = 1 << 16;

// Runs `check(first, count, differences)` over all 2^32 bit patterns in blocks, on every core.
Differences overAllFloats(const std::function<void(std::uint32_t, std::uint32_t, Differences&)>& check) {
    // The counter is 64 bits wide because each thread takes one start past the end before it
    // stops. A 32-bit counter would wrap to 0 there and the loops would not end.
    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    Differences total;
    // hardware_concurrency may return 0 when the count is unknown; one worker must still run, or
    // the check would pass without testing anything.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            // Each worker collects its own differences and takes the lock once at the end, so the
            // blocks themselves run without contention.
            Differences mine;
            for (;;) {
                const std::uint64_t first = next.fetch_add(block);
                if (first >= all_floats) break;
                check(static_cast<std::uint32_t>(first), block, mine);
            }
            const std::lock_guard<std::mutex> guard(lock);
            total.merge(mine);
        });
    }
    // The workers hold references to the locals of this function, so all of them must finish
    // before the total is read and the function returns.
    for (std::thread& t : pool)
        t.join();
    return total;
}

// Turns consecutive bit patterns into floats, so the values include NaNs, infinities and
// subnormals. The range first to first + count − 1 must fit in 32 bits, as the blocks above do.
void fill(std::vector<float>& v, std::uint32_t first, std::uint32_t count) {
    v.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        v[i] = std::bit_cast<float>(first + i);
}

class ExhaustiveExactMath : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running. Without it, a processor lacking the vector
    // path would spend the whole run comparing scalar calls with themselves.
    void SetUp() override {
        if (!transforms::processor_has_avx2_fma()) GTEST_SKIP() << "no AVX2/FMA: only the scalar calls run";
        transforms::detail::force_scalar_math(false);
    }
};

class ExhaustiveFunction : public ExhaustiveExactMath, public ::testing::WithParamInterface<Function> {};
INSTANTIATE_TEST_SUITE_P(Functions, ExhaustiveFunction,
                         ::testing::Values(Function::log1p, Function::exp, Function::log, Function::sin,
                                           Function::cos),
                         [](const auto& info) {
                             switch (info.param) {
                             case Function::log1p:
                                 return "log1p";
                             case Function::exp:
                                 return "exp";
                             case Function::log:
                                 return "log";
                             case Function::sin:
                                 return "sin";
                             case Function::cos:
                                 return "cos";
                             }
                             return "unknown";
                         });

TEST_P(ExhaustiveFunction, EveryInputGivesTheLibraryBits) {
    const Function f = GetParam();
    const Differences d = overAllFloats([f](std::uint32_t first, std::uint32_t count, Differences& out) {
        // Thread-local buffers keep their storage from block to block, so a worker does not
        // allocate again for each of the 65536 blocks.
        thread_local std::vector<float> in, a, b;
        fill(in, first, count);
        compare(f, in, a, b, out);
    });
    EXPECT_EQ(d.count, 0u) << d.first;
}

class ExhaustivePow : public ExhaustiveExactMath, public ::testing::WithParamInterface<float> {};
INSTANTIATE_TEST_SUITE_P(UsedExponents, ExhaustivePow, ::testing::ValuesIn(used_exponents));

TEST_P(ExhaustivePow, EveryBaseGivesTheLibraryBits) {
    const float y = GetParam();
    const Differences d = overAllFloats([y](std::uint32_t first, std::uint32_t count, Differences& out) {
        thread_local std::vector<float> in, result;
        fill(in, first, count);
        compare_pow(in, y, result, out);
    });
    EXPECT_EQ(d.count, 0u) << d.first;
}

TEST_F(ExhaustiveExactMath, PowGivesTheLibraryBitsForRandomPairs) {
    // 2^30 pairs: every base once in four, with an exponent drawn from all floats or from [-8, 8].
    const Differences d = overAllFloats([](std::uint32_t first, std::uint32_t count, Differences& out) {
        // Keeps one block in four: 16384 blocks of 65536 values make 2^30 pairs. The others return
        // without adding differences.
        if (first % (4 * block) != 0) return;
        thread_local std::vector<float> x, y, result;
        // Seeding with the block's first pattern makes its pairs the same whichever thread takes
        // it and in whatever order.
        std::mt19937 generator(first);
        std::uniform_real_distribution<float> moderate(-8.0f, 8.0f);
        fill(x, first, count);
        y.resize(count);
        // Exponents from raw bits often drive the result to overflow, 0 or 1; the moderate half
        // gives many more ordinary finite results.
        for (std::uint32_t i = 0; i < count; ++i)
            y[i] = i % 2 == 0 ? moderate(generator)
                              : std::bit_cast<float>(static_cast<std::uint32_t>(generator()));
        // Bases of the block in a new order, so each exponent meets unrelated bases.
        std::shuffle(x.begin(), x.end(), generator);
        compare_pow(x, y, result, out);
    });
    EXPECT_EQ(d.count, 0u) << d.first;
}

} // namespace
} // namespace zrv::spectral::exact_math::testing
