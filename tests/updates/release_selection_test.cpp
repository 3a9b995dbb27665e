/*
 * Checks select(), which takes a manifest text, the identity of the running build and its target
 * platform, and returns a code. In these tables 3 means that the manifest confirms the running
 * build, 2 that it offers a newer release this system can run, and 4 covers the remaining
 * outcomes, from malformed text to a build that is not listed. R holds the pieces of one release,
 * text() and manifest() join them into JSON, and a Case pairs the result with the expected code.
 * The tables mostly start from a manifest that would give 3 and change one thing, so that a 4 can
 * be traced to that change.
 */
#include "updates/release_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zrv::updates;

// One release object; the defaults describe this build on Linux.
struct R {
    // text() puts these four between quotes without escaping, so a value must not contain a quote
    // or a backslash.
    std::string os = "linux", format = "vst3", arch = "x86_64", channel = "stable";
    // These are raw JSON, inserted as they stand. That lets a case write a wrong type or shape:
    // "\"3\"" becomes a string where a number belongs, and "[2,0]" a version with two parts.
    std::string sequence = "2", version = "[2,0,0]", minOs = "[6,1,0]";
    // Goes in just before the closing brace, so it must be empty or begin with a comma, as in
    // ,"notes":"x".
    std::string extra = "";
};

std::string text(const R& r) {
    return "{\"os\":\"" + r.os + "\",\"format\":\"" + r.format + "\",\"arch\":\"" + r.arch +
           "\",\"channel\":\"" + r.channel + "\",\"sequence\":" + r.sequence + ",\"version\":" + r.version +
           ",\"min_os\":" + r.minOs + r.extra + "}";
}

// The product and schema are raw JSON too, so the product brings its own quotes and can be
// replaced by an array. The last argument follows the releases and needs a leading comma.
std::string manifest(const std::vector<R>& releases, const std::string& product = "\"tessel\"",
                     const std::string& schema = "1", const std::string& extra = "") {
    // With no releases the list stays empty and the text contains "[]", which the MissingKey and
    // ReleaseNotObject cases search for and replace with a broken entry.
    std::string list;
    for (const R& r : releases)
        list += (list.empty() ? "" : ",") + text(r);
    return "{\"schema\":" + schema + ",\"product\":" + product + ",\"releases\":[" + list + "]" + extra + "}";
}

// Fills up with trailing spaces, which JSON permits, so the size changes but the content does not.
// The size must not be below the body's own length: the unsigned subtraction would wrap round and
// the string constructor would throw.
std::string padded(const std::string& body, std::size_t size) {
    return body + std::string(size - body.size(), ' ');
}

// The product name, the version, the release sequence and whether the build is a beta, in that
// order. Sequence 2 with version 2.0.0 is what the default R describes, so the two match.
const Identity stableBuild{"tessel", {2, 0, 0}, 2, false};
const Identity betaBuild{"tessel", {0, 9, 0}, 5, true};
// The last member is the system version that a release's min_os is compared with.
const Target linuxTarget{"linux", "vst3", "x86_64", {6, 1, 0}};
const Target macTarget{"macos", "au", "arm64", {14, 2, 1}};
const Target lv2Target{"linux", "lv2", "x86_64", {6, 1, 0}};

const R current{};
// Both the sequence and the version rise above those of the running build; the Choice table shows
// that a higher sequence alone is not accepted as newer.
const R newer{.sequence = "3", .version = "[2,1,0]"};
const R betaCurrent{.channel = "beta", .sequence = "5", .version = "[0,9,0]"};
// Newer than the build, yet it needs 6.2.0 while linuxTarget has 6.1.0.
const R tooNewForOs{.sequence = "7", .version = "[3,0,0]", .minOs = "[6,2,0]"};

// Cases that leave out the last two members run as the stable build on Linux VST3.
struct Case {
    const char* name;
    std::string body;
    int expected;
    Identity identity = stableBuild;
    Target target = linuxTarget;
};

// gtest finds this overload through the argument's namespace and uses it to print a parameter;
// without it a Case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SelectTest : public testing::TestWithParam<Case> {};

TEST_P(SelectTest, GivesTheResultCode) {
    const Case& c = GetParam();
    // The body is cut to 400 characters because the size cases are over 16,000 bytes long.
    EXPECT_EQ(select(c.body, c.identity, c.target), c.expected) << c.body.substr(0, 400);
}

// gtest needs names that are unique within one instantiation and made of letters, digits and
// underscores. SequenceZero can appear in two tables because the table's prefix is part of the
// full name.
auto name = [](const auto& info) { return std::string(info.param.name); };

