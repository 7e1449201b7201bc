/*
 * Turns the panel's events into calls on the view, the compass and the time display, reading the
 * panel state but never changing it. A decoded status fills the status boxes and, on a centre
 * pass, adds a sample to the traces; the lamps and the compass follow from events of their own.
 * The compass gets its canvas and place from Init, which runs when talking starts or stops, when
 * the operator clears it, and for calibration readings without persistence. One flag, decoded_,
 * carries over between events: a decoded status sets it, and the next sent command uses and clears
 * it.
 */
#include "panel/u_presenter.h"

#include "panel/u_parameters.h"
#include "records/u_numstrings.h"
#include "records/u_version.h"

#include <cmath>
#include <span>

namespace vantorel {
namespace {

// A figure in a box: "-" while it cannot be computed (no long axis yet).
std::string FmtFigure(double value, int width, int decimals) {
    // NaN and infinity both become a dash padded to the same width, so the box keeps its
    // alignment.
    return std::isfinite(value) ? FmtFixed(value, width, decimals) : PadLeft("-", width);
}

// The time display's traces, each with the check box that shows it.
constexpr TCheck TraceChecks[] = {TCheck::CbxShowTdiff,           TCheck::CbxShowAC,
                                  TCheck::CbxShowARim,            TCheck::CbxShowPrecessionAngle,
                                  TCheck::CbxShowShortAxis,       TCheck::CbxShowWidthDrive};

}  // namespace

// The view is kept by reference here and by pointer in linGraph_, so it must outlive the
// presenter. All traces start shown, until TracesShown first copies the check boxes.
TPresenter::TPresenter(TPanelView& View, TClock Clock) : view_(View), clock_(std::move(Clock)) {
    linGraph_.View = &view_;
    for (bool& shown : linGraph_.Shown) shown = true;
}

void TPresenter::TracesShown(const PanelState& State) {
    // A trace's number is its position in TraceChecks, so that table must keep the order in which
    // the time display numbers its traces.
    for (std::size_t i = 0; i < std::size(TraceChecks); ++i) linGraph_.Shown[i] = State.Checked(TraceChecks[i]);
}

void TPresenter::RefreshTimeDisplay(const PanelState& State) {
    // The check boxes are copied first so that the redraw uses the current choice of traces.
    TracesShown(State);
    LinGraph_Init(linGraph_);
    LinGraph_Refresh(linGraph_);
}

void TPresenter::InitCompass() { compass_.Init(&view_.CompassCanvas(), CompassLeft, CompassTop, CompassSize); }

void TPresenter::OnStarted(const Started& e) {
    view_.SetTitle(std::string(Title) + VersionString);
    view_.SetBoxText(TBox::TbxArduinoIP, e.State.Link.ArduinoIP);
}

void TPresenter::OnParametersShown(const ParametersShown& e) { WriteParametersToTextBoxes(view_, e.State.Parameters); }

void TPresenter::OnSettingsApplied(const SettingsApplied& e) {
    WriteParametersToTextBoxes(view_, e.State.Parameters);
    // Each table entry pairs a check box with a member of the settings, so a new entry is shown
    // without a change here.
    for (const SettingsCheck& c : SettingsChecks) view_.SetChecked(c.Check, e.Settings.*c.Field);
    view_.SetBoxText(TBox::TbxAverageFactor_Percent, e.Settings.AverageFactor_Percent);
    view_.SetBoxText(TBox::TbxCompassScale, e.Settings.CompassScale);
}

void TPresenter::OnBoxMarked(const BoxMarked& e) { view_.SetBoxMarked(e.Box, e.Marked); }

void TPresenter::OnNewFiles(const NewFiles& e) { view_.SetBoxText(TBox::TbxLogFileName, e.Base); }

void TPresenter::OnCycleStart(const CycleStart& e) {
    view_.SetBoxText(TBox::TbxCurrentTime, TimeText_HMS(e.TimeOfDay));
}

void TPresenter::OnReceived(const Received& e) {
    const LinkState& link = e.State.Link;
    // The first byte of the message is its length. It gets a box of its own, and the byte view
    // starts at the byte after it.
    const int length = link.InMessage[0];
    view_.SetBoxText(TBox::TbxInMessageLength, FmtInt(length, 3));
    view_.SetBoxText(TBox::TbxInMessage, BytesView(std::span(link.InMessage).subspan(1), length));
}

void TPresenter::OnStatusDecoded(const StatusDecoded& e) {
    const ControllerStatus& c = e.State.Controller;
    ShowStatus(c);
    // A centre pass: a sample for the time display and a memo line.
    if (c.SeenCenter) {
        const SwingFigures& s = e.State.Swing;
        // Copied again at each centre pass, so a check box changed since the last one already
        // counts for this sample.
        TracesShown(e.State);
        LinGraph_Update(linGraph_, LinGraphSample{c.TPassCenterDiff, c.APeakCenter, c.AmplitudeFromRim_mm,
                                                  s.PrecessionAngle_Degrees, s.EllipseShortAxis_mm,
                                                  c.UseMinimalDriveWidth, c.UseMaximalDriveWidth});
        if (e.State.Checked(TCheck::CbxMemo))
            view_.AppendMemoLine(" " + FmtInt(c.TPassCenter, 5) + " " + FmtInt(c.TPassCenterDiff, 5) + " ");
    }
    // Tells OnCommandSent that the message count belongs to a decoded status.
    decoded_ = true;
}

void TPresenter::ShowStatus(const ControllerStatus& c) {
    TPanelView& v = view_;
    v.SetBoxText(TBox::TbxFirmwareVersion, FmtInt(c.FirmwareVersionNumber, 6));
    v.SetBoxText(TBox::TbxStatus, FmtInt(c.Status, 6));
    v.SetBoxText(TBox::TbxTPassCenter, FmtInt(c.TPassCenter, 6));
    v.SetBoxText(TBox::TbxAdcCenter, FmtInt(c.AdcCenter, 3));
    v.SetBoxText(TBox::TbxPeakCenter, FmtInt(c.APeakCenter, 3));
    v.SetBoxText(TBox::TbxTPassRim_1, FmtInt(c.TPassRim_1, 6));
    v.SetBoxText(TBox::TbxTPassRim_2, FmtInt(c.TPassRim_2, 6));
    v.SetBoxText(TBox::TbxAdcRim, FmtInt(c.AdcRim, 3));
    v.SetBoxText(TBox::TbxPeakRim_1, FmtInt(c.APeakRim_1, 3));
    v.SetBoxText(TBox::TbxPeakRim_2, FmtInt(c.APeakRim_2, 3));
    v.SetBoxText(TBox::TbxNorth, FmtInt(c.AdcHallNorth, 3));
    v.SetBoxText(TBox::TbxSouth, FmtInt(c.AdcHallSouth, 3));
    v.SetBoxText(TBox::TbxEast, FmtInt(c.AdcHallEast, 3));
    v.SetBoxText(TBox::TbxWest, FmtInt(c.AdcHallWest, 3));
    v.SetBoxText(TBox::TbxAmplitudeFromRim_mm, FmtInt(c.AmplitudeFromRim_mm, 3));
    v.SetBoxText(TBox::TbxV24Raw, FmtInt(c.AdcV24Raw, 3));
    v.SetBoxText(TBox::TbxV24Cal, FmtFixed(c.V24Cal, 5, 3));
    // Millivolts are shown as volts: 12345 mV becomes 12.345. Dividing by 1000.0 rather than 1000
    // keeps the decimals.
    v.SetBoxText(TBox::TbxBatteryVoltage_Volt, FmtFixed(c.BatteryVoltage_mV / 1000.0, 5, 3));
    v.SetBoxText(TBox::TbxBatteryCurrent_mA, FmtInt(c.BatteryCurrent_mA, 5));
}

// Lamps: all thirteen, every time; red when set, lime when clear.
void TPresenter::ShowLamps(const ControllerStatus& c) {
    for (const StatusLamp& l : StatusLamps) view_.SetLamp(l.Lamp, l.Set(c) ? clRed : clLime);
}

void TPresenter::GreyLamps() {
    for (const StatusLamp& l : StatusLamps) view_.SetLamp(l.Lamp, clGray);
}

// The compass and the boxes of the swing analysis: the bob's dot, the rim
// marks, the far point with the precession angle's marker, the centre-pass
// point with its turned twin, in the order they were found.
void TPresenter::OnHallAnalysed(const HallAnalysed& e) {
    TPanelView& v = view_;
    const PanelState& state = e.State;
    const ControllerStatus& c = state.Controller;
    const SwingFigures& s = state.Swing;
    // Calibration shows raw readings only and returns early, so the position boxes and the swing's
    // marks stay as they were.
    if (e.Step.Calibration) {
        // The raw readings as four squares on their axes.
        const std::int32_t k = state.Checked(TCheck::CbxEnlarge) ? 10 : 2;
        // Starting the compass afresh for each reading removes the previous squares. With
        // persistence they pile up on the picture already there.
        if (!state.Checked(TCheck::CbxPersistence))
            compass_.Init(&v.CompassCanvas(), CalibrationLeft, CompassTop, CompassSize);
        // A reading of 128 lies at the centre, and k is the number of pixels per step: 138 gives
        // 20, or 100 when enlarged. West and south are negated so that a rising reading moves
        // outwards on its own side.
        compass_.PlotFilledBox(k * (c.AdcHallEast - 128), 0, 3, clYellow);
        compass_.PlotFilledBox(-k * (c.AdcHallWest - 128), 0, 3, clRed);
        compass_.PlotFilledBox(0, k * (c.AdcHallNorth - 128), 3, clFuchsia);
        compass_.PlotFilledBox(0, -k * (c.AdcHallSouth - 128), 3, clAqua);
        return;
    }
    v.SetBoxText(TBox::TbxPosNS, FmtFigure(s.PosNS, 5, 3));
    v.SetBoxText(TBox::TbxPosEW, FmtFigure(s.PosEW, 5, 3));

    // Pixels per unit of position.
    const auto P = [&](double value) { return RoundToInt32(value * state.CompassScale); };

    // Without persistence only the previous dot is erased.
    if (!state.Checked(TCheck::CbxPersistence)) {
        // The old dot is painted over at the place it had under the current scale. Redraw comes
        // between the erasing and the new dot, so it cannot cover the new one.
        compass_.PlotPoint(P(e.PrevPosEW), P(e.PrevPosNS), 1, clBlack);
        compass_.Redraw();
    }
    // The bob's dot, aqua in the marked half swing.
    compass_.PlotPoint(P(s.PosEW), P(s.PosNS), 1, c.HalfSwing ? clAqua : clWhite);

    // Rim marks.
    if (state.Checked(TCheck::CbxPlotRim_1) && c.SeenRim_1) compass_.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);
    // The circle uses the bob's position in this same status, so it is drawn only when this status
    // reports the rim pass.
    if (state.Checked(TCheck::CbxPlotRim_2) && c.SeenRim_2) compass_.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);

    // These boxes are written only when a far point was found, so between far points they keep the
    // last figures. The square marks the averaged far point, not the bob's present position.
    if (e.Step.FarPoint) {
        compass_.PlotFilledBox(P(s.AvFarestPosEW), P(s.AvFarestPosNS), 2, clAqua);
        v.SetBoxText(TBox::TbxFarestNS, FmtFigure(s.AvFarestPosNS, 5, 3));
        v.SetBoxText(TBox::TbxFarestEW, FmtFigure(s.AvFarestPosEW, 5, 3));
        v.SetBoxText(TBox::TbxPrecessionAngle, FmtFigure(s.PrecessionAngle_Degrees, 5, 1));
        compass_.PlotAngleMarker(s.PrecessionAngle_Degrees, clRed);
        v.SetBoxText(TBox::TbxEllipseLongAxis, FmtFigure(s.EllipseLongAxis, 5, 3));
    }
    if (e.Step.CentrePoint) {
        compass_.PlotFilledBox(P(s.PosEW), P(s.PosNS), 2, clLime);
        // The turned twin is plotted from RotX and RotY with the same scale as the lime square, so
        // the two can be compared directly.
        compass_.PlotPoint(P(s.RotX), P(s.RotY), 1, clRed);
        v.SetBoxText(TBox::TbxEllipseRatio_Percent, FmtFigure(s.EllipseRatio_Percent, 5, 2));
        v.SetBoxText(TBox::TbxEllipseShortAxis, FmtFigure(s.EllipseShortAxis_mm, 6, 2));
    }
}

