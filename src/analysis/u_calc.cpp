#include "u_calc.h"

#include "u_compass.h"
#include "u_flags.h"
#include "u_logging.h"
#include "u_main.h"
#include "u_messages.h"
#include "u_numstrings.h"
#include "u_parameters.h"

#include <cmath>
#include <numbers>

SwingFigures Swing;

namespace {

constexpr int CalibrationLeft = 520;
constexpr int CompassTop = 3;
constexpr int CompassSize = 330;

}  // namespace

void ProcessHallData() {
    SwingFigures& s = Swing;
    const ControllerStatus& c = Controller;
    TFrmMain& f = *FrmMain;
    TCompass& compass = *Compass;

    // 1. Averaging weight, read every cycle and not limited.
    s.AvFactor = FIVal(BoxText(f.TbxAverageFactor_Percent)) / 100.0;

    // 2. Calibration view: the raw readings as four squares on their axes.
    if (Flags.CalibrateHallSensors) {
        s.CalibrationScale = Flags.Enlarge ? 10 : 2;
        if (!Flags.Persistence) compass.Init(&f.SurfaceCanvas(), CalibrationLeft, CompassTop, CompassSize);
        const std::int32_t k = s.CalibrationScale;
        compass.PlotFilledBox(k * (c.AdcHallEast - 128), 0, 3, clYellow);
        compass.PlotFilledBox(-k * (c.AdcHallWest - 128), 0, 3, clRed);
        compass.PlotFilledBox(0, k * (c.AdcHallNorth - 128), 3, clFuchsia);
        compass.PlotFilledBox(0, -k * (c.AdcHallSouth - 128), 3, clAqua);
        return;
    }

    // 3. Position from opposite sensors; a pair summing to 0 keeps its value.
    const int sumNS = c.AdcHallNorth + c.AdcHallSouth;
    const int sumEW = c.AdcHallEast + c.AdcHallWest;
    if (sumNS > 0) s.PosNS = static_cast<double>(c.AdcHallNorth - c.AdcHallSouth) / static_cast<double>(sumNS);
    if (sumEW > 0) s.PosEW = static_cast<double>(c.AdcHallEast - c.AdcHallWest) / static_cast<double>(sumEW);

    // 4.
    SetBoxText(f.TbxPosNS, FmtFixed(s.PosNS, 5, 3));
    SetBoxText(f.TbxPosEW, FmtFixed(s.PosEW, 5, 3));

    // 5.
    s.CompassScale = FIVal(BoxText(f.TbxCompassScale));
    const auto P = [&](double v) { return RoundToInt32(v * s.CompassScale); };

    // 6. Without persistence only the previous dot is erased.
    if (!Flags.Persistence) {
        compass.PlotPoint(P(s.PrevPosEW), P(s.PrevPosNS), 1, clBlack);
        compass.Redraw();
    }

    // 7. - 8.
    compass.PlotPoint(P(s.PosEW), P(s.PosNS), 1, c.HalfSwing ? clAqua : clWhite);
    s.PrevPosNS = s.PosNS;
    s.PrevPosEW = s.PosEW;

    // 9. Rim marks.
    if (Flags.PlotRim_1 && c.SeenRim_1) compass.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);
    if (Flags.PlotRim_2 && c.SeenRim_2) compass.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);

    // 10. The ellipse is measured in the marked half swing only.
    if (!c.HalfSwing) return;

    // 11. A centre pass opens a measured half swing.
    if (c.SeenCenter) {
        s.PrevDistanceSquared = 0;
        s.FoundFarest = false;
        s.HaveFirst = false;
    }

    // 12. Far point: the first sample closer than the running maximum.
    if (!s.FoundFarest) {
        s.DistanceSquared = s.PosNS * s.PosNS + s.PosEW * s.PosEW;
        if (s.DistanceSquared >= s.PrevDistanceSquared) {
            s.PrevDistanceSquared = s.DistanceSquared;
        } else {
            s.FoundFarest = true;
            s.AvFarestPosNS = s.PosNS * s.AvFactor + (1 - s.AvFactor) * s.AvFarestPosNS;
            s.AvFarestPosEW = s.PosEW * s.AvFactor + (1 - s.AvFactor) * s.AvFarestPosEW;
            compass.PlotFilledBox(P(s.AvFarestPosEW), P(s.AvFarestPosNS), 2, clAqua);
            SetBoxText(f.TbxFarestNS, FmtFixed(s.AvFarestPosNS, 5, 3));
            SetBoxText(f.TbxFarestEW, FmtFixed(s.AvFarestPosEW, 5, 3));
            s.PrecessionAngle_Radians = std::atan2(s.AvFarestPosNS, s.AvFarestPosEW);
            s.PrecessionAngle_Degrees = s.PrecessionAngle_Radians * 180 / std::numbers::pi;
            SetBoxText(f.TbxPrecessionAngle, FmtFixed(s.PrecessionAngle_Degrees, 5, 1));
            compass.PlotAngleMarker(s.PrecessionAngle_Degrees, clRed);
            s.EllipseLongAxis = std::sqrt(s.PrevDistanceSquared);
            SetBoxText(f.TbxEllipseLongAxis, FmtFixed(s.EllipseLongAxis, 5, 3));
            if (s.EllipseLongAxis > 1e-8) s.EllipseCalibrationFactor = Parameters.SetPoint_Amplitude_mm / s.EllipseLongAxis;
        }
    }

    // 13. Centre-pass point: the short axis, across the long axis.
    if (!s.HaveFirst) {
        s.HaveFirst = true;
        s.AvShortAxisNS = s.PosNS * s.AvFactor + (1 - s.AvFactor) * s.AvShortAxisNS;
        s.AvShortAxisEW = s.PosEW * s.AvFactor + (1 - s.AvFactor) * s.AvShortAxisEW;
        s.EllipseShortAxis = std::sqrt(s.AvShortAxisNS * s.AvShortAxisNS + s.AvShortAxisEW * s.AvShortAxisEW);
        compass.PlotFilledBox(P(s.PosEW), P(s.PosNS), 2, clLime);
        Rotate(s.AvShortAxisEW, s.AvShortAxisNS, -s.PrecessionAngle_Radians, s.RotX, s.RotY);
        compass.PlotPoint(P(s.RotX), P(s.RotY), 1, clRed);
        if (s.RotY > 0) s.EllipseShortAxis = -s.EllipseShortAxis;
        // The long axis is that of the preceding measured half swing; before
        // the first one it is 0 and the ratio is infinite or not a number.
        s.EllipseRatio_Percent = 100 * s.EllipseShortAxis / s.EllipseLongAxis;
        SetBoxText(f.TbxEllipseRatio_Percent, FmtFixed(s.EllipseRatio_Percent, 5, 2));
        s.EllipseShortAxis_mm = s.EllipseShortAxis * s.EllipseCalibrationFactor;
        SetBoxText(f.TbxEllipseShortAxis, FmtFixed(s.EllipseShortAxis_mm, 6, 2));
    }

    // 14. One data-log record per full swing.
    if (c.SeenCenter) LogData();
}
