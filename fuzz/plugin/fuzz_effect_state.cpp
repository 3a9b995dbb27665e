// State loading: any stream is either refused with every value unchanged, or it is a valid 12- or 20-byte
// stream and saving reproduces it.
#include "plugin/effect.h"

#include "pluginterfaces/base/ibstream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Steinberg;

// An in-memory stream, either filled with the fuzz input for a load or empty to collect a save.
// Seek and tell refuse, so a load has to work from sequential reads alone.
class Stream : public IBStream {
public:
    Stream(const std::uint8_t* data, std::size_t size) : bytes(data, data + size) {}
    Stream() = default;
    std::vector<std::uint8_t> bytes;
    std::size_t cursor = 0;

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        // Gives at most what is left, and the cursor never passes the end, so the subtraction
        // cannot wrap. A short or empty read still returns kResultOk: asking twice for 4 bytes of
        // a 5-byte input yields 4, then 1, and only numBytesRead shows it.
        const std::size_t n = numBytes > 0 ? std::min(bytes.size() - cursor, static_cast<std::size_t>(numBytes)) : 0;
        if (n > 0) std::memcpy(buffer, bytes.data() + cursor, n);
        cursor += n;
        if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + numBytes);
        if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult PLUGIN_API tell(int64*) override { return kNotImplemented; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is fixed because streams live on the stack; release must not delete them.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

std::vector<std::uint8_t> saved(zrv::monodial::Effect& effect) {
    Stream out;
    if (effect.getState(&out) != kResultOk) __builtin_trap();
    return out.bytes;
}

// One instance serves all inputs, so state accepted from one input is the starting point of the
// next. Checks therefore compare with a save taken just before the load, not with defaults.
zrv::monodial::Effect& effect() {
    static zrv::monodial::Effect* instance = [] {
        auto* e = new zrv::monodial::Effect();
        e->initialize(nullptr);
        return e;
    }();
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& e = effect();
    const std::vector<std::uint8_t> before = saved(e);
    // Covers both histories, so a refused load that records a step is caught even when the saved
    // bytes are equal.
    const auto revisions = e.historyRevision(false) + e.historyRevision(true);

    Stream in(data, size);
    const tresult result = e.setState(&in);
    const std::vector<std::uint8_t> after = saved(e);
    if (result != kResultOk) {
        if (after != before || e.historyRevision(false) + e.historyRevision(true) != revisions) __builtin_trap();
        return 0;
    }
    if (size == 20) {
        if (after != std::vector<std::uint8_t>(data, data + size)) __builtin_trap();
    } else if (size == 12) {
        // A 12-byte stream is not reproduced whole: bytes 0-3 and 8-11 must survive, while byte 4
        // must be saved as 2 and the amount must read 0.5.
        if (std::memcmp(after.data(), data, 4) != 0 || after[4] != 2 || std::memcmp(after.data() + 8, data + 8, 4) != 0 ||
            e.amount() != 0.5)
            __builtin_trap();
    } else {
        __builtin_trap();
    }
    return 0;
}