// The text as a whole. The limit of 16384 bytes is inclusive: the same manifest padded to 16384
// gives 3 and to 16385 gives 4. Spaces, tabs and line breaks around the object are accepted,
// whereas a byte order mark, a trailing NUL, a comment or a second value makes the text invalid.
INSTANTIATE_TEST_SUITE_P(Body, SelectTest,
                         testing::Values(Case{"Empty", "", 4},
                                         Case{"AtByteLimit", padded(manifest({current}), 16384), 3},
                                         Case{"OverByteLimit", padded(manifest({current}), 16385), 4},
                                         Case{"EmbeddedNul", manifest({current}) + std::string(1, '\0'), 4},
                                         Case{"ByteOrderMark", "\xEF\xBB\xBF" + manifest({current}), 4},
                                         Case{"TrailingValue", manifest({current}) + " {}", 4},
                                         Case{"Comment", "// manifest\n" + manifest({current}), 4},
                                         Case{"RootIsArray", "[" + manifest({current}) + "]", 4},
                                         Case{"WhitespaceAround", "\n\t " + manifest({current}) + "\r\n", 3}),
                         name);

// The root object must hold exactly the keys schema, product and releases, each once.
// MissingReleases puts "extra" in place of "releases", so the number of keys is still three and
// the name has to be checked. The schema must be the integer 1, as 1.0 and "1" are refused, and
// the product must equal the build's own, including case.
INSTANTIATE_TEST_SUITE_P(
    Root, SelectTest,
    testing::Values(Case{"FourthKey", manifest({current}, "\"tessel\"", "1", ",\"note\":\"x\""), 4},
                    Case{"SchemaTwo", manifest({current}, "\"tessel\"", "2"), 4},
                    Case{"SchemaFloat", manifest({current}, "\"tessel\"", "1.0"), 4},
                    Case{"SchemaString", manifest({current}, "\"tessel\"", "\"1\""), 4},
                    Case{"ProductCase", manifest({current}, "\"Tessel\""), 4},
                    Case{"ProductPrefix", manifest({current}, "\"tessel-pro\""), 4},
                    Case{"ProductNotString", manifest({current}, "[\"tessel\"]"), 4},
                    Case{"DuplicateRootKey", manifest({current}, "\"tessel\"", "1", ",\"schema\":1"), 4},
                    Case{"ReleasesEmpty", manifest({}), 4},
                    Case{"ReleasesNotArray", "{\"schema\":1,\"product\":\"tessel\",\"releases\":{}}", 4},
                    Case{"MissingReleases", "{\"schema\":1,\"product\":\"tessel\",\"extra\":[]}", 4}),
    name);

