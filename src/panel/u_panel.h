// The panel's core: everything but the widgets. TPanel owns the state of one
// running panel (paths, parameter set, operator flags and check boxes, link,
// controller status, swing figures, logs, time display, compass, clock,
// recording) and runs the start-up steps, the 100 ms exchange cycle and the
// operator's handlers. A front end starts it through one options value,
// calls its cycle and handlers, and reads it through read-only views; the
// panel shows its results only through the view it was given, when it was
// given one.
#pragma once

#include "u_calc.h"
#include "u_compass.h"
#include "u_files.h"
#include "u_flags.h"
#include "u_folders.h"
#include "u_lingraph.h"
#include "u_live_precession.h"
#include "u_link_port.h"
#include "u_logging.h"
#include "u_messages.h"
#include "u_recorded_state.h"
#include "u_recording.h"
#include "u_replay.h"
#include "u_timestrings.h"
#include "u_version.h"
#include "u_view.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* Title = "Vantorel ";

// The controller address setting: the environment variable
// VANTOREL_ARDUINO_IP, read by the program's entry.
inline constexpr const char* ArduinoIPVariable = "VANTOREL_ARDUINO_IP";
// The recording setting: VANTOREL_RECORDING=off (or 0, no, false) switches
// the recording off.
inline constexpr const char* RecordingVariable = "VANTOREL_RECORDING";
// Whether a value of the recording setting leaves the recording on (no
// value: on).
bool RecordingSettingOn(const char* Value);

// Where the compass sits on the window's surface: right of the time
// display's right edge (the paint box ends at x 512), so both white borders
// show whole. The calibration view sits a little further right.
inline constexpr int CompassLeft = 513;
inline constexpr int CompassTop = 3;
inline constexpr int CompassSize = 330;
inline constexpr int CalibrationLeft = 520;

// A minute of cycles: how often dropped datagrams from other senders are
// reported while they last.
inline constexpr int ForeignReportCycles = 600;

// A recording that cannot be written is tried again after this many records
// (some ten seconds of talking).
inline constexpr int RecordingRetryCalls = 200;
// A difference between the wall clock's and the monotonic clock's advance
// over one cycle beyond this is a step of the wall clock.
inline constexpr std::int64_t ClockStepLimitUs = 2'000'000;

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
    // Errors that no handler's guard sees, when there is no view.
    std::function<void(const std::string&)> OnError;
    // The controller's address as the setting gives it; empty for the
    // built-in default. One that names no single host is reported and the
    // default used. The port is the controller's 8888 but in tests.
    std::optional<std::string> ControllerAddress;
    std::string ControllerPort = ::ControllerPort;
    // Where datagrams come from and go to; none: the controller over UDP.
    std::unique_ptr<TLinkPort> Port;
    // The local wall clock (stamps and file names) and UTC microseconds (the
    // recording); none: the system's.
    std::function<ClockReading()> LocalClock;
    std::function<std::int64_t()> UtcClock;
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
    // exchange (a window-less run): the failure is reported once (standard
    // error, and the event log when it can be written) and the cycle goes
    // on; a log's head lines are written as soon as it can be written. The
    // window instead ends the step with the error, for the operator to see.
    bool KeepGoingWhenFilesFail = false;
    // The monotonic clock, microseconds (none: the system's); against it
    // the panel notices steps of the wall clock.
    std::function<std::int64_t()> MonotonicClock;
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
    // The pendulum's site (latitude, length) and the span of the live
    // precession estimate.
    SiteSettings Site;
};

// What the panel has counted since it started (never wrapping, unlike the
// boxes' counts).
struct PanelCounters {
    std::uint64_t StatusDatagrams = 0;   // from the controller, decoded
    std::uint64_t OtherDatagrams = 0;    // from the controller, with a length byte other than 30
    std::uint64_t Commands = 0;          // sent
    std::uint64_t MissedCenter = 0, MissedRim_1 = 0, MissedRim_2 = 0;  // passes the controller missed
    std::uint64_t Swings = 0;            // completed, with a data-log line
};

// A replay's progress.
struct ReplayState {
    bool Active = false;    // the panel replays a recording
    bool Finished = false;  // its end is reached
    int Cycles = 0;         // exchange cycles replayed
    int Skipped = 0;        // damaged stretches skipped
    std::int64_t LostCycles = 0;  // cycles lost in them
    std::int64_t NextUs = 0;  // the next record's time (UTC, us)
};

class TPanel final : private TReplayTarget {
public:
    explicit TPanel(TPanelOptions Options);
    ~TPanel();
    TPanel(const TPanel&) = delete;
    TPanel& operator=(const TPanel&) = delete;

