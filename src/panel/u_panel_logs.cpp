// The panel's log lines: the data log's header and swing lines, the event
// log's notices and parameter block, the memo's centre-pass lines.
#include "u_panel.h"

#include "u_numstrings.h"

#include <unistd.h>

#include <cmath>

namespace {

// A rounded swing figure in a data-log field. A value that is not finite, or
// does not fit 64 bits, is written as nan, inf or -inf in the field's width,
// so the line keeps its columns and nothing is invented.
std::string RoundedField(double value, int width) {
    if (std::isnan(value)) return PadLeft("nan", width);
    const double r = std::nearbyint(value);
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return PadLeft(r > 0 ? "inf" : "-inf", width);
    return FmtInt(static_cast<std::int64_t>(r), width);
}

}  // namespace

void TPanel::AddToLog(std::string_view LogString) {
    ::AddToLog(Logs, Clock, LogString);
    // The operator's lines go into the recording too: a replay writes them
    // where they stood.
    Record([&] { Recording.Write(RecordKind::LogLine, UtcClock(), Cut255(LogString)); });
}

void TPanel::WriteDataLogLine(std::string_view LogString) { ::AddToLog(Logs, Clock, LogString); }

void TPanel::AddToEventLog(std::string_view EventMessage) { ::AddToEventLog(Logs, Clock, EventMessage); }

void TPanel::NewLogFileNames() {
    const std::string base = Clock.DateTimeStamp2();
    View.SetBoxText(TBox::TbxLogFileName, base);
    Logs.EventLogFileName = Paths.ExeDir + base + ".event";
    Logs.LogFileName = Paths.DataDir + base + ".log";
    // The recording starts and rotates with the data log, from the analysis
    // state of this moment and the settings in force.
    RecordingFailed = false;
    SettingsRecorded = false;
    if (RecordingOn) {
        Recording.Start(Paths.DataDir + base + ".rec");
        Record([&] { Recording.Write(RecordKind::Snapshot, UtcClock(), AnalysisSnapshot()); });
    }
    const std::string version = std::string("** ") + VersionString;
    WriteDataLogLine(version);
    AddToEventLog(version);
    if (Paths.Relocated) {
        // The program's folder cannot be written: say where the files are.
        char cwd[4096] = {};
        const std::string here = Paths.DataDir.empty() && ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : Paths.DataDir;
        AddToEventLog("Parameters: " + Paths.ParameterFileName);
        AddToEventLog("Event log: " + Logs.EventLogFileName);
        AddToEventLog("Data log: " + here + base + ".log");
        if (RecordingOn) AddToEventLog("Recording: " + here + base + ".rec");
    }
    LogIDs();
    WriteParametersToEventLog();
}

void TPanel::LogIDs() {
    Logs.LogStr = ColumnHeader;
    WriteDataLogLine(Logs.LogStr);
}

std::string TPanel::ComposeDataEntry() const {
    const ControllerStatus& c = Controller;
    std::string e = " *";
    e += FmtInt(c.Status, 6) + ", ";
    e += FmtInt(c.TPassCenter, 8) + ", ";
    e += FmtInt(c.TPassCenterDiff, 8) + ", ";
    e += FmtInt(c.APeakCenter, 4) + ", ";
    e += FmtInt(c.TPassRim_1, 8) + ", ";
    e += FmtInt(c.APeakRim_1, 4) + ", ";
    e += FmtInt(c.TPassRim_2, 8) + ", ";
    e += FmtInt(c.APeakRim_2, 4) + ", ";
    e += FmtInt(static_cast<std::int64_t>(c.AmplitudeFromRim_mm) * 10, 6) + ", ";
    e += RoundedField(Swing.EllipseShortAxis_mm, 5) + ", ";
    e += RoundedField(Swing.PrecessionAngle_Degrees, 5) + ", ";
    return e;
}

void TPanel::LogData() {
    Logs.LogStr = Cut255(ComposeDataEntry());
    WriteDataLogLine(Logs.LogStr);
}

void TPanel::ListData() {
    if (!Flags.ShowOnMemo) return;
    Logs.LogStr = " " + FmtInt(Controller.TPassCenter, 5) + " " + FmtInt(Controller.TPassCenterDiff, 5) + " ";
    View.AppendMemoLine(Logs.LogStr);
}

void TPanel::WriteParametersToEventLog() {
    const ParameterSet& p = Parameters;
    AddToEventLog("Changed Settings");
    AddToEventLog("TStartLookCenter:      " + FmtInt(p.TStartLookForCenter, 6));
    AddToEventLog("TMissedCenter:         " + FmtInt(p.TMissedCenter, 6));
    AddToEventLog("TStartLookRim_1:       " + FmtInt(p.TStartLookForRim_1, 6));
    AddToEventLog("TMissedRim_1:          " + FmtInt(p.TMissedRim_1, 6));
    AddToEventLog("TStartLookRim_2:       " + FmtInt(p.TStartLookForRim_2, 6));
    AddToEventLog("TMissedRim_2:          " + FmtInt(p.TMissedRim_2, 6));
    AddToEventLog("RimCoilRadius:         " + FmtInt(p.RimCoilRadius_mm, 4));
    AddToEventLog("SetPoint_Amplitude_mm: " + FmtInt(p.SetPoint_Amplitude_mm, 4));
    AddToEventLog("TMidDrive:             " + FmtInt(p.TMidDrive, 6));
    AddToEventLog("MaxDriveWidth:         " + FmtInt(p.TMaxDriveWidth, 4));
    AddToEventLog("MinDriveWidth:         " + FmtInt(p.TMinDriveWidth, 4));
    AddToEventLog("****************************************");
}
