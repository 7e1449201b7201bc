// What happens in a running panel, as typed values. The exchange (link,
// decoding, analysis, the operator's commands) hands each on to the jobs that
// follow it: the logs, the recording, the live precession estimate, the
// status board and the presenter, the one job that speaks to the screen. A
// replay is a source of the same values. Every value carries what its
// subscribers need; nothing downstream parses text to learn what happened.
#pragma once

#include "panel/u_panel_state.h"
#include "panel/u_recorded_state.h"
#include "records/u_timestrings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// What the operator did that the logs keep, with its arguments. The
// recording keeps it as it is, and a replay hands it on again.
struct OperatorAction {
    enum class Kind : std::uint8_t {
        TalkOn = 1,
        TalkOff = 2,
        DriveEnabled = 3,
        DriveDisabled = 4,
        ForceResync = 5,
        ChangedParameters = 6,  // Parameters: the set now in force
        Comment = 7,            // Text: the comment as the event log keeps it
        CompassCleared = 8,
    };
    Kind What = Kind::TalkOn;
    std::string Text;
    ParameterSet Parameters;

    bool operator==(const OperatorAction&) const = default;
    // The recording's bytes of it, and back; Decode raises RangeError for
    // bytes that are no action.
    std::vector<std::uint8_t> Encode() const;
    static OperatorAction Decode(std::span<const std::uint8_t> Bytes);
};

// The lines an action writes: its data-log line (none for a compass that was
// cleared) and its event-log notices (the parameter block for new
// parameters), the same live and replayed.
std::optional<std::string> DataLogLineOf(const OperatorAction& Action);
std::vector<std::string> EventLogLinesOf(const OperatorAction& Action);
// The event log's block of a parameter set.
std::vector<std::string> ParameterBlock(const ParameterSet& Set);
// An operator's line of the data log as older recordings kept it ("** Talk
// On", "** " and a comment) as the action that wrote it; none for a text the
// panel cannot have written there (one that does not begin with "** ").
std::optional<OperatorAction> ActionOfLine(const std::string& Line);
// The same for an event-log notice of older recordings ("ClearCompass
// Click", the only one the panel wrote there).
std::optional<OperatorAction> ActionOfNotice(const std::string& Notice);

// A cycle of the exchange timer begins: the local time of day (the screen
// shows it as HH:MM:SS), and whether the exchange talks in it.
struct CycleStart {
    std::int64_t UtcUs = 0;
    ClockReading TimeOfDay;
    const PanelState& State;
};
// One receive of the cycle: Got is the datagram's length, -1 when none came
// (State.Link.InMessage holds it).
struct Received {
    std::int64_t UtcUs = 0;
    int Got = -1;
    const PanelState& State;
};
// A status datagram decoded (the centre pass's time difference computed,
// the lamps not yet counted down).
struct StatusDecoded {
    std::int64_t UtcUs = 0;
    const PanelState& State;
};
// The status's lamps are due (after the missed passes' notices, before the
// lamp counters count down).
struct LampsDue {
    const PanelState& State;
};
// The Hall readings of a status analysed: what changed, and the compass's
// dot before it.
struct HallAnalysed {
    SwingStep Step;
    double PrevPosNS = 0, PrevPosEW = 0;
    const PanelState& State;
};
// A swing completed: its figures are in the state.
struct SwingCompleted {
    std::int64_t UtcUs = 0;
    const PanelState& State;
};
// The command datagram of the cycle was sent (State.Link.OutMessage).
struct CommandSent {
    std::int64_t UtcUs = 0;
    const PanelState& State;
};
// The cycle is over.
struct CycleEnd {
    std::int64_t UtcUs = 0;
    const PanelState& State;
};
struct ActionTaken {
    std::int64_t UtcUs = 0;
    OperatorAction Action;
    const PanelState& State;
};
// A notice of the event log. Memo: the screen's memo shows it too. Alert:
// without a screen it is said on standard error.
struct Notice {
    std::int64_t UtcUs = 0;
    std::string Text;
    bool Memo = false;
    bool Alert = false;
};
// An error no handler's guard sees: the operator must hear of it (a dialog,
// or standard error without a window). InEventLog: the event log keeps it
// too.
struct Problem {
    std::string Text;
    bool InEventLog = false;
};
// A new pair of log files (and a new recording) under this base name.
struct NewFiles {
    std::int64_t UtcUs = 0;
    std::string Base;
    const PanelState& State;
};
// The controller fell silent (a second without a status) or answers again.
struct ControllerSilence {
    std::int64_t UtcUs = 0;
    bool Silent = false;
};
// Talking started or stopped (the exchange's own state).
struct TalkingChanged {
    bool Talking = false;
    const PanelState& State;
};
// A check box's state changed (by the operator, the program or a recording).
struct CheckChanged {
    TCheck Check{};
    bool On = false;
    const PanelState& State;
};
// A recording's settings were taken (its texts as they stood, also one the
// live panel refused).
struct SettingsApplied {
    const RecordedSettings& Settings;
    const PanelState& State;
};
// The parameter set in force changed without the operator typing it (the
// file at start, the defaults): the boxes show it.
struct ParametersShown {
    const PanelState& State;
};
// A box's text was refused (marked until it holds a good one) or is good
// again.
struct BoxMarked {
    TBox Box{};
    bool Marked = false;
};
// The wall clock stepped against the monotonic clock.
struct ClockStepped {
    std::int64_t UtcUs = 0;
    std::int64_t StepUs = 0;
    const PanelState& State;
};
// Start-up is done: the controller's address is known.
struct Started {
    const PanelState& State;
};
// A line of the event log, as it is written (also when it cannot be).
struct EventLogLine {
    std::int64_t UtcUs = 0;
    std::string Text;
};

