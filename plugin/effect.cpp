/*
 * Connects the host's VST3 calls and the editor's knob to the audio engine. The Amount and Bypass
 * live in `shared`, which host parameter calls, state loads, editor edits and the audio call all
 * use; the SDK's parameter objects are a second copy that process does not touch. Set-up goes from
 * the stored ProcessSetup through prepareEngine to selectEngineMode, and setActive repeats those
 * two steps when the preparation no longer matches. Editor changes need an open edit, so a
 * performEdit falls between beginEdit and endEdit on one handler.
 */
#include "plugin/effect.h"

#include "editor/native_knob_view.h"
#include "plugin/amount_parameter.h"
#include "face_common/automation.h"
#include "plugin/state_stream.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace zrv::monodial {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr int32 kMaxBlock = 65536; // the engine's largest block

// Compared exactly: 48000.5 or 192000 is refused by setupProcessing before anything is stored.
bool isAcceptedRate(double rate) { return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0; }

// Relies on the SDK numbering the modes without a gap: realtime 0, prefetch 1, offline 2.
bool isAcceptedMode(int32 mode) { return mode >= kRealtime && mode <= kOffline; }

// BusDirection is a plain integer in the SDK, so a host can pass other numbers.
bool isDirection(BusDirection dir) { return dir == kInput || dir == kOutput; }

// Picks the pointer of the bus's 32/64-bit union that fits the sample type. The primary template
// has no body, so another sample type fails to link.
template <typename Sample>
Sample** channelBuffers(const AudioBusBuffers& bus);
template <>
Sample32** channelBuffers<Sample32>(const AudioBusBuffers& bus) {
    return bus.channelBuffers32;
}
template <>
Sample64** channelBuffers<Sample64>(const AudioBusBuffers& bus) {
    return bus.channelBuffers64;
}

} // namespace

Effect::Effect() = default;

Effect::~Effect() {
    // An open edit has its own handler reference; closing it sends the outstanding endEdit and
    // drops that reference.
    closeEdit();
    // A host that never terminated still gets its handler references back.
    if (componentHandler2 != nullptr) {
        componentHandler2->release();
        componentHandler2 = nullptr;
    }
    if (componentHandler != nullptr) {
        componentHandler->release();
        componentHandler = nullptr;
    }
}

