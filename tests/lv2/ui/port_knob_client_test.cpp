#include "lv2/ui/port_knob_client.h"

#include "face_common/knob_policy.h"
#include "lv2/ports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zrv::monodial::lv2 {
namespace {

float plainOf(double normalized) {
    return static_cast<float>(knob_policy::plainFromNormalized(normalized));
}

// A host that records what reaches it and may answer a write at once, as some hosts echo synchronously.
class PortKnobClientTest : public ::testing::Test {
protected:
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t, std::uint32_t,
                      const void* buffer) {
        auto* self = static_cast<PortKnobClientTest*>(controller);
        float value;
        std::memcpy(&value, buffer, sizeof value);
        self->calls.push_back("write " + std::to_string(port) + " " + std::to_string(value));
        if (self->echoAtOnce) self->client.portEvent(port, value);
    }
    static void touched(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed) {
        static_cast<PortKnobClientTest*>(handle)->calls.push_back((grabbed ? "grab " : "release ") +
                                                                  std::to_string(port));
    }

    // Amount values written by a drag, then sent back by the host.
    void drag(std::initializer_list<double> values) {
        client.beginKnobEdit();
        for (double v : values)
            client.setKnobAmount(v);
        client.endKnobEdit();
    }

    LV2UI_Touch touch{this, &PortKnobClientTest::touched};
    PortKnobClient client{&PortKnobClientTest::write, this, &touch};
    std::vector<std::string> calls;
    bool echoAtOnce = false;
};

TEST_F(PortKnobClientTest, EchoesOfItsOwnWritesAreNoChangeEvenWhenLate) {
    drag({0.55, 0.6, 0.65});
    // Late echoes of the gesture's earlier values neither move the knob back nor count.
    for (float echo :
         {plainOf(0.55), plainOf(0.6), plainOf(0.65)}) {
        client.portEvent(kAmountPort, echo);
        EXPECT_EQ(client.amount(), 0.65);
        EXPECT_EQ(client.historyRevision(false), 0u);
    }
    // Once the host has echoed the last write, a value from the gesture is the host's own again.
    client.portEvent(kAmountPort, plainOf(0.6));
    EXPECT_EQ(client.historyRevision(false), 1u);
    EXPECT_DOUBLE_EQ(client.amount(), 0.6);
    // The host repeating the value the knob holds is no change; a new one is.
    client.portEvent(kAmountPort, plainOf(0.6));
    EXPECT_EQ(client.historyRevision(false), 1u);
    client.portEvent(kAmountPort, 300.f);
    EXPECT_EQ(client.amount(), 1.0);
    client.portEvent(kAmountPort, NAN);
    EXPECT_EQ(client.amount(), 1.0);
    EXPECT_EQ(client.historyRevision(false), 2u);
}

TEST_F(PortKnobClientTest, UnansweredWritesAreForgottenAfterAWhile) {
    // A host that never echoes: later, its own value equal to an old write is a change.
    drag({0.75, 0.5});
    for (int i = 0; i < 100; ++i)
        client.tick();
    client.portEvent(kAmountPort, 50.f);
    EXPECT_EQ(client.amount(), 0.75);
    EXPECT_EQ(client.historyRevision(false), 1u);
}

TEST_F(PortKnobClientTest, EditsAreGesturesOnTheirOwnPort) {
    client.setKnobAmount(0.9); // no gesture open: ignored
    client.beginPowerEdit();
    client.beginKnobEdit(); // an open power edit is not interrupted
    client.setKnobAmount(0.9);
    client.setPowerBypass(true);
    client.endPowerEdit();
    client.beginKnobEdit();
    client.beginPowerEdit(); // closes the Amount gesture first
    client.endPowerEdit();
    EXPECT_EQ(calls, (std::vector<std::string>{"grab 1", "write 1 0.000000", "release 1", "grab 0",
                                               "release 0", "grab 1", "release 1"}));
    EXPECT_TRUE(client.bypassed());
    EXPECT_EQ(client.amount(), 0.5);
}

TEST_F(PortKnobClientTest, HistoryValuesApplyOnlyWhileNothingChangedMeanwhile) {
    echoAtOnce = true;
    drag({0.7});
    const std::uint64_t revision = client.historyRevision(false);
    client.beginKnobEdit();
    EXPECT_FALSE(client.setHistoryValue(false, 0.6, revision, 0.5)) << "the value is not the expected one";
    EXPECT_FALSE(client.setHistoryValue(false, 0.7, revision + 1, 0.5)) << "the host changed it since";
    EXPECT_FALSE(client.setHistoryValue(true, 0.0, client.historyRevision(true), 1.0))
        << "not a power gesture";
    EXPECT_TRUE(client.setHistoryValue(false, 0.7, revision, 0.5));
    client.endKnobEdit();
    EXPECT_EQ(client.amount(), 0.5);
    EXPECT_EQ(client.historyRevision(false), revision) << "a synchronous echo is no change";

    client.beginPowerEdit();
    EXPECT_FALSE(client.setHistoryValue(true, 0.0, client.historyRevision(true), 0.7)) << "power is 0 or 1";
    EXPECT_TRUE(client.bypassed());
    client.endPowerEdit();
}

TEST_F(PortKnobClientTest, PowerIsOnForEveryEnabledValueAboveZero) {
    const struct {
        float enabled;
        bool bypassed;
    } cases[] = {{1.f, false}, {0.25f, false}, {0.f, true}, {-1.f, true}, {2.f, false}};
    for (const auto& c : cases) {
        client.portEvent(kEnabledPort, c.enabled);
        EXPECT_EQ(client.bypassed(), c.bypassed) << c.enabled;
    }
}

TEST_F(PortKnobClientTest, NothingReachesTheHostOnceDisconnected) {
    client.beginKnobEdit();
    client.disconnect();
    client.setKnobAmount(0.8);
    client.endKnobEdit();
    EXPECT_EQ(calls, std::vector<std::string>{"grab 0"});
    EXPECT_EQ(client.amount(), 0.8);
}

} // namespace
} // namespace zrv::monodial::lv2
