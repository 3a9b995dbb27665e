/*
 * Parses small JSON texts with a Guard as the event handler and checks whether the parse is
 * accepted. Helper functions build texts of an exact size or depth, and two tables feed them to a
 * single parameterised test. The first table sets a text at a limit beside one just past it; the
 * second covers kinds of value and malformed input.
 */
#include "updates/manifest_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zrv::updates::Guard;

// A fresh Guard is used per text, so no counts carry over between cases. The parse is strict and
// does not skip comments, so a false result can come from the parser as well as from the guard:
// "{} {}" fails on the text left after the first value.
bool guarded(const std::string& body) {
    Guard guard;
    return nlohmann::json::sax_parse(body, &guard, nlohmann::json::input_format_t::json, true, false);
}

// The separator goes between items and not after the last: repeat("1", 3) gives 1,1,1. With an
// empty separator the items simply join, which is how runs of brackets and escapes are made.
std::string repeat(const std::string& item, int count, const std::string& separator = ",") {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? separator : "") + item;
    return out;
}

// The keys are distinct, so a refusal is due to their number and not to a duplicate: keys(2) gives
// {"k0":1,"k1":1}.
std::string keys(int count) {
    std::string out = "{";
    for (int i = 0; i < count; ++i)
        out += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":1");
    return out + "}";
}

// The level count includes the innermost, empty container: nested(3, "[", "]") gives [[[]]].
std::string nested(int levels, const std::string& open, const std::string& close) {
    return repeat(open, levels, "") + repeat(close, levels, "");
}

// The name becomes part of the test's name, so GoogleTest needs it to be unique within its table
// and made of letters, digits and underscores.
struct Case {
    const char* name;
    std::string body;
    bool accepted;
};

class GuardTest : public testing::TestWithParam<Case> {};

TEST_P(GuardTest, AcceptsOnlyTheBoundedShape) {
    EXPECT_EQ(guarded(GetParam().body), GetParam().accepted);
}

// The quotes belong to the JSON text and do not count towards the limit; the content is 64 bytes
// here and 65 below.
const std::string q64 = "\"" + std::string(64, 'a') + "\"";
const std::string q65 = "\"" + std::string(65, 'a') + "\"";

// Arrays and objects share one depth limit of 8: four "[{" pairs around "[]" make 4 * 2 + 1 = 9
// levels and fail, three pairs around "[[]]" make 3 * 2 + 2 = 8 and pass. The 64-element limit
// holds per array, so 64 arrays of 64 numbers, 4096 in total, are accepted.
INSTANTIATE_TEST_SUITE_P(
    Limits, GuardTest,
    testing::Values(Case{"String64", "[" + q64 + "]", true}, Case{"String65", "[" + q65 + "]", false},
                    Case{"RootString65", q65, false}, Case{"ObjectValue65", "{\"a\":" + q65 + "}", false},
                    Case{"Key64", "{" + q64 + ":1}", true}, Case{"Key65", "{" + q65 + ":1}", false},
                    // Escapes count as the bytes they decode to: 32 two-byte characters are 64 bytes.
                    Case{"EscapedString64Bytes", "[\"" + repeat("\\u00e9", 32, "") + "\"]", true},
                    Case{"EscapedString66Bytes", "[\"" + repeat("\\u00e9", 33, "") + "\"]", false},
                    Case{"StringWithNul", "[\"a\\u0000b\"]", false},
                    Case{"KeyWithNul", "{\"a\\u0000\":1}", false}, Case{"Keys16", keys(16), true},
                    Case{"Keys17", keys(17), false}, Case{"DuplicateKey", "{\"a\":1,\"b\":2,\"a\":3}", false},
                    Case{"SameKeyInSiblingObjects", "[{\"a\":1},{\"a\":1}]", true},
                    Case{"Numbers64", "[" + repeat("1", 64) + "]", true},
                    Case{"Numbers65", "[" + repeat("1", 65) + "]", false},
                    Case{"Strings65", "[" + repeat("\"x\"", 65) + "]", false},
                    Case{"Objects64", "[" + repeat("{}", 64) + "]", true},
                    Case{"Objects65", "[" + repeat("{}", 65) + "]", false},
                    Case{"Arrays64", "[" + repeat("[]", 64) + "]", true},
                    Case{"Arrays65", "[" + repeat("[]", 65) + "]", false},
                    Case{"EveryArrayCountsOnItsOwn", "[" + repeat("[" + repeat("1", 64) + "]", 64) + "]",
                         true},
                    Case{"ArrayLevels8", nested(8, "[", "]"), true},
                    Case{"ArrayLevels9", nested(9, "[", "]"), false},
                    Case{"ObjectLevels8", repeat("{\"a\":", 7, "") + "{}" + std::string(7, '}'), true},
                    Case{"ObjectLevels9", repeat("{\"a\":", 8, "") + "{}" + std::string(8, '}'), false},
                    Case{"MixedLevels9", repeat("[{\"a\":", 4, "") + "[]" + repeat("}]", 4, ""), false},
                    Case{"MixedLevels8", repeat("[{\"a\":", 3, "") + "[[]]" + repeat("}]", 3, ""), true}),
    [](const auto& info) { return std::string(info.param.name); });

// 18446744073709551615 is the largest 64-bit unsigned value; the parser reports one more as a
// floating-point number, which is refused like 1.0. The minus sign makes -0 a signed integer, so
// it is refused although its value is zero. In the last row, C3 opens a two-byte character that 28
// cannot complete.
INSTANTIATE_TEST_SUITE_P(Values, GuardTest,
                         testing::Values(Case{"Unsigned", "[0,18446744073709551615]", true},
                                         Case{"TooLargeForUnsigned", "[18446744073709551616]", false},
                                         Case{"Negative", "[-1]", false}, Case{"NegativeZero", "[-0]", false},
                                         Case{"Float", "[1.0]", false}, Case{"Exponent", "[1e2]", false},
                                         Case{"Null", "[null]", false}, Case{"True", "[true]", false},
                                         Case{"False", "{\"a\":false}", false}, Case{"RootNumber", "7", true},
                                         Case{"TrailingValue", "{} {}", false},
                                         Case{"Comment", "/* c */ {}", false},
                                         Case{"Unterminated", "{\"a\":[1,2}", false},
                                         Case{"InvalidUtf8", "[\"\xC3\x28\"]", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
