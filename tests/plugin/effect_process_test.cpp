/*
 * Plays the host's part against a single effect: it queries and rearranges buses, sets up,
 * activates, and then calls process with valid and malformed data. The usual order is set-up,
 * activation, process, but several tests stop short of activation or set-up to pin down what works
 * without them. Refusals are checked twice, by the returned code and by the state that must
 * survive, such as the arrangement, the latency or the 9.0 marker in the output buffers. The later
 * tests set the amount to 0.0, which turns the effect into a pure delay, so output can be compared
 * exactly with earlier input.
 */
#include "tests/plugin/effect_fixture.h"

#include "tests/support/allocation_counter.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace zrv::monodial {
namespace {

using testing::ByteStream;
using testing::TestChanges;

// The valid queries run first for both directions, then one argument at a time goes out of range:
// direction 2 or 3, index -1, or index 1 where only bus 0 exists. Each of these must come back as
// an error code.
TEST_F(EffectTest, BusesAreInputAndOutputStereo) {
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 0);
    const struct {
        BusDirection dir;
        const char16_t* name;
    } buses[] = {{kInput, u"Input"}, {kOutput, u"Output"}};
    for (const auto& b : buses) {
        BusInfo info{};
        ASSERT_EQ(effect->getBusInfo(kAudio, b.dir, 0, info), kResultOk);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), b.name);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
        EXPECT_EQ(arrangement(b.dir), SpeakerArr::kStereo);
    }
    BusInfo info{};
    SpeakerArrangement arr = 0;
    EXPECT_EQ(effect->getBusInfo(kAudio, 2, 0, info), kInvalidArgument);
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, -1, info), kInvalidArgument);
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
    EXPECT_EQ(effect->activateBus(kAudio, -1, 0, true), kInvalidArgument);
    EXPECT_EQ(effect->activateBus(kAudio, kOutput, 0, true), kResultOk);
    EXPECT_EQ(effect->getBusArrangement(3, 0, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kOutput, -1, arr), kInvalidArgument);
    // One object answers both the processor and the controller calls in these tests, so there is
    // no separate controller class to report.
    EXPECT_EQ(effect->getControllerClassId(nullptr), kNotImplemented);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    UnitInfo unit{};
    EXPECT_EQ(effect->getUnitCount(), 0);
    EXPECT_EQ(effect->getUnitInfo(0, unit), kInvalidArgument) << "probing an absent unit must not throw";
    EXPECT_EQ(effect->getUnitInfo(-1, unit), kInvalidArgument);
    EXPECT_EQ(effect->createView("Editor"), nullptr) << "view names are case-sensitive";
    EXPECT_EQ(effect->createView(nullptr), nullptr);
}

// Each refused request returns kResultFalse and leaves both directions stereo, so a request can't
// be applied to the input and then fail on the output. The null-array case claims one bus per
// direction, which means the pointers have to be checked as well as the counts.
TEST_F(EffectTest, RefusedArrangementsLeaveTheBusesAlone) {
    const SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo, surround = SpeakerArr::k51;
    SpeakerArrangement pair[2] = {stereo, stereo};
    struct Case {
        const char* name;
        SpeakerArrangement* ins;
        int32 numIns;
        SpeakerArrangement* outs;
        int32 numOuts;
    };
    SpeakerArrangement in = stereo, out = mono, sur = surround;
    const Case cases[] = {
        {"stereo in, mono out", &in, 1, &out, 1}, {"two inputs", pair, 2, &in, 1},
        {"surround", &sur, 1, &sur, 1},           {"no buses", nullptr, 0, nullptr, 0},
        {"null arrays", nullptr, 1, nullptr, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effect->setBusArrangements(c.ins, c.numIns, c.outs, c.numOuts), kResultFalse) << c.name;
        EXPECT_EQ(arrangement(kInput), stereo) << c.name;
        EXPECT_EQ(arrangement(kOutput), stereo) << c.name;
        EXPECT_EQ(effect->channelCount(), 2) << c.name;
    }
    // The matching mono pair is accepted straight after the refusals. The arrangement, the channel
    // count and the bus info must all switch together, since a host may read any of them.
    EXPECT_EQ(arrange(mono, mono), kResultOk);
    EXPECT_EQ(arrangement(kInput), mono);
    EXPECT_EQ(arrangement(kOutput), mono);
    EXPECT_EQ(effect->channelCount(), 1);
    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 1);
}

