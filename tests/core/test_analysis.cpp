// The swing analysis of the Hall sensor readings: position, the ellipse of
// the marked half swing, the precession angle and the calibration view. The
// analysis is a computation from the status, the settings and its own
// figures; the panel fills the boxes, writes the data entries and draws the
// compass from what it found. Most tests drive it as the controller does,
// with status datagrams, and look at the boxes, the data log and the
// compass's pixels.
#include "analysis/u_calc.h"
#include "core_fixture.h"
#include "display/u_compass.h"
#include "records/u_numstrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <ostream>
#include <tuple>

using namespace vantorel;

namespace {

TEST(Rotate, TurnsCounterclockwise) {
    const double pi = std::numbers::pi;
    struct Case {
        double x, y, angle, xr, yr;
    };
    const Case cases[] = {
        {1, 0, pi / 2, 0, 1},
        {0, 1, pi / 2, -1, 0},
        {1, 0, pi, -1, 0},
        {1, 1, pi / 4, 0, std::sqrt(2.0)},
        {3, -4, -pi / 2, -4, -3},
        {2.5, 7, 0, 2.5, 7},
    };
    for (const Case& c : cases) {
        double xr = 1e300, yr = 1e300;
        Rotate(c.x, c.y, c.angle, xr, yr);
        EXPECT_NEAR(xr, c.xr, 1e-12) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_NEAR(yr, c.yr, 1e-12) << c.x << "," << c.y << " by " << c.angle;
        // Turning back restores the point.
        double xb = 0, yb = 0;
        Rotate(xr, yr, -c.angle, xb, yb);
        EXPECT_NEAR(xb, c.x, 1e-12);
        EXPECT_NEAR(yb, c.y, 1e-12);
    }
}

}  // namespace

namespace {

// The computation alone, on figures a status cannot bring about: a running
// maximum far below what Hall readings can tell apart.
TEST(SwingAnalysis, ALongAxisOfAtMost1e8KeepsTheCalibrationFactor) {
    SwingFigures s;
    SwingSettings o;
    o.AvFactor = 1;
    o.SetPoint_Amplitude_mm = 230;
    ControllerStatus c;
    const auto sample = [&](int ns, int ew, bool centre) {
        c.AdcHallNorth = static_cast<std::uint8_t>(100 + ns);
        c.AdcHallSouth = static_cast<std::uint8_t>(100 - ns);
        c.AdcHallEast = static_cast<std::uint8_t>(100 + ew);
        c.AdcHallWest = static_cast<std::uint8_t>(100 - ew);
        c.HalfSwing = true;
        c.SeenCenter = centre;
        return ProcessHallData(s, c, o);
    };
    // A measured half swing out to 0.3 east.
    sample(0, 0, true);
    sample(0, 30, false);
    ASSERT_TRUE(sample(0, 20, false).FarPoint);
    ASSERT_NEAR(s.EllipseCalibrationFactor, 230 / 0.3, 1e-9);
    // A running maximum of 1e-17 (a long axis of 3.2e-9) stands for a tiny
    // swing; its far point keeps the factor.
    sample(0, 0, true);
    s.PrevDistanceSquared = 1e-17;
    ASSERT_TRUE(sample(0, 0, false).FarPoint);  // distance 0: the far point
    EXPECT_NEAR(s.EllipseLongAxis, std::sqrt(1e-17), 1e-20);
    EXPECT_NEAR(s.EllipseCalibrationFactor, 230 / 0.3, 1e-9);
    // Just above the limit the factor follows.
    sample(0, 0, true);
    s.PrevDistanceSquared = 1.0000001e-16;  // long axis just over 1e-8
    ASSERT_TRUE(sample(0, 0, false).FarPoint);
    EXPECT_NEAR(s.EllipseCalibrationFactor, 230 / std::sqrt(1.0000001e-16), 1.0);
}

// What one status did: the steps a measured swing goes through.
TEST(SwingAnalysis, EachStepSaysWhatIsNew) {
    SwingFigures s;
    SwingSettings o;
    ControllerStatus c;
    const auto step = [&](int ns, bool half, bool centre) {
        c.AdcHallNorth = static_cast<std::uint8_t>(100 + ns);
        c.AdcHallSouth = static_cast<std::uint8_t>(100 - ns);
        c.AdcHallEast = c.AdcHallWest = 100;
        c.HalfSwing = half;
        c.SeenCenter = centre;
        const SwingStep r = ProcessHallData(s, c, o);
        return std::array<bool, 4>{r.Calibration, r.FarPoint, r.CentrePoint, r.SwingComplete};
    };
    using F = std::array<bool, 4>;  // calibration, far point, centre point, swing complete
    EXPECT_EQ(step(0, false, true), (F{false, false, false, false})) << "outside the marked half";
    EXPECT_EQ(step(0, true, true), (F{false, false, true, true})) << "the marked centre pass";
    EXPECT_EQ(step(20, true, false), (F{false, false, false, false})) << "on the way out";
    EXPECT_EQ(step(10, true, false), (F{false, true, false, false})) << "the first sample closer";
    EXPECT_EQ(step(5, true, false), (F{false, false, false, false})) << "the far point is taken";
    o.CalibrateHallSensors = true;
    const SwingFigures before = s;
    EXPECT_EQ(step(30, true, true), (F{true, false, false, false})) << "the calibration view";
    EXPECT_EQ(s.PosNS, before.PosNS) << "nothing measured";
}

}  // namespace

