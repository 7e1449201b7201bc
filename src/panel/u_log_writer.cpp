#include "panel/u_log_writer.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"
#include "records/u_version.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <utility>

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

namespace {

bool Earlier(const ClockReading& a, const ClockReading& b) {
    const auto key = [](const ClockReading& r) {
        return std::tuple(r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Millisecond);
    };
    return key(a) < key(b);
}

}  // namespace

// ---------------------------------------------------------------- events

void TLogWriter::OnNewFiles(const NewFiles& e) {
    // What waits goes into the files it was stamped for.
    WriteOut();
    // What waits from before (lines before the first pair, the operator's
    // lines a failing file could not take) goes into the new pair after its
    // head; the old pair's head lines go with the old pair.
    std::vector<Line> carried[2];
    for (Log* L : {&data_, &event_}) {
        for (Line& line : L->Pending)
            if (line.Kept || PathOf(*L).empty()) carried[L->Event].push_back(std::move(line));
        L->Pending.clear();
        L->Last.reset();
        L->Refused = false;
    }
    if (setup_.WriteFiles) {
        logs_.EventLogFileName = setup_.Paths.ExeDir + e.Base + ".event";
        logs_.LogFileName = setup_.Paths.DataDir + e.Base + ".log";
        if (setup_.Own) {
            for (Log* L : {&event_, &data_}) {
                try {
                    setup_.Own->Claim(PathOf(*L));
                } catch (const InOutError& error) {
                    L->Refused = true;
                    bus_.Emit(Problem{std::string(error.what()) + "; " + L->What + " of the replay is not written",
                                      !L->Event && !event_.Refused});
                }
            }
        }
    }
    // The head lines of the new pair. When files that fail stop nothing,
    // they wait for their file to take them, before any other line.
    collectingHead_ = setup_.KeepGoingWhenFilesFail;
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
    for (Log* L : {&data_, &event_})
        for (Line& line : carried[L->Event]) Put(*L, std::move(line));
    // Written now when the files take them.
    if (setup_.KeepGoingWhenFilesFail)
        for (Log* L : {&data_, &event_}) Flush(*L, std::nullopt);
}

void TLogWriter::OnCycleStart(const CycleStart&) {
    if (!setup_.KeepGoingWhenFilesFail) return;
    for (Log* L : {&data_, &event_})
        if (!L->Pending.empty()) Flush(*L, std::nullopt);
}

void TLogWriter::OnCycleEnd(const CycleEnd&) {
    if (Holding() && ++heldCycles_ >= setup_.HoldCycles) WriteOut();
}

void TLogWriter::WriteOut() {
    heldCycles_ = 0;
    for (Log* L : {&data_, &event_}) WriteHeld(*L);
}

// Lines still waiting at the end (a run that ends by an error) are written
// if they can; nobody is left to hear of a failure.
TLogWriter::~TLogWriter() {
    for (Log* L : {&data_, &event_}) {
        if (L->Held.empty()) continue;
        try {
            L->Out.AppendLines(PathOf(*L), L->Held);
        } catch (const std::exception&) {
            lost_ += L->HeldCount;
        }
    }
}

void TLogWriter::OnSwingCompleted(const SwingCompleted& e) {
    logs_.LogStr = Cut255(ComposeDataEntry(e.State));
    DataLine(logs_.LogStr);
}

void TLogWriter::OnActionTaken(const ActionTaken& e) {
    if (const std::optional<std::string> line = DataLogLineOf(e.Action)) DataLine(*line, true);
    for (const std::string& line : EventLogLinesOf(e.Action)) EventLine(line, true);
}

void TLogWriter::OnNotice(const Notice& e) { EventLine(e.Text); }

void TLogWriter::OnProblem(const Problem& e) {
    if (e.InEventLog) EventLine(e.Text);
}

// A step back is said in the files it leaves at the time of their last line
// (no line goes back); the exchange starts new files after it.
void TLogWriter::OnClockStepped(const ClockStepped& e) {
    const std::string text = ClockStepText(e.StepUs);
    EventLine(text, true, true);
    DataLine("** " + text, true, true);
}

// ---------------------------------------------------------------- lines

void TLogWriter::DataLine(std::string_view Text, bool Kept, bool NotBeforeLast) {
    Put(data_, Line{std::string(Text), std::nullopt, Kept, NotBeforeLast});
}

