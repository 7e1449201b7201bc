#include "u_panel.h"

#include "u_errors.h"
#include "u_numstrings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <span>

#ifndef VANTOREL_DEFAULT_ARDUINO_IP
#define VANTOREL_DEFAULT_ARDUINO_IP "127.0.0.1"
#endif

namespace {

// Runs a start-up step whose failure is shown and does not stop start-up.
template <class Body>
bool RunReported(TPanelView& view, Body&& body) {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        view.ReportError(e.what());
    } catch (...) {
        view.ReportError("unknown error");
    }
    return false;
}

}  // namespace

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

TPanel::TPanel(TPanelView& view) : View(view) { LinGraph.View = &View; }

TPanel::~TPanel() {
    if (Port) Port->Close(Link);
}

// The controller address in use: the setting when it is a dotted IPv4
// address that names one host, else the built-in default (and the operator
// is told).
void TPanel::TakeArduinoIPSetting() {
    Link.ArduinoIP = VANTOREL_DEFAULT_ARDUINO_IP;
    const char* value = std::getenv(ArduinoIPVariable);
    if (!value) return;
    if (IsHostAddress(value)) {
        Link.ArduinoIP = value;
        return;
    }
    View.ReportError(std::string(ArduinoIPVariable) + " = \"" + value + "\" is not " +
                     (IsDottedIPv4(value) ? "the address of one host" : "a dotted IPv4 address") +
                     "; using the default " + Link.ArduinoIP);
}

void TPanel::LockProgramFolder(const std::string& ExeDir) {
    if (ProgramFolderLock) return;
    std::string folder = ExeDir;
    if (folder.empty() || folder.back() != '/') folder += '/';
    ProgramFolderLock = std::make_unique<FolderLock>(folder);
}

void TPanel::FormCreate(const AppPaths& Folders) {
    Paths.DataDir = Folders.DataDir;
    Paths.Relocated = Folders.Relocated;
    FormCreate(Folders.ExeDir);
}

void TPanel::FormCreate(const std::string& ExeDir) {
    // "." as decimal separator whatever the operator's locale.
    std::setlocale(LC_NUMERIC, "C");
    // Paths are never cut: a cut path would name another file.
    Paths.ExeDir = ExeDir;
    if (Paths.ExeDir.empty() || Paths.ExeDir.back() != '/') Paths.ExeDir += '/';
    LockProgramFolder(Paths.ExeDir);
    View.SetTitle(std::string(Title) + VersionString);
    Paths.ParameterFileName = Paths.ExeDir + "Parameters.txt";
    // The boxes show the set in force; a file, when there is one, replaces
    // it. After a failed read the boxes show what is now in force.
    WriteParametersToTextBoxes(View, Parameters);
    RunReported(View, [&] { ReadParametersFromFile(Paths.ParameterFileName, Parameters); });
    WriteParametersToTextBoxes(View, Parameters);
    // The names are chosen before any line is written, so they exist even
    // when the first lines cannot be written.
    const char* recording = std::getenv(RecordingVariable);
    if (recording) {
        const std::string v = recording;
        RecordingOn = !(v == "off" || v == "0" || v == "no" || v == "false");
    }
    RunReported(View, [&] { NewLogFileNames(); });
    TakeArduinoIPSetting();
    View.SetBoxText(TBox::TbxArduinoIP, Link.ArduinoIP);
    Flags.Persistence = true;
}

void TPanel::TimerSendTimer() {
    View.SetBoxText(TBox::TbxCurrentTime, Clock.MyTime_HMS());
    SendAndReceiveMessage();
}

