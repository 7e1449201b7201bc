#include "panel/u_log_writer.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"
#include "records/u_version.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace vantorel {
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

std::string ClockStepText(std::int64_t StepUs) {
    return "The wall clock stepped by " + FmtFixed(static_cast<double>(StepUs) / 1e6, 1, 1) + " s";
}

}  // namespace

TLogWriter::TLogWriter(TEventBus& Bus, TClock Clock, std::function<std::int64_t()> UtcClock, LogWriterSetup Setup)
    : bus_(Bus), clock_(std::move(Clock)), utcClock_(std::move(UtcClock)), setup_(std::move(Setup)) {}

std::string TLogWriter::ComposeDataEntry(const PanelState& State) {
    const ControllerStatus& c = State.Controller;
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
    e += RoundedField(State.Swing.EllipseShortAxis_mm, 5) + ", ";
    e += RoundedField(State.Swing.PrecessionAngle_Degrees, 5) + ", ";
    return e;
}

// ---------------------------------------------------------------- events

void TLogWriter::OnNewFiles(const NewFiles& e) {
    if (setup_.WriteFiles) {
        logs_.EventLogFileName = setup_.Paths.ExeDir + e.Base + ".event";
        logs_.LogFileName = setup_.Paths.DataDir + e.Base + ".log";
    }
    if (setup_.Afresh && setup_.WriteFiles) {
        for (const std::string& file : {logs_.EventLogFileName, logs_.LogFileName}) {
            if (std::find(started_.begin(), started_.end(), file) != started_.end()) continue;
            started_.push_back(file);
            EmptyFile(file);
        }
    }
    // The head lines of the new pair. When files that fail stop nothing,
    // they wait for their file to take them, before any other line.
    collectingHead_ = setup_.KeepGoingWhenFilesFail;
    dataLogHealth_.PendingHead.clear();
    eventLogHealth_.PendingHead.clear();
    const std::string version = std::string("** ") + VersionString;
    DataLine(version);
    EventLine(version);
    for (const std::string& notice : setup_.HeadNotices) EventLine(notice);
    if (setup_.Paths.Relocated) {
        // The program's folder cannot be written: say where the files are.
        char cwd[4096] = {};
        const std::string here = setup_.Paths.DataDir.empty() && ::getcwd(cwd, sizeof cwd)
                                     ? std::string(cwd) + "/"
                                     : setup_.Paths.DataDir;
        EventLine("Parameters: " + setup_.Paths.ParameterFileName);
        EventLine("Event log: " + logs_.EventLogFileName);
        EventLine("Data log: " + here + e.Base + ".log");
        if (setup_.Recording) EventLine("Recording: " + here + e.Base + ".rec");
    }
    logs_.LogStr = ColumnHeader;
    DataLine(logs_.LogStr);
    for (const std::string& line : ParameterBlock(e.State.Parameters)) EventLine(line);
    collectingHead_ = false;
    // Written now when the files take them.
    if (setup_.KeepGoingWhenFilesFail) WritePendingHeads();
}

void TLogWriter::OnCycleStart(const CycleStart&) {
    if (setup_.KeepGoingWhenFilesFail) WritePendingHeads();
}

void TLogWriter::OnSwingCompleted(const SwingCompleted& e) {
    logs_.LogStr = Cut255(ComposeDataEntry(e.State));
    DataLine(logs_.LogStr);
}

void TLogWriter::OnActionTaken(const ActionTaken& e) {
    if (const std::optional<std::string> line = DataLogLineOf(e.Action)) DataLine(*line);
    for (const std::string& line : EventLogLinesOf(e.Action)) EventLine(line);
}

void TLogWriter::OnNotice(const Notice& e) { EventLine(e.Text); }

void TLogWriter::OnProblem(const Problem& e) {
    if (e.InEventLog) EventLine(e.Text);
}

void TLogWriter::OnClockStepped(const ClockStepped& e) {
    const std::string text = ClockStepText(e.StepUs);
    EventLine(text);
    DataLine("** " + text);
}

// ---------------------------------------------------------------- lines

void TLogWriter::DataLine(std::string_view Line) { WriteLogLine(false, Line); }

void TLogWriter::EventLine(std::string_view Line) {
    bus_.Emit(EventLogLine{utcClock_(), Cut255(Line)});
    WriteLogLine(true, Line);
}

void TLogWriter::WritePendingHeads() {
    for (const bool event : {false, true})
        if (!(event ? eventLogHealth_ : dataLogHealth_).PendingHead.empty()) WriteLogLine(event, std::nullopt);
}

void TLogWriter::WriteLogLine(bool Event, std::optional<std::string_view> Line) {
    if (!setup_.WriteFiles) return;
    if (!setup_.KeepGoingWhenFilesFail) {
        if (!Line) return;
        if (Event)
            vantorel::AddToEventLog(logs_, clock_, *Line);
        else
            vantorel::AddToLog(logs_, clock_, *Line);
        return;
    }
    if (Event)
        WriteKeepingOn(eventLogHealth_, "The event log", logs_.EventLogFileName,
                       [this](std::string_view l) { vantorel::AddToEventLog(logs_, clock_, l); }, Line);
    else
        WriteKeepingOn(dataLogHealth_, "The data log", logs_.LogFileName,
                       [this](std::string_view l) { vantorel::AddToLog(logs_, clock_, l); }, Line);
}

// A line that cannot be written is lost, and said once for as long as the
// file fails; the head lines of a new file are kept until they can be
// written, before any other line.
void TLogWriter::WriteKeepingOn(LogHealth& Health, const char* What, const std::string& Path,
                                const std::function<void(std::string_view)>& Write,
                                std::optional<std::string_view> Line) {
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
        bus_.Emit(Problem{std::string(What) + " cannot be written; the exchange goes on: " + e.what(),
                          &Health != &eventLogHealth_});
        return;
    }
    if (!Health.Failing) return;
    Health.Failing = false;
    bus_.Emit(Problem{std::string(What) + " " + Path + " is written again", true});
}

}  // namespace vantorel
