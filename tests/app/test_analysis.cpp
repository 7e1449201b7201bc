// The swing analysis of the Hall sensor readings: position, the ellipse of
// the marked half swing, the precession angle, the calibration view and what
// each of them draws on the compass.
#include "app_fixture.h"
#include "udp_peer.h"

#include "u_canvas.h"
#include "u_errors.h"
#include "u_numstrings.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

// Compass centre for Init(..., 510, 3, 330): (510 + 165, 3 + 165).
constexpr int CX = 675;
constexpr int CY = 168;

// A canvas that draws nothing and keeps every primitive with the pen colour
// in force at the call.
struct DrawOp {
    enum Kind { Rect, Line, MoveTo, LineTo } kind;
    int x1, y1, x2, y2;
    TColor pen;
};

class DrawLog : public TCanvas {
public:
    std::vector<DrawOp> ops;
    TColor pen = RGBToColor(1, 2, 3);  // no colour the program uses

    void SetPenColor(TColor color) override { pen = color; }
    void SetBrushColor(TColor) override {}
    void Rectangle(int x1, int y1, int x2, int y2) override { ops.push_back({DrawOp::Rect, x1, y1, x2, y2, pen}); }
    void Line(int x1, int y1, int x2, int y2) override { ops.push_back({DrawOp::Line, x1, y1, x2, y2, pen}); }
    void MoveTo(int x, int y) override { ops.push_back({DrawOp::MoveTo, x, y, 0, 0, pen}); }
    void LineTo(int x, int y) override { ops.push_back({DrawOp::LineTo, x, y, 0, 0, pen}); }

    // Index of the square outline of half-width `half` around compass point
    // (x, y) drawn in `color`, or -1.
    int FindSquare(int x, int y, int half, TColor color, int from = 0) const {
        for (int i = from; i < static_cast<int>(ops.size()); ++i) {
            const DrawOp& o = ops[i];
            if (o.kind == DrawOp::Rect && o.pen == color && o.x1 == CX + x - half && o.y1 == CY - y - half &&
                o.x2 == CX + x + half && o.y2 == CY - y + half)
                return i;
        }
        return -1;
    }
    // A circle of radius r around compass point (x, y) starts with a move to
    // its east end.
    int CountCircles(int x, int y, int r, TColor color) const {
        return static_cast<int>(std::count_if(ops.begin(), ops.end(), [&](const DrawOp& o) {
            return o.kind == DrawOp::MoveTo && o.pen == color && o.x1 == CX + x + r && o.y1 == CY - y;
        }));
    }
    int CountPen(TColor color) const {
        return static_cast<int>(
            std::count_if(ops.begin(), ops.end(), [&](const DrawOp& o) { return o.pen == color; }));
    }
    int FirstWithPen(TColor color) const {
        for (int i = 0; i < static_cast<int>(ops.size()); ++i)
            if (ops[i].pen == color) return i;
        return -1;
    }
    int LastWithPen(TColor color) const {
        for (int i = static_cast<int>(ops.size()) - 1; i >= 0; --i)
            if (ops[i].pen == color) return i;
        return -1;
    }
};

class AnalysisTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Compass.Init(&canvas, 510, 3, 330);
        canvas.ops.clear();
    }

    void Read(int n, int s, int e, int w) {
        Controller.AdcHallNorth = static_cast<std::uint8_t>(n);
        Controller.AdcHallSouth = static_cast<std::uint8_t>(s);
        Controller.AdcHallEast = static_cast<std::uint8_t>(e);
        Controller.AdcHallWest = static_cast<std::uint8_t>(w);
    }
    // Readings whose opposite pairs sum to 200, so a position in whole
    // hundredths comes out as exactly that double (40 / 200 == 0.2).
    void At(double ns, double ew) {
        const int n = static_cast<int>(std::lround(ns * 100));
        const int e = static_cast<int>(std::lround(ew * 100));
        Read(100 + n, 100 - n, 100 + e, 100 - e);
    }
    void Cycle(bool halfSwing, bool centre) {
        Controller.HalfSwing = halfSwing;
        Controller.SeenCenter = centre;
        ProcessHallData();
    }
    // A measured half swing: centre pass at `c`, outwards to `peak`, and the
    // first sample closer than the peak at `detect`.
    void MeasuredHalfSwing(std::pair<double, double> c, std::pair<double, double> peak,
                                  std::pair<double, double> detect) {
        At(c.first, c.second);
        Cycle(true, true);
        At(peak.first, peak.second);
        Cycle(true, false);
        At(detect.first, detect.second);
        Cycle(true, false);
    }
    void Weight(const char* percent) { SetBoxText(form->TbxAverageFactor_Percent, percent); }
    void Scale(const char* pixels) { SetBoxText(form->TbxCompassScale, pixels); }
    std::size_t DataLines() const { return DataLog().size(); }

    DrawLog canvas;
};

// ---------------------------------------------------------------- position

TEST_F(AnalysisTest, PositionIsTheNormalisedDifferenceOfOppositeSensors) {
    Read(140, 120, 128, 128);
    Cycle(false, false);
    EXPECT_DOUBLE_EQ(Swing.PosNS, 20.0 / 260.0);
    EXPECT_EQ(Swing.PosEW, 0.0);
    EXPECT_EQ(Text(form->TbxPosNS), "0.077");
    EXPECT_EQ(Text(form->TbxPosEW), "0.000");
    EXPECT_EQ(Swing.CompassScale, 450);
    // 20/260 * 450 = 34.6: the dot is 35 pixels above the centre, white
    // outside the marked half swing and aqua inside it.
    EXPECT_NE(canvas.FindSquare(0, 35, 1, clWhite), -1);
    EXPECT_EQ(canvas.FindSquare(0, 35, 1, clAqua), -1);
    canvas.ops.clear();
    Cycle(true, false);
    EXPECT_NE(canvas.FindSquare(0, 35, 1, clAqua), -1);

    // The same on the window's own surface: outline white, inside black.
    InitCompass();
    Cycle(false, false);
    const QImage& s = form->Surface();
    EXPECT_EQ(s.pixel(CX - 1, CY - 35), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(CX + 1, CY - 35 - 1), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(CX, CY - 35), qRgb(0, 0, 0));
}

