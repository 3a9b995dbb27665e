/*
 * Gives an effect the common plumbing of a one-object plug-in: bus lists, the stored process setup
 * and checked parameter queries. Bus calls go through getBusList, which picks one of four lists,
 * and then check the index; parameter and unit calls check their arguments and pass on to
 * EditControllerEx1. terminate empties the lists and parameters so that the object can be
 * initialized again. State, routing and process calls answer kNotImplemented here and are left to
 * a derived class.
 */
#include "plugin/single_component_effect.h"

#include <algorithm>
#include <cmath>

namespace zrv::monodial {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Until the host calls setupProcessing, the stored setup is real time, 32-bit samples, blocks of
// 1024 and 44100 Hz.
SingleComponentEffect::SingleComponentEffect()
    : processSetup{kRealtime, kSample32, 1024, 44100.0}, audioInputs(kAudio, kInput), audioOutputs(kAudio, kOutput),
      eventInputs(kEvent, kInput), eventOutputs(kEvent, kOutput) {}

SingleComponentEffect::~SingleComponentEffect() = default;

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                               int32 flags) {
    try {
        auto* bus = new AudioBus(name, busType, flags, arr);
        // The false makes the IPtr take over the reference from new instead of adding one; if
        // push_back throws, that IPtr releases the bus. The returned pointer is borrowed and lasts
        // as long as the list entry.
        audioInputs.push_back(IPtr<Vst::Bus>(bus, false));
        return bus;
    } catch (...) {
        return nullptr;
    }
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                                int32 flags) {
    try {
        auto* bus = new AudioBus(name, busType, flags, arr);
        audioOutputs.push_back(IPtr<Vst::Bus>(bus, false));
        return bus;
    } catch (...) {
        return nullptr;
    }
}

tresult SingleComponentEffect::removeAudioBusses() {
    // Event buses stay. Bus pointers handed out earlier must not be used after this unless the
    // caller took its own reference.
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context) {
    // A second initialize would add every bus and parameter again.
    if (initialized) return kResultFalse;
    const tresult result = EditControllerEx1::initialize(context);
    // Set only on success, so a failed initialize can be tried again.
    if (result == kResultOk) initialized = true;
    return result;
}

tresult PLUGIN_API SingleComponentEffect::terminate() {
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
    // Parameters go too, since a later initialize adds them again.
    parameters.removeAll();
    initialized = false;
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID) {
    // One object is both sides: there is no separate controller class.
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode) { return kNotImplemented; }

BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) {
    // An unknown direction is refused first; otherwise the choices below would take it for an
    // output.
    if (dir != kInput && dir != kOutput) return nullptr;
    if (type == kAudio) return dir == kInput ? &audioInputs : &audioOutputs;
    if (type == kEvent) return dir == kInput ? &eventInputs : &eventOutputs;
    return nullptr;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    return list != nullptr ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    BusList* list = getBusList(type, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    Vst::Bus* bus = list->at(static_cast<std::size_t>(index));
    // The request supplies type and direction; getInfo on the bus adds its own details.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    BusList* list = getBusList(type, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    list->at(static_cast<std::size_t>(index))->setActive(state);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive(TBool) { return kResultOk; }

tresult PLUGIN_API SingleComponentEffect::setState(IBStream*) { return kNotImplemented; }

tresult PLUGIN_API SingleComponentEffect::getState(IBStream*) { return kNotImplemented; }

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) return kInvalidArgument;
    // Fewer arrangements than buses are accepted and leave the remaining buses alone; more are
    // refused before anything changes. With one input, numIns 2 gives kResultFalse and numIns 0
    // leaves it as it was.
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs[static_cast<std::size_t>(i)].get())) bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs[static_cast<std::size_t>(i)].get()))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    BusList* list = getBusList(kAudio, dir);
    if (list == nullptr || index < 0 || index >= static_cast<int32>(list->size())) return kInvalidArgument;
    // FCast gives null for an entry that is not an AudioBus, which has no arrangement to report.
    if (auto* bus = FCast<AudioBus>(list->at(static_cast<std::size_t>(index)).get())) {
        arr = bus->getArrangement();
        return kResultTrue;
    }
    return kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API SingleComponentEffect::getLatencySamples() { return 0; }

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
    // A refused sample size keeps the previous setup. The test is a virtual call, so a derived
    // class that accepts more sizes widens this check too.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool) { return kNotImplemented; }

tresult PLUGIN_API SingleComponentEffect::process(ProcessData&) { return kNotImplemented; }

uint32 PLUGIN_API SingleComponentEffect::getTailSamples() { return kNoTail; }

// No flags set: nothing from the host's process context is asked for.
uint32 PLUGIN_API SingleComponentEffect::getProcessContextRequirements() { return 0; }

tresult PLUGIN_API SingleComponentEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= parameters.getParameterCount()) return kInvalidArgument;
    return EditControllerEx1::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API SingleComponentEffect::getParamStringByValue(ParamID tag, ParamValue valueNormalized,
                                                                String128 string) {
    // NaN has to be refused before the clamp, because std::clamp would pass it through. Finite
    // values outside the range are pulled in: 1.2 is shown as 1.0.
    if (string == nullptr || !std::isfinite(valueNormalized)) return kInvalidArgument;
    try {
        // List parameters index their entries with the value; keep it inside the list.
        return EditControllerEx1::getParamStringByValue(tag, std::clamp(valueNormalized, 0.0, 1.0), string);
    } catch (...) {
        // The base class may have written part of the text by now; the caller gets an empty string
        // instead.
        string[0] = 0;
        return kResultFalse;
    }
}

tresult PLUGIN_API SingleComponentEffect::getParamValueByString(ParamID tag, TChar* string,
                                                                ParamValue& valueNormalized) {
    if (string == nullptr) return kInvalidArgument;
    try {
        return EditControllerEx1::getParamValueByString(tag, string, valueNormalized);
    } catch (...) {
        return kResultFalse;
    }
}

ParamValue PLUGIN_API SingleComponentEffect::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized) {
    // NaN and infinities go back unchanged, as this call has no result code to report them with.
    if (!std::isfinite(valueNormalized)) return valueNormalized;
    return EditControllerEx1::normalizedParamToPlain(tag, std::clamp(valueNormalized, 0.0, 1.0));
}

ParamValue PLUGIN_API SingleComponentEffect::plainParamToNormalized(ParamID tag, ParamValue plainValue) {
    // No clamp here, as the range of a plain value depends on the parameter.
    if (!std::isfinite(plainValue)) return plainValue;
    return EditControllerEx1::plainParamToNormalized(tag, plainValue);
}

tresult PLUGIN_API SingleComponentEffect::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex < 0 || unitIndex >= getUnitCount()) return kInvalidArgument;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    // Each macro returns from the function on a match, after adding a reference and casting to
    // that base. FUnknown is left to EditControllerEx1, so that the several bases still give one
    // identity pointer.
    QUERY_INTERFACE(iid, obj, IComponent::iid, IComponent)
    QUERY_INTERFACE(iid, obj, IAudioProcessor::iid, IAudioProcessor)
    QUERY_INTERFACE(iid, obj, IProcessContextRequirements::iid, IProcessContextRequirements)
    return EditControllerEx1::queryInterface(iid, obj);
}

} // namespace zrv::monodial
