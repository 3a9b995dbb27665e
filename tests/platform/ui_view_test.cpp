/*
 * Builds small view trees in windows from a Headless host and checks coordinate conversion, hit
 * testing, window membership, redraw requests and drawing. The tree tests share a fixture that
 * mixes flipped and unflipped views, so the expected numbers follow by hand from the frames. Input
 * and rendering go in through the Headless object, and results are read back from the views, the
 * window or the returned bitmap. The render tests make their own windows, and the nested one also
 * uses point conversion to find the pixels it probes.
 */
#include "platform/graphics/context.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace zrv::platform {
namespace {

class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// Window 200 x 100: A unflipped, B flipped, C (unflipped) inside B.
class ViewTreeTest : public ::testing::Test {
protected:
    Headless ui;
    std::shared_ptr<Window> window = ui.makeHostWindow({200, 100});
    std::shared_ptr<View> a = std::make_shared<View>(Rect{10, 20, 50, 30});
    std::shared_ptr<View> b = std::make_shared<FlippedView>(Rect{100, 10, 80, 60});
    std::shared_ptr<View> c = std::make_shared<View>(Rect{5, 5, 20, 10});

    // gtest builds a new fixture for each test, so a hidden flag or a moved bounds origin set in
    // one test does not reach the next.
    void SetUp() override {
        window->contentView()->addSubview(a);
        window->contentView()->addSubview(b);
        b->addSubview(c);
    }
};

TEST_F(ViewTreeTest, PointsConvertBetweenFlippedAndUnflippedViews) {
    struct Case {
        const char* name;
        View* view;
        Point local;
        Point inWindow;
    };
    // Worked for c: the top of b is at window y 10 + 60 = 70, and c's frame starts 5 below it, so
    // c spans window y 65 down to 55. Its own origin is the bottom left, hence (100 + 5, 55).
    const Case cases[] = {
        {"unflipped origin is its bottom left", a.get(), {0, 0}, {10, 20}},
        {"unflipped top edge", a.get(), {0, 30}, {10, 50}},
        {"flipped origin is its top left", b.get(), {0, 0}, {100, 70}},
        {"flipped bottom edge", b.get(), {0, 60}, {100, 10}},
        {"unflipped inside flipped: origin", c.get(), {0, 0}, {105, 55}},
        {"unflipped inside flipped: top right", c.get(), {20, 10}, {125, 65}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        // A null view stands for window coordinates. Both directions are checked because each must
        // be the exact inverse of the other.
        EXPECT_EQ(t.view->convertPointToView(t.local, nullptr), t.inWindow);
        EXPECT_EQ(t.view->convertPointFromView(t.inWindow, nullptr), t.local);
    }
    // The bottom edge of c lies 5 + 10 = 15 below the top of b, and b counts downward.
    EXPECT_EQ(c->convertPointToView({0, 0}, b.get()), (Point{5, 15}));
    EXPECT_EQ(a->convertRectToView({0, 0, 50, 30}, nullptr), (Rect{10, 20, 50, 30}));
    // The corner at y 0 in c maps to y 15 in b and the corner at y 10 maps to y 5. The result must
    // start at the smaller one, so converting the origin alone is not enough.
    EXPECT_EQ(c->convertRectToView(c->bounds(), b.get()), (Rect{5, 5, 20, 10})) << "the frame again";

    // Moving the bounds origin renames the coordinates inside b while its frame stays put, so
    // (-10, 4) now names the corner that (0, 0) named before.
    b->setBoundsOrigin({-10, 4});
    EXPECT_EQ(b->convertPointToView({-10, 4}, nullptr), (Point{100, 70}))
        << "the bounds origin is the top left";
}

TEST_F(ViewTreeTest, HitTestingIncludesMinimumEdgesAndSkipsHiddenViews) {
    View* content = window->contentView();
    struct Case {
        Point inWindow;
        View* expected;
    };
    // A view owns its minimum edges in its own axes and not its maximum ones. For flipped b the
    // top is y 0, so window y 70 hits it, while y 10 is its y 60 and falls through to the content
    // view. Window (105, 55) is y 15 in b, the far edge of c's frame, yet y 0 in c itself, so it
    // still hits c.
    const Case cases[] = {
        {{10, 20}, a.get()},      {{59.99, 49.99}, a.get()}, {{60, 20}, content},  {{10, 50}, content},
        {{105, 55}, c.get()},     {{100, 70}, b.get()},      {{100, 10}, content}, {{100, 10.01}, b.get()},
        {{124.9, 64.9}, c.get()}, {{250, 50}, nullptr},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.inWindow.x << "," << t.inWindow.y);
        EXPECT_EQ(content->hitTest(t.inWindow), t.expected);
    }
    c->setHidden(true);
    EXPECT_EQ(content->hitTest({105, 55}), b.get());
    // c is still hidden from the step above, so this one depends on b's own flag and leaves just
    // the content view.
    b->setHidden(true);
    EXPECT_EQ(content->hitTest({105, 55}), content);
}

// Keeps the raw pointers for comparison only. A null entry records that the view left its window.
class Recorder : public View {
public:
    using View::View;
    std::vector<Window*> moves;
    void viewWillMoveToWindow(Window* w) override { moves.push_back(w); }
};

TEST_F(ViewTreeTest, WholeSubtreesHearOfWindowMovesAndRedrawRequestsReachTheWindow) {
    auto parent = std::make_shared<Recorder>(Rect{0, 0, 10, 10});
    auto child = std::make_shared<Recorder>(Rect{0, 0, 5, 5});
    parent->addSubview(child);
    EXPECT_TRUE(child->moves.empty()) << "no window involved yet";
    window->contentView()->addSubview(parent);
    EXPECT_EQ(child->window(), window.get());
    parent->removeFromSuperview();
    EXPECT_EQ(child->window(), nullptr);
    // The exact lists also rule out duplicates: one entry for joining and one for leaving, for the
    // child as well, although only the parent was added and removed.
    EXPECT_EQ(parent->moves, (std::vector<Window*>{window.get(), nullptr}));
    EXPECT_EQ(child->moves, (std::vector<Window*>{window.get(), nullptr}));

    // Rendering clears the pending redraws left by building the tree, so the dirty rectangle
    // checked below comes from a alone.
    ui.render(*window);
    EXPECT_FALSE(window->needsDisplay());
    EXPECT_FALSE(a->needsDisplay());
    a->setNeedsDisplay();
    EXPECT_TRUE(a->needsDisplay());
    EXPECT_TRUE(window->needsDisplay());
    // The request covers a's bounds {0, 0, 50, 30}, reported in window coordinates.
    EXPECT_EQ(window->dirtyRect(), (Rect{10, 20, 50, 30}));
    EXPECT_FALSE(b->needsDisplay());

    a->addSubview(window->contentView()->shared_from_this()); // an ancestor cannot become a subview
    // Accepting the call would close a loop in which the content view and a are each inside the
    // other.
    EXPECT_EQ(window->contentView()->superview(), nullptr);
}

class RemovesItselfOnPress : public View {
public:
    using View::View;
    bool finished = false;
    // Writing to a member after the removal touches the view once its superview has let go of it,
    // which is what makes the ownership during the event matter.
    void mouseDown(const Event&) override {
        removeFromSuperview();
        finished = true; // still alive: the window holds the view until the event is done
    }
};

TEST_F(ViewTreeTest, AViewRemovedWhileHandlingAnEventIsFreedAfterIt) {
    std::weak_ptr<View> weak;
    {
        // After this block the test holds just a weak pointer, so expiry tells when the window has
        // dropped its last reference.
        auto v = std::make_shared<RemovesItselfOnPress>(Rect{0, 0, 10, 10});
        weak = v;
        window->contentView()->addSubview(std::move(v));
    }
    EXPECT_TRUE(ui.mouseDownAt(*window, {5, 5}));
    EXPECT_TRUE(weak.expired()) << "no drag or release can reach it afterwards";
    EXPECT_FALSE(ui.mouseUpAt(*window, {5, 5}));
}

TEST(ViewRender, FlippedAndUnflippedViewsDrawRightWayUp) {
    class Fill : public View {
    public:
        Fill(Rect frame, bool flipped, Color color) : View(frame), flipped_(flipped), color_(color) {}
        bool isFlipped() const override { return flipped_; }
        void drawRect(GraphicsContext& context, Rect) override {
            context.setFillColor(color_);
            context.fillRect({0, 0, 20, 2});
        }
        bool flipped_;
        Color color_;
    };
    Headless ui;
    auto window = ui.makeHostWindow({40, 20});
    // Each view paints the strip at its own y = 0 .. 2: top for flipped, bottom for unflipped.
    window->contentView()->addSubview(
        std::make_shared<Fill>(Rect{0, 0, 20, 20}, true, Color{255, 0, 0, 255}));
    window->contentView()->addSubview(
        std::make_shared<Fill>(Rect{20, 0, 20, 20}, false, Color{0, 0, 255, 255}));
    // At scale 2 the bitmap is 80 by 40 and each 2 point strip covers 4 rows: 0 to 3 for red, 36
    // to 39 for blue. The samples at rows 0 and 39 lie inside the strips, and those at the
    // opposite ends must stay transparent.
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const Bitmap bitmap = ui.render(*window, scale);
        ASSERT_EQ(bitmap.width, static_cast<int>(40 * scale));
        const int s = static_cast<int>(scale);
        EXPECT_EQ(bitmap.at(5 * s, 0), (Color{255, 0, 0, 255}));
        EXPECT_EQ(bitmap.at(5 * s, 19 * s).alpha, 0);
        EXPECT_EQ(bitmap.at(25 * s, 20 * s - 1), (Color{0, 0, 255, 255}));
        EXPECT_EQ(bitmap.at(25 * s, 0).alpha, 0);
    }
}