TEST_F(AnalysisTest, APairOfReadingsSummingToZeroKeepsItsComponent) {
    struct Row {
        int n, s, e, w;
        const char *ns, *ew;
    };
    // Each row follows the one before it.
    const Row rows[] = {
        {140, 120, 200, 50, "0.077", "0.600"},  // 20/260 and 150/250
        {0, 0, 0, 0, "0.077", "0.600"},         // nothing changes
        {0, 0, 50, 200, "0.077", "-0.600"},     // only east-west is new
        {255, 0, 0, 0, "1.000", "-0.600"},      // only north-south is new
        {0, 255, 0, 0, "-1.000", "-0.600"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.s << " " << r.e << " " << r.w);
        Read(r.n, r.s, r.e, r.w);
        EXPECT_NO_THROW(Cycle(false, false));
        EXPECT_EQ(Text(form->TbxPosNS), r.ns);
        EXPECT_EQ(Text(form->TbxPosEW), r.ew);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(AnalysisTest, PixelsAreRoundedHalvesToEven) {
    struct Row {
        const char* scale;
        int y;
    };
    // Position 64/256 = 0.25 exactly, so position x scale is an exact half.
    const Row rows[] = {{"2", 0}, {"6", 2}, {"10", 2}, {"14", 4}, {"-10", -2}, {"0", 0}, {"abc", 0}};
    Read(160, 96, 128, 128);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scale);
        Scale(r.scale);
        canvas.ops.clear();
        Cycle(false, false);
        EXPECT_NE(canvas.FindSquare(0, r.y, 1, clWhite), -1);
    }
}

// --------------------------------------------------------- the far point

TEST_F(AnalysisTest, FarPointIsTheFirstSampleCloserThanTheRunningMaximum) {
    Weight("100");
    // Squared distances 0.01, 0.04, 0.09, 0.09, 0.08. The fourth equals the
    // maximum and still counts as moving outwards; were it taken as the far
    // point, the angle would be 0 instead of 45 degrees.
    const std::pair<double, double> samples[] = {{0.1, 0}, {0.2, 0}, {0.3, 0}, {0, 0.3}, {0.2, 0.2}};
    for (int i = 0; i < 4; ++i) {
        At(samples[i].first, samples[i].second);
        Cycle(true, i == 0);
        EXPECT_FALSE(Swing.FoundFarest) << "sample " << i + 1;
        EXPECT_EQ(Text(form->TbxFarestNS), " ") << "sample " << i + 1;
    }
    EXPECT_NEAR(Swing.PrevDistanceSquared, 0.09, 1e-15);
    canvas.ops.clear();
    At(0.2, 0.2);
    Cycle(true, false);
    ASSERT_TRUE(Swing.FoundFarest);
    EXPECT_NEAR(Swing.EllipseLongAxis, 0.3, 1e-15);
    EXPECT_EQ(Text(form->TbxEllipseLongAxis), "0.300");
    // Weight 100 %: the averaged far point is the detecting sample itself.
    EXPECT_EQ(Swing.AvFarestPosNS, 0.2);
    EXPECT_EQ(Swing.AvFarestPosEW, 0.2);
    EXPECT_EQ(Text(form->TbxFarestNS), "0.200");
    EXPECT_EQ(Text(form->TbxFarestEW), "0.200");
    EXPECT_NEAR(Swing.PrecessionAngle_Degrees, 45.0, 1e-12);
    EXPECT_EQ(Text(form->TbxPrecessionAngle), " 45.0");
    EXPECT_NEAR(Swing.EllipseCalibrationFactor, 230 / 0.3, 1e-9);
    // Aqua filled square of half-width 2 at 0.2 x 450 = 90 pixels each way,
    // and the red angle marker on the outer ring at 45 degrees:
    // 160 cos 45 = 113.1 -> 113.
    for (int half = 2; half >= 0; --half) EXPECT_NE(canvas.FindSquare(90, 90, half, clAqua), -1) << half;
    EXPECT_EQ(canvas.CountCircles(113, 113, 4, clRed), 1);

    // Once found, the search is over until the next centre pass.
    At(0.4, 0);
    Cycle(true, false);
    EXPECT_NEAR(Swing.EllipseLongAxis, 0.3, 1e-15);
    EXPECT_EQ(Text(form->TbxFarestNS), "0.200");
}

TEST_F(AnalysisTest, AFarPointThatNeverComesLeavesTheFiguresOfTheSwingBefore) {
    Weight("100");
    MeasuredHalfSwing({0, 0}, {0.3, 0}, {0.2, 0});
    ASSERT_NEAR(Swing.PrecessionAngle_Degrees, 90.0, 1e-12);
    // Next measured half swing: the distance only grows, then the half swing
    // ends without a decrease.
    At(0, 0);
    Cycle(true, true);
    for (double ew : {0.1, 0.2, 0.35}) {
        At(0, ew);
        Cycle(true, false);
    }
    At(0, 0);
    Cycle(false, true);
    Cycle(false, false);
    EXPECT_FALSE(Swing.FoundFarest);
    EXPECT_NEAR(Swing.EllipseLongAxis, 0.3, 1e-15);
    EXPECT_NEAR(Swing.PrecessionAngle_Degrees, 90.0, 1e-12);
    EXPECT_EQ(Text(form->TbxFarestNS), "0.200");
    EXPECT_EQ(Text(form->TbxFarestEW), "0.000");
    EXPECT_EQ(Text(form->TbxPrecessionAngle), " 90.0");
}