// The set-up is made while the buses are stereo and is not repeated after the change to mono. The
// effect must prepare its engine again by itself, otherwise the mono block below would meet an
// engine prepared for two channels.
TEST_F(EffectTest, ChannelChangeAfterSetupReprepares) {
    ASSERT_EQ(setup(48000.0, 512), kResultOk);
    ASSERT_EQ(arrange(SpeakerArr::kMono, SpeakerArr::kMono), kResultOk);
    EXPECT_TRUE(effect->isEnginePrepared());
    ASSERT_EQ(effect->setActive(true), kResultOk);
    Buffers mono(1, 512, 0.5f);
    auto data = mono.data(512);
    EXPECT_EQ(effect->process(data), kResultOk);

    EXPECT_EQ(arrange(SpeakerArr::kStereo, SpeakerArr::kStereo), kResultFalse) << "no width change while active";
    EXPECT_EQ(arrangement(kOutput), SpeakerArr::kMono);
    EXPECT_EQ(arrange(SpeakerArr::kMono, SpeakerArr::kMono), kResultOk) << "the same layout is fine while active";
    ASSERT_EQ(effect->setActive(false), kResultOk);
    EXPECT_EQ(arrange(SpeakerArr::kStereo, SpeakerArr::kStereo), kResultOk);
    EXPECT_EQ(effect->channelCount(), 2);
}

// Both values are zero until a set-up succeeds, and a second set-up replaces the first without any
// teardown. The expected tail is the latency plus one second of samples: 6144 + 48000 = 54144 at
// 48 kHz, and 12288 + 96000 = 108288 at 96 kHz.
TEST_F(EffectTest, LatencyAndTailFollowThePreparation) {
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), 0u);
    const struct {
        double rate;
        uint32 latency;
        uint32 tail;
    } cases[] = {{48000.0, 6144, 54144}, {96000.0, 12288, 108288}};
    for (const auto& c : cases) {
        ASSERT_EQ(setup(c.rate, 512), kResultOk);
        EXPECT_EQ(effect->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ(effect->getTailSamples(), c.tail) << c.rate;
    }
}

// Each case spoils one field of a set-up that is otherwise valid, so the refusal can be put down
// to that field. Afterwards the earlier 48 kHz preparation must still be in force, with the same
// latency.
TEST_F(EffectTest, RefusedSetupKeepsTheLastGoodOne) {
    ASSERT_EQ(setup(48000.0, 512, kRealtime), kResultOk);
    const uint32 latency = effect->getLatencySamples();
    const struct {
        const char* name;
        ProcessSetup setup;
    } cases[] = {
        {"22050 Hz", {kRealtime, kSample32, 512, 22050.0}},
        {"192000 Hz", {kRealtime, kSample32, 512, 192000.0}},
        {"48000.5 Hz", {kRealtime, kSample32, 512, 48000.5}},
        {"block 0", {kRealtime, kSample32, 0, 48000.0}},
        {"block -1", {kRealtime, kSample32, -1, 48000.0}},
        {"block beyond the engine", {kRealtime, kSample32, 65537, 48000.0}},
        {"mode 3", {3, kSample32, 512, 48000.0}},
        {"mode -1", {-1, kSample32, 512, 48000.0}},
        {"sample size 2", {kRealtime, 2, 512, 48000.0}},
    };
    // Copied by value because setupProcessing takes a non-const reference and the table is const.
    for (auto c : cases) {
        EXPECT_EQ(effect->setupProcessing(c.setup), kInvalidArgument) << c.name;
        EXPECT_TRUE(effect->isSetupDone()) << c.name;
        EXPECT_TRUE(effect->isEnginePrepared()) << c.name;
        EXPECT_EQ(effect->getLatencySamples(), latency) << c.name;
    }
    ASSERT_EQ(effect->setActive(true), kResultOk);
    // 96000 Hz is a rate the effect accepts when inactive, so only the active state causes this
    // refusal. That is why the code is kResultFalse and not the kInvalidArgument used for bad
    // fields.
    EXPECT_EQ(setup(96000.0, 512), kResultFalse) << "no set-up while active";
    EXPECT_EQ(effect->getLatencySamples(), latency);
    Buffers stereo(2, 512);
    auto data = stereo.data(512, kRealtime);
    EXPECT_EQ(effect->process(data), kResultOk) << "still running with the realtime set-up";
}