    // Start-up: "." as decimal separator, the program's folder taken for this
    // panel alone, the caption, the parameter file, the first log lines, the
    // controller address, the compass persistence; a replay then starts
    // talking to its recording. Raises FolderInUse or InOutError when the
    // folder cannot be had (start-up ends: another panel must not be
    // disturbed), and RangeError or InOutError for a damaged parameter file
    // when ParameterFileMustBeWhole; any other failed step is reported and
    // start-up goes on.
    void FormCreate();

    // One tick of the exchange timer: the time of day, then the exchange.
    void TimerSendTimer();

    // The operator ticks or unticks a check box (or the program does, for
    // the window-less run): its handler runs when the state changes.
    void SetCheck(TCheck Check, bool Checked);
    // The operator has finished editing a box the panel takes as typed
    // (Average %, Scale): its text is taken, or refused with an error that
    // names the box and the last good value stays.
    void BoxEdited(TBox Box);

    // The operator's buttons. They raise errors; the caller's guard reports
    // them.
    void ButtResetArduinoClick();
    void ButtReSyncClick();
    void ButtChangeParametersClick();
    void ButtSetDefaultParametersClick();
    void ButtOtherHalfClick();
    void ButtClearDidResetMyselfClick();
    void ButtEnterCommentClick();
    void ButtNewFileNameClick();
    void ButtRefreshClick();
    void ButtClearClick();

    // A new site or span for the live precession estimate.
    void SetSite(const SiteSettings& Site) { precession_.SetSite(Site); }

    // A stamped notice in the event log (the window's guard keeps the errors
    // it counted there).
    void AddToEventLog(std::string_view EventMessage);

    // Read-only views of the panel's state.
    bool Checked(TCheck Check) const { return checks_[static_cast<std::size_t>(Check)]; }
    const ControllerStatus& Controller() const { return controller_; }
    const SwingFigures& Swing() const { return swing_; }
    const SwingSettings& Settings() const { return settings_; }
    std::int32_t CompassScale() const { return compassScale_; }
    const LinkState& Link() const { return link_; }
    const ParameterSet& Parameters() const { return parameters_; }
    const OperatorFlags& Flags() const { return flags_; }
    const LogFiles& Logs() const { return logs_; }
    const AppPaths& Paths() const { return paths_; }
    const LinGraphState& LinGraph() const { return linGraph_; }
    const PanelCounters& Counters() const { return counters_; }
    const TCompass& Compass() const { return compass_; }
    // The live precession estimate over the span the site settings pick.
    const TLivePrecession& Precession() const { return precession_; }
    ReplayState Replay() const;
    // The data entry of the current values (without stamp).
    std::string ComposeDataEntry() const;

private:
    // The exchange cycle and what follows from a status datagram.
    void SendAndReceiveMessage();
    void ProcessInMessage();
    void PrepareOutMessage();
    void ProcessHallData();
    void StartTalking();
    void StopTalking();
    // "** Talk On" is in the data log for a start that has not finished.
    bool talkOnLogged_ = false;
    void NoteReply(bool received);
    // The live precession estimate: a completed swing, an operator line of
    // the data log (a Talk On starts the average again), and its line in the
    // event log, once an hour while talking and when talking ends after a
    // swing.
    void EstimateSwing();
    void EstimateLine(std::int64_t UtcUs, std::string_view Line);
    void LogPrecession();
    void NoteForeignDatagrams();
    void EndOfReplay();

    // What the screen shows of the status, the lamps, the link and the swing.
    void ShowStatus();
    void ShowLamps();
    // The lamps neither red nor lime: nothing is known of the controller.
    void GreyLamps();
    void MarkBox(TBox Box, bool Marked);
    void ShowSwing(const SwingStep& Step);
    void InitCompass();

    // Check-box handlers: they read the box's state from checks_.
    void CheckChanged(TCheck Check);
    void CbxTalkChange();
    void CbxEnableDriveChange();
    void CbxForceMaximumDriveWidthChange();
    void CbxForceMinimumDriveWidthChange();
    void CbxPersistenceChange();

    // The log files: stamped lines, new names, the column header, the data
    // line of a swing, the memo line of a centre pass, the parameter block.
    void AddToLog(std::string_view LogString);
    void WriteDataLogLine(std::string_view LogString);
    void NewLogFileNames();
    void LogIDs();
    void LogData();
    void ListData();
    void WriteParametersToEventLog();

