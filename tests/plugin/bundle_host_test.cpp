// A small VST3 host: loads the built bundle with dlopen and drives the effect through the VST3 interfaces
// only, in the order hosts use.
#include "platform/bundle.h"
#include "tests/plugin/vst3_test_objects.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zrv::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Asked for in createInstance and compared with each class info below. Hosts find a plug-in in
// saved projects by this id, so changing it would orphan them.
constexpr unsigned char kClassId[16] = {0x16, 0x93, 0x11, 0xCC, 0x0E, 0x61, 0x52, 0x5A,
                                        0xB0, 0xB0, 0xC9, 0x82, 0x87, 0x04, 0x6D, 0xBB};

// Recasts the SDK's 16-bit characters so they can be compared with u"" literals. The text must end
// in a zero, as its length isn't passed.
std::u16string wide(const char16* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// The module is loaded once for the suite and its factory shared, while tests create effect
// instances of their own from it.
class BundleHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Kept mapped after dlclose, so leak reports from the libraries it loaded can still name them.
        handle = dlopen(ZRV_TEST_BUNDLE_SO, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // RTLD_NOW resolves functions during the load, so a missing one shows here as a null
        // handle with dlerror's text, not later in the middle of a test. RTLD_LOCAL keeps the
        // module's names out of the global scope, which is why lookups go through the handle.
        ASSERT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        ASSERT_NE(entry, nullptr);
        // The module's entry has to succeed before its factory is asked for.
        ASSERT_TRUE(entry(handle));
        auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
    }
    static void TearDownTestSuite() {
        // The null checks matter because SetUpTestSuite can stop halfway. The factory goes first,
        // as its code lives in the module that is shut down and unloaded below.
        if (factory != nullptr) factory->release();
        factory = nullptr;
        if (handle != nullptr) {
            auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
            EXPECT_TRUE(exit != nullptr && exit());
            EXPECT_FALSE(exit()) << "one exit per entry";
            dlclose(handle);
        }
        handle = nullptr;
    }

    // One effect instance with its three faces; released by the destructor.
    struct Instance {
        // Uses EXPECT because fatal assertions can't be used in a constructor; callers check the
        // pointers they need. The three interfaces each hold a reference of their own, so each is
        // released separately.
        explicit Instance(IPluginFactory* factory) {
            void* obj = nullptr;
            EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(kClassId), IComponent::iid, &obj),
                      kResultOk);
            component = static_cast<IComponent*>(obj);
            if (component == nullptr) return;
            EXPECT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
                      kResultOk);
            EXPECT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)),
                      kResultOk);
        }
        // Only releases. A test that has called initialize calls terminate itself before the
        // instance goes out of scope.
        ~Instance() {
            if (controller != nullptr) controller->release();
            if (processor != nullptr) processor->release();
            if (component != nullptr) component->release();
        }
        IComponent* component = nullptr;
        IAudioProcessor* processor = nullptr;
        IEditController* controller = nullptr;
    };

    static inline void* handle = nullptr;
    static inline IPluginFactory* factory = nullptr;
};

TEST_F(BundleHost, ExportsTheEntryPointsAndNothingElseOfNote) {
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    // The mangled name of Steinberg::FObject::addRef, taken as a sample of SDK code. dlsym sees
    // exported symbols, so null is the wanted answer.
    EXPECT_EQ(dlsym(handle, "_ZN9Steinberg7FObject6addRefEv"), nullptr) << "SDK symbols stay inside the module";

    char path[2048];
    // Any address inside the module would do; the exported function is a handy one. Comparing just
    // the end of the path keeps the test independent of the build directory.
    ASSERT_TRUE(platform::bundlePathOfImage(dlsym(handle, "GetPluginFactory"), path, sizeof path));
    const std::string bundle = path;
    EXPECT_EQ(bundle.substr(bundle.size() - std::strlen("/ZRV Tessel.vst3")), "/ZRV Tessel.vst3");
}

