// The data log and the event log: a new pair with its head lines for every
// new pair of files, a data-log line for every completed swing, and the
// lines of the operator's actions, of the notices and of the wall clock's
// steps. Every event-log line is also handed on as it is written. Lines
// that come before the first pair wait for it.
#pragma once

#include "panel/u_events.h"
#include "panel/u_own_files.h"
#include "panel/u_folders.h"
#include "records/u_logging.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct LogWriterSetup {
    // False: the event log's lines are handed on, and nothing is written.
    bool WriteFiles = true;
    // The event log goes to Paths.ExeDir, the data log to Paths.DataDir.
    // Relocated: the head lines say where each file is.
    AppPaths Paths;
    // A log that cannot be written never stops the exchange (a window-less
    // run): the failure is said once (as a problem, and in the event log
    // when it can be written) and a swing's line is lost; a log's head lines
    // and the operator's lines wait, with their own times, until the file
    // takes them. Otherwise the error goes to the caller, for the operator
    // to see.
    bool KeepGoingWhenFilesFail = false;
    // The files this writer may write into (a replay's own); none: any. A
    // file it may not is left as it is, said once, and its lines are lost.
    TOwnFiles* Own = nullptr;
    // Notices every new event log has after its version line.
    std::vector<std::string> HeadNotices;
    // The relocated head lines name the recording too.
    bool Recording = false;
    // With KeepGoingWhenFilesFail: lines may wait for up to this many
    // cycles and go into their file together, one look-up and one write for
    // them all, where a write costs more than a cycle (a replay as fast as
    // it goes). They are written whole or not at all, together; before new
    // files; and at WriteOut. 0: each line is written at once.
    int HoldCycles = 0;
};

class TLogWriter final : public TSubscriber {
public:
    // Clock: the local time the lines are stamped with; UtcClock: the time
    // each event-log line is handed on with (UTC, microseconds).
    TLogWriter(TEventBus& Bus, TClock Clock, std::function<std::int64_t()> UtcClock, LogWriterSetup Setup);

    const LogFiles& Logs() const { return logs_; }

    void OnNewFiles(const NewFiles& e) override;
    void OnCycleStart(const CycleStart& e) override;
    void OnSwingCompleted(const SwingCompleted& e) override;
    void OnActionTaken(const ActionTaken& e) override;
    void OnNotice(const Notice& e) override;
    void OnProblem(const Problem& e) override;
    void OnClockStepped(const ClockStepped& e) override;
    void OnCycleEnd(const CycleEnd& e) override;

    // The lines that wait (HoldCycles) go into their files now.
    void WriteOut();
    ~TLogWriter() override;

    // The data entry of a status and its swing figures (without stamp).
    static std::string ComposeDataEntry(const PanelState& State);

    // Lines that could not be written and are lost (a swing's, or any in a
    // file that is not the writer's own), and the first reason.
    std::uint64_t LinesLost() const { return lost_; }
    const std::string& FirstLoss() const { return firstLoss_; }

private:
    struct Line {
        std::string Text;
        std::optional<ClockReading> At;  // its time; none: when it is written
        bool Kept = false;               // an operator's line: it waits when the file fails
        bool NotBeforeLast = false;      // stamped no earlier than the file's last line
    };
    // A log: the lines that wait for it (head lines, the operator's lines
    // that failed, lines from before the first pair), whether it fails or
    // is not the writer's own, and the time of its last line.
    struct Log {
        Log(bool IsEvent, const char* Name) : Event(IsEvent), What(Name) {}
        bool Event = false;
        const char* What = "";
        std::vector<Line> Pending;
        bool Failing = false;
        bool Refused = false;
        std::optional<ClockReading> Last;
        TLineAppender Out;  // the file, kept open between its lines
        // Lines stamped and waiting to be written together (HoldCycles):
        // their text, how many, those of them that wait again if the file
        // fails (head lines, the operator's), and the last line's time
        // before them.
        std::string Held;
        std::size_t HeldCount = 0;
        std::vector<Line> HeldKept;
        std::optional<ClockReading> LastBeforeHeld;
    };
    void DataLine(std::string_view Text, bool Kept = false, bool NotBeforeLast = false);
    void EventLine(std::string_view Text, bool Kept = false, bool NotBeforeLast = false);
    void Put(Log& L, Line Item);
    // Writes the waiting lines, then Item (none: only the waiting ones).
    void Flush(Log& L, std::optional<Line> Item);
    void Append(Log& L, const Line& Item, bool Waited = false);
    const std::string& PathOf(const Log& L) const { return L.Event ? logs_.EventLogFileName : logs_.LogFileName; }
    void Lose(const Log& L, const std::string& Why);
    bool Holding() const { return setup_.HoldCycles > 0 && setup_.KeepGoingWhenFilesFail; }
    void WriteHeld(Log& L);
    void Failed(Log& L, const std::string& Why);
    void Recovered(Log& L);

    TEventBus& bus_;
    TClock clock_;
    std::function<std::int64_t()> utcClock_;
    LogWriterSetup setup_;
    LogFiles logs_;
    Log data_{false, "The data log"}, event_{true, "The event log"};
    bool collectingHead_ = false;  // a new pair's head lines are being written
    int heldCycles_ = 0;           // cycles ended since the lines waiting were written
    std::uint64_t lost_ = 0;
    std::string firstLoss_;
};

}  // namespace vantorel