TEST_F(AnalysisTest, LeakyBucketAveragingWithTheWeightOfEachSwing) {
    // Swing i: centre pass at (0, c[i]), peak (0.4, 0), detected at (d[i], 0).
    const double c[] = {0.05, 0.10, 0.15};
    const double d[] = {0.3, 0.2, 0.1};
    struct Row {
        const char* name;
        std::vector<const char*> weights;
        std::vector<double> farNS;    // averaged far point after each swing
        std::vector<double> shortEW;  // averaged centre-pass point
    };
    const Row rows[] = {
        // 20 %: a fifth of the way to each new sample, starting from 0.
        {"20 %", {"20", "20", "20"}, {0.06, 0.088, 0.0904}, {0.01, 0.028, 0.0524}},
        // 100 % takes the sample; 0 % (and text that is no number) freezes.
        {"100, 0, text", {"100", "0", "abc"}, {0.3, 0.3, 0.3}, {0.05, 0.05, 0.05}},
        {"0 from the start", {"0", "0"}, {0, 0}, {0, 0}},
        // A weight outside 0..100 % is refused: the last good one (50 %)
        // stays in force.
        {"50 %, then 150 % refused", {"50", "150", "-20"}, {0.15, 0.175, 0.1375}, {0.025, 0.0625, 0.10625}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Swing = SwingFigures{};
        for (std::size_t i = 0; i < r.weights.size(); ++i) {
            Weight(r.weights[i]);
            MeasuredHalfSwing({0, c[i]}, {0.4, 0}, {d[i], 0});
            ASSERT_TRUE(Swing.FoundFarest);
            EXPECT_NEAR(Swing.AvFarestPosNS, r.farNS[i], 1e-12) << "swing " << i + 1;
            EXPECT_EQ(Swing.AvFarestPosEW, 0.0);
            EXPECT_NEAR(std::stod(Text(form->TbxFarestNS)), r.farNS[i], 5.0001e-4);  // three decimals shown
            EXPECT_NEAR(Swing.AvShortAxisEW, r.shortEW[i], 1e-12) << "swing " << i + 1;
            EXPECT_EQ(Swing.AvShortAxisNS, 0.0);
        }
    }
    // Weight 0 since start-up: the angle stays 0 and the short axis 0.
    Swing = SwingFigures{};
    Weight("0");
    MeasuredHalfSwing({0.05, 0}, {0, 0.4}, {0, 0.3});
    MeasuredHalfSwing({0.05, 0}, {0, 0.4}, {0, 0.3});
    EXPECT_EQ(Text(form->TbxFarestNS), "0.000");
    EXPECT_EQ(Text(form->TbxFarestEW), "0.000");
    EXPECT_EQ(Text(form->TbxPrecessionAngle), "  0.0");
    EXPECT_EQ(Swing.EllipseShortAxis, 0.0);
}

TEST_F(AnalysisTest, PrecessionAngleIsTheDirectionOfTheFarPoint) {
    struct Row {
        const char* name;
        std::pair<double, double> peak, detect;  // (north-south, east-west)
        double degrees;
        const char* text;
        int markerX, markerY;  // marker centre on the radius-160 ring
    };
    const Row rows[] = {
        {"north", {0.3, 0}, {0.2, 0}, 90.0, " 90.0", 0, 160},
        {"east", {0, 0.3}, {0, 0.2}, 0.0, "  0.0", 160, 0},
        {"west", {0, -0.3}, {0, -0.2}, 180.0, "180.0", -160, 0},
        {"south", {-0.3, 0}, {-0.2, 0}, -90.0, "-90.0", 0, -160},
        {"south-west", {-0.3, -0.3}, {-0.2, -0.2}, -135.0, "-135.0", -113, -113},
    };
    Weight("100");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        canvas.ops.clear();
        MeasuredHalfSwing({0, 0}, r.peak, r.detect);
        ASSERT_TRUE(Swing.FoundFarest);
        EXPECT_NEAR(Swing.PrecessionAngle_Degrees, r.degrees, 1e-12);
        EXPECT_NEAR(Swing.PrecessionAngle_Radians, r.degrees * Pi / 180, 1e-15);
        EXPECT_EQ(Text(form->TbxPrecessionAngle), r.text);
        EXPECT_EQ(canvas.CountCircles(r.markerX, r.markerY, 4, clRed), 1);
    }
}

// ------------------------------------------------------------ short axis