namespace {

constexpr double Pi = std::numbers::pi;

// The compass's centre on the surface: at CompassLeft while talking, 7
// pixels further right in the calibration view without persistence.
constexpr int CX = CompassLeft + 165;
constexpr int CY = CompassTop + 165;
constexpr int CalibrationCX = CalibrationLeft + 165;

class AnalysisTest : public CoreRun {
protected:
    void SetUp() override {
        CoreRun::SetUp();
        Talk();
    }
    // A fresh panel: the analysis from its start.
    void Restart() {
        panel.reset();
        Start();
        Talk();
    }

    void Read(int n, int s, int e, int w) {
        reading.North = static_cast<std::uint8_t>(n);
        reading.South = static_cast<std::uint8_t>(s);
        reading.East = static_cast<std::uint8_t>(e);
        reading.West = static_cast<std::uint8_t>(w);
    }
    // Readings whose opposite pairs sum to 200, so a position in whole
    // hundredths comes out as exactly that double (40 / 200 == 0.2).
    void Pos(double ns, double ew) {
        const int n = static_cast<int>(std::lround(ns * 100));
        const int e = static_cast<int>(std::lround(ew * 100));
        Read(100 + n, 100 - n, 100 + e, 100 - e);
    }
    // One cycle receiving the readings with the marked-half-swing and
    // centre-pass bits (and extraBits).
    void Sample(bool halfSwing, bool centre) {
        StatusDatagram d = reading;
        d.Status = static_cast<std::uint16_t>(extraBits | (centre ? 0x0001 : 0) | (halfSwing ? 0x0004 : 0));
        Cycle({d});
    }
    // A measured half swing: centre pass at `c`, outwards to `peak`, and the
    // first sample closer than the peak at `detect`.
    void MeasuredHalfSwing(std::pair<double, double> c, std::pair<double, double> peak,
                           std::pair<double, double> detect) {
        Pos(c.first, c.second);
        Sample(true, true);
        Pos(peak.first, peak.second);
        Sample(true, false);
        Pos(detect.first, detect.second);
        Sample(true, false);
    }
    void Weight(const char* percent) { Edit(TBox::TbxAverageFactor_Percent, percent); }
    void Scale(const char* pixels) { Edit(TBox::TbxCompassScale, pixels); }
    std::size_t DataLines() const { return DataLog().size(); }
    const SwingFigures& Swing() const { return panel->Swing(); }
    // A box the analysis has not written yet shows what it started with.
    bool Untouched(TBox box) const { return Box(box) == InitialBoxText(box); }

    StatusDatagram reading;
    std::uint16_t extraBits = 0;
};

// ---------------------------------------------------------------- position

TEST_F(AnalysisTest, PositionIsTheNormalisedDifferenceOfOppositeSensors) {
    Read(140, 120, 128, 128);
    Sample(false, false);
    EXPECT_DOUBLE_EQ(Swing().PosNS, 20.0 / 260.0);
    EXPECT_EQ(Swing().PosEW, 0.0);
    EXPECT_EQ(Box(TBox::TbxPosNS), "0.077");
    EXPECT_EQ(Box(TBox::TbxPosEW), "0.000");
    EXPECT_EQ(panel->CompassScale(), 450);
    // 20/260 * 450 = 34.6: the dot is 35 pixels above the centre, its
    // outline white outside the marked half swing, its inside black.
    EXPECT_TRUE(SquareOutline(0, 35, 1, clWhite));
    EXPECT_EQ(CompassPixel(0, 35), clBlack);
    EXPECT_EQ(Surface().Pixel(CX - 1, CY - 35), clWhite);
    // Aqua inside the marked half swing (once its centre-pass point, drawn
    // at its own place, is taken).
    Read(128, 128, 128, 128);
    Sample(true, true);
    Read(140, 120, 128, 128);
    Sample(true, false);
    EXPECT_TRUE(SquareOutline(0, 35, 1, clAqua));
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
        EXPECT_NO_THROW(Sample(false, false));
        EXPECT_EQ(Box(TBox::TbxPosNS), r.ns);
        EXPECT_EQ(Box(TBox::TbxPosEW), r.ew);
    }
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(AnalysisTest, PixelsAreRoundedHalvesToEven) {
    struct Row {
        const char* scale;
        int y;
        std::int32_t taken;
    };
    // Position 64/256 = 0.25 exactly, so position x scale is an exact half;
    // text that is no number is refused and the scale before it stays.
    const Row rows[] = {{"2", 0, 2},   {"6", 2, 6},   {"10", 2, 10}, {"14", 4, 14},
                        {"-10", -2, -10}, {"abc", -2, -10}, {"0", 0, 0}};
    Read(160, 96, 128, 128);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.scale);
        Scale(r.scale);
        panel->ButtClearClick();
        Sample(false, false);
        EXPECT_TRUE(SquareOutline(0, r.y, 1, clWhite));
        EXPECT_EQ(CompassPixel(0, r.y), clBlack);
        EXPECT_EQ(panel->CompassScale(), r.taken);
    }
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_EQ(view.Errors[0], "Compass, Scale: \"abc\" is not a whole number in -1000000..1000000; -10 stays in force");
}

