/*
 * Feeds status datagrams straight into the decoder and checks what comes out: the controller
 * values, the text boxes, the lamps, the time display traces and the event log. Decode() stands in
 * for the network by filling the link's input buffer and running the same processing step, and
 * only the last test sends a datagram through a real socket. State carries over from one Decode()
 * to the next within a test, such as lamp hold counters and the previous centre pass time, so the
 * order of the calls is part of each case.
 */
#include "app_fixture.h"
#include "udp_peer.h"

namespace {

class StatusTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The compass is set up by hand because these tests decode without first switching Talk
        // on.
        InitCompass();
    }
    void Decode(const StatusDatagram& d) {
        const auto b = d.Bytes();
        // std::copy checks no bounds, so InMessage must already be at least as long as the
        // serialised datagram.
        std::copy(b.begin(), b.end(), Link.InMessage.begin());
        ProcessInMessage();
    }
    // The order matters: WordCase refers to lamps by index here. Bits 0 to 9 of the status word
    // match indices 0 to 9, then bit 12 is index 10, bit 13 is 11 and bit 15 is 12.
    std::vector<QLabel*> Lamps() const {
        return {form->LblStatusCenterSeen,     form->LblStatusCenterMissed,  form->LblStatusHalfSwing,
                form->LblStatusHaveSync,       form->LblStatusSeenRim_1,     form->LblStatusMissedRim_1,
                form->LblStatusSeenRim_2,      form->LblStatusMissedRim_2,   form->LblStatusMinDriveLevel,
                form->LblStatusMaxDriveLevel,  form->LblStatusDidResetMyself, form->LblStatusDidReSyncMySelf,
                form->LblStatusGeneralError};
    }
    // Keeps the order of Lamps(), so the result can be compared directly with a list built from
    // ascending indices.
    std::vector<QLabel*> RedLamps() const {
        std::vector<QLabel*> red;
        for (QLabel* l : Lamps())
            if (LampColor(l) == clRed) red.push_back(l);
        return red;
    }
};

TEST_F(StatusTest, FieldsAreDecodedLeastSignificantByteFirstAndShown) {
    StatusDatagram d;
    d.Firmware = 0x1234;
    // No pass bit is set in this word, yet the pass times below must still reach their boxes.
    d.Status = 0x0008;
    d.TPassCenter = 20001;
    d.TPassRim_1 = 4500;
    d.TPassRim_2 = 15500;
    d.Amplitude = 1234;
    d.AdcCenter = 1;
    d.APeakCenter = 2;
    d.AdcRim = 3;
    d.APeakRim_1 = 4;
    d.APeakRim_2 = 5;
    d.North = 6;
    d.South = 7;
    d.East = 8;
    d.West = 9;
    d.V24Raw = 200;
    d.Battery_mV = 12600;
    // The largest 16-bit value shows that the current is read as unsigned: it must come out as
    // 65535, not -1.
    d.Battery_mA = 0xFFFF;
    Decode(d);
    EXPECT_EQ(Controller.FirmwareVersionNumber, 0x1234);
    EXPECT_EQ(Controller.BatteryCurrent_mA, 65535);
    // The raw value is scaled by 0.126953125 per count: 200 * 0.126953125 = 25.390625, which the
    // box rounds to 25.391.
    EXPECT_DOUBLE_EQ(Controller.V24Cal, 25.390625);
    // Leading spaces are part of the expected texts, as the numbers are padded on the left to a
    // fixed width for each box; 0x1234 is 4660.
    const std::vector<std::pair<QLineEdit*, const char*>> shown = {
        {form->TbxFirmwareVersion, "  4660"},  {form->TbxStatus, "     8"},
        {form->TbxTPassCenter, " 20001"},      {form->TbxTPassRim_1, "  4500"},
        {form->TbxTPassRim_2, " 15500"},       {form->TbxAmplitudeFromRim_mm, "1234"},
        {form->TbxAdcCenter, "  1"},           {form->TbxPeakCenter, "  2"},
        {form->TbxAdcRim, "  3"},              {form->TbxPeakRim_1, "  4"},
        {form->TbxPeakRim_2, "  5"},           {form->TbxNorth, "  6"},
        {form->TbxSouth, "  7"},               {form->TbxEast, "  8"},
        {form->TbxWest, "  9"},                {form->TbxV24Raw, "200"},
        {form->TbxV24Cal, "25.391"},           {form->TbxBatteryVoltage_Volt, "12.600"},
        {form->TbxBatteryCurrent_mA, "65535"}};
    for (const auto& [box, text] : shown) EXPECT_EQ(Text(box), text) << box->toolTip().toStdString();
}

