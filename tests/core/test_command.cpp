// The command datagram the panel sends every cycle: the command word from
// the operator's requests and boxes, then the parameter set in the
// controller's order.
#include "core_fixture.h"

#include <array>
#include <functional>

using namespace vantorel;

namespace {

// Drives a panel through the operator's calls and checks the 30-byte command that a cycle returns:
// the command word in the first two bytes, then the parameters and zeros. Talk itself asks for a
// store, which adds 16384 to the next command, so tests that want a plain word spend that command
// first through TalkPastTheStore. Requests are cleared once sent, while ticked boxes add their
// bits to each command.
class CommandTest : public CoreRun {
protected:
    // The command word of the next cycle's command.
    std::uint16_t NextWord() {
        const auto c = Cycle();
        EXPECT_EQ(c.size(), 30u);
        // A wrong length has already failed the test above; returning 0 keeps Word from reading a
        // short or empty command.
        return c.size() == 30 ? Word(c, 0) : 0;
    }
    // Talks, and lets the store request of the first command go out.
    void TalkPastTheStore() {
        Talk();
        Cycle();
    }
};

TEST_F(CommandTest, DefaultSetWithDriveEnabledByteForByte) {
    TalkPastTheStore();
    const auto c = Cycle();
    // Low byte first: 0x00, 0x08 is 2048, the drive bit, and 0x50, 0x46 is 18000. The last two
    // parameters, 40 and 10 (0x28, 0x0A), take one byte each, and eight zeros fill up to 30.
    const std::vector<std::uint8_t> expected = {0x00, 0x08, 0x50, 0x46, 0xF0, 0x55, 0xA0, 0x0F, 0x7C, 0x15,
                                                0x98, 0x3A, 0x68, 0x42, 0x96, 0x00, 0xE6, 0x00, 0xBC, 0x02,
                                                0x28, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(c, expected);
    EXPECT_EQ(panel->Link().OutMessageLength, 30);
    EXPECT_EQ(Box(TBox::TbxOutMessageLength), " 30");
}

TEST_F(CommandTest, OneShotRequestsGoOutOnceStandingOnesStay) {
    struct Case {
        const char* name;
        // Takes the panel as an argument because the loop below replaces it for each case.
        std::function<void(TPanel&)> set;
        std::uint16_t first, next;
    };
    // For "all", the drive bit and the three ticked boxes give 2048 + 512 + 32 + 16 = 2608, which
    // stays; the requests add 32768 + 16384 + 4096 + 8 + 4 = 53260 once, making 55868.
    const std::vector<Case> cases = {
        {"nothing", [](TPanel&) {}, 2048, 2048},
        // Change Parameters asks for a store, as Talk does.
        {"store", [this](TPanel& p) { p.ChangeParameters(ParameterTextsOf(view)); }, 18432, 2048},
        {"all",
         [this](TPanel& p) {
             p.ButtOtherHalfClick();
             p.ButtReSyncClick();
             p.ButtClearDidResetMyselfClick();
             p.ChangeParameters(ParameterTextsOf(view));
             p.ButtResetArduinoClick();
             p.SetCheck(TCheck::CbxHoldPower, true);
             p.SetCheck(TCheck::CbxChargeBattery, true);
             p.SetCheck(TCheck::CbxForceMaximumDriveWidth, true);
         },
         55868, 2608},
        {"minimal width", [](TPanel& p) { p.SetCheck(TCheck::CbxForceMinimumDriveWidth, true); }, 2048 + 256,
         2048 + 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case, or boxes ticked in one would still add their bits in the
        // next.
        panel.reset();
        Start();
        TalkPastTheStore();
        c.set(*panel);
        const auto first = Cycle();
        const auto next = Cycle();
        ASSERT_EQ(first.size(), 30u);
        ASSERT_EQ(next.size(), 30u);
        // Least significant byte first.
        EXPECT_EQ(first[0], c.first & 0xFF);
        EXPECT_EQ(first[1], c.first >> 8);
        EXPECT_EQ(Word(next, 0), c.next);
        const OperatorFlags& f = panel->Flags();
        EXPECT_FALSE(f.InvertHalfSwing || f.ForceResync || f.ClearDidResetMyself || f.StoreInEEPROM ||
                     f.ResetArduino);
    }
}

TEST_F(CommandTest, TheEnableDriveBoxSetsItsBitInEveryCommand) {
    TalkPastTheStore();
    panel->SetCheck(TCheck::CbxEnableDrive, false);
    EXPECT_EQ(NextWord(), 0);
    EXPECT_EQ(NextWord(), 0);
    panel->SetCheck(TCheck::CbxEnableDrive, true);
    EXPECT_EQ(NextWord(), 2048);
}

TEST_F(CommandTest, ParametersInWireOrderMaximumWidthFirst) {
    // The boxes in file order, the first one in hexadecimal.
    const std::pair<TBox, const char*> boxes[] = {
        {TBox::TbxTStartLookForCenter, "43981"}, {TBox::TbxTMissedCenter, "2"},     {TBox::TbxTStartLookForRim_1, "3"},
        {TBox::TbxTMissedRim_1, "4"},            {TBox::TbxTStartLookForRim_2, "5"}, {TBox::TbxTMissedRim_2, "6"},
        {TBox::TbxTMinDriveWidth, "7"},          {TBox::TbxMaxDriveWidth, "8"},      {TBox::TbxTDrivePosition, "9"},
        {TBox::TbxRimCoilRadius_mm, "10"},       {TBox::TbxSetPoint_Amplitude_mm, "11"}};
    for (const auto& [box, text] : boxes) view.SetBoxText(box, text);
    panel->ChangeParameters(ParameterTextsOf(view));
    TalkPastTheStore();
    // 43981 is 0xABCD, sent as 0xCD, 0xAB. Radius 10, set point 11 and drive position 9 come
    // before the two widths, 8 and 7, which take one byte each.
    const std::vector<std::uint8_t> expected = {0x00, 0x08, 0xCD, 0xAB, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 10,
                                                0,    11,   0,    9,    0, 8, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Cycle(), expected);
}

TEST_F(CommandTest, RequestsMadeWhileNotTalkingGoOutWithTheFirstCommand) {
    panel->ButtResetArduinoClick();
    panel->ButtClearDidResetMyselfClick();
    panel->ButtReSyncClick();
    panel->ButtOtherHalfClick();
    EXPECT_TRUE(Cycle().empty()) << "not talking: nothing goes out";
    const OperatorFlags& f = panel->Flags();
    EXPECT_TRUE(f.ResetArduino && f.ClearDidResetMyself && f.ForceResync && f.InvertHalfSwing) << "nothing cleared";
    Talk();
    // Talk adds its own store request, 16384, to the four made before it.
    EXPECT_EQ(NextWord(), 32768 + 16384 + 4096 + 2048 + 8 + 4);
    EXPECT_EQ(NextWord(), 2048);
}

}  // namespace