// --------------------------------------------------------- the far point

TEST_F(AnalysisTest, FarPointIsTheFirstSampleCloserThanTheRunningMaximum) {
    Weight("100");
    // Squared distances 0.01, 0.04, 0.09, 0.09, 0.08. The fourth equals the
    // maximum and still counts as moving outwards; were it taken as the far
    // point, the angle would be 0 instead of 45 degrees.
    const std::pair<double, double> samples[] = {{0.1, 0}, {0.2, 0}, {0.3, 0}, {0, 0.3}, {0.2, 0.2}};
    for (int i = 0; i < 4; ++i) {
        Pos(samples[i].first, samples[i].second);
        Sample(true, i == 0);
        EXPECT_FALSE(Swing().FoundFarest) << "sample " << i + 1;
        EXPECT_TRUE(Untouched(TBox::TbxFarestNS)) << "sample " << i + 1;
    }
    EXPECT_NEAR(Swing().PrevDistanceSquared, 0.09, 1e-15);
    Pos(0.2, 0.2);
    Sample(true, false);
    ASSERT_TRUE(Swing().FoundFarest);
    EXPECT_NEAR(Swing().EllipseLongAxis, 0.3, 1e-15);
    EXPECT_EQ(Box(TBox::TbxEllipseLongAxis), "0.300");
    // Weight 100 %: the averaged far point is the detecting sample itself.
    EXPECT_EQ(Swing().AvFarestPosNS, 0.2);
    EXPECT_EQ(Swing().AvFarestPosEW, 0.2);
    EXPECT_EQ(Box(TBox::TbxFarestNS), "0.200");
    EXPECT_EQ(Box(TBox::TbxFarestEW), "0.200");
    EXPECT_NEAR(Swing().PrecessionAngle_Degrees, 45.0, 1e-12);
    EXPECT_EQ(Box(TBox::TbxPrecessionAngle), " 45.0");
    EXPECT_NEAR(Swing().EllipseCalibrationFactor, 230 / 0.3, 1e-9);
    // An aqua filled square of half-width 2 at 0.2 x 450 = 90 pixels each
    // way, and the red angle marker on the outer ring at 45 degrees:
    // 160 cos 45 = 113.1 -> 113.
    EXPECT_TRUE(FilledSquare(90, 90, 2, clAqua));
    EXPECT_TRUE(Circle(113, 113, 4, clRed));

    // Once found, the search is over until the next centre pass.
    Pos(0.4, 0);
    Sample(true, false);
    EXPECT_NEAR(Swing().EllipseLongAxis, 0.3, 1e-15);
    EXPECT_EQ(Box(TBox::TbxFarestNS), "0.200");
}

TEST_F(AnalysisTest, AFarPointThatNeverComesLeavesTheFiguresOfTheSwingBefore) {
    Weight("100");
    MeasuredHalfSwing({0, 0}, {0.3, 0}, {0.2, 0});
    ASSERT_NEAR(Swing().PrecessionAngle_Degrees, 90.0, 1e-12);
    // Next measured half swing: the distance only grows, then the half swing
    // ends without a decrease.
    Pos(0, 0);
    Sample(true, true);
    for (double ew : {0.1, 0.2, 0.35}) {
        Pos(0, ew);
        Sample(true, false);
    }
    Pos(0, 0);
    Sample(false, true);
    Sample(false, false);
    EXPECT_FALSE(Swing().FoundFarest);
    EXPECT_NEAR(Swing().EllipseLongAxis, 0.3, 1e-15);
    EXPECT_NEAR(Swing().PrecessionAngle_Degrees, 90.0, 1e-12);
    EXPECT_EQ(Box(TBox::TbxFarestNS), "0.200");
    EXPECT_EQ(Box(TBox::TbxFarestEW), "0.000");
    EXPECT_EQ(Box(TBox::TbxPrecessionAngle), " 90.0");
}

