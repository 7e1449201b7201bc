// Swing analysis: the bob's position from the four Hall sensors, the swing
// ellipse measured in the half swing the controller marks, and the
// precession angle of its long axis.
#pragma once

#include "u_compass.h"
#include "u_messages.h"
#include "u_view.h"

#include <cstdint>
#include <string>

struct SwingFigures {
    double PosNS = 0, PosEW = 0;
    double PrevPosNS = 0, PrevPosEW = 0;
    double DistanceSquared = 0, PrevDistanceSquared = 0;
    bool FoundFarest = false;
    bool HaveFirst = false;
    double AvFarestPosNS = 0, AvFarestPosEW = 0;
    double AvShortAxisNS = 0, AvShortAxisEW = 0;
    double EllipseLongAxis = 0;
    double EllipseShortAxis = 0;
    double EllipseRatio_Percent = 0;
    double EllipseCalibrationFactor = 0;
    double EllipseShortAxis_mm = 0;
    double PrecessionAngle_Radians = 0;
    double PrecessionAngle_Degrees = 0;
    // Compass scale and averaging weight in force: read from their boxes every
    // cycle; a text that cannot be taken is reported once per edit and the
    // last good value stays.
    std::int32_t CompassScale = 450;
    double AvFactor = 0.2;
    std::string RefusedCompassScale;  // the refused text, until the box changes
    std::string RefusedAverageFactor;
    std::int32_t CalibrationScale = 0;
    // Per-cycle values, kept for inspection.
    double RotX = 0, RotY = 0;
};

// What the analysis takes from the operator besides the two boxes it reads
// every cycle (averaging weight, compass scale).
// The ranges the two boxes take. A weight outside 0..100 % makes the leaky
// average run away; a scale beyond a million pixels per unit shows nothing
// but lets the marks' pixels overflow.
inline constexpr std::int32_t MinAverageFactor_Percent = 0;
inline constexpr std::int32_t MaxAverageFactor_Percent = 100;
inline constexpr std::int32_t MaxCompassScale = 1000000;

struct SwingOptions {
    bool CalibrateHallSensors = false;
    bool Enlarge = false;
    bool Persistence = false;
    bool PlotRim_1 = false;
    bool PlotRim_2 = false;
    std::uint16_t SetPoint_Amplitude_mm = 0;  // calibrates the long axis
};

// Analyses the Hall readings of the status datagram just decoded: the bob's
// position on the compass, and in the half swing the controller marks, the
// far point, the precession angle and the short axis. Returns true at the
// centre pass that opens a marked half swing: a full swing is measured and
// its data-log line is due.
bool ProcessHallData(SwingFigures& Swing, const ControllerStatus& Controller, const SwingOptions& Options,
                     TCompass& Compass, TPanelView& View);