FUnknown* Effect::create(void*) {
    try {
        auto* effect = new Effect();
        // Effect reaches FUnknown through several interfaces, so the cast names the one to go
        // through. The caller takes over the new object's first reference.
        return static_cast<IComponent*>(effect);
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API Effect::initialize(FUnknown* context) {
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    // The host's UI thread: VST3 hosts initialize the effect where they make every controller call.
    uiThread = platform::currentThreadId();
    try {
        // Every initialise starts from stereo buses, whatever a previous life negotiated; an engine still
        // prepared for another width no longer matches and is prepared again on activation.
        channels = 2;
        // A failed bus is turned into an exception so that it takes the same clean-up path as a
        // failed allocation.
        if (addAudioInput(STR16("Input"), SpeakerArr::kStereo) == nullptr ||
            addAudioOutput(STR16("Output"), SpeakerArr::kStereo) == nullptr)
            throw std::bad_alloc();

        auto* amountParameter = new AmountParameter(STR16("Tessel"), kAmountId);
        // Starts from the published value, not a default, so an effect initialized again shows the
        // Amount it already has.
        amountParameter->setNormalized(shared.amount());
        parameters.addParameter(amountParameter);

        auto* bypassParameter = new StringListParameter(STR16("Bypass"), kBypassId, nullptr,
                                                        ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
        parameters.addParameter(bypassParameter);
        // The SDK's list starts at step count -1 and each string adds one, so two strings give
        // step count 1, a two-state switch.
        bypassParameter->appendString(STR16("Off"));
        bypassParameter->appendString(STR16("On"));
        bypassParameter->setNormalized(shared.bypassed() ? 1.0 : 0.0);
    } catch (...) {
        // The base drops the buses and parameters added so far, so another initialise does not add
        // them twice.
        SingleComponentEffect::terminate();
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API Effect::terminate() {
    // endEdit has to reach the host before the base lets go of its component handler and the
    // parameters.
    closeEdit();
    return SingleComponentEffect::terminate();
}

// Component and controller are one object, so a host that sends the same state to both simply
// loads it twice.
tresult PLUGIN_API Effect::setComponentState(IBStream* state) { return setState(state); }

// Answers from `shared` because automation handled in process changes only that, leaving the
// parameter objects behind. An unknown id reads as 0.
ParamValue PLUGIN_API Effect::getParamNormalized(ParamID id) {
    if (id == kBypassId) return shared.bypassed() ? 1.0 : 0.0;
    if (id == kAmountId) return shared.amount();
    return 0.0;
}

tresult PLUGIN_API Effect::setParamNormalized(ParamID id, ParamValue value) {
    if ((id != kBypassId && id != kAmountId) || !std::isfinite(value) || getParameterObject(id) == nullptr)
        return kInvalidArgument;
    double stored = 0.0;
    if (id == kAmountId) {
        // The clamp comes first, so 1.3 enters as 1.0. The result goes both to `shared` and, at
        // the end, to the parameter object, which keeps the two equal. The `true` marks a write
        // from the host; the editor's setters pass `false`.
        stored = withoutFloatEcho(std::clamp(value, 0.0, 1.0), shared.amount());
        shared.writeAmount(stored, true);
    } else {
        // Any value from 0.5 up means bypassed: 0.5 is stored as 1, 0.49 as 0.
        stored = value >= 0.5 ? 1.0 : 0.0;
        shared.writeBypass(stored == 1.0, true);
    }
    return SingleComponentEffect::setParamNormalized(id, stored);
}

IPlugView* PLUGIN_API Effect::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    return editor::makeKnobView(*this, static_cast<IEditController*>(this), uiThread);
}

// Here and in the next two methods a bad direction or a negative index stops before the base sees
// it; an index past the last bus is left to the base.
tresult PLUGIN_API Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    if (!isDirection(dir) || index < 0) return kInvalidArgument;
    return SingleComponentEffect::getBusInfo(type, dir, index, info);
}

tresult PLUGIN_API Effect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (!isDirection(dir) || index < 0) return kInvalidArgument;
    return SingleComponentEffect::activateBus(type, dir, index, state);
}

tresult PLUGIN_API Effect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (!isDirection(dir) || index < 0) return kInvalidArgument;
    return SingleComponentEffect::getBusArrangement(dir, index, arr);
}

// Compares what the engine was last prepared with against the current width and the set-up the
// base stored. An engine prepared for 48000 Hz, 512 samples and 2 channels no longer matches once
// the set-up says 1024 samples.
bool Effect::preparationMatches() const {
    return enginePrepared && preparedChannels == channels && preparedSampleRate == processSetup.sampleRate &&
           preparedMaxBlock == processSetup.maxSamplesPerBlock;
}

bool Effect::prepareEngine() {
    if (preparationMatches()) return true;
    // Cleared before the attempt, so a prepare that fails or throws leaves the engine marked
    // unprepared and processBlock refuses to render with it.
    enginePrepared = false;
    try {
        if (!engine.prepare(processSetup.sampleRate, processSetup.maxSamplesPerBlock, channels)) return false;
    } catch (...) {
        return false;
    }
    preparedChannels = channels;
    preparedSampleRate = processSetup.sampleRate;
    preparedMaxBlock = processSetup.maxSamplesPerBlock;
    enginePrepared = true;
    return true;
}

bool Effect::selectEngineMode() {
    bool ok = false;
    try {
        // Prefetch counts as realtime here; only an offline set-up passes false.
        ok = engine.setRealtime(processSetup.processMode != kOffline);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        // Dropping both flags means setActive answers kNotInitialized until a new setupProcessing
        // succeeds.
        enginePrepared = false;
        setupDone = false;
    }
    return ok;
}

tresult PLUGIN_API Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts) {
    if (numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr || inputs[0] != outputs[0])
        return kResultFalse;
    const SpeakerArrangement requested = inputs[0];
    if (requested != SpeakerArr::kMono && requested != SpeakerArr::kStereo) return kResultFalse;
    const int32 requestedChannels = requested == SpeakerArr::kMono ? 1 : 2;
    // While active, repeating the current width is accepted; changing it would need the engine
    // prepared anew under a running process.
    if (active && requestedChannels != channels) return kResultFalse;

    // Read before the base overwrites them; they are needed if the engine refuses the new width.
    SpeakerArrangement previousIn = 0, previousOut = 0;
    SingleComponentEffect::getBusArrangement(kInput, 0, previousIn);
    SingleComponentEffect::getBusArrangement(kOutput, 0, previousOut);

    const tresult result = SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    if (result != kResultOk) return result;

    const int32 previousChannels = channels;
    channels = requestedChannels;
    // Without a set-up there is no rate or block size to prepare for; setupProcessing will use the
    // new `channels` later.
    if (channels == previousChannels || !setupDone) return kResultOk;

    // Engine::prepare leaves direct mode; a realtime set-up gets its worker back.
    if (prepareEngine() && selectEngineMode()) return kResultOk;

    // Puts the old width back in the buses and in `channels`: a refused change from stereo to mono
    // ends at 2 again. The engine may by now be prepared for the refused width, so it is marked
    // unprepared.
    SingleComponentEffect::setBusArrangements(&previousIn, 1, &previousOut, 1);
    channels = previousChannels;
    enginePrepared = false;
    return kResultFalse;
}

