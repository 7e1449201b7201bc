/*
 * Tests the scrolling six-trace time graph through its free functions LinGraph_Init,
 * LinGraph_DispTrace, LinGraph_Refresh and LinGraph_Update, which work on a LinGraphState and draw
 * through the view it points to. An update shifts the stored traces one place, writes the new
 * sample at index 500 and then redraws everything: box size, field, grid, then the ticked traces.
 * The tests feed samples, then compare the stored integers with the drawing operations a recording
 * view collected, or with pixels of a real buffer canvas. Recorded operations pile up across
 * calls, so a test that draws repeatedly clears them before the call it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "display/u_lingraph.h"
#include "display/u_raster_canvas.h"
#include "recording_canvas.h"
#include "records/u_errors.h"

using namespace vantorel;

namespace {

// Stands in for the window: it keeps the drawing operations and the requested box sizes in call
// order, so a test can tell "no redraw" (both empty) from a redraw.
class FakeView : public TLinGraphView {
public:
    RecordingCanvas canvas;
    std::vector<std::pair<int, int>> sizes;

    TCanvas& Canvas() override { return canvas; }
    void SetPaintBoxSize(int Width, int Height) override { sizes.push_back({Width, Height}); }
};

// Indexed by trace number 1 to 6; slot 0 only fills the gap, so that the tests can count as the
// trace names do.
const TColor TraceColors[7] = {0, clYellow, clRed, clAqua, clLime, clFuchsia, clWhite};

// The defaults give a neutral sample: 165 is subtracted from peak and amplitude, so 165 is stored
// as 0, and with both width flags false trace 6 keeps its last level. A test then sets only the
// figures it is about.
LinGraphSample Sample(std::int32_t diff = 0, std::uint8_t peak = 165, std::uint16_t amp = 165,
                      double angle = 0, double axis = 0, bool minW = false, bool maxW = false) {
    return {diff, peak, amp, angle, axis, minW, maxW};
}

// The known swing: index 500 becomes 30, 35, 65, 22, 12, -150.
LinGraphSample KnownSample() { return Sample(30, 200, 230, 45.0, 12.4, true, false); }

// GoogleTest builds a new fixture for each test, so the traces start at zero and the recording
// starts empty.
class LinGraphTest : public ::testing::Test {
protected:
    FakeView view;
    LinGraphState LinGraph;

    void SetUp() override { LinGraph.View = &view; }

    // Takes the trace number from 1 to 6; 0 would dereference the null slot. It reads index
    // NPoints, the place an update writes.
    std::int32_t Newest(int trace) const {
        const TTrace* t[] = {nullptr, &LinGraph.Trace1, &LinGraph.Trace2, &LinGraph.Trace3,
                             &LinGraph.Trace4, &LinGraph.Trace5, &LinGraph.Trace6};
        return (*t[trace])[NPoints];
    }

    // The traces drawn after the grid (Init draws 1 rectangle and 20 lines).
    std::vector<Polyline> Traces() const {
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_GE(view.canvas.ops.size(), 21u);
        return Polylines(view.canvas.ops);
    }
};

TEST_F(LinGraphTest, InitSizesTheBoxAndDrawsFieldAndGrid) {
    LinGraph_Init(LinGraph);
    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.sizes[0], std::make_pair(510, 330));
    const std::vector<CanvasOp>& ops = view.canvas.ops;
    ASSERT_EQ(ops.size(), 21u);
    EXPECT_EQ(ops[0].kind, CanvasOp::Rect);
    EXPECT_EQ((Pt{ops[0].x1, ops[0].y1}), (Pt{0, 0}));
    EXPECT_EQ((Pt{ops[0].x2, ops[0].y2}), (Pt{510, 330}));
    EXPECT_EQ(ops[0].brush, clBlack);
    for (const CanvasOp& op : ops)
        EXPECT_EQ(op.pen, clWhite) << op;
    // Operations 1 to 11 are the vertical lines from left to right, at x = 5, 55, ... 505. The
    // checks go by position, so a change in drawing order fails here even if the picture is the
    // same.
    for (int k = 0; k <= 10; ++k) {
        const CanvasOp& l = ops[1 + k];
        EXPECT_EQ(l.kind, CanvasOp::Line);
        EXPECT_EQ(l.x1, 5 + 50 * k);
        EXPECT_EQ(l.x2, 5 + 50 * k);
        EXPECT_EQ(l.y1, 5);
        EXPECT_EQ(l.y2, 325);
    }
    // Operations 12 to 20 are the horizontal lines, counted from the bottom up: y = 325, 285, ...
    // 5. Operation 16 is k = 4, so 325 - 160 = 165, the line for value 0.
    for (int k = 0; k <= 8; ++k) {
        const CanvasOp& l = ops[12 + k];
        EXPECT_EQ(l.kind, CanvasOp::Line);
        EXPECT_EQ(l.y1, 325 - 40 * k);
        EXPECT_EQ(l.y2, 325 - 40 * k);
        EXPECT_EQ(l.x1, 5);
        EXPECT_EQ(l.x2, 505);
    }
    EXPECT_EQ(ops[16].y1, 165) << "the middle line";
}

TEST_F(LinGraphTest, DispTraceLimitsValuesToTheField) {
    TTrace t{};
    // 37 and 501 have no common factor, so indices 0 to 500 take every value from -250 to 250
    // once, before some are overwritten below.
    for (int x = 0; x < 502; ++x)
        t[x] = (x * 37) % 501 - 250;  // spreads over -250..250
    // The overwritten places hold far outliers, the exact limits and one step beyond each limit.
    // 160 and 161 must both land on y = 5, and -160 and -161 both on y = 325.
    t[10] = 1000;
    t[11] = -1000;
    t[12] = 160;
    t[13] = -160;
    t[14] = 161;
    t[15] = -161;
    t[501] = 123;
    LinGraph_DispTrace(LinGraph, t, clAqua);
    const std::vector<Polyline> p = Polylines(view.canvas.ops);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].pen, clAqua);
    ASSERT_EQ(p[0].pts.size(), 501u) << "indices 0..500, 501 is not drawn";
    for (int x = 0; x <= 500; ++x) {
        const int v = std::clamp(t[x], -160, 160);
        EXPECT_EQ(p[0].pts[x], (Pt{x + 5, 165 - v})) << "index " << x;
    }
    const int edges[][2] = {{10, 5}, {11, 325}, {12, 5}, {13, 325}, {14, 5}, {15, 325}};
    for (const auto& s : edges)
        EXPECT_EQ(p[0].pts[s[0]].y, s[1]) << "index " << s[0];
}

TEST_F(LinGraphTest, UpdateStoresAndDrawsTheNewestSwing) {
    LinGraph_Update(LinGraph, KnownSample());
    // From the known sample: 30 as given, 200 - 165 = 35, 230 - 165 = 65, 45.0 / 2 = 22.5 rounded
    // to 22, 12.4 rounded to 12, and -150 for the minimal width. The drawn y is 165 minus the
    // stored value, for example 165 - (-150) = 315.
    const std::int32_t stored[7] = {0, 30, 35, 65, 22, 12, -150};
    const int drawnY[7] = {0, 135, 130, 100, 143, 153, 315};
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(Newest(k), stored[k]) << "trace " << k;

    ASSERT_EQ(view.sizes.size(), 1u);
    EXPECT_EQ(view.canvas.ops[0].kind, CanvasOp::Rect) << "redrawn from an empty field";
    const std::vector<Polyline> p = Traces();
    ASSERT_EQ(p.size(), 6u);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(testing::Message() << "trace " << k);
        const Polyline& tr = p[k - 1];
        EXPECT_EQ(tr.pen, TraceColors[k]);
        ASSERT_EQ(tr.pts.size(), 501u);
        EXPECT_EQ(tr.pts[500], (Pt{505, drawnY[k]}));
        for (int x = 0; x < 500; ++x)
            ASSERT_EQ(tr.pts[x], (Pt{x + 5, 165})) << "index " << x;
    }
}

TEST_F(LinGraphTest, UpdatesShiftOnePlaceAndNeverTouchTheEnds) {
    LinGraph.View = nullptr;  // only the data here
    // Marks behind the newest place: if the shift read or wrote index 501, the 77 would move into
    // the trace or be lost.
    LinGraph.Trace1[501] = 77;
    LinGraph.Trace4[501] = -77;
    for (int k = 1; k <= 3; ++k)
        LinGraph_Update(LinGraph, Sample(k, 0, 0, 2.0 * k));
    EXPECT_EQ(LinGraph.Trace1[497], 0);
    EXPECT_EQ(LinGraph.Trace1[498], 1);
    EXPECT_EQ(LinGraph.Trace1[499], 2);
    EXPECT_EQ(LinGraph.Trace1[500], 3);
    EXPECT_EQ(LinGraph.Trace4[498], 1);
    EXPECT_EQ(LinGraph.Trace4[500], 3);

    // Enough updates to push the first samples out at the old end. The angle is 2k because trace 4
    // stores half of it, and the peak is cut to eight bits, so from k = 256 on the expected value
    // uses k & 0xFF.
    for (int k = 4; k <= 600; ++k)
        LinGraph_Update(LinGraph, Sample(k, static_cast<std::uint8_t>(k), static_cast<std::uint16_t>(k), 2.0 * k, -k,
                               false, k % 2 == 0));
    // Index 500 holds update 600 and index 2 holds update 102, the oldest one left. Checking
    // starts at 2 because the shift does not write indices 0 and 1.
    for (int i = 2; i <= 500; ++i) {
        const int k = 600 - (500 - i);  // the update whose sample sits at index i
        ASSERT_EQ(LinGraph.Trace1[i], k) << "index " << i;
        ASSERT_EQ(LinGraph.Trace2[i], (k & 0xFF) - 165) << "index " << i;
        ASSERT_EQ(LinGraph.Trace3[i], k - 165) << "index " << i;
        ASSERT_EQ(LinGraph.Trace4[i], k) << "index " << i;
        ASSERT_EQ(LinGraph.Trace5[i], -k) << "index " << i;
        ASSERT_EQ(LinGraph.Trace6[i], -140) << "index " << i;  // odd updates keep the level
    }
    const TTrace* all[] = {&LinGraph.Trace1, &LinGraph.Trace2, &LinGraph.Trace3,
                           &LinGraph.Trace4, &LinGraph.Trace5, &LinGraph.Trace6};
    for (const TTrace* t : all) {
        EXPECT_EQ((*t)[0], 0);
        EXPECT_EQ((*t)[1], 0);
    }
    EXPECT_EQ(LinGraph.Trace1[501], 77);
    EXPECT_EQ(LinGraph.Trace4[501], -77);

    // Indices 0 and 1 stay on the middle line whatever the data.
    LinGraph.View = &view;
    LinGraph_Refresh(LinGraph);
    const std::vector<Polyline> p = Traces();
    ASSERT_EQ(p.size(), 6u);
    for (const Polyline& tr : p) {
        EXPECT_EQ(tr.pts[0], (Pt{5, 165}));
        EXPECT_EQ(tr.pts[1], (Pt{6, 165}));
        EXPECT_EQ(tr.pts[2].x, 7);
        // Index 2 holds update 102, whose six stored values are all non-zero (102, -63, -63, 102,
        // -102, -140), so each trace must leave the middle line here.
        EXPECT_NE(tr.pts[2].y, 165);
    }
}

// Only drawing limits a value; the store keeps it whole. Amplitude 65535 is stored as 65370 but
// drawn at y = 5, while peak 6 gives -159, just inside, at y = 324.
TEST_F(LinGraphTest, OutOfFieldFiguresAreStoredWholeAndDrawnAtTheEdge) {
    struct Case {
        std::uint8_t peak;
        std::uint16_t amp;
        std::int32_t diff;
        int stored2, y2, stored3, y3, y1;
    };
    const Case cases[] = {
        {0, 326, 161, -165, 325, 161, 5, 5},
        {4, 325, -161, -161, 325, 160, 5, 325},
        {5, 324, 160, -160, 325, 159, 6, 5},
        {6, 5, -160, -159, 324, -160, 325, 325},
        {255, 65535, 1000000, 90, 75, 65370, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "peak " << int(c.peak) << " amplitude " << c.amp << " diff " << c.diff);
        view.canvas.ops.clear();
        LinGraph_Update(LinGraph, Sample(c.diff, c.peak, c.amp));
        EXPECT_EQ(Newest(1), c.diff);
        EXPECT_EQ(Newest(2), c.stored2);
        EXPECT_EQ(Newest(3), c.stored3);
        const std::vector<Polyline> p = Traces();
        ASSERT_EQ(p.size(), 6u);
        EXPECT_EQ(p[0].pts[500].y, c.y1);
        EXPECT_EQ(p[1].pts[500].y, c.y2);
        EXPECT_EQ(p[2].pts[500].y, c.y3);
    }
}

// Each case makes two updates: the first sets up the earlier level, the second is the one checked.
// With neither flag set, trace 6 repeats its previous value, which is 0 in a new state.
TEST_F(LinGraphTest, DriveWidthLevel) {
    struct Case {
        bool prevMin, prevMax, minW, maxW;
        int level;
    };
    const Case cases[] = {
        {false, false, true, false, -150},
        {false, false, false, true, -140},
        {false, false, true, true, -140},   // the maximal width wins
        {true, false, false, false, -150},  // neither: the last level continues
        {false, true, false, false, -140},
        {false, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "before " << c.prevMin << c.prevMax << " now " << c.minW << c.maxW);
        // A new state is needed because the level carries over from one case to the next. It
        // replaces the View pointer too, hence the attachment that follows.
        LinGraph = LinGraphState{};
        LinGraph.View = &view;
        LinGraph_Update(LinGraph, Sample(0, 165, 165, 0, 0, c.prevMin, c.prevMax));
        view.canvas.ops.clear();
        LinGraph_Update(LinGraph, Sample(0, 165, 165, 0, 0, c.minW, c.maxW));
        EXPECT_EQ(LinGraph.Trace6[500], c.level);
        const std::vector<Polyline> p = Traces();
        ASSERT_EQ(p.size(), 6u);
        EXPECT_EQ(p[5].pen, clWhite);
        EXPECT_EQ(p[5].pts[500], (Pt{505, 165 - c.level}));
    }
}

// Trace 4 holds half the angle, trace 5 the short axis itself, both rounded to the nearest integer
// with ties going to the even one: 45.0 gives 22.5 and so 22, 47.0 gives 23.5 and so 24, while
// 13.5 gives 14.
TEST_F(LinGraphTest, AngleAndShortAxisRoundHalfToEven) {
    struct Case {
        double angle, axis;
        int trace4, trace5;
    };
    const Case cases[] = {
        {45.0, 12.4, 22, 12}, {47.0, 12.5, 24, 12}, {-45.0, 13.5, -22, 14},
        {1.0, -0.5, 0, 0},    {3.0, -1.5, 2, -2},   {-1.2, 0.51, -1, 1},
    };
    for (const Case& c : cases) {
        LinGraph_Update(LinGraph, Sample(0, 165, 165, c.angle, c.axis));
        EXPECT_EQ(Newest(4), c.trace4) << "angle " << c.angle;
        EXPECT_EQ(Newest(5), c.trace5) << "short axis " << c.axis;
    }
}

// NaN, infinities and results beyond 32 bits raise RangeError at the trace they belong to. 5e9
// fails even when halved, as 2.5e9 exceeds 2147483647. Traces before it already hold the new
// sample, later ones still the old, and the exception leaves before any drawing.
TEST_F(LinGraphTest, UnfitFigureStopsAtItsStoreWithoutRedraw) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double angle, axis;
        int firstUnstored;  // traces before it take the new sample
    };
    const Case cases[] = {
        {nan, 1.0, 4}, {inf, 1.0, 4}, {5e9, 1.0, 4}, {-5e9, 1.0, 4},
        {10.0, nan, 5}, {10.0, -inf, 5}, {10.0, 3e9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " axis " << c.axis);
        LinGraph = LinGraphState{};
        LinGraph.View = &view;
        LinGraph_Update(LinGraph, Sample(11, 180, 190, 20.0, 7.0, false, true));  // 11, 15, 25, 10, 7, -140
        const std::int32_t before[7] = {0, 11, 15, 25, 10, 7, -140};
        view.canvas.ops.clear();
        view.sizes.clear();
        EXPECT_THROW(LinGraph_Update(LinGraph, Sample(-40, 100, 300, c.angle, c.axis, true, false)), RangeError);
        // What the failing sample would store: -40, 100 - 165 = -65, 300 - 165 = 135, 10.0 / 2 =
        // 5, then 1 and -150. The last two are not compared, as firstUnstored is at most 5.
        const std::int32_t after[7] = {0, -40, -65, 135, 5, 1, -150};
        for (int k = 1; k <= 6; ++k) {
            EXPECT_EQ(Newest(k), k < c.firstUnstored ? after[k] : before[k]) << "trace " << k;
            const TTrace* t[] = {nullptr, &LinGraph.Trace1, &LinGraph.Trace2, &LinGraph.Trace3,
                                 &LinGraph.Trace4, &LinGraph.Trace5, &LinGraph.Trace6};
            // All six traces shift before the first store, so even those that got no new value
            // have moved. In these, indices 499 and 500 both hold the previous sample.
            EXPECT_EQ((*t[k])[499], before[k]) << "trace " << k << " was shifted";
        }
        EXPECT_TRUE(view.canvas.ops.empty()) << "no redraw";
        EXPECT_TRUE(view.sizes.empty());
    }
}

TEST_F(LinGraphTest, RefreshBeforeAnyUpdateDrawsFlatTraces) {
    LinGraph_Refresh(LinGraph);
    const std::vector<Polyline> p = Traces();
    ASSERT_EQ(p.size(), 6u);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(p[k - 1].pen, TraceColors[k]);
        ASSERT_EQ(p[k - 1].pts.size(), 501u);
        for (int x = 0; x <= 500; ++x)
            ASSERT_EQ(p[k - 1].pts[x], (Pt{x + 5, 165})) << "trace " << k << " index " << x;
    }
}

TEST_F(LinGraphTest, OnlyTickedTracesAreDrawnInTheirOrder) {
    const std::vector<std::vector<int>> cases = {{}, {2, 5}, {6}, {1, 3, 4}, {1, 2, 3, 4, 5, 6}};
    for (const std::vector<int>& ticked : cases) {
        SCOPED_TRACE(testing::Message() << ticked.size() << " ticked");
        LinGraph.Shown.fill(false);
        // Shown counts from 0, the traces from 1.
        for (int k : ticked)
            LinGraph.Shown[static_cast<std::size_t>(k - 1)] = true;
        view.canvas.ops.clear();
        LinGraph_Update(LinGraph, KnownSample());
        const std::vector<Polyline> p = Traces();
        ASSERT_EQ(p.size(), ticked.size());
        for (std::size_t i = 0; i < ticked.size(); ++i)
            EXPECT_EQ(p[i].pen, TraceColors[ticked[i]]);
        // The 21 operations of field and grid, plus 501 for each ticked trace, one per point.
        EXPECT_EQ(view.canvas.ops.size(), 21u + 501u * ticked.size());
        if (ticked.empty()) {
            // Only the grid: nothing in a trace colour but the white of the grid.
            for (const CanvasOp& op : view.canvas.ops) {
                EXPECT_TRUE(op.kind == CanvasOp::Rect || op.kind == CanvasOp::Line) << op;
                for (int k = 1; k <= 5; ++k)
                    EXPECT_NE(op.pen, TraceColors[k]) << op;
            }
        }
    }
}

TEST_F(LinGraphTest, WithoutAViewOnlyTheDataMoves) {
    LinGraph.View = nullptr;
    EXPECT_NO_THROW(LinGraph_Init(LinGraph));
    EXPECT_NO_THROW(LinGraph_Refresh(LinGraph));
    EXPECT_NO_THROW(LinGraph_DispTrace(LinGraph, LinGraph.Trace1, clRed));
    LinGraph_Update(LinGraph, KnownSample());
    EXPECT_EQ(Newest(1), 30);
    EXPECT_EQ(Newest(6), -150);
    EXPECT_TRUE(view.canvas.ops.empty());
    EXPECT_TRUE(view.sizes.empty());

    LinGraph.View = &view;  // attached later, a refresh shows what was stored
    LinGraph_Refresh(LinGraph);
    const std::vector<Polyline> p = Traces();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[0].pts[500], (Pt{505, 135}));
}

// The time display on a pixel canvas.
class PixelView : public TLinGraphView {
public:
    // Starts at one pixel, so the test's size checks hold only if the graph asked for its box. The
    // background is almost black but not black, so a black pixel proves that the field was
    // painted.
    TBufferCanvas canvas{1, 1, RGBToColor(1, 2, 3)};

    TCanvas& Canvas() override { return canvas; }
    void SetPaintBoxSize(int Width, int Height) override { canvas.Resize(Width, Height); }
};

TEST_F(LinGraphTest, PixelsOnARealImage) {
    PixelView iv;
    LinGraph.View = &iv;
    // One sample would reach only x = 505, where a vertical grid line also runs. Ten equal ones
    // give a level stretch that can be probed at x = 500, clear of the grid.
    for (int i = 0; i < 10; ++i)  // indices 491..500: flat from x = 496 to 505
        LinGraph_Update(LinGraph, KnownSample());
    ASSERT_EQ(iv.canvas.Width(), 510);
    ASSERT_EQ(iv.canvas.Height(), 330);
    const TColor white = clWhite;
    EXPECT_EQ(iv.canvas.Pixel(255, 50), white) << "vertical grid line";
    EXPECT_EQ(iv.canvas.Pixel(30, 285), white) << "horizontal grid line";
    EXPECT_EQ(iv.canvas.Pixel(0, 0), white) << "border";
    EXPECT_EQ(iv.canvas.Pixel(250, 60), RGBToColor(0, 0, 0)) << "field";
    // The rectangle's corner (510, 330) lies one pixel outside the 510 by 330 image, so its right
    // and bottom outline is cut off and the last pixel shows the field.
    EXPECT_EQ(iv.canvas.Pixel(509, 329), RGBToColor(0, 0, 0)) << "field up to the clipped right and bottom edges";
    const struct {
        int y;
        TColor rgb;
    } trace[] = {{135, RGBToColor(255, 255, 0)}, {130, RGBToColor(255, 0, 0)},   {100, RGBToColor(0, 255, 255)},
                 {143, RGBToColor(0, 255, 0)},   {153, RGBToColor(255, 0, 255)}, {315, white}};
    for (const auto& t : trace) {
        EXPECT_EQ(iv.canvas.Pixel(500, t.y), t.rgb) << "y " << t.y;
        EXPECT_EQ(iv.canvas.Pixel(500, t.y - 2), RGBToColor(0, 0, 0)) << "y " << t.y - 2;
    }
    EXPECT_EQ(iv.canvas.Pixel(100, 165), white) << "flat traces on the middle line";

    // Unticking all boxes leaves only the grid.
    LinGraph.Shown.fill(false);
    // The update paints the field anew, which wipes out the traces drawn before, though their
    // values are still stored and shifted.
    LinGraph_Update(LinGraph, KnownSample());
    EXPECT_EQ(iv.canvas.Pixel(500, 135), RGBToColor(0, 0, 0));
    EXPECT_EQ(iv.canvas.Pixel(500, 315), RGBToColor(0, 0, 0));
    EXPECT_EQ(iv.canvas.Pixel(100, 164), RGBToColor(0, 0, 0));
    EXPECT_EQ(iv.canvas.Pixel(255, 50), white);
}

}  // namespace
