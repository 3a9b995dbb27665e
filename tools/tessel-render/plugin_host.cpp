/*
 * Loads a VST3 effect from a shared library and runs it offline, block by block, on 32-bit audio.
 * PluginModule opens the library and picks its first audio effect class; each PluginHost then
 * creates one instance of that class and refers back to the module, which must outlive it. After
 * start has fixed the rate, channel count and block size, process hands over audio and parameter
 * points, and stop or destruction undoes the steps that were reached. Small host-side objects
 * serve as the byte stream, the parameter changes and the host context the effect calls back into.
 * Refusals by the effect mostly surface as HostError through check. A mutex in the module
 * serialises creation, start, stop and teardown across its hosts.
 */
#include "tools/tessel-render/plugin_host.h"

#include "plugin/offline_render_threads.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace zrv::render {
namespace {

// Reference counting shared by the small host-side objects below: they are owned by the host and
// used on its one thread, so release never deletes.
#define ZRV_HOST_REFCOUNT                                                                                    \
    uint32 PLUGIN_API addRef() override {                                                                    \
        return ++refs_;                                                                                      \
    }                                                                                                        \
    uint32 PLUGIN_API release() override {                                                                   \
        return --refs_;                                                                                      \
    }                                                                                                        \
    uint32 refs_ = 1;

// Growable in-memory stream that carries the effect's state. The position may lie beyond the end:
// reads there give nothing, and a write there first extends the buffer.
class ByteStream final : public IBStream {
public:
    std::vector<std::uint8_t> bytes;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IBStream::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            // The caller receives its own reference with the pointer and is expected to release
            // it, as for every VST3 interface query.
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    ZRV_HOST_REFCOUNT

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        // A null buffer is accepted only for a zero-length request, where nothing is copied.
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return kInvalidArgument;
        // Signed arithmetic matters here: with 10 bytes and position 12 the result is -2, which
        // the next step turns into 0 instead of a huge unsigned count.
        const auto available = static_cast<std::int64_t>(bytes.size()) - position_;
        // With 10 bytes and position 8, a request for 4 is cut to 2. A short read still returns
        // kResultOk, so the count in numBytesRead is the only sign of the end.
        const auto n =
            static_cast<int32>(std::clamp<std::int64_t>(numBytes, 0, std::max<std::int64_t>(available, 0)));
        if (n > 0) std::memcpy(buffer, bytes.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) return kInvalidArgument;
        // Writing overwrites in place and grows the buffer only past its end. With 4 bytes stored
        // and position 6, writing 2 makes end 8; the resize fills bytes 4 and 5 with zeros.
        const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(numBytes);
        if (end > bytes.size()) bytes.resize(end);
        if (numBytes > 0) std::memcpy(bytes.data() + position_, buffer, static_cast<std::size_t>(numBytes));
        position_ += numBytes;
        if (numBytesWritten) *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        int64 base = 0;
        if (mode == kIBSeekCur)
            base = position_;
        else if (mode == kIBSeekEnd)
            base = static_cast<int64>(bytes.size());
        else if (mode != kIBSeekSet)
            return kInvalidArgument;
        // A target before the start is refused and leaves the position as it was. There is no
        // upper limit: from the end of 10 bytes, -4 gives 6 and +4 gives 14.
        if (base + pos < 0) return kInvalidArgument;
        position_ = base + pos;
        if (result) *result = position_;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        if (!pos) return kInvalidArgument;
        *pos = position_;
        return kResultOk;
    }

private:
    int64 position_ = 0;
};

// The points of one parameter within one block, each a sample offset and a normalized value. They
// stay in the order in which they were added; nothing here sorts them.
class ValueQueue final : public IParamValueQueue {
public:
    ParamID id = 0;
    std::vector<std::pair<int32, ParamValue>> points;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IParamValueQueue::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    ZRV_HOST_REFCOUNT

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kInvalidArgument;
        sampleOffset = points[static_cast<std::size_t>(index)].first;
        value = points[static_cast<std::size_t>(index)].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override {
        index = static_cast<int32>(points.size());
        points.emplace_back(sampleOffset, value);
        return kResultOk;
    }
};

