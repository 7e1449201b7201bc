// Swing analysis: the bob's position from the four Hall sensors, the swing
// ellipse measured in the half swing the controller marks, and the
// precession angle of its long axis. A computation only: the status just
// decoded, the settings and the figures carried from earlier statuses go
// in, the new figures and what changed come out. The panel draws and fills
// its boxes from them.
#pragma once

#include "link/u_messages.h"

#include <cstdint>

namespace vantorel {

// The figures, carried from one status datagram to the next.
struct SwingFigures {
    // The bob's position: opposite sensors' difference over their sum.
    double PosNS = 0, PosEW = 0;
    // The far point's search in the marked half swing.
    double DistanceSquared = 0, PrevDistanceSquared = 0;
    bool FoundFarest = false;
    bool HaveFirst = false;  // the centre-pass point of this half swing is taken
    // Running averages of the far point and of the centre-pass point.
    double AvFarestPosNS = 0, AvFarestPosEW = 0;
    double AvShortAxisNS = 0, AvShortAxisEW = 0;
    double EllipseLongAxis = 0;
    double EllipseShortAxis = 0;
    double EllipseRatio_Percent = 0;
    double EllipseCalibrationFactor = 0;
    double EllipseShortAxis_mm = 0;
    double PrecessionAngle_Radians = 0;
    double PrecessionAngle_Degrees = 0;
    // The centre-pass point turned into the frame of the long axis.
    double RotX = 0, RotY = 0;
};

// The ranges the averaging weight and the compass scale take. A weight
// outside 0..100 % makes the leaky average run away; a scale beyond a
// million pixels per unit shows nothing but lets the marks' pixels overflow.
inline constexpr std::int32_t MinAverageFactor_Percent = 0;
inline constexpr std::int32_t MaxAverageFactor_Percent = 100;
inline constexpr std::int32_t MaxCompassScale = 1000000;
// What the operator's averaging weight (Average %) and compass scale start
// with.
inline constexpr std::int32_t DefaultAverageFactor_Percent = 20;
inline constexpr std::int32_t DefaultCompassScale = 450;

// What the analysis takes from the operator.
struct SwingSettings {
    // The calibration view: the raw readings are shown, nothing is measured.
    bool CalibrateHallSensors = false;
    std::uint16_t SetPoint_Amplitude_mm = 0;  // calibrates the long axis
    double AvFactor = DefaultAverageFactor_Percent / 100.0;  // the running averages' weight, 0..1
};

// What one status did to the figures.
struct SwingStep {
    bool Calibration = false;   // the calibration view: nothing measured
    bool FarPoint = false;      // far point, long axis and precession angle are new
    bool CentrePoint = false;   // the centre-pass point, short axis and ratio are new
    // The centre pass that opens a marked half swing: a full swing is
    // measured and its data-log line is due.
    bool SwingComplete = false;
};

// Turns (X, Y) counterclockwise by Angle radians.
void Rotate(double X, double Y, double Angle, double& XRotated, double& YRotated);

// Analyses the Hall readings of the status datagram just decoded: the bob's
// position, and in the half swing the controller marks, the far point, the
// precession angle and the short axis.
SwingStep ProcessHallData(SwingFigures& Swing, const ControllerStatus& Controller, const SwingSettings& Settings);

}  // namespace vantorel