// Both ends of the one-byte raw range: 255 * 0.126953125 = 32.373046875, shown as 32.373, and 0
// gives 0.000.
TEST_F(StatusTest, SupplyVoltageEnds) {
    StatusDatagram d;
    d.V24Raw = 255;
    Decode(d);
    EXPECT_EQ(Text(form->TbxV24Cal), "32.373");
    d.V24Raw = 0;
    Decode(d);
    EXPECT_EQ(Text(form->TbxV24Cal), "0.000");
}

struct WordCase {
    std::uint16_t status;
    const char* shown;
    std::vector<int> redLampIndices;  // into Lamps()
};

TEST_F(StatusTest, StatusWordSetsEveryLampEveryTime) {
    // The labels are not reset between cases, so a lamp lit by one case must be turned back by the
    // next: 0x4C00 expects no red lamp right after 0x8000 lit index 12.
    const std::vector<WordCase> cases = {
        {0x8000, " 32768", {12}},
        {0x4C00, " 19456", {}},  // bits 10, 11 and 14 are not in use
        {0x1000, "  4096", {10}},
        {0x2000, "  8192", {11}},
        {0x0004 | 0x0008, "    12", {2, 3}},
        {0x0100, "   256", {8}},
        {0x0200, "   512", {9}},
    };
    for (const auto& c : cases) {
        // Without this, a hold counter left by an earlier datagram could keep a lamp red in a
        // later case.
        Controller = ControllerStatus{};  // lamp counters at 0
        StatusDatagram d;
        d.Status = c.status;
        Decode(d);
        EXPECT_EQ(Text(form->TbxStatus), c.shown);
        std::vector<QLabel*> expected;
        for (int i : c.redLampIndices) expected.push_back(Lamps()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(RedLamps(), expected) << c.status;
        // The lamps of unused bits are never recoloured.
        for (QLabel* unused : {form->LblStatusBit10, form->LblStatusBit11, form->LblStatusBit14})
            EXPECT_EQ(LampColor(unused), clLime);
    }
}

TEST_F(StatusTest, EventLampsHoldForFourDecodedDatagrams) {
    StatusDatagram event;
    // The six event bits, seen and missed for the centre and both rims; these are the lamps that
    // are held.
    event.Status = 0x0001 | 0x0002 | 0x0010 | 0x0020 | 0x0040 | 0x0080;
    Decode(event);
    EXPECT_EQ(RedLamps().size(), 6u);
    StatusDatagram quiet;
    // The event datagram counts as the first of the four, so three quiet ones still show red and
    // the fourth turns the lamps back.
    for (int i = 0; i < 3; ++i) {
        Decode(quiet);
        EXPECT_EQ(RedLamps().size(), 6u) << "after " << i + 1 << " quiet datagrams";
    }
    Decode(quiet);
    EXPECT_TRUE(RedLamps().empty());

    // Reported again, the hold starts anew; two centre passes in a row.
    StatusDatagram centre;
    centre.Status = 0x0001;
    Decode(centre);
    Decode(quiet);
    Decode(centre);
    // Counted from the first centre pass, the hold would end at the second of these quiet
    // datagrams; red through all three shows that the second pass restarted it.
    for (int i = 0; i < 3; ++i) {
        Decode(quiet);
        EXPECT_EQ(LampColor(form->LblStatusCenterSeen), clRed);
    }
    Decode(quiet);
    EXPECT_EQ(LampColor(form->LblStatusCenterSeen), clLime);
}

TEST_F(StatusTest, ResetAndResyncLampsFollowTheLatestDatagramOnly) {
    StatusDatagram d;
    // 0x3000 is bits 12 and 13. Unlike the event lamps these two have no hold, so a single
    // datagram without the bits turns them back.
    d.Status = 0x3000;
    Decode(d);
    EXPECT_EQ(LampColor(form->LblStatusDidResetMyself), clRed);
    EXPECT_EQ(LampColor(form->LblStatusDidReSyncMySelf), clRed);
    d.Status = 0;
    Decode(d);
    EXPECT_EQ(LampColor(form->LblStatusDidResetMyself), clLime);
    EXPECT_EQ(LampColor(form->LblStatusDidReSyncMySelf), clLime);
}

TEST_F(StatusTest, CentrePassDifferenceHasNoWrapCorrection) {
    StatusDatagram d;
    d.Status = 0x0001;
    d.TPassCenter = 300;
    Decode(d);
    EXPECT_EQ(Controller.TPassCenterDiff, 300);  // the first pass: the time itself
    d.TPassCenter = 65000;
    Decode(d);
    EXPECT_EQ(Controller.TPassCenterDiff, 64700);
    // The plain difference is 300 - 65000 = -64700; corrected for a 16-bit wrap it would be 836.
    d.TPassCenter = 300;
    Decode(d);
    EXPECT_EQ(Controller.TPassCenterDiff, -64700);
    // Index 500 holds the newest point of a trace after a centre pass.
    EXPECT_EQ(LinGraph.Trace1[500], -64700);
    // Without a centre pass nothing of it changes.
    d.Status = 0;
    d.TPassCenter = 9999;
    Decode(d);
    EXPECT_EQ(Controller.TPassCenterDiff, -64700);
    EXPECT_EQ(Controller.PrevTPassCenter, 300);
}

TEST_F(StatusTest, CentrePassFeedsTheTimeDisplayWithThePreviousSwingFigures) {
    // Set before the decode, because the centre pass plots the swing figures as they stand at that
    // moment.
    Swing.PrecessionAngle_Degrees = 45.0;
    Swing.EllipseShortAxis_mm = 12.4;
    StatusDatagram d;
    d.Status = 0x0001 | 0x0100;
    d.TPassCenter = 30;
    d.APeakCenter = 200;
    d.Amplitude = 230;
    Decode(d);
    EXPECT_EQ(LinGraph.Trace1[500], 30);
    // The peak and the amplitude are both plotted 165 lower: 200 - 165 = 35 and 230 - 165 = 65.
    EXPECT_EQ(LinGraph.Trace2[500], 35);
    EXPECT_EQ(LinGraph.Trace3[500], 65);
    // The angle is plotted at half scale as a whole number, 45.0 / 2 = 22.5 giving 22; the short
    // axis of 12.4 gives 12.
    EXPECT_EQ(LinGraph.Trace4[500], 22);
    EXPECT_EQ(LinGraph.Trace5[500], 12);
    EXPECT_EQ(LinGraph.Trace6[500], -150);
}

TEST_F(StatusTest, MissedPassesGoToTheEventLogAndMemoInOrder) {
    StatusDatagram d;
    d.Status = 0x0002 | 0x0020 | 0x0080;
    Decode(d);
    const auto entries = Entries(EventLog(), true);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(entries.end() - 3, entries.end()),
              (std::vector<std::string>{"Center Pass Missed", "Missed Rim_1", "Missed Rim_2"}));
    EXPECT_EQ(form->Memo->toPlainText().toStdString(), "\nCenter Pass Missed\nMissed Rim_1\nMissed Rim_2");
    // Only bits in the present datagram are logged: the centre and Rim_1 lamps are still held from
    // the first one, but just one entry is added.
    d.Status = 0x0080;
    Decode(d);
    EXPECT_EQ(Entries(EventLog(), true).back(), "Missed Rim_2");
    EXPECT_EQ(entries.size() + 1, EventLog().size());
}