void TPanel::SendAndReceiveMessage() {
    if (DayPassed(DayPassedMemory, Clock)) NewLogFileNames();
    if (!Flags.Talk) return;

    RecordSettingsIfChanged();

    // Every status datagram waiting from the controller is decoded, oldest
    // first, up to MaxDecodesPerCycle: a backlog is gone within a cycle or
    // two and what is shown is never older than that. Only the first receive
    // waits.
    int decoded = 0;
    for (int received = 0; received <= MaxDecodesPerCycle; ++received) {
        Link.InMessage[0] = 0;
        const int got = Port->Receive(Link, received == 0 ? RcvTimeout : 0);
        if (got >= 0) {
            const std::span<const std::uint8_t> datagram(Link.InMessage.data(), static_cast<std::size_t>(got));
            Record([&] { Recording.Write(RecordKind::Status, UtcClock(), datagram); });
        }
        if (got < 0 && received > 0) break;
        const int length = Link.InMessage[0];
        View.SetBoxText(TBox::TbxInMessageLength, FmtInt(length, 3));
        View.SetBoxText(TBox::TbxInMessage, BytesView(std::span(Link.InMessage).subspan(1), length));
        if (length == InMessageSize) {
            ProcessInMessage();
            ++Link.InCount;
            View.SetBoxText(TBox::TbxInMessageCount, FmtInt(Link.InCount, 3));
            if (++decoded >= MaxDecodesPerCycle) break;
        }
        if (got < 0) break;
    }
    NoteReply(decoded > 0);
    NoteForeignDatagrams();

    PrepareOutMessage();
    View.SetBoxText(TBox::TbxOutMessage, BytesView(Link.OutMessage, OutMessageSize));
    View.SetBoxText(TBox::TbxOutMessageLength, FmtInt(Link.OutMessageLength, 3));
    Port->Send(Link);
    Record([&] { Recording.Write(RecordKind::Command, UtcClock(), Link.OutMessage); });
    ++Link.OutCount;
    View.SetBoxText(TBox::TbxOutMessageCount, FmtInt(Link.OutCount, 3));
}

// Datagrams from other senders are dropped; while they keep coming the event
// log says how many, once a minute.
void TPanel::NoteForeignDatagrams() {
    if (++Link.CyclesSinceForeignReport < ForeignReportCycles) return;
    Link.CyclesSinceForeignReport = 0;
    const std::uint64_t dropped = Link.ForeignDropped - Link.ForeignReported;
    if (dropped == 0) return;
    Link.ForeignReported = Link.ForeignDropped;
    AddToEventLog("Dropped " + std::to_string(dropped) + " datagrams from other senders in the last minute");
}

// A second without a status datagram marks the values as stale, with one
// notice; the first datagram after it takes the mark away, with one notice.
void TPanel::NoteReply(bool decoded) {
    if (decoded) {
        Link.SilentCycles = 0;
        if (!Link.ControllerSilent) return;
        Link.ControllerSilent = false;
        View.SetStale(false);
        View.AppendMemoLine("Controller answers again");
        AddToEventLog("Controller answers again");
        return;
    }
    if (Link.ControllerSilent || ++Link.SilentCycles < SilentAfterCycles) return;
    Link.ControllerSilent = true;
    View.SetStale(true);
    View.AppendMemoLine("No reply from controller");
    AddToEventLog("No reply from controller");
}

