// The raster canvas on a surface with more pixels than units (a HiDPI
// screen): the same geometry at the surface's resolution. A unit covers
// floor(x * k) .. floor((x + 1) * k) - 1; rectangles cover exactly their
// units, lines run one pixel wide between the middles of their end units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

#include "display/u_compass.h"
#include "display/u_raster_canvas.h"

using namespace vantorel;

namespace {

constexpr TColor Background = RGBToColor(40, 50, 60);
using Pixels = std::set<std::pair<int, int>>;

Pixels InColour(const TBufferCanvas& c, TColor colour) {
    Pixels out;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if (c.Pixel(x, y) == colour) out.insert({x, y});
    return out;
}

// The pixels a block of units covers at scale k (both corners included).
Pixels Block(int l, int t, int r, int b, double k) {
    auto first = [k](int v) { return static_cast<int>(std::floor(v * k)); };
    Pixels out;
    for (int y = first(t); y < first(b + 1); ++y)
        for (int x = first(l); x < first(r + 1); ++x) out.insert({x, y});
    return out;
}

// The unit that pixel x belongs to at scale k.
int UnitOf(int x, double k) {
    int u = static_cast<int>(std::floor(x / k));
    while (static_cast<int>(std::floor((u + 1) * k)) <= x) ++u;
    while (static_cast<int>(std::floor(u * k)) > x) --u;
    return u;
}

Pixels Minus(Pixels a, const Pixels& b) {
    for (const auto& p : b) a.erase(p);
    return a;
}


class ScaledCanvas : public ::testing::TestWithParam<double> {};

// A rectangle covers exactly what its units cover: the outline one unit
// thick, the interior in the brush colour; the touched rectangle is its
// pixels.
TEST_P(ScaledCanvas, RectanglesCoverTheirUnits) {
    const double k = GetParam();
    TBufferCanvas c(80, 80, Background);
    c.SetScale(k);
    c.SetPenColor(clRed);
    c.SetBrushColor(clAqua);
    c.Rectangle(2, 3, 9, 8);
    const Pixels all = Block(2, 3, 9, 8, k);
    const Pixels inside = Block(3, 4, 8, 7, k);
    EXPECT_EQ(InColour(c, clAqua), inside);
    EXPECT_EQ(InColour(c, clRed), Minus(all, inside));
    const TouchedRect t = c.TakeTouched();
    EXPECT_EQ(t.Left, all.begin()->first);
    EXPECT_EQ(t.Top, all.begin()->second);
    EXPECT_EQ(t.Width() * t.Height(), static_cast<int>(all.size()));

    // One unit: a block of the pen colour.
    c.Rectangle(20, 20, 20, 20);
    for (const auto& p : Block(20, 20, 20, 20, k)) EXPECT_EQ(c.Pixel(p.first, p.second), clRed);
}

// The compass's filled blips are nested rectangles, each one unit smaller:
// they fill their square without a gap at any scale.
TEST_P(ScaledCanvas, NestedRectanglesFillWithoutGaps) {
    const double k = GetParam();
    TBufferCanvas c(60, 60, Background);
    c.SetScale(k);
    c.SetBrushColor(clBlack);
    c.SetPenColor(clYellow);
    for (int i = 4; i >= 0; --i) c.Rectangle(10 - i, 10 - i, 10 + i, 10 + i);
    EXPECT_EQ(InColour(c, clYellow), Block(6, 6, 14, 14, k));
}

// A line runs one pixel wide between the middles of its end units: a
// horizontal one is one row of pixels (not the unit's k rows), from the
// first unit's middle to the last one's.
TEST_P(ScaledCanvas, LinesAreOnePixelWide) {
    const double k = GetParam();
    TBufferCanvas c(80, 80, Background);
    c.SetScale(k);
    c.SetPenColor(clLime);
    c.Line(3, 7, 20, 7);
    const Pixels drawn = InColour(c, clLime);
    std::set<int> rows;
    for (const auto& p : drawn) rows.insert(p.second);
    ASSERT_EQ(rows.size(), 1u);
    const Pixels unit7 = Block(0, 7, 0, 7, k);
    EXPECT_GE(*rows.begin(), unit7.begin()->second);
    EXPECT_LE(*rows.begin(), unit7.rbegin()->second) << "inside the units' row";
    EXPECT_GE(drawn.begin()->first, static_cast<int>(std::floor(3 * k)));
    EXPECT_LT(drawn.rbegin()->first, static_cast<int>(std::floor(21 * k)));
    EXPECT_GE(drawn.size(), static_cast<std::size_t>((20 - 3) * k));
}

// The same drawing as at scale 1, finer: every pixel lies within one unit
// of what scale 1 draws, every unit drawn at scale 1 has a pixel drawn in
// or next to it, and there are about k times as many pixels, not k * k.
TEST_P(ScaledCanvas, TheCompassKeepsItsGeometryWithFinerLines) {
    const double k = GetParam();
    constexpr int Size = 330;
    TBufferCanvas units(Size + 1, Size + 1, Background);
    TBufferCanvas fine(static_cast<int>(std::ceil((Size + 1) * k)), static_cast<int>(std::ceil((Size + 1) * k)),
                       Background);
    fine.SetScale(k);
    TCompass a, b;
    a.Init(&units, 0, 0, Size);
    b.Init(&fine, 0, 0, Size);
    for (TCompass* compass : {&a, &b}) {
        compass->PlotAngleMarker(-47.3, clRed);
        compass->PlotPoint(60, -40, 2, clAqua);
    }
    for (TColor colour : {TCompass::GridColor, clRed}) {
        const Pixels coarse = InColour(units, colour);
        const Pixels drawn = InColour(fine, colour);
        ASSERT_FALSE(coarse.empty());
        auto near = [](const Pixels& set, int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (set.count({x + dx, y + dy})) return true;
            return false;
        };
        Pixels fineUnits;
        for (const auto& [x, y] : drawn) {
            const int ux = UnitOf(x, k), uy = UnitOf(y, k);
            fineUnits.insert({ux, uy});
            ASSERT_TRUE(near(coarse, ux, uy)) << "pixel " << x << "," << y << " strays from the drawing";
        }
        for (const auto& [x, y] : coarse) ASSERT_TRUE(near(fineUnits, x, y)) << "unit " << x << "," << y << " lost";
        // Overdraw by other colours makes the counts differ a little.
        EXPECT_LT(static_cast<double>(drawn.size()), 1.25 * k * static_cast<double>(coarse.size()))
            << "lines are finer than the units blown up (" << k * k << " times)";
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, ScaledCanvas, ::testing::Values(1.25, 1.5, 2.0, 3.0));

// Scale 1, and anything that is not a ratio at all, draws as it always did.
TEST(ScaledCanvasAtOne, DrawsPixelForPixelAsBefore) {
    TBufferCanvas c(12, 12, Background);
    c.SetScale(1.0);
    c.SetPenColor(clRed);
    c.SetBrushColor(clAqua);
    c.Rectangle(1, 1, 4, 3);
    c.Line(0, 10, 11, 5);
    TBufferCanvas nan(12, 12, Background);
    nan.SetScale(std::nan(""));
    nan.SetPenColor(clRed);
    nan.SetBrushColor(clAqua);
    nan.Rectangle(1, 1, 4, 3);
    nan.Line(0, 10, 11, 5);
    EXPECT_EQ(InColour(c, clAqua), Block(2, 2, 3, 2, 1));
    EXPECT_EQ(c.Pixel(0, 10), clRed);
    EXPECT_EQ(c.Pixel(11, 5), clRed);
    EXPECT_EQ(InColour(c, clRed), InColour(nan, clRed));
    EXPECT_EQ(InColour(c, clRed).size(), 10u + 12u) << "an outline of 10 and a line of 12 pixels";
}

}  // namespace
