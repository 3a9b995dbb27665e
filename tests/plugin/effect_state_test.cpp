/*
 * Checks how the effect's two parameters are saved, loaded, set by the host and turned into text.
 * Streams are built byte by byte or with a helper, passed through setState or setComponentState,
 * and the outcome is read back from the parameter objects, the published values and a new save. A
 * value snapshot taken before an action is compared with one taken after it, so a refused stream
 * must leave values and revision counters alike unchanged. Revisions matter throughout: they rise
 * when a value changes and stay put when it is repeated or refused.
 */
#include "tests/plugin/effect_fixture.h"

#include "pluginterfaces/base/ustring.h"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace zrv::monodial {
namespace {

using testing::ByteStream;
using testing::stateBytes;

std::vector<std::uint8_t> saved(Effect* effect) {
    ByteStream stream;
    EXPECT_EQ(effect->getState(&stream), kResultOk);
    return stream.bytes;
}

// Copies the published values into plain numbers, so a snapshot keeps its contents when the effect
// changes later. Comparing the revisions too catches a value that was altered and then put back.
struct Published {
    double amount;
    std::uint64_t bypassWord;
    std::uint64_t amountRevision;
    std::uint64_t bypassRevision;
    bool operator==(const Published&) const = default;
};

Published published(const Effect* effect) {
    const auto& p = effect->published();
    return {p.amount(), p.bypassWord(), p.amountRevision(), p.bypassRevision()};
}

// Each UTF-16 unit is cut down to one char, so this suits only ASCII text, and the input must end
// in a zero.
std::string text(const TChar* s) {
    std::string out;
    for (; *s != 0; ++s) out += static_cast<char>(*s);
    return out;
}

// The 20 bytes are four of magic, a 4-byte version 2, a 4-byte bypass flag and an 8-byte double.
// 0.25 is 0x3FD0000000000000, so in little-endian order its last two bytes are D0 3F. Fixing the
// bytes here keeps saved projects loadable.
TEST_F(EffectTest, StateLayoutIsTwentyLittleEndianBytes) {
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.25), kResultOk);
    ASSERT_EQ(effect->setParamNormalized(Effect::kBypassId, 1.0), kResultOk);
    const std::vector<std::uint8_t> expected = {'Z', 'R', 'B', '1', 2, 0, 0, 0, 1, 0, 0, 0,
                                                0,   0,   0,   0,   0, 0, 0xD0, 0x3F};
    EXPECT_EQ(saved(effect), expected);
}

TEST_F(EffectTest, StateRoundTripReproducesTheSameBytes) {
    ByteStream in(stateBytes(2, 1, 0.1234567890123));
    ASSERT_EQ(effect->setState(&in), kResultOk);
    EXPECT_EQ(saved(effect), stateBytes(2, 1, 0.1234567890123));
    EXPECT_EQ(effect->getParameterObject(Effect::kAmountId)->getNormalized(), 0.1234567890123);
    EXPECT_EQ(effect->getParameterObject(Effect::kBypassId)->getNormalized(), 1.0);
}

// A version 1 stream is 12 bytes and has no amount. The amount must go to the centre, 0.5, and not
// keep the 0.9 set just before, otherwise the result of a load would depend on what came earlier.
TEST_F(EffectTest, VersionOneStreamLoadsBypassAndCentresTheAmount) {
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.9), kResultOk);
    const Published before = published(effect);
    ByteStream in(stateBytes(1, 1, 0.0));
    ASSERT_EQ(in.bytes.size(), 12u);
    ASSERT_EQ(effect->setComponentState(&in), kResultOk);
    EXPECT_TRUE(effect->bypassed());
    EXPECT_EQ(effect->amount(), 0.5);
    EXPECT_EQ(effect->historyRevision(false), before.amountRevision + 1);
    EXPECT_EQ(effect->historyRevision(true), before.bypassRevision + 1);
}

