/*
 * Checks lettering from the bottom up: the parser that turns outline strings into paths, the table
 * of glyphs written in that notation, and the width of a text set in them. A helper spells parsed
 * paths back into short strings, so expected outlines can be compared as text. The table test
 * relies on the parser rules tested before it, and the width test on the advances stored in the
 * table.
 */
#include "editor/glyphs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zrv::monodial::editor {
namespace {

using platform::Path;
using Kind = Path::Kind;

// A compact spelling of a parsed path: "M1,7 L6.9,7 Q1,2,3,4 Z".
std::string spell(const Path& path) {
    // Ten significant digits hide the rounding of a double but not that of a float: 6.9 held as a
    // float would print as 6.900000095 and fail the comparison.
    std::string out;
    const auto add = [&out](const char* format, auto... values) {
        // Large enough for the longest case, a quadratic: four numbers of at most 17 characters
        // with the letter, commas and terminator come to 73.
        char text[96];
        std::snprintf(text, sizeof text, format, values...);
        if (!out.empty()) out += ' ';
        out += text;
    };
    for (const auto& e : path.elements()) {
        const auto& p = e.points;
        switch (e.kind) {
        case Kind::move:
            add("M%.10g,%.10g", p[0].x, p[0].y);
            break;
        case Kind::line:
            add("L%.10g,%.10g", p[0].x, p[0].y);
            break;
        case Kind::quad:
            add("Q%.10g,%.10g,%.10g,%.10g", p[0].x, p[0].y, p[1].x, p[1].y);
            break;
        case Kind::close:
            add("Z");
            break;
        default:
            // An element of another kind spells as a question mark, which no expected string
            // contains, so it fails the comparison.
            add("?");
            break;
        }
    }
    return out;
}

TEST(GlyphPath, ParsesTheSubsetAndRefusesEverythingElse) {
    // Malformed text gives null for the whole string, even when its first commands were good.
    // Separators alone are well formed and give a path without elements, which is a different
    // result from null. H and V keep the other coordinate: in "M1 1V5H3V2" the point goes from (1,
    // 1) to (1, 5), (3, 5) and (3, 2).
    const struct {
        const char* text;
        const char* parsed; // null: malformed
    } cases[] = {
        {"", ""},
        {"   , ,", ""},
        {"M1 7H6.9", "M1,7 L6.9,7"},
        {"M.9 11.6 4.45 1.1", "M0.9,11.6 L4.45,1.1"}, // a move, then an implicit line
        {"M-1,-2L3 4", "M-1,-2 L3,4"},                // signs and commas
        {"M1 1V5H3V2", "M1,1 L1,5 L3,5 L3,2"},
        {"M0 0Q1 2 3 4 5 6 7 8", "M0,0 Q1,2,3,4 Q5,6,7,8"}, // repeated operand groups
        {"M1.5.5", "M1.5,0.5"},                             // a second point starts a new number
        {"M1-2", "M1,-2"},
        {"M0 0 1 1Z", "M0,0 L1,1 Z"},
        {"M1 1 2 2ZM3 3H4", "M1,1 L2,2 Z M3,3 L4,3"},
        {"M1 2ZZ", "M1,2 Z Z"},
        {"M007.250 0.125", "M7.25,0.125"},
        {"M1 1Z 2 2", nullptr}, // operands after Z
        {"m1 1", nullptr},      // lower case is no command
        {"M1 1l2 2", nullptr},
        {"M1", nullptr},   // half a point
        {"M1 -", nullptr}, // a sign at the very end
        {"M1 --2", nullptr},
        {"M+1 2", nullptr},  // no plus sign
        {"M1e2 3", nullptr}, // no exponent
        {"M. 1", nullptr},   // a point without digits
        {"1 2", nullptr},    // operands with no command
        {"C1 2 3 4 5 6", nullptr},
        {"M1 2Q3 4", nullptr}, // a quadratic needs two points
        {"M1 2H", nullptr},
        {"M1 2\t3 4", nullptr}, // only spaces and commas separate
    };
    for (const auto& c : cases) {
        const auto path = glyphPath(c.text);
        if (c.parsed == nullptr) {
            EXPECT_EQ(path, nullptr) << '"' << c.text << '"';
        } else {
            // The assertion has to end the test here, because the next line dereferences the path.
            ASSERT_NE(path, nullptr) << '"' << c.text << '"';
            EXPECT_EQ(spell(*path), c.parsed) << '"' << c.text << '"';
        }
    }
    // A null pointer is answered like malformed text.
    EXPECT_EQ(glyphPath(nullptr), nullptr);
}

// Were the current point left at (5, 7) after Z, H9 would keep y = 7 and give L9,7.
TEST(GlyphPath, CloseReturnsToTheSubpathStart) {
    const auto path = glyphPath("M2 3H5V7ZH9");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(spell(*path), "M2,3 L5,3 L5,7 Z L9,3"); // H after Z continues from (2, 3)
}

// Horizontal bounds are the glyph's own advance, so ink cannot reach into the next letter. For a
// quadratic the control point is tested as well as the end point; the curve lies within the
// triangle of its points, so this bounds the whole curve. A close element carries no points to
// test.
TEST(Alphabet, EveryGlyphParsesIntoInkInsideItsBox) {
    for (const auto& glyph : alphabet) {
        const auto path = glyphPath(glyph.path);
        ASSERT_NE(path, nullptr) << static_cast<char>(glyph.character);
        ASSERT_FALSE(path->empty());
        EXPECT_EQ(path->elements().front().kind, Kind::move);
        for (const auto& e : path->elements())
            for (int i = 0; i < (e.kind == Kind::quad ? 2 : e.kind == Kind::close ? 0 : 1); ++i) {
                EXPECT_GE(e.points[i].x, 0.0);
                EXPECT_LE(e.points[i].x, glyph.advance);
                EXPECT_GE(e.points[i].y, 0.5);
                EXPECT_LE(e.points[i].y, 12.0);
            }
    }
}

TEST(Alphabet, CoversEveryCharacterTheValueAndPowerLabelsUse) {
    for (char32_t c : std::u32string(U"Auto+-0123456789.ONF%"))
        EXPECT_GE(glyphIndex(c), 0) << static_cast<char>(c);
    // The lookup does not fold case: A has a glyph, a has none.
    EXPECT_EQ(glyphIndex(U'x'), -1);
    EXPECT_EQ(glyphIndex(U'a'), -1);
    // The f suffix matters, since 9.6 as a double differs from 9.6 as a float. Checking entries 0
    // and 20 by index pins the order of the table too.
    EXPECT_EQ(alphabet[0].advance, 9.6f);
    EXPECT_EQ(alphabet[20].character, U'%');
}

TEST(Lettering, WidthCountsGlyphsAndSpacingOnly) {
    // The width is the sum of the advances plus one gap between neighbours, 0.55 in the large size
    // and 1.35 in the small one. "ON" gives 9.0 + 9.1 + 1.35 = 19.45. In "x5" the skipped
    // character adds no gap either, so the width equals that of "5".
    const struct {
        const wchar_t* text;
        bool small;
        double width;
    } cases[] = {
        {L"Auto", false, 9.6 + 7.7 + 5.7 + 7.7 + 3 * 0.55},
        {L"ON", true, 9.0 + 9.1 + 1.35},
        {L"OFF", true, 9.0 + 7.7 + 7.7 + 2 * 1.35},
        {L"5", false, 8.1},
        {L"x5", false, 8.1}, // characters without a glyph neither ink nor advance
        {L"x", false, 0.0},
        {L"", false, 0.0},
        {L"-12.5", false, 8.1 + 6.0 + 8.1 + 3.2 + 8.1 + 4 * 0.55},
    };
    // A tolerance is needed because the advances are rounded to float precision while the expected
    // sums are computed in double.
    for (const auto& c : cases)
        EXPECT_NEAR(letteringWidth(c.text, c.small), c.width, 1e-5) << c.text;
    EXPECT_EQ(letteringWidth(nullptr, false), 0.0);
}

} // namespace
} // namespace zrv::monodial::editor
