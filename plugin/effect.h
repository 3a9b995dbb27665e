// The one object the factory creates: the audio processor and the edit controller of ZRV Tessel in one
// single-component effect, and the KnobClient the editor talks to. Translates host calls into calls on the
// engine and the published parameter state. Set-up, activation, parameter and state calls: main thread;
// process: audio thread, which never locks, allocates or (in realtime calls) waits. Never throws to the host.
#pragma once

#include "engine/engine.h"
#include "face_common/knob_client.h"
#include "face_common/published_state.h"
#include "plugin/single_component_effect.h"

#include "platform/ui/main_thread.h"

#include <cstdint>

namespace zrv::monodial {

class Effect : public SingleComponentEffect, public KnobClient {
public:
    static constexpr Steinberg::Vst::ParamID kBypassId = 0;
    static constexpr Steinberg::Vst::ParamID kAmountId = 1;

    Effect();
    ~Effect() override;

    // Factory create function: the context is ignored; null when construction fails.
    static Steinberg::FUnknown* create(void* context);

    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;
    tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;
    tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                                  Steinberg::Vst::BusInfo& info) override;
    tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                                   TBool state) override;
    tresult PLUGIN_API setActive(TBool state) override;
    tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs, int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, int32 index,
                                         Steinberg::Vst::SpeakerArrangement& arr) override;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override;
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(TBool state) override;
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    //--- KnobClient (main thread)
    double amount() const override;
    void beginKnobEdit() override;
    void setKnobAmount(double normalized) override;
    void endKnobEdit() override;
    bool bypassed() const override;
    void beginPowerEdit() override;
    void setPowerBypass(bool bypass) override;
    void endPowerEdit() override;
    std::uint64_t historyRevision(bool power) const override;
    bool setHistoryValue(bool power, double expected, std::uint64_t revision, double value) override;

    // Read-only views for diagnostics and tests.
    const PublishedState& published() const { return shared; }
    bool isSetupDone() const { return setupDone; }
    bool isEnginePrepared() const { return enginePrepared; }
    std::int32_t channelCount() const { return channels; }

    OBJ_METHODS(Effect, SingleComponentEffect)

private:
    template <typename Sample>
    tresult processBlock(Steinberg::Vst::ProcessData& data);
    bool prepareEngine();
    bool preparationMatches() const;
    bool selectEngineMode();
    void openEdit(Steinberg::Vst::ParamID id);
    void closeEdit();

    PublishedState shared;
    double audioAmount = 0.5;
    bool audioBypass = false;
    Engine engine;
    std::int32_t channels = 2;
    std::int32_t preparedChannels = 0;
    std::int32_t preparedMaxBlock = 0;
    double preparedSampleRate = 0.0;
    bool enginePrepared = false;
    bool setupDone = false;
    bool active = false;
    bool processing = false;
    bool editOpen = false;
    Steinberg::Vst::ParamID editParameter = kAmountId;
    Steinberg::Vst::IComponentHandler* editHandler = nullptr;
    platform::ThreadId uiThread = platform::currentThreadId(); // until initialize() names it
};

} // namespace zrv::monodial
