// The state of a running panel as its exchange keeps it, read by every job
// that follows the exchange; what the recording keeps of it (the analysis
// snapshot and the operator's settings) is taken from it and put back by one
// list of fields each.
#pragma once

#include "analysis/u_calc.h"
#include "display/u_view.h"
#include "link/u_messages.h"
#include "panel/u_flags.h"
#include "panel/u_recorded_state.h"

#include <array>
#include <cstdint>
#include <string>

namespace vantorel {

// What the panel has counted since it started (never wrapping, unlike the
// boxes' counts).
struct PanelCounters {
    std::uint64_t StatusDatagrams = 0;   // from the controller, decoded
    std::uint64_t OtherDatagrams = 0;    // from the controller, with a length byte other than 30
    std::uint64_t Commands = 0;          // sent
    std::uint64_t MissedCenter = 0, MissedRim_1 = 0, MissedRim_2 = 0;  // passes the controller missed
    std::uint64_t Swings = 0;            // completed, with a data-log line
};

// The state the exchange keeps, read by every job: the parameter set, the
// operator's requests and check boxes (the one place their states are held),
// the link, the controller's last status and the swing figures.
struct PanelState {
    ParameterSet Parameters = DefaultParameters;
    OperatorFlags Flags;
    std::array<bool, CheckCount> Checks = InitialChecks();
    LinkState Link;
    ControllerStatus Controller;
    SwingFigures Swing;
    SwingSettings Settings;
    // The compass: pixels per unit of position, and the bob's last dot.
    std::int32_t CompassScale = DefaultCompassScale;
    double PrevPosNS = 0, PrevPosEW = 0;
    // The operator's texts in force for the averaging weight and the scale.
    std::string AverageText = InitialBoxText(TBox::TbxAverageFactor_Percent);
    std::string ScaleText = InitialBoxText(TBox::TbxCompassScale);
    // The boxes whose text was refused, marked until they hold a good one.
    std::array<bool, BoxCount> Marked{};
    PanelCounters Counters;

    bool Checked(TCheck Check) const { return Checks[static_cast<std::size_t>(Check)]; }
    static std::array<bool, CheckCount> InitialChecks();
};

// The analysis snapshot of a state, and the state it puts back.
AnalysisSnapshot SnapshotOf(const PanelState& State);
void RestoreSnapshot(PanelState& State, const AnalysisSnapshot& Snapshot);
// The operator's settings in force (without the texts' refusals).
RecordedSettings SettingsOf(const PanelState& State);
// The check boxes the settings keep, each with its field.
struct SettingsCheck {
    TCheck Check;
    bool RecordedSettings::*Field;
};
extern const std::array<SettingsCheck, 5> SettingsChecks;

// The thirteen lamps the controller's status sets, in the window's order:
// each with its name on the status page and in the metrics, and whether the
// status sets it (red) or not (lime). The three lamps of bits not in use are
// not among them.
struct StatusLamp {
    TLamp Lamp;
    const char* Name;
    bool (*Set)(const ControllerStatus&);
};
inline constexpr std::size_t StatusLampCount = 13;
extern const std::array<StatusLamp, StatusLampCount> StatusLamps;

}  // namespace vantorel
