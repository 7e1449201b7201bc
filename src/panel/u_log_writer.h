// The data log and the event log: a new pair with its head lines for every
// new pair of files, a data-log line for every completed swing, and the
// lines of the operator's actions, of the notices and of the wall clock's
// steps. Every event-log line is also handed on as it is written.
#pragma once

#include "panel/u_events.h"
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
    // when it can be written) and the line is lost; a log's head lines are
    // written as soon as it can be written. Otherwise the error goes to the
    // caller, for the operator to see.
    bool KeepGoingWhenFilesFail = false;
    // The files are this writer's own: each one is emptied when it is first
    // started, so that a second run writes the same logs afresh.
    bool Afresh = false;
    // Notices every new event log has after its version line.
    std::vector<std::string> HeadNotices;
    // The relocated head lines name the recording too.
    bool Recording = false;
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

    // The data entry of a status and its swing figures (without stamp).
    static std::string ComposeDataEntry(const PanelState& State);

private:
    // A log's lines, when files that fail stop nothing: the head lines of a
    // new file wait until it can be written, a failure is said once and its
    // end too.
    struct LogHealth {
        std::vector<std::string> PendingHead;
        bool Failing = false;
    };
    void DataLine(std::string_view Line);
    void EventLine(std::string_view Line);
    // A line into a log; none: only the head lines waiting for it.
    void WriteLogLine(bool Event, std::optional<std::string_view> Line);
    void WriteKeepingOn(LogHealth& Health, const char* What, const std::string& Path,
                        const std::function<void(std::string_view)>& Write, std::optional<std::string_view> Line);
    void WritePendingHeads();

    TEventBus& bus_;
    TClock clock_;
    std::function<std::int64_t()> utcClock_;
    LogWriterSetup setup_;
    LogFiles logs_;
    LogHealth dataLogHealth_, eventLogHealth_;
    bool collectingHead_ = false;  // a new pair's head lines are being written
    // The files started so far, when each is emptied at its first start.
    std::vector<std::string> started_;
};

}  // namespace vantorel