TEST_F(AnalysisTest, ShortAxisIsNegativeOnTheCounterclockwiseSideOfTheLongAxis) {
    struct Row {
        const char* name;
        std::pair<double, double> axis;    // unit direction (north-south, east-west)
        std::pair<double, double> centre;  // centre-pass point of the next swing
        double sign;
        const char *ratio, *mm;
        int limeX, limeY;  // the point itself, in pixels
        int redX, redY;    // the point turned into the frame of the long axis
    };
    // 0.05 across a long axis of 0.3: ratio 16.67 %, 0.05 x 230 / 0.3 = 38.33
    // mm; 0.05 x 450 = 22.5 pixels, rounded to the even 22. In the frame of
    // the long axis the axis points right and its counterclockwise side up.
    const Row rows[] = {
        {"axis east, point north", {0, 1}, {0.05, 0}, -1, "-16.67", "-38.33", 0, 22, 0, 22},
        {"axis east, point south", {0, 1}, {-0.05, 0}, +1, "16.67", " 38.33", 0, -22, 0, -22},
        {"axis north, point west", {1, 0}, {0, -0.05}, -1, "-16.67", "-38.33", -22, 0, 0, 22},
        {"axis north, point east", {1, 0}, {0, 0.05}, +1, "16.67", " 38.33", 22, 0, 0, -22},
        {"axis west, point south", {0, -1}, {-0.05, 0}, -1, "-16.67", "-38.33", 0, -22, 0, 22},
        // Along the axis as well: the along part is the turned point's x.
        {"axis east, point north and east", {0, 1}, {0.05, 0.1}, -1, "-16.67", "-38.33", 45, 22, 45, 22},
    };
    Weight("100");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto [ans, aew] = r.axis;
        MeasuredHalfSwing({0, 0}, {0.3 * ans, 0.3 * aew}, {0.2 * ans, 0.2 * aew});
        canvas.ops.clear();
        At(r.centre.first, r.centre.second);
        Cycle(true, true);
        EXPECT_NEAR(Swing.EllipseShortAxis, r.sign * 0.05, 1e-12);
        EXPECT_NEAR(Swing.EllipseRatio_Percent, r.sign * 100 * 0.05 / 0.3, 1e-9);
        EXPECT_NEAR(Swing.EllipseShortAxis_mm, r.sign * 0.05 * 230 / 0.3, 1e-9);
        EXPECT_EQ(Text(form->TbxEllipseRatio_Percent), r.ratio);
        EXPECT_EQ(Text(form->TbxEllipseShortAxis), r.mm);
        EXPECT_NE(canvas.FindSquare(r.limeX, r.limeY, 2, clLime), -1);
        EXPECT_NE(canvas.FindSquare(r.redX, r.redY, 1, clRed), -1);
    }
}

TEST_F(AnalysisTest, ShortAxisIsTheOffsetAcrossTheLongAxisWhateverTheRunAlongIt) {
    // The centre-pass point is sampled up to 100 ms after the pass, when the
    // bob has run along the long axis; only its offset across the axis is the
    // short axis, not its distance from the centre (0.12, 0.1, 0.104 and
    // 0.112 in these rows).
    struct Row {
        const char* name;
        std::pair<double, double> axis;  // unit direction (north-south, east-west)
        double along, across;            // the point, across > 0 on the counterclockwise side
    };
    const Row rows[] = {
        {"axis east, on the axis", {0, 1}, 0.12, 0},
        {"axis south-west, on the axis", {-0.6, -0.8}, 0.1, 0},
        {"axis north, counterclockwise side", {1, 0}, 0.1, 0.03},
        {"axis 36.87 deg, clockwise side", {0.6, 0.8}, 0.1, -0.05},
    };
    Weight("100");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto [uNS, uEW] = r.axis;
        MeasuredHalfSwing({0, 0}, {0.3 * uNS, 0.3 * uEW}, {0.2 * uNS, 0.2 * uEW});
        ASSERT_NEAR(Swing.EllipseLongAxis, 0.3, 1e-12);
        // The counterclockwise side: the axis turned by 90 degrees, (east-west,
        // north-south) = (-uNS, uEW).
        const double ns = r.along * uNS + r.across * uEW;
        const double ew = r.along * uEW - r.across * uNS;
        At(ns, ew);
        Cycle(true, true);
        const double expected = -r.across;  // the counterclockwise side counts negative
        EXPECT_NEAR(Swing.RotX, r.along, 1e-12);
        EXPECT_NEAR(Swing.EllipseShortAxis, expected, 1e-12);
        EXPECT_NEAR(Swing.EllipseRatio_Percent, 100 * expected / 0.3, 1e-9);
        EXPECT_NEAR(Swing.EllipseShortAxis_mm, expected * 230 / 0.3, 1e-9);
        EXPECT_NEAR(std::stod(Text(form->TbxEllipseRatio_Percent)), 100 * expected / 0.3, 0.005);
        EXPECT_NEAR(std::stod(Text(form->TbxEllipseShortAxis)), expected * 230 / 0.3, 0.005);
    }
}

TEST_F(AnalysisTest, ShortAxisInMillimetresTakesTheLongAxisAsTheSetPoint) {
    struct Row {
        std::uint16_t setPoint;
        double factor;
        const char* mm;
    };
    const Row rows[] = {{230, 766.67, " 11.50"}, {300, 1000.0, " 15.00"}};
    Weight("100");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setPoint);
        Parameters.SetPoint_Amplitude_mm = r.setPoint;
        MeasuredHalfSwing({0, 0}, {0, 0.3}, {0, 0.2});  // long axis 0.3, east
        EXPECT_NEAR(Swing.EllipseCalibrationFactor, r.factor, 0.005);
        canvas.ops.clear();
        // Centre pass 6/400 = 0.015 south of the axis: the clockwise side.
        Read(197, 203, 128, 128);
        Cycle(true, true);
        EXPECT_NEAR(Swing.EllipseShortAxis, 0.015, 1e-15);
        EXPECT_EQ(Text(form->TbxEllipseShortAxis), r.mm);
        EXPECT_EQ(Text(form->TbxEllipseRatio_Percent), " 5.00");
        // -0.015 x 450 = -6.75 -> -7, for the point and for its turned copy.
        EXPECT_NE(canvas.FindSquare(0, -7, 2, clLime), -1);
        EXPECT_NE(canvas.FindSquare(0, -7, 1, clRed), -1);
    }
}