tresult PLUGIN_API Effect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Effect::getLatencySamples() {
    if (!enginePrepared || !engine.isPrepared()) return 0;
    // Summed in 64 bits so that two large 32-bit values cannot overflow; a sum below zero is
    // reported as 0.
    const std::int64_t latency = std::int64_t{engine.coreLatency()} + engine.bufferDelay();
    return static_cast<uint32>(std::max<std::int64_t>(0, latency));
}

uint32 PLUGIN_API Effect::getTailSamples() {
    if (!enginePrepared || !engine.isPrepared()) return 0;
    // The buffer delay is part of the tail too, since the last output samples leave that much
    // later.
    const std::int64_t tail = std::int64_t{engine.coreTail()} + engine.bufferDelay();
    return static_cast<uint32>(std::max<std::int64_t>(0, tail));
}

tresult PLUGIN_API Effect::setupProcessing(ProcessSetup& setup) {
    // Refusals here change nothing: the last good set-up and the engine's preparation stay.
    if (!isAcceptedMode(setup.processMode) || !isAcceptedRate(setup.sampleRate) || setup.maxSamplesPerBlock <= 0 ||
        setup.maxSamplesPerBlock > kMaxBlock ||
        (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64))
        return kInvalidArgument;
    if (active) return kResultFalse;

    // The base copies the set-up into processSetup, which prepareEngine and selectEngineMode read,
    // so this comes before both.
    const tresult stored = SingleComponentEffect::setupProcessing(setup);
    if (stored != kResultOk) return stored;

    // From here on a failure ends with setupDone false, either below or inside selectEngineMode,
    // although the base keeps the new set-up.
    setupDone = true;
    if (!prepareEngine()) {
        setupDone = false;
        return kResultFalse;
    }
    return selectEngineMode() ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Effect::setActive(TBool state) {
    if (state) {
        if (!setupDone) return kNotInitialized;
        // This happens, for example, when initialise has put the width back to stereo after the
        // engine was prepared for mono. A failure returns before `active` changes.
        if (!preparationMatches()) {
            enginePrepared = false;
            if (!prepareEngine() || !selectEngineMode()) return kNotInitialized;
        }
    }
    const bool requested = state != 0;
    if (active != requested) {
        // The engine is reset on activation and on deactivation, but not when the host repeats the
        // state it already set.
        if (enginePrepared) engine.reset();
        active = requested;
    }
    return kResultOk;
}

tresult PLUGIN_API Effect::setProcessing(TBool state) {
    const bool requested = state != 0;
    // Reset only on a real change, so a repeated call does not disturb running audio.
    if (requested != processing && enginePrepared) engine.reset();
    processing = requested;
    return kResultOk;
}

tresult PLUGIN_API Effect::process(ProcessData& data) {
    // A call without samples passes with an unknown mode, since it may carry only parameter
    // changes; below it counts as realtime.
    if (data.numSamples > 0 && !isAcceptedMode(data.processMode)) return kInvalidArgument;
    // Hosts change the mode per call without a new set-up (a freewheel export sends offline calls to a
    // realtime set-up), so the engine's mode stays and the call's mode only decides whether to wait: an
    // offline call under a worker-mode set-up waits for the worker as long as it takes and gets the processed
    // signal; in direct mode every call runs in the host's call anyway.
    engine.setCallMode(data.processMode == kOffline    ? Engine::CallMode::offline
                       : data.processMode == kPrefetch ? Engine::CallMode::prefetch
                                                       : Engine::CallMode::realtime);

    if (data.numSamples < 0 || data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;
    // The limit is known only after a set-up. Before one, processBlock still refuses to render.
    if (setupDone && data.numSamples > processSetup.maxSamplesPerBlock) return kInvalidArgument;

    // The call's own sample size decides, whatever the set-up said, and both sizes share one
    // implementation.
    if (data.symbolicSampleSize == kSample32) return processBlock<Sample32>(data);
    if (data.symbolicSampleSize == kSample64) return processBlock<Sample64>(data);
    return kInvalidArgument;
}

// Checks buses and queues first, then walks the automation, rendering stretch by stretch, and last
// publishes the final values. The argument errors return before the engine or `shared` is touched.
template <typename Sample>
tresult Effect::processBlock(ProcessData& data) {
    if (data.numInputs > 1 || data.numOutputs > 1) return kInvalidArgument;
    if ((data.numInputs > 0 && data.inputs == nullptr) || (data.numOutputs > 0 && data.outputs == nullptr))
        return kInvalidArgument;
    const AudioBusBuffers* inputBus = data.numInputs == 1 ? &data.inputs[0] : nullptr;
    AudioBusBuffers* outputBus = data.numOutputs == 1 ? &data.outputs[0] : nullptr;
    // Zero channels is accepted as a bus without audio; any other count has to equal the
    // negotiated width.
    if (inputBus != nullptr && inputBus->numChannels != 0 && inputBus->numChannels != channels)
        return kInvalidArgument;
    if (outputBus != nullptr && outputBus->numChannels != 0 && outputBus->numChannels != channels)
        return kInvalidArgument;

    const int32 samples = data.numSamples;
    // When this is false, because there is no output or no samples, the automation is still walked
    // and its result written back, so parameter changes are not lost.
    const bool render = outputBus != nullptr && samples > 0 && outputBus->numChannels == channels;
    Sample** outChannels = nullptr;
    Sample** inChannels = nullptr;
    if (render) {
        // Only rendering needs a prepared engine; a call that just carries parameters passes
        // without one.
        if (!enginePrepared || preparedChannels != channels || samples > preparedMaxBlock) return kNotInitialized;
        outChannels = channelBuffers<Sample>(*outputBus);
        if (outChannels == nullptr) return kInvalidArgument;
        for (int32 c = 0; c < channels; ++c)
            if (outChannels[c] == nullptr) return kInvalidArgument;
        if (inputBus != nullptr && inputBus->numChannels != 0) inChannels = channelBuffers<Sample>(*inputBus);
    }

    IParamValueQueue* bypassQueue = nullptr;
    IParamValueQueue* amountQueue = nullptr;
    int32 bypassPoints = 0, amountPoints = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        if (queues < 0) return kInvalidArgument;
        for (int32 q = 0; q < queues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (queue == nullptr) continue;
            const ParamID id = queue->getParameterId();
            if (id != kBypassId && id != kAmountId) continue;
            IParamValueQueue*& slot = id == kBypassId ? bypassQueue : amountQueue;
            // Two queues for the same parameter in one block have no defined order, so the block
            // is refused. Null queues and other ids are skipped above.
            if (slot != nullptr) return kInvalidArgument;
            slot = queue;
        }
        if (bypassQueue != nullptr && (bypassPoints = bypassQueue->getPointCount()) < 0) return kInvalidArgument;
        if (amountQueue != nullptr && (amountPoints = amountQueue->getPointCount()) < 0) return kInvalidArgument;
    }
    // Wraps a queue as a point reader. A missing queue, which has zero points, and a failed
    // getPoint both answer false, so the cursors need no special case.
    const auto reader = [](IParamValueQueue* queue) {
        return [queue](int32 index, int32& offset, double& value) {
            return queue != nullptr && queue->getPoint(index, offset, value) == kResultOk;
        };
    };
    PointCursor bypassCursor(reader(bypassQueue), bypassPoints, samples);
    PointCursor amountCursor(reader(amountQueue), amountPoints, samples);

    const PublishedState::AudioRead start = shared.audioRead();
    // If the read is not clean, the block starts from the values the previous block ended with.
    const double startAmount = start.clean ? start.amount : audioAmount;
    const bool startBypass = start.clean ? start.bypass : audioBypass;

    const Sample* in[2] = {nullptr, nullptr};
    Sample* out[2] = {nullptr, nullptr};
    // Each callback covers one stretch with its own Amount and bypass: position 64 and length 32
    // render samples 64 to 95 of the host's buffers.
    const AutomationResult walked =
        walkAutomation(bypassCursor, amountCursor, samples, startAmount, startBypass,
                       [&](int32 position, int32 length, double amountNow, bool bypassNow) {
                           if (!render) return;
                           for (int32 c = 0; c < channels; ++c) {
                               // Bit c stands for channel c, so flags of 2 silence only the second
                               // channel. A silent or absent channel goes to the engine as null,
                               // and its buffer is not read.
                               const bool silent =
                                   inputBus != nullptr && ((inputBus->silenceFlags >> c) & 1u) != 0;
                               in[c] = inChannels != nullptr && inChannels[c] != nullptr && !silent
                                           ? inChannels[c] + position
                                           : nullptr;
                               out[c] = outChannels[c] + position;
                           }
                           engine.process(in, out, length, amountNow, bypassNow);
                       });
    const double amountNow = walked.amount;
    const bool bypassNow = walked.bypass;
    const bool amountPointChanged = walked.amountChanged;
    const bool bypassPointToggled = walked.bypassToggled;

    // Kept as the starting point for a next block whose read is not clean.
    audioAmount = amountNow;
    audioBypass = bypassNow;
    // Passes along the read from the start of the block and whether automation points changed
    // either value, so the final values can be told apart from ones merely carried through.
    shared.audioWriteBack(start, amountNow, bypassNow, amountPointChanged, bypassPointToggled);

    if (render) {
        // The host's old flags are replaced by what was really written: a channel counts as silent
        // only if each sample equals zero, and the scan stops at the first that does not. Sound on
        // the left and zeros on the right give 2.
        uint64 silence = 0;
        for (int32 c = 0; c < channels; ++c) {
            const Sample* channel = outChannels[c];
            bool zero = true;
            for (int32 i = 0; i < samples && zero; ++i) zero = channel[i] == Sample(0);
            if (zero) silence |= uint64{1} << c;
        }
        outputBus->silenceFlags = silence;
    }
    return kResultOk;
}

tresult PLUGIN_API Effect::setState(IBStream* state) {
    // Read into a local first, so a stream that cannot be read leaves the current values alone.
    SavedState loaded;
    const tresult result = readState(state, loaded);
    if (result != kResultOk) return result;
    shared.load(loaded.bypass, loaded.amount);
    // The parameter objects may be absent, as before initialise, and then only `shared` takes the
    // loaded values.
    if (Parameter* bypass = getParameterObject(kBypassId)) bypass->setNormalized(loaded.bypass ? 1.0 : 0.0);
    if (Parameter* amount = getParameterObject(kAmountId)) amount->setNormalized(loaded.amount);
    return kResultOk;
}

tresult PLUGIN_API Effect::getState(IBStream* state) {
    if (state == nullptr) return kInvalidArgument;
    // One snapshot for both values, because the audio thread could change one of them between two
    // separate reads.
    const PublishedState::Snapshot snapshot = shared.snapshot();
    return writeState(state, SavedState{snapshot.bypass, snapshot.amount});
}

//--- KnobClient

double Effect::amount() const { return shared.amount(); }

bool Effect::bypassed() const { return shared.bypassed(); }

// Amount and Bypass have separate counters; setHistoryValue uses this one to notice that its value
// has been overtaken.
std::uint64_t Effect::historyRevision(bool power) const {
    return power ? shared.bypassRevision() : shared.amountRevision();
}

void Effect::openEdit(ParamID id) {
    // Set before the host is called, because beginEdit may lead straight back into this object.
    editOpen = true;
    editParameter = id;
    IComponentHandler* current = getComponentHandler();
    // The edit holds its own reference to the handler that gets beginEdit, so endEdit goes to the
    // same one even if the host installs another in between.
    if (current != editHandler) {
        if (editHandler != nullptr) editHandler->release();
        editHandler = current;
        if (editHandler != nullptr) editHandler->addRef();
    }
    // Without a handler the edit still counts as open, so the setters work and only the host's
    // notifications are left out.
    if (editHandler == nullptr) return;
    // Should the host end the edit from inside beginEdit, closeEdit releases editHandler; this
    // extra reference keeps the handler alive until the call returns.
    IPtr<IComponentHandler> hold(editHandler);
    hold->beginEdit(id);
}

void Effect::closeEdit() {
    if (!editOpen) return;
    if (editHandler == nullptr) {
        editOpen = false;
        return;
    }
    IPtr<IComponentHandler> hold(editHandler);
    // The edit is marked closed before endEdit, so a nested closeEdit returns at once and the host
    // gets a single endEdit. `hold` keeps the handler alive past the release.
    editOpen = false;
    editHandler->release();
    editHandler = nullptr;
    hold->endEdit(editParameter);
}

void Effect::beginKnobEdit() {
    // Any open edit stays as it is, Bypass included; setKnobAmount then ignores values because the
    // open parameter is not the Amount.
    if (editOpen) return;
    openEdit(kAmountId);
}

void Effect::endKnobEdit() { closeEdit(); }

void Effect::beginPowerEdit() {
    // An unfinished knob edit is ended first, so the host sees the Amount's endEdit before the
    // beginEdit for Bypass.
    closeEdit();
    openEdit(kBypassId);
}

void Effect::endPowerEdit() { closeEdit(); }

void Effect::setKnobAmount(double normalized) {
    if (!editOpen || editParameter != kAmountId || !std::isfinite(normalized) ||
        getParameterObject(kAmountId) == nullptr)
        return;
    const double value = std::clamp(normalized, 0.0, 1.0);
    // Published first, so the audio side can use the value before the host hears of it; the
    // parameter object and the host follow.
    shared.writeAmount(value, false);
    if (SingleComponentEffect::setParamNormalized(kAmountId, value) != kResultOk) return;
    if (editHandler != nullptr) {
        IPtr<IComponentHandler> hold(editHandler);
        // Sends what `shared` holds now, not `value`, since another write may have come in
        // between.
        hold->performEdit(kAmountId, shared.amount());
    }
    setDirty(true);
}

void Effect::setPowerBypass(bool bypass) {
    if (!editOpen || editParameter != kBypassId || getParameterObject(kBypassId) == nullptr) return;
    // Same order as for the Amount: `shared`, the parameter object, then the host, which is told
    // the state as it stands by then.
    shared.writeBypass(bypass, false);
    if (SingleComponentEffect::setParamNormalized(kBypassId, bypass ? 1.0 : 0.0) != kResultOk) return;
    if (editHandler != nullptr) {
        IPtr<IComponentHandler> hold(editHandler);
        hold->performEdit(kBypassId, shared.bypassed() ? 1.0 : 0.0);
    }
    setDirty(true);
}

bool Effect::setHistoryValue(bool power, double expected, std::uint64_t revision, double value) {
    const ParamID id = power ? kBypassId : kAmountId;
    if (!editOpen || !std::isfinite(value) || editParameter != id) return false;
    // An Amount outside 0 ... 1 would be saved into a state that no load accepts.
    if (!power && (value < 0.0 || value > 1.0)) return false;
    // When the expected value or revision no longer holds, this returns before the parameter
    // object or the host is touched.
    if (!shared.compareAndWrite(power, expected, revision, value)) return false;
    SingleComponentEffect::setParamNormalized(id, value);

    // True while the published value is the one just written and the revision is still the
    // caller's, so it relies on compareAndWrite leaving the revision unchanged.
    const auto stands = [&] {
        const double published = power ? (shared.bypassed() ? 1.0 : 0.0) : shared.amount();
        return historyRevision(power) == revision && published == value;
    };
    if (!stands()) return false;
    if (editHandler != nullptr) {
        IPtr<IComponentHandler> hold(editHandler);
        hold->performEdit(id, value);
    }
    setDirty(true);
    // Asked again because the host may write from inside performEdit: if 0.7 was sent and the host
    // set 0.2 in reply, the answer is false although the edit was reported.
    return stands();
}

} // namespace zrv::monodial