TEST(ViewRender, NestedViewsDrawWhereTheirFramesAre) {
    class Mark : public View {
    public:
        Mark(Rect frame, bool flipped, Color color) : View(frame), flipped_(flipped), color_(color) {}
        bool isFlipped() const override { return flipped_; }
        void drawRect(GraphicsContext& context, Rect) override {
            context.setFillColor(color_);
            context.fillRect({0, 0, 2, 2}); // the view's own origin corner
        }
        bool flipped_;
        Color color_;
    };
    // Window 100 x 100 (y up). Outer flipped at {10, 10, 80, 80}: its origin is the window's (10, 90).
    // Middle unflipped at {10, 10, 40, 40} inside it: origin at window (20, 40). Inner flipped at
    // {5, 5, 20, 20} inside middle: its top left at window (25, 65), so its origin pixel row is 35.
    Headless ui;
    auto window = ui.makeHostWindow({100, 100});
    const Color red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    auto outer = std::make_shared<Mark>(Rect{10, 10, 80, 80}, true, red);
    auto middle = std::make_shared<Mark>(Rect{10, 10, 40, 40}, false, green);
    auto inner = std::make_shared<Mark>(Rect{5, 5, 20, 20}, true, blue);
    window->contentView()->addSubview(outer);
    outer->addSubview(middle);
    middle->addSubview(inner);
    const Bitmap bitmap = ui.render(*window);
    struct Probe {
        const char* name;
        View* view;
        Color color;
    };
    for (const Probe& p : {Probe{"outer", outer.get(), red}, Probe{"middle", middle.get(), green},
                           Probe{"inner", inner.get(), blue}}) {
        SCOPED_TRACE(p.name);
        // The pixel at the view's origin corner, found through the coordinate conversion.
        const Point corner = p.view->convertPointToView({0.5, 0.5}, nullptr);
        // Half a point inward keeps truncation inside the marked corner. For middle, (0.5, 0.5)
        // becomes window (20.5, 40.5), and 100 - 40.5 = 59.5 gives row 59, since bitmap rows count
        // from the top.
        EXPECT_EQ(bitmap.at(static_cast<int>(corner.x), static_cast<int>(100 - corner.y)), p.color);
    }
    // The same pixels as fixed numbers, so a mistake shared by conversion and drawing cannot
    // cancel itself out.
    EXPECT_EQ(bitmap.at(10, 10), red);
    EXPECT_EQ(bitmap.at(20, 59), green);
    EXPECT_EQ(bitmap.at(25, 35), blue);
}

} // namespace
} // namespace zrv::platform
