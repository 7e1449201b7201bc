#include "u_panel.h"

#include "u_errors.h"
#include "u_numstrings.h"
#include "u_parameters.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cmath>
#include <exception>
#include <span>

#ifndef VANTOREL_DEFAULT_ARDUINO_IP
#define VANTOREL_DEFAULT_ARDUINO_IP "127.0.0.1"
#endif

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

bool RecordingSettingOn(const char* Value) {
    if (!Value) return true;
    const std::string v = Value;
    return !(v == "off" || v == "0" || v == "no" || v == "false");
}

TPanel::TPanel(TPanelOptions Options)
    : options_(std::move(Options)),
      view_(options_.View),
      utcClock_(options_.UtcClock ? options_.UtcClock : UtcMicroseconds),
      monotonicClock_(options_.MonotonicClock ? options_.MonotonicClock : [] {
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
      }) {
    clock_.Source = options_.LocalClock;
    for (int i = 0; i < CheckCount; ++i) checks_[static_cast<std::size_t>(i)] = InitiallyChecked(static_cast<TCheck>(i));
    for (int i = 0; i < 6; ++i) linGraph_.Shown[static_cast<std::size_t>(i)] = true;
    linGraph_.View = view_;
    port_ = options_.Port ? std::move(options_.Port) : std::make_unique<TUdpPort>();
    link_.ArduinoPort = options_.ControllerPort;
    precession_.SetSite(options_.Site);
}

TPanel::~TPanel() {
    if (port_) port_->Close(link_);
}

void TPanel::Report(const std::string& Text) {
    if (view_)
        view_->ReportError(Text);
    else if (options_.OnError)
        options_.OnError(Text);
}

// The controller address in use: the setting when it is a dotted IPv4
// address that names one host, else the built-in default (and the operator
// is told).
void TPanel::TakeControllerAddress() {
    link_.ArduinoIP = VANTOREL_DEFAULT_ARDUINO_IP;
    if (!options_.ControllerAddress) return;
    const std::string& value = *options_.ControllerAddress;
    if (IsHostAddress(value)) {
        link_.ArduinoIP = value;
        return;
    }
    Report(std::string(ArduinoIPVariable) + " = \"" + value + "\" is not " +
           (IsDottedIPv4(value) ? "the address of one host" : "a dotted IPv4 address") + "; using the default " +
           link_.ArduinoIP);
}

void TPanel::FormCreate() {
    // "." as decimal separator whatever the operator's locale.
    std::setlocale(LC_NUMERIC, "C");
    if (!options_.ReplayPath.empty()) StartReplay();
    // Paths are never cut: a cut path would name another file.
    paths_ = options_.Folders;
    if (paths_.ExeDir.empty() || paths_.ExeDir.back() != '/') paths_.ExeDir += '/';
    if (!paths_.DataDir.empty() && paths_.DataDir.back() != '/') paths_.DataDir += '/';
    if (options_.WriteFiles && !folderLock_) folderLock_ = std::make_unique<FolderLock>(paths_.ExeDir);
    if (view_) view_->SetTitle(std::string(Title) + VersionString);
    paths_.ParameterFileName = paths_.ExeDir + "Parameters.txt";
    ReadParameterFile();
    // The names are chosen before any line is written, so they exist even
    // when the first lines cannot be written.
    try {
        NewLogFileNames();
    } catch (const std::exception& e) {
        Report(e.what());
    }
    TakeControllerAddress();
    if (view_) view_->SetBoxText(TBox::TbxArduinoIP, link_.ArduinoIP);
    flags_.Persistence = true;
    if (replay_) {
        // The recording brings back its own talk lines and settings.
        InitCompass();
        checks_[static_cast<std::size_t>(TCheck::CbxTalk)] = true;
        if (view_) view_->SetChecked(TCheck::CbxTalk, true);
        flags_.Talk = true;
    }
}

// The boxes show the set in force; a file, when there is one, replaces it.
// After a failed read the boxes show what is now in force.
void TPanel::ReadParameterFile() {
    if (view_) WriteParametersToTextBoxes(*view_, parameters_);
    if (!options_.WriteFiles) return;
    try {
        ReadParametersFromFile(paths_.ParameterFileName, parameters_);
    } catch (const std::exception& e) {
        if (options_.ParameterFileMustBeWhole) throw;
        Report(e.what());
    }
    if (view_) WriteParametersToTextBoxes(*view_, parameters_);
}

