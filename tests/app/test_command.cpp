/*
 * Checks the 30-byte command that PrepareOutMessage builds in Link.OutMessage from Flags,
 * Parameters and the drive box. The tests read that buffer directly, or let Tick send it to a UDP
 * peer and read what arrives. Building a command also uses up the one-shot flags, so a second call
 * in the same test shows which bits stand.
 */
#include "app_fixture.h"
#include "udp_peer.h"

namespace {

class CommandTest : public AppTest {
protected:
    std::uint16_t Word() const { return static_cast<std::uint16_t>(Link.OutMessage[0] | (Link.OutMessage[1] << 8)); }
};

TEST_F(CommandTest, DefaultSetWithDriveEnabledByteForByte) {
    PrepareOutMessage();
    // Words go low byte first: 0x50, 0x46 is 0x4650, or 18000. The maximum and minimum widths take
    // one byte each, 0x28 (40) and 0x0A (10), and the last eight bytes are zero.
    const std::array<std::uint8_t, 30> expected = {0x00, 0x08, 0x50, 0x46, 0xF0, 0x55, 0xA0, 0x0F, 0x7C, 0x15,
                                                   0x98, 0x3A, 0x68, 0x42, 0x96, 0x00, 0xE6, 0x00, 0xBC, 0x02,
                                                   0x28, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Link.OutMessage, expected);
    EXPECT_EQ(Link.OutMessageLength, 30);
}

TEST_F(CommandTest, OneShotRequestsGoOutOnceStandingOnesStay) {
    struct Case {
        const char* name;
        std::function<void()> set;
        std::uint16_t first, next;
    };
    // 55868 is 0xDA3C and 2608 is 0x0A30. They differ by 32768 + 16384 + 4096 + 8 + 4, the five
    // one-shot bits; 2048 for the drive and the standing 512, 32 and 16 remain.
    const std::vector<Case> cases = {
        {"nothing", [this] {}, 2048, 2048},
        {"store", [this] { Flags.StoreInEEPROM = true; }, 18432, 2048},
        {"all",
         [this] {
             Flags.InvertHalfSwing = Flags.ForceResync = Flags.ClearDidResetMyself = Flags.StoreInEEPROM =
                 Flags.ResetArduino = true;
             Flags.HoldPower = Flags.ChargeBattery = Flags.ForceMaximalDriveWidth = true;
         },
         55868, 2608},
        {"minimal width", [this] { Flags.ForceMinimalDriveWidth = true; }, 2048 + 256, 2048 + 256},
    };
    for (const auto& c : cases) {
        // Standing flags survive PrepareOutMessage, so without this reset they would leak into the
        // next case.
        Flags = OperatorFlags{};
        c.set();
        PrepareOutMessage();
        EXPECT_EQ(Word(), c.first) << c.name;
        PrepareOutMessage();
        EXPECT_EQ(Word(), c.next) << c.name;
        EXPECT_FALSE(Flags.InvertHalfSwing || Flags.ForceResync || Flags.ClearDidResetMyself ||
                     Flags.StoreInEEPROM || Flags.ResetArduino);
    }
    Flags = OperatorFlags{};
    Flags.InvertHalfSwing = Flags.ForceResync = Flags.ClearDidResetMyself = Flags.StoreInEEPROM =
        Flags.ResetArduino = Flags.HoldPower = Flags.ChargeBattery = Flags.ForceMaximalDriveWidth = true;
    PrepareOutMessage();
    EXPECT_EQ(Link.OutMessage[0], 0x3C);
    EXPECT_EQ(Link.OutMessage[1], 0xDA);
    PrepareOutMessage();
    EXPECT_EQ(Link.OutMessage[0], 0x30);
    EXPECT_EQ(Link.OutMessage[1], 0x0A);
}

TEST_F(CommandTest, EnableDriveIsReadFromItsBoxEachTime) {
    // The drive state is not held in Flags, so the word has to follow the box alone.
    form->CbxEnableDrive->setChecked(false);
    PrepareOutMessage();
    EXPECT_EQ(Word(), 0);
    form->CbxEnableDrive->setChecked(true);
    PrepareOutMessage();
    EXPECT_EQ(Word(), 2048);
}

TEST_F(CommandTest, ParametersInWireOrderMaximumWidthFirst) {
    Parameters = ParameterSet{1, 2, 3, 4, 5, 6, /*min*/ 7, /*max*/ 8, /*mid*/ 9, /*radius*/ 10, /*set point*/ 11};
    Parameters.TStartLookForCenter = 0xABCD;
    PrepareOutMessage();
    // 0xABCD shows the byte order, CD then AB. The tail does not follow the struct: radius 10, set
    // point 11 and mid 9 come first, then maximum 8 and minimum 7 share one word.
    const std::array<std::uint8_t, 30> expected = {0x00, 0x08, 0xCD, 0xAB, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 10,
                                                   0,    11,   0,    9,    0, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Link.OutMessage, expected);
}

TEST_F(CommandTest, RequestsMadeWhileNotTalkingGoOutWithTheFirstCommand) {
    UdpPeer controller;
    Link.ArduinoPort = controller.PortText();
    form->ButtResetArduino->click();
    form->ButtClearDidResetMyself->click();
    form->ButtReSync->click();
    form->ButtOtherHalf->click();
    Tick();  // not talking: nothing goes out, nothing is cleared
    EXPECT_FALSE(controller.Receive(50).has_value());
    EXPECT_TRUE(Flags.ResetArduino && Flags.ClearDidResetMyself && Flags.ForceResync && Flags.InvertHalfSwing);
    // Checking this box also raises StoreInEEPROM, which puts the 16384 into the first word below.
    form->CbxTalk->setChecked(true);
    Tick();
    const auto first = controller.Receive();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)[0] | ((*first)[1] << 8), 32768 + 16384 + 4096 + 2048 + 8 + 4);
    Tick();
    const auto next = controller.Receive();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ((*next)[0] | ((*next)[1] << 8), 2048);
}

}  // namespace
