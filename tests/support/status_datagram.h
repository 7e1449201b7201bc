// A controller's 31-byte status datagram as tests make it: the length byte
// 30, then the fields, least significant byte first.
#pragma once

#include <cstdint>
#include <vector>

// Builds a status message from named fields, so a test sets just the ones it needs. At fills a set
// from a status word, a centre time and two Hall offsets, Bytes lays the fields out at fixed
// positions, and Word reads a two-byte value back from such a buffer.
struct StatusDatagram {
    std::uint16_t Firmware = 0, Status = 0, TPassCenter = 0, TPassRim_1 = 0, TPassRim_2 = 0, Amplitude = 0;
    std::uint8_t AdcCenter = 0, APeakCenter = 0, AdcRim = 0, APeakRim_1 = 0, APeakRim_2 = 0;
    std::uint8_t North = 128, South = 128, East = 128, West = 128, V24Raw = 0;
    std::uint16_t Battery_mV = 0, Battery_mA = 0;

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> b(31, 0);
        b[0] = 30;
        // Splits a value over two bytes: 0x1234 at 5 puts 0x34 in b[5] and 0x12 in b[6].
        auto word = [&](int at, std::uint16_t v) {
            b[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v & 0xFF);
            b[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        word(1, Firmware);
        word(3, Status);
        word(5, TPassCenter);
        word(7, TPassRim_1);
        word(9, TPassRim_2);
        word(11, Amplitude);
        b[13] = AdcCenter;
        b[14] = APeakCenter;
        b[15] = AdcRim;
        b[16] = APeakRim_1;
        b[17] = APeakRim_2;
        b[18] = North;
        b[19] = South;
        b[20] = East;
        b[21] = West;
        b[22] = V24Raw;
        word(23, Battery_mV);
        // The last field ends at byte 26; bytes 27 to 30 keep their initial zeros.
        word(25, Battery_mA);
        return b;
    }

    // A status word and Hall readings whose opposite pairs sum to 200, so a
    // position in hundredths is exact (130 against 70 reads 0.3).
    static StatusDatagram At(std::uint16_t status, std::uint16_t tPassCenter, int ns, int ew) {
        StatusDatagram d;
        d.Firmware = 7;
        d.Status = status;
        d.TPassCenter = tPassCenter;
        d.APeakCenter = 180;
        d.Amplitude = 230;
        // ns and ew must stay within -100 to 100, or the cast wraps: ns = 101 makes South 255
        // instead of -1.
        d.North = static_cast<std::uint8_t>(100 + ns);
        d.South = static_cast<std::uint8_t>(100 - ns);
        d.East = static_cast<std::uint8_t>(100 + ew);
        d.West = static_cast<std::uint8_t>(100 - ew);
        return d;
    }
};

// Undoes the split made in Bytes: 0x34 followed by 0x12 gives 0x1234. Byte at + 1 must lie inside
// d.
inline std::uint16_t Word(const std::vector<std::uint8_t>& d, int at) {
    return static_cast<std::uint16_t>(d[static_cast<std::size_t>(at)] | (d[static_cast<std::size_t>(at) + 1] << 8));
}
