// Byte layout of the command and status datagrams.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "bobsim/protocol.h"

using namespace bobsim;

namespace {

// The panel's default command with "drive enabled", written out by hand.
constexpr std::array<std::uint8_t, 30> kDefaultDriveCommand = {
    0x00, 0x08,  // command word 2048
    0x50, 0x46,  // 18000
    0xF0, 0x55,  // 22000
    0xA0, 0x0F,  // 4000
    0x7C, 0x15,  // 5500
    0x98, 0x3A,  // 15000
    0x68, 0x42,  // 17000
    0x96, 0x00,  // 150
    0xE6, 0x00,  // 230
    0xBC, 0x02,  // 700
    0x28,        // 40
    0x0A,        // 10
    0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// Goes from hand-written bytes to fields and back, so a mistake made alike in encoder and decoder
// cannot cancel out. The low byte comes first: 0x50, 0x46 is 0x4650, or 18000.
TEST(CommandDatagram, PanelDefaultsDecodeByteExact) {
    Command c;
    ASSERT_TRUE(DecodeCommand(kDefaultDriveCommand, c));
    EXPECT_EQ(c.word, cmd::kDriveEnabled);
    // The bytes above and the defaults in ControllerParams have to change together, or this
    // comparison fails.
    EXPECT_EQ(c.params, ControllerParams{});  // the defaults the panel sends
    EXPECT_EQ(c.params.TStartLookForCenter, 18000);
    EXPECT_EQ(c.params.TMissedRim_2, 17000);
    EXPECT_EQ(c.params.TMaxDriveWidth, 40);
    EXPECT_EQ(c.params.TMinDriveWidth, 10);
    // The eight reserved bytes at the end must be encoded as zeros for this to hold.
    EXPECT_EQ(EncodeCommand(c), kDefaultDriveCommand);
}

TEST(CommandDatagram, EachFieldAtItsOffsetLeastSignificantByteFirst) {
    struct Case {
        const char* field;
        std::size_t offset;
        bool wide;
        std::function<void(Command&, std::uint16_t)> set;
        std::function<unsigned(const Command&)> get;
    };
    // P16 turns a field name into its label, a setter and a getter. Nine two-byte parameters
    // follow the command word at offsets 2 to 18, then two single bytes at 20 and 21.
    const std::vector<Case> cases = {
        {"word", 0, true, [](Command& c, std::uint16_t v) { c.word = v; }, [](const Command& c) { return unsigned(c.word); }},
#define P16(name, off) {#name, off, true, [](Command& c, std::uint16_t v) { c.params.name = v; }, \
                        [](const Command& c) { return unsigned(c.params.name); }}
        P16(TStartLookForCenter, 2), P16(TMissedCenter, 4), P16(TStartLookForRim_1, 6), P16(TMissedRim_1, 8),
        P16(TStartLookForRim_2, 10), P16(TMissedRim_2, 12), P16(RimCoilRadius_mm, 14),
        P16(SetPoint_Amplitude_mm, 16), P16(TMidDrive, 18),
#undef P16
        {"TMaxDriveWidth", 20, false, [](Command& c, std::uint16_t v) { c.params.TMaxDriveWidth = std::uint8_t(v); },
         [](const Command& c) { return unsigned(c.params.TMaxDriveWidth); }},
        {"TMinDriveWidth", 21, false, [](Command& c, std::uint16_t v) { c.params.TMinDriveWidth = std::uint8_t(v); },
         [](const Command& c) { return unsigned(c.params.TMinDriveWidth); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        Command zero;
        // The parameters have non-zero defaults, so they are zeroed by hand; otherwise their bytes
        // would appear in every encoding.
        zero.params = ControllerParams{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        Command c = zero;
        // The two halves of 0xBEEF differ, so swapped bytes are noticed: 0xEF belongs at the
        // offset and 0xBE right after it. 0xA5 fits the one-byte fields without loss.
        const std::uint16_t value = k.wide ? 0xBEEF : 0xA5;
        k.set(c, value);
        std::array<std::uint8_t, 30> expected{};
        expected[k.offset] = k.wide ? 0xEF : 0xA5;
        if (k.wide) expected[k.offset + 1] = 0xBE;
        EXPECT_EQ(EncodeCommand(c), expected);

        Command back;
        ASSERT_TRUE(DecodeCommand(expected, back));
        EXPECT_EQ(k.get(back), value);
        // With the one field cleared again, whatever is left over was decoded into a wrong place.
        k.set(back, 0);
        EXPECT_EQ(back, zero) << "no other field may pick up the bytes";
    }
}

TEST(CommandDatagram, OnlyExactlyThirtyBytesDecode) {
    const Command sentinel{0x1234, ControllerParams{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    // The fields end at byte 21, so 22 bytes would hold them all and are still refused. 29 and 31
    // miss the right size by one on either side.
    for (std::size_t size : {0u, 1u, 22u, 29u, 31u, 64u, 1500u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> d(size, 0x55);
        Command c = sentinel;
        EXPECT_FALSE(DecodeCommand(d, c));
        EXPECT_EQ(c, sentinel) << "a rejected datagram leaves the output alone";
    }
    // Reserved bytes and never-used bits do not make a command invalid.
    std::array<std::uint8_t, 30> d = kDefaultDriveCommand;
    d[0] |= 0x03;  // bits 0 and 1
    d[29] = 0xFF;
    Command c;
    EXPECT_TRUE(DecodeCommand(d, c));
    // The decoder passes unused bits through in the word and does not mask them; the reserved byte
    // set above leaves no trace in the parameters.
    EXPECT_EQ(c.word, cmd::kDriveEnabled | 0x03);
    EXPECT_EQ(c.params, ControllerParams{});
}

TEST(StatusDatagram, EachFieldAtItsOffsetLeastSignificantByteFirst) {
    struct Case {
        const char* field;
        std::size_t offset;
        bool wide;
        std::function<void(StatusMessage&, std::uint16_t)> set;
    };
#define S16(name, off) {#name, off, true, [](StatusMessage& s, std::uint16_t v) { s.name = v; }}
#define S8(name, off) {#name, off, false, [](StatusMessage& s, std::uint16_t v) { s.name = std::uint8_t(v); }}
    // Offsets start at 1 because byte 0 holds the length. The last field ends at byte 26, and the
    // remaining four bytes stay zero.
    const std::vector<Case> cases = {
        S16(FirmwareVersionNumber, 1), S16(Status, 3), S16(TPassCenter, 5), S16(TPassRim_1, 7),
        S16(TPassRim_2, 9), S16(AmplitudeFromRim_mm, 11), S8(AdcCenter, 13), S8(APeakCenter, 14),
        S8(AdcRim, 15), S8(APeakRim_1, 16), S8(APeakRim_2, 17), S8(AdcHallNorth, 18), S8(AdcHallSouth, 19),
        S8(AdcHallEast, 20), S8(AdcHallWest, 21), S8(AdcV24Raw, 22), S16(BatteryVoltage_mV, 23),
        S16(BatteryCurrent_mA, 25),
    };
#undef S16
#undef S8
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        StatusMessage s;
        // The firmware version has a non-zero default that would otherwise fill bytes 1 and 2 in
        // every case.
        s.FirmwareVersionNumber = 0;
        k.set(s, k.wide ? 0xC0DE : 0x5A);
        std::array<std::uint8_t, 31> expected{};
        // The length byte counts the bytes after itself: 30 in a datagram of 31.
        expected[0] = 30;
        expected[k.offset] = k.wide ? 0xDE : 0x5A;
        if (k.wide) expected[k.offset + 1] = 0xC0;
        EXPECT_EQ(EncodeStatus(s), expected);

        StatusMessage back;
        ASSERT_TRUE(DecodeStatus(expected, back));
        // Comparing whole messages also shows that no other field picked up the value, so this
        // table needs no getter.
        EXPECT_EQ(back, s);
    }
}

TEST(StatusDatagram, TypicalReplyByteExactAndRejectsMalformed) {
    StatusMessage s;  // firmware version 107
    s.Status = st::kCentrePass | st::kHalfSwing | st::kHaveSync;  // 13
    s.TPassCenter = 50172;                                         // 0xC3FC
    s.AmplitudeFromRim_mm = 230;
    s.AdcV24Raw = 189;
    s.BatteryVoltage_mV = 12650;  // 0x316A
    const std::array<std::uint8_t, 31> expected = {30,   107, 0, 13, 0, 0xFC, 0xC3, 0, 0, 0, 0, 230, 0, 0, 0, 0,
                                                   0,    0,   0, 0,  0, 0,    189,  0x6A, 0x31, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(EncodeStatus(s), expected);

    StatusMessage out;
    std::array<std::uint8_t, 31> badLength = expected;
    // Claims one byte more than follows, while the datagram itself has the right size.
    badLength[0] = 31;
    EXPECT_FALSE(DecodeStatus(badLength, out));
    // The reverse case: the length byte is right, but the last byte has been cut off.
    EXPECT_FALSE(DecodeStatus(std::span(expected.data(), 30), out));
    // Neither refusal may write to the output, which still equals a newly made message.
    EXPECT_EQ(out, StatusMessage{});
}