// One bad entry spoils the whole manifest, even if it is for another platform: most refusals here
// put the bad entry next to "current", which alone would give 3. Limits are tested from both
// sides, such as 4294967295 and 4294967296 for a sequence or 999999999 and 1000000000 for a
// version part. MinOsLargest gives 4 because 6.1.0 is too low, not because the number is invalid;
// MinOsLargestMet reads the same entry on a matching system and gives 3. A sequence may recur
// across platforms but not within one.
INSTANTIATE_TEST_SUITE_P(
    Release, SelectTest,
    testing::Values(
        Case{"EighthKey", manifest({R{.extra = ",\"notes\":\"x\""}}), 4},
        Case{"MissingKey", manifest({}).replace(manifest({}).find("[]"), 2, "[{\"os\":\"linux\"}]"), 4},
        Case{"ReleaseNotObject", manifest({}).replace(manifest({}).find("[]"), 2, "[[]]"), 4},
        Case{"BetaWithMajorOne",
             manifest({current, R{.channel = "beta", .sequence = "3", .version = "[1,0,0]"}}), 4},
        Case{"StableWithMajorZero", manifest({current, R{.os = "macos", .version = "[0,9,0]"}}), 4},
        Case{"UnknownChannel", manifest({current, R{.os = "macos", .channel = "nightly"}}), 4},
        Case{"WindowsAu", manifest({current, R{.os = "windows", .format = "au"}}), 4},
        Case{"WindowsArm", manifest({current, R{.os = "windows", .arch = "arm64"}}), 4},
        Case{"LinuxArm", manifest({current, R{.arch = "arm64", .sequence = "3"}}), 4},
        Case{"LinuxAu", manifest({current, R{.format = "au", .sequence = "3"}}), 4},
        Case{"LinuxLv2Arm", manifest({current, R{.format = "lv2", .arch = "arm64", .sequence = "3"}}), 4},
        Case{"MacLv2", manifest({current, R{.os = "macos", .format = "lv2", .sequence = "3"}}), 4},
        Case{"LinuxCapitalised", manifest({current, R{.os = "Linux"}}), 4},
        Case{"UnknownOs", manifest({current, R{.os = "freebsd"}}), 4},
        Case{"UnknownFormat", manifest({current, R{.os = "macos", .format = "clap"}}), 4},
        Case{"SequenceZero", manifest({current, R{.os = "macos", .sequence = "0"}}), 4},
        Case{"SequencePast32Bits", manifest({current, R{.os = "macos", .sequence = "4294967296"}}), 4},
        Case{"SequenceLargest", manifest({R{.sequence = "4294967295", .version = "[9,0,0]"}}), 2},
        Case{"SequenceString", manifest({current, R{.os = "macos", .sequence = "\"3\""}}), 4},
        Case{"VersionTwoParts", manifest({current, R{.os = "macos", .version = "[2,0]"}}), 4},
        Case{"VersionFourParts", manifest({current, R{.os = "macos", .version = "[2,0,0,0]"}}), 4},
        Case{"VersionComponentLargest", manifest({R{.sequence = "3", .version = "[2,0,999999999]"}}), 2},
        Case{"VersionComponentPastLimit",
             manifest({current, R{.os = "macos", .version = "[2,0,1000000000]"}}), 4},
        Case{"MinOsLargest", manifest({R{.minOs = "[4294967295,4294967295,4294967295]"}}), 4},
        Case{"MinOsLargestMet",
             manifest({R{.minOs = "[4294967295,4294967295,4294967295]"}}),
             3,
             stableBuild,
             {"linux", "vst3", "x86_64", {4294967295u, 4294967295u, 4294967295u}}},
        Case{"MinOsPast32Bits", manifest({current, R{.os = "macos", .minOs = "[4294967296,0,0]"}}), 4},
        Case{"MinOsNegative", manifest({current, R{.os = "macos", .minOs = "[-1,0,0]"}}), 4},
        Case{"SameSequenceTwice", manifest({current, R{.channel = "beta", .version = "[0,9,0]"}}), 4},
        Case{"TwoStableSamePlatform", manifest({current, R{.sequence = "1", .version = "[1,0,0]"}}), 4},
        Case{"TwoStableOtherPlatform",
             manifest({current, R{.os = "macos"}, R{.os = "macos", .sequence = "1", .version = "[1,0,0]"}}),
             4},
        Case{"SameSequenceOnOtherPlatforms",
             manifest({current, R{.os = "macos"}, R{.os = "macos", .arch = "arm64"}, R{.os = "windows"}}),
             3}),
    name);