TEST_F(AnalysisTest, ALongAxisOfAtMost1e8KeepsTheCalibrationFactor) {
    Weight("100");
    MeasuredHalfSwing({0, 0}, {0, 0.3}, {0, 0.2});
    ASSERT_NEAR(Swing.EllipseCalibrationFactor, 230 / 0.3, 1e-9);
    // Readings cannot come this close to the centre; a running maximum of
    // 1e-17 (a long axis of 3.2e-9) stands for such a tiny swing.
    At(0, 0);
    Cycle(true, true);
    Swing.PrevDistanceSquared = 1e-17;
    Cycle(true, false);  // distance 0: the far point
    ASSERT_TRUE(Swing.FoundFarest);
    EXPECT_NEAR(Swing.EllipseLongAxis, std::sqrt(1e-17), 1e-20);
    EXPECT_NEAR(Swing.EllipseCalibrationFactor, 230 / 0.3, 1e-9);
    // Just above the limit the factor follows.
    At(0, 0);
    Cycle(true, true);
    Swing.PrevDistanceSquared = 1.0000001e-16;  // long axis just over 1e-8
    Cycle(true, false);
    EXPECT_NEAR(Swing.EllipseCalibrationFactor, 230 / std::sqrt(1.0000001e-16), 1.0);
}

TEST_F(AnalysisTest, TheRatioPairsTheNewShortAxisWithTheLongAxisOfTheSwingBefore) {
    Weight("100");
    MeasuredHalfSwing({0, 0}, {0, 0.3}, {0, 0.2});
    MeasuredHalfSwing({-0.06, 0}, {0, 0.4}, {0, 0.3});  // ratio: 0.06 / 0.3
    // Now the long axis is 0.4, but the next centre pass comes first.
    At(-0.06, 0);
    Cycle(true, true);
    EXPECT_NEAR(Swing.EllipseRatio_Percent, 100 * 0.06 / 0.4, 1e-9);
    EXPECT_EQ(Text(form->TbxEllipseRatio_Percent), "15.00");
}

