// The panel's core on the real UDP link: the controller is a UDP peer on an
// ephemeral loopback port, the link's own port is ephemeral too. What the
// socket does (the sender's address, datagram lengths, a new port at every
// start, what waits in its buffer) is tested here; the rest of the
// exchange runs on the in-process link.
#include "core_fixture.h"

#include "records/u_numstrings.h"
#include "support/udp_peer.h"

using namespace vantorel;

namespace {

class UdpLinkTest : public CoreRun {
protected:
    void BeforeStart() override {
        startAtSetUp = false;
        Start([this](TPanelOptions& o) {
            o.Port.reset();
            o.ControllerAddress = "127.0.0.1";
            o.ControllerPort = controller.PortText();
        });
        port = nullptr;  // no in-process link
    }
    // One cycle; returns the command datagram the controller got.
    std::vector<std::uint8_t> Exchange() {
        Advance(100);
        panel->TimerSendTimer();
        auto d = controller.Receive();
        EXPECT_TRUE(d.has_value());
        return d.value_or(std::vector<std::uint8_t>{});
    }
    // Sends bytes to the port the last command came from.
    void Reply(const std::vector<std::uint8_t>& bytes) { controller.SendTo(controller.LastSenderPort(), bytes); }
    static std::uint16_t CommandWord(const std::vector<std::uint8_t>& d) { return d.size() >= 2 ? Word(d, 0) : 0; }
    const LinkState& Link() const { return panel->Link(); }

    UdpPeer controller{"127.0.0.1"};
};

TEST_F(UdpLinkTest, TalkingSendsOneCommandPerTickAndShowsIt) {
    Talk();
    const auto first = Exchange();
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(CommandWord(first), 18432);  // the first asks the controller to store the set
    EXPECT_EQ(Box(TBox::TbxInMessageLength), "  0");  // nothing can come before the first send
    EXPECT_EQ(Box(TBox::TbxInMessage), "");
    EXPECT_EQ(Box(TBox::TbxOutMessageLength), " 30");
    EXPECT_EQ(Box(TBox::TbxOutMessageCount), "  1");
    EXPECT_EQ(Box(TBox::TbxOutMessage), BytesView(first, 30));
    const auto second = Exchange();
    EXPECT_EQ(CommandWord(second), 2048);
    EXPECT_EQ(Box(TBox::TbxOutMessageCount), "  2");
    EXPECT_EQ(controller.LastSenderPort(), LinkLocalPort(Link()));
}

TEST_F(UdpLinkTest, RepliesToTheSendingPortAreShownAndDecoded) {
    Talk();
    Exchange();
    StatusDatagram s;
    s.Status = 0x8000 | 0x0001;
    s.Firmware = 7;
    s.TPassCenter = 20000;
    s.Battery_mV = 12600;
    const auto bytes = s.Bytes();
    Reply(bytes);
    Exchange();
    EXPECT_EQ(Box(TBox::TbxInMessageLength), " 30");
    EXPECT_EQ(Box(TBox::TbxInMessage), BytesView(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()), 30));
    EXPECT_EQ(Box(TBox::TbxInMessageCount), "  1");
    EXPECT_EQ(Box(TBox::TbxStatus), " 32769");
    EXPECT_EQ(Box(TBox::TbxFirmwareVersion), "     7");
    EXPECT_EQ(Box(TBox::TbxBatteryVoltage_Volt), "12.600");
    EXPECT_EQ(view.Lamp(TLamp::LblStatusGeneralError), clRed);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusCenterSeen), clRed);
    EXPECT_EQ(panel->Controller().TPassCenterDiff, 20000);
}

TEST_F(UdpLinkTest, ASilentControllerStillGetsACommandEveryCycle) {
    Talk();
    for (int i = 1; i <= 5; ++i) {
        Exchange();
        EXPECT_EQ(Link().OutCount, i);
    }
    EXPECT_EQ(Link().InCount, 0);
    EXPECT_EQ(Box(TBox::TbxInMessageCount), InitialBoxText(TBox::TbxInMessageCount));
    EXPECT_EQ(Box(TBox::TbxInMessageLength), "  0");
}