// Switching on without a set-up is an error, while switching off an effect that was never active
// succeeds, so a host can deactivate without tracking the state.
TEST_F(EffectTest, ActivationNeedsASetup) {
    EXPECT_EQ(effect->setActive(true), kNotInitialized);
    EXPECT_EQ(effect->setActive(false), kResultOk);
    const struct {
        int32 size;
        tresult result;
    } sizes[] = {{kSample32, kResultTrue}, {kSample64, kResultTrue}, {2, kResultFalse}, {-1, kResultFalse}};
    for (const auto& s : sizes) EXPECT_EQ(effect->canProcessSampleSize(s.size), s.result);
}

// The set-up allows 256 samples but the stereo buffers hold 512. The call with 257 samples
// therefore breaks the set-up's limit without running past the memory behind it.
TEST_F(EffectTest, ProcessRefusesMalformedCalls) {
    ASSERT_EQ(setup(48000.0, 256, kOffline), kResultOk);
    ASSERT_EQ(effect->setActive(true), kResultOk);
    Buffers stereo(2, 512);
    Buffers mono(1, 256);
    AudioBusBuffers twoBuses[2] = {stereo.inputBus, stereo.inputBus};
    struct Case {
        const char* name;
        ProcessData data;
        tresult result;
    };
    std::vector<Case> cases;
    // Each case starts from a valid 256-sample stereo call and edits only what its name says. The
    // stored ProcessData still points at the buses of the local buffers, so those have to stay
    // intact until the loop over the cases has finished.
    const auto add = [&](const char* name, tresult result, auto edit) {
        ProcessData d = stereo.data(256);
        edit(d);
        cases.push_back({name, d, result});
    };
    add("realtime call after an offline set-up", kInvalidArgument, [](ProcessData& d) { d.processMode = kRealtime; });
    // With no samples there is nothing to render, so the mode mismatch that fails the previous
    // case is tolerated here.
    add("empty realtime call after an offline set-up", kResultOk, [](ProcessData& d) {
        d.processMode = kRealtime;
        d.numSamples = 0;
    });
    add("mode 3", kInvalidArgument, [](ProcessData& d) { d.processMode = 3; });
    add("longer than the set-up", kInvalidArgument, [](ProcessData& d) { d.numSamples = 257; });
    add("negative samples", kInvalidArgument, [](ProcessData& d) { d.numSamples = -1; });
    add("negative bus count", kInvalidArgument, [](ProcessData& d) { d.numOutputs = -1; });
    add("sample size 2", kInvalidArgument, [](ProcessData& d) { d.symbolicSampleSize = 2; });
    add("two input buses", kInvalidArgument, [&](ProcessData& d) {
        d.numInputs = 2;
        d.inputs = twoBuses;
    });
    add("bus count without an array", kInvalidArgument, [](ProcessData& d) { d.outputs = nullptr; });
    add("mono bus on a stereo effect", kInvalidArgument, [&](ProcessData& d) { d.outputs = &mono.outputBus; });
    add("no buses at all", kResultOk, [](ProcessData& d) {
        d.numInputs = d.numOutputs = 0;
        d.inputs = d.outputs = nullptr;
    });
    for (auto& c : cases) EXPECT_EQ(effect->process(c.data), c.result) << c.name;

    // This must come after the loop, because the stored cases share these pointers. The second
    // check reuses the same ProcessData: it holds the address of outputBus, so clearing the
    // channel array there is visible without building the call again.
    stereo.outPointers[1] = nullptr;
    auto nullChannel = stereo.data(256);
    EXPECT_EQ(effect->process(nullChannel), kInvalidArgument) << "null output channel";
    stereo.outputBus.channelBuffers32 = nullptr;
    EXPECT_EQ(effect->process(nullChannel), kInvalidArgument) << "null output channel array";
}

