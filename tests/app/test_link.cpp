#include "app_fixture.h"
#include "udp_peer.h"

#include "u_numstrings.h"

namespace {

// The controller is a UDP peer on 127.0.0.1; the link is pointed at its port.
class LinkTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Link.ArduinoIP = "127.0.0.1";
        Link.ArduinoPort = controller.PortText();
    }
    void TalkOn() { form->CbxTalk->setChecked(true); }
    // One cycle; returns the command datagram the controller got.
    std::vector<std::uint8_t> Cycle() {
        Tick();
        auto d = controller.Receive();
        EXPECT_TRUE(d.has_value());
        return d.value_or(std::vector<std::uint8_t>{});
    }
    void Reply(const std::vector<std::uint8_t>& bytes) { controller.SendTo(controller.LastSenderPort(), bytes); }
    static std::uint16_t CommandWord(const std::vector<std::uint8_t>& d) {
        return d.size() >= 2 ? static_cast<std::uint16_t>(d[0] | (d[1] << 8)) : 0;
    }

    UdpPeer controller{"127.0.0.1"};
};

TEST_F(LinkTest, TalkingSendsOneCommandPerTickAndShowsIt) {
    TalkOn();
    const auto first = Cycle();
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(CommandWord(first), 18432);  // the first asks the controller to store the set
    EXPECT_EQ(Text(form->TbxInMessageLength), "  0");  // nothing can come before the first send
    EXPECT_EQ(Text(form->TbxInMessage), "");
    EXPECT_EQ(Text(form->TbxOutMessageLength), " 30");
    EXPECT_EQ(Text(form->TbxOutMessageCount), "  1");
    EXPECT_EQ(Text(form->TbxOutMessage), BytesView(first, 30));
    const auto second = Cycle();
    EXPECT_EQ(CommandWord(second), 2048);
    EXPECT_EQ(Text(form->TbxOutMessageCount), "  2");
    EXPECT_EQ(controller.LastSenderPort(), LinkLocalPort());
}

TEST_F(LinkTest, RepliesToTheSendingPortAreShownAndDecoded) {
    TalkOn();
    Cycle();
    StatusDatagram s;
    s.Status = 0x8000;
    s.Firmware = 7;
    const auto bytes = s.Bytes();
    Reply(bytes);
    Cycle();
    EXPECT_EQ(Text(form->TbxInMessageLength), " 30");
    EXPECT_EQ(Text(form->TbxInMessage), BytesView(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()), 30));
    EXPECT_EQ(Text(form->TbxInMessageCount), "  1");
    EXPECT_EQ(Text(form->TbxStatus), " 32768");
    EXPECT_EQ(Text(form->TbxFirmwareVersion), "     7");
}

TEST_F(LinkTest, ASilentControllerStillGetsACommandEveryCycle) {
    TalkOn();
    for (int i = 1; i <= 5; ++i) {
        Cycle();
        EXPECT_EQ(Link.OutCount, i);
    }
    EXPECT_EQ(Link.InCount, 0);
    EXPECT_EQ(Text(form->TbxInMessageCount), "InCnt");
    EXPECT_EQ(Text(form->TbxInMessageLength), "  0");
}

TEST_F(LinkTest, DatagramsFromAnotherAddressAreDropped) {
    UdpPeer stranger{"127.0.0.2"};
    TalkOn();
    Cycle();
    const std::uint16_t linkPort = controller.LastSenderPort();
    StatusDatagram foreign;
    foreign.Status = 0x8000;
    stranger.SendTo(linkPort, foreign.Bytes());
    Cycle();
    EXPECT_EQ(Link.InCount, 0);
    EXPECT_EQ(Text(form->TbxInMessageLength), "  0");
    EXPECT_EQ(Controller.Status, 0);
    EXPECT_EQ(Link.ForeignDropped, 1u);
    // The wait goes on past a foreign datagram: the controller's, arriving
    // behind it, is taken in the same cycle.
    stranger.SendTo(linkPort, foreign.Bytes());
    StatusDatagram own;
    own.Status = 0x0008;
    Reply(own.Bytes());
    Cycle();
    EXPECT_EQ(Link.InCount, 1);
    EXPECT_EQ(Controller.Status, 0x0008);
}

// Every waiting status datagram is decoded in the same cycle, oldest first,
// so what is shown is never old.
TEST_F(LinkTest, ABacklogIsDecodedInOrderWithinTheCycle) {
    TalkOn();
    Cycle();
    for (std::uint16_t t : {1000, 3000, 6000}) {
        StatusDatagram s;
        s.Status = 0x0001;  // a centre pass: the time since the previous one shows the order
        s.TPassCenter = t;
        Reply(s.Bytes());
    }
    Cycle();
    EXPECT_EQ(Link.InCount, 3);
    EXPECT_EQ(Controller.TPassCenter, 6000);
    EXPECT_EQ(Controller.TPassCenterDiff, 3000);
    Cycle();
    EXPECT_EQ(Link.InCount, 3);
}

