/*
 * Checks the geometry of the header's drawing data without painting: the undo and redo icons, the
 * three monogram letters and the button frames. Coordinates are in header units, with y growing
 * downwards.
 */
#include "issues/header_art.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zrv::issues::art;

TEST(HeaderArt, RedoIconMirrorsUndoInItsBox) {
    const auto undo = undoIcon();
    const auto redo = redoIcon();
    ASSERT_EQ(undo.size(), redo.size());
    for (std::size_t i = 0; i < undo.size(); ++i) {
        EXPECT_EQ(undo[i].kind, redo[i].kind) << i;
        // A curve carries three points; the other kinds are read as one.
        const int points = undo[i].kind == IconOp::Curve ? 3 : 1;
        for (int k = 0; k < points; ++k) {
            // x is mirrored by a subtraction, so it may differ by rounding; y is carried over and
            // must be equal.
            EXPECT_NEAR(redo[i].p[k].x, iconBox - undo[i].p[k].x, 1e-12) << i << ':' << k;
            EXPECT_EQ(redo[i].p[k].y, undo[i].p[k].y) << i << ':' << k;
        }
    }
}

TEST(HeaderArt, IconsStayInTheirBox) {
    for (auto icon : {undoIcon(), redoIcon()})
        for (const auto& op : icon)
            for (int k = 0; k < (op.kind == IconOp::Curve ? 3 : 1); ++k) {
                EXPECT_GE(op.p[k].x, 0);
                EXPECT_LE(op.p[k].x, iconBox);
                EXPECT_GE(op.p[k].y, 19);
                EXPECT_LE(op.p[k].y, 33);
            }
}

TEST(HeaderArt, MonogramLettersSideBySideInTheirBox) {
    double previousRight = 0;
    for (int letter = 0; letter < 3; ++letter) {
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (const auto& stroke : monogramLetter(letter)) {
            EXPECT_GE(stroke.points.size(), 2u);
            for (const auto& p : stroke.points) {
                left = std::min(left, p.x), right = std::max(right, p.x);
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
        }
        EXPECT_EQ(top, 21) << letter;
        EXPECT_EQ(bottom, 32) << letter;
        // Strictly greater, so neighbouring letters may not touch; the first is held against 0.
        EXPECT_GT(left, previousRight) << letter;
        EXPECT_GE(left, 15);
        EXPECT_LE(right, 54);
        previousRight = right;
    }
    EXPECT_EQ(previousRight, 54);
    EXPECT_TRUE(monogramLetter(3).empty());
}

TEST(HeaderArt, ButtonsOnA32UnitPitchWithAnEightUnitMargin) {
    struct Case {
        int button;
        double width;
        Rect frame;
    };
    // x is width - 36 for help, 32 less for redo and 64 less for undo: 314 gives 278, 246 and 214,
    // and 100 gives 64 for help. The width moves the buttons but does not resize them.
    const Case cases[] = {
        {undoIndex, 314, {214, 13, 28, 26}},
        {redoIndex, 314, {246, 13, 28, 26}},
        {helpIndex, 314, {278, 13, 28, 26}},
        {helpIndex, 100, {64, 13, 28, 26}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buttonFrame(c.button, c.width), c.frame) << c.button << ' ' << c.width;
    }
    EXPECT_EQ(buttonFrame(helpIndex, 314).maxX() + 8, 314);
}

} // namespace
