#include "analysis/u_calc.h"

#include <cmath>
#include <numbers>

namespace vantorel {

void Rotate(double X, double Y, double Angle, double& XRotated, double& YRotated) {
    const long double a = Angle;
    const double s = static_cast<double>(std::sin(a));
    const double c = static_cast<double>(std::cos(a));
    XRotated = X * c - Y * s;
    YRotated = X * s + Y * c;
}

SwingStep ProcessHallData(SwingFigures& s, const ControllerStatus& c, const SwingSettings& o) {
    SwingStep step;
    if (o.CalibrateHallSensors) {
        step.Calibration = true;
        return step;
    }

    // Position from opposite sensors; a pair summing to 0 keeps its value.
    const int sumNS = c.AdcHallNorth + c.AdcHallSouth;
    const int sumEW = c.AdcHallEast + c.AdcHallWest;
    if (sumNS > 0) s.PosNS = static_cast<double>(c.AdcHallNorth - c.AdcHallSouth) / static_cast<double>(sumNS);
    if (sumEW > 0) s.PosEW = static_cast<double>(c.AdcHallEast - c.AdcHallWest) / static_cast<double>(sumEW);

    // The ellipse is measured in the marked half swing only.
    if (!c.HalfSwing) return step;

    // A centre pass opens a measured half swing.
    if (c.SeenCenter) {
        s.PrevDistanceSquared = 0;
        s.FoundFarest = false;
        s.HaveFirst = false;
    }

    // Far point: the first sample closer than the running maximum.
    if (!s.FoundFarest) {
        s.DistanceSquared = s.PosNS * s.PosNS + s.PosEW * s.PosEW;
        if (s.DistanceSquared >= s.PrevDistanceSquared) {
            s.PrevDistanceSquared = s.DistanceSquared;
        } else {
            step.FarPoint = true;
            s.FoundFarest = true;
            s.AvFarestPosNS = s.PosNS * o.AvFactor + (1 - o.AvFactor) * s.AvFarestPosNS;
            s.AvFarestPosEW = s.PosEW * o.AvFactor + (1 - o.AvFactor) * s.AvFarestPosEW;
            s.PrecessionAngle_Radians = std::atan2(s.AvFarestPosNS, s.AvFarestPosEW);
            s.PrecessionAngle_Degrees = s.PrecessionAngle_Radians * 180 / std::numbers::pi;
            s.EllipseLongAxis = std::sqrt(s.PrevDistanceSquared);
            if (s.EllipseLongAxis > 1e-8) s.EllipseCalibrationFactor = o.SetPoint_Amplitude_mm / s.EllipseLongAxis;
        }
    }

    // Centre-pass point: the short axis. The point is the first sample after
    // the pass, taken 0 to 100 ms after it, by when the bob has run up to a
    // sixth of the long axis along it. Turned into the frame of the long axis
    // (the long axis along x), that run is its x and drops out; its y, the
    // offset across the long axis, is the short semi-axis (cos 9 degrees of
    // it at worst, 100 ms of a 4 s swing). A point on the counterclockwise
    // side of the long axis gives a negative short axis.
    if (!s.HaveFirst) {
        step.CentrePoint = true;
        s.HaveFirst = true;
        s.AvShortAxisNS = s.PosNS * o.AvFactor + (1 - o.AvFactor) * s.AvShortAxisNS;
        s.AvShortAxisEW = s.PosEW * o.AvFactor + (1 - o.AvFactor) * s.AvShortAxisEW;
        Rotate(s.AvShortAxisEW, s.AvShortAxisNS, -s.PrecessionAngle_Radians, s.RotX, s.RotY);
        s.EllipseShortAxis = std::abs(s.RotY);
        if (s.RotY > 0) s.EllipseShortAxis = -s.EllipseShortAxis;
        // The long axis is that of the preceding measured half swing; before
        // the first one it is 0 and the ratio is infinite or not a number.
        s.EllipseRatio_Percent = 100 * s.EllipseShortAxis / s.EllipseLongAxis;
        s.EllipseShortAxis_mm = s.EllipseShortAxis * s.EllipseCalibrationFactor;
    }

    // One data-log record per full swing.
    step.SwingComplete = c.SeenCenter;
    return step;
}

}  // namespace vantorel
