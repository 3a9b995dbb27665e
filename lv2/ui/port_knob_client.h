// The LV2 UI's knob client: Amount and power as the host's control ports carry them (Amount in plain units
// -100 ... +100, enabled 1 while processing). Edits leave through the host's write function, bracketed
// by touch gestures when the host offers them; the host's values arrive through portEvent. A value the
// host sends back that the UI itself wrote is an echo, not a change: it neither moves the knob nor counts
// in historyRevision. UI thread only.
#pragma once

#include "face_common/knob_client.h"

#include <lv2/ui/ui.h>

#include <cstdint>
#include <deque>

namespace zrv::monodial::lv2 {

class PortKnobClient final : public KnobClient {
public:
    // `touch` may be null (the host offers no gestures).
    PortKnobClient(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch);
    PortKnobClient(const PortKnobClient&) = delete;
    PortKnobClient& operator=(const PortKnobClient&) = delete;

    // A control port's value from the host (port_event, float protocol).
    void portEvent(std::uint32_t port, float value);
    // One idle call has passed: writes the host has not echoed for a while are forgotten.
    void tick();
    // The host is destroying the UI: nothing reaches it afterwards.
    void disconnect() { connected = false; }

    double amount() const override { return amountValue; }
    void beginKnobEdit() override;
    void setKnobAmount(double normalized) override;
    void endKnobEdit() override { closeEdit(); }
    bool bypassed() const override { return bypassValue; }
    void beginPowerEdit() override;
    void setPowerBypass(bool bypass) override;
    void endPowerEdit() override { closeEdit(); }
    std::uint64_t historyRevision(bool power) const override {
        return power ? bypassRevision : amountRevision;
    }
    bool setHistoryValue(bool power, double expected, std::uint64_t revision, double value) override;

private:
    // The values written to one port that the host may still send back, oldest first. Hosts echo in order,
    // so an echo also retires everything written before it; a value that is none of them is the host's.
    class EchoLog {
    public:
        void wrote(float value);
        bool consume(float value);
        void clear() { entries.clear(); }
        void age();

    private:
        struct Entry {
            float value;
            unsigned idleCalls;
        };
        std::deque<Entry> entries;
    };

    void openEdit(std::uint32_t port);
    void closeEdit();
    void send(std::uint32_t port, float value);

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    bool connected = true;

    double amountValue = 0.5;
    bool bypassValue = false;
    std::uint64_t amountRevision = 0;
    std::uint64_t bypassRevision = 0;
    EchoLog amountEchoes, enabledEchoes;

    bool editOpen = false;
    std::uint32_t editPort = 0;
};

} // namespace zrv::monodial::lv2
