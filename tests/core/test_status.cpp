// The controller's status datagram: its fields, the lamps of its status
// word, the centre pass's time for the time display and the missed passes'
// notices, each decoded from a datagram the controller sends.
#include "core_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace vantorel;

namespace {

class StatusTest : public CoreRun {
protected:
    void SetUp() override {
        CoreRun::SetUp();
        Talk();
    }
    // One cycle that receives and decodes d.
    void Decode(const StatusDatagram& d) { Cycle({d}); }

    static std::vector<TLamp> Lamps() {
        return {TLamp::LblStatusCenterSeen,     TLamp::LblStatusCenterMissed,  TLamp::LblStatusHalfSwing,
                TLamp::LblStatusHaveSync,       TLamp::LblStatusSeenRim_1,     TLamp::LblStatusMissedRim_1,
                TLamp::LblStatusSeenRim_2,      TLamp::LblStatusMissedRim_2,   TLamp::LblStatusMinDriveLevel,
                TLamp::LblStatusMaxDriveLevel,  TLamp::LblStatusDidResetMyself, TLamp::LblStatusDidReSyncMySelf,
                TLamp::LblStatusGeneralError};
    }
    std::vector<TLamp> RedLamps() const {
        std::vector<TLamp> red;
        for (TLamp l : Lamps())
            if (view.Lamp(l) == clRed) red.push_back(l);
        return red;
    }
};

TEST_F(StatusTest, FieldsAreDecodedLeastSignificantByteFirstAndShown) {
    StatusDatagram d;
    d.Firmware = 0x1234;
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
    d.Battery_mA = 0xFFFF;
    Decode(d);
    const ControllerStatus& c = panel->Controller();
    EXPECT_EQ(c.FirmwareVersionNumber, 0x1234);
    EXPECT_EQ(c.BatteryCurrent_mA, 65535);
    EXPECT_DOUBLE_EQ(c.V24Cal, 25.390625);
    const std::vector<std::pair<TBox, const char*>> shown = {
        {TBox::TbxFirmwareVersion, "  4660"},  {TBox::TbxStatus, "     8"},
        {TBox::TbxTPassCenter, " 20001"},      {TBox::TbxTPassRim_1, "  4500"},
        {TBox::TbxTPassRim_2, " 15500"},       {TBox::TbxAmplitudeFromRim_mm, "1234"},
        {TBox::TbxAdcCenter, "  1"},           {TBox::TbxPeakCenter, "  2"},
        {TBox::TbxAdcRim, "  3"},              {TBox::TbxPeakRim_1, "  4"},
        {TBox::TbxPeakRim_2, "  5"},           {TBox::TbxNorth, "  6"},
        {TBox::TbxSouth, "  7"},               {TBox::TbxEast, "  8"},
        {TBox::TbxWest, "  9"},                {TBox::TbxV24Raw, "200"},
        {TBox::TbxV24Cal, "25.391"},           {TBox::TbxBatteryVoltage_Volt, "12.600"},
        {TBox::TbxBatteryCurrent_mA, "65535"}};
    for (const auto& [box, text] : shown) EXPECT_EQ(Box(box), text) << BoxName(box);
}

TEST_F(StatusTest, SupplyVoltageEnds) {
    StatusDatagram d;
    d.V24Raw = 255;
    Decode(d);
    EXPECT_EQ(Box(TBox::TbxV24Cal), "32.373");
    d.V24Raw = 0;
    Decode(d);
    EXPECT_EQ(Box(TBox::TbxV24Cal), "0.000");
}

TEST_F(StatusTest, StatusWordSetsEveryLampEveryTime) {
    struct WordCase {
        std::uint16_t status;
        const char* shown;
        std::vector<int> redLampIndices;  // into Lamps()
    };
    // No pass bits among them: no lamp is held over from the case before.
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
        StatusDatagram d;
        d.Status = c.status;
        Decode(d);
        EXPECT_EQ(Box(TBox::TbxStatus), c.shown);
        std::vector<TLamp> expected;
        for (int i : c.redLampIndices) expected.push_back(Lamps()[static_cast<std::size_t>(i)]);
        EXPECT_EQ(RedLamps(), expected) << c.status;
        // The lamps of unused bits are never recoloured.
        for (TLamp unused : {TLamp::LblStatusBit10, TLamp::LblStatusBit11, TLamp::LblStatusBit14})
            EXPECT_EQ(view.Lamp(unused), clLime) << LampName(unused);
    }
}

TEST_F(StatusTest, EventLampsHoldForFourDecodedDatagrams) {
    StatusDatagram event;
    event.Status = 0x0001 | 0x0002 | 0x0010 | 0x0020 | 0x0040 | 0x0080;
    Decode(event);
    EXPECT_EQ(RedLamps().size(), 6u);
    // Cycles without a datagram hold nothing down.
    for (int i = 0; i < 5; ++i) Cycle();
    EXPECT_EQ(RedLamps().size(), 6u);
    StatusDatagram quiet;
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
    for (int i = 0; i < 3; ++i) {
        Decode(quiet);
        EXPECT_EQ(view.Lamp(TLamp::LblStatusCenterSeen), clRed);
    }
    Decode(quiet);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusCenterSeen), clLime);
}