// Without a set-up a block with samples is refused and the marker stays in place. The same call
// with zero samples succeeds, because no engine is needed to render nothing.
TEST_F(EffectTest, ProcessBeforePreparationRendersNothing) {
    Buffers stereo(2, 64);
    auto data = stereo.data(64);
    EXPECT_EQ(effect->process(data), kNotInitialized);
    EXPECT_EQ(stereo.out[0][0], 9.0f);
    data.numSamples = 0;
    EXPECT_EQ(effect->process(data), kResultOk);
}

// A bad queue list is refused as a whole before any of it takes effect: with two queues for
// parameter 1, neither 0.2 nor 0.3 may reach the amount. Two queues for the unknown parameter 5
// are harmless, so the duplicate rule covers only the effect's own parameters.
TEST_F(EffectTest, ParameterQueuesAreChecked) {
    ASSERT_EQ(setup(48000.0, 64), kResultOk);
    Buffers stereo(2, 64);
    TestChanges negative;
    negative.countOverride = -1;
    TestChanges twice;
    twice.add(1, {{0, 0.2}}).add(1, {{5, 0.3}});
    TestChanges negativePoints;
    negativePoints.add(1, {});
    negativePoints.queues[0].countOverride = -2;
    TestChanges other;
    other.add(5, {{0, 0.9}}).add(5, {{0, 0.9}});
    const struct {
        const char* name;
        TestChanges* changes;
        tresult result;
    } cases[] = {{"negative queue count", &negative, kInvalidArgument},
                 {"second queue for Amount", &twice, kInvalidArgument},
                 {"negative point count", &negativePoints, kInvalidArgument},
                 {"foreign parameters are ignored", &other, kResultOk}};
    for (const auto& c : cases) {
        // The marker is written again for every case, so each check of untouched output stands on
        // its own.
        std::fill(stereo.out[0].begin(), stereo.out[0].end(), 9.0f);
        auto data = stereo.data(64, kOffline, c.changes);
        EXPECT_EQ(effect->process(data), c.result) << c.name;
        if (c.result != kResultOk) {
            EXPECT_EQ(stereo.out[0][0], 9.0f) << c.name << ": nothing rendered";
        }
        EXPECT_EQ(effect->amount(), 0.5) << c.name;
    }
}

// No set-up is made here, yet process succeeds, because in each case there is no audio to write:
// no samples, no output channels, or no output bus. The last point of each queue must still become
// the current value, and the output samples and silence flags must keep what the host left in
// them.
TEST_F(EffectTest, AutomationIsPublishedWithoutAudio) {
    struct Case {
        const char* name;
        int32 samples;
        int32 outputChannels;
        int32 numOutputs;
    };
    const Case cases[] = {{"zero samples", 0, 2, 1}, {"output bus without channels", 64, 0, 1}, {"no output bus", 64, 2, 0}};
    for (const Case& c : cases) {
        // Loading a state puts amount and bypass back to 0.5 and off, so both automation values
        // are real changes in every case. The load can itself raise the revisions, so they are
        // read only after it.
        ByteStream reset(testing::stateBytes(2, 0, 0.5));
        ASSERT_EQ(effect->setState(&reset), kResultOk);
        const auto amountRevision = effect->historyRevision(false);
        const auto bypassRevision = effect->historyRevision(true);
        Buffers stereo(2, 64);
        stereo.outputBus.numChannels = c.outputChannels;
        stereo.outputBus.silenceFlags = 0xABC;
        TestChanges changes;
        changes.add(1, {{0, 0.8}}).add(0, {{0, 1.0}});
        auto data = stereo.data(c.samples, kOffline, &changes);
        data.numOutputs = c.numOutputs;
        EXPECT_EQ(effect->process(data), kResultOk) << c.name;
        EXPECT_EQ(effect->amount(), 0.8) << c.name;
        EXPECT_TRUE(effect->bypassed()) << c.name;
        EXPECT_EQ(effect->historyRevision(false), amountRevision + 1) << c.name;
        EXPECT_EQ(effect->historyRevision(true), bypassRevision + 1) << c.name;
        EXPECT_EQ(stereo.out[0][0], 9.0f) << c.name;
        EXPECT_EQ(stereo.outputBus.silenceFlags, 0xABCu) << c.name;
    }
}