// Which release wins once the manifest is valid. Versions compare part by part from the left, so a
// minimum of 5.99.99 is met by 6.1.0. A stable build passes over betas, while a beta build also
// considers stable releases. For a beta build at sequence 5, a stable release at sequence 6 gives
// 2; if its minimum system is 7.0.0 the answer is 4, although the current beta is still listed.
// With a blocked beta at 6 and a usable stable release at 8, the usable one gives 2.
INSTANTIATE_TEST_SUITE_P(
    Choice, SelectTest,
    testing::Values(
        Case{"CurrentOnly", manifest({current}), 3},
        Case{"CurrentMinOsEqualsOs", manifest({R{.minOs = "[6,1,0]"}}), 3},
        Case{"CurrentMinOsAboveOs", manifest({R{.minOs = "[6,1,1]"}}), 4},
        Case{"CurrentMinOsMajorDecides", manifest({R{.minOs = "[5,99,99]"}}), 3},
        Case{"CurrentWithOtherVersion", manifest({R{.version = "[2,0,1]"}}), 4},
        Case{"OnlyOtherPlatformsListed", manifest({R{.os = "macos"}, R{.os = "windows"}}), 4},
        Case{"OnlyOlderRelease", manifest({R{.sequence = "1", .version = "[1,9,0]"}}), 4},
        Case{"NewerOnly", manifest({newer}), 2},
        Case{"NewerWithSameVersion", manifest({R{.sequence = "3"}}), 4},
        Case{"NewerWithLowerVersion", manifest({R{.sequence = "3", .version = "[1,9,9]"}}), 4},
        Case{"NewerTooNewForOs", manifest({tooNewForOs}), 4},
        Case{"NewerForOtherPlatformOnly", manifest({current, R{.os = "macos", .sequence = "3"}}), 3},
        // One stable release per platform: a newer stable release cannot sit next to the current build.
        Case{"CurrentAndNewerStable", manifest({current, newer}), 4},
        Case{"CurrentAndNewerBlockedStable", manifest({current, tooNewForOs}), 4},
        Case{"NewerBetaForStableBuildSkipped",
             manifest({current, R{.channel = "beta", .sequence = "9", .version = "[0,10,0]"}}), 3},
        Case{"BetaOnlyForStableBuild",
             manifest({R{.channel = "beta", .sequence = "9", .version = "[0,10,0]"}}), 4},
        Case{"BetaBuildCurrent", manifest({betaCurrent}), 3, betaBuild},
        Case{"BetaBuildCurrentAndOlderStable",
             manifest({betaCurrent, R{.sequence = "3", .version = "[1,0,0]"}}), 3, betaBuild},
        Case{"BetaBuildNewerStable", manifest({betaCurrent, R{.sequence = "6", .version = "[1,0,0]"}}), 2,
             betaBuild},
        Case{"BetaBuildNewerStableBlocked",
             manifest({betaCurrent, R{.sequence = "6", .version = "[1,0,0]", .minOs = "[7,0,0]"}}), 4,
             betaBuild},
        Case{"BetaBuildBlockedBetaAndGoodStable",
             manifest({R{.channel = "beta", .sequence = "6", .version = "[0,9,1]", .minOs = "[7,0,0]"},
                       R{.sequence = "8", .version = "[1,0,0]"}}),
             2, betaBuild},
        Case{"BetaBuildListedAsStable", manifest({R{.sequence = "5", .version = "[1,0,0]"}}), 4, betaBuild},
        Case{"MacTargetReadsMacRelease",
             manifest({current, R{.os = "macos", .format = "au", .arch = "arm64", .minOs = "[14,2,1]"}}), 3,
             stableBuild, macTarget},
        // Linux VST3 and LV2 are two platforms: each build reads its own entry.
        Case{"Lv2NewerBesideVst3Current", manifest({current, R{.format = "lv2", .sequence = "3", .version = "[2,1,0]"}}),
             3},
        Case{"Lv2TargetReadsLv2Newer",
             manifest({current, R{.format = "lv2", .sequence = "3", .version = "[2,1,0]"}}), 2, stableBuild,
             lv2Target},
        Case{"Lv2TargetWithVst3Only", manifest({current}), 4, stableBuild, lv2Target},
        Case{"MacTargetIgnoresLinuxNewer",
             manifest({newer, R{.os = "macos", .format = "au", .arch = "arm64", .minOs = "[11,0,0]"}}), 3,
             stableBuild, macTarget}),
    name);

// 31 + 1 + 32 = 64 characters, the longest product name accepted; slug65 is one over.
const std::string slug64 = std::string(31, 'a') + "-" + std::string(32, 'b');
const std::string slug65 = slug64 + "c";

// The manifest names the same product as the identity in these cases, so a refused slug is refused
// for its form and not for a mismatch. Accepted names use lower-case letters, digits and single
// hyphens between them, with 1 to 64 characters.
INSTANTIATE_TEST_SUITE_P(
    Identity, SelectTest,
    testing::Values(
        Case{"Slug64", manifest({current}, "\"" + slug64 + "\""), 3, {slug64, {2, 0, 0}, 2, false}},
        Case{"Slug65", manifest({current}, "\"" + slug64 + "c\""), 4, {slug65, {2, 0, 0}, 2, false}},
        Case{"SlugHyphenated", manifest({current}, "\"a-1-b2\""), 3, {"a-1-b2", {2, 0, 0}, 2, false}},
        Case{"SlugEmpty", manifest({current}, "\"\""), 4, {"", {2, 0, 0}, 2, false}},
        Case{"SlugUpperCase", manifest({current}, "\"Tessel\""), 4, {"Tessel", {2, 0, 0}, 2, false}},
        Case{"SlugLeadingHyphen", manifest({current}, "\"-tessel\""), 4, {"-tessel", {2, 0, 0}, 2, false}},
        Case{"SlugTrailingHyphen", manifest({current}, "\"tessel-\""), 4, {"tessel-", {2, 0, 0}, 2, false}},
        Case{"SlugDoubleHyphen", manifest({current}, "\"tes--sel\""), 4, {"tes--sel", {2, 0, 0}, 2, false}},
        Case{"SlugUnderscore", manifest({current}, "\"tes_sel\""), 4, {"tes_sel", {2, 0, 0}, 2, false}},
        Case{"SequenceZero", manifest({R{.sequence = "1"}}), 4, {"tessel", {2, 0, 0}, 0, false}}),
    name);

} // namespace
