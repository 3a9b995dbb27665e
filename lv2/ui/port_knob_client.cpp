#include "lv2/ui/port_knob_client.h"

#include "face_common/knob_policy.h"
#include "lv2/ports.h"

#include <algorithm>
#include <cmath>

namespace zrv::monodial::lv2 {

namespace {
// Writes kept for echo matching: a host answers within a few idle calls or not at all (some hosts never
// send a UI's own input values back), so older ones must not swallow a later host value that equals them.
constexpr std::size_t kEchoLimit = 64;
constexpr unsigned kEchoIdleCalls = 60;

// The port carries floats.
float plainOf(double normalized) {
    return static_cast<float>(knob_policy::plainFromNormalized(normalized));
}
} // namespace

PortKnobClient::PortKnobClient(LV2UI_Write_Function writeFunction, LV2UI_Controller hostController,
                               const LV2UI_Touch* hostTouch)
    : write(writeFunction), controller(hostController), touch(hostTouch) {}

void PortKnobClient::portEvent(std::uint32_t port, float value) {
    if (!std::isfinite(value)) return;
    if (port == kAmountPort) {
        if (amountEchoes.consume(value)) return;
        amountEchoes.clear();
        // The host repeating the value the knob already holds is no change either.
        if (value == plainOf(amountValue)) return;
        amountValue = knob_policy::normalizedFromPlain(value);
        ++amountRevision;
    } else if (port == kEnabledPort) {
        if (enabledEchoes.consume(value)) return;
        enabledEchoes.clear();
        // As LV2 defines lv2:enabled and the plug-in reads it: above zero processes.
        const bool bypass = !(value > 0.0f);
        if (bypass == bypassValue) return;
        bypassValue = bypass;
        ++bypassRevision;
    }
}

void PortKnobClient::tick() {
    amountEchoes.age();
    enabledEchoes.age();
}

void PortKnobClient::beginKnobEdit() {
    if (!editOpen) openEdit(kAmountPort);
}

void PortKnobClient::setKnobAmount(double normalized) {
    if (!editOpen || editPort != kAmountPort || !std::isfinite(normalized)) return;
    amountValue = std::clamp(normalized, 0.0, 1.0);
    send(kAmountPort, plainOf(amountValue));
}

void PortKnobClient::beginPowerEdit() {
    closeEdit();
    openEdit(kEnabledPort);
}

void PortKnobClient::setPowerBypass(bool bypass) {
    if (!editOpen || editPort != kEnabledPort) return;
    bypassValue = bypass;
    send(kEnabledPort, bypass ? 0.0f : 1.0f);
}

bool PortKnobClient::setHistoryValue(bool power, double expected, std::uint64_t revision, double value) {
    if (!editOpen || !std::isfinite(value) || editPort != (power ? kEnabledPort : kAmountPort)) return false;
    const auto current = [&] { return power ? (bypassValue ? 1.0 : 0.0) : amountValue; };
    if (historyRevision(power) != revision || current() != expected) return false;
    if (power) {
        bypassValue = value >= 0.5;
        send(kEnabledPort, bypassValue ? 0.0f : 1.0f);
    } else {
        amountValue = value;
        send(kAmountPort, plainOf(value));
    }
    // The host may have answered with a value of its own inside the write.
    return historyRevision(power) == revision && current() == value;
}

void PortKnobClient::openEdit(std::uint32_t port) {
    editOpen = true;
    editPort = port;
    if (connected && touch != nullptr && touch->touch != nullptr) touch->touch(touch->handle, port, true);
}

void PortKnobClient::closeEdit() {
    if (!editOpen) return;
    editOpen = false;
    if (connected && touch != nullptr && touch->touch != nullptr)
        touch->touch(touch->handle, editPort, false);
}

void PortKnobClient::send(std::uint32_t port, float value) {
    // Recorded first: a host may send the value back from inside the write.
    (port == kAmountPort ? amountEchoes : enabledEchoes).wrote(value);
    if (connected && write != nullptr) write(controller, port, sizeof value, 0, &value);
}

void PortKnobClient::EchoLog::wrote(float value) {
    if (entries.size() == kEchoLimit) entries.pop_front();
    entries.push_back({value, 0});
}

bool PortKnobClient::EchoLog::consume(float value) {
    const auto it =
        std::find_if(entries.begin(), entries.end(), [value](const Entry& e) { return e.value == value; });
    if (it == entries.end()) return false;
    entries.erase(entries.begin(), it + 1);
    return true;
}

void PortKnobClient::EchoLog::age() {
    for (Entry& e : entries)
        ++e.idleCalls;
    while (!entries.empty() && entries.front().idleCalls > kEchoIdleCalls)
        entries.pop_front();
}

} // namespace zrv::monodial::lv2
