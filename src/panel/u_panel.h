// The panel's core, put together: the exchange and the jobs that follow it
// (the logs, the recording, the live precession estimate, the presenter when
// there is a screen, and whatever the front end adds), or a replay as the
// source in the controller's place. A front end starts it through one
// options value, calls its cycle and the operator's commands (each with its
// arguments), and reads it through read-only views.
#pragma once

#include "display/u_view.h"
#include "link/u_link_port.h"
#include "panel/u_estimate_job.h"
#include "panel/u_events.h"
#include "panel/u_exchange.h"
#include "panel/u_folders.h"
#include "panel/u_http.h"
#include "panel/u_log_writer.h"
#include "panel/u_own_files.h"
#include "panel/u_parameters.h"
#include "panel/u_presenter.h"
#include "panel/u_recorder.h"
#include "panel/u_replay.h"
#include "panel/u_status.h"
#include "panel/u_swing_record.h"
#include "records/u_files.h"
#include "records/u_version.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The recording setting: VANTOREL_RECORDING=off (or 0, no, false) switches
// the recording off.
inline constexpr const char* RecordingVariable = "VANTOREL_RECORDING";
// Whether a value of the recording setting leaves the recording on (no
// value: on).
bool RecordingSettingOn(const char* Value);

// What differs between the panel's front ends: the window, the window-less
// run, the replays and the tests.
struct TPanelOptions {
    // Parameters.txt and the event log go to Folders.ExeDir, the data log and
    // the recording to Folders.DataDir (empty: the working directory). A
    // replay puts every file into a folder of its own instead.
    AppPaths Folders;
    // Where the panel shows itself; none for a run that shows nothing (then
    // nothing is drawn or written for a screen at all).
    TPanelView* View = nullptr;
    // Errors that no handler's guard sees, and notices that must be heard,
    // when there is no view.
    std::function<void(const std::string&)> OnError;
    // The controller's address as the setting gives it; empty for the
    // built-in default. One that names no single host is reported and the
    // default used. The port is the controller's 8888 but in tests.
    std::optional<std::string> ControllerAddress;
    std::string ControllerPort = vantorel::ControllerPort;
    // Where datagrams come from and go to; none: the controller over UDP.
    std::unique_ptr<TLinkPort> Port;
    // The local wall clock (stamps and file names), UTC microseconds (the
    // recording) and the monotonic clock in microseconds (against it the
    // panel notices steps of the wall clock); none: the system's.
    std::function<ClockReading()> LocalClock;
    std::function<std::int64_t()> UtcClock;
    std::function<std::int64_t()> MonotonicClock;
    // The recording beside the data log.
    bool Recording = true;
    // A recording to replay instead of talking, and where the replay writes
    // its files (empty: ReplayFolder(ReplayPath), beside the recording).
    std::string ReplayPath;
    std::string ReplayOutput;
    // False: no file is written or locked at all (a replay whose swings go
    // to OnSwing).
    bool WriteFiles = true;
    // A log or the recording that cannot be written never stops the
    // exchange (a window-less run): the failure is reported once (OnError,
    // and the event log when it can be written) and the cycle goes on; a
    // log's head lines are written as soon as it can be written. The window
    // instead ends the step with the error, for the operator to see.
    bool KeepGoingWhenFilesFail = false;
    // With KeepGoingWhenFilesFail: the logs' lines may wait for up to this
    // many cycles and be written together (a replay as fast as it goes,
    // whose cycles cost less than a write); WriteLogsOut writes them.
    int HoldLogCycles = 0;
    // A parameter file that exists but cannot be read whole ends start-up
    // (a window-less run, where nobody would see the error) instead of being
    // reported.
    bool ParameterFileMustBeWhole = false;
    // Called with every completed swing, right after its data-log line, and
    // with every operator line of the data log ("** Talk On", comments).
    std::function<void(const SwingRecord&)> OnSwing;
    std::function<void(std::int64_t UtcUs, const std::string& Line)> OnLine;
    // Called with every notice of the event log (without its stamp), also
    // when the log cannot be written.
    std::function<void(std::int64_t UtcUs, const std::string& Notice)> OnEvent;
    // The status page's feed, when the page is served: it follows the
    // panel's events and its live estimate.
    TStatusFeed* StatusFeed = nullptr;
    // Jobs of the front end's own, after the panel's.
    std::vector<TSubscriber*> Subscribers;
    // The pendulum's site (latitude, length) and the span of the live
    // precession estimate.
    SiteSettings Site;
    // How the front end runs the panel: a window-less run's length in
    // seconds (0: until a signal, or a replay's end), a replay's pace (the
    // recorded pace times this; 0 as fast as it goes), and where the status
    // page and the metrics are served (none: off).
    double DurationS = 0;
    double Speed = 1;
    std::optional<HttpEndpoint> Http;
};

class TPanel final {
public:
    explicit TPanel(TPanelOptions Options);
    ~TPanel();
    TPanel(const TPanel&) = delete;
    TPanel& operator=(const TPanel&) = delete;

    // Start-up: "." as decimal separator, the program's folder taken for this
    // panel alone, the caption, the parameter file, the first log lines, the
    // controller address; a replay then starts talking to its recording.
    // Raises FolderInUse or InOutError when the folder cannot be had
    // (start-up ends: another panel must not be disturbed), InOutError when
    // the recording cannot be read, and RangeError or InOutError for a
    // damaged parameter file when ParameterFileMustBeWhole; any other failed
    // step is reported and start-up goes on.
    void FormCreate();

