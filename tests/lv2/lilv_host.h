// A small LV2 host over lilv for the tests: loads the built bundle (and the installed LV2 vocabularies)
// once, offers urid:map and options:options with the block bounds a case asks for, and drives one
// instance with its own port buffers.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zrv::testing {

class LilvBundle {
public:
    static LilvBundle& get(); // loaded on first use, for the life of the test binary

    const LilvPlugin* plugin(const std::string& kind) const; // "mono" or "stereo"
    LilvWorld* world() const { return world_; }

private:
    LilvBundle();
    LilvWorld* world_ = nullptr;
};

// The features a host hands to instantiate. Without bounds, only urid:map; with `noFeatures`, none at all.
class HostFeatures {
public:
    HostFeatures(std::optional<std::int32_t> maxBlock, std::optional<std::int32_t> nominalBlock,
                 bool noFeatures = false);
    HostFeatures(const HostFeatures&) = delete;
    HostFeatures& operator=(const HostFeatures&) = delete;
    const LV2_Feature* const* list() const { return list_.data(); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri);
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{};
    std::int32_t maxValue_ = 0, nominalValue_ = 0;
    std::vector<LV2_Options_Option> options_;
    LV2_Feature mapFeature_{}, optionsFeature_{};
    std::vector<const LV2_Feature*> list_;
};

// One instance with its ports connected to buffers of `capacity` samples per channel.
class PluginRun {
public:
    PluginRun(const std::string& kind, double rate, const HostFeatures& features, std::uint32_t capacity);
    ~PluginRun();
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;

    bool instantiated() const { return instance_ != nullptr; }
    int channels() const { return channels_; }
    void activate();
    void deactivate();
    // Output buffers replace the input ones (the host processes in place).
    void connectInPlace();

    float amount = 0.0f, enabled = 1.0f, freewheel = 0.0f, latency = -1.0f;
    std::vector<float> in[2], out[2];

    // Copies the block in, runs it, copies it out.
    void run(const std::vector<float>* input, std::vector<float>* output, std::size_t offset,
             std::uint32_t length);
    // Just the run call on the connected buffers, for the allocation count.
    void runConnected(std::uint32_t length) { lilv_instance_run(instance_, length); }

private:
    LilvInstance* instance_ = nullptr;
    int channels_ = 0;
    bool active_ = false;
    bool inPlace_ = false;
};

} // namespace zrv::testing
