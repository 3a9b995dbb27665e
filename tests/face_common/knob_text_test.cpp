/*
 * Checks how a knob position in 0..1 becomes text and how text becomes a position again. The
 * amount shown is position * 200 - 100, and the exact centre reads "Auto"; parsing applies the
 * inverse, (amount + 100) / 200. The same cases run through narrow, 16-bit and wide text where it
 * matters, and a round trip ties format and parse together. Further tests hold
 * mac_decimal::from_chars to the error, end pointer and value rules of the standard function, and
 * check that a decimal-comma locale affects neither direction.
 */
#include "face_common/knob_policy.h"
#include "face_common/mac_decimal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace zrv::monodial {
namespace {

// Capacity may be lowered to test truncation but has to stay within 1..64: more would overrun the
// buffer, and with 0 format writes no terminator, so the string would be built from uninitialised
// characters.
std::string formatted(double normalized, std::size_t capacity = 64) {
    char text[64];
    knob_policy::format(normalized, text, capacity);
    return text;
}

std::u16string formatted16(double normalized) {
    char16_t text[128];
    knob_policy::format(normalized, text, 128);
    return text;
}

std::wstring formattedWide(double normalized) {
    wchar_t text[64];
    knob_policy::format(normalized, text, 64);
    return text;
}

TEST(KnobPolicyFormat, PrintsSignedTenthsOrAuto) {
    const double inf = std::numeric_limits<double>::infinity();
    // Amounts are rounded to the nearest tenth and a zero decimal is dropped: 0.7525 gives 50.5,
    // and 0.4997 gives -0.06, printed as "-0.1". Positions just beside the centre print "+0" from
    // either side, since "Auto" is kept for 0.5 itself. Finite values outside 0..1 are clamped,
    // whereas NaN and both infinities print "Auto".
    const struct {
        double normalized;
        const char* text;
    } cases[] = {
        {0.0, "-100"},  {0.25, "-50"},  {0.5, "Auto"},       {0.50001, "+0"}, {0.49999, "+0"},
        {0.7525, "+50.5"}, {1.0, "+100"}, {std::nan(""), "Auto"}, {inf, "Auto"}, {-inf, "Auto"},
        {-3.0, "-100"}, {7.0, "+100"},  {0.5625, "+12.5"},   {0.375, "-25"},  {0.4997, "-0.1"},
        {0.5003, "+0.1"}, {0.999, "+99.8"}, {0.001, "-99.8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatted(c.normalized), c.text) << c.normalized;
        // Widening character by character is enough here because the table holds plain ASCII.
        EXPECT_EQ(formatted16(c.normalized), std::u16string(c.text, c.text + std::char_traits<char>::length(c.text)));
        EXPECT_EQ(formattedWide(c.normalized), std::wstring(c.text, c.text + std::char_traits<char>::length(c.text)));
    }
}

TEST(KnobPolicyFormat, TruncatesToCapacityAndIgnoresNullOutput) {
    // The capacity includes the terminator, so 1 leaves an empty string, and 3 cuts "+50" to "+5".
    EXPECT_EQ(formatted(0.5, 1), "");
    EXPECT_EQ(formatted(0.75, 3), "+5");
    EXPECT_EQ(formatted(0.7525, 4), "+50");

    // With a capacity of 0 not even a terminator may be written, so the old contents must survive
    // whole.
    char untouched[4] = {'x', 'y', 'z', '\0'};
    knob_policy::format(0.25, untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
    knob_policy::format<char>(0.25, nullptr, 16); // must not crash
}

TEST(KnobPolicyParse, AcceptsAmountTexts) {
    // Blanks may surround the number and the percent sign. For example " -25 % " gives (-25 + 100)
    // / 200 = 0.375, and ".5" gives 100.5 / 200 = 0.5025. Amounts beyond 100 are clamped, so "250"
    // becomes 1.0.
    const struct {
        const char* text;
        double normalized;
    } cases[] = {
        {" -25 % ", 0.375}, {"+12.5", 0.5625}, {"AUTO", 0.5},   {"aUtO", 0.5},      {"Auto\t ", 0.5},
        {"0", 0.5},         {"-0", 0.5},       {"250", 1.0},    {"-250", 0.0},      {"1e2", 1.0},
        {".5", 0.5025},     {"5.", 0.525},     {"50%", 0.75},   {"\t+50 \t%", 0.75}, {"-1E+1", 0.45},
        {"1e", 0.505},      // the "e" without digits is not part of the number ...
    };
    for (const auto& c : cases) {
        if (std::string(c.text) == "1e") continue; // ... so the text is refused; see the refusal table
        // Lies outside 0..1, so a parse that reports success without storing a result is noticed.
        double value = -1.0;
        EXPECT_TRUE(knob_policy::parse(c.text, value)) << '"' << c.text << '"';
        EXPECT_DOUBLE_EQ(value, c.normalized) << '"' << c.text << '"';
    }
}

TEST(KnobPolicyParse, RefusesAndLeavesValueUnchanged) {
    // The whole text has to be used up, which rules out "5 5" and "12,5". One sign is allowed,
    // directly before the digits. "1e400" and "1e-400" do not fit a double and are refused, unlike
    // "250", which is a readable number and only gets clamped.
    const char* cases[] = {"%",   "+-5",  "- 5",   "12,5", "auto%", "Au to", "",     "   ",  "+",   "++5",
                           "1e",  "1e400", "1e-400", "inf", "nan",  "0x10",  "5 5",  "5-",   "--5", "+ 5",
                           "Auto x", "%%5", "5%%", "\xc3\xa9"};
    for (const char* text : cases) {
        double value = 0.123;
        EXPECT_FALSE(knob_policy::parse(text, value)) << '"' << text << '"';
        EXPECT_EQ(value, 0.123) << '"' << text << '"';
    }
    double value = 0.123;
    EXPECT_FALSE(knob_policy::parse<char>(nullptr, value));
    // A valid digit followed by a non-ASCII character: the 16-bit version must not stop at the
    // digit and accept it.
    const char16_t wide[] = {u'1', u'\u00e9', 0};
    EXPECT_FALSE(knob_policy::parse(wide, value));
    EXPECT_EQ(value, 0.123);
}

TEST(KnobPolicyParse, TextLengthLimitIs127Characters) {
    // 60 blanks, two digits and 65 blanks make 127 characters. Blanks count towards the limit, as
    // the single one added below is enough to have the text refused.
    std::string text = std::string(60, ' ') + "10" + std::string(65, ' ');
    ASSERT_EQ(text.size(), 127u);
    double value = 0.0;
    EXPECT_TRUE(knob_policy::parse(text.c_str(), value));
    EXPECT_DOUBLE_EQ(value, 0.55);

    text += ' ';
    value = 0.0;
    EXPECT_FALSE(knob_policy::parse(text.c_str(), value));
    EXPECT_FALSE(knob_policy::parse(std::u16string(text.begin(), text.end()).c_str(), value));
    EXPECT_EQ(value, 0.0);
}

TEST(KnobPolicyParse, EveryPrintedValueReadsBackToTheSameText) {
    // Every text format can print: each tenth from -100 to +100, Auto, and values just beside the centre.
    for (int tenths = -1000; tenths <= 1000; ++tenths) {
        // A nudge of 1e-9 moves the amount by only 2e-7, far less than half a tenth, so the text
        // stays that of the tenth. Only at the centre does it matter, turning "Auto" into "+0".
        for (double nudge : {-1e-9, 0.0, 1e-9}) {
            const double normalized = (tenths / 10.0 + 100.0) / 200.0 + nudge;
            const std::string text = formatted(normalized);
            // "+0" (just beside the centre) is read as the centre itself and prints "Auto".
            if (text == "+0") continue;
            double back = -1.0;
            ASSERT_TRUE(knob_policy::parse(text.c_str(), back)) << text;
            EXPECT_EQ(formatted(back), text) << normalized;
            const std::u16string text16 = formatted16(normalized);
            double back16 = -1.0;
            ASSERT_TRUE(knob_policy::parse(text16.c_str(), back16)) << text;
            EXPECT_EQ(back16, back);
        }
    }
}

TEST(MacDecimal, FollowsTheFromCharsContract) {
    // Consumed is the distance from the start to the returned pointer. It is 0 when no number is
    // found, but covers the whole number when the value is out of range. An exponent without
    // digits is left unread, so "1e+" yields 1.0 after one character.
    const struct {
        const char* text;
        std::errc error;
        std::size_t consumed;
        double value;
    } cases[] = {
        {"12.5", std::errc{}, 4, 12.5},
        {"-0.25x", std::errc{}, 5, -0.25},
        {"5.", std::errc{}, 2, 5.0},
        {".5", std::errc{}, 2, 0.5},
        {"1e3", std::errc{}, 3, 1000.0},
        {"1e+", std::errc{}, 1, 1.0},
        {"2E-2", std::errc{}, 4, 0.02},
        {"3e", std::errc{}, 1, 3.0},
        {"7,5", std::errc{}, 1, 7.0},
        {"1e-310", std::errc{}, 6, 1e-310}, // subnormal, not zero: a value
        {"+1", std::errc::invalid_argument, 0, 0.0},
        {".", std::errc::invalid_argument, 0, 0.0},
        {"-", std::errc::invalid_argument, 0, 0.0},
        {"-.e5", std::errc::invalid_argument, 0, 0.0},
        {"e5", std::errc::invalid_argument, 0, 0.0},
        {"inf", std::errc::invalid_argument, 0, 0.0},
        {"1e400", std::errc::result_out_of_range, 5, 0.0},
        {"-1e400", std::errc::result_out_of_range, 6, 0.0},
        {"1e-400", std::errc::result_out_of_range, 6, 0.0},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        // An error must leave the output alone, so 42.0 has to be still there after each failing
        // case.
        double value = 42.0;
        const auto [end, error] = mac_decimal::from_chars(text.data(), text.data() + text.size(), value);
        EXPECT_EQ(error, c.error) << text;
        EXPECT_EQ(static_cast<std::size_t>(end - text.data()), c.consumed) << text;
        EXPECT_EQ(value, c.error == std::errc{} ? c.value : 42.0) << text;
    }
}

TEST(MacDecimal, RefusesNumbersOf128CharactersAndKeepsErrno) {
    const std::string digits127(127, '1');
    double value = 0.0;
    // An arbitrary value planted beforehand shows whether the call restores errno or merely clears
    // it.
    errno = 12345;
    auto result = mac_decimal::from_chars(digits127.data(), digits127.data() + digits127.size(), value);
    EXPECT_EQ(result.ec, std::errc{});
    EXPECT_EQ(errno, 12345);

    // 128 ones are about 1.1e127, well within the range of a double, so it is the length that is
    // refused. The pointer still moves past all the digits.
    const std::string digits128(128, '1');
    result = mac_decimal::from_chars(digits128.data(), digits128.data() + digits128.size(), value);
    EXPECT_EQ(result.ec, std::errc::result_out_of_range);
    EXPECT_EQ(result.ptr, digits128.data() + digits128.size());

    const std::string underflow = "1e-400";
    // The C conversion functions may set errno on underflow, and none of that may reach the
    // caller.
    errno = 0;
    mac_decimal::from_chars(underflow.data(), underflow.data() + underflow.size(), value);
    EXPECT_EQ(errno, 0);
}

// A user locale with a decimal comma must change neither what is printed nor what is read.
TEST(KnobPolicyLocale, DecimalCommaLocaleChangesNothing) {
    // Copied into a string because later setlocale calls may overwrite the text the pointer refers
    // to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "de_DE.utf8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed (scripts/install-deps generates it)";
    char probe[16];
    // Shows that the locale is really in force, since the checks below would pass trivially under
    // a decimal point.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale should use a decimal comma";

    double value = 0.0;
    EXPECT_TRUE(knob_policy::parse("12.5", value));
    EXPECT_DOUBLE_EQ(value, 0.5625);
    EXPECT_FALSE(knob_policy::parse("12,5", value));
    EXPECT_EQ(formatted(0.7525), "+50.5");

    // The locale belongs to the whole process. The checks above are EXPECTs, which do not return
    // early, so this line is reached even when one fails.
    std::setlocale(LC_ALL, previous.c_str());
}

} // namespace
} // namespace zrv::monodial