// A replay takes its datagrams, its clocks and every file's folder from the
// recording, and records nothing of its own.
void TPanel::StartReplay() {
    auto port = std::make_unique<TReplayPort>(options_.ReplayPath, static_cast<TReplayTarget&>(*this));
    replay_ = port.get();
    port_ = std::move(port);
    options_.Recording = false;
    if (options_.WriteFiles) {
        std::string folder = options_.ReplayOutput.empty() ? ReplayFolder(options_.ReplayPath) : options_.ReplayOutput;
        if (folder.back() != '/') folder += '/';
        MakeOwnFolder(folder);
        options_.Folders = AppPaths{};
        options_.Folders.ExeDir = folder;
        options_.Folders.DataDir = folder;
    }
    // The recording's own time, for the logs' names and stamps.
    replay_->NextTimeUs();
    clock_.Source = [this] { return LocalReading(replay_->TimeUs() ? replay_->TimeUs() : replay_->NextTimeUs()); };
    utcClock_ = [this] { return replay_->TimeUs(); };
}

ReplayState TPanel::Replay() const {
    ReplayState r;
    if (!replay_) return r;
    r.Active = true;
    r.Finished = replay_->Finished();
    r.Cycles = replay_->Cycles();
    r.Skipped = replay_->Skipped();
    r.LostCycles = replay_->LostCycles();
    r.NextUs = replay_->NextTimeUs();
    return r;
}

void TPanel::TimerSendTimer() {
    if (view_) view_->SetBoxText(TBox::TbxCurrentTime, clock_.MyTime_HMS());
    SendAndReceiveMessage();
}

