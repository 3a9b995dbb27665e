/*
 * Checks the texts and links of an issue report as whole strings, so a changed separator, escape
 * or order fails. The table tests mix normal values with enum values outside the named ones and
 * with malformed versions, which must turn into fixed text instead of passing through. Expected
 * links are the configured address from web() or tracker() plus a literal tail, so those tests pin
 * the tail, while the addresses themselves are compared with the build settings separately.
 */
#include "issues/report_text.h"
#include "issues/service_addresses.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zrv::issues::Format;
using zrv::issues::Product;

std::string web() {
    return std::string(zrv::issues::serviceAddresses().webSite);
}
std::string tracker() {
    return std::string(zrv::issues::serviceAddresses().newIssue);
}

TEST(IssueAddresses, AreTheConfiguredSettings) {
    const auto& a = zrv::issues::serviceAddresses();
    EXPECT_EQ(a.webSite, ZRV_TEST_WEB_SITE);
    EXPECT_EQ(a.newIssue, ZRV_TEST_NEW_ISSUE);
    EXPECT_EQ(a.supportMail, ZRV_TEST_SUPPORT_MAIL);
    // The draft link adds "?title=" directly to this address, so it has to end at the path.
    EXPECT_TRUE(a.newIssue.ends_with("/issues/new"));
    // Tails such as "/report/" bring their own slash; one more here would give "//report/".
    EXPECT_FALSE(a.webSite.ends_with("/"));
}

TEST(IssueVersionText, AcceptsOnlyThreeDigitGroups) {
    struct Case {
        // A std::string rather than const char*, so that the case with a NUL inside keeps all six
        // of its characters.
        std::string in;
        std::string out;
    };
    // The length limit counts the whole text, not a group: 7 + 6 + 5 digits and two dots make 20
    // and pass, one more digit gives "unknown". Nothing is trimmed or repaired, so a leading space
    // or a suffix rejects the whole text.
    const Case cases[] = {
        {"2.0.0", "2.0.0"},
        {"0.0.0", "0.0.0"},
        {"10.200.3000", "10.200.3000"},
        {"1234567.123456.12345", "1234567.123456.12345"}, // 20 characters
        {"1234567.123456.123456", "unknown"},             // 21 characters
        {"2.0", "unknown"},
        {"2..0", "unknown"},
        {".2.0", "unknown"},
        {"2.0.0.", "unknown"},
        {"2.0.", "unknown"},
        {"v2.0.0", "unknown"},
        {"2.0.0.1", "unknown"},
        {"2.0.0-beta", "unknown"},
        {"2.0.a", "unknown"},
        {" 2.0.0", "unknown"},
        {"..", "unknown"},
        {"", "unknown"},
        {std::string("2.0\0.0", 6), "unknown"},
        {"\xD9\xA2.0.0", "unknown"}, // a non-ASCII digit
    };
    // The quotes in the message make an empty input or a leading space visible.
    for (const auto& c : cases)
        EXPECT_EQ(zrv::issues::versionText(c.in), c.out) << '"' << c.in << '"';
}