// The parameter changes of one block, one queue per parameter. Queues are kept from block to
// block, so their memory is reused instead of being allocated again for each one.
class ParameterChanges final : public IParameterChanges {
public:
    std::vector<ValueQueue> queues;
    // Only the first `used` queues belong to the current block; those behind them are spares left
    // from a busier one.
    std::size_t used = 0;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IParameterChanges::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    ZRV_HOST_REFCOUNT

    void fill(const std::vector<ParameterPoint>& points) {
        used = 0;
        for (auto& q : queues)
            q.points.clear();
        for (const auto& p : points) {
            // The pointer is looked up afresh for each point because growing the vector can move
            // the queues. The linear search covers only the queues in use, so stale ids in spares
            // cannot match.
            ValueQueue* queue = nullptr;
            for (std::size_t i = 0; i < used; ++i)
                if (queues[i].id == p.id) queue = &queues[i];
            if (!queue) {
                // A new queue is made only when no spare is left; otherwise the next spare is
                // taken over and given the new id.
                if (used == queues.size()) queues.emplace_back();
                queue = &queues[used++];
                queue->id = p.id;
            }
            queue->points.emplace_back(p.offset, p.normalized);
        }
    }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(used); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= used) return nullptr;
        return &queues[static_cast<std::size_t>(index)];
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override {
        if (used == queues.size()) queues.emplace_back();
        index = static_cast<int32>(used);
        queues[used].id = id;
        // A spare may still hold points from earlier use, so it is emptied before it is handed
        // out.
        queues[used].points.clear();
        return &queues[used++];
    }
};

// The host object passed to the effect and its controller at initialize. It offers a name and
// nothing else.
class HostContext final : public IHostApplication {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IHostApplication::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    ZRV_HOST_REFCOUNT

    tresult PLUGIN_API getName(String128 name) override {
        const char* text = "tessel-render";
        // String128 holds 128 units, so at most 127 are copied and the last is left for the
        // terminating zero.
        std::size_t i = 0;
        for (; text[i] && i < 127; ++i)
            name[i] = static_cast<char16>(text[i]);
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        // The effect cannot obtain host-made objects such as messages or attribute lists from
        // here.
        return kNotImplemented;
    }
};

std::string describe(tresult r) {
    switch (r) {
    case kResultOk:
        return "ok";
    case kResultFalse:
        return "false";
    case kInvalidArgument:
        return "invalid argument";
    case kNotImplemented:
        return "not implemented";
    case kNotInitialized:
        return "not initialized";
    default:
        return "result " + std::to_string(r);
    }
}

// Turns a refusal into an exception. Anything but kResultOk counts, kResultFalse included, so a
// call whose refusal is tolerable must not go through here.
void check(tresult r, const std::string& what) {
    if (r != kResultOk) throw HostError("the effect refused " + what + " (" + describe(r) + ")");
}

// VST3 strings are UTF-16; the names here are ASCII, anything else shows as '?'.
std::string narrow(const char16* s) {
    std::string out;
    for (; *s; ++s)
        out += *s < 128 ? static_cast<char>(*s) : '?';
    return out;
}

// A bundle directory is resolved to the library inside it: Foo.vst3 becomes
// Foo.vst3/Contents/x86_64-linux/Foo.so. Any other path is taken as the library itself.
std::filesystem::path modulePath(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path)) {
        const auto stem = path.filename().replace_extension("").string();
        return path / "Contents" / "x86_64-linux" / (stem + ".so");
    }
    return path;
}

} // namespace