void TPanel::SendAndReceiveMessage() {
    if (DayPassed(dayPassedMemory_, clock_)) NewLogFileNames();
    if (!replay_) WatchTheClock();
    if (options_.KeepGoingWhenFilesFail) WritePendingHeads();
    if (!flags_.Talk) return;

    // A recording deleted while in use comes back, like the logs.
    if (options_.Recording && recording_.Lost())
        AddToEventLog("Recording " + recording_.Path() +
                      " was deleted while in use: what it held is lost, and it starts again");
    RecordSettingsIfChanged();

    // Every status datagram waiting from the controller is decoded, oldest
    // first, up to MaxDecodesPerCycle: a backlog is gone within a cycle or
    // two and what is shown is never older than that. Only the first receive
    // waits. A reply is a status datagram received, whatever its handling
    // does after.
    int decoded = 0;
    bool replied = false;
    try {
        for (int received = 0; received <= MaxDecodesPerCycle; ++received) {
            link_.InMessage[0] = 0;
            const int got = port_->Receive(link_, received == 0 ? RcvTimeout : 0);
            if (parameterBlockPending_) WritePendingParameterBlock();
            if (got >= 0) {
                const std::span<const std::uint8_t> datagram(link_.InMessage.data(), static_cast<std::size_t>(got));
                RecordStateAtKey();
                Record([&] { recording_.Write(RecordKind::Status, utcClock_(), datagram); });
            }
            if (got < 0 && received > 0) break;
            const int length = link_.InMessage[0];
            if (view_) {
                view_->SetBoxText(TBox::TbxInMessageLength, FmtInt(length, 3));
                view_->SetBoxText(TBox::TbxInMessage, BytesView(std::span(link_.InMessage).subspan(1), length));
            }
            if (got >= 0 && length != InMessageSize) ++counters_.OtherDatagrams;
            if (length == InMessageSize) {
                replied = true;
                ++counters_.StatusDatagrams;
                ProcessInMessage();
                ++link_.InCount;
                if (view_) view_->SetBoxText(TBox::TbxInMessageCount, FmtInt(link_.InCount, 3));
                if (++decoded >= MaxDecodesPerCycle) break;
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
    if (view_) {
        view_->SetBoxText(TBox::TbxOutMessage, BytesView(link_.OutMessage, OutMessageSize));
        view_->SetBoxText(TBox::TbxOutMessageLength, FmtInt(link_.OutMessageLength, 3));
    }
    port_->Send(link_);
    RecordStateAtKey();
    Record([&] { recording_.Write(RecordKind::Command, utcClock_(), link_.OutMessage); });
    ++link_.OutCount;
    ++counters_.Commands;
    if (view_) view_->SetBoxText(TBox::TbxOutMessageCount, FmtInt(link_.OutCount, 3));
    if (replay_ && replay_->Finished()) EndOfReplay();
}

// The recording's end ends the talking (its own lines said Talk Off where
// the live run did), with the counts.
void TPanel::EndOfReplay() {
    if (replayEnded_) return;
    replayEnded_ = true;
    if (parameterBlockPending_) WritePendingParameterBlock();
    flags_.Talk = false;
    checks_[static_cast<std::size_t>(TCheck::CbxTalk)] = false;
    if (view_) view_->SetChecked(TCheck::CbxTalk, false);
    const std::string text = "End of recording: " + std::to_string(replay_->Cycles()) + " cycles replayed, " +
                             std::to_string(replay_->LostCycles()) + " lost in " +
                             std::to_string(replay_->Skipped()) + " damaged stretches";
    if (view_) view_->AppendMemoLine(text);
    AddToEventLog(text);
}

void TPanel::Notice(const std::string& Text) {
    if (view_)
        view_->AppendMemoLine(Text);
    else if (options_.OnError)
        options_.OnError(Text);
    AddToEventLog(Text);
}

// The wall clock steps (as NTP makes it) when its advance over a cycle
// differs from the monotonic clock's: said in both logs, so that stamps
// that go back or jump are explained.
void TPanel::WatchTheClock() {
    const std::int64_t wall = utcClock_(), monotonic = monotonicClock_();
    const std::int64_t step = (wall - lastWallUs_) - (monotonic - lastMonotonicUs_);
    const bool seen = clockSeen_;
    clockSeen_ = true;
    lastWallUs_ = wall;
    lastMonotonicUs_ = monotonic;
    if (!seen || (step <= ClockStepLimitUs && step >= -ClockStepLimitUs)) return;
    const std::string text = "The wall clock stepped by " + FmtFixed(static_cast<double>(step) / 1e6, 1, 1) + " s";
    AddToEventLog(text);
    AddToLog("** " + text);
}

// Datagrams from other senders are dropped; while they keep coming the event
// log says how many, once a minute.
void TPanel::NoteForeignDatagrams() {
    if (++link_.CyclesSinceForeignReport < ForeignReportCycles) return;
    link_.CyclesSinceForeignReport = 0;
    const std::uint64_t dropped = link_.ForeignDropped - link_.ForeignReported;
    if (dropped == 0) return;
    link_.ForeignReported = link_.ForeignDropped;
    AddToEventLog("Dropped " + std::to_string(dropped) + " datagrams from other senders in the last minute");
}

// A second without a status datagram marks the values as stale, with one
// notice; the first datagram after it takes the mark away, with one notice.
void TPanel::NoteReply(bool received) {
    if (received) {
        link_.SilentCycles = 0;
        if (!link_.ControllerSilent) return;
        link_.ControllerSilent = false;
        if (view_) {
            view_->SetStale(false);
            view_->AppendMemoLine("Controller answers again");
        }
        AddToEventLog("Controller answers again");
        return;
    }
    if (link_.ControllerSilent || ++link_.SilentCycles < SilentAfterCycles) return;
    link_.ControllerSilent = true;
    if (view_) {
        view_->SetStale(true);
        GreyLamps();
        view_->AppendMemoLine("No reply from controller");
    }
    AddToEventLog("No reply from controller");
}

void TPanel::ProcessInMessage() {
    ControllerStatus& c = controller_;
    DecodeStatus(link_.InMessage, c);
    if (view_) ShowStatus();

    // A centre pass: the time since the previous one, a sample for the time
    // display and a memo line. No correction when the controller's clock
    // wraps.
    if (c.SeenCenter) {
        c.TPassCenterDiff = static_cast<std::int32_t>(c.TPassCenter) - static_cast<std::int32_t>(c.PrevTPassCenter);
        c.PrevTPassCenter = c.TPassCenter;
        LinGraph_Update(linGraph_, LinGraphSample{c.TPassCenterDiff, c.APeakCenter, c.AmplitudeFromRim_mm,
                                                  swing_.PrecessionAngle_Degrees, swing_.EllipseShortAxis_mm,
                                                  c.UseMinimalDriveWidth, c.UseMaximalDriveWidth});
        ListData();
    }

    // Missed passes go to the event log and the memo.
    static constexpr struct {
        std::uint16_t Bit;
        const char* Text;
    } Missed[] = {{StatusBit::MissedCenter, "Center Pass Missed"},
                  {StatusBit::MissedRim_1, "Missed Rim_1"},
                  {StatusBit::MissedRim_2, "Missed Rim_2"}};
    if (c.Status & StatusBit::MissedCenter) ++counters_.MissedCenter;
    if (c.Status & StatusBit::MissedRim_1) ++counters_.MissedRim_1;
    if (c.Status & StatusBit::MissedRim_2) ++counters_.MissedRim_2;
    for (const auto& missed : Missed) {
        if (!(c.Status & missed.Bit)) continue;
        AddToEventLog(missed.Text);
        if (view_) view_->AppendMemoLine(missed.Text);
    }

    if (view_) ShowLamps();
    CountDownLamps(c);

    ProcessHallData();
}

void TPanel::ShowStatus() {
    const ControllerStatus& c = controller_;
    TPanelView& v = *view_;
    v.SetBoxText(TBox::TbxFirmwareVersion, FmtInt(c.FirmwareVersionNumber, 6));
    v.SetBoxText(TBox::TbxStatus, FmtInt(c.Status, 6));
    v.SetBoxText(TBox::TbxTPassCenter, FmtInt(c.TPassCenter, 6));
    v.SetBoxText(TBox::TbxAdcCenter, FmtInt(c.AdcCenter, 3));
    v.SetBoxText(TBox::TbxPeakCenter, FmtInt(c.APeakCenter, 3));
    v.SetBoxText(TBox::TbxTPassRim_1, FmtInt(c.TPassRim_1, 6));
    v.SetBoxText(TBox::TbxTPassRim_2, FmtInt(c.TPassRim_2, 6));
    v.SetBoxText(TBox::TbxAdcRim, FmtInt(c.AdcRim, 3));
    v.SetBoxText(TBox::TbxPeakRim_1, FmtInt(c.APeakRim_1, 3));
    v.SetBoxText(TBox::TbxPeakRim_2, FmtInt(c.APeakRim_2, 3));
    v.SetBoxText(TBox::TbxNorth, FmtInt(c.AdcHallNorth, 3));
    v.SetBoxText(TBox::TbxSouth, FmtInt(c.AdcHallSouth, 3));
    v.SetBoxText(TBox::TbxEast, FmtInt(c.AdcHallEast, 3));
    v.SetBoxText(TBox::TbxWest, FmtInt(c.AdcHallWest, 3));
    v.SetBoxText(TBox::TbxAmplitudeFromRim_mm, FmtInt(c.AmplitudeFromRim_mm, 3));
    v.SetBoxText(TBox::TbxV24Raw, FmtInt(c.AdcV24Raw, 3));
    v.SetBoxText(TBox::TbxV24Cal, FmtFixed(c.V24Cal, 5, 3));
    v.SetBoxText(TBox::TbxBatteryVoltage_Volt, FmtFixed(c.BatteryVoltage_mV / 1000.0, 5, 3));
    v.SetBoxText(TBox::TbxBatteryCurrent_mA, FmtInt(c.BatteryCurrent_mA, 5));
}

void TPanel::GreyLamps() {
    for (TLamp l : {TLamp::LblStatusCenterSeen, TLamp::LblStatusCenterMissed, TLamp::LblStatusHalfSwing,
                    TLamp::LblStatusHaveSync, TLamp::LblStatusSeenRim_1, TLamp::LblStatusMissedRim_1,
                    TLamp::LblStatusSeenRim_2, TLamp::LblStatusMissedRim_2, TLamp::LblStatusMinDriveLevel,
                    TLamp::LblStatusMaxDriveLevel, TLamp::LblStatusDidResetMyself, TLamp::LblStatusDidReSyncMySelf,
                    TLamp::LblStatusGeneralError})
        view_->SetLamp(l, clGray);
}

void TPanel::MarkBox(TBox Box, bool Marked) {
    bool& m = marked_[static_cast<std::size_t>(Box)];
    if (m == Marked) return;
    m = Marked;
    if (view_) view_->SetBoxMarked(Box, Marked);
}

// Lamps: all thirteen, every time; red when set, lime when clear.
void TPanel::ShowLamps() {
    const ControllerStatus& c = controller_;
    const auto lamp = [&](TLamp l, bool set) { view_->SetLamp(l, set ? clRed : clLime); };
    lamp(TLamp::LblStatusCenterSeen, c.SeenCenterCnt > 0);
    lamp(TLamp::LblStatusCenterMissed, c.MissedCenterCnt > 0);
    lamp(TLamp::LblStatusHalfSwing, c.HalfSwing);
    lamp(TLamp::LblStatusHaveSync, c.HaveSync);
    lamp(TLamp::LblStatusSeenRim_1, c.SeenRimCnt_1 > 0);
    lamp(TLamp::LblStatusMissedRim_1, c.MissedRimCnt_1 > 0);
    lamp(TLamp::LblStatusSeenRim_2, c.SeenRimCnt_2 > 0);
    lamp(TLamp::LblStatusMissedRim_2, c.MissedRimCnt_2 > 0);
    lamp(TLamp::LblStatusMinDriveLevel, c.UseMinimalDriveWidth);
    lamp(TLamp::LblStatusMaxDriveLevel, c.UseMaximalDriveWidth);
    lamp(TLamp::LblStatusDidResetMyself, c.DidResetMyself);
    lamp(TLamp::LblStatusDidReSyncMySelf, c.DidResyncMyself);
    lamp(TLamp::LblStatusGeneralError, c.GeneralError);
}

void TPanel::ProcessHallData() {
    settings_.CalibrateHallSensors = flags_.CalibrateHallSensors;
    settings_.SetPoint_Amplitude_mm = parameters_.SetPoint_Amplitude_mm;
    const SwingStep step = ::ProcessHallData(swing_, controller_, settings_);
    if (view_) ShowSwing(step);
    if (!step.SwingComplete) return;
    ++counters_.Swings;
    LogData();
    EstimateSwing();
    if (!options_.OnSwing) return;
    const ControllerStatus& c = controller_;
    options_.OnSwing(SwingRecord{utcClock_(), c.Status, c.TPassCenter, c.TPassCenterDiff, c.APeakCenter,
                                 c.TPassRim_1, c.APeakRim_1, c.TPassRim_2, c.APeakRim_2, c.AmplitudeFromRim_mm,
                                 swing_.EllipseShortAxis_mm, swing_.PrecessionAngle_Degrees, settings_.AvFactor});
}

void TPanel::EstimateSwing() {
    const ControllerStatus& c = controller_;
    const std::int64_t utc = utcClock_();
    const std::optional<SwingEntry> swing =
        SwingOfRecording(RecordedSwing{utc, c.Status, c.TPassCenter, c.TPassCenterDiff, c.AmplitudeFromRim_mm,
                                       swing_.EllipseShortAxis_mm, swing_.PrecessionAngle_Degrees, settings_.AvFactor});
    if (!swing) return;
    precession_.AddSwing(*swing);
    // Once an hour of the clock.
    const std::int64_t hour = utc / 3'600'000'000;
    if (hour > precessionHour_) {
        precessionHour_ = hour;
        LogPrecession();
    }
}

void TPanel::EstimateLine(std::int64_t UtcUs, std::string_view Line) {
    if (!IsTalkOnLine(Line)) return;
    precession_.TalkOn(static_cast<double>(UtcUs) / 1e6);
    precessionHour_ = UtcUs / 3'600'000'000;
}

void TPanel::LogPrecession() { AddToEventLog(PrecessionNotice(precession_)); }

void TPanel::InitCompass() {
    if (view_) compass_.Init(&view_->CompassCanvas(), CompassLeft, CompassTop, CompassSize);
}

namespace {

// A figure in a box: "-" while it cannot be computed (no long axis yet).
std::string FmtFigure(double value, int width, int decimals) {
    return std::isfinite(value) ? FmtFixed(value, width, decimals) : PadLeft("-", width);
}

}  // namespace

// The compass and the boxes of the swing analysis: the bob's dot, the rim
// marks, the far point with the precession angle's marker, the centre-pass
// point with its turned twin, in the order they were found.
void TPanel::ShowSwing(const SwingStep& Step) {
    TPanelView& v = *view_;
    const ControllerStatus& c = controller_;
    const SwingFigures& s = swing_;
    if (Step.Calibration) {
        // The raw readings as four squares on their axes.
        const std::int32_t k = flags_.Enlarge ? 10 : 2;
        if (!flags_.Persistence) compass_.Init(&v.CompassCanvas(), CalibrationLeft, CompassTop, CompassSize);
        compass_.PlotFilledBox(k * (c.AdcHallEast - 128), 0, 3, clYellow);
        compass_.PlotFilledBox(-k * (c.AdcHallWest - 128), 0, 3, clRed);
        compass_.PlotFilledBox(0, k * (c.AdcHallNorth - 128), 3, clFuchsia);
        compass_.PlotFilledBox(0, -k * (c.AdcHallSouth - 128), 3, clAqua);
        return;
    }
    v.SetBoxText(TBox::TbxPosNS, FmtFigure(s.PosNS, 5, 3));
    v.SetBoxText(TBox::TbxPosEW, FmtFigure(s.PosEW, 5, 3));

    // Pixels per unit of position.
    const auto P = [&](double value) { return RoundToInt32(value * compassScale_); };

    // Without persistence only the previous dot is erased.
    if (!flags_.Persistence) {
        compass_.PlotPoint(P(prevPosEW_), P(prevPosNS_), 1, clBlack);
        compass_.Redraw();
    }
    // The bob's dot, aqua in the marked half swing.
    compass_.PlotPoint(P(s.PosEW), P(s.PosNS), 1, c.HalfSwing ? clAqua : clWhite);
    prevPosNS_ = s.PosNS;
    prevPosEW_ = s.PosEW;

    // Rim marks.
    if (flags_.PlotRim_1 && c.SeenRim_1) compass_.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);
    if (flags_.PlotRim_2 && c.SeenRim_2) compass_.DrawCircle(P(s.PosEW), P(s.PosNS), 2, clRed);

    if (Step.FarPoint) {
        compass_.PlotFilledBox(P(s.AvFarestPosEW), P(s.AvFarestPosNS), 2, clAqua);
        v.SetBoxText(TBox::TbxFarestNS, FmtFigure(s.AvFarestPosNS, 5, 3));
        v.SetBoxText(TBox::TbxFarestEW, FmtFigure(s.AvFarestPosEW, 5, 3));
        v.SetBoxText(TBox::TbxPrecessionAngle, FmtFigure(s.PrecessionAngle_Degrees, 5, 1));
        compass_.PlotAngleMarker(s.PrecessionAngle_Degrees, clRed);
        v.SetBoxText(TBox::TbxEllipseLongAxis, FmtFigure(s.EllipseLongAxis, 5, 3));
    }
    if (Step.CentrePoint) {
        compass_.PlotFilledBox(P(s.PosEW), P(s.PosNS), 2, clLime);
        compass_.PlotPoint(P(s.RotX), P(s.RotY), 1, clRed);
        v.SetBoxText(TBox::TbxEllipseRatio_Percent, FmtFigure(s.EllipseRatio_Percent, 5, 2));
        v.SetBoxText(TBox::TbxEllipseShortAxis, FmtFigure(s.EllipseShortAxis_mm, 6, 2));
    }
}

void TPanel::PrepareOutMessage() {
    std::uint16_t command = 0;
    const auto add = [&command](bool set, std::uint16_t bit) {
        if (set) command = static_cast<std::uint16_t>(command | bit);
    };
    add(flags_.InvertHalfSwing, CommandBit::InvertHalfSwing);
    add(flags_.ForceResync, CommandBit::ForceResync);
    add(flags_.HoldPower, CommandBit::HoldPower);
    add(flags_.ChargeBattery, CommandBit::ChargeBattery);
    add(flags_.ForceMinimalDriveWidth, CommandBit::ForceMinimalDriveWidth);
    add(flags_.ForceMaximalDriveWidth, CommandBit::ForceMaximalDriveWidth);
    add(Checked(TCheck::CbxEnableDrive), CommandBit::EnableDrive);
    add(flags_.ClearDidResetMyself, CommandBit::ClearDidResetMyself);
    add(flags_.StoreInEEPROM, CommandBit::StoreInEEPROM);
    add(flags_.ResetArduino, CommandBit::ResetArduino);
    // One-shot requests go out once.
    flags_.InvertHalfSwing = false;
    flags_.ForceResync = false;
    flags_.ClearDidResetMyself = false;
    flags_.StoreInEEPROM = false;
    flags_.ResetArduino = false;

    EncodeCommand(link_.OutMessage, command, parameters_);
    link_.OutMessageLength = OutMessageSize;
}

void TPanel::StartTalking() {
    port_->Open(link_);
    link_.SilentCycles = 0;
    // Until a status comes, the lamps know nothing.
    if (view_) GreyLamps();
    AddToLog("** Talk On");
    talkOnLogged_ = true;
    AddToEventLog("Talk On");
    ButtClearClick();
    flags_.StoreInEEPROM = true;
    flags_.Talk = true;
    talkOnLogged_ = false;
}

void TPanel::StopTalking() {
    flags_.Talk = false;
    port_->Close(link_);
    if (link_.ControllerSilent) {
        link_.ControllerSilent = false;
        if (view_) view_->SetStale(false);
    }
    AddToLog("** Talk Off");
    AddToEventLog("Talk Off");
    if (precession_.SwingsSinceTalkOn() > 0) LogPrecession();
}

// ---------------------------------------------------------------- settings

bool TPanel::TakeOperatorNumber(TBox Box, const std::string& Text) {
    const bool average = Box == TBox::TbxAverageFactor_Percent;
    const std::int32_t lo = average ? MinAverageFactor_Percent : -MaxCompassScale;
    const std::int32_t hi = average ? MaxAverageFactor_Percent : MaxCompassScale;
    bool ok = true;
    std::int32_t v = 0;
    try {
        v = FIVal(Text);
    } catch (const RangeError&) {
        ok = false;
    }
    if (ok && v >= lo && v <= hi) {
        if (average) {
            settings_.AvFactor = v / 100.0;
            averageText_ = Text;
        } else {
            compassScale_ = v;
            scaleText_ = Text;
        }
        MarkBox(Box, false);
        return true;
    }
    MarkBox(Box, true);
    const std::string inForce = average ? averageText_ : scaleText_;
    Report(BoxCaption(Box) + ": \"" + Text.substr(0, 40) + "\" is outside " + std::to_string(lo) + ".." +
           std::to_string(hi) + "; " + inForce + " stays in force");
    return false;
}

void TPanel::BoxEdited(TBox Box) {
    if (!view_ || replay_) return;
    if (Box == TBox::TbxAverageFactor_Percent || Box == TBox::TbxCompassScale) {
        TakeOperatorNumber(Box, view_->BoxText(Box));
        return;
    }
    // A refused parameter box loses its mark once it holds a good value;
    // the value itself waits for Change Parameters.
    if (!marked_[static_cast<std::size_t>(Box)]) return;
    std::vector<TBox> refused;
    ParameterSet check = parameters_;
    try {
        ReadParametersFromTextBoxes(*view_, check, &refused);
    } catch (const RangeError&) {
    }
    if (std::find(refused.begin(), refused.end(), Box) == refused.end()) MarkBox(Box, false);
}

// ---------------------------------------------------------------- recording

void TPanel::Record(const std::function<void()>& Body) {
    if (!options_.Recording || recording_.Path().empty()) return;
    if (recordingFailed_ && --recordingRetryIn_ > 0) return;
    try {
        Body();
    } catch (const std::exception& e) {
        // Reported once, in the event log too; the exchange goes on, and the
        // recording is tried again now and then.
        recordingRetryIn_ = RecordingRetryCalls;
        if (recordingFailed_) return;
        recordingFailed_ = true;
        const std::string text = std::string("Recording stopped: ") + e.what();
        Report(text);
        try {
            AddToEventLog(text);
        } catch (const std::exception&) {
            // The event log fails too: the report above said it.
        }
        return;
    }
    if (!recordingFailed_) return;
    // It starts again in its file, after a key with the state.
    recordingFailed_ = false;
    settingsRecorded_ = false;
    AddToEventLog("Recording written again: " + recording_.Path());
}

// Every key record is followed by the analysis state and the settings in
// force, so that a reader who starts there after damage goes on exactly as
// the live panel did.
void TPanel::RecordStateAtKey() {
    if (!options_.Recording || !recording_.KeyDue()) return;
    Record([&] {
        recording_.Write(RecordKind::Snapshot, utcClock_(), TakeSnapshot().Encode());
        RecordedSettings now = CurrentSettings();
        recording_.Write(RecordKind::Settings, utcClock_(), now.Encode());
        lastRecordedSettings_ = std::move(now);
        settingsRecorded_ = true;
    });
}

RecordedSettings TPanel::CurrentSettings() const {
    RecordedSettings s;
    s.Parameters = parameters_;
    s.CalibrateHallSensors = flags_.CalibrateHallSensors;
    s.Enlarge = flags_.Enlarge;
    s.Persistence = flags_.Persistence;
    s.PlotRim_1 = flags_.PlotRim_1;
    s.PlotRim_2 = flags_.PlotRim_2;
    s.AverageFactor_Percent = averageText_;
    s.CompassScale = scaleText_;
    return s;
}

void TPanel::RecordSettingsIfChanged() {
    if (!options_.Recording || recording_.Path().empty()) return;
    RecordedSettings now = CurrentSettings();
    if (settingsRecorded_ && now == lastRecordedSettings_) return;
    Record([&] {
        recording_.Write(RecordKind::Settings, utcClock_(), now.Encode());
        lastRecordedSettings_ = std::move(now);
        settingsRecorded_ = true;
    });
}

AnalysisSnapshot TPanel::TakeSnapshot() const {
    AnalysisSnapshot a;
    a.Swing = swing_;
    a.PrevPosNS = prevPosNS_;
    a.PrevPosEW = prevPosEW_;
    a.AvFactor = settings_.AvFactor;
    a.CompassScale = compassScale_;
    const ControllerStatus& c = controller_;
    a.PrevTPassCenter = c.PrevTPassCenter;
    a.SeenCenterCnt = c.SeenCenterCnt;
    a.MissedCenterCnt = c.MissedCenterCnt;
    a.SeenRimCnt_1 = c.SeenRimCnt_1;
    a.MissedRimCnt_1 = c.MissedRimCnt_1;
    a.SeenRimCnt_2 = c.SeenRimCnt_2;
    a.MissedRimCnt_2 = c.MissedRimCnt_2;
    a.TPassCenterDiff = c.TPassCenterDiff;
    return a;
}

// ---------------------------------------------------------------- replay

// An operator line comes back cleaned as the live panel cleans comments:
// a crafted record cannot split or forge the data log's lines. Its twin in
// the event log comes back with it ("** Talk On" and "Talk On"); that of
// "** Changed Parameters" is the parameter block, written once the settings
// after it are known.
void TPanel::ReplayLine(std::int64_t UtcUs, const std::string& Line) {
    const std::string line = Cut255(BlankControlCharacters(Line));
    if (options_.OnLine) options_.OnLine(UtcUs, line);
    EstimateLine(UtcUs, line);
    WriteDataLogLine(line);
    if (line == "** Changed Parameters")
        parameterBlockPending_ = true;
    else if (line.rfind("** ", 0) == 0)
        AddToEventLog(line.substr(3));
    if (line == "** Talk Off" && precession_.SwingsSinceTalkOn() > 0) LogPrecession();
}

void TPanel::WritePendingParameterBlock() {
    parameterBlockPending_ = false;
    WriteParametersToEventLog();
}

void TPanel::ReplayEvent(std::int64_t, const std::string& Notice) {
    const std::string notice = Cut255(BlankControlCharacters(Notice));
    if (notice == "ClearCompass Click") {
        // The operator cleared the compass here.
        if (view_) view_->SetBoxText(TBox::TbxLastCleared, clock_.MyTime_HMS());
        InitCompass();
    }
    AddToEventLog(notice);
}

// Every skipped stretch is said once, where it is and what it cost.
void TPanel::ReplaySkipped(const SkippedStretch& s) {
    // Recorded times as the logs' stamps give them.
    const auto when = [](std::int64_t us) {
        TClock at;
        at.Source = [us] { return LocalReading(us); };
        return at.DateTimeStamp();
    };
    std::string text = "Damaged recording skipped at byte " + std::to_string(s.Offset) + " (" +
                       std::to_string(s.Bytes) + " bytes";
    if (s.FromUs) text += ", after " + when(s.FromUs);
    text += s.AtEnd ? ", to the end of the file" : s.ToUs ? ", up to " + when(s.ToUs) : std::string();
    text += "): " + std::to_string(s.LostCycles) + " cycles lost";
    Notice(text);
}

void TPanel::ReplaySettings(const RecordedSettings& s) {
    const bool blockPending = parameterBlockPending_;
    parameters_ = s.Parameters;
    if (view_) WriteParametersToTextBoxes(*view_, parameters_);
    flags_.CalibrateHallSensors = s.CalibrateHallSensors;
    flags_.Enlarge = s.Enlarge;
    flags_.Persistence = s.Persistence;
    flags_.PlotRim_1 = s.PlotRim_1;
    flags_.PlotRim_2 = s.PlotRim_2;
    for (const auto& [check, on] : {std::pair{TCheck::CbxCalibrateHallSensors, s.CalibrateHallSensors},
                                    std::pair{TCheck::CbxEnlarge, s.Enlarge},
                                    std::pair{TCheck::CbxPersistence, s.Persistence},
                                    std::pair{TCheck::CbxPlotRim_1, s.PlotRim_1},
                                    std::pair{TCheck::CbxPlotRim_2, s.PlotRim_2}}) {
        checks_[static_cast<std::size_t>(check)] = on;
        if (view_) view_->SetChecked(check, on);
    }
    // The texts as they stood; one that the live panel refused is refused
    // again and the value before it stays.
    for (const auto& [box, text] : {std::pair{TBox::TbxAverageFactor_Percent, &s.AverageFactor_Percent},
                                    std::pair{TBox::TbxCompassScale, &s.CompassScale}}) {
        if (view_) view_->SetBoxText(box, *text);
        if (*text != (box == TBox::TbxCompassScale ? scaleText_ : averageText_)) TakeOperatorNumber(box, *text);
    }
    if (blockPending) WritePendingParameterBlock();
}

void TPanel::ReplaySnapshot(const AnalysisSnapshot& a) {
    swing_ = a.Swing;
    prevPosNS_ = a.PrevPosNS;
    prevPosEW_ = a.PrevPosEW;
    settings_.AvFactor = a.AvFactor;
    compassScale_ = a.CompassScale;
    ControllerStatus& c = controller_;
    c.PrevTPassCenter = a.PrevTPassCenter;
    c.SeenCenterCnt = a.SeenCenterCnt;
    c.MissedCenterCnt = a.MissedCenterCnt;
    c.SeenRimCnt_1 = a.SeenRimCnt_1;
    c.MissedRimCnt_1 = a.MissedRimCnt_1;
    c.SeenRimCnt_2 = a.SeenRimCnt_2;
    c.MissedRimCnt_2 = a.MissedRimCnt_2;
    c.TPassCenterDiff = a.TPassCenterDiff;
}
