#include "u_panel.h"

#include "u_numstrings.h"

#include <clocale>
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

TPanel::~TPanel() { CloseLink(Link); }

// The controller address in use: the setting when it is a dotted IPv4
// address, else the built-in default (and the operator is told).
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

    // Every status datagram waiting from the controller is decoded, oldest
    // first, up to MaxDecodesPerCycle: a backlog is gone within a cycle or
    // two and what is shown is never older than that. Only the first receive
    // waits.
    int decoded = 0;
    for (int received = 0; received <= MaxDecodesPerCycle; ++received) {
        Link.InMessage[0] = 0;
        const int got = ReceiveFromController(Link, received == 0 ? RcvTimeout : 0);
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
    SendOutMessage(Link);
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
    if (::ProcessHallData(Swing, Controller, CurrentSwingOptions(), Compass, View)) LogData();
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
    OpenLink(Link);
    Link.SilentCycles = 0;
    AddToLog("** Talk On");
    AddToEventLog("Talk On");
    ButtClearClick();
    Flags.StoreInEEPROM = true;
    Flags.Talk = true;
}

void TPanel::StopTalking() {
    Flags.Talk = false;
    CloseLink(Link);
    if (Link.ControllerSilent) {
        Link.ControllerSilent = false;
        View.SetStale(false);
    }
    AddToLog("** Talk Off");
    AddToEventLog("Talk Off");
}
