/*
 * Exercises the calls through which an editor changes the effect's two values: a value may be
 * written only while its own edit is open, and the host sees the edit as begin, perform and end.
 * The fixture installs a handler that logs those calls as strings, with 1 for the Amount and 0 for
 * Bypass, so a test can compare the exchange in order. Undo steps go through setHistoryValue,
 * which also needs the value that stands and a revision read earlier. The later tests follow the
 * handler's reference count through edits, a handler swap, terminate and destruction.
 */
#include "tests/plugin/effect_fixture.h"

#include <limits>
#include <string>

namespace zrv::monodial {
namespace {

using testing::RecordingHandler;
using Calls = std::vector<std::string>;

class KnobClientTest : public EffectTest {
protected:
    void SetUp() override {
        // The base SetUp has to come first, since the next line already uses effect.
        EffectTest::SetUp();
        ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    }
    // The count is read after the base TearDown because an effect still in use may hold the
    // handler; 1 is what remains when only the fixture owns it.
    void TearDown() override {
        EffectTest::TearDown();
        EXPECT_EQ(handler.references, 1) << "every reference to the handler is given back";
    }
    KnobClient& client() { return *effect; }
    RecordingHandler handler;
};

// An accepted value logs a perform and then a dirty. The 1.7 is clamped and logged as 1, while NaN
// is dropped without any call and leaves the Amount at 1.
TEST_F(KnobClientTest, KnobDragIsOneBeginPerformEndSequence) {
    client().beginKnobEdit();
    client().setKnobAmount(0.25);
    client().setKnobAmount(1.7);
    client().setKnobAmount(std::numeric_limits<double>::quiet_NaN());
    client().endKnobEdit();
    EXPECT_EQ(handler.calls, (Calls{"begin 1", "perform 1 0.25", "dirty 1", "perform 1 1", "dirty 1", "end 1"}));
    EXPECT_EQ(client().amount(), 1.0);
    EXPECT_EQ(effect->getParameterObject(Effect::kAmountId)->getNormalized(), 1.0);
    EXPECT_EQ(client().historyRevision(false), 0u) << "the editor's own edits are not foreign changes";
}

TEST_F(KnobClientTest, SettersOutsideTheirEditAreIgnored) {
    // With no edit open both setters do nothing, so the values stay at their starting 0.5 and off.
    client().setKnobAmount(0.9);
    client().setPowerBypass(true);
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_FALSE(client().bypassed());

    client().beginPowerEdit();
    client().beginKnobEdit(); // does not interrupt the Bypass edit
    // Dropped because the open edit is still the Bypass one, even though beginKnobEdit was called
    // just before.
    client().setKnobAmount(0.9);
    client().setPowerBypass(true);
    client().endPowerEdit();
    client().setPowerBypass(false);
    EXPECT_EQ(handler.calls, (Calls{"begin 0", "perform 0 1", "dirty 1", "end 0"}));
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_TRUE(client().bypassed());
    EXPECT_EQ(client().historyRevision(true), 0u);
}

// A second beginKnobEdit logs nothing, and beginPowerEdit ends the Amount edit before it begins
// its own. As endPowerEdit is never called, the last "end 0" comes from endKnobEdit, which closes
// whichever edit is open; with none open it logs nothing.
TEST_F(KnobClientTest, PowerEditClosesAnOpenKnobEdit) {
    client().beginKnobEdit();
    client().beginKnobEdit();
    client().beginPowerEdit();
    client().endKnobEdit();
    client().endKnobEdit();
    EXPECT_EQ(handler.calls, (Calls{"begin 1", "end 1", "begin 0", "end 0"}));
}

TEST_F(KnobClientTest, HistoryStepNeedsTheValueAndRevisionItRecorded) {
    const auto revision = client().historyRevision(false);
    client().beginKnobEdit();
    client().setKnobAmount(0.3);
    client().endKnobEdit();

    // The host automates the Amount meanwhile: undoing to 0.5 no longer applies.
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.8), kResultOk);
    // Drops the log of the first edit so that the comparison at the end covers the second one
    // alone.
    handler.calls.clear();
    client().beginKnobEdit();
    EXPECT_FALSE(client().setHistoryValue(false, 0.3, revision, 0.5));
    // Here 0.8 is the value that stands, so the refusal rests on the revision, which was read
    // before the host's change.
    EXPECT_FALSE(client().setHistoryValue(false, 0.8, revision, 0.5));
    EXPECT_EQ(client().amount(), 0.8);

    const auto now = client().historyRevision(false);
    EXPECT_TRUE(client().setHistoryValue(false, 0.8, now, 0.4));
    client().endKnobEdit();
    EXPECT_EQ(client().amount(), 0.4);
    // A history step does not count as an outside change, so the same revision stays usable for a
    // following step.
    EXPECT_EQ(client().historyRevision(false), now);
    EXPECT_EQ(handler.calls, (Calls{"begin 1", "perform 1 0.4", "dirty 1", "end 1"}));
}