TEST_F(AnalysisTest, FirstMeasuredCentrePassDividesByTheZeroLongAxisWithoutError) {
    struct Row {
        std::pair<double, double> centre;
        const char* ratio;
    };
    // Angle 0 before any far point: north of it is the counterclockwise side.
    const Row rows[] = {{{0.05, 0}, " -inf"}, {{-0.05, 0}, "  inf"}, {{0, 0}, "  nan"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ratio);
        Swing = SwingFigures{};
        const std::size_t before = DataLines();
        At(r.centre.first, r.centre.second);
        EXPECT_NO_THROW(Cycle(true, true));
        EXPECT_EQ(Swing.EllipseLongAxis, 0.0);
        EXPECT_FALSE(std::isfinite(Swing.EllipseRatio_Percent));
        EXPECT_EQ(Text(form->TbxEllipseRatio_Percent), r.ratio);
        // No usable far point yet: the factor is 0 and so is the length.
        EXPECT_EQ(Swing.EllipseShortAxis_mm, 0.0);
        EXPECT_EQ(DataLines(), before + 1);  // the record is still written
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(AnalysisTest, TheFirstMeasuredCycleAfterStartUpTakesTheCentrePassPointWithoutACentrePass) {
    const std::size_t before = DataLines();
    At(-0.05, 0);
    Cycle(true, false);
    EXPECT_TRUE(Swing.HaveFirst);
    EXPECT_NEAR(Swing.AvShortAxisNS, 0.2 * -0.05, 1e-15);  // default weight 20 %
    EXPECT_EQ(Text(form->TbxEllipseRatio_Percent), "  inf");
    EXPECT_EQ(DataLines(), before);  // no centre pass, no record
    // The following measured cycles leave the centre-pass point alone.
    At(-0.1, 0);
    Cycle(true, false);
    EXPECT_NEAR(Swing.AvShortAxisNS, 0.2 * -0.05, 1e-15);
}

// ------------------------------------------------------ calibration view

// Pixels of one colour inside the square at left edge 520 (to 850).
struct Blob {
    int count = 0, left = 10000, top = 10000, right = -1, bottom = -1;
};
Blob FindColour(const QImage& image, TColor c) {
    Blob b;
    const QRgb want = qRgb(ColorRed(c), ColorGreen(c), ColorBlue(c));
    for (int y = 3; y <= 333; ++y)
        for (int x = 510; x <= 850; ++x)
            if (image.pixel(x, y) == want) {
                ++b.count;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST_F(AnalysisTest, CalibrationViewShowsTheFourRawReadingsOnTheirAxes) {
    struct Row {
        bool enlarge;
        int reading;
        int offset;  // pixels outwards along each sensor's own direction
    };
    const Row rows[] = {{true, 138, 100}, {false, 138, 20}, {true, 118, -100}, {false, 148, 40}};
    Flags.CalibrateHallSensors = true;
    Flags.Persistence = false;
    Weight("50");
    const std::size_t dataLines = DataLines();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "enlarge " << r.enlarge << ", reading " << r.reading);
        Flags.Enlarge = r.enlarge;
        // An earlier cycle with other readings: its squares must be gone.
        Read(150, 150, 150, 150);
        Cycle(true, true);
        Read(r.reading, r.reading, r.reading, r.reading);
        Cycle(true, true);
        EXPECT_EQ(Swing.CalibrationScale, r.enlarge ? 10 : 2);
        EXPECT_EQ(Compass.C_Left, 520);
        EXPECT_EQ(Compass.C_Center_X, 685);
        EXPECT_EQ(Compass.C_Center_Y, CY);
        struct Square {
            TColor colour;
            int x, y;  // window pixel of the centre
        };
        const Square squares[] = {{clYellow, 685 + r.offset, CY},    // east
                                  {clRed, 685 - r.offset, CY},       // west
                                  {clFuchsia, 685, CY - r.offset},   // north
                                  {clAqua, 685, CY + r.offset}};     // south
        for (const Square& s : squares) {
            const Blob b = FindColour(form->Surface(), s.colour);
            EXPECT_EQ(b.count, 49) << std::hex << s.colour;  // one filled 7 x 7 square
            EXPECT_EQ(b.left, s.x - 3);
            EXPECT_EQ(b.right, s.x + 3);
            EXPECT_EQ(b.top, s.y - 3);
            EXPECT_EQ(b.bottom, s.y + 3);
        }
    }
    // Only the averaging weight is read; nothing else of the analysis runs.
    EXPECT_EQ(Swing.AvFactor, 0.5);
    EXPECT_EQ(Swing.PosNS, 0.0);
    EXPECT_EQ(Text(form->TbxPosNS), " ");
    EXPECT_FALSE(Swing.HaveFirst);
    EXPECT_EQ(DataLines(), dataLines);

    // Back to normal: the compass stays at left edge 520 until it is cleared.
    Flags.CalibrateHallSensors = false;
    Read(140, 120, 128, 128);
    Cycle(false, false);
    EXPECT_EQ(form->Surface().pixel(685 - 1, CY - 35), qRgb(255, 255, 255));
}

TEST_F(AnalysisTest, CalibrationSquaresAccumulateWithPersistence) {
    InitCompass();
    Flags.CalibrateHallSensors = true;
    Flags.Persistence = true;
    Flags.Enlarge = true;
    Read(133, 133, 133, 133);  // 50 pixels out
    Cycle(false, false);
    Read(138, 138, 138, 138);  // 100 pixels out
    Cycle(false, false);
    EXPECT_EQ(Compass.C_Left, 510);  // not re-initialised
    for (TColor c : {clYellow, clRed, clFuchsia, clAqua}) EXPECT_EQ(FindColour(form->Surface(), c).count, 2 * 49);
    const Blob east = FindColour(form->Surface(), clYellow);
    EXPECT_EQ(east.left, CX + 50 - 3);
    EXPECT_EQ(east.right, CX + 100 + 3);
}

// -------------------------------------------------- drawing and records

TEST_F(AnalysisTest, OutsideTheMarkedHalfSwingOnlyWhiteDotsAndNoRecord) {
    Weight("100");
    const std::size_t dataLines = DataLines();
    for (int swing = 0; swing < 3; ++swing) {
        for (double ns : {0.0, 0.1, 0.2, 0.3, 0.2, 0.1}) {
            At(ns, 0.05);
            Cycle(false, ns == 0.0);
        }
    }
    for (const DrawOp& o : canvas.ops) ASSERT_EQ(o.pen, clWhite);
    EXPECT_GT(canvas.CountPen(clWhite), 0);
    EXPECT_FALSE(Swing.FoundFarest);
    EXPECT_FALSE(Swing.HaveFirst);
    EXPECT_EQ(Swing.EllipseLongAxis, 0.0);
    EXPECT_EQ(Swing.PrecessionAngle_Degrees, 0.0);
    EXPECT_EQ(Text(form->TbxFarestNS), " ");
    EXPECT_EQ(Text(form->TbxPrecessionAngle), " ");
    EXPECT_EQ(Text(form->TbxEllipseLongAxis), " ");
    EXPECT_EQ(Text(form->TbxEllipseRatio_Percent), " ");
    EXPECT_EQ(DataLines(), dataLines);
}

TEST_F(AnalysisTest, OneDataRecordPerCentrePassOfTheMarkedHalfSwing) {
    struct Row {
        bool halfSwing, centre, calibrate;
        bool record;
    };
    const Row rows[] = {
        {true, true, false, true},
        {true, false, false, false},
        {false, true, false, false},
        {true, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "half swing " << r.halfSwing << ", centre " << r.centre
                                        << ", calibrate " << r.calibrate);
        Flags.CalibrateHallSensors = r.calibrate;
        Controller.Status = 12345;
        const std::size_t before = DataLines();
        At(0.1, 0.1);
        Cycle(r.halfSwing, r.centre);
        const auto lines = DataLog();
        ASSERT_EQ(lines.size(), before + (r.record ? 1 : 0));
        if (r.record) {
            EXPECT_EQ(lines.back().substr(21, 8), " * 12345");
        }
    }
}

TEST_F(AnalysisTest, WithoutPersistenceThePreviousDotIsErasedAndTheGridRedrawn) {
    Flags.Persistence = false;
    Read(140, 120, 128, 128);  // dot at (0, 35)
    Cycle(false, false);
    canvas.ops.clear();
    At(-0.1, 0);  // dot at (0, -45)
    Cycle(false, false);
    const int erased = canvas.FindSquare(0, 35, 1, clBlack);
    const int dot = canvas.FindSquare(0, -45, 1, clWhite);
    ASSERT_NE(erased, -1);
    ASSERT_NE(dot, -1);
    const int gridFirst = canvas.FirstWithPen(TCompass::GridColor);
    const int gridLast = canvas.LastWithPen(TCompass::GridColor);
    EXPECT_LT(erased, gridFirst);
    EXPECT_LT(gridLast, dot);
    EXPECT_EQ(canvas.CountPen(clBlack), 1);  // only that dot is erased

    // With persistence the old dot stays: no black square and no grid.
    Flags.Persistence = true;
    canvas.ops.clear();
    At(0.1, 0);
    Cycle(false, false);
    EXPECT_EQ(canvas.CountPen(clBlack), 0);
    EXPECT_EQ(canvas.CountPen(TCompass::GridColor), 0);
    EXPECT_NE(canvas.FindSquare(0, 45, 1, clWhite), -1);
}

TEST_F(AnalysisTest, RimPassesAreMarkedWithRedCirclesWhenAsked) {
    struct Row {
        bool plot1, seen1, plot2, seen2;
        int circles;
    };
    const Row rows[] = {
        {true, true, false, false, 1}, {true, false, false, true, 0}, {false, true, false, false, 0},
        {false, false, true, true, 1}, {true, true, true, true, 2},   {false, true, true, false, 0},
    };
    Read(140, 120, 128, 128);  // (0, 35)
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.plot1 << r.seen1 << r.plot2 << r.seen2);
        Flags.PlotRim_1 = r.plot1;
        Flags.PlotRim_2 = r.plot2;
        Controller.SeenRim_1 = r.seen1;
        Controller.SeenRim_2 = r.seen2;
        canvas.ops.clear();
        Cycle(false, false);
        EXPECT_EQ(canvas.CountCircles(0, 35, 2, clRed), r.circles);
        EXPECT_EQ(canvas.CountPen(clRed), r.circles * 102);  // a move and 101 lines each
    }
}