// Asks for the same class through three generations of the factory interface. Each fills its own
// struct, so id, name and versions have to be kept in step across them.
TEST_F(BundleHost, FactoryAndClassInfoStrings) {
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, ZRV_TEST_VENDOR_NAME);
    EXPECT_STREQ(info.url, ZRV_TEST_VENDOR_URL);
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, 16);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo basic;
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    EXPECT_EQ(std::memcmp(basic.cid, kClassId, 16), 0);
    EXPECT_EQ(basic.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "ZRV Tessel");

    IPluginFactory2* factory2 = nullptr;
    // A successful queryInterface adds a reference, which the release further down gives back.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);
    PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(info2.cid, kClassId, 16), 0);
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.name, "ZRV Tessel");
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_STREQ(info2.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "2.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.8.1");
    factory2->release();

    IPluginFactory3* factory3 = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3)), kResultOk);
    PClassInfoW infoW;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::memcmp(infoW.cid, kClassId, 16), 0);
    EXPECT_EQ(wide(infoW.name), u"ZRV Tessel");
    EXPECT_EQ(wide(infoW.vendor), u"");
    EXPECT_EQ(wide(infoW.version), u"2.0.0");
    EXPECT_EQ(wide(infoW.sdkVersion), u"VST 3.8.1");
    // The sub-categories stay 8-bit text even in the Unicode struct, unlike the name and version
    // around them.
    EXPECT_STREQ(infoW.subCategories, "Fx|Dynamics");
    factory3->release();
}

// Runs `blocks` blocks of white noise through the effect and returns {input, output} of the left channel.
struct Rendered {
    std::vector<float> input, output;
};
// The seed is fixed, so each run gets the same noise. Left and right draw from the generator in
// turn and therefore differ. The caller must have set up and started processing for this mode and
// block size.
Rendered render(IAudioProcessor* processor, int32 mode, int32 blocks, int32 blockSize, IParameterChanges* first) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
    Rendered run;
    std::vector<float> inL(static_cast<std::size_t>(blockSize)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    // These arrays and the bus structs point into the vectors, so the vectors must not be resized
    // while the loop runs.
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    AudioBusBuffers in, out;
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = ins;
    out.channelBuffers32 = outs;
    for (int32 b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < inL.size(); ++i) {
            inL[i] = noise(random);
            inR[i] = noise(random);
        }
        ProcessData data;
        data.processMode = mode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        // Only the first block carries the changes; the effect has to hold the values after that
        // and accept a null list.
        data.inputParameterChanges = b == 0 ? first : nullptr;
        // EXPECT, since a function that returns a value can't use a fatal assertion.
        EXPECT_EQ(processor->process(data), kResultOk) << "block " << b;
        run.input.insert(run.input.end(), inL.begin(), inL.end());
        run.output.insert(run.output.end(), outL.begin(), outL.end());
    }
    return run;
}