    // Errors no guard sees: the view's dialog, or OnError.
    void Report(const std::string& Text);
    // A log's lines, when files that fail stop nothing: the head lines of a
    // new file wait until it can be written, a failure is said once and its
    // end too.
    struct LogHealth {
        std::vector<std::string> PendingHead;
        bool Failing = false;
    };
    // A line into a log; none: only the head lines waiting for it.
    void WriteLogLine(bool Event, std::optional<std::string_view> Line);
    void WriteKeepingOn(LogHealth& Health, const char* What, const std::string& Path,
                        const std::function<void(std::string_view)>& Write, std::optional<std::string_view> Line);
    // Head lines that waited for a full disk, as soon as it takes them.
    void WritePendingHeads();
    // Notices that the wall clock stepped against the monotonic one.
    void WatchTheClock();
    // The files' base name for now: a file of a later time (the clock stepped
    // back) is never appended to.
    std::string NewBaseName();
    void TakeControllerAddress();
    void ReadParameterFile();
    void StartReplay();

    // A text for the averaging weight or the compass scale: taken when it is
    // a whole number in lo..hi, else reported naming the box and false.
    bool TakeOperatorNumber(TBox Box, const std::string& Text);

    // The recording: a step's failure is reported once and stops the
    // recording until the next file.
    void Record(const std::function<void()>& Body);
    void RecordSettingsIfChanged();
    void RecordStateAtKey();
    RecordedSettings CurrentSettings() const;
    AnalysisSnapshot TakeSnapshot() const;

    // What a replayed recording puts back.
    void ReplayLine(std::int64_t UtcUs, const std::string& Line) override;
    void ReplayEvent(std::int64_t UtcUs, const std::string& Notice) override;
    void ReplaySettings(const RecordedSettings& Settings) override;
    void ReplaySnapshot(const AnalysisSnapshot& Snapshot) override;
    void ReplaySkipped(const SkippedStretch& Stretch) override;
    // A notice for the event log and the memo (and standard error when
    // nothing is shown).
    void Notice(const std::string& Text);
    // The parameter block that a replayed "Changed Parameters" is waiting
    // for: written once the settings after it are known.
    void WritePendingParameterBlock();

    TPanelOptions options_;
    TPanelView* view_;
    TClock clock_;
    std::function<std::int64_t()> utcClock_;
    AppPaths paths_;
    std::unique_ptr<FolderLock> folderLock_;
    ParameterSet parameters_ = DefaultParameters;
    OperatorFlags flags_;
    std::array<bool, CheckCount> checks_{};
    LinkState link_;
    std::unique_ptr<TLinkPort> port_;
    TReplayPort* replay_ = nullptr;  // the port, when it replays
    bool replayEnded_ = false;
    bool parameterBlockPending_ = false;
    // The files a replay has started: the first start empties them, so a
    // second replay of the same recording gives the same logs.
    std::vector<std::string> replayFiles_;
    ControllerStatus controller_;
    SwingFigures swing_;
    SwingSettings settings_;
    LogFiles logs_;
    LinGraphState linGraph_;
    DayPassedState dayPassedMemory_;

    // The compass: its scale (pixels per unit of position), the bob's last
    // dot, and the operator's texts in force for it and the averaging weight.
    TCompass compass_;
    std::int32_t compassScale_ = 450;
    double prevPosNS_ = 0, prevPosEW_ = 0;
    std::string averageText_ = "20", scaleText_ = "450";

    PanelCounters counters_;
    TLivePrecession precession_;
    std::int64_t precessionHour_ = 0;  // the UTC hour of the last estimate in the event log
    // The boxes whose text was refused, marked until they hold a good one.
    std::array<bool, BoxCount> marked_{};

    LogHealth dataLogHealth_, eventLogHealth_;
    bool collectingHead_ = false;  // a new pair's head lines are being written
    std::function<std::int64_t()> monotonicClock_;
    std::int64_t lastWallUs_ = 0, lastMonotonicUs_ = 0;
    bool clockSeen_ = false;

    // The recording beside the data log. After a failure it is tried again
    // every RecordingRetryCalls records.
    TRecordingWriter recording_;
    bool recordingFailed_ = false;
    int recordingRetryIn_ = 0;
    RecordedSettings lastRecordedSettings_;
    bool settingsRecorded_ = false;
};

// The check boxes a replay takes from the operator: Talk (pause and go on),
// the memo and the time display's traces. The others act on the controller
// or are settings the recording brings back.
bool ReplayTakes(TCheck Check);

// Characters in an operator's comment that would split or forge log lines,
// or turn what follows round, are written as blanks: the control characters
// (C0, DEL and C1, NEL among them), the line and paragraph separators and
// the bidirectional controls.
std::string BlankControlCharacters(std::string text);
