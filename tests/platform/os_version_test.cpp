/*
 * Feeds release strings to the kernel version parser, then checks that the version reported for
 * the running system equals what the parser makes of uname's release field.
 */
#include "platform/os_version.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

using zrv::platform::OsVersion;
using zrv::platform::parseKernelRelease;

TEST(OsVersion, ReadsTheFirstThreeNumbersOfTheKernelRelease) {
    // A missing third number reads as 0, so "5.10" gives {5, 10, 0}, but fewer than two numbers,
    // or one past 32 bits, zeroes the whole result: 4294967296.0.1 loses its final 1 too.
    const struct {
        const char* release;
        OsVersion expected;
    } cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}},
        {"5.10.209-1", {5, 10, 209}},
        {"6.8.0rc1", {6, 8, 0}},
        {"6.8-rc1", {6, 8, 0}},
        {"5.10", {5, 10, 0}},
        {"4.19.0.12", {4, 19, 0}},
        {"4294967295.0.1", {4294967295u, 0, 1}},
        {"4294967296.0.1", {0, 0, 0}},
        {"6", {0, 0, 0}},
        {"6.", {0, 0, 0}},
        {"-6.1.0", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"linux", {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseKernelRelease(c.release), c.expected) << c.release;
}

TEST(OsVersion, IsTheRunningKernels) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(zrv::platform::osVersion(), parseKernelRelease(names.release));
    EXPECT_NE(zrv::platform::osVersion()[0], 0u);
}

} // namespace