// A burst of 300: at most 32 a cycle, nothing skipped, gone within ten
// cycles; then each cycle decodes what came.
TEST_F(LinkTest, ABurstIsWorkedOffWithinAFewCyclesAndNothingIsSkipped) {
    TalkOn();
    Cycle();
    constexpr int Burst = 300;
    for (int k = 1; k <= Burst; ++k) {
        StatusDatagram s;
        s.TPassRim_1 = static_cast<std::uint16_t>(k);
        Reply(s.Bytes());
    }
    int decoded = 0, cycles = 0;
    std::uint8_t last = Link.InCount;
    while (decoded < Burst && cycles < 20) {
        Cycle();
        ++cycles;
        const int now = static_cast<std::uint8_t>(Link.InCount - last);
        last = Link.InCount;
        EXPECT_LE(now, MaxDecodesPerCycle);
        decoded += now;
    }
    EXPECT_EQ(decoded, Burst);
    EXPECT_EQ(Controller.TPassRim_1, Burst) << "the newest came last";
    EXPECT_LE(cycles, (Burst + MaxDecodesPerCycle - 1) / MaxDecodesPerCycle);
    StatusDatagram one;
    one.TPassRim_1 = 7;
    Reply(one.Bytes());
    Cycle();
    EXPECT_EQ(static_cast<std::uint8_t>(Link.InCount - last), 1);
    EXPECT_EQ(Controller.TPassRim_1, 7);
}

TEST_F(LinkTest, CountersWrapAt256) {
    TalkOn();
    Cycle();
    Link.InCount = 254;
    Link.OutCount = 255;
    Reply(StatusDatagram{}.Bytes());
    Cycle();
    EXPECT_EQ(Text(form->TbxInMessageCount), "255");
    EXPECT_EQ(Text(form->TbxOutMessageCount), "  0");
    Reply(StatusDatagram{}.Bytes());
    Cycle();
    EXPECT_EQ(Text(form->TbxInMessageCount), "  0");
    Reply(StatusDatagram{}.Bytes());
    Cycle();
    EXPECT_EQ(Text(form->TbxInMessageCount), "  1");
    EXPECT_EQ(Text(form->TbxOutMessageCount), "  2");
}

TEST_F(LinkTest, OtherLengthBytesAreShownButNotDecoded) {
    TalkOn();
    Cycle();
    for (std::uint8_t length : {29, 31}) {
        std::vector<std::uint8_t> d(31, 9);
        d[0] = length;
        d[3] = 0xFF;  // would be the status word
        Reply(d);
        Cycle();
        EXPECT_EQ(Text(form->TbxInMessageLength), FmtInt(length, 3));
        EXPECT_EQ(Text(form->TbxInMessage).size(), 5u * length);
        EXPECT_EQ(Link.InCount, 0);
        EXPECT_EQ(Controller.Status, 0);
    }
}

TEST_F(LinkTest, LongShortAndEmptyDatagrams) {
    TalkOn();
    Cycle();
    // Longer: the first 31 bytes are taken, the rest is dropped with it.
    StatusDatagram s;
    s.TPassRim_2 = 4242;
    auto longer = s.Bytes();
    longer.resize(60, 30);
    Reply(longer);
    Cycle();
    EXPECT_EQ(Controller.TPassRim_2, 4242);
    EXPECT_EQ(Link.InCount, 1);
    Cycle();  // nothing held over
    EXPECT_EQ(Link.InCount, 1);
    EXPECT_EQ(Text(form->TbxInMessageLength), "  0");

    // Shorter with length byte 30: decoded, the missing bytes from before.
    std::vector<std::uint8_t> shorter = {30, 1, 0, 0, 0};
    Reply(shorter);
    Cycle();
    EXPECT_EQ(Link.InCount, 2);
    EXPECT_EQ(Controller.FirmwareVersionNumber, 1);
    EXPECT_EQ(Controller.TPassRim_2, 4242);

    // Empty: taken, writes nothing.
    Reply({});
    Cycle();
    EXPECT_EQ(Link.InCount, 2);
    EXPECT_EQ(Text(form->TbxInMessageLength), "  0");
    EXPECT_EQ(Link.InMessage[1], 1);  // only byte 0 is cleared before a receive
}

TEST_F(LinkTest, TalkingOffStopsSendingAndOnAgainTakesANewPort) {
    TalkOn();
    Cycle();
    Reply(StatusDatagram{}.Bytes());
    Cycle();
    const int firstPort = LinkLocalPort();
    ASSERT_NE(firstPort, 0);
    form->CbxTalk->setChecked(false);
    EXPECT_FALSE(Flags.Talk);
    EXPECT_EQ(Link.Socket, -1);
    Tick();
    EXPECT_FALSE(controller.Receive(100).has_value());
    EXPECT_EQ(Link.OutCount, 2);

    TalkOn();
    const auto first = Cycle();
    EXPECT_EQ(CommandWord(first), 18432);  // the store request again
    EXPECT_NE(LinkLocalPort(), firstPort);
    EXPECT_EQ(controller.LastSenderPort(), LinkLocalPort());
    EXPECT_EQ(Link.OutCount, 3);  // counters carry on
    EXPECT_EQ(Link.InCount, 1);
}

TEST_F(LinkTest, ANewDayStartsNewLogFilesWhileNotTalking) {
    SetClockSource([] { return ClockReading{2023, 9, 4, 23, 59, 59, 900}; });
    Tick();
    const std::string before = Logs.LogFileName;
    SetClockSource([] { return ClockReading{2023, 9, 5, 0, 0, 0, 50}; });
    Tick();
    EXPECT_EQ(Logs.LogFileName, "23-09-05_0000.log");
    EXPECT_NE(Logs.LogFileName, before);
    EXPECT_EQ(Text(form->TbxLogFileName), "23-09-05_0000");
    Tick();
    EXPECT_EQ(Logs.LogFileName, "23-09-05_0000.log");
}

}  // namespace
