// The UDP link to the bob control electronics: the socket, the status
// datagram and its decoding, the command datagram and the parameter set it
// carries.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vantorel {

inline constexpr int InMessageSize = 30;   // bytes after the length byte
inline constexpr int ReceiveLength = 31;   // length byte + InMessageSize: a status datagram's length
// Bytes taken per receive: one more than a status datagram's, so that a
// longer datagram is known as one (its bytes beyond these are dropped).
inline constexpr int ReceiveLimit = ReceiveLength + 1;
inline constexpr int RcvTimeout = 10;      // ms
inline constexpr int OutMessageSize = 30;  // command datagram bytes
inline constexpr const char* ControllerPort = "8888";
// Status datagrams from the controller decoded in one cycle at most: a
// backlog is worked off within a few cycles, a flood cannot stretch one.
inline constexpr int MaxDecodesPerCycle = 32;
// Datagrams from other senders dropped in one receive at most.
inline constexpr int MaxForeignPerReceive = 4096;
// The receive buffer the link asks for: room for a burst of other senders'
// datagrams without the kernel dropping the controller's reply.
inline constexpr int LinkReceiveBuffer = 4 << 20;
// A second of cycles without a status datagram: the controller is silent.
inline constexpr int SilentAfterCycles = 10;

struct LinkState {
    // Controller address and port. The port is always 8888 in the program;
    // tests may point it elsewhere so that runs do not collide.
    std::string ArduinoIP = "127.0.0.1";
    std::string ArduinoPort = ControllerPort;
    int Socket = -1;  // -1 while not talking
    // Where the link sends: set from ArduinoIP and ArduinoPort at each start.
    std::uint32_t PeerAddress = 0;  // network byte order
    std::uint16_t PeerPort = 0;     // network byte order
    bool PeerValid = false;
    std::array<std::uint8_t, 256> InMessage{};
    std::array<std::uint8_t, OutMessageSize> OutMessage{};
    int OutMessageLength = 0;  // 0 until the first command is built
    std::uint8_t InCount = 0;
    std::uint8_t OutCount = 0;
    // Receive statistics: datagrams dropped for their source, how many of
    // them the event log has been told of, and the cycles since it was.
    std::uint64_t ForeignDropped = 0;
    std::uint64_t ForeignReported = 0;
    std::int32_t CyclesSinceForeignReport = 0;
    // Cycles in a row without a status datagram while talking, and whether
    // the controller counts as silent (what the panel shows is stale).
    std::int32_t SilentCycles = 0;
    bool ControllerSilent = false;
    // Datagrams from the controller that are not a whole status datagram
    // came since the last status (or since the logs started): the event log
    // has said so for this run of them.
    bool DamagedRun = false;
};

// The eleven drive and detection values sent to the controller in every
// command datagram, in the order of the parameter file and the boxes.
struct ParameterSet {
    std::uint16_t TStartLookForCenter = 18000;
    std::uint16_t TMissedCenter = 22000;
    std::uint16_t TStartLookForRim_1 = 4000;
    std::uint16_t TMissedRim_1 = 5500;
    std::uint16_t TStartLookForRim_2 = 15000;
    std::uint16_t TMissedRim_2 = 17000;
    std::uint8_t TMinDriveWidth = 10;
    std::uint8_t TMaxDriveWidth = 40;
    std::uint16_t TMidDrive = 700;
    std::uint16_t RimCoilRadius_mm = 150;
    std::uint16_t SetPoint_Amplitude_mm = 230;

    bool operator==(const ParameterSet&) const = default;
};

// The defaults of the "Defaults" button. The set also starts at these values:
// the first command datagram after talking starts asks the controller to
// store whatever the set holds, so it must never hold anything unsafe.
inline constexpr ParameterSet DefaultParameters{};

// Controller status: the values of the latest decoded status datagram.
struct ControllerStatus {
    std::uint16_t FirmwareVersionNumber = 0;
    std::uint16_t Status = 0;
    std::uint16_t TPassCenter = 0;
    std::uint16_t TPassRim_1 = 0;
    std::uint16_t TPassRim_2 = 0;
    std::uint16_t AmplitudeFromRim_mm = 0;
    std::uint8_t AdcCenter = 0;
    std::uint8_t APeakCenter = 0;
    std::uint8_t AdcRim = 0;
    std::uint8_t APeakRim_1 = 0;
    std::uint8_t APeakRim_2 = 0;
    std::uint8_t AdcHallNorth = 0;
    std::uint8_t AdcHallSouth = 0;
    std::uint8_t AdcHallEast = 0;
    std::uint8_t AdcHallWest = 0;
    std::uint8_t AdcV24Raw = 0;
    std::int32_t BatteryVoltage_mV = 0;
    std::int32_t BatteryCurrent_mA = 0;
    double V24Cal = 0.0;
    bool SeenCenter = false;
    bool HalfSwing = false;
    bool HaveSync = false;
    bool SeenRim_1 = false;
    bool SeenRim_2 = false;
    bool UseMinimalDriveWidth = false;
    bool UseMaximalDriveWidth = false;
    bool DidResetMyself = false;
    bool DidResyncMyself = false;
    bool GeneralError = false;
    std::int32_t TPassCenterDiff = 0;

