/*
 * Converts commands and status messages between structs and fixed-size datagrams. Every field has
 * a fixed byte offset, and 16-bit values are stored low byte first. Each message has an encoder
 * and a decoder whose offsets must agree, so a change to the layout has to be made in both. The
 * decoders check the size before they read and fill the output only on success.
 */
#include "bobsim/protocol.h"

namespace bobsim {
namespace {

// Reads two bytes without a bounds check, so callers must test the size first. The bytes 0x34 0x12
// give 0x1234.
std::uint16_t Get16(std::span<const std::uint8_t> d, std::size_t off) {
    return static_cast<std::uint16_t>(d[off] | (d[off + 1] << 8));
}

template <std::size_t N>
void Put16(std::array<std::uint8_t, N>& d, std::size_t off, std::uint16_t v) {
    d[off] = static_cast<std::uint8_t>(v & 0xFF);
    d[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

bool DecodeCommand(std::span<const std::uint8_t> d, Command& out) {
    // An exact size is demanded, not a minimum. The bytes from offset 22 on are not looked at, and
    // the values are passed on without a range check.
    if (d.size() != kCommandSize) return false;
    Command c;
    c.word = Get16(d, 0);
    c.params.TStartLookForCenter = Get16(d, 2);
    c.params.TMissedCenter = Get16(d, 4);
    c.params.TStartLookForRim_1 = Get16(d, 6);
    c.params.TMissedRim_1 = Get16(d, 8);
    c.params.TStartLookForRim_2 = Get16(d, 10);
    c.params.TMissedRim_2 = Get16(d, 12);
    c.params.RimCoilRadius_mm = Get16(d, 14);
    c.params.SetPoint_Amplitude_mm = Get16(d, 16);
    c.params.TMidDrive = Get16(d, 18);
    c.params.TMaxDriveWidth = d[20];
    c.params.TMinDriveWidth = d[21];
    out = c;
    return true;
}

std::array<std::uint8_t, kCommandSize> EncodeCommand(const Command& c) {
    // Zeroing the array gives the bytes after offset 21 a defined value.
    std::array<std::uint8_t, kCommandSize> d{};
    Put16(d, 0, c.word);
    Put16(d, 2, c.params.TStartLookForCenter);
    Put16(d, 4, c.params.TMissedCenter);
    Put16(d, 6, c.params.TStartLookForRim_1);
    Put16(d, 8, c.params.TMissedRim_1);
    Put16(d, 10, c.params.TStartLookForRim_2);
    Put16(d, 12, c.params.TMissedRim_2);
    Put16(d, 14, c.params.RimCoilRadius_mm);
    Put16(d, 16, c.params.SetPoint_Amplitude_mm);
    Put16(d, 18, c.params.TMidDrive);
    d[20] = c.params.TMaxDriveWidth;
    d[21] = c.params.TMinDriveWidth;
    return d;
}

std::array<std::uint8_t, kStatusSize> EncodeStatus(const StatusMessage& s) {
    std::array<std::uint8_t, kStatusSize> d{};
    // The leading length byte shifts what follows by one, which is why the 16-bit fields start at
    // odd offsets.
    d[0] = kStatusLengthByte;
    Put16(d, 1, s.FirmwareVersionNumber);
    Put16(d, 3, s.Status);
    Put16(d, 5, s.TPassCenter);
    Put16(d, 7, s.TPassRim_1);
    Put16(d, 9, s.TPassRim_2);
    Put16(d, 11, s.AmplitudeFromRim_mm);
    d[13] = s.AdcCenter;
    d[14] = s.APeakCenter;
    d[15] = s.AdcRim;
    d[16] = s.APeakRim_1;
    d[17] = s.APeakRim_2;
    d[18] = s.AdcHallNorth;
    d[19] = s.AdcHallSouth;
    d[20] = s.AdcHallEast;
    d[21] = s.AdcHallWest;
    d[22] = s.AdcV24Raw;
    Put16(d, 23, s.BatteryVoltage_mV);
    Put16(d, 25, s.BatteryCurrent_mA);
    return d;
}

bool DecodeStatus(std::span<const std::uint8_t> d, StatusMessage& out) {
    // The size test comes first, so d[0] is not read from an empty datagram.
    if (d.size() != kStatusSize || d[0] != kStatusLengthByte) return false;
    StatusMessage s;
    s.FirmwareVersionNumber = Get16(d, 1);
    s.Status = Get16(d, 3);
    s.TPassCenter = Get16(d, 5);
    s.TPassRim_1 = Get16(d, 7);
    s.TPassRim_2 = Get16(d, 9);
    s.AmplitudeFromRim_mm = Get16(d, 11);
    s.AdcCenter = d[13];
    s.APeakCenter = d[14];
    s.AdcRim = d[15];
    s.APeakRim_1 = d[16];
    s.APeakRim_2 = d[17];
    s.AdcHallNorth = d[18];
    s.AdcHallSouth = d[19];
    s.AdcHallEast = d[20];
    s.AdcHallWest = d[21];
    s.AdcV24Raw = d[22];
    s.BatteryVoltage_mV = Get16(d, 23);
    s.BatteryCurrent_mA = Get16(d, 25);
    out = s;
    return true;
}

}  // namespace bobsim
