#include "u_calc.h"

#include "u_errors.h"
#include "u_numstrings.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int CalibrationLeft = 520;
constexpr int CompassTop = 3;
constexpr int CompassSize = 330;

// Takes the value of a box the analysis reads every cycle. A text that is no
// number or lies outside lo..hi is reported once (until the operator edits
// the box) and Value keeps the last good value. Returns whether the text
// was taken.
bool TakeOperatorBox(TPanelView& view, TBox box, const char* label, std::int32_t lo, std::int32_t hi,
                     std::int32_t& value, std::string& refused) {
    const std::string text = view.BoxText(box);
    if (!refused.empty() && text == refused) return false;
    bool ok = true;
    std::int32_t v = 0;
    try {
        v = FIVal(text);
    } catch (const RangeError&) {
        ok = false;
    }
    ok = ok && v >= lo && v <= hi;
    if (ok) {
        refused.clear();
        value = v;
        return true;
    }
    refused = text;
    view.ReportError(std::string(label) + " (" + BoxName(box) + ") = \"" + text.substr(0, 40) + "\" is outside " +
                     std::to_string(lo) + ".." + std::to_string(hi) + "; " + std::to_string(value) +
                     " stays in force");
    return false;
}

}  // namespace

bool ProcessHallData(SwingFigures& s, const ControllerStatus& c, const SwingOptions& o, TCompass& compass,
                     TPanelView& view) {
    // Averaging weight, read every cycle.
    std::int32_t weight = static_cast<std::int32_t>(std::lround(s.AvFactor * 100));
    if (TakeOperatorBox(view, TBox::TbxAverageFactor_Percent, "Average %", MinAverageFactor_Percent,
                        MaxAverageFactor_Percent, weight, s.RefusedAverageFactor))
        s.AvFactor = weight / 100.0;

    // Calibration view: the raw readings as four squares on their axes.
    if (o.CalibrateHallSensors) {
        s.CalibrationScale = o.Enlarge ? 10 : 2;
        if (!o.Persistence) compass.Init(&view.CompassCanvas(), CalibrationLeft, CompassTop, CompassSize);
        const std::int32_t k = s.CalibrationScale;
        compass.PlotFilledBox(k * (c.AdcHallEast - 128), 0, 3, clYellow);
        compass.PlotFilledBox(-k * (c.AdcHallWest - 128), 0, 3, clRed);
        compass.PlotFilledBox(0, k * (c.AdcHallNorth - 128), 3, clFuchsia);
        compass.PlotFilledBox(0, -k * (c.AdcHallSouth - 128), 3, clAqua);
        return false;
    }

    // Position from opposite sensors; a pair summing to 0 keeps its value.
    const int sumNS = c.AdcHallNorth + c.AdcHallSouth;
    const int sumEW = c.AdcHallEast + c.AdcHallWest;
    if (sumNS > 0) s.PosNS = static_cast<double>(c.AdcHallNorth - c.AdcHallSouth) / static_cast<double>(sumNS);
    if (sumEW > 0) s.PosEW = static_cast<double>(c.AdcHallEast - c.AdcHallWest) / static_cast<double>(sumEW);

    view.SetBoxText(TBox::TbxPosNS, FmtFixed(s.PosNS, 5, 3));
    view.SetBoxText(TBox::TbxPosEW, FmtFixed(s.PosEW, 5, 3));

    // Compass scale, read every cycle: pixels per unit of position.
    TakeOperatorBox(view, TBox::TbxCompassScale, "Compass Scale", -MaxCompassScale, MaxCompassScale,
                    s.CompassScale, s.RefusedCompassScale);
    const auto P = [&](double v) { return RoundToInt32(v * s.CompassScale); };

    // Without persistence only the previous dot is erased.
    if (!o.Persistence) {
        compass.PlotPoint(P(s.PrevPosEW), P(s.PrevPosNS), 1, clBlack);
        compass.Redraw();
    }

    // The bob's dot, aqua in the marked half swing.
    compass.PlotPoint(P(s.PosEW), P(s.PosNS), 1, c.HalfSwing ? clAqua : clWhite);
    s.PrevPosNS = s.PosNS;
    s.PrevPosEW = s.PosEW;

    // Rim marks.
    if (o.PlotRim_1 && c.SeenRim_1) compass.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);
    if (o.PlotRim_2 && c.SeenRim_2) compass.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);

    // The ellipse is measured in the marked half swing only.
    if (!c.HalfSwing) return false;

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
            s.FoundFarest = true;
            s.AvFarestPosNS = s.PosNS * s.AvFactor + (1 - s.AvFactor) * s.AvFarestPosNS;
            s.AvFarestPosEW = s.PosEW * s.AvFactor + (1 - s.AvFactor) * s.AvFarestPosEW;
            compass.PlotFilledBox(P(s.AvFarestPosEW), P(s.AvFarestPosNS), 2, clAqua);
            view.SetBoxText(TBox::TbxFarestNS, FmtFixed(s.AvFarestPosNS, 5, 3));
            view.SetBoxText(TBox::TbxFarestEW, FmtFixed(s.AvFarestPosEW, 5, 3));
            s.PrecessionAngle_Radians = std::atan2(s.AvFarestPosNS, s.AvFarestPosEW);
            s.PrecessionAngle_Degrees = s.PrecessionAngle_Radians * 180 / std::numbers::pi;
            view.SetBoxText(TBox::TbxPrecessionAngle, FmtFixed(s.PrecessionAngle_Degrees, 5, 1));
            compass.PlotAngleMarker(s.PrecessionAngle_Degrees, clRed);
            s.EllipseLongAxis = std::sqrt(s.PrevDistanceSquared);
            view.SetBoxText(TBox::TbxEllipseLongAxis, FmtFixed(s.EllipseLongAxis, 5, 3));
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
        s.HaveFirst = true;
        s.AvShortAxisNS = s.PosNS * s.AvFactor + (1 - s.AvFactor) * s.AvShortAxisNS;
        s.AvShortAxisEW = s.PosEW * s.AvFactor + (1 - s.AvFactor) * s.AvShortAxisEW;
        Rotate(s.AvShortAxisEW, s.AvShortAxisNS, -s.PrecessionAngle_Radians, s.RotX, s.RotY);
        s.EllipseShortAxis = std::abs(s.RotY);
        compass.PlotFilledBox(P(s.PosEW), P(s.PosNS), 2, clLime);
        compass.PlotPoint(P(s.RotX), P(s.RotY), 1, clRed);
        if (s.RotY > 0) s.EllipseShortAxis = -s.EllipseShortAxis;
        // The long axis is that of the preceding measured half swing; before
        // the first one it is 0 and the ratio is infinite or not a number.
        s.EllipseRatio_Percent = 100 * s.EllipseShortAxis / s.EllipseLongAxis;
        view.SetBoxText(TBox::TbxEllipseRatio_Percent, FmtFixed(s.EllipseRatio_Percent, 5, 2));
        s.EllipseShortAxis_mm = s.EllipseShortAxis * s.EllipseCalibrationFactor;
        view.SetBoxText(TBox::TbxEllipseShortAxis, FmtFixed(s.EllipseShortAxis_mm, 6, 2));
    }

    // One data-log record per full swing.
    return c.SeenCenter;
}