    // Private to the decoder: previous centre pass and the lamp counters.
    std::uint16_t PrevTPassCenter = 0;
    std::int32_t SeenCenterCnt = 0;
    std::int32_t MissedCenterCnt = 0;
    std::int32_t SeenRimCnt_1 = 0;
    std::int32_t MissedRimCnt_1 = 0;
    std::int32_t SeenRimCnt_2 = 0;
    std::int32_t MissedRimCnt_2 = 0;
};

inline constexpr std::int32_t StatusDisplayTime = 4;

// The bits of the controller's status word.
namespace StatusBit {
inline constexpr std::uint16_t SeenCenter = 0x0001;          // a valid centre pass occurred
inline constexpr std::uint16_t MissedCenter = 0x0002;        // the centre pass was missed
inline constexpr std::uint16_t HalfSwing = 0x0004;           // the bob is in the marked half of its swing
inline constexpr std::uint16_t HaveSync = 0x0008;            // the controller has sync
inline constexpr std::uint16_t SeenRim_1 = 0x0010;           // a valid Rim_1 pass occurred
inline constexpr std::uint16_t MissedRim_1 = 0x0020;         // the Rim_1 pass was missed
inline constexpr std::uint16_t SeenRim_2 = 0x0040;           // a valid Rim_2 pass occurred
inline constexpr std::uint16_t MissedRim_2 = 0x0080;         // the Rim_2 pass was missed
inline constexpr std::uint16_t UseMinimalDriveWidth = 0x0100;
inline constexpr std::uint16_t UseMaximalDriveWidth = 0x0200;
inline constexpr std::uint16_t DidResetMyself = 0x1000;      // the controller reset itself
inline constexpr std::uint16_t DidResyncMyself = 0x2000;     // it resynchronised after a centre-pass timeout
inline constexpr std::uint16_t GeneralError = 0x8000;
}  // namespace StatusBit

// The bits of the command word.
namespace CommandBit {
inline constexpr std::uint16_t InvertHalfSwing = 0x0004;         // one-shot: mark the other half swing
inline constexpr std::uint16_t ForceResync = 0x0008;             // one-shot
inline constexpr std::uint16_t HoldPower = 0x0010;
inline constexpr std::uint16_t ChargeBattery = 0x0020;
inline constexpr std::uint16_t ForceMinimalDriveWidth = 0x0100;
inline constexpr std::uint16_t ForceMaximalDriveWidth = 0x0200;
inline constexpr std::uint16_t EnableDrive = 0x0800;
inline constexpr std::uint16_t ClearDidResetMyself = 0x1000;     // one-shot: clear status bits 12 and 13
inline constexpr std::uint16_t StoreInEEPROM = 0x4000;           // one-shot: store the parameters
inline constexpr std::uint16_t ResetArduino = 0x8000;            // one-shot
}  // namespace CommandBit

// The supply voltage a count of the raw 24 V reading stands for: 1/256 of
// the converter's 5 V reference, through the 130:20 divider (65/512 V,
// exact in binary, so the product is the same as worked step by step).
inline constexpr double V24PerCount = 0.00390625 * 5 * 130 / 20;

// Takes the fields and status bits of the status datagram in InMessage
// (after its length byte) into Status, raises the lamp counters of the
// passes seen or missed, and computes the supply voltage.
void DecodeStatus(const std::array<std::uint8_t, 256>& InMessage, ControllerStatus& Status);
// Counts the lamp counters down by one cycle.
void CountDownLamps(ControllerStatus& Status);

// Writes the command datagram: the command word, then the parameters in the
// controller's order, least significant byte first; the rest is zero.
void EncodeCommand(std::array<std::uint8_t, OutMessageSize>& OutMessage, std::uint16_t Command,
                   const ParameterSet& Parameters);

// Opens a new socket aimed at ArduinoIP:ArduinoPort (closing any old one).
// Socket failures are not reported: a link without a socket looks like a
// silent controller.
void OpenLink(LinkState& Link);
void CloseLink(LinkState& Link);

// Receives at most one datagram from the controller into InMessage, waiting
// at most WaitMs for one; datagrams from other sources are dropped on the
// way (at most MaxForeignPerReceive). Returns the datagram's length (0 for
// an empty one; ReceiveLimit for any longer than a status datagram, whose
// first ReceiveLimit bytes it takes), or -1 when none came.
int ReceiveFromController(LinkState& Link, int WaitMs = RcvTimeout);
// Sends OutMessage to the controller; the outcome is not used.
void SendOutMessage(LinkState& Link);

// The local port of the link socket (0 before the first send or when closed).
int LinkLocalPort(const LinkState& Link);

// True when text is a dotted IPv4 address such as 127.0.0.1.
bool IsDottedIPv4(const std::string& text);
// True when a dotted IPv4 address names one host: not the unspecified
// address, not a broadcast address (the limited one, 127.255.255.255, or an
// interface's) and not a multicast or reserved one.
bool IsHostAddress(const std::string& text);

}  // namespace vantorel