// Walks one instance through a host's whole life: initialize, buses, set-up, activation,
// processing, state, editor and terminate. Later parts build on earlier ones; the saved state, for
// example, holds the Amount that automation set during rendering.
TEST_F(BundleHost, HostOrderWithDryAmountGivesTheInputDelayedByTheLatency) {
    Instance effect(factory);
    ASSERT_NE(effect.controller, nullptr);
    HostApplication host;
    RecordingHandler handler;
    TUID controllerClass;
    // Tells the host that there is no separate controller class: the component itself answers for
    // IEditController, as Instance relies on.
    EXPECT_EQ(effect.component->getControllerClassId(controllerClass), kNotImplemented);
    ASSERT_EQ(effect.component->initialize(&host), kResultOk);
    ASSERT_EQ(effect.controller->setComponentHandler(&handler), kResultTrue);

    ASSERT_EQ(effect.component->getBusCount(kAudio, kInput), 1);
    ASSERT_EQ(effect.component->getBusCount(kAudio, kOutput), 1);
    BusInfo bus;
    ASSERT_EQ(effect.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(wide(bus.name), u"Output");
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    // Mono and stereo are both accepted, and stereo comes last because render() passes two
    // channels.
    ASSERT_EQ(effect.processor->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    ASSERT_EQ(effect.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    EXPECT_EQ(effect.processor->canProcessSampleSize(kSample64), kResultTrue);

    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        ProcessSetup setup{kOffline, kSample32, 512, rate};
        ASSERT_EQ(effect.processor->setupProcessing(setup), kResultOk) << rate;
        EXPECT_GT(effect.processor->getLatencySamples(), 0u) << rate;
        // The tail has to outlast the latency, or a host that stops after the tail would cut off
        // delayed input.
        EXPECT_GT(effect.processor->getTailSamples(), effect.processor->getLatencySamples()) << rate;
    }

    // Amount -100 (plain), as the host writes it: the dry signal, delayed by exactly the reported latency.
    const double dry = effect.controller->plainParamToNormalized(1, -100.0);
    ASSERT_EQ(dry, 0.0);
    for (int32 mode : {kOffline, kPrefetch}) {
        ProcessSetup setup{mode, kSample32, 512, 48000.0};
        ASSERT_EQ(effect.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(effect.component->setActive(true), kResultOk);
        ASSERT_EQ(effect.processor->setProcessing(true), kResultOk);
        const std::size_t latency = effect.processor->getLatencySamples();

        TestChanges changes;
        changes.add(1, {{0, dry}});
        // Enough blocks to get well past the latency. With a latency of 3000, for instance, 3000 /
        // 512 + 8 = 13 blocks give 6656 samples, of which 3656 are compared with the input. More
        // than seven blocks are left whatever the latency.
        const Rendered run = render(effect.processor, mode, static_cast<int32>(latency / 512 + 8), 512, &changes);
        // Silence until the latency has passed. In the second round this also shows that nothing
        // from the first run is left in the delay.
        for (std::size_t i = 0; i < latency; ++i) ASSERT_EQ(run.output[i], 0.0f) << "mode " << mode << " at " << i;
        for (std::size_t i = latency; i < run.output.size(); ++i)
            ASSERT_EQ(run.output[i], run.input[i - latency]) << "mode " << mode << " at " << i;
        EXPECT_EQ(effect.controller->getParamNormalized(1), dry) << "automation is visible to the controller";

        // Stopped in the reverse order of the start, before the next set-up.
        ASSERT_EQ(effect.processor->setProcessing(false), kResultOk);
        ASSERT_EQ(effect.component->setActive(false), kResultOk);
    }

    // Realtime: the audio thread runs while the host's main thread reads and sets parameters.
    ProcessSetup realtime{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(effect.processor->setupProcessing(realtime), kResultOk);
    ASSERT_EQ(effect.component->setActive(true), kResultOk);
    ASSERT_EQ(effect.processor->setProcessing(true), kResultOk);
    // Written by the audio thread and read by this one, hence atomic.
    std::atomic<bool> done{false};
    std::thread audio([&] {
        // 200 blocks of 256 are 51200 samples, a little over a second of audio, rendered as fast
        // as the effect allows.
        render(effect.processor, kRealtime, 200, 256, nullptr);
        done = true;
    });
    // Flips parameter 0 between its ends for as long as the audio thread renders, so that reads
    // and writes of parameters overlap with process().
    for (int i = 0; !done; ++i) {
        EXPECT_EQ(effect.controller->setParamNormalized(0, (i & 1) ? 1.0 : 0.0), kResultOk);
        (void)effect.controller->getParamNormalized(1);
    }
    audio.join();
    // The loop may have ended on 1.0, and the state compared below expects parameter 0 at 0.
    ASSERT_EQ(effect.controller->setParamNormalized(0, 0.0), kResultOk);
    ASSERT_EQ(effect.processor->setProcessing(false), kResultOk);
    ASSERT_EQ(effect.component->setActive(false), kResultOk);

    // State saved by one instance restores another.
    ByteStream saved;
    ASSERT_EQ(effect.component->getState(&saved), kResultOk);
    // Amount is still at the dry value from the automation above, because the realtime run passed
    // no changes.
    ASSERT_EQ(saved.bytes, stateBytes(2, 0, dry));
    {
        Instance other(factory);
        ASSERT_EQ(other.component->initialize(&host), kResultOk);
        ByteStream load(saved.bytes);
        ASSERT_EQ(other.component->setState(&load), kResultOk);
        // Component and controller get a stream each, so both read from the start.
        ByteStream controllerLoad(saved.bytes);
        ASSERT_EQ(other.controller->setComponentState(&controllerLoad), kResultOk);
        EXPECT_EQ(other.controller->getParamNormalized(1), dry);
        ByteStream again;
        ASSERT_EQ(other.component->getState(&again), kResultOk);
        EXPECT_EQ(again.bytes, saved.bytes);
        String128 text{};
        ASSERT_EQ(other.controller->getParamStringByValue(1, other.controller->getParamNormalized(1), text), kResultOk);
        EXPECT_EQ(wide(text), u"-100");
        // Has to come before the closing brace, where the destructor releases the instance.
        ASSERT_EQ(other.component->terminate(), kResultOk);
    }

    // The editor as a host sees it before attaching: its platform type and fixed size.
    EXPECT_EQ(effect.controller->createView("generic"), nullptr);
    IPlugView* view = effect.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 157);
    EXPECT_EQ(size.getHeight(), 159);
    EXPECT_EQ(view->canResize(), kResultFalse);
    // A window the module cannot use (no X11 backend yet) is refused, not dereferenced.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x2a00007}), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    // Must also work after an attach that was refused.
    EXPECT_EQ(view->removed(), kResultOk);
    // Zero means the caller held the last reference, so the module keeps none to a view the host
    // has dropped.
    EXPECT_EQ(view->release(), 0u);
    ASSERT_EQ(effect.component->terminate(), kResultOk);
    // Once terminated, the effect must not hold on to the handler, which lives on this test's
    // stack.
    EXPECT_EQ(handler.references, 1);
}

// Delays one thread of this process at random moments, wherever it happens to be: a signal whose handler
// sleeps on that thread for a random while.
class ThreadDelayer {
public:
    // Each entry in this Linux directory is named after the kernel id of one thread. Comparing two
    // snapshots shows which threads were started in between.
    static std::set<pid_t> threads() {
        std::set<pid_t> ids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
        return ids;
    }

    // Starts sending at once and goes on until destruction, so the target thread must live at
    // least as long as this object.
    ThreadDelayer(pid_t target, std::uint32_t seed) {
        // Installed for good: a signal still on its way when the delayer stops must find the handler.
        struct sigaction action {};
        // A signal handler can't capture anything, so it gets the length of the pause from a
        // static atomic. It runs on the interrupted thread, and nanosleep may be called from a
        // handler.
        action.sa_handler = [](int) {
            const timespec pause{0, pauseNanos.load()};
            nanosleep(&pause, nullptr);
        };
        // Lets system calls that the signal interrupts resume where the kernel supports it, so
        // that the target is slowed down but sees fewer EINTR errors.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        delayer = std::thread([this, target, seed] {
            std::mt19937 random(seed);
            while (!stop.load()) {
                // Waits 0 to 1499 microseconds between signals; the pause is 0 to 799
                // microseconds, at most 799000 ns and so within the range of tv_nsec.
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
                pauseNanos.store(static_cast<long>(random() % 800) * 1000);
                // Aims at one thread by its kernel id, the only id known here; pthread_kill would
                // need a pthread_t, and kill would let the kernel choose the thread.
                syscall(SYS_tgkill, getpid(), target, SIGUSR2);
            }
        });
    }
    ~ThreadDelayer() {
        stop.store(true);
        delayer.join();
    }

private:
    // Shared by all delayers, because the handler has no object to ask. With two alive at once,
    // each would change the other's pauses.
    static inline std::atomic<long> pauseNanos{0};
    std::atomic<bool> stop{false};
    std::thread delayer;
};

struct Call {
    int32 mode;
    int32 length;
    double amount; // normalized Amount from the call's first sample
};

// Runs of calls of one mode each, with block lengths 1 ... 512 and an Amount that moves every few blocks.
std::vector<Call> callRuns(const std::vector<std::pair<int32, int32>>& runs, std::uint32_t seed) {
    // The seed fixes the sequence, so the same arguments give the same calls.
    std::mt19937 random(seed);
    // 0.8 is listed twice and so comes up in two of five draws.
    const double amounts[] = {0.8, 0.8, 0.95, 0.65, 1.0};
    std::vector<Call> calls;
    double amount = 0.8;
    for (const auto& [mode, samples] : runs)
        for (int32 done = 0; done < samples;) {
            // The last block is cut to fit, so runs have exactly the length asked for: with 100
            // samples left and 301 drawn, n is 100. The limit of 512 matches the largest block in
            // the test's set-up.
            const int32 n = std::min<int32>(samples - done, 1 + static_cast<int32>(random() % 512));
            // Moves in about one call of six and may draw the same value again. It carries over
            // from run to run, so a change of mode alone doesn't move the Amount.
            if (random() % 6 == 0) amount = amounts[random() % 5];
            calls.push_back({mode, n, amount});
            done += n;
        }
    return calls;
}

// A sung-like tone with a narrow partial between its harmonics that comes and goes, and quiet noise.
std::vector<std::vector<float>> resonantInput(std::size_t length) {
    std::vector<std::vector<float>> in(2, std::vector<float>(length));
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < length; ++i) {
        // Assumes 48000 Hz, the rate the test sets up.
        const double t = static_cast<double>(i) / 48000.0;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k) v += 0.05 * std::sin(2.0 * std::numbers::pi * 200.0 * k * t) / k;
        // On for samples 0 to 6999, off for 7000 to 13999, and so on, about 146 ms each. At 0.2 it
        // is four times as strong as the fundamental at 0.05, and 3150 is no multiple of 200.
        if ((i / 7000) % 2 == 0) v += 0.2 * std::sin(2.0 * std::numbers::pi * 3150.0 * t);
        in[0][i] = static_cast<float>(v) + noise(random);
        // Lower in level and with noise of its own, so that mixed-up channels would show.
        in[1][i] = static_cast<float>(0.8 * v) + noise(random);
    }
    return in;
}

