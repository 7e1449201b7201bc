// The UDP link to the bob control electronics: the socket and the exchange
// cycle, the status datagram and its decoding, the command datagram.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int InMessageSize = 30;   // bytes after the length byte
inline constexpr int ReceiveLength = 31;   // length byte + InMessageSize
inline constexpr int RcvTimeout = 10;      // ms
inline constexpr int OutMessageSize = 30;  // command datagram bytes
inline constexpr const char* ControllerPort = "8888";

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
    // Receive statistics (not shown): datagrams dropped for their source.
    std::uint64_t ForeignDropped = 0;
};

extern LinkState Link;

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

extern ControllerStatus Controller;

// Opens the link: a new socket aimed at ArduinoIP:ArduinoPort, log lines,
// compass cleared, store request raised, Talk set.
void StartTalking();
// Closes the link.
void StopTalking();
// One exchange cycle (every timer tick).
void SendAndReceiveMessage();
// Decodes InMessage (length byte 30) and everything that follows from it.
void ProcessInMessage();
// Builds the next command datagram into OutMessage, clears one-shot flags.
void PrepareOutMessage();

// Receives at most one datagram from the controller into InMessage, waiting
// at most RcvTimeout ms; datagrams from other sources are dropped. Returns
// the number of bytes written (0 when nothing came or the datagram was empty).
int ReceiveFromController();

// The local port of the link socket (0 before the first send or when closed).
int LinkLocalPort();

// True when text is a dotted IPv4 address such as 127.0.0.1.
bool IsDottedIPv4(const std::string& text);