struct PluginModule::Impl {
    // Shared by all hosts of this module. It is held while they are created, started, stopped and
    // torn down, but not in process, so hosts do not wait for each other there.
    std::mutex mutex;
    void* module = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
    // Describes the chosen effect class; its cid is what each PluginHost instantiates.
    PClassInfo info{};
    std::string version, vendor;
    // Effects receive a pointer to this object, so it has to live until the last of them has been
    // terminated.
    HostContext host;

    // The order is fixed: the factory's code and ModuleExit both live in the library, so dlclose
    // comes last. Each member is tested because a constructor that throws midway leaves the later
    // ones null.
    ~Impl() {
        if (factory) factory->release();
        if (moduleExit) moduleExit();
        if (module) dlclose(module);
    }
};

PluginModule::PluginModule(const std::string& path) : impl_(std::make_unique<Impl>()) {
    const auto file = modulePath(path);
    if (!std::filesystem::exists(file)) throw HostError("no plug-in module at " + file.string());
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a render;
    // RTLD_LOCAL keeps the plug-in's symbols from satisfying lookups by libraries loaded later.
    impl_->module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!impl_->module) throw HostError(std::string("cannot load the plug-in: ") + dlerror());

    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(impl_->module, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn>(dlsym(impl_->module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(impl_->module, "GetPluginFactory"));
    if (!entry || !exitFn || !getFactory)
        throw HostError("the plug-in does not export ModuleEntry, ModuleExit and GetPluginFactory");
    if (!entry(impl_->module)) throw HostError("the plug-in's ModuleEntry failed");
    // Stored only after ModuleEntry succeeded, so that ModuleExit is never called for an entry
    // that failed.
    impl_->moduleExit = exitFn;
    impl_->factory = getFactory();
    if (!impl_->factory) throw HostError("the plug-in returned no factory");

    bool found = false;
    int32 index = 0;
    // Stops at the first audio effect class. The early stop also matters for info, which each
    // getClassInfo call overwrites: it must still describe the class found.
    for (int32 i = 0; i < impl_->factory->countClasses() && !found; ++i) {
        if (impl_->factory->getClassInfo(i, &impl_->info) == kResultOk &&
            std::strcmp(impl_->info.category, kVstAudioEffectClass) == 0) {
            found = true;
            index = i;
        }
    }
    if (!found) throw HostError("the plug-in offers no audio effect class");

    PFactoryInfo factoryInfo{};
    if (impl_->factory->getFactoryInfo(&factoryInfo) == kResultOk) impl_->vendor = factoryInfo.vendor;
    void* obj = nullptr;
    // The version is known only to the extended factory interface; without it the version stays
    // empty. The class index found above is reused to ask about the same class.
    if (impl_->factory->queryInterface(IPluginFactory2::iid, &obj) == kResultOk && obj) {
        auto* factory2 = static_cast<IPluginFactory2*>(obj);
        PClassInfo2 info2{};
        if (factory2->getClassInfo2(index, &info2) == kResultOk) {
            impl_->version = info2.version;
            // A vendor given for the class replaces the factory-wide one; an empty one leaves that
            // in place.
            if (info2.vendor[0]) impl_->vendor = info2.vendor;
        }
        factory2->release();
    }
}

PluginModule::~PluginModule() = default;

std::string PluginModule::effectName() const {
    return impl_->info.name;
}
std::string PluginModule::version() const {
    return impl_->version;
}
std::string PluginModule::vendor() const {
    return impl_->vendor;
}

// One effect instance and how far its setup has come. The flags are set only after their step
// succeeded, so teardown can tell what there is to undo.
struct PluginHost::Impl {
    PluginModule::Impl& module;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // True when the controller is an object of its own, with its own initialize and terminate;
    // false when it is another interface of the component.
    bool separateController = false;
    bool initialized = false;
    bool active = false;
    bool processing = false;
    ParameterChanges changes;
    int channels = 0;

    explicit Impl(PluginModule::Impl& m) : module(m) {}

    // Undoes setup in reverse: processing off, inactive, terminate, release. It also runs when the
    // PluginHost constructor throws, hence the tests for null pointers and flags.
    ~Impl() {
        std::lock_guard lock(module.mutex);
        if (processing) processor->setProcessing(false);
        if (active) component->setActive(false);
        if (controller) {
            // A controller that is the component itself must not be terminated here, since the
            // component's own terminate below covers it. Its reference from queryInterface still
            // has to be released.
            if (separateController) controller->terminate();
            controller->release();
        }
        if (processor) processor->release();
        if (component) {
            if (initialized) component->terminate();
            component->release();
        }
    }
};

PluginHost::PluginHost(PluginModule& module) : impl_(std::make_unique<Impl>(*module.impl_)) {
    auto& m = *module.impl_;
    // If a step below throws, this lock is released before impl_ is destroyed. That order matters
    // because the destructor of Impl takes the same mutex, which is not recursive.
    std::lock_guard lock(m.mutex);
    void* obj = nullptr;
    if (m.factory->createInstance(m.info.cid, IComponent::iid, &obj) != kResultOk || !obj)
        throw HostError("the plug-in could not create its effect");
    impl_->component = static_cast<IComponent*>(obj);
    check(impl_->component->initialize(&m.host), "initialize");
    impl_->initialized = true;

    if (impl_->component->queryInterface(IAudioProcessor::iid, &obj) != kResultOk || !obj)
        throw HostError("the effect has no audio processor");
    impl_->processor = static_cast<IAudioProcessor*>(obj);

    // An effect may implement its controller in the same object. Only if it does not is a second
    // object created from the class id the component names; if that fails too, the host carries on
    // without a controller.
    if (impl_->component->queryInterface(IEditController::iid, &obj) == kResultOk && obj) {
        impl_->controller = static_cast<IEditController*>(obj);
    } else {
        TUID controllerId;
        if (impl_->component->getControllerClassId(controllerId) == kResultOk &&
            m.factory->createInstance(controllerId, IEditController::iid, &obj) == kResultOk && obj) {
            impl_->controller = static_cast<IEditController*>(obj);
            impl_->separateController = true;
            check(impl_->controller->initialize(&m.host), "controller initialize");
        }
    }
}

std::string PluginHost::effectName() const {
    return impl_->module.info.name;
}

std::vector<zrv::render::ParameterInfo> PluginHost::parameters() const {
    std::vector<zrv::render::ParameterInfo> list;
    // Without a controller there is nothing to ask, so the list is empty rather than an error.
    if (!impl_->controller) return list;
    for (int32 i = 0; i < impl_->controller->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        // A parameter the controller cannot describe is left out, so a position in the list need
        // not equal the controller's index; parameters are to be addressed by id.
        if (impl_->controller->getParameterInfo(i, info) != kResultOk) continue;
        zrv::render::ParameterInfo p;
        p.id = info.id;
        p.title = narrow(info.title);
        p.units = narrow(info.units);
        p.defaultNormalized = info.defaultNormalizedValue;
        p.steps = info.stepCount;
        p.automatable = (info.flags & Steinberg::Vst::ParameterInfo::kCanAutomate) != 0;
        p.bypass = (info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0;
        String128 text{};
        if (impl_->controller->getParamStringByValue(info.id, info.defaultNormalizedValue, text) == kResultOk)
            p.defaultText = narrow(text);
        list.push_back(std::move(p));
    }
    return list;
}

PluginHost::~PluginHost() = default;

// Follows the order VST3 requires: buses and processing setup while the effect is inactive, then
// activation, then processing. channels must be 1 or 2, since every value other than 1 is set up
// as stereo.
void PluginHost::start(double sampleRate, int channels, int maxBlock, int threads) {
    std::lock_guard lock(impl_->module.mutex);
    // The effect's private interface for this tool; another bundle without it renders on one thread.
    void* obj = nullptr;
    if (threads > 1 &&
        impl_->component->queryInterface(monodial::kOfflineRenderThreadsIid, &obj) == kResultOk && obj) {
        auto* offline = static_cast<monodial::IOfflineRenderThreads*>(obj);
        offline->setOfflineThreads(threads);
        offline->release();
    }
    SpeakerArrangement arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    check(impl_->processor->setBusArrangements(&arrangement, 1, &arrangement, 1),
          channels == 1 ? "a mono bus layout" : "a stereo bus layout");
    impl_->component->activateBus(kAudio, kInput, 0, true);
    impl_->component->activateBus(kAudio, kOutput, 0, true);
    // This call answers yes or no, so every answer but kResultTrue is turned into kResultFalse
    // before check reports it.
    check(impl_->processor->canProcessSampleSize(kSample32) == kResultTrue ? kResultOk : kResultFalse,
          "32-bit samples");
    // maxBlock is a promise to the effect: process must not be called with more frames than this,
    // and does not check it itself.
    ProcessSetup setup{kOffline, kSample32, maxBlock, sampleRate};
    check(impl_->processor->setupProcessing(setup), "offline processing at " +
                                                        std::to_string(static_cast<long>(sampleRate)) +
                                                        " Hz with blocks of " + std::to_string(maxBlock));
    check(impl_->component->setActive(true), "activation");
    impl_->active = true;
    check(impl_->processor->setProcessing(true), "processing start");
    impl_->processing = true;
    impl_->channels = channels;
}

std::int32_t PluginHost::latency() const {
    return static_cast<std::int32_t>(impl_->processor->getLatencySamples());
}

// An infinite tail is reported as -1. The 64-bit result leaves room for every other unsigned
// 32-bit length without turning negative.
std::int64_t PluginHost::tail() const {
    const uint32 t = impl_->processor->getTailSamples();
    return t == kInfiniteTail ? -1 : static_cast<std::int64_t>(t);
}

// Runs one block in place of a real-time callback. inputs and outputs need at least as many
// channel pointers as were given to start, each with room for `frames` samples.
void PluginHost::process(const std::vector<const float*>& inputs, const std::vector<float*>& outputs,
                         int frames, const std::vector<ParameterPoint>& points) {
    impl_->changes.fill(points);
    AudioBusBuffers in{};
    AudioBusBuffers out{};
    in.numChannels = impl_->channels;
    // VST3 uses the same non-const buffer type for inputs and outputs; the cast only satisfies
    // that type, and the input samples are meant to be read, not written.
    in.channelBuffers32 = const_cast<float**>(inputs.data());
    out.numChannels = impl_->channels;
    out.channelBuffers32 = const_cast<float**>(outputs.data());
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    // The changes object belongs to the host and is refilled for every block, so the effect may
    // use it only during the call.
    data.inputParameterChanges = &impl_->changes;
    check(impl_->processor->process(data), "a block of " + std::to_string(frames) + " samples");
}

// Clears each flag after its step, so a second stop, or the destructor afterwards, does not repeat
// it.
void PluginHost::stop() {
    std::lock_guard lock(impl_->module.mutex);
    if (impl_->processing) impl_->processor->setProcessing(false);
    impl_->processing = false;
    if (impl_->active) impl_->component->setActive(false);
    impl_->active = false;
}

// Returns the component's state alone; the controller is not asked for its own.
std::vector<std::uint8_t> PluginHost::saveState() const {
    ByteStream stream;
    check(impl_->component->getState(&stream), "to save its state");
    return stream.bytes;
}

void PluginHost::loadState(const std::vector<std::uint8_t>& bytes) {
    ByteStream stream;
    stream.bytes = bytes;
    check(impl_->component->setState(&stream), "the state");
    if (impl_->controller) {
        // setState has moved the read position, so the stream is rewound for the controller to
        // read the same bytes from the start. This keeps the controller's parameter values in step
        // with the component.
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        // When the controller refuses, the exception comes after the component has already taken
        // the new state.
        check(impl_->controller->setComponentState(&stream), "the state in its controller");
    }
}

} // namespace zrv::render
