// Runs under the thread sanitizer in CI: a main-thread writer against the audio thread's one-attempt read
// and write-back, on the published state alone and through the effect's own calls.
#include "plugin/effect.h"
#include "face_common/published_state.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tests/plugin/vst3_test_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zrv::monodial {
namespace {

// Every pair either thread publishes keeps Bypass == (Amount > 0.5); a torn read would break it.
bool belongsTogether(double amount, bool bypass) { return bypass == (amount > 0.5); }

TEST(PublicationStress, PairsNeverTearAndTheAudioSideNeverWaits) {
    PublishedState state;
    state.load(false, 0.25);
    std::atomic<bool> audioDone{false};
    std::atomic<long> torn{0};

    std::thread writer([&] {
        unsigned i = 0;
        while (!audioDone.load()) {
            const double amount = (i % 97) / 96.0;
            state.load(amount > 0.5, amount);
            const auto snapshot = state.snapshot();
            if (!belongsTogether(snapshot.amount, snapshot.bypass)) torn.fetch_add(1);
            ++i;
        }
    });

    long clean = 0;
    long writtenBack = 0;
    // At least 200000 reads, and on until some were clean: a writer preempted in the middle of a write
    // leaves every read of that moment unclean, for as long as the scheduler keeps it off the processor.
    for (int i = 0; i < 200000 || (clean < 1000 && i < 50'000'000); ++i) {
        const auto read = state.audioRead();
        if (!read.clean) {
            std::this_thread::yield(); // the test's loop, not the code under test, lets the writer finish
            continue;
        }
        ++clean;
        if (!belongsTogether(read.amount, read.bypass)) torn.fetch_add(1);
        const double amount = ((i * 7) % 101) / 100.0;
        if (state.audioWriteBack(read, amount, amount > 0.5, true, true)) ++writtenBack;
    }
    audioDone.store(true);
    writer.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(clean, 0);
    const auto snapshot = state.snapshot();
    EXPECT_TRUE(belongsTogether(snapshot.amount, snapshot.bypass));
    EXPECT_EQ(state.stateSequenceValue() % 2, 0u);
    (void)writtenBack;
}

TEST(PublicationStress, EffectProcessAgainstHostParameterSets) {
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    auto* effect = new Effect();
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
    ProcessSetup setup{kOffline, kSample32, 64, 48000.0};
    ASSERT_EQ(effect->setupProcessing(setup), kResultOk);
    ASSERT_EQ(effect->setActive(true), kResultOk);
    ASSERT_EQ(effect->setProcessing(true), kResultOk);

    std::atomic<bool> audioDone{false};
    std::thread host([&] {
        unsigned i = 0;
        while (!audioDone.load()) {
            effect->setParamNormalized(Effect::kAmountId, (i % 11) / 10.0);
            effect->setParamNormalized(Effect::kBypassId, (i % 3) == 0 ? 1.0 : 0.0);
            (void)effect->getParamNormalized(Effect::kAmountId);
            (void)effect->historyRevision(false);
            ++i;
        }
    });

    std::vector<float> left(64, 0.25f), right(64, -0.25f), outLeft(64), outRight(64);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    AudioBusBuffers in, out;
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = inputs;
    out.channelBuffers32 = outputs;
    for (int block = 0; block < 400; ++block) {
        testing::TestChanges changes;
        changes.add(Effect::kAmountId, {{block % 64, (block % 5) / 4.0}});
        if (block % 7 == 0) changes.add(Effect::kBypassId, {{3, 1.0}});
        ProcessData data;
        data.processMode = kOffline;
        data.symbolicSampleSize = kSample32;
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &changes;
        ASSERT_EQ(effect->process(data), kResultOk);
    }
    audioDone.store(true);
    host.join();

    EXPECT_EQ(effect->published().stateSequenceValue() % 2, 0u);
    effect->setProcessing(false);
    effect->setActive(false);
    effect->terminate();
    effect->release();
}

} // namespace
} // namespace zrv::monodial