void TPanel::ProcessInMessage() {
    ControllerStatus& c = Controller;
    DecodeStatus(Link.InMessage, c);

    View.SetBoxText(TBox::TbxFirmwareVersion, FmtInt(c.FirmwareVersionNumber, 6));
    View.SetBoxText(TBox::TbxStatus, FmtInt(c.Status, 6));
    View.SetBoxText(TBox::TbxTPassCenter, FmtInt(c.TPassCenter, 6));
    View.SetBoxText(TBox::TbxAdcCenter, FmtInt(c.AdcCenter, 3));
    View.SetBoxText(TBox::TbxPeakCenter, FmtInt(c.APeakCenter, 3));
    View.SetBoxText(TBox::TbxTPassRim_1, FmtInt(c.TPassRim_1, 6));
    View.SetBoxText(TBox::TbxTPassRim_2, FmtInt(c.TPassRim_2, 6));
    View.SetBoxText(TBox::TbxAdcRim, FmtInt(c.AdcRim, 3));
    View.SetBoxText(TBox::TbxPeakRim_1, FmtInt(c.APeakRim_1, 3));
    View.SetBoxText(TBox::TbxPeakRim_2, FmtInt(c.APeakRim_2, 3));
    View.SetBoxText(TBox::TbxNorth, FmtInt(c.AdcHallNorth, 3));
    View.SetBoxText(TBox::TbxSouth, FmtInt(c.AdcHallSouth, 3));
    View.SetBoxText(TBox::TbxEast, FmtInt(c.AdcHallEast, 3));
    View.SetBoxText(TBox::TbxWest, FmtInt(c.AdcHallWest, 3));
    View.SetBoxText(TBox::TbxAmplitudeFromRim_mm, FmtInt(c.AmplitudeFromRim_mm, 3));
    View.SetBoxText(TBox::TbxV24Raw, FmtInt(c.AdcV24Raw, 3));
    View.SetBoxText(TBox::TbxV24Cal, FmtFixed(c.V24Cal, 5, 3));
    View.SetBoxText(TBox::TbxBatteryVoltage_Volt, FmtFixed(c.BatteryVoltage_mV / 1000.0, 5, 3));
    View.SetBoxText(TBox::TbxBatteryCurrent_mA, FmtInt(c.BatteryCurrent_mA, 5));

    const auto bit = [&](int n) { return (c.Status >> n) & 1u; };

    // A centre pass: the time since the previous one, a sample for the time
    // display and a memo line. No correction when the controller's clock
    // wraps.
    if (bit(0)) {
        c.TPassCenterDiff = static_cast<std::int32_t>(c.TPassCenter) - static_cast<std::int32_t>(c.PrevTPassCenter);
        c.PrevTPassCenter = c.TPassCenter;
        LinGraph_Update(LinGraph, LinGraphSample{c.TPassCenterDiff, c.APeakCenter, c.AmplitudeFromRim_mm,
                                                 Swing.PrecessionAngle_Degrees, Swing.EllipseShortAxis_mm,
                                                 c.UseMinimalDriveWidth, c.UseMaximalDriveWidth});
        ListData();
    }

    // Missed passes go to the event log and the memo.
    static constexpr struct {
        int Bit;
        const char* Text;
    } Missed[] = {{1, "Center Pass Missed"}, {5, "Missed Rim_1"}, {7, "Missed Rim_2"}};
    for (const auto& missed : Missed) {
        if (!bit(missed.Bit)) continue;
        AddToEventLog(missed.Text);
        View.AppendMemoLine(missed.Text);
    }

    // Lamps: all thirteen, every time; red when set, lime when clear.
    const auto lamp = [&](TLamp l, bool set) { View.SetLamp(l, set ? clRed : clLime); };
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

    CountDownLamps(c);

    ProcessHallData();
}

void TPanel::ProcessHallData() {
    if (!::ProcessHallData(Swing, Controller, CurrentSwingOptions(), Compass, View)) return;
    LogData();
    if (!OnSwing) return;
    const ControllerStatus& c = Controller;
    OnSwing(SwingRecord{UtcClock(), c.Status, c.TPassCenter, c.TPassCenterDiff, c.APeakCenter, c.TPassRim_1,
                        c.APeakRim_1, c.TPassRim_2, c.APeakRim_2, c.AmplitudeFromRim_mm, Swing.EllipseShortAxis_mm,
                        Swing.PrecessionAngle_Degrees, Swing.AvFactor});
}

SwingOptions TPanel::CurrentSwingOptions() const {
    return SwingOptions{Flags.CalibrateHallSensors, Flags.Enlarge,   Flags.Persistence,
                        Flags.PlotRim_1,            Flags.PlotRim_2, Parameters.SetPoint_Amplitude_mm};
}

void TPanel::PrepareOutMessage() {
    std::uint16_t command = 0;
    if (Flags.InvertHalfSwing) command += 4;
    Flags.InvertHalfSwing = false;
    if (Flags.ForceResync) command += 8;
    Flags.ForceResync = false;
    if (Flags.HoldPower) command += 16;
    if (Flags.ChargeBattery) command += 32;
    if (Flags.ForceMinimalDriveWidth) command += 256;
    if (Flags.ForceMaximalDriveWidth) command += 512;
    if (View.Checked(TCheck::CbxEnableDrive)) command += 2048;
    if (Flags.ClearDidResetMyself) command += 4096;
    Flags.ClearDidResetMyself = false;
    if (Flags.StoreInEEPROM) command += 16384;
    Flags.StoreInEEPROM = false;
    if (Flags.ResetArduino) command += 32768;
    Flags.ResetArduino = false;

    EncodeCommand(Link.OutMessage, command, Parameters);
    Link.OutMessageLength = OutMessageSize;
}

void TPanel::StartTalking() {
    Port->Open(Link);
    Link.SilentCycles = 0;
    AddToLog("** Talk On");
    AddToEventLog("Talk On");
    ButtClearClick();
    Flags.StoreInEEPROM = true;
    Flags.Talk = true;
}

void TPanel::StopTalking() {
    Flags.Talk = false;
    Port->Close(Link);
    if (Link.ControllerSilent) {
        Link.ControllerSilent = false;
        View.SetStale(false);
    }
    AddToLog("** Talk Off");
    AddToEventLog("Talk Off");
}