TEST_F(StatusTest, ResetAndResyncLampsFollowTheLatestDatagramOnly) {
    StatusDatagram d;
    d.Status = 0x3000;
    Decode(d);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusDidResetMyself), clRed);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusDidReSyncMySelf), clRed);
    d.Status = 0;
    Decode(d);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusDidResetMyself), clLime);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusDidReSyncMySelf), clLime);
}

TEST_F(StatusTest, CentrePassDifferenceHasNoWrapCorrection) {
    const ControllerStatus& c = panel->Controller();
    StatusDatagram d;
    d.Status = 0x0001;
    d.TPassCenter = 300;
    Decode(d);
    EXPECT_EQ(c.TPassCenterDiff, 300);  // the first pass: the time itself
    d.TPassCenter = 65000;
    Decode(d);
    EXPECT_EQ(c.TPassCenterDiff, 64700);
    d.TPassCenter = 300;
    Decode(d);
    EXPECT_EQ(c.TPassCenterDiff, -64700);
    EXPECT_EQ(panel->LinGraph().Trace1[500], -64700);
    // Without a centre pass nothing of it changes.
    d.Status = 0;
    d.TPassCenter = 9999;
    Decode(d);
    EXPECT_EQ(c.TPassCenterDiff, -64700);
    EXPECT_EQ(c.PrevTPassCenter, 300);
    EXPECT_EQ(panel->LinGraph().Trace1[500], -64700);
}

// The time display takes the swing figures as they stood before the
// centre pass's own datagram was analysed.
TEST_F(StatusTest, CentrePassFeedsTheTimeDisplayWithThePreviousSwingFigures) {
    Edit(TBox::TbxAverageFactor_Percent, "100");
    // A marked half swing out to 0.3 north-east, found at 0.2 north-east:
    // angle 45 degrees, long axis 0.3 sqrt 2.
    Decode(At(0x0005, 100, 0, 0));
    Decode(At(0x0004, 0, 30, 30));
    Decode(At(0x0004, 0, 20, 20));
    ASSERT_EQ(panel->Swing().PrecessionAngle_Degrees, 45.0);
    // The next marked centre pass 0.02 south-east of the axis: a short axis
    // of 0.02 sqrt 2 on the clockwise side, 230 / 0.3 x 0.02 = 15.33 mm.
    Decode(At(0x0005, 200, -2, 2));
    const double shortAxis = panel->Swing().EllipseShortAxis_mm;
    ASSERT_NEAR(shortAxis, 15.333, 0.001);
    const LinGraphState& g = panel->LinGraph();
    EXPECT_EQ(g.Trace4[500], 22) << "half of 45 degrees, rounded to even";
    EXPECT_EQ(g.Trace5[500], 0) << "the short axis before this pass";

    // The centre pass after that, with a peak of 200, an amplitude of 230 and
    // the minimum drive width in use, shows the short axis found before it.
    StatusDatagram d = At(0x0001 | 0x0004 | 0x0100, 230, 0, 0);
    d.APeakCenter = 200;
    d.Amplitude = 230;
    Decode(d);
    EXPECT_EQ(g.Trace1[500], 30);
    EXPECT_EQ(g.Trace2[500], 35);
    EXPECT_EQ(g.Trace3[500], 65);
    EXPECT_EQ(g.Trace4[500], 22);
    EXPECT_EQ(g.Trace5[500], 15);
    EXPECT_EQ(g.Trace6[500], -150);
    EXPECT_NE(panel->Swing().EllipseShortAxis_mm, shortAxis) << "this pass's own short axis is new";
}

TEST_F(StatusTest, MissedPassesGoToTheEventLogAndMemoInOrder) {
    StatusDatagram d;
    d.Status = 0x0002 | 0x0020 | 0x0080;
    Decode(d);
    const auto entries = Entries(EventLog(), true);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(entries.end() - 3, entries.end()),
              (std::vector<std::string>{"Center Pass Missed", "Missed Rim_1", "Missed Rim_2"}));
    EXPECT_EQ(std::vector<std::string>(view.Memo.begin(), view.Memo.end()),
              (std::vector<std::string>{"Center Pass Missed", "Missed Rim_1", "Missed Rim_2"}));
    d.Status = 0x0080;
    Decode(d);
    EXPECT_EQ(Entries(EventLog(), true).back(), "Missed Rim_2");
    EXPECT_EQ(entries.size() + 1, EventLog().size());
}

// The event log cannot be written (its name is taken by a folder): the
// decode ends at the missed pass's notice, after the status boxes and
// before the lamps; the cycle raises the error and sends no command. The
// datagram still counts as a reply.
TEST_F(StatusTest, AFailedLogWriteEndsTheDecodeBeforeTheLamps) {
    Cycle();
    std::filesystem::remove(EventLogPath());
    std::filesystem::create_directory(EventLogPath());
    StatusDatagram d;
    d.Status = 0x0002 | 0x8000;
    port->Deliver(d.Bytes());
    Advance(100);
    const auto sent = port->Sent().size();
    try {
        panel->TimerSendTimer();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), EISDIR) << e.what();
    }
    EXPECT_EQ(Box(TBox::TbxStatus), " 32770");                  // the displays before it stand
    EXPECT_EQ(view.Lamp(TLamp::LblStatusGeneralError), clGray);  // the lamps did not run: as at Talk On
    EXPECT_EQ(port->Sent().size(), sent);
    EXPECT_EQ(panel->Link().SilentCycles, 0);
}

}  // namespace