// The weight is taken when its box is left; a text outside 0..100 % (or no
// number) is refused with an error and the weight before it stays.
TEST_F(AnalysisTest, LeakyBucketAveragingWithTheWeightOfEachSwing) {
    // Swing i: centre pass at (0, c[i]), peak (0.4, 0), detected at (d[i], 0).
    const double c[] = {0.05, 0.10, 0.15};
    const double d[] = {0.3, 0.2, 0.1};
    struct Row {
        const char* name;
        std::vector<const char*> weights;
        std::vector<double> farNS;    // averaged far point after each swing
        std::vector<double> shortEW;  // averaged centre-pass point
        std::size_t refused;
    };
    const Row rows[] = {
        // 20 %: a fifth of the way to each new sample, starting from 0.
        {"20 %", {"20", "20", "20"}, {0.06, 0.088, 0.0904}, {0.01, 0.028, 0.0524}, 0},
        // 100 % takes the sample; 0 % freezes.
        {"100, 0", {"100", "0", "0"}, {0.3, 0.3, 0.3}, {0.05, 0.05, 0.05}, 0},
        // Text that is no number is refused, never read as 0: the weight
        // before it (100 %) stays and the average goes on.
        {"100, then text refused", {"100", "abc", ""}, {0.3, 0.2, 0.1}, {0.05, 0.1, 0.15}, 2},
        {"0 from the start", {"0", "0"}, {0, 0}, {0, 0}, 0},
        // A weight outside 0..100 % is refused: the last good one (50 %)
        // stays in force.
        {"50 %, then 150 % refused", {"50", "150", "-20"}, {0.15, 0.175, 0.1375}, {0.025, 0.0625, 0.10625}, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Restart();
        const std::size_t errors = view.Errors.size();
        for (std::size_t i = 0; i < r.weights.size(); ++i) {
            Weight(r.weights[i]);
            MeasuredHalfSwing({0, c[i]}, {0.4, 0}, {d[i], 0});
            ASSERT_TRUE(Swing().FoundFarest);
            EXPECT_NEAR(Swing().AvFarestPosNS, r.farNS[i], 1e-12) << "swing " << i + 1;
            EXPECT_EQ(Swing().AvFarestPosEW, 0.0);
            EXPECT_NEAR(std::stod(Box(TBox::TbxFarestNS)), r.farNS[i], 5.0001e-4);  // three decimals shown
            EXPECT_NEAR(Swing().AvShortAxisEW, r.shortEW[i], 1e-12) << "swing " << i + 1;
            EXPECT_EQ(Swing().AvShortAxisNS, 0.0);
        }
        EXPECT_EQ(view.Errors.size() - errors, r.refused);
    }
    // Weight 0 since start-up: the angle stays 0 and the short axis 0.
    Restart();
    Weight("0");
    MeasuredHalfSwing({0.05, 0}, {0, 0.4}, {0, 0.3});
    MeasuredHalfSwing({0.05, 0}, {0, 0.4}, {0, 0.3});
    EXPECT_EQ(Box(TBox::TbxFarestNS), "0.000");
    EXPECT_EQ(Box(TBox::TbxFarestEW), "0.000");
    EXPECT_EQ(Box(TBox::TbxPrecessionAngle), "  0.0");
    EXPECT_EQ(Swing().EllipseShortAxis, 0.0);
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
        panel->ButtClearClick();
        MeasuredHalfSwing({0, 0}, r.peak, r.detect);
        ASSERT_TRUE(Swing().FoundFarest);
        EXPECT_NEAR(Swing().PrecessionAngle_Degrees, r.degrees, 1e-12);
        EXPECT_NEAR(Swing().PrecessionAngle_Radians, r.degrees * Pi / 180, 1e-15);
        EXPECT_EQ(Box(TBox::TbxPrecessionAngle), r.text);
        EXPECT_TRUE(Circle(r.markerX, r.markerY, 4, clRed));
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
        panel->ButtClearClick();
        Pos(r.centre.first, r.centre.second);
        Sample(true, true);
        EXPECT_NEAR(Swing().EllipseShortAxis, r.sign * 0.05, 1e-12);
        EXPECT_NEAR(Swing().EllipseRatio_Percent, r.sign * 100 * 0.05 / 0.3, 1e-9);
        EXPECT_NEAR(Swing().EllipseShortAxis_mm, r.sign * 0.05 * 230 / 0.3, 1e-9);
        EXPECT_EQ(Box(TBox::TbxEllipseRatio_Percent), r.ratio);
        EXPECT_EQ(Box(TBox::TbxEllipseShortAxis), r.mm);
        // The lime square's outer ring (its inner rings may lie under the
        // red mark), and the red mark drawn last.
        EXPECT_TRUE(SquareOutline(r.limeX, r.limeY, 2, clLime));
        EXPECT_TRUE(SquareOutline(r.redX, r.redY, 1, clRed));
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
        ASSERT_NEAR(Swing().EllipseLongAxis, 0.3, 1e-12);
        // The counterclockwise side: the axis turned by 90 degrees, (east-west,
        // north-south) = (-uNS, uEW).
        const double ns = r.along * uNS + r.across * uEW;
        const double ew = r.along * uEW - r.across * uNS;
        Pos(ns, ew);
        Sample(true, true);
        const double expected = -r.across;  // the counterclockwise side counts negative
        EXPECT_NEAR(Swing().RotX, r.along, 1e-12);
        EXPECT_NEAR(Swing().EllipseShortAxis, expected, 1e-12);
        EXPECT_NEAR(Swing().EllipseRatio_Percent, 100 * expected / 0.3, 1e-9);
        EXPECT_NEAR(Swing().EllipseShortAxis_mm, expected * 230 / 0.3, 1e-9);
        EXPECT_NEAR(std::stod(Box(TBox::TbxEllipseRatio_Percent)), 100 * expected / 0.3, 0.005);
        EXPECT_NEAR(std::stod(Box(TBox::TbxEllipseShortAxis)), expected * 230 / 0.3, 0.005);
    }
}