// ---------------------------------------------------------------- recording

void TPanel::Record(const std::function<void()>& body) {
    if (!RecordingOn || RecordingFailed || Recording.Path().empty()) return;
    try {
        body();
    } catch (const std::exception& e) {
        // Reported once; the exchange goes on without a recording until the
        // next file.
        RecordingFailed = true;
        View.ReportError(std::string("Recording stopped: ") + e.what());
    }
}

RecordedSettings TPanel::CurrentSettings() const {
    RecordedSettings s;
    s.Parameters = Parameters;
    s.CalibrateHallSensors = Flags.CalibrateHallSensors;
    s.Enlarge = Flags.Enlarge;
    s.Persistence = Flags.Persistence;
    s.PlotRim_1 = Flags.PlotRim_1;
    s.PlotRim_2 = Flags.PlotRim_2;
    s.AverageFactor_Percent = View.BoxText(TBox::TbxAverageFactor_Percent);
    s.CompassScale = View.BoxText(TBox::TbxCompassScale);
    return s;
}

void TPanel::ApplySettings(const RecordedSettings& s) {
    Parameters = s.Parameters;
    WriteParametersToTextBoxes(View, Parameters);
    Flags.CalibrateHallSensors = s.CalibrateHallSensors;
    Flags.Enlarge = s.Enlarge;
    Flags.Persistence = s.Persistence;
    Flags.PlotRim_1 = s.PlotRim_1;
    Flags.PlotRim_2 = s.PlotRim_2;
    View.SetChecked(TCheck::CbxCalibrateHallSensors, s.CalibrateHallSensors);
    View.SetChecked(TCheck::CbxEnlarge, s.Enlarge);
    View.SetChecked(TCheck::CbxPersistence, s.Persistence);
    View.SetChecked(TCheck::CbxPlotRim_1, s.PlotRim_1);
    View.SetChecked(TCheck::CbxPlotRim_2, s.PlotRim_2);
    View.SetBoxText(TBox::TbxAverageFactor_Percent, s.AverageFactor_Percent);
    View.SetBoxText(TBox::TbxCompassScale, s.CompassScale);
}

void TPanel::RecordSettingsIfChanged() {
    if (!RecordingOn || RecordingFailed || Recording.Path().empty()) return;
    RecordedSettings now = CurrentSettings();
    if (SettingsRecorded && now == LastRecordedSettings) return;
    Record([&] {
        Recording.Write(RecordKind::Settings, UtcClock(), now.Encode());
        LastRecordedSettings = std::move(now);
        SettingsRecorded = true;
    });
}

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    const std::string t = text.substr(0, 255);
    out.push_back(static_cast<std::uint8_t>(t.size()));
    out.insert(out.end(), t.begin(), t.end());
}

struct ByteReader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t pos = 0;
    std::uint8_t U8() {
        if (pos >= bytes.size()) throw RangeError("a recorded record is shorter than its kind");
        return bytes[pos++];
    }
    std::uint16_t U16() {
        const std::uint8_t lo = U8();
        return static_cast<std::uint16_t>(lo | (U8() << 8));
    }
    std::string Text() {
        const std::size_t n = U8();
        if (pos + n > bytes.size()) throw RangeError("a recorded record is shorter than its kind");
        std::string t(bytes.begin() + static_cast<std::ptrdiff_t>(pos), bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return t;
    }
    double F64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(U8()) << (8 * i);
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    std::int32_t I32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
};

