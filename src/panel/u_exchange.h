// The exchange: the 100 ms cycle over the link (receive, decode, analyse,
// build and send the command), the parameter set and its file, and the
// operator's commands, each with its arguments. It keeps the panel's state
// and hands on what happened as typed events; it writes no log, draws
// nothing and reads nothing from a screen.
#pragma once

#include "link/u_link_port.h"
#include "panel/u_events.h"
#include "panel/u_folders.h"
#include "panel/u_parameters.h"
#include "records/u_timestrings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

// The controller address setting: the environment variable
// VANTOREL_ARDUINO_IP, read by the program's entry.
inline constexpr const char* ArduinoIPVariable = "VANTOREL_ARDUINO_IP";

// A minute of cycles: how often dropped datagrams from other senders are
// reported while they last.
inline constexpr int ForeignReportCycles = 600;
// A difference between the wall clock's and the monotonic clock's advance
// over one cycle beyond this is a step of the wall clock.
inline constexpr std::int64_t ClockStepLimitUs = 2'000'000;

struct ExchangeSetup {
    // Where datagrams come from and go to.
    std::unique_ptr<TLinkPort> Port;
    // The local wall clock (stamps, file names, the day's change), UTC
    // microseconds and the monotonic clock in microseconds; none: the
    // system's.
    std::function<ClockReading()> LocalClock;
    std::function<std::int64_t()> UtcClock, MonotonicClock;
    // The controller's address as the setting gives it (none: the built-in
    // default; one that names no single host is reported and the default
    // used) and its port.
    std::optional<std::string> ControllerAddress;
    std::string ControllerPort = vantorel::ControllerPort;
    // The folders, each ending in "/" (DataDir may be empty: the working
    // directory); the parameter file is ExeDir's Parameters.txt.
    AppPaths Paths;
    // Whether the parameter file is read and written at all, and whether one
    // that cannot be read whole ends the start (instead of being reported).
    bool ParameterFile = true;
    bool ParameterFileMustBeWhole = false;
    // Whether steps of the wall clock against the monotonic one are watched
    // (a replay is told of them by its recording instead).
    bool WatchTheClock = true;
    // The files whose stamps a new name must not go back behind (none: all);
    // a replay looks at its own only, and is refused the others.
    std::function<bool(const std::string& Path)> Ours;
};

class TExchange {
public:
    TExchange(TEventBus& Bus, ExchangeSetup Setup);
    ~TExchange();
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

    // Start-up: the parameter file, the first pair of files, the controller's
    // address. Raises RangeError or InOutError for a damaged parameter file
    // when it must be whole; any other failed step is reported and start-up
    // goes on.
    void Start();
    // One tick of the exchange timer (its end is the caller's to hand on,
    // once whatever follows the exchange in the tick is done).
    void Cycle();

    // The operator's commands. They raise errors; the caller's guard reports
    // them.
    void SetCheck(TCheck Check, bool Checked);
    // A text for the averaging weight or the compass scale: taken when it is
    // a whole number in range, else refused naming the box, and the value in
    // force stays.
    bool SetOperatorNumber(TBox Box, const std::string& Text);
    // A parameter box was edited: its mark goes once it holds a good text
    // (the value itself waits for ChangeParameters).
    void ParameterBoxEdited(TBox Box, const std::string& Text);
    void ChangeParameters(const ParameterTexts& Texts);
    void SetDefaultParameters();
    void EnterComment(const std::string& Text);
    void ResetArduino() { state_.Flags.ResetArduino = true; }
    void ReSync();
    void OtherHalf() { state_.Flags.InvertHalfSwing = true; }
    void ClearDidResetMyself() { state_.Flags.ClearDidResetMyself = true; }
    void NewFileName() { StartNewFiles(); }
    void ClearCompass();

    // What a recording puts back: talking as it was without a line of its
    // own (a replay starts, pauses and goes on), the settings in force and
    // the analysis state.
    void SetTalkingQuietly(bool Talking);
    // The wall clock stepped by StepUs at WallUs: said in both logs; a step
    // back starts new files, which say it too, so that no file gets a line
    // stamped earlier than its last.
    void ClockStep(std::int64_t WallUs, std::int64_t StepUs);
    void ApplySettings(const RecordedSettings& Settings);
    void ApplySnapshot(const AnalysisSnapshot& Snapshot);

    const PanelState& State() const { return state_; }
    const AppPaths& Paths() const { return paths_; }
    const TClock& Clock() const { return clock_; }
    std::int64_t UtcNow() const { return utcClock_(); }
    TEventBus& Bus() { return bus_; }

private:
    void SendAndReceiveMessage();
    void ProcessInMessage();
    void ProcessHallData();
    void PrepareOutMessage();
    void NoteReply(bool Received);
    void NoteDamaged(int Got);
    void NoteForeignDatagrams();
    void WatchTheClock();
    void StartTalking();
    void StopTalking();
    void TalkChanged();
    void Act(OperatorAction::Kind What);
    void Act(const OperatorAction& Action);
    void StartNewFiles();
    std::string NewBaseName() const;
    void TakeControllerAddress();
    std::string ReadParameterFile();
    void Mark(TBox Box, bool Marked);
    void Say(const std::string& Text, bool Memo = false);

    TEventBus& bus_;
    ExchangeSetup setup_;
    std::unique_ptr<TLinkPort> port_;
    TClock clock_;
    std::function<std::int64_t()> utcClock_, monotonicClock_;
    AppPaths paths_;
    PanelState state_;
    DayPassedState dayPassedMemory_;
    std::int64_t lastWallUs_ = 0, lastMonotonicUs_ = 0;
    bool clockSeen_ = false;
    std::string base_;  // the base name of the files in use
    // A start of talking has handed on its Talk On and not finished.
    bool talkOnSaid_ = false;
    // A store request went out while the controller was silent: it goes
    // again with the first command after the controller answers.
    bool storeOwed_ = false;
    // The texts of Average % and Scale a recording gave and this panel
    // refused, while the recording keeps them.
    std::optional<std::string> recordedRefused_[2];
};

// Characters in an operator's comment that would split or forge log lines,
// or turn what follows round, are written as blanks: the control characters
// (C0, DEL and C1, NEL among them), the line and paragraph separators and
// the bidirectional controls.
std::string BlankControlCharacters(std::string text);

}  // namespace vantorel