void TPresenter::OnCommandSent(const CommandSent& e) {
    const LinkState& link = e.State.Link;
    // The received count moves on only if a status was decoded since the last command. Clearing
    // the flag afterwards makes a cycle without a status leave the box unchanged.
    if (decoded_) view_.SetBoxText(TBox::TbxInMessageCount, FmtInt(link.InCount, 3));
    decoded_ = false;
    view_.SetBoxText(TBox::TbxOutMessage, BytesView(link.OutMessage, OutMessageSize));
    view_.SetBoxText(TBox::TbxOutMessageLength, FmtInt(link.OutMessageLength, 3));
    view_.SetBoxText(TBox::TbxOutMessageCount, FmtInt(link.OutCount, 3));
}

void TPresenter::OnNotice(const Notice& e) {
    // Notices without the Memo flag are not shown on the screen at all.
    if (e.Memo) view_.AppendMemoLine(e.Text);
}

void TPresenter::OnProblem(const Problem& e) { view_.ReportError(e.Text); }

void TPresenter::OnControllerSilence(const ControllerSilence& e) {
    // The end of a silence lifts the stale mark but leaves the lamps grey until the next
    // OnLampsDue colours them.
    view_.SetStale(e.Silent);
    if (e.Silent) GreyLamps();
}

void TPresenter::OnTalkingChanged(const TalkingChanged& e) {
    // The compass is cleared both when talking starts and when it stops. On stopping, the lamps
    // keep their last colours.
    InitCompass();
    // Until a status comes, the lamps know nothing.
    if (e.Talking)
        GreyLamps();
    else
        view_.SetStale(false);
}

void TPresenter::OnCheckChanged(const CheckChanged& e) { view_.SetChecked(e.Check, e.On); }

void TPresenter::OnActionTaken(const ActionTaken& e) {
    // Clearing the compass is the only action with an effect here; the time of clearing is shown
    // beside it.
    if (e.Action.What != OperatorAction::Kind::CompassCleared) return;
    view_.SetBoxText(TBox::TbxLastCleared, clock_.MyTime_HMS());
    InitCompass();
}

}  // namespace vantorel