void PutF64(std::vector<std::uint8_t>& out, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

void PutI32(std::vector<std::uint8_t>& out, std::int32_t x) {
    const auto v = static_cast<std::uint32_t>(x);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> RecordedSettings::Encode() const {
    std::vector<std::uint8_t> out;
    const ParameterSet& p = Parameters;
    for (std::uint16_t v : {p.TStartLookForCenter, p.TMissedCenter, p.TStartLookForRim_1, p.TMissedRim_1,
                            p.TStartLookForRim_2, p.TMissedRim_2, p.TMidDrive, p.RimCoilRadius_mm,
                            p.SetPoint_Amplitude_mm})
        PutU16(out, v);
    out.push_back(p.TMinDriveWidth);
    out.push_back(p.TMaxDriveWidth);
    out.push_back(static_cast<std::uint8_t>(CalibrateHallSensors | Enlarge << 1 | Persistence << 2 | PlotRim_1 << 3 |
                                            PlotRim_2 << 4));
    PutText(out, AverageFactor_Percent);
    PutText(out, CompassScale);
    return out;
}

RecordedSettings RecordedSettings::Decode(const std::vector<std::uint8_t>& Bytes) {
    ByteReader r{Bytes};
    RecordedSettings s;
    ParameterSet& p = s.Parameters;
    for (std::uint16_t* v : {&p.TStartLookForCenter, &p.TMissedCenter, &p.TStartLookForRim_1, &p.TMissedRim_1,
                             &p.TStartLookForRim_2, &p.TMissedRim_2, &p.TMidDrive, &p.RimCoilRadius_mm,
                             &p.SetPoint_Amplitude_mm})
        *v = r.U16();
    p.TMinDriveWidth = r.U8();
    p.TMaxDriveWidth = r.U8();
    const std::uint8_t flags = r.U8();
    s.CalibrateHallSensors = flags & 1;
    s.Enlarge = flags & 2;
    s.Persistence = flags & 4;
    s.PlotRim_1 = flags & 8;
    s.PlotRim_2 = flags & 16;
    s.AverageFactor_Percent = r.Text();
    s.CompassScale = r.Text();
    return s;
}

// The analysis state that carries from one swing to the next, and the
// decoder's memory of the previous centre pass and the lamps.
std::vector<std::uint8_t> TPanel::AnalysisSnapshot() const {
    std::vector<std::uint8_t> out;
    const SwingFigures& s = Swing;
    for (double d : {s.PosNS, s.PosEW, s.PrevPosNS, s.PrevPosEW, s.DistanceSquared, s.PrevDistanceSquared,
                     s.AvFarestPosNS, s.AvFarestPosEW, s.AvShortAxisNS, s.AvShortAxisEW, s.EllipseLongAxis,
                     s.EllipseShortAxis, s.EllipseRatio_Percent, s.EllipseCalibrationFactor, s.EllipseShortAxis_mm,
                     s.PrecessionAngle_Radians, s.PrecessionAngle_Degrees, s.AvFactor})
        PutF64(out, d);
    out.push_back(static_cast<std::uint8_t>(s.FoundFarest | s.HaveFirst << 1));
    PutI32(out, s.CompassScale);
    PutText(out, s.RefusedAverageFactor);
    PutText(out, s.RefusedCompassScale);
    const ControllerStatus& c = Controller;
    PutU16(out, c.PrevTPassCenter);
    for (std::int32_t v : {c.SeenCenterCnt, c.MissedCenterCnt, c.SeenRimCnt_1, c.MissedRimCnt_1, c.SeenRimCnt_2,
                           c.MissedRimCnt_2, c.TPassCenterDiff})
        PutI32(out, v);
    return out;
}

void TPanel::RestoreAnalysis(const std::vector<std::uint8_t>& Bytes) {
    ByteReader r{Bytes};
    SwingFigures s = Swing;
    for (double* d : {&s.PosNS, &s.PosEW, &s.PrevPosNS, &s.PrevPosEW, &s.DistanceSquared, &s.PrevDistanceSquared,
                      &s.AvFarestPosNS, &s.AvFarestPosEW, &s.AvShortAxisNS, &s.AvShortAxisEW, &s.EllipseLongAxis,
                      &s.EllipseShortAxis, &s.EllipseRatio_Percent, &s.EllipseCalibrationFactor,
                      &s.EllipseShortAxis_mm, &s.PrecessionAngle_Radians, &s.PrecessionAngle_Degrees, &s.AvFactor})
        *d = r.F64();
    const std::uint8_t flags = r.U8();
    s.FoundFarest = flags & 1;
    s.HaveFirst = flags & 2;
    s.CompassScale = r.I32();
    s.RefusedAverageFactor = r.Text();
    s.RefusedCompassScale = r.Text();
    ControllerStatus c = Controller;
    c.PrevTPassCenter = r.U16();
    for (std::int32_t* v : {&c.SeenCenterCnt, &c.MissedCenterCnt, &c.SeenRimCnt_1, &c.MissedRimCnt_1,
                            &c.SeenRimCnt_2, &c.MissedRimCnt_2, &c.TPassCenterDiff})
        *v = r.I32();
    Swing = s;
    Controller = c;
}