TEST_F(UdpLinkTest, DatagramsFromAnotherAddressAreDropped) {
    UdpPeer stranger{"127.0.0.2"};
    Talk();
    Exchange();
    const std::uint16_t linkPort = controller.LastSenderPort();
    StatusDatagram foreign;
    foreign.Status = 0x8000;
    stranger.SendTo(linkPort, foreign.Bytes());
    Exchange();
    EXPECT_EQ(Link().InCount, 0);
    EXPECT_EQ(Box(TBox::TbxInMessageLength), "  0");
    EXPECT_EQ(panel->Controller().Status, 0);
    EXPECT_EQ(Link().ForeignDropped, 1u);
    // The wait goes on past a foreign datagram: the controller's, arriving
    // behind it, is taken in the same cycle.
    stranger.SendTo(linkPort, foreign.Bytes());
    StatusDatagram own;
    own.Status = 0x0008;
    Reply(own.Bytes());
    Exchange();
    EXPECT_EQ(Link().InCount, 1);
    EXPECT_EQ(panel->Controller().Status, 0x0008);
    EXPECT_EQ(Link().ForeignDropped, 2u);
}

// A stranger's datagrams right before each reply, 300 a cycle: the replies
// get through and every stranger's datagram is dropped and counted.
TEST_F(UdpLinkTest, RepliesGetThroughAStrangersFlood) {
    UdpPeer stranger{"127.0.0.2"};
    Talk();
    Exchange();
    const std::uint8_t before = Link().InCount;
    constexpr int Cycles = 50;
    for (int k = 0; k < Cycles; ++k) {
        for (int i = 0; i < 300; ++i) stranger.SendTo(controller.LastSenderPort(), At(0x0008, 0, 0, 0).Bytes());
        Reply(At(0x0008, static_cast<std::uint16_t>(k), 0, 0).Bytes());
        Exchange();
    }
    const int decoded = static_cast<std::uint8_t>(Link().InCount - before);
    EXPECT_GE(decoded * 100, Cycles * 99) << decoded << " of " << Cycles << " replies decoded";
    EXPECT_EQ(Link().ForeignDropped, 300u * Cycles);
}

// Every waiting status datagram is decoded in the same cycle, oldest first,
// so what is shown is never old.
TEST_F(UdpLinkTest, ABacklogIsDecodedInOrderWithinTheCycle) {
    Talk();
    Exchange();
    for (std::uint16_t t : {1000, 3000, 6000}) {
        StatusDatagram s;
        s.Status = 0x0001;  // a centre pass: the time since the previous one shows the order
        s.TPassCenter = t;
        Reply(s.Bytes());
    }
    Exchange();
    EXPECT_EQ(Link().InCount, 3);
    EXPECT_EQ(panel->Controller().TPassCenter, 6000);
    EXPECT_EQ(panel->Controller().TPassCenterDiff, 3000);
    Exchange();
    EXPECT_EQ(Link().InCount, 3);
}

// A burst of 300: at most 32 a cycle, nothing skipped, gone within ten
// cycles; then each cycle decodes what came.
TEST_F(UdpLinkTest, ABurstIsWorkedOffWithinAFewCyclesAndNothingIsSkipped) {
    Talk();
    Exchange();
    constexpr int Burst = 300;
    for (int k = 1; k <= Burst; ++k) {
        StatusDatagram s;
        s.TPassRim_1 = static_cast<std::uint16_t>(k);
        Reply(s.Bytes());
    }
    int decoded = 0, cycles = 0;
    std::uint8_t last = Link().InCount;
    while (decoded < Burst && cycles < 20) {
        Exchange();
        ++cycles;
        const int inCycle = static_cast<std::uint8_t>(Link().InCount - last);
        last = Link().InCount;
        EXPECT_LE(inCycle, MaxDecodesPerCycle);
        decoded += inCycle;
    }
    EXPECT_EQ(decoded, Burst);
    EXPECT_EQ(panel->Controller().TPassRim_1, Burst) << "the newest came last";
    EXPECT_LE(cycles, (Burst + MaxDecodesPerCycle - 1) / MaxDecodesPerCycle);
    StatusDatagram one;
    one.TPassRim_1 = 7;
    Reply(one.Bytes());
    Exchange();
    EXPECT_EQ(static_cast<std::uint8_t>(Link().InCount - last), 1);
    EXPECT_EQ(panel->Controller().TPassRim_1, 7);
}

TEST_F(UdpLinkTest, CountersWrapAt256) {
    Talk();
    Exchange();
    // 254 cycles with a reply each: 254 in, 255 out.
    for (int i = 0; i < 254; ++i) {
        Reply(StatusDatagram{}.Bytes());
        Exchange();
    }
    ASSERT_EQ(Link().InCount, 254);
    ASSERT_EQ(Link().OutCount, 255);
    Reply(StatusDatagram{}.Bytes());
    Exchange();
    EXPECT_EQ(Box(TBox::TbxInMessageCount), "255");
    EXPECT_EQ(Box(TBox::TbxOutMessageCount), "  0");
    Reply(StatusDatagram{}.Bytes());
    Exchange();
    EXPECT_EQ(Box(TBox::TbxInMessageCount), "  0");
    Reply(StatusDatagram{}.Bytes());
    Exchange();
    EXPECT_EQ(Box(TBox::TbxInMessageCount), "  1");
    EXPECT_EQ(Box(TBox::TbxOutMessageCount), "  2");
}