// Plays the calls through the effect, the Amount given as a point at each call's first sample; returns
// both output channels one after the other.
std::vector<float> play(IAudioProcessor* processor, const std::vector<Call>& calls,
                        const std::vector<std::vector<float>>& input) {
    // Prefilled with 7.0, far above the input's level, so samples that process() left unwritten
    // stand out.
    std::vector<float> out(2 * input[0].size(), 7.0f);
    std::size_t at = 0;
    for (const Call& call : calls) {
        // The SDK's buffers aren't const, but the effect must not write to its input: the same
        // vectors are played again for the runs compared later.
        float* ins[2] = {const_cast<float*>(input[0].data()) + at, const_cast<float*>(input[1].data()) + at};
        // Blocks are written straight into place, the left channel in the first half and the right
        // in the second.
        float* outs[2] = {out.data() + at, out.data() + input[0].size() + at};
        AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = ins;
        outBus.channelBuffers32 = outs;
        TestChanges changes;
        changes.add(1, {{0, call.amount}});
        ProcessData data;
        data.processMode = call.mode;
        data.symbolicSampleSize = kSample32;
        data.numSamples = call.length;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = &changes;
        EXPECT_EQ(processor->process(data), kResultOk) << "mode " << call.mode << " at " << at;
        // The call lengths have to add up to no more than the input's length, or the pointers
        // would run past the end.
        at += static_cast<std::size_t>(call.length);
    }
    return out;
}