// A typo in a box the cycle reads costs nothing: it is reported once per
// edit, the last good value stays in force and every cycle goes on to the
// end (its data line included).
TEST_F(AnalysisTest, ABadScaleOrWeightIsReportedOncePerEditAndTheLastGoodOneStays) {
    struct Case {
        const char* what;
        std::function<void(const char*)> type;
        const char* good;
        const char* bad;
        const char* box;
    };
    const Case cases[] = {
        {"scale too large to be a number", [this](const char* t) { Scale(t); }, "300", "99999999999", "TbxCompassScale"},
        {"scale beyond a million", [this](const char* t) { Scale(t); }, "300", "2000000", "TbxCompassScale"},
        {"scale below minus a million", [this](const char* t) { Scale(t); }, "300", "-1000001", "TbxCompassScale"},
        {"weight above 100 %", [this](const char* t) { Weight(t); }, "50", "1000", "TbxAverageFactor_Percent"},
        {"weight below 0 %", [this](const char* t) { Weight(t); }, "50", "-5", "TbxAverageFactor_Percent"},
        {"weight too large to be a number", [this](const char* t) { Weight(t); }, "50", "99999999999",
         "TbxAverageFactor_Percent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scale("450");
        Weight("20");
        Swing = SwingFigures{};
        errors.clear();
        c.type(c.good);
        MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        const std::int32_t scale = Swing.CompassScale;
        const double weight = Swing.AvFactor;
        const auto dataLines = DataLog().size();
        c.type(c.bad);
        for (int swing = 0; swing < 3; ++swing) MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        ASSERT_EQ(errors.size(), 1u) << "once per edit, not once per cycle";
        EXPECT_NE(errors[0].find(c.box), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.bad), std::string::npos) << errors[0];
        EXPECT_EQ(Swing.CompassScale, scale);
        EXPECT_EQ(Swing.AvFactor, weight);
        EXPECT_EQ(DataLog().size(), dataLines + 3) << "data lines keep coming";
        // Back to a good value, then the same typo again: reported again.
        c.type(c.good);
        MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        c.type(c.bad);
        MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        EXPECT_EQ(errors.size(), 2u);
    }
}

TEST_F(AnalysisTest, TheExtremeScalesTakenDrawWithoutOverflow) {
    // A position is at most 1 and averages with weights of 0..100 % stay
    // within it, so a million pixels per unit fits every mark.
    for (const char* scale : {"1000000", "-1000000"}) {
        Scale(scale);
        Weight("100");
        Read(128, 128, 255, 0);  // east-west 1.0
        EXPECT_NO_THROW(Cycle(false, false));
        EXPECT_EQ(Swing.CompassScale, std::stoi(scale));
        EXPECT_NO_THROW(MeasuredHalfSwing({0, 1}, {1, 0}, {0.9, 0}));
        EXPECT_TRUE(errors.empty());
    }
}

// ----------------------------------------------- a synthetic swing, whole

struct Orbit {
    const char* name;
    double axisDegrees;  // direction of the far point of the marked half swing
    double A;            // long half-axis, position units
    double B;            // short half-axis, signed: > 0 goes round counterclockwise
};

void PrintTo(const Orbit& o, std::ostream* os) {
    *os << o.name << ": axis " << o.axisDegrees << " deg, A " << o.A << ", B " << o.B;
}

class AnalysisEllipseTest : public AppTest, public testing::WithParamInterface<Orbit> {};