TEST_F(UdpLinkTest, OtherLengthBytesAreShownButNotDecoded) {
    Talk();
    Exchange();
    for (std::uint8_t length : {29, 31}) {
        std::vector<std::uint8_t> d(31, 9);
        d[0] = length;
        d[3] = 0xFF;  // would be the status word
        Reply(d);
        Exchange();
        EXPECT_EQ(Box(TBox::TbxInMessageLength), FmtInt(length, 3));
        EXPECT_EQ(Box(TBox::TbxInMessage).size(), 5u * length);
        EXPECT_EQ(Link().InCount, 0);
        EXPECT_EQ(panel->Controller().Status, 0);
    }
}

// Only a whole status datagram is decoded. A longer one (its first 32
// bytes taken, the rest dropped with it), a shorter one whose first byte is
// 30 and an empty one are damaged: counted, shown, and decoded from nothing,
// not even what an earlier receive left in the buffer.
TEST_F(UdpLinkTest, LongShortAndEmptyDatagramsAreDamagedAndNotDecoded) {
    Talk();
    Exchange();
    StatusDatagram s;
    s.Firmware = 5;
    s.TPassRim_2 = 4242;
    Reply(s.Bytes());
    Exchange();
    ASSERT_EQ(Link().InCount, 1);

    StatusDatagram other;
    other.Firmware = 6;
    other.TPassRim_2 = 777;
    auto longer = other.Bytes();
    longer.resize(200, 30);
    Reply(longer);
    Exchange();
    EXPECT_EQ(Box(TBox::TbxInMessageLength), " 30") << "shown";
    EXPECT_EQ(panel->Controller().TPassRim_2, 4242);
    EXPECT_EQ(Link().InCount, 1);
    EXPECT_EQ(panel->Counters().OtherDatagrams, 1u);
    Exchange();  // nothing held over
    EXPECT_EQ(Box(TBox::TbxInMessageLength), "  0");
    EXPECT_EQ(panel->Counters().OtherDatagrams, 1u);

    // Shorter with length byte 30: its bytes and the rest from before would
    // make a status; none is taken.
    Reply({30, 1, 0, 0, 0});
    Exchange();
    EXPECT_EQ(Link().InCount, 1);
    EXPECT_EQ(panel->Controller().FirmwareVersionNumber, 5);
    EXPECT_EQ(panel->Controller().TPassRim_2, 4242);
    EXPECT_EQ(panel->Counters().OtherDatagrams, 2u);

    // Empty: taken, writes nothing.
    Reply({});
    Exchange();
    EXPECT_EQ(Link().InCount, 1);
    EXPECT_EQ(Box(TBox::TbxInMessageLength), "  0");
    EXPECT_EQ(Link().InMessage[1], 1);  // only byte 0 is cleared before a receive
    EXPECT_EQ(panel->Counters().OtherDatagrams, 3u);

    // A whole status again is decoded.
    Reply(other.Bytes());
    Exchange();
    EXPECT_EQ(Link().InCount, 2);
    EXPECT_EQ(panel->Controller().TPassRim_2, 777);
    EXPECT_EQ(panel->Counters().StatusDatagrams, 2u);
}

TEST_F(UdpLinkTest, TalkingOffStopsSendingAndOnAgainTakesANewPort) {
    Talk();
    Exchange();
    Reply(StatusDatagram{}.Bytes());
    Exchange();
    const int firstPort = LinkLocalPort(Link());
    ASSERT_NE(firstPort, 0);
    Talk(false);
    EXPECT_FALSE(panel->Flags().Talk);
    EXPECT_EQ(Link().Socket, -1);
    Advance(100);
    panel->TimerSendTimer();
    EXPECT_FALSE(controller.Receive(100).has_value());
    EXPECT_EQ(Link().OutCount, 2);

    Talk();
    const auto first = Exchange();
    EXPECT_EQ(CommandWord(first), 18432);  // the store request again
    EXPECT_NE(LinkLocalPort(Link()), firstPort);
    EXPECT_EQ(controller.LastSenderPort(), LinkLocalPort(Link()));
    EXPECT_EQ(Link().OutCount, 3);  // counters carry on
    EXPECT_EQ(Link().InCount, 1);
}

}  // namespace