// A host that keeps parameters as float sends an edited value back rounded, on the main thread and as a
// parameter point: neither is an outside change, so the editor's undo record stays valid.
TEST_F(KnobClientTest, HostEchoesRoundedToFloatAreNotOutsideChanges) {
    const double edited = 0.6665; // not a float
    // Guards the test itself: if the value survived rounding to float, the echoes below would
    // prove nothing.
    ASSERT_NE(static_cast<double>(static_cast<float>(edited)), edited);
    ASSERT_EQ(setup(48000, 512), kResultOk);
    ASSERT_EQ(effect->setActive(true), kResultOk);
    const auto revision = client().historyRevision(false);
    client().beginKnobEdit();
    client().setKnobAmount(edited);
    client().endKnobEdit();

    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, static_cast<float>(edited)), kResultOk);
    Buffers buffers(2, 512);
    testing::TestChanges changes;
    changes.add(Effect::kAmountId, {{0, static_cast<float>(edited)}, {300, static_cast<float>(edited)}});
    ProcessData data = buffers.data(512, kOffline, &changes);
    ASSERT_EQ(effect->process(data), kResultOk);
    // The full double is kept; the rounded echo does not replace it.
    EXPECT_EQ(client().amount(), edited);
    EXPECT_EQ(client().historyRevision(false), revision);

    // A real change from outside still counts, however close.
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.6666), kResultOk);
    EXPECT_NE(client().historyRevision(false), revision);
    ASSERT_EQ(effect->setActive(false), kResultOk);
}

// The expected values 0.5 and 0.0 and the revision 0 match the starting state throughout, so each
// refusal has just one cause: the edit that is open, or the new value.
TEST_F(KnobClientTest, HistoryStepRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(client().setHistoryValue(false, 0.5, 0, 0.2)) << "no edit open";
    client().beginPowerEdit();
    EXPECT_FALSE(client().setHistoryValue(false, 0.5, 0, 0.2)) << "Bypass edit open";
    client().endPowerEdit();
    client().beginKnobEdit();
    EXPECT_FALSE(client().setHistoryValue(false, 0.5, 0, nan));
    EXPECT_FALSE(client().setHistoryValue(false, 0.5, 0, 1.5)) << "an Amount no state load would accept";
    EXPECT_FALSE(client().setHistoryValue(true, 0.0, 0, 1.0)) << "Amount edit open";
    client().endKnobEdit();
    EXPECT_EQ(client().amount(), 0.5);
    EXPECT_FALSE(client().bypassed());
}

TEST_F(KnobClientTest, PowerHistoryStepWritesOnlyExactBypassValues) {
    const auto revision = client().historyRevision(true);
    client().beginPowerEdit();
    EXPECT_TRUE(client().setHistoryValue(true, 0.0, revision, 1.0));
    EXPECT_TRUE(client().bypassed());
    // Expected value and revision both match, so 0.7 alone causes the refusal, and the log below
    // shows no perform call for it.
    EXPECT_FALSE(client().setHistoryValue(true, 1.0, revision, 0.7)) << "Bypass stays on but 0.7 is not what stands";
    EXPECT_TRUE(client().bypassed());
    client().endPowerEdit();
    EXPECT_EQ(handler.calls, (Calls{"begin 0", "perform 0 1", "dirty 1", "end 0"}));
}

TEST_F(KnobClientTest, WithoutHandlerValuesStillChange) {
    ASSERT_EQ(effect->setComponentHandler(nullptr), kResultTrue);
    client().beginKnobEdit();
    client().setKnobAmount(0.6);
    client().endKnobEdit();
    client().beginPowerEdit();
    client().setPowerBypass(true);
    client().endPowerEdit();
    EXPECT_EQ(client().amount(), 0.6);
    EXPECT_TRUE(client().bypassed());
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(KnobClientTest, HandlerIsHeldOnlyDuringTheEdit) {
    // Read rather than assumed, so the test depends only on the one reference that an edit adds.
    const int controllerHeld = handler.references;
    client().beginKnobEdit();
    EXPECT_EQ(handler.references, controllerHeld + 1) << "one reference for the open edit";
    client().endKnobEdit();
    EXPECT_EQ(handler.references, controllerHeld);

    RecordingHandler other;
    client().beginKnobEdit();
    // Swapped in the middle of an edit: perform and end still go to the old handler, while dirty
    // goes to the one now installed.
    ASSERT_EQ(effect->setComponentHandler(&other), kResultTrue);
    client().setKnobAmount(0.1);
    client().endKnobEdit();
    EXPECT_EQ(handler.calls, (Calls{"begin 1", "end 1", "begin 1", "perform 1 0.1", "end 1"}))
        << "the open edit stays with the handler it began on";
    EXPECT_EQ(other.calls, (Calls{"dirty 1"}));
    // Puts the fixture's handler back so that the effect lets go of other before that local object
    // is destroyed.
    ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    EXPECT_EQ(other.references, 1);
}

TEST_F(KnobClientTest, TerminateClosesTheOpenEdit) {
    client().beginPowerEdit();
    effect->terminate();
    EXPECT_EQ(handler.calls, (Calls{"begin 0", "end 0"}));
    // Initialises the effect again so that TearDown finds it as it does after the other tests.
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
}

// Stands outside the fixture because it destroys the effect itself, with an edit still open.
TEST(KnobClientLifetime, DestroyingTheEffectEndsTheEditAndReleasesTheHandler) {
    RecordingHandler handler;
    auto* effect = new Effect();
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
    ASSERT_EQ(effect->setComponentHandler(&handler), kResultTrue);
    effect->beginKnobEdit();
    effect->release(); // no terminate: a careless host
    EXPECT_EQ(handler.calls, (Calls{"begin 1", "end 1"}));
    EXPECT_EQ(handler.references, 1);
}

} // namespace
} // namespace zrv::monodial
