// The panel's log lines: the data log's header and swing lines, the event
// log's notices and parameter block, the memo's centre-pass lines.
#include "u_panel.h"

#include "u_errors.h"
#include "u_files.h"
#include "u_numstrings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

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
    EstimateLine(utcClock_(), LogString);
}

void TPanel::WriteDataLogLine(std::string_view LogString) { WriteLogLine(false, LogString); }

void TPanel::WritePendingHeads() {
    for (const bool event : {false, true})
        if (!(event ? eventLogHealth_ : dataLogHealth_).PendingHead.empty()) WriteLogLine(event, std::nullopt);
}

void TPanel::AddToEventLog(std::string_view EventMessage) {
    if (options_.OnEvent) options_.OnEvent(utcClock_(), Cut255(EventMessage));
    WriteLogLine(true, EventMessage);
}

void TPanel::WriteLogLine(bool Event, std::optional<std::string_view> Line) {
    if (!options_.WriteFiles) return;
    if (!options_.KeepGoingWhenFilesFail) {
        if (!Line) return;
        if (Event)
            ::AddToEventLog(logs_, clock_, *Line);
        else
            ::AddToLog(logs_, clock_, *Line);
        return;
    }
    if (Event)
        WriteKeepingOn(eventLogHealth_, "The event log", logs_.EventLogFileName,
                       [this](std::string_view l) { ::AddToEventLog(logs_, clock_, l); }, Line);
    else
        WriteKeepingOn(dataLogHealth_, "The data log", logs_.LogFileName,
                       [this](std::string_view l) { ::AddToLog(logs_, clock_, l); }, Line);
}

// A line that cannot be written is lost, and said once for as long as the
// file fails; the head lines of a new file are kept until they can be
// written, before any other line.
void TPanel::WriteKeepingOn(LogHealth& Health, const char* What, const std::string& Path,
                            const std::function<void(std::string_view)>& Write, std::optional<std::string_view> Line) {
    if (collectingHead_ && Line) {
        Health.PendingHead.emplace_back(*Line);
        return;
    }
    try {
        while (!Health.PendingHead.empty()) {
            Write(Health.PendingHead.front());
            Health.PendingHead.erase(Health.PendingHead.begin());
        }
        if (Line) Write(*Line);
    } catch (const std::exception& e) {
        if (Health.Failing) return;
        Health.Failing = true;
        const std::string text = std::string(What) + " cannot be written; the exchange goes on: " + e.what();
        if (options_.OnError) options_.OnError(text);
        if (&Health != &eventLogHealth_) AddToEventLog(text);
        return;
    }
    if (!Health.Failing) return;
    Health.Failing = false;
    const std::string text = std::string(What) + " " + Path + " is written again";
    if (options_.OnError) options_.OnError(text);
    AddToEventLog(text);
}

namespace {

// The stamp of a log's last line ("YY-MM-DD_HH:MM:SS~mmm"); empty when the
// file holds none (or is no regular file).
std::string LastStamp(const std::string& Path) {
    std::string tail;
    try {
        tail = ReadFileTail(Path, 4096);
    } catch (const InOutError&) {
        return {};
    }
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    const std::size_t start = tail.rfind('\n');
    const std::string line = tail.substr(start == std::string::npos ? 0 : start + 1);
    return line.size() >= 21 && line[8] == '_' && line[17] == '~' ? line.substr(0, 21) : std::string();
}

}  // namespace

std::string TPanel::NewBaseName() {
    const std::string stamp = clock_.DateTimeStamp2();
    if (replay_) return stamp;
    // A log whose last line is stamped after now: the wall clock stepped
    // back. It is never appended to; the new files get a name of their own.
    const std::string now = clock_.DateTimeStamp();
    const auto later = [&](const std::string& path) { return LastStamp(path) > now; };
    std::string base = stamp;
    for (int n = 2; later(paths_.DataDir + base + ".log") || later(paths_.ExeDir + base + ".event"); ++n)
        base = stamp + "_" + std::to_string(n);
    return base;
}

void TPanel::NewLogFileNames() {
    const std::string base = NewBaseName();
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
    // The head lines of the new pair. When files that fail stop nothing,
    // they wait for their file to take them, before any other line.
    collectingHead_ = options_.KeepGoingWhenFilesFail;
    dataLogHealth_.PendingHead.clear();
    eventLogHealth_.PendingHead.clear();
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
    collectingHead_ = false;
    if (options_.KeepGoingWhenFilesFail) {
        // Written now when the files take them.
        WritePendingHeads();
    }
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
