// The panel's log lines: the data log's header and swing lines, the event
// log's notices and parameter block, the memo's centre-pass lines.
#include "u_panel.h"

#include "u_numstrings.h"

#include <unistd.h>

#include <algorithm>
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
    WriteDataLogLine(LogString);
    // The operator's lines go into the recording too: a replay writes them
    // where they stood.
    Record([&] { recording_.Write(RecordKind::LogLine, utcClock_(), Cut255(LogString)); });
    if (options_.OnLine) options_.OnLine(utcClock_(), Cut255(LogString));
}

void TPanel::WriteDataLogLine(std::string_view LogString) {
    if (options_.WriteFiles) ::AddToLog(logs_, clock_, LogString);
}

void TPanel::AddToEventLog(std::string_view EventMessage) {
    if (options_.OnEvent) options_.OnEvent(utcClock_(), Cut255(EventMessage));
    if (options_.WriteFiles) ::AddToEventLog(logs_, clock_, EventMessage);
}

void TPanel::NewLogFileNames() {
    const std::string base = clock_.DateTimeStamp2();
    if (view_) view_->SetBoxText(TBox::TbxLogFileName, base);
    if (!options_.WriteFiles) return;
    logs_.EventLogFileName = paths_.ExeDir + base + ".event";
    logs_.LogFileName = paths_.DataDir + base + ".log";
    if (replay_) {
        // A replay writes its files afresh: a second replay of the same
        // recording gives the same logs, not the first ones twice.
        for (const std::string& file : {logs_.EventLogFileName, logs_.LogFileName}) {
            if (std::find(replayFiles_.begin(), replayFiles_.end(), file) != replayFiles_.end()) continue;
            replayFiles_.push_back(file);
            EmptyFile(file);
        }
    }
    // The recording starts and rotates with the data log, from the analysis
    // state of this moment and the settings in force.
    recordingFailed_ = false;
    settingsRecorded_ = false;
    if (options_.Recording) {
        recording_.Start(paths_.DataDir + base + ".rec");
        Record([&] { recording_.Write(RecordKind::Snapshot, utcClock_(), TakeSnapshot().Encode()); });
    }
    const std::string version = std::string("** ") + VersionString;
    WriteDataLogLine(version);
    AddToEventLog(version);
    if (replay_) AddToEventLog("Replay of " + replay_->Path());
    if (paths_.Relocated) {
        // The program's folder cannot be written: say where the files are.
        char cwd[4096] = {};
        const std::string here =
            paths_.DataDir.empty() && ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : paths_.DataDir;
        AddToEventLog("Parameters: " + paths_.ParameterFileName);
        AddToEventLog("Event log: " + logs_.EventLogFileName);
        AddToEventLog("Data log: " + here + base + ".log");
        if (options_.Recording) AddToEventLog("Recording: " + here + base + ".rec");
    }
    LogIDs();
    WriteParametersToEventLog();
}

void TPanel::LogIDs() {
    logs_.LogStr = ColumnHeader;
    WriteDataLogLine(logs_.LogStr);
}

std::string TPanel::ComposeDataEntry() const {
    const ControllerStatus& c = controller_;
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
    e += RoundedField(swing_.EllipseShortAxis_mm, 5) + ", ";
    e += RoundedField(swing_.PrecessionAngle_Degrees, 5) + ", ";
    return e;
}

void TPanel::LogData() {
    if (!options_.WriteFiles) return;
    logs_.LogStr = Cut255(ComposeDataEntry());
    WriteDataLogLine(logs_.LogStr);
}

void TPanel::ListData() {
    if (!flags_.ShowOnMemo || !view_) return;
    logs_.LogStr = " " + FmtInt(controller_.TPassCenter, 5) + " " + FmtInt(controller_.TPassCenterDiff, 5) + " ";
    view_->AppendMemoLine(logs_.LogStr);
}

void TPanel::WriteParametersToEventLog() {
    const ParameterSet& p = parameters_;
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
