/*
 * Copies parts of a PanelState into the two forms a recording keeps, and tabulates what its check
 * boxes and status lamps stand for. The analysis snapshot goes both ways through one field walk:
 * SnapshotOf and RestoreSnapshot differ only in the direction their lambda assigns. The operator's
 * settings are only gathered here, with the check boxes taken through SettingsChecks. Nothing here
 * keeps state of its own; callers pass in the state to read or overwrite.
 */
#include "panel/u_panel_state.h"

namespace vantorel {
namespace {

// The decoder's memory that a snapshot carries, each field once, for taking
// and putting back alike.
template <class Snapshot, class Controller, class Body>
void DecoderFields(Snapshot& a, Controller& c, Body&& body) {
    body(a.PrevTPassCenter, c.PrevTPassCenter);
    body(a.SeenCenterCnt, c.SeenCenterCnt);
    body(a.MissedCenterCnt, c.MissedCenterCnt);
    body(a.SeenRimCnt_1, c.SeenRimCnt_1);
    body(a.MissedRimCnt_1, c.MissedRimCnt_1);
    body(a.SeenRimCnt_2, c.SeenRimCnt_2);
    body(a.MissedRimCnt_2, c.MissedRimCnt_2);
    body(a.TPassCenterDiff, c.TPassCenterDiff);
}

// The rest of the snapshot, beside the swing figures.
template <class Snapshot, class State, class Body>
void AnalysisFields(Snapshot& a, State& s, Body&& body) {
    // The snapshot's field is the first argument in each call, here and in DecoderFields, and the
    // lambdas rely on that order. The source is const in both directions, so an assignment the
    // wrong way round does not compile.
    body(a.Swing, s.Swing);
    body(a.PrevPosNS, s.PrevPosNS);
    body(a.PrevPosEW, s.PrevPosEW);
    body(a.AvFactor, s.Settings.AvFactor);
    body(a.CompassScale, s.CompassScale);
    DecoderFields(a, s.Controller, body);
}

}  // namespace

// The array size is fixed in the header too. A size raised without a new row would leave a null
// Field, which SettingsOf would then write through.
const std::array<SettingsCheck, 5> SettingsChecks = {{
    {TCheck::CbxCalibrateHallSensors, &RecordedSettings::CalibrateHallSensors},
    {TCheck::CbxEnlarge, &RecordedSettings::Enlarge},
    {TCheck::CbxPersistence, &RecordedSettings::Persistence},
    {TCheck::CbxPlotRim_1, &RecordedSettings::PlotRim_1},
    {TCheck::CbxPlotRim_2, &RecordedSettings::PlotRim_2},
}};

std::array<bool, CheckCount> PanelState::InitialChecks() {
    std::array<bool, CheckCount> checks{};
    // The index doubles as the TCheck value, the same mapping Checked() uses, so the enumerators
    // must run from 0 to CheckCount - 1.
    for (int i = 0; i < CheckCount; ++i) checks[static_cast<std::size_t>(i)] = InitiallyChecked(static_cast<TCheck>(i));
    return checks;
}

AnalysisSnapshot SnapshotOf(const PanelState& State) {
    AnalysisSnapshot a;
    AnalysisFields(a, State, [](auto& to, const auto& from) { to = from; });
    return a;
}

// Overwrites only the listed fields; check boxes, flags, counters, parameters and the operator's
// texts stay as they were.
void RestoreSnapshot(PanelState& State, const AnalysisSnapshot& Snapshot) {
    AnalysisFields(Snapshot, State, [](const auto& from, auto& to) { to = from; });
}

RecordedSettings SettingsOf(const PanelState& State) {
    RecordedSettings s;
    s.Parameters = State.Parameters;
    // For the CbxEnlarge row this sets s.Enlarge from that box's state.
    for (const SettingsCheck& c : SettingsChecks) s.*c.Field = State.Checked(c.Check);
    // The operator's texts are taken here, while the snapshot carries the numbers AvFactor and
    // CompassScale.
    s.AverageFactor_Percent = State.AverageText;
    s.CompassScale = State.ScaleText;
    return s;
}

// Counts light a lamp from 1 upwards: SeenCenterCnt 0 gives false, 1 or 5 gives true. The lambdas
// must stay without captures to convert to the plain function pointer Set.
const std::array<StatusLamp, StatusLampCount> StatusLamps = {{
    {TLamp::LblStatusCenterSeen, "center_seen", [](const ControllerStatus& c) { return c.SeenCenterCnt > 0; }},
    {TLamp::LblStatusCenterMissed, "center_missed", [](const ControllerStatus& c) { return c.MissedCenterCnt > 0; }},
    {TLamp::LblStatusHalfSwing, "half_swing", [](const ControllerStatus& c) { return c.HalfSwing; }},
    {TLamp::LblStatusHaveSync, "have_sync", [](const ControllerStatus& c) { return c.HaveSync; }},
    {TLamp::LblStatusSeenRim_1, "rim_1_seen", [](const ControllerStatus& c) { return c.SeenRimCnt_1 > 0; }},
    {TLamp::LblStatusMissedRim_1, "rim_1_missed", [](const ControllerStatus& c) { return c.MissedRimCnt_1 > 0; }},
    {TLamp::LblStatusSeenRim_2, "rim_2_seen", [](const ControllerStatus& c) { return c.SeenRimCnt_2 > 0; }},
    {TLamp::LblStatusMissedRim_2, "rim_2_missed", [](const ControllerStatus& c) { return c.MissedRimCnt_2 > 0; }},
    {TLamp::LblStatusMinDriveLevel, "min_drive_width", [](const ControllerStatus& c) { return c.UseMinimalDriveWidth; }},
    {TLamp::LblStatusMaxDriveLevel, "max_drive_width", [](const ControllerStatus& c) { return c.UseMaximalDriveWidth; }},
    {TLamp::LblStatusDidResetMyself, "did_reset", [](const ControllerStatus& c) { return c.DidResetMyself; }},
    {TLamp::LblStatusDidReSyncMySelf, "did_resync", [](const ControllerStatus& c) { return c.DidResyncMyself; }},
    {TLamp::LblStatusGeneralError, "general_error", [](const ControllerStatus& c) { return c.GeneralError; }},
}};

}  // namespace vantorel