TEST(IssueNames, ProductsAndFormats) {
    struct Case {
        Product product;
        const char* name;
        const char* slug;
    };
    // The numeric values are pinned as well as the names. 7 and -1 belong to no product here and
    // take the name and slug of 2.
    const Case cases[] = {
        {Product{0}, "ZRV Dorvane", "dorvane"},   {Product{1}, "ZRV Tessel", "tessel"},
        {Product{2}, "ZRV quelm(e)", "quelm-e"},  {Product{7}, "ZRV quelm(e)", "quelm-e"},
        {Product{-1}, "ZRV quelm(e)", "quelm-e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zrv::issues::displayName(c.product), c.name);
        EXPECT_EQ(zrv::issues::slug(c.product), c.slug);
    }
    EXPECT_EQ(zrv::issues::formatName(Format{0}), "VST3");
    EXPECT_EQ(zrv::issues::formatName(Format{1}), "AU");
    EXPECT_EQ(zrv::issues::formatName(Format{2}), "LV2");
    // A format out of range reads as AU, not as the value 0.
    EXPECT_EQ(zrv::issues::formatName(Format{-3}), "AU");
}

TEST(IssueContext, ThreeLinesWithoutTrailingBreak) {
    struct Case {
        Product product;
        const char* version;
        Format format;
        const char* text;
    };
    // CRLF joins the lines and the last one ends bare. In the third row product and format are
    // both out of range; each falls back by itself and the version stays.
    const Case cases[] = {
        {Product::Tessel, "2.0.0", Format::VST3, "Plugin: ZRV Tessel\r\nVersion: 2.0.0\r\nFormat: VST3"},
        {Product::Dorvane, "1.4.12", Format::AU, "Plugin: ZRV Dorvane\r\nVersion: 1.4.12\r\nFormat: AU"},
        {Product{7}, "2.0.0", Format{9}, "Plugin: ZRV quelm(e)\r\nVersion: 2.0.0\r\nFormat: AU"},
        {Product::Tessel, "2.0", Format::VST3, "Plugin: ZRV Tessel\r\nVersion: unknown\r\nFormat: VST3"},
        {Product::Tessel, "2.0.0", Format::LV2, "Plugin: ZRV Tessel\r\nVersion: 2.0.0\r\nFormat: LV2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zrv::issues::context(c.product, c.version, c.format), c.text);
}

TEST(IssuePrivateForm, SlugVersionAndFormatAsQuery) {
    struct Case {
        Product product;
        const char* version;
        Format format;
        const char* query;
    };
    // The last row has an ampersand in the version: the whole text becomes "unknown", so no x
    // parameter appears in the query.
    const Case cases[] = {
        {Product::Tessel, "2.0.0", Format::VST3, "/report/?product=tessel&version=2.0.0&format=VST3"},
        {Product::Dorvane, "3.1.4", Format::AU, "/report/?product=dorvane&version=3.1.4&format=AU"},
        {Product::Tessel, "2.0.0", Format::LV2, "/report/?product=tessel&version=2.0.0&format=LV2"},
        {Product{7}, "2.0.0", Format::VST3, "/report/?product=quelm-e&version=2.0.0&format=VST3"},
        {Product::Tessel, "2.0", Format::VST3, "/report/?product=tessel&version=unknown&format=VST3"},
        {Product::Tessel, "2.0.0&x=1", Format::VST3, "/report/?product=tessel&version=unknown&format=VST3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zrv::issues::privateForm(c.product, c.version, c.format), web() + c.query);
}

TEST(IssuePublicDraft, TitleAndBodyPercentEncoded) {
    // Decodes to "What happened?", an empty line and "Steps to reproduce:", with CRLF breaks. A
    // space must come out as %20, not as "+".
    const std::string body = "&body=What%20happened%3F%0D%0A%0D%0ASteps%20to%20reproduce%3A%0D%0A";
    EXPECT_EQ(zrv::issues::publicDraft(Product::Tessel), tracker() + "?title=ZRV%20Tessel%20issue" + body);
    EXPECT_EQ(zrv::issues::publicDraft(Product::Dorvane), tracker() + "?title=ZRV%20Dorvane%20issue" + body);
    EXPECT_EQ(zrv::issues::publicDraft(Product{2}), tracker() + "?title=ZRV%20quelm%28e%29%20issue" + body);
}

TEST(IssuePercentEncode, KeepsOnlyUnreservedBytes) {
    EXPECT_EQ(zrv::issues::percentEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(zrv::issues::percentEncode(" !\"#%&+/:=?@[]"), "%20%21%22%23%25%26%2B%2F%3A%3D%3F%40%5B%5D");
    // The explicit length keeps the leading NUL. Bytes from 0x80 up are negative where char is
    // signed, and must still give exactly two hex digits.
    EXPECT_EQ(zrv::issues::percentEncode(std::string("\0\x7F\x80\xFF", 4)), "%00%7F%80%FF");
    EXPECT_EQ(zrv::issues::percentEncode("\xC2\xB7"), "%C2%B7");
    EXPECT_EQ(zrv::issues::percentEncode(""), "");
}

TEST(IssueLinks, GuideAndMail) {
    // The fragment follows the site address with no slash between them.
    EXPECT_EQ(zrv::issues::guide(Product::Tessel), web() + "#/plugins/tessel");
    EXPECT_EQ(zrv::issues::guide(Product{5}), web() + "#/plugins/quelm-e");
    EXPECT_EQ(zrv::issues::email(), "mailto:" + std::string(zrv::issues::serviceAddresses().supportMail));
}

} // namespace