TEST_F(AnalysisTest, ShortAxisInMillimetresTakesTheLongAxisAsTheSetPoint) {
    struct Row {
        const char* setPoint;
        double factor;
        const char* mm;
    };
    const Row rows[] = {{"230", 766.67, " 11.50"}, {"300", 1000.0, " 15.00"}};
    Weight("100");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setPoint);
        view.SetBoxText(TBox::TbxSetPoint_Amplitude_mm, r.setPoint);
        panel->ChangeParameters(ParameterTextsOf(view));
        MeasuredHalfSwing({0, 0}, {0, 0.3}, {0, 0.2});  // long axis 0.3, east
        EXPECT_NEAR(Swing().EllipseCalibrationFactor, r.factor, 0.005);
        panel->ButtClearClick();
        // Centre pass 6/400 = 0.015 south of the axis: the clockwise side.
        Read(197, 203, 128, 128);
        Sample(true, true);
        EXPECT_NEAR(Swing().EllipseShortAxis, 0.015, 1e-15);
        EXPECT_EQ(Box(TBox::TbxEllipseShortAxis), r.mm);
        EXPECT_EQ(Box(TBox::TbxEllipseRatio_Percent), " 5.00");
        // -0.015 x 450 = -6.75 -> -7, for the point and for its turned copy.
        EXPECT_TRUE(SquareOutline(0, -7, 2, clLime));
        EXPECT_TRUE(SquareOutline(0, -7, 1, clRed));
    }
}

TEST_F(AnalysisTest, TheRatioPairsTheNewShortAxisWithTheLongAxisOfTheSwingBefore) {
    Weight("100");
    MeasuredHalfSwing({0, 0}, {0, 0.3}, {0, 0.2});
    MeasuredHalfSwing({-0.06, 0}, {0, 0.4}, {0, 0.3});  // ratio: 0.06 / 0.3
    EXPECT_NEAR(Swing().EllipseRatio_Percent, 100 * 0.06 / 0.3, 1e-9);
    // Now the long axis is 0.4, but the next centre pass comes first.
    Pos(-0.06, 0);
    Sample(true, true);
    EXPECT_NEAR(Swing().EllipseRatio_Percent, 100 * 0.06 / 0.4, 1e-9);
    EXPECT_EQ(Box(TBox::TbxEllipseRatio_Percent), "15.00");
}

TEST_F(AnalysisTest, FirstMeasuredCentrePassDividesByTheZeroLongAxisWithoutError) {
    struct Row {
        std::pair<double, double> centre;
        const char* ratio;
    };
    // Angle 0 before any far point: north of it is the counterclockwise side.
    // A ratio that cannot be computed shows as a dash, whatever it came to.
    const Row rows[] = {{{0.05, 0}, "-inf"}, {{-0.05, 0}, "inf"}, {{0, 0}, "nan"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ratio);
        Restart();
        const std::size_t before = DataLines();
        Pos(r.centre.first, r.centre.second);
        EXPECT_NO_THROW(Sample(true, true));
        EXPECT_EQ(Swing().EllipseLongAxis, 0.0);
        EXPECT_EQ(FmtFixed(Swing().EllipseRatio_Percent, 1, 0), r.ratio);
        EXPECT_EQ(Box(TBox::TbxEllipseRatio_Percent), "    -");
        // No usable far point yet: the factor is 0 and so is the length.
        EXPECT_EQ(Swing().EllipseShortAxis_mm, 0.0);
        EXPECT_EQ(DataLines(), before + 1);  // the record is still written
    }
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(AnalysisTest, TheFirstMeasuredCycleAfterStartUpTakesTheCentrePassPointWithoutACentrePass) {
    const std::size_t before = DataLines();
    Pos(-0.05, 0);
    Sample(true, false);
    EXPECT_TRUE(Swing().HaveFirst);
    EXPECT_NEAR(Swing().AvShortAxisNS, 0.2 * -0.05, 1e-15);  // default weight 20 %
    EXPECT_TRUE(std::isinf(Swing().EllipseRatio_Percent));
    EXPECT_EQ(Box(TBox::TbxEllipseRatio_Percent), "    -");
    EXPECT_EQ(DataLines(), before);  // no centre pass, no record
    // The following measured cycles leave the centre-pass point alone.
    Pos(-0.1, 0);
    Sample(true, false);
    EXPECT_NEAR(Swing().AvShortAxisNS, 0.2 * -0.05, 1e-15);
}

// ------------------------------------------------------ calibration view

// Pixels of one colour on the surface around the compass (x 510 to 850).
struct Blob {
    int count = 0, left = 10000, top = 10000, right = -1, bottom = -1;
};
Blob FindColour(const TBufferCanvas& image, TColor c) {
    Blob b;
    for (int y = 3; y <= 333; ++y)
        for (int x = 510; x <= 850; ++x)
            if (image.Pixel(x, y) == c) {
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
    panel->SetCheck(TCheck::CbxCalibrateHallSensors, true);
    panel->SetCheck(TCheck::CbxPersistence, false);
    Weight("50");
    const std::size_t dataLines = DataLines();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "enlarge " << r.enlarge << ", reading " << r.reading);
        panel->SetCheck(TCheck::CbxEnlarge, r.enlarge);
        // An earlier cycle with other readings: its squares must be gone.
        Read(150, 150, 150, 150);
        Sample(true, true);
        Read(r.reading, r.reading, r.reading, r.reading);
        Sample(true, true);
        EXPECT_EQ(panel->Compass().C_Left, CalibrationLeft);
        EXPECT_EQ(panel->Compass().C_Center_X, CalibrationCX);
        EXPECT_EQ(panel->Compass().C_Center_Y, CY);
        struct Square {
            TColor colour;
            int x, y;  // surface pixel of the centre
        };
        const Square squares[] = {{clYellow, CalibrationCX + r.offset, CY},    // east
                                  {clRed, CalibrationCX - r.offset, CY},       // west
                                  {clFuchsia, CalibrationCX, CY - r.offset},   // north
                                  {clAqua, CalibrationCX, CY + r.offset}};     // south
        for (const Square& s : squares) {
            const Blob b = FindColour(Surface(), s.colour);
            EXPECT_EQ(b.count, 49) << std::hex << s.colour;  // one filled 7 x 7 square
            EXPECT_EQ(b.left, s.x - 3);
            EXPECT_EQ(b.right, s.x + 3);
            EXPECT_EQ(b.top, s.y - 3);
            EXPECT_EQ(b.bottom, s.y + 3);
        }
    }
    // Nothing of the analysis runs; the weight taken stays in force.
    EXPECT_EQ(panel->Settings().AvFactor, 0.5);
    EXPECT_EQ(Swing().PosNS, 0.0);
    EXPECT_TRUE(Untouched(TBox::TbxPosNS));
    EXPECT_FALSE(Swing().HaveFirst);
    EXPECT_EQ(DataLines(), dataLines);

    // Back to normal: the compass stays at left edge 520 until it is cleared.
    panel->SetCheck(TCheck::CbxCalibrateHallSensors, false);
    Read(140, 120, 128, 128);
    Sample(false, false);
    EXPECT_EQ(Surface().Pixel(CalibrationCX - 1, CY - 35), clWhite);
}