// Compares exactly, without a tolerance. Returns a.size() when nothing differs; b must be at least
// as long as a.
std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size();
}

// A host that sets up processing once in realtime (or prefetch) mode and then sends calls of other modes
// without a new set-up, as a freewheel export does: the offline calls wait for the worker and the output
// is the direct render's, bit for bit, however the worker is delayed. Realtime runs that follow a reset or
// a waiting run are at most the buffering delay long, so they only need results that are already there;
// longer realtime runs come back to back, faster than real time, and get the direct render too.
TEST_F(BundleHost, CallsOfAnotherModeThanTheSetupGiveTheDirectRender) {
    Instance effect(factory);
    HostApplication host;
    ASSERT_EQ(effect.component->initialize(&host), kResultOk);
    // Returns the result so that the caller can assert on it. Used while the effect is inactive,
    // that is, before start or after stop.
    const auto setUp = [&](int32 mode) {
        ProcessSetup setup{mode, kSample32, 512, 48000.0};
        return effect.processor->setupProcessing(setup);
    };
    const auto start = [&] {
        ASSERT_EQ(effect.component->setActive(true), kResultOk);
        ASSERT_EQ(effect.processor->setProcessing(true), kResultOk);
    };
    const auto stop = [&] {
        ASSERT_EQ(effect.processor->setProcessing(false), kResultOk);
        ASSERT_EQ(effect.component->setActive(false), kResultOk);
    };
    ASSERT_EQ(setUp(kRealtime), kResultOk);
    // Taken after a realtime set-up; 2048 samples of the latency are not part of the buffering.
    const int32 d = static_cast<int32>(effect.processor->getLatencySamples()) - 2048; // the buffering delay

    const struct {
        const char* name;
        int32 setup;
        // Pairs of mode and length in samples. The 150000 in the last case are just over three
        // seconds at 48000 Hz.
        std::vector<std::pair<int32, int32>> runs;
    } cases[] = {
        {"realtime set-up",
         kRealtime,
         {{kRealtime, d}, {kOffline, 12000}, {kRealtime, d}, {kOffline, 12000}, {kRealtime, d}}},
        {"prefetch set-up",
         kPrefetch,
         {{kPrefetch, 8000}, {kOffline, 12000}, {kPrefetch, 8000}, {kRealtime, d}, {kOffline, 6000}}},
        // A host that renders under a realtime set-up without saying so: realtime calls back to back,
        // past the queue's two seconds.
        {"realtime calls back to back", kRealtime, {{kRealtime, 150000}}},
    };
    for (const auto& c : cases) {
        const std::vector<Call> calls = callRuns(c.runs, 11);
        std::size_t total = 0;
        for (const Call& call : calls) total += static_cast<std::size_t>(call.length);
        const auto input = resonantInput(total);

        // The reference: the same calls under an offline set-up, where every call runs in the host's call.
        ASSERT_EQ(setUp(kOffline), kResultOk);
        // start and stop surround each play, so it begins with cleared buffers and its output can
        // be compared with the others from sample 0.
        start();
        const std::vector<float> expected = play(effect.processor, calls, input);
        stop();
        std::vector<Call> offline = calls;
        for (Call& call : offline) call.mode = kOffline;
        start();
        EXPECT_EQ(firstDifference(play(effect.processor, offline, input), expected), expected.size())
            << c.name << ": calls of other modes under an offline set-up run as offline calls do";
        stop();
        const std::size_t latency = static_cast<std::size_t>(d) + 2048;
        std::size_t changed = 0;
        // Counts left samples that differ from the delayed input. Without this check an effect
        // that passed its input through unchanged would satisfy the comparisons and prove little.
        for (std::size_t i = latency; i < total; ++i) changed += expected[i] != input[0][i - latency];
        ASSERT_GT(changed, total / 4) << "the effect must be at work";

        for (std::uint32_t repetition = 0; repetition < 6; ++repetition) {
            // Going back to an offline set-up ends the worker of the round before, so the snapshot
            // doesn't include it and the next set-up adds exactly one new thread.
            ASSERT_EQ(setUp(kOffline), kResultOk);
            const std::set<pid_t> before = ThreadDelayer::threads();
            ASSERT_EQ(setUp(c.setup), kResultOk);
            std::vector<pid_t> started;
            for (pid_t id : ThreadDelayer::threads())
                if (before.count(id) == 0) started.push_back(id);
            // Fatal, because front() below needs an element.
            ASSERT_EQ(started.size(), 1u) << "a worker-mode set-up starts one worker thread";
            start();
            std::vector<float> got;
            {
                // The inner scope ends the delayer before stop() and the next set-up, so no
                // signals are sent to a worker that has gone. Each repetition has its own seed and
                // so a different pattern of delays.
                const ThreadDelayer delayer(started.front(), 100 + repetition);
                got = play(effect.processor, calls, input);
            }
            stop();
            // The index runs over both channels in a row. With a total of 1000, for example, 1250
            // means channel 1, sample 250.
            const std::size_t at = firstDifference(got, expected);
            EXPECT_EQ(at, expected.size()) << c.name << ", repetition " << repetition << ": channel "
                                           << at / total << " sample " << at % total;
        }
    }
    ASSERT_EQ(effect.component->terminate(), kResultOk);
}

} // namespace
} // namespace zrv::testing