TEST_F(StatusTest, AFailedLogWriteEndsTheDecodeBeforeTheLamps) {
    StatusDatagram d;
    // The missed-pass bit 0x0002 is what causes a log write and so the error; 0x8000 would light
    // the general error lamp if the decode got that far.
    d.Status = 0x0002 | 0x8000;
    Logs.EventLogFileName = dir + "/no-such-folder/x.event";
    EXPECT_THROW(Decode(d), InOutError);
    EXPECT_EQ(Text(form->TbxStatus), " 32770");          // the displays before it stand
    EXPECT_EQ(LampColor(form->LblStatusGeneralError), clLime);  // the lamps did not run
}

TEST_F(StatusTest, StatusThroughARealPeer) {
    UdpPeer controller;
    Link.ArduinoPort = controller.PortText();
    form->CbxTalk->setChecked(true);
    Tick();
    // The peer learns the window's port from this first command, so the reply below can be
    // addressed only once it has arrived.
    ASSERT_TRUE(controller.Receive().has_value());
    StatusDatagram d;
    d.Status = 0x8000 | 0x0001;
    d.TPassCenter = 20000;
    d.Battery_mV = 12600;
    controller.SendTo(controller.LastSenderPort(), d.Bytes());
    // The second cycle picks up the reply waiting at the socket and decodes it.
    Tick();
    EXPECT_EQ(Text(form->TbxStatus), " 32769");
    EXPECT_EQ(Text(form->TbxBatteryVoltage_Volt), "12.600");
    EXPECT_EQ(LampColor(form->LblStatusGeneralError), clRed);
    EXPECT_EQ(LampColor(form->LblStatusCenterSeen), clRed);
    EXPECT_EQ(Controller.TPassCenterDiff, 20000);
}

}  // namespace
