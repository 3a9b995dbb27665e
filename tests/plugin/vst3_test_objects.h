// Host-side stand-ins for the tests: parameter change queues, a component handler that records the edit
// protocol, and memory streams with scripted failures. Stack objects; reference counting is a no-op.
#pragma once

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zrv::testing {

// One counter serves whichever interface pointer the call comes through. Reaching zero deletes
// nothing, so the object lives as long as its scope and a surplus release cannot free it; the
// count starts at 1, as for a newly created object.
#define ZRV_TEST_UNKNOWN_METHODS                                                                                  \
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }                                       \
    Steinberg::uint32 PLUGIN_API release() override { return --references; }                                      \
    int references = 1;

// One parameter's change points, kept in the order given. The reported count and the readable
// points can be set to disagree, so a test can show a reader a queue that announces more than it
// delivers.
class TestQueue : public Steinberg::Vst::IParamValueQueue {
public:
    struct Point {
        Steinberg::int32 offset;
        double value;
        // A false value keeps the point in the count but makes getPoint fail for it.
        bool readable = true;
    };
    TestQueue(Steinberg::Vst::ParamID id, std::vector<Point> points, Steinberg::int32 countOverride = 0)
        : id(id), points(std::move(points)), countOverride(countOverride) {}

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override {
        // Zero means no override, so an override cannot announce an empty queue. With two points
        // and an override of 5, the count is 5 and getPoint answers kInvalidArgument from index 2
        // on.
        return countOverride != 0 ? countOverride : static_cast<Steinberg::int32>(points.size());
    }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) override {
        // Bounds follow the stored points, not the announced count, so an inflated count never
        // leads to a read past the vector. Both failure paths leave offset and value as the caller
        // had them.
        if (index < 0 || index >= static_cast<Steinberg::int32>(points.size())) return Steinberg::kInvalidArgument;
        if (!points[static_cast<std::size_t>(index)].readable) return Steinberg::kResultFalse;
        offset = points[static_cast<std::size_t>(index)].offset;
        value = points[static_cast<std::size_t>(index)].value;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override {
        // The index is taken before the append, so it names the new point. Points are not sorted
        // by offset, and a repeated offset adds a second point.
        index = static_cast<Steinberg::int32>(points.size());
        points.push_back({offset, value});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    ZRV_TEST_UNKNOWN_METHODS

    Steinberg::Vst::ParamID id;
    std::vector<Point> points;
    Steinberg::int32 countOverride;
};

class TestChanges : public Steinberg::Vst::IParameterChanges {
public:
    // Held by value: a later add can reallocate the vector, so pointers obtained from
    // getParameterData must not be kept across it.
    std::vector<TestQueue> queues;
    Steinberg::int32 countOverride = 0;

    // Returns the object itself so that calls chain. Adding the same id twice gives two separate
    // queues; nothing is merged.
    TestChanges& add(Steinberg::Vst::ParamID id, std::vector<TestQueue::Point> points) {
        queues.emplace_back(id, std::move(points));
        return *this;
    }
    Steinberg::int32 PLUGIN_API getParameterCount() override {
        return countOverride != 0 ? countOverride : static_cast<Steinberg::int32>(queues.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override {
        // The index is a position in the list, not a parameter id. Beyond the real queues the
        // answer is null, which is what a caller meets when countOverride announces too many.
        if (index < 0 || index >= static_cast<Steinberg::int32>(queues.size())) return nullptr;
        return &queues[static_cast<std::size_t>(index)];
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID&,
                                                                  Steinberg::int32&) override {
        // The list cannot be extended through the interface; tests fill it with add.
        return nullptr;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    ZRV_TEST_UNKNOWN_METHODS
};

// Records begin/perform/end edit and set-dirty calls as text lines, e.g. "begin 1", "perform 1 0.25".
class RecordingHandler : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IComponentHandler2 {
public:
    // Calls in order of arrival across both interfaces, so a test can check sequence as well as
    // number. Entries are compared as exact text, so a change of format breaks those comparisons.
    std::vector<std::string> calls;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override { return record("begin", id); }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override {
        std::ostringstream line;
        // Stream formatting keeps 0.25 as "0.25", where std::to_string would give "0.250000". It
        // rounds to six significant digits, so 0.12345678 is recorded as "0.123457".
        line << "perform " << id << ' ' << value;
        calls.push_back(line.str());
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override { return record("end", id); }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override { return record("restart", flags); }
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override { return record("dirty", state); }
    // Refused and not recorded, unlike the other calls.
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override { return Steinberg::kResultFalse; }
    // Start and finish share one word and differ in the number: "group 1" opens a group, "group 0"
    // closes it.
    Steinberg::tresult PLUGIN_API startGroupEdit() override { return record("group", 1); }
    Steinberg::tresult PLUGIN_API finishGroupEdit() override { return record("group", 0); }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        // Both bases derive from FUnknown, so a request for it needs one fixed choice of base; the
        // IComponentHandler side is used each time, which keeps the object's identity pointer
        // stable.
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IComponentHandler::iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            addRef();
            *obj = static_cast<Steinberg::Vst::IComponentHandler*>(this);
            return Steinberg::kResultOk;
        }
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IComponentHandler2::iid)) {
            addRef();
            *obj = static_cast<Steinberg::Vst::IComponentHandler2*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    ZRV_TEST_UNKNOWN_METHODS

private:
    Steinberg::tresult record(const char* what, long value) {
        calls.push_back(std::string(what) + ' ' + std::to_string(value));
        return Steinberg::kResultOk;
    }
};

// A byte stream over a vector: reads from `bytes`, appends writes; `failWriteAt` makes the n-th write fail,
// `readResult` replaces the result of reads that reach the end.
class ByteStream : public Steinberg::IBStream {
public:
    std::vector<std::uint8_t> bytes;
    // Read position only; writes do not move it. It must not exceed bytes.size(), because read
    // subtracts it as an unsigned number.
    std::size_t cursor = 0;
    // Counted from zero: 0 fails the first write, 2 the third, and -1 never matches.
    int failWriteAt = -1;
    int writes = 0;
    Steinberg::tresult endOfStreamResult = Steinberg::kResultOk;

    ByteStream() = default;
    explicit ByteStream(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override {
        const std::size_t available = bytes.size() - cursor;
        // A negative request counts as zero, and a long one is cut to what is left. With 3 bytes
        // left and 8 asked for, the caller gets 3 and kResultOk; the next read gets 0 and
        // endOfStreamResult.
        const std::size_t n = std::min<std::size_t>(available, numBytes > 0 ? static_cast<std::size_t>(numBytes) : 0);
        if (n > 0) std::memcpy(buffer, bytes.data() + cursor, n);
        cursor += n;
        if (numBytesRead != nullptr) *numBytesRead = static_cast<Steinberg::int32>(n);
        return n == 0 ? endOfStreamResult : Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override {
        // The counter advances on failed writes too, so exactly one write fails and later ones
        // succeed. The failed write stores nothing.
        if (writes++ == failWriteAt) {
            if (numBytesWritten != nullptr) *numBytesWritten = 0;
            return Steinberg::kResultFalse;
        }
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + numBytes);
        if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override {
        if (pos != nullptr) *pos = static_cast<Steinberg::int64>(cursor);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    ZRV_TEST_UNKNOWN_METHODS
};

// Little-endian state bytes: magic, version, bypass, then the Amount for version 2.
inline std::vector<std::uint8_t> stateBytes(std::uint32_t version, std::uint32_t bypass, double amount,
                                            const char* magic = "ZRB1") {
    // Takes exactly four characters without a terminator, so magic must hold at least four.
    std::vector<std::uint8_t> out(magic, magic + 4);
    const auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    put(&version, 4);
    put(&bypass, 4);
    // Version 2 gives 20 bytes; any other version gives 12 and ignores amount.
    if (version == 2) put(&amount, 8);
    return out;
}

} // namespace zrv::testing
