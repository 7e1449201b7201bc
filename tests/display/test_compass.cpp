/*
 * Checks the compass drawing in two ways: by the exact primitives it sends to a recording canvas,
 * and by the pixels it leaves on a raster canvas. Most expectations are written in compass
 * coordinates, with the origin at the centre and y upwards, and turned into canvas pixels, where y
 * grows downwards. Init has to come before any drawing and itself draws the square and the grid,
 * so the tests that count primitives empty the log after it. The last tests on the recording
 * canvas cover misuse and coordinates that do not fit, and the image tests then show what survives
 * a redraw.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "recording_canvas.h"
#include "display/u_raster_canvas.h"
#include "display/u_compass.h"
#include "records/u_errors.h"

using namespace vantorel;

namespace {

// Written out here rather than taken from TCompass, so a changed grid colour fails the test.
constexpr TColor Grid = RGBToColor(0, 119, 0);

class CompassTest : public ::testing::Test {
protected:
    // Declared before the compass, which keeps a pointer to it in C_Form, so the canvas is
    // destroyed last.
    RecordingCanvas canvas;
    TCompass compass;

    // The centre is the corner plus half the size: 510 + 165 = 675 and 3 + 165 = 168, the numbers
    // that At uses. The log holds the square and the grid afterwards.
    void InitMain() {
        compass.Init(&canvas, 510, 3, 330);
    }
    // Canvas pixel of compass (x, y) for the compass of InitMain.
    static Pt At(int x, int y) { return {675 + x, 168 - y}; }
};

TEST_F(CompassTest, ConstantsAndGridColour) {
    EXPECT_EQ(TCompass::GridColor, Grid);
    EXPECT_EQ(TCompass::N, 100);
    EXPECT_NEAR(static_cast<double>(TCompass::TwoPi), 2 * std::numbers::pi, 1e-15);
}

TEST_F(CompassTest, InitPlacesTheSquareAndCentre) {
    struct Case {
        int x, y, size;
        int cx, cy;
    };
    // The negative size shows the direction of truncation: -5 / 2 is -2, so the centre is 98, 48
    // and not 97, 47.
    const Case cases[] = {
        {510, 3, 330, 675, 168},
        {510, 3, 331, 675, 168},   // odd size: the centre offset is size/2 = 165
        {0, 0, 1, 0, 0},
        {100, 50, -5, 98, 48},     // size/2 truncates toward zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Init(" << c.x << "," << c.y << "," << c.size << ")");
        // A new canvas and compass for each case, so the first entry in the log is this Init's
        // square.
        RecordingCanvas rc;
        TCompass k;
        k.Init(&rc, c.x, c.y, c.size);
        EXPECT_EQ(k.C_Form, &rc);
        EXPECT_EQ(k.C_Left, c.x);
        EXPECT_EQ(k.C_Top, c.y);
        EXPECT_EQ(k.C_Size, c.size);
        EXPECT_EQ(k.C_Center_X, c.cx);
        EXPECT_EQ(k.C_Center_Y, c.cy);
        // Fatal, because front() on an empty log is undefined.
        ASSERT_FALSE(rc.ops.empty());
        const CanvasOp& r = rc.ops.front();
        EXPECT_EQ(r.kind, CanvasOp::Rect);
        EXPECT_EQ(r.x1, c.x);
        EXPECT_EQ(r.y1, c.y);
        EXPECT_EQ(r.x2, c.x + c.size);
        EXPECT_EQ(r.y2, c.y + c.size);
        EXPECT_EQ(r.pen, clWhite);
        EXPECT_EQ(r.brush, clBlack);
        EXPECT_EQ(rc.OfKind(CanvasOp::Rect).size(), 1u) << "only the erasing square";
        EXPECT_EQ(rc.brush, clBlack) << "brush stays black";
        // The grid is centred on the new centre: the first circle starts at (4, 0).
        const CanvasOp& m = rc.ops[1];
        EXPECT_EQ(m.kind, CanvasOp::MoveTo);
        EXPECT_EQ(m.x1, c.cx + 4);
        EXPECT_EQ(m.y1, c.cy);
    }
}

TEST_F(CompassTest, RedrawDrawsRingsThenSpokes) {
    InitMain();
    // Drops what Init drew, so the counts below are those of Redraw alone.
    canvas.ops.clear();
    compass.Redraw();

    EXPECT_TRUE(canvas.OfKind(CanvasOp::Rect).empty()) << "Redraw never clears";
    const std::vector<Polyline> rings = Polylines(canvas.ops);
    // In drawing order. The outer radius is half the size less the margin: 330 / 2 - 5 = 160, and
    // the others above 4 are multiples of its fifth, 32.
    const int radii[] = {4, 32, 64, 96, 128, 160};
    ASSERT_EQ(rings.size(), 6u);
    for (std::size_t k = 0; k < rings.size(); ++k) {
        const int r = radii[k];
        SCOPED_TRACE(testing::Message() << "ring " << r);
        const Polyline& ring = rings[k];
        EXPECT_EQ(ring.pen, r == 160 ? clWhite : Grid);
        // Fatal, because fixed indices up to 101 follow.
        ASSERT_EQ(ring.pts.size(), 102u) << "MoveTo and 101 points";
        EXPECT_EQ(ring.pts[0], At(r, 0));
        EXPECT_EQ(ring.pts[1], At(r, 0));      // i = 0
        // Point i is at index i + 1, after the MoveTo. Index 26 is i = 25, a quarter of the 100
        // steps.
        EXPECT_EQ(ring.pts[26], At(0, r));     // a = pi/2
        EXPECT_EQ(ring.pts[51], At(-r, 0));    // a = pi
        EXPECT_EQ(ring.pts[76], At(0, -r));    // a = 3pi/2
        EXPECT_EQ(ring.pts[101], At(r, 0));    // closed
        // Starts at 1 to pass over the MoveTo, which also keeps the unsigned i - 1 from wrapping.
        for (std::size_t i = 1; i < ring.pts.size(); ++i) {
            const double dx = ring.pts[i].x - 675, dy = 168 - ring.pts[i].y;
            const double a = (i - 1) * 2 * std::numbers::pi / 100;
            // Rounded to the nearest pixel in each axis.
            EXPECT_LE(std::abs(dx - r * std::cos(a)), 0.5 + 1e-9) << "point " << i - 1;
            EXPECT_LE(std::abs(dy - r * std::sin(a)), 0.5 + 1e-9) << "point " << i - 1;
        }
    }

    // The outer ring reaches exactly the square's inner margin of 5 pixels.
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (const Pt& p : rings[5].pts) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // The square spans 510 to 840 across and 3 to 333 down, so 5 pixels inside it are 515, 835, 8
    // and 328.
    EXPECT_EQ(minX, 515);
    EXPECT_EQ(maxX, 835);
    EXPECT_EQ(minY, 8);
    EXPECT_EQ(maxY, 328);

    const std::vector<CanvasOp> lines = canvas.OfKind(CanvasOp::Line);
    // 16 long spokes, then 4 short ones from index 16 on.
    ASSERT_EQ(lines.size(), 20u);
    for (const CanvasOp& l : lines)
        EXPECT_EQ(l.pen, Grid);
    // Long spokes from radius 32 to 160 every 22.5 degrees.
    for (int i = 0; i < 16; ++i) {
        const double a = i * std::numbers::pi / 8;
        // Each axis is rounded by at most half a pixel, which moves an end by at most 0.71 pixels;
        // 0.75 leaves a little room.
        EXPECT_NEAR(std::hypot(lines[i].x1 - 675, lines[i].y1 - 168), 32, 0.75) << "spoke " << i;
        EXPECT_NEAR(std::hypot(lines[i].x2 - 675, lines[i].y2 - 168), 160, 0.75) << "spoke " << i;
        // atan2 answers between -pi and pi, so the expected angle is folded into that range: spoke
        // 12 at 3pi/2 is compared as -pi/2. The y difference is reversed because canvas y grows
        // downwards.
        EXPECT_NEAR(std::atan2(168 - lines[i].y2, lines[i].x2 - 675),
                    std::remainder(a, 2 * std::numbers::pi), 0.01)
            << "spoke " << i;
    }
    // At 22.5 degrees, 32 gives 29.56 and 12.25, rounded to 30 and 12; 160 gives 147.8 and 61.2,
    // rounded to 148 and 61.
    EXPECT_EQ((Pt{lines[1].x1, lines[1].y1}), At(30, 12));
    EXPECT_EQ((Pt{lines[1].x2, lines[1].y2}), At(148, 61));
    // Short spokes on the axes from radius 4 to 32.
    const Pt shortFrom[] = {At(4, 0), At(0, 4), At(-4, 0), At(0, -4)};
    const Pt shortTo[] = {At(32, 0), At(0, 32), At(-32, 0), At(0, -32)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ((Pt{lines[16 + i].x1, lines[16 + i].y1}), shortFrom[i]) << "short spoke " << i;
        EXPECT_EQ((Pt{lines[16 + i].x2, lines[16 + i].y2}), shortTo[i]) << "short spoke " << i;
    }
}

TEST_F(CompassTest, DrawRadialLineRoundsEachEnd) {
    InitMain();
    canvas.ops.clear();
    compass.DrawRadialLine(std::numbers::pi / 8, 32, 160, clRed);
    // Rounding halves away from zero would give -11 for the first end, so that end tells the two
    // rules apart.
    compass.DrawRadialLine(std::numbers::pi, 10.5, 11.5, clLime);  // halves to even: -10, -12
    ASSERT_EQ(canvas.ops.size(), 2u);
    const CanvasOp& a = canvas.ops[0];
    EXPECT_EQ(a.kind, CanvasOp::Line);
    EXPECT_EQ(a.pen, clRed);
    EXPECT_EQ((Pt{a.x1, a.y1}), At(30, 12));
    EXPECT_EQ((Pt{a.x2, a.y2}), At(148, 61));
    const CanvasOp& b = canvas.ops[1];
    EXPECT_EQ(b.pen, clLime);
    EXPECT_EQ((Pt{b.x1, b.y1}), At(-10, 0));
    EXPECT_EQ((Pt{b.x2, b.y2}), At(-12, 0));
}

TEST_F(CompassTest, AngleMarkerCirclesTheOuterRing) {
    InitMain();
    struct Case {
        double degrees;
        int x, y;  // compass centre of the marker
    };
    // The marker's centre is rounded to whole pixels: at 45 degrees 160 gives 113.14, hence 113.
    // 450 degrees is one full turn past 90 and lands on the same place.
    const Case cases[] = {
        {90, 0, 160}, {45, 113, 113}, {-90, 0, -160}, {0, 160, 0}, {180, -160, 0}, {450, 0, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees");
        canvas.ops.clear();
        compass.PlotAngleMarker(c.degrees, clYellow);
        const std::vector<Polyline> p = Polylines(canvas.ops);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].pen, clYellow);
        ASSERT_EQ(p[0].pts.size(), 102u);
        // The marker is a circle of radius 4 around that centre, checked at its start, its quarter
        // points and its closing point.
        EXPECT_EQ(p[0].pts[0], At(c.x + 4, c.y));
        EXPECT_EQ(p[0].pts[26], At(c.x, c.y + 4));
        EXPECT_EQ(p[0].pts[51], At(c.x - 4, c.y));
        EXPECT_EQ(p[0].pts[76], At(c.x, c.y - 4));
        EXPECT_EQ(p[0].pts[101], At(c.x + 4, c.y));
    }
    canvas.ops.clear();
    compass.PlotAngleMarker(90, clYellow);
    // The same in plain canvas pixels, without At: the circle starts 4 to the right of its centre,
    // and 168 - 160 = 8.
    EXPECT_EQ(canvas.ops[0].x1 - 4, 675);
    EXPECT_EQ(canvas.ops[0].y1, 8);
}

TEST_F(CompassTest, CircleAroundAPointAddsBeforeRounding) {
    InitMain();
    canvas.ops.clear();
    // The arguments are x, y, radius and colour: first a circle of radius 0 at (7, 0), then one of
    // radius 7 at the centre.
    compass.DrawCircle(7, 0, 0, clAqua);
    compass.DrawCircle(0, 0, 7, clLime);
    const std::vector<Polyline> p = Polylines(canvas.ops);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].pen, clAqua);
    ASSERT_EQ(p[0].pts.size(), 102u);
    for (const Pt& q : p[0].pts)
        EXPECT_EQ(q, At(7, 0)) << "radius 0 collapses to the centre point";
    EXPECT_EQ(p[1].pen, clLime);
    // DrawCircle(0,0,R) is DrawCircle(R).
    canvas.ops.clear();
    compass.DrawCircle(7, clLime);
    const std::vector<Polyline> q = Polylines(canvas.ops);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].pts, p[1].pts);
    // A shifted circle has the same shape as the centred one: every offset
    // is an integer, so the rounding does not change.
    canvas.ops.clear();
    compass.DrawCircle(-20, 33, 7, clLime);
    const std::vector<Polyline> s = Polylines(canvas.ops);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].pts.size(), q[0].pts.size());
    // Up by 33 on the compass is 33 less in canvas y, hence the minus on both axes.
    for (std::size_t i = 0; i < s[0].pts.size(); ++i)
        EXPECT_EQ(s[0].pts[i], (Pt{q[0].pts[i].x - 20, q[0].pts[i].y - 33})) << i;
}

TEST_F(CompassTest, PlotPointAndFilledBoxRectangles) {
    InitMain();
    canvas.ops.clear();
    // A single rectangle reaching size pixels each way from the point. Compass y -20 is canvas y
    // 188, so it spans 684 to 686 and 187 to 189.
    compass.PlotPoint(10, -20, 1, clRed);
    ASSERT_EQ(canvas.ops.size(), 1u);
    {
        const CanvasOp& r = canvas.ops[0];
        EXPECT_EQ(r.kind, CanvasOp::Rect);
        EXPECT_EQ(r.pen, clRed);
        EXPECT_EQ(r.brush, clBlack);
        EXPECT_EQ((Pt{r.x1, r.y1}), (Pt{675 + 10 - 1, 168 + 20 - 1}));
        EXPECT_EQ((Pt{r.x2, r.y2}), (Pt{675 + 10 + 1, 168 + 20 + 1}));
    }

    struct Case {
        int x, y, size;
    };
    // Size 0 still draws one rectangle, with both corners on the same point.
    const Case cases[] = {{0, 0, 2}, {-30, 40, 0}, {5, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "box (" << c.x << "," << c.y << ") size " << c.size);
        canvas.ops.clear();
        compass.PlotFilledBox(c.x, c.y, c.size, clFuchsia);
        // One rectangle for each half side from size down to 0; fatal, since the loop indexes by
        // that count.
        ASSERT_EQ(canvas.ops.size(), static_cast<std::size_t>(c.size + 1));
        for (int k = 0; k <= c.size; ++k) {
            // The order matters because the brush is black: a larger rectangle drawn later would
            // paint over the smaller ones inside it. Size 2 gives half sides 2, 1, 0.
            const int i = c.size - k;  // from the largest square down to one pixel
            const CanvasOp& r = canvas.ops[k];
            EXPECT_EQ(r.kind, CanvasOp::Rect);
            EXPECT_EQ(r.pen, clFuchsia);
            EXPECT_EQ((Pt{r.x1, r.y1}), At(c.x - i, c.y + i));
            EXPECT_EQ((Pt{r.x2, r.y2}), At(c.x + i, c.y - i));
        }
    }

    canvas.ops.clear();
    // Set to another colour first, so that the aqua found below can only come from the call.
    canvas.pen = clWhite;
    compass.PlotFilledBox(0, 0, -1, clAqua);
    EXPECT_TRUE(canvas.ops.empty());
    EXPECT_EQ(canvas.pen, clAqua) << "the pen is set even when nothing is drawn";
}

TEST_F(CompassTest, DrawingBeforeInitIsALogicError) {
    // One entry for each drawing call, both forms of DrawCircle included; a new drawing method
    // needs its own line here.
    const std::function<void(TCompass&)> calls[] = {
        [](TCompass& k) { k.Redraw(); },
        [](TCompass& k) { k.DrawCircle(10, clWhite); },
        [](TCompass& k) { k.DrawCircle(1, 2, 10, clWhite); },
        [](TCompass& k) { k.PlotPoint(1, 2, 1, clWhite); },
        [](TCompass& k) { k.PlotFilledBox(1, 2, 1, clWhite); },
        [](TCompass& k) { k.DrawRadialLine(0.5, 1, 2, clWhite); },
        [](TCompass& k) { k.PlotAngleMarker(30, clWhite); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // A new compass for each call, so nothing an earlier call did can affect the next.
        TCompass k;
        EXPECT_THROW(calls[i](k), std::logic_error) << "call " << i;
    }
    TCompass k;
    // A null canvas is refused by Init itself, not at the first drawing.
    EXPECT_THROW(k.Init(nullptr, 0, 0, 10), std::logic_error);
}

TEST_F(CompassTest, CoordinatesBeyond32BitsRaiseRangeError) {
    InitMain();
    // The largest int, so adding the centre passes the range: 2147483647 + 675 does not fit in 32
    // bits. The sum has to be formed in a wider type for the error to be raised.
    const int big = std::numeric_limits<std::int32_t>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::function<void()> calls[] = {
        [&] { compass.PlotPoint(big, 0, 1, clRed); },              // canvas x past 2^31
        [&] { compass.PlotFilledBox(0, -big, 2, clRed); },        // canvas y past 2^31
        [&] { compass.DrawCircle(big, clRed); },
        [&] { compass.DrawCircle(big - 10, 0, 20, clRed); },
        [&] { compass.DrawRadialLine(0, 0, 1e12, clRed); },       // rounding itself overflows
        [&] { compass.DrawRadialLine(nan, 0, 10, clRed); },
        [&] { compass.PlotAngleMarker(std::numeric_limits<double>::infinity(), clRed); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_THROW(calls[i](), RangeError) << "call " << i;

    // A failed Init leaves the compass as it was.
    EXPECT_THROW(compass.Init(&canvas, big - 100, 0, 330), RangeError);
    // The refused square would have had its right edge at big + 230. The values are still those of
    // InitMain, so the corner and the centre were not overwritten before the check failed.
    EXPECT_EQ(compass.C_Left, 510);
    EXPECT_EQ(compass.C_Center_X, 675);
}

// The compass on a pixel canvas the size of the main window.
class CompassImageTest : public ::testing::Test {
protected:
    // The background differs from the field's black, the grid and the border, so a pixel the
    // compass did not touch can be told apart.
    TBufferCanvas canvas{1076, 633, RGBToColor(10, 20, 30)};
    TCompass compass;

    void SetUp() override { compass.Init(&canvas, 510, 3, 330); }
    // Takes compass coordinates with y upwards, while canvas.Pixel takes raw canvas pixels; the
    // tests below use both.
    TColor Pixel(int cx, int cy) const { return canvas.Pixel(675 + cx, 168 - cy); }
};

TEST_F(CompassImageTest, FieldGridAndBorderPixels) {
    // Radius 100 lies between the rings at 96 and 128, so the green can only come from the spoke.
    EXPECT_EQ(Pixel(100, 0), RGBToColor(0, 119, 0)) << "on the spoke at 0 degrees";
    EXPECT_EQ(Pixel(0, -64), RGBToColor(0, 119, 0)) << "on ring 64";
    // This is the ring's second point: at 3.6 degrees 160 gives 159.7 and 10.05, rounded to 160
    // and 10.
    EXPECT_EQ(Pixel(160, 10), RGBToColor(255, 255, 255)) << "on the outer ring, off the spokes";
    EXPECT_EQ(canvas.Pixel(510, 100), RGBToColor(255, 255, 255)) << "left border";
    // The far edges belong to the square: 510 + 330 = 840 and 3 + 330 = 333 are border, and 841 is
    // the first column outside.
    EXPECT_EQ(canvas.Pixel(840, 333), RGBToColor(255, 255, 255)) << "bottom right corner";
    EXPECT_EQ(Pixel(20, 10), RGBToColor(0, 0, 0)) << "field";
    EXPECT_EQ(canvas.Pixel(509, 100), RGBToColor(10, 20, 30)) << "outside the square";
    EXPECT_EQ(canvas.Pixel(841, 333), RGBToColor(10, 20, 30)) << "outside the square";
}

TEST_F(CompassImageTest, MarksSurviveRedrawButNotInit) {
    // Both marks lie clear of rings and spokes, so the grid lines of a redraw do not cross them.
    // This one is about 22 from the centre, between the rings at 4 and 32 and off the axes.
    compass.PlotFilledBox(20, 10, 1, clRed);
    compass.PlotPoint(-10, 49, 2, clYellow);  // between two spokes
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            EXPECT_EQ(Pixel(20 + dx, 10 + dy), RGBToColor(255, 0, 0)) << dx << "," << dy;
    // The outline's top left corner: -10 - 2 = -12 and 49 + 2 = 51.
    EXPECT_EQ(Pixel(-12, 51), RGBToColor(255, 255, 0)) << "point outline";
    EXPECT_EQ(Pixel(-10, 49), RGBToColor(0, 0, 0)) << "point interior takes the black brush";

    compass.Redraw();
    // Redraw puts the grid on top without erasing the field, so the marks are still there.
    EXPECT_EQ(Pixel(20, 10), RGBToColor(255, 0, 0));
    EXPECT_EQ(Pixel(-12, 51), RGBToColor(255, 255, 0));

    compass.Init(&canvas, 510, 3, 330);
    // Init fills the square with black before it draws the grid, which removes the marks; neither
    // pixel is on a grid line.
    EXPECT_EQ(Pixel(20, 10), RGBToColor(0, 0, 0));
    EXPECT_EQ(Pixel(-12, 51), RGBToColor(0, 0, 0));
}

}  // namespace