// Lengths must match the version exactly, so one byte too many is refused just like one too few.
// The last case has 20 valid bytes but reports an error where the stream ends, which also counts
// as a failed load.
TEST_F(EffectTest, MalformedStreamsAreRefusedAndChangeNothing) {
    auto extra = stateBytes(2, 0, 0.5);
    extra.push_back(0);
    auto shortV2 = stateBytes(2, 0, 0.5);
    shortV2.pop_back();
    auto longV1 = stateBytes(1, 0, 0.0);
    longV1.push_back(7);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        tresult endOfStream = kResultOk;
    } cases[] = {
        {"21 bytes", extra},
        {"19-byte version 2", shortV2},
        {"13-byte version 1", longV1},
        {"empty", {}},
        {"magic only", {'Z', 'R', 'B', '1'}},
        {"wrong magic", stateBytes(2, 0, 0.5, "ZRB2")},
        {"byte-swapped magic", stateBytes(2, 0, 0.5, "1BRZ")},
        {"version 0", stateBytes(0, 0, 0.5)},
        {"version 3", stateBytes(3, 0, 0.5)},
        {"bypass 2", stateBytes(2, 2, 0.5)},
        {"amount above 1", stateBytes(2, 0, 1.0000001)},
        {"amount below 0", stateBytes(2, 0, -0.25)},
        {"amount NaN", stateBytes(2, 0, std::numeric_limits<double>::quiet_NaN())},
        {"amount infinite", stateBytes(2, 0, std::numeric_limits<double>::infinity())},
        {"stream error at the end", stateBytes(2, 0, 0.5), kInternalError},
    };
    // 0.3 is neither the default nor an amount in any of the streams, so a load that was applied
    // in part would show up.
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.3), kResultOk);
    const Published before = published(effect);
    const auto bytesBefore = saved(effect);
    for (const auto& c : cases) {
        ByteStream in(c.bytes);
        in.endOfStreamResult = c.endOfStream;
        EXPECT_EQ(effect->setState(&in), kResultFalse) << c.name;
        EXPECT_EQ(published(effect), before) << c.name;
        EXPECT_EQ(saved(effect), bytesBefore) << c.name;
        EXPECT_EQ(effect->getParameterObject(Effect::kAmountId)->getNormalized(), 0.3) << c.name;
    }
    EXPECT_EQ(effect->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(effect->getState(nullptr), kInvalidArgument);
}

// Streams differ in what they answer at their end. kResultFalse there counts as a normal end,
// unlike the kInternalError refused in the malformed cases.
TEST_F(EffectTest, EndOfStreamAnsweredWithFalseIsAccepted) {
    ByteStream in(stateBytes(2, 0, 0.75));
    in.endOfStreamResult = kResultFalse;
    EXPECT_EQ(effect->setState(&in), kResultOk);
    EXPECT_EQ(effect->amount(), 0.75);
}

// -0.0 compares equal to 0.0, so a plain comparison would miss a lost sign. The saved bytes and
// signbit do show it, and clamping to the range 0 to 1 must not drop it.
TEST_F(EffectTest, NegativeZeroAmountIsSavedWithItsSign) {
    for (double bypass : {0.0, 1.0}) {
        ASSERT_EQ(effect->setParamNormalized(Effect::kBypassId, bypass), kResultOk);
        ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, -0.0), kResultOk);
        EXPECT_EQ(saved(effect), stateBytes(2, bypass == 1.0 ? 1 : 0, -0.0));
        ByteStream in(saved(effect));
        ASSERT_EQ(effect->setState(&in), kResultOk);
        EXPECT_TRUE(std::signbit(effect->amount()));
    }
}

// Every round gives getState a new stream that fails at a different point, so an error in an early
// write can't be hidden by later ones that succeed.
TEST_F(EffectTest, FailedWritesAreReported) {
    for (int failAt = 0; failAt < 4; ++failAt) {
        ByteStream out;
        out.failWriteAt = failAt;
        EXPECT_EQ(effect->getState(&out), kResultFalse) << failAt;
    }
}