// The bob runs on p(phi) = A cos(phi) u + B sin(phi) v, with u the unit vector
// of the long axis and v = u turned 90 degrees counterclockwise, phi growing
// at 2 pi / T. Centre passes (closest to the middle) are at phi = pi/2 + k pi,
// far points at phi = k pi. The controller marks the half swing from the
// crossing at -pi/2 (the bob at -B v) through the far point +A u to the
// crossing at +pi/2, and reports each centre pass in the first status after
// it. The bob crosses at -B v, which for B > 0 is the clockwise side of the
// long axis: the short axis comes out with the sign of B.
TEST_P(AnalysisEllipseTest, PrecessionAngleAndShortAxisOfASampledSwing) {
    const Orbit o = GetParam();
    InitCompass();
    const double T = 4.037;  // s; not a whole number of samples, so the
                             // sampling phase drifts from swing to swing
    const double dt = 0.1;   // one status per exchange cycle
    const double w = 2 * Pi / T;
    const double th = o.axisDegrees * Pi / 180;
    const double uEW = std::cos(th), uNS = std::sin(th);
    const double vEW = -std::sin(th), vNS = std::cos(th);
    const auto crossing = [this](double phi) { return static_cast<long>(std::floor((phi - Pi / 2) / Pi)); };
    // Sensor model: N = 128 + k, S = 128 - k with k = round(128 y), so the
    // analysis sees y quantised to k / 128.
    const auto sensors = [this](double y) {
        const long k = std::lround(128 * y);
        return std::pair<std::uint8_t, std::uint8_t>(static_cast<std::uint8_t>(128 + k),
                                                     static_cast<std::uint8_t>(128 - k));
    };

    const int swings = 60;
    const double phi0 = -Pi / 2 - 0.5;  // starts in the unmarked half
    long last = crossing(phi0);
    int markedPasses = 0;
    const std::size_t linesBefore = DataLog().size();
    for (int n = 0; n * dt < swings * T; ++n) {
        const double phi = phi0 + w * dt * n;
        const long k = crossing(phi);
        const bool centre = k != last;
        last = k;
        const bool marked = ((k % 2) + 2) % 2 == 1;
        if (centre && marked) ++markedPasses;
        const double ew = o.A * std::cos(phi) * uEW + o.B * std::sin(phi) * vEW;
        const double ns = o.A * std::cos(phi) * uNS + o.B * std::sin(phi) * vNS;
        StatusDatagram d;
        d.Status = static_cast<std::uint16_t>((centre ? 0x0001 : 0) | (marked ? 0x0004 : 0));
        d.TPassCenter = static_cast<std::uint16_t>(n * 100);
        std::tie(d.North, d.South) = sensors(ns);
        std::tie(d.East, d.West) = sensors(ew);
        const auto bytes = d.Bytes();
        std::copy(bytes.begin(), bytes.end(), Link.InMessage.begin());
        ProcessInMessage();
    }
    ASSERT_TRUE(errors.empty());
    EXPECT_GE(markedPasses, swings - 1);
    EXPECT_EQ(DataLog().size(), linesBefore + markedPasses);  // one record per full swing

    // Tolerances from 100 ms sampling. One step is wD = w dt (8.9 degrees).
    const double wD = w * dt;
    // Quantisation: each component is off by at most 0.5/128, a point by e.
    const double e = std::sqrt(2.0) / 256;
    // Far point: the search ends at the first sample closer than the running
    // maximum. Near the peak the distance changes by less than the
    // quantisation can hide only within one step before the peak to three
    // steps after it, so the detecting sample has |phi| < 3 wD. There its
    // direction is off the long axis by at most atan(|B|/A tan(3 wD)), and
    // quantisation turns it by at most asin(e / (A cos(3 wD))). The average
    // of such points (and of the start value 0, which has no direction) has
    // a direction within the same bound.
    const double angleTol = (std::atan(std::abs(o.B) / o.A * std::tan(3 * wD)) +
                             std::asin(e / (o.A * std::cos(3 * wD)))) * 180 / Pi;
    double angleError = Swing.PrecessionAngle_Degrees - o.axisDegrees;
    angleError = std::remainder(angleError, 360.0);
    EXPECT_LE(std::abs(angleError), angleTol) << "angle " << Swing.PrecessionAngle_Degrees;
    EXPECT_NEAR(std::stod(Text(form->TbxPrecessionAngle)), Swing.PrecessionAngle_Degrees, 0.05);

    // Long axis: the largest sample before the detecting one lies within
    // two steps of the peak (one when no quantisation ends the search early).
    const double longLow = o.A * std::cos(2 * wD) - e, longHigh = o.A + e;
    EXPECT_GE(Swing.EllipseLongAxis, longLow);
    EXPECT_LE(Swing.EllipseLongAxis, longHigh);

    // Short axis: the centre pass is reported 0 to 100 ms after it happens,
    // when the bob is at A sin(w d) u - B cos(w d) v with w d in [0, wD):
    // between |B| cos(wD) and |B| across the long axis, up to A sin(wD) along
    // it. The average of such points (its start value 0 has faded to 0.8^58
    // of its weight by now) lies in the same box, give or take e. The
    // analysis takes the point's offset across the precession angle, which is
    // off the long axis by at most angleTol (above): turned by that much, the
    // run along the axis adds at most A sin(wD) sin(angleTol) to the offset
    // or takes as much away, and the offset itself shrinks by cos(angleTol).
    // (The point's distance from the centre, which includes that run, would
    // be up to hypot(A sin(wD), |B|): 0.11 for a short axis of 0.06.)
    const double fade = std::pow(0.8, swings - 2);
    const double tilt = angleTol * Pi / 180;
    const double leak = o.A * std::sin(wD) * std::sin(tilt);
    const double shortLow = std::abs(o.B) * std::cos(wD) * (1 - fade) * std::cos(tilt) - leak - e;
    const double shortHigh = std::abs(o.B) + leak + e;
    const int sign = o.B > 0 ? 1 : -1;
    EXPECT_EQ(Swing.EllipseShortAxis > 0 ? 1 : -1, sign) << "short axis " << Swing.EllipseShortAxis;
    EXPECT_GE(std::abs(Swing.EllipseShortAxis), shortLow);
    EXPECT_LE(std::abs(Swing.EllipseShortAxis), shortHigh);
    EXPECT_EQ(Swing.EllipseRatio_Percent > 0 ? 1 : -1, sign);
    // Millimetres: the set point over a long axis within the bounds above.
    EXPECT_EQ(Swing.EllipseShortAxis_mm > 0 ? 1 : -1, sign);
    EXPECT_GE(std::abs(Swing.EllipseShortAxis_mm), shortLow * 230 / longHigh);
    EXPECT_LE(std::abs(Swing.EllipseShortAxis_mm), shortHigh * 230 / longLow);
}

INSTANTIATE_TEST_SUITE_P(Analysis, AnalysisEllipseTest,
                         testing::Values(Orbit{"Counterclockwise30", 30, 0.6, 0.06},
                                         Orbit{"Clockwise30", 30, 0.6, -0.06},
                                         Orbit{"Counterclockwise240", -120, 0.5, 0.08},
                                         Orbit{"ClockwiseNearWest", 175, 0.6, -0.04}),
                         [](const testing::TestParamInfo<Orbit>& info) { return std::string(info.param.name); });

}  // namespace