TEST_F(AnalysisTest, CalibrationSquaresAccumulateWithPersistence) {
    ASSERT_TRUE(panel->Checked(TCheck::CbxPersistence));
    panel->SetCheck(TCheck::CbxCalibrateHallSensors, true);
    panel->SetCheck(TCheck::CbxEnlarge, true);
    Read(133, 133, 133, 133);  // 50 pixels out
    Sample(false, false);
    Read(138, 138, 138, 138);  // 100 pixels out
    Sample(false, false);
    EXPECT_EQ(panel->Compass().C_Left, CompassLeft);  // not set up anew
    for (TColor c : {clYellow, clRed, clFuchsia, clAqua}) EXPECT_EQ(FindColour(Surface(), c).count, 2 * 49);
    const Blob east = FindColour(Surface(), clYellow);
    EXPECT_EQ(east.left, CX + 50 - 3);
    EXPECT_EQ(east.right, CX + 100 + 3);
}

// -------------------------------------------------- drawing and records

TEST_F(AnalysisTest, OutsideTheMarkedHalfSwingOnlyWhiteDotsAndNoRecord) {
    Weight("100");
    const auto count = [this] {
        int white = 0, other = 0;
        for (int y = CompassTop; y <= CompassTop + CompassSize; ++y)
            for (int x = CompassLeft; x <= CompassLeft + CompassSize; ++x) {
                const TColor c = Surface().Pixel(x, y);
                if (c == clWhite) ++white;
                else if (c != clBlack && c != TCompass::GridColor) ++other;
            }
        return std::pair(white, other);
    };
    const int whiteBefore = count().first;
    const std::size_t dataLines = DataLines();
    for (int swing = 0; swing < 3; ++swing) {
        for (double ns : {0.0, 0.1, 0.2, 0.3, 0.2, 0.1}) {
            Pos(ns, 0.05);
            Sample(false, ns == 0.0);
        }
    }
    const auto [white, other] = count();
    EXPECT_EQ(other, 0) << "nothing but white dots on the grid";
    EXPECT_GT(white, whiteBefore);
    EXPECT_FALSE(Swing().FoundFarest);
    EXPECT_FALSE(Swing().HaveFirst);
    EXPECT_EQ(Swing().EllipseLongAxis, 0.0);
    EXPECT_EQ(Swing().PrecessionAngle_Degrees, 0.0);
    for (TBox b : {TBox::TbxFarestNS, TBox::TbxPrecessionAngle, TBox::TbxEllipseLongAxis,
                   TBox::TbxEllipseRatio_Percent})
        EXPECT_TRUE(Untouched(b)) << BoxName(b);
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
    extraBits = 0x8008;  // general error and sync: the status word shows in the record
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "half swing " << r.halfSwing << ", centre " << r.centre
                                        << ", calibrate " << r.calibrate);
        panel->SetCheck(TCheck::CbxCalibrateHallSensors, r.calibrate);
        const std::size_t before = DataLines();
        Pos(0.1, 0.1);
        Sample(r.halfSwing, r.centre);
        const auto lines = DataLog();
        ASSERT_EQ(lines.size(), before + (r.record ? 1 : 0));
        if (r.record) {
            EXPECT_EQ(lines.back().substr(21, 8), " * 32781");
        }
    }
}