TEST_F(EffectTest, SetParamNormalizedStoresClampedOrThresholdedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        ParamID id;
        double value;
        tresult result;
        double amount;
        bool bypass;
    } cases[] = {
        {1, 1.5, kResultOk, 1.0, false},   {1, -3.0, kResultOk, 0.0, false},   {1, 0.3, kResultOk, 0.3, false},
        {1, nan, kInvalidArgument, 0.5, false}, {1, inf, kInvalidArgument, 0.5, false},
        {7, 0.3, kInvalidArgument, 0.5, false}, {0, 0.5, kResultOk, 0.5, true}, {0, 0.49, kResultOk, 0.5, false},
        {0, nan, kInvalidArgument, 0.5, false},
    };
    for (const auto& c : cases) {
        ByteStream reset(stateBytes(2, 0, 0.5));
        ASSERT_EQ(effect->setState(&reset), kResultOk);
        EXPECT_EQ(effect->setParamNormalized(c.id, c.value), c.result) << c.id << ' ' << c.value;
        EXPECT_EQ(effect->amount(), c.amount) << c.id << ' ' << c.value;
        EXPECT_EQ(effect->bypassed(), c.bypass) << c.id << ' ' << c.value;
        EXPECT_EQ(effect->getParamNormalized(Effect::kAmountId), c.amount);
        EXPECT_EQ(effect->getParamNormalized(Effect::kBypassId), c.bypass ? 1.0 : 0.0);
        EXPECT_EQ(effect->getParamNormalized(7), 0.0);
    }
}

// Setting 0.7 twice counts once, because the second call changes nothing. The two bypass calls
// likewise move the word by 5 in total, in line with a single step of its revision; a counted
// repeat would push it further.
TEST_F(EffectTest, RevisionsCountHostChanges) {
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.7), kResultOk);
    ASSERT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.7), kResultOk);
    EXPECT_EQ(effect->historyRevision(false), 1u);

    const auto word = effect->published().bypassWord();
    ASSERT_EQ(effect->setParamNormalized(Effect::kBypassId, 1.0), kResultOk);
    ASSERT_EQ(effect->setParamNormalized(Effect::kBypassId, 1.0), kResultOk);
    EXPECT_EQ(effect->published().bypassWord(), word + 4 + 1);
    EXPECT_EQ(effect->historyRevision(true), 1u);
}

// Built without the fixture, because it needs an effect that has not been initialised. Until
// initialize creates the parameter objects a host change is refused, but a loaded state is kept
// and shown by those objects once they exist.
TEST(EffectParameters, NeedTheParameterObjects) {
    auto* effect = new Effect();
    EXPECT_EQ(effect->setParamNormalized(Effect::kAmountId, 0.3), kInvalidArgument);
    EXPECT_EQ(effect->amount(), 0.5);
    // State loads work before initialize and show after it.
    ByteStream in(stateBytes(2, 1, 0.25));
    EXPECT_EQ(effect->setState(&in), kResultOk);
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
    EXPECT_EQ(effect->getParameterObject(Effect::kAmountId)->getNormalized(), 0.25);
    EXPECT_EQ(effect->getParameterObject(Effect::kBypassId)->getNormalized(), 1.0);
    EXPECT_EQ(effect->initialize(nullptr), kResultFalse) << "a second initialize must not add everything again";
    EXPECT_EQ(effect->getParameterCount(), 2);
    effect->terminate();
    effect->release();
}