    // One tick of the exchange timer: the time of day, then the exchange.
    void TimerSendTimer();

    // The operator ticks or unticks a check box (or the program does, for
    // the window-less run): its handler runs when the state changes.
    void SetCheck(TCheck Check, bool Checked);
    // The operator has finished editing a box: Average % and Scale take the
    // text or refuse it naming the box (the last good value stays); a
    // refused parameter box loses its mark once it holds a good text.
    void BoxEdited(TBox Box, const std::string& Text);

    // The operator's commands. They raise errors; the caller's guard reports
    // them. A replay is read-only: what acts on the controller or the
    // parameter file, or writes lines of the operator's, does nothing in it.
    void ChangeParameters(const ParameterTexts& Texts);
    void EnterComment(const std::string& Text);
    void ButtResetArduinoClick();
    void ButtReSyncClick();
    void ButtSetDefaultParametersClick();
    void ButtOtherHalfClick();
    void ButtClearDidResetMyselfClick();
    void ButtNewFileNameClick();
    void ButtRefreshClick();
    void ButtClearClick();

    // A new site or span for the live precession estimate.
    void SetSite(const SiteSettings& Site) { estimate_.SetSite(Site); }

    // A notice in the event log (the window's guard keeps the errors it
    // counted there).
    void AddToEventLog(std::string_view EventMessage);

    // The options the panel runs with (a replay's folders in force).
    const TPanelOptions& Options() const { return options_; }
    // Read-only views of the panel's state.
    const PanelState& State() const { return exchange_->State(); }
    bool Checked(TCheck Check) const { return State().Checked(Check); }
    const ControllerStatus& Controller() const { return State().Controller; }
    const SwingFigures& Swing() const { return State().Swing; }
    const SwingSettings& Settings() const { return State().Settings; }
    std::int32_t CompassScale() const { return State().CompassScale; }
    const LinkState& Link() const { return State().Link; }
    const ParameterSet& Parameters() const { return State().Parameters; }
    const OperatorFlags& Flags() const { return State().Flags; }
    const PanelCounters& Counters() const { return State().Counters; }
    const LogFiles& Logs() const;
    const AppPaths& Paths() const { return exchange_->Paths(); }
    // The time display and the compass as the screen shows them (none drawn
    // without a view).
    const LinGraphState& LinGraph() const;
    const TCompass& Compass() const;
    // The live precession estimate over the span the site settings pick.
    const TLivePrecession& Precession() const { return estimate_.Estimate(); }
    ReplayState Replay() const;
    // Whether a replay reached its end (Replay().Finished, without the rest).
    bool ReplayFinished() const { return replay_ && replay_->Finished(); }
    // A replay is stopped before its end (Why: the signal's name), saying
    // where in the event log.
    void StopReplay(const std::string& Why);
    // The log lines that wait (HoldLogCycles) go into their files now.
    void WriteLogsOut() {
        if (logWriter_) logWriter_->WriteOut();
    }
    // Lines the logs could not take (lost), and the first reason.
    std::uint64_t LinesLost() const { return logWriter_ ? logWriter_->LinesLost() : 0; }
    std::string FirstLoss() const { return logWriter_ ? logWriter_->FirstLoss() : std::string(); }
    // The data entry of the current values (without stamp).
    std::string ComposeDataEntry() const { return TLogWriter::ComposeDataEntry(State()); }

private:
    class Callbacks;
    ExchangeSetup Setup();
    bool Replaying() const { return replay_ != nullptr; }

    TPanelOptions options_;
    TEventBus bus_;
    // The clocks every part reads: the options' (or the system's), a
    // replay's recorded time once it starts.
    TClock clock_;
    TLocalReadings replayReadings_;  // a replay's local clock
    std::function<std::int64_t()> utcClock_;
    std::unique_ptr<TPresenter> presenter_;
    TEstimateJob estimate_;
    std::unique_ptr<TReplaySource> replay_;
    std::unique_ptr<TExchange> exchange_;
    std::unique_ptr<FolderLock> folderLock_;
    std::unique_ptr<TOwnFiles> ownFiles_;
    std::unique_ptr<TLogWriter> logWriter_;
    std::unique_ptr<TRecorder> recorder_;
    std::unique_ptr<Callbacks> callbacks_;
};

// The check boxes a replay takes from the operator: Talk (pause and go on),
// the memo and the time display's traces. The others act on the controller
// or are settings the recording brings back.
bool ReplayTakes(TCheck Check);

// Replays a recording window-less and as fast as it goes into Folder (empty:
// ReplayFolder(Path)); returns the data logs it wrote. Errors on the way go
// to Report.
std::vector<std::string> ReplayToDataLogs(const std::string& Path, const std::string& Folder,
                                          const std::function<void(const std::string&)>& Report);

// Replays a recording window-less and as fast as it goes, writing no file:
// every completed swing at full precision goes to OnSwing and every
// operator line of the data log ("** Talk On", comments) to OnLine, with
// its recorded time (UTC microseconds). Errors on the way go to Report.
// Raises InOutError when the file cannot be read or is no recording.
void ReplaySwings(const std::string& Path, const std::function<void(const SwingRecord&)>& OnSwing,
                  const std::function<void(std::int64_t UtcUs, const std::string& Line)>& OnLine,
                  const std::function<void(const std::string&)>& Report);

}  // namespace vantorel
