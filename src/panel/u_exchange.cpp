#include "panel/u_exchange.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"
#include "records/u_recording.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#ifndef VANTOREL_DEFAULT_ARDUINO_IP
#define VANTOREL_DEFAULT_ARDUINO_IP "127.0.0.1"
#endif

namespace vantorel {

std::string BlankControlCharacters(std::string text) {
    std::string out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned c = byte(i);
        if (c < 32 || c == 127) {
            out += ' ';
            continue;
        }
        // C1 controls U+0080..U+009F: C2 80..C2 9F.
        if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            out += ' ';
            ++i;
            continue;
        }
        // Arabic letter mark U+061C: D8 9C.
        if (c == 0xD8 && byte(i + 1) == 0x9C) {
            out += ' ';
            ++i;
            continue;
        }
        if (c == 0xE2) {
            const unsigned b1 = byte(i + 1), b2 = byte(i + 2);
            // U+200E, U+200F marks; U+2028, U+2029 separators; U+202A..U+202E
            // embeddings and overrides; U+2066..U+2069 isolates.
            const bool blank = (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xA8 && b2 <= 0xAE))) ||
                               (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
            if (blank) {
                out += ' ';
                i += 2;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}

namespace {

std::int64_t SteadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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

TExchange::TExchange(TEventBus& Bus, ExchangeSetup Setup)
    : bus_(Bus),
      setup_(std::move(Setup)),
      port_(setup_.Port ? std::move(setup_.Port) : std::make_unique<TUdpPort>()),
      utcClock_(setup_.UtcClock ? setup_.UtcClock : UtcMicroseconds),
      monotonicClock_(setup_.MonotonicClock ? setup_.MonotonicClock : SteadyMicroseconds),
      paths_(setup_.Paths) {
    clock_.Source = setup_.LocalClock;
    state_.Link.ArduinoPort = setup_.ControllerPort;
    paths_.ParameterFileName = paths_.ExeDir + "Parameters.txt";
}

TExchange::~TExchange() {
    if (port_) port_->Close(state_.Link);
}

void TExchange::Say(const std::string& Text, bool Memo) { bus_.Emit(Notice{utcClock_(), Text, Memo}); }

void TExchange::Start() {
    const std::string damaged = ReadParameterFile();
    // The names are chosen before any line is written, so they exist even
    // when the first lines cannot be written.
    try {
        StartNewFiles();
    } catch (const std::exception& e) {
        bus_.Emit(Problem{e.what()});
    }
    // A damaged parameter file was said before the event log had a file:
    // the log keeps it right after its head, which lists the set in force.
    if (!damaged.empty()) {
        try {
            Say("Damaged parameter file at start, the values above are in force: " + damaged);
        } catch (const std::exception& e) {
            bus_.Emit(Problem{e.what()});
        }
    }
    TakeControllerAddress();
    bus_.Emit(Started{state_});
}

// The boxes show the set in force; a file, when there is one, replaces it.
// After a failed read the boxes show what is now in force, and the error
// says what that is; the error itself is returned for the event log (empty:
// none).
std::string TExchange::ReadParameterFile() {
    bus_.Emit(ParametersShown{state_});
    if (!setup_.ParameterFile) return {};
    std::string damaged;
    try {
        ReadParametersFromFile(paths_.ParameterFileName, state_.Parameters);
    } catch (const std::exception& e) {
        if (setup_.ParameterFileMustBeWhole) throw;
        damaged = e.what();
        bus_.Emit(Problem{damaged + "; in force instead (the file's values before the damage, the defaults from "
                                    "there on): " +
                          ParameterSetText(state_.Parameters) + ". Change Parameters writes them to the file"});
    }
    bus_.Emit(ParametersShown{state_});
    return damaged;
}

// The controller address in use: the setting when it is a dotted IPv4
// address that names one host, else the built-in default (and the operator
// is told).
void TExchange::TakeControllerAddress() {
    LinkState& link = state_.Link;
    link.ArduinoIP = VANTOREL_DEFAULT_ARDUINO_IP;
    if (!setup_.ControllerAddress) return;
    const std::string& value = *setup_.ControllerAddress;
    if (IsHostAddress(value)) {
        link.ArduinoIP = value;
        return;
    }
    bus_.Emit(Problem{std::string(ArduinoIPVariable) + " = \"" + value + "\" is not " +
                      (IsDottedIPv4(value) ? "the address of one host" : "a dotted IPv4 address") +
                      "; using the default " + link.ArduinoIP});
}

// ---------------------------------------------------------------- files

// The files' base name for now: a file of a later time (the clock stepped
// back) is never appended to.
std::string TExchange::NewBaseName() const {
    const std::string stamp = clock_.DateTimeStamp2();
    const std::string now = clock_.DateTimeStamp();
    const auto later = [&](const std::string& path) {
        return (!setup_.Ours || setup_.Ours(path)) && LastStamp(path) > now;
    };
    std::string base = stamp;
    for (int n = 2; later(paths_.DataDir + base + ".log") || later(paths_.ExeDir + base + ".event"); ++n)
        base = stamp + "_" + std::to_string(n);
    return base;
}

// New logs say a run of damaged datagrams again, from their start.
void TExchange::StartNewFiles() {
    state_.Link.DamagedRun = false;
    base_ = NewBaseName();
    bus_.Emit(NewFiles{utcClock_(), base_, state_});
}

// ---------------------------------------------------------------- cycle

void TExchange::Cycle() {
    // A step of the clock is said in the files it leaves, before a new day's
    // files start.
    if (setup_.WatchTheClock) WatchTheClock();
    if (DayPassed(dayPassedMemory_, clock_)) StartNewFiles();
    bus_.Emit(CycleStart{utcClock_(), clock_.Read(), state_});
    if (state_.Flags.Talk) SendAndReceiveMessage();
}

void TExchange::SendAndReceiveMessage() {
    LinkState& link = state_.Link;
    PanelCounters& counters = state_.Counters;
    // Every status datagram waiting from the controller is decoded, oldest
    // first, up to MaxDecodesPerCycle: a backlog is gone within a cycle or
    // two and what is shown is never older than that. Only the first receive
    // waits. A reply is a status datagram received, whatever its handling
    // does after.
    int decoded = 0;
    bool replied = false;
    try {
        for (int received = 0; received <= MaxDecodesPerCycle; ++received) {
            link.InMessage[0] = 0;
            const int got = port_->Receive(link, received == 0 ? RcvTimeout : 0);
            if (got < 0 && received > 0) break;
            bus_.Emit(Received{utcClock_(), got, state_});
            // A status datagram is whole: its length is a status's and its
            // first byte says so. Any other is damaged: counted, said once a
            // run, and never decoded (nor anything an earlier receive left).
            if (got == ReceiveLength && link.InMessage[0] == InMessageSize) {
                replied = true;
                link.DamagedRun = false;
                ++counters.StatusDatagrams;
                ProcessInMessage();
                ++link.InCount;
                if (++decoded >= MaxDecodesPerCycle) break;
            } else if (got >= 0) {
                ++counters.OtherDatagrams;
                NoteDamaged(got);
            }
            if (got < 0) break;
        }
    } catch (...) {
        NoteReply(replied);
        throw;
    }
    NoteReply(replied);
    NoteForeignDatagrams();

    PrepareOutMessage();
    port_->Send(link);
    ++link.OutCount;
    ++counters.Commands;
    bus_.Emit(CommandSent{utcClock_(), state_});
}

// The wall clock steps (as NTP makes it) when its advance over a cycle
// differs from the monotonic clock's: said in both logs, so that stamps
// that go back or jump are explained.
void TExchange::WatchTheClock() {
    const std::int64_t wall = utcClock_(), monotonic = monotonicClock_();
    const std::int64_t step = (wall - lastWallUs_) - (monotonic - lastMonotonicUs_);
    const bool seen = clockSeen_;
    clockSeen_ = true;
    lastWallUs_ = wall;
    lastMonotonicUs_ = monotonic;
    if (!seen || (step <= ClockStepLimitUs && step >= -ClockStepLimitUs)) return;
    ClockStep(wall, step);
}

void TExchange::ClockStep(std::int64_t WallUs, std::int64_t StepUs) {
    bus_.Emit(ClockStepped{WallUs, StepUs, state_});
    if (StepUs >= 0) return;
    const std::string before = base_;
    StartNewFiles();
    // The new files are the new day's too, when the step crossed midnight.
    DayPassed(dayPassedMemory_, clock_);
    Say("The wall clock stepped back by " + FmtFixed(static_cast<double>(-StepUs) / 1e6, 1, 1) +
        " s: these files follow " + before);
}

// Datagrams from other senders are dropped; while they keep coming the event
// log says how many, once a minute.
void TExchange::NoteForeignDatagrams() {
    LinkState& link = state_.Link;
    if (++link.CyclesSinceForeignReport < ForeignReportCycles) return;
    link.CyclesSinceForeignReport = 0;
    const std::uint64_t dropped = link.ForeignDropped - link.ForeignReported;
    if (dropped == 0) return;
    link.ForeignReported = link.ForeignDropped;
    Say("Dropped " + std::to_string(dropped) + " datagrams from other senders in the last minute");
}

// The first damaged datagram of a run says so in the event log and the
// memo; the others of the run are only counted, until a status comes.
void TExchange::NoteDamaged(int Got) {
    LinkState& link = state_.Link;
    if (link.DamagedRun) return;
    link.DamagedRun = true;
    const std::string length = Got == 0              ? std::string("empty")
                               : Got > ReceiveLength ? "more than " + std::to_string(ReceiveLength) + " bytes"
                                                     : std::to_string(Got) + (Got == 1 ? " byte" : " bytes");
    const std::string first = Got > 0 ? ", first byte " + std::to_string(link.InMessage[0]) : std::string();
    Say("Damaged datagram from the controller (" + length + first + "; a status has " + std::to_string(ReceiveLength) +
            " bytes, first byte " + std::to_string(InMessageSize) + "): not decoded",
        true);
}

// A second without a status datagram marks the values as stale, with one
// notice; the first datagram after it takes the mark away, with one notice.
void TExchange::NoteReply(bool Received) {
    LinkState& link = state_.Link;
    if (Received) {
        link.SilentCycles = 0;
        if (!link.ControllerSilent) return;
        link.ControllerSilent = false;
        bus_.Emit(ControllerSilence{utcClock_(), false});
        Say("Controller answers again", true);
        // A store request that went out while nothing answered may have been
        // lost: it goes again with this cycle's command.
        if (storeOwed_) {
            storeOwed_ = false;
            state_.Flags.StoreInEEPROM = true;
            Say("Store request sent again: it was sent while the controller did not answer", true);
        }
        return;
    }
    if (link.ControllerSilent || ++link.SilentCycles < SilentAfterCycles) return;
    link.ControllerSilent = true;
    bus_.Emit(ControllerSilence{utcClock_(), true});
    Say("No reply from controller", true);
}

void TExchange::ProcessInMessage() {
    ControllerStatus& c = state_.Controller;
    DecodeStatus(state_.Link.InMessage, c);

    // A centre pass: the time since the previous one. No correction when the
    // controller's clock wraps.
    if (c.SeenCenter) {
        c.TPassCenterDiff = static_cast<std::int32_t>(c.TPassCenter) - static_cast<std::int32_t>(c.PrevTPassCenter);
        c.PrevTPassCenter = c.TPassCenter;
    }
    bus_.Emit(StatusDecoded{utcClock_(), state_});

    // Missed passes go to the event log and the memo.
    static constexpr struct {
        std::uint16_t Bit;
        std::uint64_t PanelCounters::*Count;
        const char* Text;
    } Missed[] = {{StatusBit::MissedCenter, &PanelCounters::MissedCenter, "Center Pass Missed"},
                  {StatusBit::MissedRim_1, &PanelCounters::MissedRim_1, "Missed Rim_1"},
                  {StatusBit::MissedRim_2, &PanelCounters::MissedRim_2, "Missed Rim_2"}};
    for (const auto& missed : Missed)
        if (c.Status & missed.Bit) ++(state_.Counters.*missed.Count);
    for (const auto& missed : Missed)
        if (c.Status & missed.Bit) Say(missed.Text, true);
    bus_.Emit(LampsDue{state_});

    CountDownLamps(c);
    ProcessHallData();
}

void TExchange::ProcessHallData() {
    state_.Settings.CalibrateHallSensors = state_.Checked(TCheck::CbxCalibrateHallSensors);
    state_.Settings.SetPoint_Amplitude_mm = state_.Parameters.SetPoint_Amplitude_mm;
    const double prevNS = state_.PrevPosNS, prevEW = state_.PrevPosEW;
    const SwingStep step = vantorel::ProcessHallData(state_.Swing, state_.Controller, state_.Settings);
    // The compass's last dot: the bob's position outside the calibration
    // view.
    if (!step.Calibration) {
        state_.PrevPosNS = state_.Swing.PosNS;
        state_.PrevPosEW = state_.Swing.PosEW;
    }
    bus_.Emit(HallAnalysed{step, prevNS, prevEW, state_});
    if (!step.SwingComplete) return;
    ++state_.Counters.Swings;
    bus_.Emit(SwingCompleted{utcClock_(), state_});
}

void TExchange::PrepareOutMessage() {
    OperatorFlags& f = state_.Flags;
    std::uint16_t command = 0;
    const auto add = [&command](bool set, std::uint16_t bit) {
        if (set) command = static_cast<std::uint16_t>(command | bit);
    };
    add(f.InvertHalfSwing, CommandBit::InvertHalfSwing);
    add(f.ForceResync, CommandBit::ForceResync);
    add(state_.Checked(TCheck::CbxHoldPower), CommandBit::HoldPower);
    add(state_.Checked(TCheck::CbxChargeBattery), CommandBit::ChargeBattery);
    add(state_.Checked(TCheck::CbxForceMinimumDriveWidth), CommandBit::ForceMinimalDriveWidth);
    add(state_.Checked(TCheck::CbxForceMaximumDriveWidth), CommandBit::ForceMaximalDriveWidth);
    add(state_.Checked(TCheck::CbxEnableDrive), CommandBit::EnableDrive);
    add(f.ClearDidResetMyself, CommandBit::ClearDidResetMyself);
    add(f.StoreInEEPROM, CommandBit::StoreInEEPROM);
    add(f.ResetArduino, CommandBit::ResetArduino);
    if (f.StoreInEEPROM && state_.Link.ControllerSilent) storeOwed_ = true;
    // One-shot requests go out once.
    f.InvertHalfSwing = false;
    f.ForceResync = false;
    f.ClearDidResetMyself = false;
    f.StoreInEEPROM = false;
    f.ResetArduino = false;

    EncodeCommand(state_.Link.OutMessage, command, state_.Parameters);
    state_.Link.OutMessageLength = OutMessageSize;
}

// ---------------------------------------------------------------- talking

void TExchange::Act(OperatorAction::Kind What) {
    OperatorAction a;
    a.What = What;
    Act(a);
}

void TExchange::Act(const OperatorAction& Action) { bus_.Emit(ActionTaken{utcClock_(), Action, state_}); }

void TExchange::StartTalking() {
    port_->Open(state_.Link);
    state_.Link.SilentCycles = 0;
    bus_.Emit(TalkingChanged{true, state_});
    talkOnSaid_ = true;
    Act(OperatorAction::Kind::TalkOn);
    ClearCompass();
    talkOnSaid_ = false;
    state_.Flags.StoreInEEPROM = true;
    storeOwed_ = false;
    state_.Flags.Talk = true;
}

void TExchange::StopTalking() {
    state_.Flags.Talk = false;
    port_->Close(state_.Link);
    state_.Link.ControllerSilent = false;
    bus_.Emit(TalkingChanged{false, state_});
    Act(OperatorAction::Kind::TalkOff);
}

void TExchange::SetTalkingQuietly(bool Talking) {
    if (Talking && !state_.Flags.Talk) bus_.Emit(TalkingChanged{true, state_});
    state_.Flags.Talk = Talking;
    if (state_.Checked(TCheck::CbxTalk) == Talking) return;
    state_.Checks[static_cast<std::size_t>(TCheck::CbxTalk)] = Talking;
    bus_.Emit(CheckChanged{TCheck::CbxTalk, Talking, state_});
}

void TExchange::TalkChanged() {
    if (!state_.Checked(TCheck::CbxTalk)) {
        StopTalking();
        return;
    }
    // Talk shows the truth: when starting fails, the link is closed again and
    // the box unticked before the error goes on to be shown.
    try {
        StartTalking();
    } catch (...) {
        state_.Flags.Talk = false;
        port_->Close(state_.Link);
        // The data log is left without a dangling Talk On.
        if (talkOnSaid_) {
            try {
                Act(OperatorAction::Kind::TalkOff);
            } catch (const std::exception&) {
                // A log is what failed: the error below says it.
            }
        }
        talkOnSaid_ = false;
        state_.Checks[static_cast<std::size_t>(TCheck::CbxTalk)] = false;
        bus_.Emit(CheckChanged{TCheck::CbxTalk, false, state_});
        throw;
    }
}

// ---------------------------------------------------------------- operator

void TExchange::SetCheck(TCheck Check, bool Checked) {
    bool& state = state_.Checks[static_cast<std::size_t>(Check)];
    if (state == Checked) return;
    state = Checked;
    bus_.Emit(CheckChanged{Check, Checked, state_});
    switch (Check) {
        case TCheck::CbxTalk: TalkChanged(); break;
        // Ticking one Force box unticks the other.
        case TCheck::CbxForceMaximumDriveWidth: SetCheck(TCheck::CbxForceMinimumDriveWidth, false); break;
        case TCheck::CbxForceMinimumDriveWidth: SetCheck(TCheck::CbxForceMaximumDriveWidth, false); break;
        case TCheck::CbxEnableDrive:
            Act(Checked ? OperatorAction::Kind::DriveEnabled : OperatorAction::Kind::DriveDisabled);
            break;
        case TCheck::CbxPersistence: ClearCompass(); break;
        default: break;
    }
}

void TExchange::Mark(TBox Box, bool Marked) {
    bool& m = state_.Marked[static_cast<std::size_t>(Box)];
    if (m == Marked) return;
    m = Marked;
    bus_.Emit(BoxMarked{Box, Marked});
}

namespace {

// A whole number with an optional sign before its digits, blanks and tabs
// around it allowed; nothing when the text is anything else (an empty box,
// letters, "1e3", "- 5") or its magnitude exceeds Max.
std::optional<std::int32_t> SignedWholeNumber(std::string_view Text, std::uint32_t Max) {
    const std::size_t at = Text.find_first_not_of(" \t");
    if (at == std::string_view::npos) return std::nullopt;
    const bool negative = Text[at] == '-';
    const std::size_t digits = Text[at] == '-' || Text[at] == '+' ? at + 1 : at;
    if (digits >= Text.size() || Text[digits] < '0' || Text[digits] > '9') return std::nullopt;
    const std::optional<std::uint32_t> v = WholeNumber(Text.substr(digits), Max);
    if (!v) return std::nullopt;
    return negative ? -static_cast<std::int32_t>(*v) : static_cast<std::int32_t>(*v);
}

}  // namespace

bool TExchange::SetOperatorNumber(TBox Box, const std::string& Text) {
    const bool average = Box == TBox::TbxAverageFactor_Percent;
    const std::int32_t lo = average ? MinAverageFactor_Percent : -MaxCompassScale;
    const std::int32_t hi = average ? MaxAverageFactor_Percent : MaxCompassScale;
    // The whole text must be the number: an empty box or letters are
    // refused, never read as 0.
    const std::optional<std::int32_t> v = SignedWholeNumber(Text, std::numeric_limits<std::int32_t>::max());
    if (v && *v >= lo && *v <= hi) {
        if (average) {
            state_.Settings.AvFactor = *v / 100.0;
            state_.AverageText = Text;
        } else {
            state_.CompassScale = *v;
            state_.ScaleText = Text;
        }
        Mark(Box, false);
        return true;
    }
    Mark(Box, true);
    const long inForce = average ? std::lround(state_.Settings.AvFactor * 100) : state_.CompassScale;
    bus_.Emit(Problem{BoxCaption(Box) + ": \"" + Text.substr(0, 40) + "\" is " +
                      (v ? "outside " : "not a whole number in ") + std::to_string(lo) + ".." + std::to_string(hi) +
                      "; " + std::to_string(inForce) + " stays in force"});
    return false;
}

void TExchange::ParameterBoxEdited(TBox Box, const std::string& Text) {
    if (state_.Marked[static_cast<std::size_t>(Box)] && !ParameterTextRefused(Box, Text)) Mark(Box, false);
}

void TExchange::ChangeParameters(const ParameterTexts& Texts) {
    std::vector<TBox> refused;
    try {
        ReadParametersFromTexts(Texts, state_.Parameters, &refused);
    } catch (const RangeError&) {
        for (TBox box : ParameterBoxes()) Mark(box, std::find(refused.begin(), refused.end(), box) != refused.end());
        throw;
    }
    for (TBox box : ParameterBoxes()) Mark(box, false);
    if (setup_.ParameterFile) WriteParametersToFile(paths_.ParameterFileName, state_.Parameters);
    state_.Flags.StoreInEEPROM = true;
    OperatorAction a;
    a.What = OperatorAction::Kind::ChangedParameters;
    a.Parameters = state_.Parameters;
    Act(a);
}

void TExchange::SetDefaultParameters() {
    state_.Parameters = DefaultParameters;
    bus_.Emit(ParametersShown{state_});
    for (TBox box : ParameterBoxes()) Mark(box, false);
    if (setup_.ParameterFile) WriteParametersToFile(paths_.ParameterFileName, state_.Parameters);
}

void TExchange::ReSync() {
    state_.Flags.ForceResync = true;
    Act(OperatorAction::Kind::ForceResync);
}

void TExchange::EnterComment(const std::string& Text) {
    OperatorAction a;
    a.What = OperatorAction::Kind::Comment;
    a.Text = Cut255(BlankControlCharacters(Text));
    Act(a);
}

void TExchange::ClearCompass() { Act(OperatorAction::Kind::CompassCleared); }

// ---------------------------------------------------------------- recorded

void TExchange::ApplySettings(const RecordedSettings& s) {
    state_.Parameters = s.Parameters;
    for (const SettingsCheck& c : SettingsChecks) state_.Checks[static_cast<std::size_t>(c.Check)] = s.*c.Field;
    bus_.Emit(SettingsApplied{s, state_});
    // The texts as they stood; one that the live panel refused is refused
    // again and the value before it stays.
    // An older panel took texts this one refuses (an empty box, letters):
    // refused in the same way, once while the recording keeps the text.
    const auto take = [this](TBox box, const std::string& text, const std::string& inForce,
                             std::optional<std::string>& refused) {
        if (text == inForce || text == refused) return;
        refused.reset();
        if (!SetOperatorNumber(box, text)) refused = text;
    };
    take(TBox::TbxAverageFactor_Percent, s.AverageFactor_Percent, state_.AverageText, recordedRefused_[0]);
    take(TBox::TbxCompassScale, s.CompassScale, state_.ScaleText, recordedRefused_[1]);
}

void TExchange::ApplySnapshot(const AnalysisSnapshot& Snapshot) { RestoreSnapshot(state_, Snapshot); }

}  // namespace vantorel
