// The datagrams exchanged with the panel: the 30-byte command it sends every
// 100 ms and the 31-byte status the controller answers with. All multi-byte
// fields are unsigned, least significant byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace bobsim {

inline constexpr std::size_t kCommandSize = 30;
inline constexpr std::size_t kStatusSize = 31;
inline constexpr std::uint8_t kStatusLengthByte = 30;  // bytes after the length byte
inline constexpr std::uint16_t kFirmwareVersion = 107;

// Command word bits.
namespace cmd {
inline constexpr std::uint16_t kInvertHalfSwing = 1u << 2;         // one-shot
inline constexpr std::uint16_t kForceResync = 1u << 3;             // one-shot
inline constexpr std::uint16_t kHoldPower = 1u << 4;               // standing
inline constexpr std::uint16_t kChargeBattery = 1u << 5;           // standing
inline constexpr std::uint16_t kForceMinDriveWidth = 1u << 8;      // standing
inline constexpr std::uint16_t kForceMaxDriveWidth = 1u << 9;      // standing
inline constexpr std::uint16_t kDriveEnabled = 1u << 11;           // standing
inline constexpr std::uint16_t kClearSelfFlags = 1u << 12;         // one-shot
inline constexpr std::uint16_t kStoreParameters = 1u << 14;        // one-shot
inline constexpr std::uint16_t kResetController = 1u << 15;        // one-shot
}  // namespace cmd

// Status word bits.
namespace st {
inline constexpr std::uint16_t kCentrePass = 1u << 0;      // once per accepted centre pass
inline constexpr std::uint16_t kCentreMissed = 1u << 1;    // once per missed centre pass
inline constexpr std::uint16_t kHalfSwing = 1u << 2;       // the marked half swing is in progress
inline constexpr std::uint16_t kHaveSync = 1u << 3;
inline constexpr std::uint16_t kRim1Pass = 1u << 4;
inline constexpr std::uint16_t kRim1Missed = 1u << 5;
inline constexpr std::uint16_t kRim2Pass = 1u << 6;
inline constexpr std::uint16_t kRim2Missed = 1u << 7;
inline constexpr std::uint16_t kMinDriveWidth = 1u << 8;
inline constexpr std::uint16_t kMaxDriveWidth = 1u << 9;
inline constexpr std::uint16_t kDidSelfReset = 1u << 12;
inline constexpr std::uint16_t kDidSelfResync = 1u << 13;
inline constexpr std::uint16_t kGeneralError = 1u << 15;
}  // namespace st

// The controller's working parameters, as carried by every command and kept
// in EEPROM. Times are in units of 100 us, widths in ms.
struct ControllerParams {
    std::uint16_t TStartLookForCenter = 18000;
    std::uint16_t TMissedCenter = 22000;
    std::uint16_t TStartLookForRim_1 = 4000;
    std::uint16_t TMissedRim_1 = 5500;
    std::uint16_t TStartLookForRim_2 = 15000;
    std::uint16_t TMissedRim_2 = 17000;
    std::uint16_t RimCoilRadius_mm = 150;
    std::uint16_t SetPoint_Amplitude_mm = 230;
    std::uint16_t TMidDrive = 700;
    std::uint8_t TMaxDriveWidth = 40;
    std::uint8_t TMinDriveWidth = 10;

    bool operator==(const ControllerParams&) const = default;
};

struct Command {
    std::uint16_t word = 0;
    ControllerParams params;

    bool operator==(const Command&) const = default;
};

struct StatusMessage {
    std::uint16_t FirmwareVersionNumber = kFirmwareVersion;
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
    std::uint16_t BatteryVoltage_mV = 0;
    std::uint16_t BatteryCurrent_mA = 0;

    bool operator==(const StatusMessage&) const = default;
};

// Decodes a command datagram. Returns false (and leaves out untouched) unless
// the datagram is exactly kCommandSize bytes; any content is accepted.
bool DecodeCommand(std::span<const std::uint8_t> datagram, Command& out);
std::array<std::uint8_t, kCommandSize> EncodeCommand(const Command& command);

std::array<std::uint8_t, kStatusSize> EncodeStatus(const StatusMessage& status);
// Returns false unless the datagram is kStatusSize bytes with length byte 30.
bool DecodeStatus(std::span<const std::uint8_t> datagram, StatusMessage& out);

// The supply voltage reading: volts per AdcV24Raw count.
inline constexpr double kV24VoltsPerCount = 0.126953125;

}  // namespace bobsim