// A 64-sample block has offsets 0 to 63. Offset 64, one past the last sample, is still accepted
// and sets the value in force when the block ends. With no output bus the call needs no
// preparation.
TEST_F(EffectTest, PointAtTheBlockEndAppliesToTheNextBlock) {
    TestChanges changes;
    changes.add(1, {{64, 0.9}});
    Buffers stereo(2, 64);
    auto data = stereo.data(0, kOffline, &changes);
    data.numSamples = 64;
    data.numOutputs = 0;
    ASSERT_EQ(effect->process(data), kResultOk);
    EXPECT_EQ(effect->amount(), 0.9) << "published at the end of the block";
    TestChanges bad;
    // Each point breaks one rule: an offset before the block, an offset past 64, and a NaN value
    // at the valid offset 3. Unlike a malformed queue, bad points don't fail the call; they are
    // passed over one by one.
    bad.add(1, {{-1, 0.1}, {65, 0.2}, {3, std::numeric_limits<double>::quiet_NaN()}});
    data.inputParameterChanges = &bad;
    ASSERT_EQ(effect->process(data), kResultOk);
    EXPECT_EQ(effect->amount(), 0.9) << "unusable points are skipped";
}

// The host's audio thread in a realtime set-up: automation in every block, worker mode behind it; nothing on
// this thread may touch the heap once the effect is active.
TEST_F(EffectTest, RealtimeProcessWithAutomationAllocatesNothing) {
    ASSERT_EQ(setup(48000.0, 256, kRealtime), kResultOk);
    ASSERT_EQ(effect->setActive(true), kResultOk);
    ASSERT_EQ(effect->setProcessing(true), kResultOk);
    Buffers stereo(2, 256);
    for (int32 i = 0; i < 256; ++i)
        stereo.in[0][static_cast<std::size_t>(i)] = stereo.in[1][static_cast<std::size_t>(i)] =
            0.3f * std::sin(0.05f * static_cast<float>(i));
    // All queues are built before counting starts, since filling them uses the heap. Block 7, for
    // example, moves the amount to 0.7 at offset 7 and turns bypass on at offset 100. Every third
    // block has only 64 samples, so there the bypass point lies past the end, while the amount
    // offset, at most 63, always fits.
    std::vector<TestChanges> changes(200);
    for (std::size_t b = 0; b < changes.size(); ++b)
        changes[b].add(1, {{static_cast<int32>(b % 64), static_cast<double>(b % 11) / 10.0}}).add(0, {{100, b % 7 == 0 ? 1.0 : 0.0}});
    testing::AllocationScope scope;
    for (std::size_t b = 0; b < changes.size(); ++b) {
        auto data = stereo.data(b % 3 == 0 ? 64 : 256, kRealtime, &changes[b]);
        ASSERT_EQ(effect->process(data), kResultOk);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(effect->setProcessing(false), kResultOk);
    EXPECT_EQ(effect->setActive(false), kResultOk);
}

// Amount -100 is the dry signal, so the output is the input delayed by the reported latency; silence flags
// follow the delayed samples exactly.
TEST_F(EffectTest, SilenceFlagsMarkAllZeroChannels) {
    // At 48 kHz the latency is 6144 samples, or 12 blocks of 512, so the loop runs 14 blocks. A
    // sample sent at index 5 of block 0 returns at index 5 of block 12, and block 13 shows that
    // the flags go back to silent afterwards. The assertion on the remainder guards this
    // arithmetic.
    ASSERT_EQ(setup(48000.0, 512), kResultOk);
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.0), kResultOk);
    ASSERT_EQ(effect->setActive(true), kResultOk);
    const int32 latency = static_cast<int32>(effect->getLatencySamples());
    ASSERT_EQ(latency % 512, 0);
    const int32 blocks = latency / 512 + 2;
    // The smallest positive float is still not zero. It fails the test if silence is judged by a
    // threshold, or if tiny values are flushed to zero on their way through the delay.
    const float denormal = std::numeric_limits<float>::denorm_min();
    for (int32 b = 0; b < blocks; ++b) {
        Buffers stereo(2, 512);
        if (b == 0) stereo.in[0][5] = denormal;
        auto data = stereo.data(512);
        testing::AllocationScope scope;
        ASSERT_EQ(effect->process(data), kResultOk);
        EXPECT_EQ(scope.count(), 0u) << "process allocates nothing";
        // Bit 0 stands for the left channel and bit 1 for the right. Only in the block where the
        // left sample emerges is bit 0 clear, giving 0b10; otherwise both channels are silent,
        // giving 0b11.
        const uint64 expected = b == latency / 512 ? 0b10 : 0b11;
        EXPECT_EQ(stereo.outputBus.silenceFlags, expected) << "block " << b;
        if (b == latency / 512) {
            EXPECT_EQ(stereo.out[0][5], denormal);
        }
    }
}

