#include "u_messages.h"

#include "u_calc.h"
#include "u_flags.h"
#include "u_lingraph.h"
#include "u_logging.h"
#include "u_main.h"
#include "u_numstrings.h"
#include "u_parameters.h"
#include "u_timestrings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>

LinkState Link;
ControllerStatus Controller;

namespace {

std::uint16_t Word(int offset) {
    return static_cast<std::uint16_t>(Link.InMessage[offset] | (Link.InMessage[offset + 1] << 8));
}

void PutWord(int offset, std::uint16_t v) {
    Link.OutMessage[offset] = static_cast<std::uint8_t>(v & 0xFF);
    Link.OutMessage[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

void CloseLinkSocket() {
    if (Link.Socket >= 0) ::close(Link.Socket);
    Link.Socket = -1;
}

void SetLamp(QLabel* lamp, bool set) { SetLampColor(lamp, set ? clRed : clLime); }

}  // namespace

bool IsDottedIPv4(const std::string& text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

void StartTalking() {
    // A new socket at every start, so every talking period has its own
    // ephemeral port. Socket failures are not reported: a link without a
    // socket looks like a silent controller.
    CloseLinkSocket();
    Link.Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    in_addr addr{};
    const bool addressOk = IsDottedIPv4(Link.ArduinoIP) && ::inet_pton(AF_INET, Link.ArduinoIP.c_str(), &addr) == 1;
    char* end = nullptr;
    const long port = std::strtol(Link.ArduinoPort.c_str(), &end, 10);
    const bool portOk = end && *end == '\0' && !Link.ArduinoPort.empty() && port > 0 && port < 65536;
    Link.PeerValid = addressOk && portOk;
    Link.PeerAddress = addr.s_addr;
    Link.PeerPort = portOk ? htons(static_cast<std::uint16_t>(port)) : 0;

    AddToLog("** Talk On");
    AddToEventLog("Talk On");
    FrmMain->ButtClearClick(nullptr);
    Flags.StoreInEEPROM = true;
    Flags.Talk = true;
}

void StopTalking() {
    Flags.Talk = false;
    AddToLog("** Talk Off");
    AddToEventLog("Talk Off");
    CloseLinkSocket();
}

int LinkLocalPort() {
    if (Link.Socket < 0) return 0;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(Link.Socket, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}

// Takes the oldest waiting datagram from the controller's address, waiting
// at most RcvTimeout ms. Datagrams from any other address are dropped and the
// wait goes on. A datagram longer than 31 bytes gives its first 31 bytes, the
// rest is dropped with it; a shorter one writes only the bytes it has (the
// others keep what an earlier receive left). An empty datagram is taken and
// writes nothing.
int ReceiveFromController() {
    if (Link.Socket < 0) return 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(RcvTimeout);
    for (;;) {
        std::uint8_t buf[ReceiveLength];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(Link.Socket, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) {
            const bool fromController = fromLen >= sizeof(sockaddr_in) && from.sin_family == AF_INET &&
                                        from.sin_addr.s_addr == Link.PeerAddress && Link.PeerValid;
            if (fromController) {
                if (n > 0) std::memcpy(Link.InMessage.data(), buf, static_cast<std::size_t>(n));
                return static_cast<int>(n);
            }
            ++Link.ForeignDropped;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return 0;  // a failed receive looks like a silent controller
        }
        const auto now = Clock::now();
        if (now >= deadline) return 0;
        if (n < 0) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
            timespec ts{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
            pollfd p{Link.Socket, POLLIN, 0};
            ::ppoll(&p, 1, &ts, nullptr);
        }
    }
}

void SendAndReceiveMessage() {
    if (DayPassed()) NewLogFileNames();
    if (!Flags.Talk) return;

    Link.InMessage[0] = 0;
    ReceiveFromController();
    const int length = Link.InMessage[0];
    SetBoxText(FrmMain->TbxInMessageLength, FmtInt(length, 3));
    SetBoxText(FrmMain->TbxInMessage, BytesView(std::span(Link.InMessage).subspan(1), length));
    if (length == InMessageSize) {
        ProcessInMessage();
        ++Link.InCount;
        SetBoxText(FrmMain->TbxInMessageCount, FmtInt(Link.InCount, 3));
    }

    PrepareOutMessage();
    SetBoxText(FrmMain->TbxOutMessage, BytesView(Link.OutMessage, OutMessageSize));
    SetBoxText(FrmMain->TbxOutMessageLength, FmtInt(Link.OutMessageLength, 3));
    if (Link.Socket >= 0 && Link.PeerValid) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = Link.PeerAddress;
        to.sin_port = Link.PeerPort;
        // The outcome is not used: a failed send still counts.
        (void)::sendto(Link.Socket, Link.OutMessage.data(), OutMessageSize, MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    ++Link.OutCount;
    SetBoxText(FrmMain->TbxOutMessageCount, FmtInt(Link.OutCount, 3));
}

void ProcessInMessage() {
    ControllerStatus& c = Controller;
    TFrmMain& f = *FrmMain;
    const auto& m = Link.InMessage;

    // 1. Fields, least significant byte first.
    c.FirmwareVersionNumber = Word(1);
    c.Status = Word(3);
    c.TPassCenter = Word(5);
    c.TPassRim_1 = Word(7);
    c.TPassRim_2 = Word(9);
    c.AmplitudeFromRim_mm = Word(11);
    c.AdcCenter = m[13];
    c.APeakCenter = m[14];
    c.AdcRim = m[15];
    c.APeakRim_1 = m[16];
    c.APeakRim_2 = m[17];
    c.AdcHallNorth = m[18];
    c.AdcHallSouth = m[19];
    c.AdcHallEast = m[20];
    c.AdcHallWest = m[21];
    c.AdcV24Raw = m[22];
    c.BatteryVoltage_mV = Word(23);
    c.BatteryCurrent_mA = Word(25);

    // 2. Status bits.
    const auto bit = [&](int n) { return (c.Status >> n) & 1u; };
    c.SeenCenter = bit(0);
    if (bit(0)) c.SeenCenterCnt = StatusDisplayTime;
    if (bit(1)) c.MissedCenterCnt = StatusDisplayTime;
    c.HalfSwing = bit(2);
    c.HaveSync = bit(3);
    c.SeenRim_1 = bit(4);
    if (bit(4)) c.SeenRimCnt_1 = StatusDisplayTime;
    if (bit(5)) c.MissedRimCnt_1 = StatusDisplayTime;
    c.SeenRim_2 = bit(6);
    if (bit(6)) c.SeenRimCnt_2 = StatusDisplayTime;
    if (bit(7)) c.MissedRimCnt_2 = StatusDisplayTime;
    c.UseMinimalDriveWidth = bit(8);
    c.UseMaximalDriveWidth = bit(9);
    c.DidResetMyself = bit(12);
    c.DidResyncMyself = bit(13);
    c.GeneralError = bit(15);

    // 3. Supply voltage, worked left to right.
    c.V24Cal = c.AdcV24Raw * 0.00390625 * 5 * 130 / 20;

    // 4. Displays.
    SetBoxText(f.TbxFirmwareVersion, FmtInt(c.FirmwareVersionNumber, 6));
    SetBoxText(f.TbxStatus, FmtInt(c.Status, 6));
    SetBoxText(f.TbxTPassCenter, FmtInt(c.TPassCenter, 6));
    SetBoxText(f.TbxAdcCenter, FmtInt(c.AdcCenter, 3));
    SetBoxText(f.TbxPeakCenter, FmtInt(c.APeakCenter, 3));
    SetBoxText(f.TbxTPassRim_1, FmtInt(c.TPassRim_1, 6));
    SetBoxText(f.TbxTPassRim_2, FmtInt(c.TPassRim_2, 6));
    SetBoxText(f.TbxAdcRim, FmtInt(c.AdcRim, 3));
    SetBoxText(f.TbxPeakRim_1, FmtInt(c.APeakRim_1, 3));
    SetBoxText(f.TbxPeakRim_2, FmtInt(c.APeakRim_2, 3));
    SetBoxText(f.TbxNorth, FmtInt(c.AdcHallNorth, 3));
    SetBoxText(f.TbxSouth, FmtInt(c.AdcHallSouth, 3));
    SetBoxText(f.TbxEast, FmtInt(c.AdcHallEast, 3));
    SetBoxText(f.TbxWest, FmtInt(c.AdcHallWest, 3));
    SetBoxText(f.TbxAmplitudeFromRim_mm, FmtInt(c.AmplitudeFromRim_mm, 3));
    SetBoxText(f.TbxV24Raw, FmtInt(c.AdcV24Raw, 3));
    SetBoxText(f.TbxV24Cal, FmtFixed(c.V24Cal, 5, 3));
    SetBoxText(f.TbxBatteryVoltage_Volt, FmtFixed(c.BatteryVoltage_mV / 1000.0, 5, 3));
    SetBoxText(f.TbxBatteryCurrent_mA, FmtInt(c.BatteryCurrent_mA, 5));

    // 5. Centre pass. No correction when the controller's clock wraps.
    if (bit(0)) {
        c.TPassCenterDiff = static_cast<std::int32_t>(c.TPassCenter) - static_cast<std::int32_t>(c.PrevTPassCenter);
        c.PrevTPassCenter = c.TPassCenter;
        LinGraph_Update(LinGraphSample{c.TPassCenterDiff, c.APeakCenter, c.AmplitudeFromRim_mm,
                                       Swing.PrecessionAngle_Degrees, Swing.EllipseShortAxis_mm,
                                       c.UseMinimalDriveWidth, c.UseMaximalDriveWidth});
        ListData();
    }

    // 6. Missed passes.
    static constexpr struct {
        int Bit;
        const char* Text;
    } Missed[] = {{1, "Center Pass Missed"}, {5, "Missed Rim_1"}, {7, "Missed Rim_2"}};
    for (const auto& missed : Missed) {
        if (!bit(missed.Bit)) continue;
        AddToEventLog(missed.Text);
        f.AppendMemoLine(missed.Text);
    }

    // 7. Lamps: all thirteen, every time.
    SetLamp(f.LblStatusCenterSeen, c.SeenCenterCnt > 0);
    SetLamp(f.LblStatusCenterMissed, c.MissedCenterCnt > 0);
    SetLamp(f.LblStatusHalfSwing, c.HalfSwing);
    SetLamp(f.LblStatusHaveSync, c.HaveSync);
    SetLamp(f.LblStatusSeenRim_1, c.SeenRimCnt_1 > 0);
    SetLamp(f.LblStatusMissedRim_1, c.MissedRimCnt_1 > 0);
    SetLamp(f.LblStatusSeenRim_2, c.SeenRimCnt_2 > 0);
    SetLamp(f.LblStatusMissedRim_2, c.MissedRimCnt_2 > 0);
    SetLamp(f.LblStatusMinDriveLevel, c.UseMinimalDriveWidth);
    SetLamp(f.LblStatusMaxDriveLevel, c.UseMaximalDriveWidth);
    SetLamp(f.LblStatusDidResetMyself, c.DidResetMyself);
    SetLamp(f.LblStatusDidReSyncMySelf, c.DidResyncMyself);
    SetLamp(f.LblStatusGeneralError, c.GeneralError);

    // 8. Lamp counters.
    for (std::int32_t* counter : {&c.SeenCenterCnt, &c.MissedCenterCnt, &c.SeenRimCnt_1, &c.MissedRimCnt_1,
                                  &c.SeenRimCnt_2, &c.MissedRimCnt_2})
        if (*counter > 0) --*counter;

    // 9.
    ProcessHallData();
}

void PrepareOutMessage() {
    std::uint16_t command = 0;
    if (Flags.InvertHalfSwing) command += 4;
    Flags.InvertHalfSwing = false;
    if (Flags.ForceResync) command += 8;
    Flags.ForceResync = false;
    if (Flags.HoldPower) command += 16;
    if (Flags.ChargeBattery) command += 32;
    if (Flags.ForceMinimalDriveWidth) command += 256;
    if (Flags.ForceMaximalDriveWidth) command += 512;
    if (FrmMain->CbxEnableDrive->isChecked()) command += 2048;
    if (Flags.ClearDidResetMyself) command += 4096;
    Flags.ClearDidResetMyself = false;
    if (Flags.StoreInEEPROM) command += 16384;
    Flags.StoreInEEPROM = false;
    if (Flags.ResetArduino) command += 32768;
    Flags.ResetArduino = false;

    const ParameterSet& p = Parameters;
    Link.OutMessage.fill(0);
    Link.OutMessageLength = OutMessageSize;
    PutWord(0, command);
    PutWord(2, p.TStartLookForCenter);
    PutWord(4, p.TMissedCenter);
    PutWord(6, p.TStartLookForRim_1);
    PutWord(8, p.TMissedRim_1);
    PutWord(10, p.TStartLookForRim_2);
    PutWord(12, p.TMissedRim_2);
    PutWord(14, p.RimCoilRadius_mm);
    PutWord(16, p.SetPoint_Amplitude_mm);
    PutWord(18, p.TMidDrive);
    Link.OutMessage[20] = p.TMaxDriveWidth;
    Link.OutMessage[21] = p.TMinDriveWidth;
}