void TLogWriter::EventLine(std::string_view Text, bool Kept, bool NotBeforeLast) {
    bus_.Emit(EventLogLine{utcClock_(), Cut255(Text)});
    Put(event_, Line{std::string(Text), std::nullopt, Kept, NotBeforeLast});
}

void TLogWriter::Put(Log& L, Line Item) {
    if (!setup_.WriteFiles) return;
    Item.At = clock_.Read();
    // Before the first pair, and while a pair's head is being collected, the
    // line waits.
    if (PathOf(L).empty() || collectingHead_) {
        L.Pending.push_back(std::move(Item));
        return;
    }
    Flush(L, std::move(Item));
}

void TLogWriter::Lose(const Log& L, const std::string& Why) {
    ++lost_;
    if (firstLoss_.empty()) firstLoss_ = PathOf(L) + ": " + Why;
}

void TLogWriter::Append(Log& L, const Line& Item, bool Waited) {
    ClockReading at = Item.At ? *Item.At : clock_.Read();
    if (Item.NotBeforeLast && L.Last && Earlier(at, *L.Last)) at = *L.Last;
    TClock stamp;
    stamp.Source = [at] { return at; };
    std::string text = stamp.DateTimeStamp() + (L.Event ? ": " : "") + Cut255(Item.Text);
    if (Holding()) {
        if (L.HeldCount++ == 0) L.LastBeforeHeld = L.Last;
        L.Held += text;
        L.Held += '\n';
        // A line that waited already (a head line) waits again if need be.
        if (Item.Kept || Waited) L.HeldKept.push_back(Item);
    } else {
        L.Out.Append(PathOf(L), text);
    }
    L.Last = at;
}

// The lines that wait go into the file together, or none of them: then a
// swing's line is lost, and a head line or an operator's waits again, as
// when each line fails on its own.
void TLogWriter::WriteHeld(Log& L) {
    if (L.HeldCount == 0) return;
    const std::string text = std::exchange(L.Held, {});
    const std::size_t count = std::exchange(L.HeldCount, 0);
    std::vector<Line> waiting = std::exchange(L.HeldKept, {});
    try {
        L.Out.AppendLines(PathOf(L), text);
    } catch (const std::exception& e) {
        L.Last = L.LastBeforeHeld;
        for (std::size_t i = waiting.size(); i < count; ++i) Lose(L, e.what());
        L.Pending.insert(L.Pending.begin(), std::make_move_iterator(waiting.begin()),
                         std::make_move_iterator(waiting.end()));
        Failed(L, e.what());
        return;
    }
    Recovered(L);
}

void TLogWriter::Failed(Log& L, const std::string& Why) {
    if (L.Failing) return;
    L.Failing = true;
    bus_.Emit(Problem{std::string(L.What) + " cannot be written; the exchange goes on: " + Why, !L.Event});
}

void TLogWriter::Recovered(Log& L) {
    if (!L.Failing) return;
    L.Failing = false;
    bus_.Emit(Problem{std::string(L.What) + " " + PathOf(L) + " is written again", true});
}

// A line that cannot be written is said once for as long as the file fails;
// a swing's line is lost, the head lines and the operator's lines wait for
// the file, with their own times, before any other line. Lines that are
// held are said when they are written.
void TLogWriter::Flush(Log& L, std::optional<Line> Item) {
    if (L.Refused) {
        for (std::size_t i = 0; i < L.Pending.size() + (Item ? 1 : 0); ++i) Lose(L, "not the replay's own file");
        L.Pending.clear();
        return;
    }
    if (!setup_.KeepGoingWhenFilesFail) {
        while (!L.Pending.empty()) {
            Append(L, L.Pending.front());
            L.Pending.erase(L.Pending.begin());
        }
        if (Item) Append(L, *Item);
        return;
    }
    try {
        while (!L.Pending.empty()) {
            Append(L, L.Pending.front(), true);
            L.Pending.erase(L.Pending.begin());
        }
        if (Item) Append(L, *Item);
    } catch (const std::exception& e) {
        if (Item) {
            if (Item->Kept)
                L.Pending.push_back(std::move(*Item));
            else
                Lose(L, e.what());
        }
        Failed(L, e.what());
        return;
    }
    if (!Holding()) Recovered(L);
}

}  // namespace vantorel