TEST_F(AnalysisTest, WithoutPersistenceThePreviousDotIsErasedAndTheGridRedrawn) {
    panel->SetCheck(TCheck::CbxPersistence, false);
    panel->SetCheck(TCheck::CbxPlotRim_1, true);
    // A dot at (0, 35), on the north spoke, with a rim mark around it.
    Read(140, 120, 128, 128);
    extraBits = 0x0010;
    Sample(false, false);
    for (const auto& [x, y] : {std::pair{-1, 35}, {1, 35}, {0, 34}, {0, 36}})  // off the mark's corners
        ASSERT_EQ(CompassPixel(x, y), clWhite) << x << "," << y;
    ASSERT_TRUE(Circle(0, 35, 2, clRed));
    extraBits = 0;
    Pos(-0.1, 0);  // the next dot at (0, -45), on the south spoke
    Sample(false, false);
    // The old dot is erased, the spoke through it drawn again, and the new
    // dot drawn over the spoke.
    for (const auto& [x, y] : {std::pair{-1, 34}, {-1, 35}, {-1, 36}, {1, 34}, {1, 35}, {1, 36}})
        EXPECT_EQ(CompassPixel(x, y), clBlack) << x << "," << y;
    for (int y : {34, 35, 36}) EXPECT_EQ(CompassPixel(0, y), TCompass::GridColor) << y;
    EXPECT_TRUE(SquareOutline(0, -45, 1, clWhite));
    // Only the dot is erased: the rim mark's ends off the spoke stay.
    EXPECT_EQ(CompassPixel(2, 35), clRed);
    EXPECT_EQ(CompassPixel(-2, 35), clRed);

    // With persistence the old dot stays: no erasing and no grid over it.
    panel->SetCheck(TCheck::CbxPersistence, true);  // clears the compass
    Pos(-0.1, 0);
    Sample(false, false);
    Pos(0.1, 0);
    Sample(false, false);
    EXPECT_TRUE(SquareOutline(0, -45, 1, clWhite));
    EXPECT_EQ(CompassPixel(0, -45), clBlack) << "the dot's inside, not the spoke";
    EXPECT_TRUE(SquareOutline(0, 45, 1, clWhite));
}

TEST_F(AnalysisTest, RimPassesAreMarkedWithRedCirclesWhenAsked) {
    struct Row {
        bool plot1, seen1, plot2, seen2;
        bool circle;
    };
    const Row rows[] = {
        {true, true, false, false, true}, {true, false, false, true, false}, {false, true, false, false, false},
        {false, false, true, true, true}, {true, true, true, true, true},    {false, true, true, false, false},
    };
    Read(140, 120, 128, 128);  // (0, 35)
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.plot1 << r.seen1 << r.plot2 << r.seen2);
        panel->SetCheck(TCheck::CbxPlotRim_1, r.plot1);
        panel->SetCheck(TCheck::CbxPlotRim_2, r.plot2);
        extraBits = static_cast<std::uint16_t>((r.seen1 ? 0x0010 : 0) | (r.seen2 ? 0x0040 : 0));
        panel->ButtClearClick();
        Sample(false, false);
        EXPECT_EQ(Circle(0, 35, 2, clRed), r.circle);
        const Blob red = FindColour(Surface(), clRed);
        EXPECT_EQ(red.count > 0, r.circle) << "no other red mark";
    }
}

