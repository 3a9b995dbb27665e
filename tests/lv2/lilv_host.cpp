/*
 * Loads the plug-in bundle into one shared lilv world and runs instances from it as a host would.
 * HostFeatures builds the null-ended feature list; PluginRun finds its plug-in through LilvBundle,
 * instantiates it with that list and ties the ports to its own members, so a control value written
 * to a member is what the next run reads. After construction, check instantiated(), then call
 * activate() before running.
 */
#include "tests/lv2/lilv_host.h"

#include "lv2/ports.h"

#include <algorithm>
#include <stdexcept>

#ifndef ZRV_TEST_LV2_BUNDLE
#error "ZRV_TEST_LV2_BUNDLE must be set by the build"
#endif
#ifndef ZRV_TEST_LV2_URI
#error "ZRV_TEST_LV2_URI must be set by the build"
#endif

namespace zrv::testing {

using namespace zrv::monodial::lv2;

LilvBundle& LilvBundle::get() {
    static LilvBundle bundle;
    return bundle;
}

LilvBundle::LilvBundle() : world_(lilv_world_new()) {
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
    // lilv wants the bundle URI to end in a slash, because relative URIs in the manifest resolve
    // against it.
    const std::string dir = std::string(ZRV_TEST_LV2_BUNDLE) + "/";
    LilvNode* uri = lilv_new_file_uri(world_, nullptr, dir.c_str());
    lilv_world_load_bundle(world_, uri);
    lilv_node_free(uri);
}

// The kind is the URI fragment, so "mono" looks up the base URI plus "#mono". The result belongs
// to the world and must not be freed. A missing plug-in throws, which keeps it apart from a
// refused instantiation.
const LilvPlugin* LilvBundle::plugin(const std::string& kind) const {
    LilvNode* uri = lilv_new_uri(world_, (std::string(ZRV_TEST_LV2_URI) + "#" + kind).c_str());
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    if (found == nullptr) throw std::runtime_error("plug-in not in the bundle: " + kind);
    return found;
}

LV2_URID HostFeatures::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& ids = *static_cast<std::map<std::string, LV2_URID>*>(handle);
    // Ids count up from 1, since 0 is no valid URID. A URI seen before keeps its first id, as
    // emplace leaves the existing entry alone.
    const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
    return it->second;
}

HostFeatures::HostFeatures(std::optional<std::int32_t> maxBlock, std::optional<std::int32_t> nominalBlock,
                           bool noFeatures) {
    if (!noFeatures) {
        map_ = {&ids_, &HostFeatures::map};
        mapFeature_ = {LV2_URID__map, &map_};
        list_.push_back(&mapFeature_);
        // Mapped through the same table the plug-in gets, so the keys in the options equal the ids
        // it receives for the same URIs.
        const LV2_URID intType = map(&ids_, LV2_ATOM__Int);
        if (maxBlock) {
            maxValue_ = *maxBlock;
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, map(&ids_, LV2_BUF_SIZE__maxBlockLength),
                                sizeof(std::int32_t), intType, &maxValue_});
        }
        if (nominalBlock) {
            nominalValue_ = *nominalBlock;
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, map(&ids_, LV2_BUF_SIZE__nominalBlockLength),
                                sizeof(std::int32_t), intType, &nominalValue_});
        }
        if (!options_.empty()) {
            // A zeroed entry marks the end of the options array for the plug-in.
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
            // Taken after the last push_back, because a growing vector may move its elements.
            optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
            list_.push_back(&optionsFeature_);
        }
    }
    // Added even with noFeatures, so list() then points to an array holding just the terminator.
    list_.push_back(nullptr);
}

PluginRun::PluginRun(const std::string& kind, double rate, const HostFeatures& features,
                     std::uint32_t capacity)
    : channels_(kind == "stereo" ? 2 : 1) {
    instance_ = lilv_plugin_instantiate(LilvBundle::get().plugin(kind), rate, features.list());
    // A refusal leaves the buffers empty and the ports unconnected; the destructor copes with
    // that, the other calls need an instance.
    if (instance_ == nullptr) return;
    lilv_instance_connect_port(instance_, kAmountPort, &amount);
    lilv_instance_connect_port(instance_, kEnabledPort, &enabled);
    lilv_instance_connect_port(instance_, kLatencyPort, &latency);
    lilv_instance_connect_port(instance_, kFreewheelPort, &freewheel);
    for (int c = 0; c < channels_; ++c) {
        // The plug-in keeps the data() pointers connected below, so these vectors must not be
        // resized later.
        in[c].assign(capacity, 0.0f);
        out[c].assign(capacity, 0.0f);
        lilv_instance_connect_port(instance_, kFirstAudioPort + c, in[c].data());
        // Audio outputs follow all the inputs: in stereo the inputs are at offsets 0 and 1, the
        // outputs at 2 and 3.
        lilv_instance_connect_port(instance_, kFirstAudioPort + channels_ + c, out[c].data());
    }
}

PluginRun::~PluginRun() {
    if (instance_ == nullptr) return;
    // Covers callers that never call deactivate(); the flag prevents a second deactivation for
    // those that do.
    if (active_) lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

void PluginRun::activate() {
    lilv_instance_activate(instance_);
    active_ = true;
}

void PluginRun::deactivate() {
    lilv_instance_deactivate(instance_);
    active_ = false;
}

// From here on the results overwrite in[], out[] is no longer written, and run() fetches its
// output from in[].
void PluginRun::connectInPlace() {
    inPlace_ = true;
    for (int c = 0; c < channels_; ++c)
        lilv_instance_connect_port(instance_, kFirstAudioPort + channels_ + c, in[c].data());
}

// The offset applies to the caller's signal alone; the port buffers are filled from 0 for each
// block. The length must not exceed the capacity given at construction.
void PluginRun::run(const std::vector<float>* input, std::vector<float>* output, std::size_t offset,
                    std::uint32_t length) {
    for (int c = 0; c < channels_; ++c)
        std::copy_n(input[c].begin() + static_cast<std::ptrdiff_t>(offset), length, in[c].begin());
    lilv_instance_run(instance_, length);
    for (int c = 0; c < channels_; ++c) {
        const std::vector<float>& result = inPlace_ ? in[c] : out[c];
        std::copy_n(result.begin(), length, output[c].begin() + static_cast<std::ptrdiff_t>(offset));
    }
}

} // namespace zrv::testing
