// Loads a VST3 bundle and drives its one effect the way a host does, offline, through the VST3
// interfaces only (module entry, factory, component, audio processor, edit controller, parameter
// changes, state). Main-thread use only; every failure is reported as a HostError with a message.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zrv::render {

struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One parameter change inside a block, at a sample offset of that block.
struct ParameterPoint {
    std::uint32_t id = 0;
    std::int32_t offset = 0;
    double normalized = 0.0;
};

// The loaded module: entry points, factory and the effect class. Load it once and create any number of
// effect instances from it, on any thread (creation and teardown are serialised here).
class PluginModule {
public:
    // path: the bundle directory (".vst3") or the module file inside it.
    explicit PluginModule(const std::string& path);
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    std::string effectName() const;
    std::string version() const; // the class version, "" when the module does not say
    std::string vendor() const;

private:
    friend class PluginHost;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

struct ParameterInfo {
    std::uint32_t id = 0;
    std::string title, units, defaultText;
    double defaultNormalized = 0.0;
    int steps = 0; // 0: continuous
    bool automatable = false, bypass = false;
};

// One effect instance driven the way a host does. One thread at a time.
class PluginHost {
public:
    static constexpr std::uint32_t bypassId = 0;
    static constexpr std::uint32_t amountId = 1;

    explicit PluginHost(PluginModule& module);
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    std::string effectName() const;
    std::vector<ParameterInfo> parameters() const;

    // Negotiates the channel count, sets up offline processing and activates the effect. threads: how many
    // threads the effect may use (2 lets it run its detector beside the rest; same output).
    void start(double sampleRate, int channels, int maxBlock, int threads = 1);
    // Latency and tail reported after start(), in samples.
    std::int32_t latency() const;
    std::int64_t tail() const;
    // Processes one block of planar float channels; points must be sorted by offset per id.
    void process(const std::vector<const float*>& inputs, const std::vector<float*>& outputs, int frames,
                 const std::vector<ParameterPoint>& points);
    void stop();

    // The effect's state bytes, as a host stores them in its project.
    std::vector<std::uint8_t> saveState() const;
    void loadState(const std::vector<std::uint8_t>& bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zrv::render