// Index and ID run in opposite order: index 0 is the amount with ID 1, and index 1 is bypass with
// ID 0. A step count of 0 means a continuous parameter, and 1 means a switch with two positions.
TEST_F(EffectTest, ParameterInfoIsTessellAndBypass) {
    ASSERT_EQ(effect->getParameterCount(), 2);
    ParameterInfo info{};
    ASSERT_EQ(effect->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, 1u);
    EXPECT_EQ(text(info.title), "Tessel");
    // The title has 6 letters, so everything from index 6 to the end of the 128-unit array must be
    // zero, not just the terminator.
    for (std::size_t i = 6; i < 128; ++i) EXPECT_EQ(info.title[i], 0);
    EXPECT_EQ(text(info.shortTitle), "");
    EXPECT_EQ(text(info.units), "");
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.unitId, kRootUnitId);

    ASSERT_EQ(effect->getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(text(info.title), "Bypass");
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    // Bit 0 is kCanAutomate and bit 16 is kIsBypass, the flag by which a host recognises the
    // bypass switch.
    EXPECT_EQ(info.flags, 0x10001);
    EXPECT_EQ(info.unitId, kRootUnitId);

    EXPECT_EQ(effect->getParameterInfo(2, info), kInvalidArgument);
    EXPECT_EQ(effect->getParameterInfo(-1, info), kInvalidArgument);
}

// The amount text shows normalised × 200 - 100: 0.25 gives -50 and 0.7525 gives +50.5, while the
// centre reads Auto instead of a zero. Bypass values outside the range fall to the nearer end of
// the Off and On list.
TEST_F(EffectTest, ParameterTextGoesThroughTheAmountTextAndTheList) {
    String128 out{};
    const struct {
        ParamID id;
        double value;
        tresult result;
        const char* text;
    } display[] = {
        {1, 0.25, kResultOk, "-50"}, {1, 0.5, kResultOk, "Auto"}, {1, 0.7525, kResultOk, "+50.5"},
        {0, 0.0, kResultOk, "Off"},  {0, 1.0, kResultOk, "On"},   {0, -1.0, kResultOk, "Off"},
        {0, 7.0, kResultOk, "On"},   {9, 0.5, kResultFalse, ""},
        {0, std::numeric_limits<double>::quiet_NaN(), kInvalidArgument, ""},
    };
    for (const auto& c : display) {
        out[0] = 0;
        EXPECT_EQ(effect->getParamStringByValue(c.id, c.value, out), c.result) << c.id << ' ' << c.value;
        if (c.result == kResultOk) {
            EXPECT_EQ(text(out), c.text) << c.id << ' ' << c.value;
        }
    }
    EXPECT_EQ(effect->getParamStringByValue(1, 0.5, nullptr), kInvalidArgument);

    // The text is copied into a zeroed String128 because the call takes a non-const pointer. The
    // zeros left over end the string, so typed text must be shorter than 128 units.
    const auto parse = [&](ParamID id, const char16_t* typed, double& value) {
        String128 buffer{};
        for (int i = 0; typed[i] != 0; ++i) buffer[i] = typed[i];
        return effect->getParamValueByString(id, buffer, value);
    };
    double value = -1.0;
    // Spaces and a percent sign are accepted, and -25 becomes (-25 + 100) / 200 = 0.375.
    EXPECT_EQ(parse(1, u" -25 %", value), kResultOk);
    EXPECT_EQ(value, 0.375);
    EXPECT_EQ(parse(0, u"On", value), kResultOk);
    EXPECT_EQ(value, 1.0);
    // -1.0 is not a possible normalised value, so finding it unchanged proves that a failed parse,
    // here on a decimal comma, writes nothing to the result.
    value = -1.0;
    EXPECT_EQ(parse(1, u"12,5", value), kResultFalse);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(effect->getParamValueByString(1, nullptr, value), kInvalidArgument);
    EXPECT_EQ(effect->getParamValueByString(0, nullptr, value), kInvalidArgument);

    EXPECT_EQ(effect->normalizedParamToPlain(1, 0.75), 50.0);
    EXPECT_EQ(effect->plainParamToNormalized(1, -100.0), 0.0);
    EXPECT_EQ(effect->normalizedParamToPlain(0, 1.0), 1.0);
}

} // namespace
} // namespace zrv::monodial