// The left input buffer really holds 0.25 but is flagged silent, and the flag has to win over the
// contents. With a latency of 12 blocks the loop runs 13, so the flags kept from the last pass
// describe the first input block after its delay.
TEST_F(EffectTest, InputFlaggedSilentIsTreatedAsSilence) {
    ASSERT_EQ(setup(48000.0, 512), kResultOk);
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.0), kResultOk);
    const int32 blocks = static_cast<int32>(effect->getLatencySamples()) / 512 + 1;
    uint64 flags = 0;
    for (int32 b = 0; b < blocks; ++b) {
        Buffers stereo(2, 512, 0.25f);
        stereo.inputBus.silenceFlags = 0b01;
        auto data = stereo.data(512);
        ASSERT_EQ(effect->process(data), kResultOk);
        flags = stereo.outputBus.silenceFlags;
    }
    EXPECT_EQ(flags, 0b01u) << "left was flagged silent, right carried 0.25";
}

// The delayed signal is compared for exact equality in double precision, so a 64-bit path that
// passed through float on the way would fail. The effect is set up as stereo and then switched to
// mono, so this also runs on an engine prepared by the arrangement change.
TEST_F(EffectTest, SampleSizesGiveTheSameDelayedSignal) {
    ASSERT_EQ(setup(44100.0, 1024, kOffline, kSample64), kResultOk);
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.0), kResultOk);
    ASSERT_EQ(arrange(SpeakerArr::kMono, SpeakerArr::kMono), kResultOk);
    const int32 latency = static_cast<int32>(effect->getLatencySamples());
    std::vector<double> in(static_cast<std::size_t>(latency + 1024)), out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01 * static_cast<double>(i)) * 0.5;
    // Steps of 1000 stay below the set-up's limit of 1024, and the last block takes whatever
    // remains. Each block continues where the previous one stopped in both vectors, so the delay
    // has to carry over between calls.
    for (std::size_t start = 0; start < in.size(); start += 1000) {
        const int32 n = static_cast<int32>(std::min<std::size_t>(1000, in.size() - start));
        double* inPtr = in.data() + start;
        double* outPtr = out.data() + start;
        AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 1;
        inBus.channelBuffers64 = &inPtr;
        outBus.channelBuffers64 = &outPtr;
        ProcessData d;
        d.processMode = kOffline;
        d.symbolicSampleSize = kSample64;
        d.numSamples = n;
        d.numInputs = d.numOutputs = 1;
        d.inputs = &inBus;
        d.outputs = &outBus;
        ASSERT_EQ(effect->process(d), kResultOk);
    }
    for (int32 i = 0; i < latency; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0) << i;
    // The first input sample must appear at index latency, which leaves 1024 delayed samples to
    // compare after the leading zeros.
    for (std::size_t i = static_cast<std::size_t>(latency); i < out.size(); ++i)
        ASSERT_EQ(out[i], in[i - static_cast<std::size_t>(latency)]) << i;
}

} // namespace
} // namespace zrv::monodial