// A typo in a box the analysis takes costs nothing: it is reported once per
// edit, the last good value stays in force and every cycle goes on to the
// end (its data line included).
TEST_F(AnalysisTest, ABadScaleOrWeightIsReportedOncePerEditAndTheLastGoodOneStays) {
    struct Case {
        const char* what;
        TBox box;
        const char* good;
        const char* bad;
    };
    const Case cases[] = {
        {"scale too large to be a number", TBox::TbxCompassScale, "300", "99999999999"},
        {"scale beyond a million", TBox::TbxCompassScale, "300", "2000000"},
        {"scale below minus a million", TBox::TbxCompassScale, "300", "-1000001"},
        {"weight above 100 %", TBox::TbxAverageFactor_Percent, "50", "1000"},
        {"weight below 0 %", TBox::TbxAverageFactor_Percent, "50", "-5"},
        {"weight too large to be a number", TBox::TbxAverageFactor_Percent, "50", "99999999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scale("450");
        Weight("20");
        view.Errors.clear();
        Edit(c.box, c.good);
        MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        const std::int32_t scale = panel->CompassScale();
        const double weight = panel->Settings().AvFactor;
        const auto dataLines = DataLog().size();
        Edit(c.box, c.bad);
        for (int swing = 0; swing < 3; ++swing) MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        ASSERT_EQ(view.Errors.size(), 1u) << "once per edit, not once per cycle";
        EXPECT_NE(view.Errors[0].find(BoxCaption(c.box)), std::string::npos) << view.Errors[0];
        EXPECT_NE(view.Errors[0].find(c.bad), std::string::npos) << view.Errors[0];
        EXPECT_EQ(panel->CompassScale(), scale);
        EXPECT_EQ(panel->Settings().AvFactor, weight);
        EXPECT_EQ(DataLog().size(), dataLines + 3) << "data lines keep coming";
        // Back to a good value, then the same typo again: reported again.
        Edit(c.box, c.good);
        MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        Edit(c.box, c.bad);
        MeasuredHalfSwing({0, 0}, {0.4, 0}, {0.3, 0});
        EXPECT_EQ(view.Errors.size(), 2u);
    }
}

TEST_F(AnalysisTest, TheExtremeScalesTakenDrawWithoutOverflow) {
    // A position is at most 1 and averages with weights of 0..100 % stay
    // within it, so a million pixels per unit fits every mark.
    for (const char* scale : {"1000000", "-1000000"}) {
        SCOPED_TRACE(scale);
        Scale(scale);
        Weight("100");
        Read(128, 128, 255, 0);  // east-west 1.0
        EXPECT_NO_THROW(Sample(false, false));
        EXPECT_EQ(panel->CompassScale(), std::stoi(scale));
        EXPECT_NO_THROW(MeasuredHalfSwing({0, 1}, {1, 0}, {0.9, 0}));
        EXPECT_TRUE(view.Errors.empty());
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

class AnalysisEllipseTest : public CoreRun, public testing::WithParamInterface<Orbit> {};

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
    Talk();
    const double T = 4.037;  // s; not a whole number of samples, so the
                             // sampling phase drifts from swing to swing
    const double dt = 0.1;   // one status per exchange cycle
    const double w = 2 * Pi / T;
    const double th = o.axisDegrees * Pi / 180;
    const double uEW = std::cos(th), uNS = std::sin(th);
    const double vEW = -std::sin(th), vNS = std::cos(th);
    const auto crossing = [](double phi) { return static_cast<long>(std::floor((phi - Pi / 2) / Pi)); };
    // Sensor model: N = 128 + k, S = 128 - k with k = round(128 y), so the
    // analysis sees y quantised to k / 128.
    const auto sensors = [](double y) {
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
        Cycle({d});
    }
    ASSERT_TRUE(view.Errors.empty()) << view.Errors.front();
    EXPECT_GE(markedPasses, swings - 1);
    EXPECT_EQ(DataLog().size(), linesBefore + static_cast<std::size_t>(markedPasses));  // one record per full swing

    const SwingFigures& s = panel->Swing();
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
    double angleError = s.PrecessionAngle_Degrees - o.axisDegrees;
    angleError = std::remainder(angleError, 360.0);
    EXPECT_LE(std::abs(angleError), angleTol) << "angle " << s.PrecessionAngle_Degrees;
    EXPECT_NEAR(std::stod(Box(TBox::TbxPrecessionAngle)), s.PrecessionAngle_Degrees, 0.05);

    // Long axis: the largest sample before the detecting one lies within
    // two steps of the peak (one when no quantisation ends the search early).
    const double longLow = o.A * std::cos(2 * wD) - e, longHigh = o.A + e;
    EXPECT_GE(s.EllipseLongAxis, longLow);
    EXPECT_LE(s.EllipseLongAxis, longHigh);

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
    EXPECT_EQ(s.EllipseShortAxis > 0 ? 1 : -1, sign) << "short axis " << s.EllipseShortAxis;
    EXPECT_GE(std::abs(s.EllipseShortAxis), shortLow);
    EXPECT_LE(std::abs(s.EllipseShortAxis), shortHigh);
    EXPECT_EQ(s.EllipseRatio_Percent > 0 ? 1 : -1, sign);
    // Millimetres: the set point over a long axis within the bounds above.
    EXPECT_EQ(s.EllipseShortAxis_mm > 0 ? 1 : -1, sign);
    EXPECT_GE(std::abs(s.EllipseShortAxis_mm), shortLow * 230 / longHigh);
    EXPECT_LE(std::abs(s.EllipseShortAxis_mm), shortHigh * 230 / longLow);
}

INSTANTIATE_TEST_SUITE_P(Analysis, AnalysisEllipseTest,
                         testing::Values(Orbit{"Counterclockwise30", 30, 0.6, 0.06},
                                         Orbit{"Clockwise30", 30, 0.6, -0.06},
                                         Orbit{"Counterclockwise240", -120, 0.5, 0.08},
                                         Orbit{"ClockwiseNearWest", 175, 0.6, -0.04}),
                         [](const testing::TestParamInfo<Orbit>& p) { return std::string(p.param.name); });

}  // namespace