// A job: it takes what it needs and passes the rest.
class TSubscriber {
public:
    virtual ~TSubscriber() = default;
    virtual void OnCycleStart(const CycleStart&) {}
    virtual void OnReceived(const Received&) {}
    virtual void OnStatusDecoded(const StatusDecoded&) {}
    virtual void OnLampsDue(const LampsDue&) {}
    virtual void OnHallAnalysed(const HallAnalysed&) {}
    virtual void OnSwingCompleted(const SwingCompleted&) {}
    virtual void OnCommandSent(const CommandSent&) {}
    virtual void OnCycleEnd(const CycleEnd&) {}
    virtual void OnActionTaken(const ActionTaken&) {}
    virtual void OnNotice(const Notice&) {}
    virtual void OnProblem(const Problem&) {}
    virtual void OnNewFiles(const NewFiles&) {}
    virtual void OnControllerSilence(const ControllerSilence&) {}
    virtual void OnTalkingChanged(const TalkingChanged&) {}
    virtual void OnCheckChanged(const CheckChanged&) {}
    virtual void OnSettingsApplied(const SettingsApplied&) {}
    virtual void OnParametersShown(const ParametersShown&) {}
    virtual void OnBoxMarked(const BoxMarked&) {}
    virtual void OnClockStepped(const ClockStepped&) {}
    virtual void OnStarted(const Started&) {}
    virtual void OnEventLogLine(const EventLogLine&) {}
};

// Hands every value to each subscriber in the order they subscribed; a
// subscriber may hand on values of its own while it is called. An error of
// a subscriber ends the hand-on there and goes to the caller.
class TEventBus {
public:
    void Subscribe(TSubscriber& Subscriber) { subscribers_.push_back(&Subscriber); }

    void Emit(const CycleStart& e) { Each(&TSubscriber::OnCycleStart, e); }
    void Emit(const Received& e) { Each(&TSubscriber::OnReceived, e); }
    void Emit(const StatusDecoded& e) { Each(&TSubscriber::OnStatusDecoded, e); }
    void Emit(const LampsDue& e) { Each(&TSubscriber::OnLampsDue, e); }
    void Emit(const HallAnalysed& e) { Each(&TSubscriber::OnHallAnalysed, e); }
    void Emit(const SwingCompleted& e) { Each(&TSubscriber::OnSwingCompleted, e); }
    void Emit(const CommandSent& e) { Each(&TSubscriber::OnCommandSent, e); }
    void Emit(const CycleEnd& e) { Each(&TSubscriber::OnCycleEnd, e); }
    void Emit(const ActionTaken& e) { Each(&TSubscriber::OnActionTaken, e); }
    void Emit(const Notice& e) { Each(&TSubscriber::OnNotice, e); }
    void Emit(const Problem& e) { Each(&TSubscriber::OnProblem, e); }
    void Emit(const NewFiles& e) { Each(&TSubscriber::OnNewFiles, e); }
    void Emit(const ControllerSilence& e) { Each(&TSubscriber::OnControllerSilence, e); }
    void Emit(const TalkingChanged& e) { Each(&TSubscriber::OnTalkingChanged, e); }
    void Emit(const CheckChanged& e) { Each(&TSubscriber::OnCheckChanged, e); }
    void Emit(const SettingsApplied& e) { Each(&TSubscriber::OnSettingsApplied, e); }
    void Emit(const ParametersShown& e) { Each(&TSubscriber::OnParametersShown, e); }
    void Emit(const BoxMarked& e) { Each(&TSubscriber::OnBoxMarked, e); }
    void Emit(const ClockStepped& e) { Each(&TSubscriber::OnClockStepped, e); }
    void Emit(const Started& e) { Each(&TSubscriber::OnStarted, e); }
    void Emit(const EventLogLine& e) { Each(&TSubscriber::OnEventLogLine, e); }

private:
    template <class Event>
    void Each(void (TSubscriber::*On)(const Event&), const Event& e) {
        for (std::size_t i = 0; i < subscribers_.size(); ++i) (subscribers_[i]->*On)(e);
    }

    std::vector<TSubscriber*> subscribers_;
};

}  // namespace vantorel
