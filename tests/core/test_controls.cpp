// The operator's check boxes and buttons: the flags they set, the requests
// they send, the log lines they write and what they clear.
#include "core_fixture.h"

#include "display/u_compass.h"

#include <cstring>

using namespace vantorel;

namespace {

// Works the panel's boxes and buttons and compares what changes: flags, box states, the two logs,
// the parameter file and pixels on the drawing surfaces. A test takes the log counts, acts, and
// hands the counts to NewEntries to see just the lines the act added. The counts must therefore
// follow any set-up that logs by itself, such as Talk. The operator's lines start with "** " in
// the data log and without it in the event log.
class ControlsTest : public CoreRun {
protected:
    // The count taken earlier serves as the index of the first new entry. It is limited to the
    // present size, so a log that became shorter gives an empty result, not a range starting past
    // the end.
    std::vector<std::string> NewEntries(std::size_t before, bool eventLog) const {
        const auto all = Entries(eventLog ? EventLog() : DataLog(), eventLog);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    }
    std::size_t DataCount() const { return DataLog().size(); }
    std::size_t EventCount() const { return EventLog().size(); }
};

TEST_F(ControlsTest, TheTwoForceBoxesNeverBothHold) {
    panel->SetCheck(TCheck::CbxForceMaximumDriveWidth, true);
    EXPECT_TRUE(view.Checked(TCheck::CbxForceMaximumDriveWidth));
    EXPECT_TRUE(panel->Checked(TCheck::CbxForceMaximumDriveWidth));
    EXPECT_FALSE(panel->Checked(TCheck::CbxForceMinimumDriveWidth));

    panel->SetCheck(TCheck::CbxForceMinimumDriveWidth, true);  // while the other is ticked
    // The second tick takes neither box: it clears the one that was on and does not stay itself,
    // on the screen as well as in the panel.
    for (TCheck c : {TCheck::CbxForceMaximumDriveWidth, TCheck::CbxForceMinimumDriveWidth}) {
        EXPECT_FALSE(view.Checked(c)) << CheckName(c);
        EXPECT_FALSE(panel->Checked(c)) << CheckName(c);
    }
    EXPECT_FALSE(panel->Checked(TCheck::CbxForceMaximumDriveWidth));
    EXPECT_FALSE(panel->Checked(TCheck::CbxForceMinimumDriveWidth));

    panel->SetCheck(TCheck::CbxForceMinimumDriveWidth, true);  // a further tick takes
    EXPECT_TRUE(panel->Checked(TCheck::CbxForceMinimumDriveWidth));
    EXPECT_FALSE(panel->Checked(TCheck::CbxForceMaximumDriveWidth));
    panel->SetCheck(TCheck::CbxForceMinimumDriveWidth, false);
    EXPECT_FALSE(panel->Checked(TCheck::CbxForceMinimumDriveWidth));
    EXPECT_FALSE(view.Checked(TCheck::CbxForceMaximumDriveWidth));
}

// The panel holds each box's state, and the screen shows that state.
TEST_F(ControlsTest, StandingSettingsFollowTheirBoxes) {
    // Boxes with further effects have tests of their own: the two force boxes clear each other,
    // CbxEnableDrive logs, and CbxPersistence clears the compass.
    for (TCheck box : {TCheck::CbxPlotRim_1, TCheck::CbxPlotRim_2, TCheck::CbxCalibrateHallSensors, TCheck::CbxMemo,
                       TCheck::CbxEnlarge, TCheck::CbxChargeBattery, TCheck::CbxHoldPower}) {
        panel->SetCheck(box, true);
        EXPECT_TRUE(panel->Checked(box)) << CheckName(box);
        EXPECT_TRUE(view.Checked(box)) << CheckName(box);
        panel->SetCheck(box, false);
        EXPECT_FALSE(panel->Checked(box)) << CheckName(box);
        EXPECT_FALSE(view.Checked(box)) << CheckName(box);
    }
}

TEST_F(ControlsTest, ResyncTwiceIsOneRequestAndTwoLinePairs) {
    Talk();
    Cycle();  // the store request
    const auto d = DataCount(), e = EventCount();
    panel->ButtReSyncClick();
    panel->ButtReSyncClick();
    EXPECT_TRUE(panel->Flags().ForceResync);
    EXPECT_EQ(NewEntries(d, false), (std::vector<std::string>{"** ForceResync", "** ForceResync"}));
    EXPECT_EQ(NewEntries(e, true), (std::vector<std::string>{"ForceResync", "ForceResync"}));
    // Both clicks set the same flag, so one command carries its bit, 8, and the next has it
    // cleared.
    EXPECT_EQ(Cycle()[0], 8);
    EXPECT_EQ(Cycle()[0], 0);
}

TEST_F(ControlsTest, OneShotButtonsWriteNoLogLine) {
    const auto d = DataCount(), e = EventCount();
    panel->ButtResetArduinoClick();
    panel->ButtOtherHalfClick();
    panel->ButtClearDidResetMyselfClick();
    const OperatorFlags& f = panel->Flags();
    EXPECT_TRUE(f.ResetArduino && f.InvertHalfSwing && f.ClearDidResetMyself);
    EXPECT_EQ(DataCount(), d);
    EXPECT_EQ(EventCount(), e);
}

TEST_F(ControlsTest, EnableDriveLogsBothWaysAndSetsNoFlag) {
    // A copy, not a reference: Flags() gives access to the panel's own object, which would
    // otherwise be compared with itself below.
    const OperatorFlags before = panel->Flags();
    const auto d = DataCount(), e = EventCount();
    // The box starts ticked, so it has to be unticked first for both changes to run the handler.
    panel->SetCheck(TCheck::CbxEnableDrive, false);
    panel->SetCheck(TCheck::CbxEnableDrive, true);
    EXPECT_EQ(NewEntries(d, false), (std::vector<std::string>{"** Drive Disabled", "** Drive Enabled"}));
    EXPECT_EQ(NewEntries(e, true), (std::vector<std::string>{"Drive Disabled", "Drive Enabled"}));
    EXPECT_EQ(std::memcmp(&before, &panel->Flags(), sizeof before), 0);
    // Ticking a box that is ticked already runs no handler.
    panel->SetCheck(TCheck::CbxEnableDrive, true);
    EXPECT_EQ(DataCount(), d + 2);
}

TEST_F(ControlsTest, CommentsAreCutAndKeepTheirBox) {
    struct Case {
        std::string comment, dataEntry, eventEntry;
    };
    // 250 + 25 + 25 = 300 characters. Both logs cut the entry at 255; in the data log the leading
    // "** " counts, which leaves 252 for the comment.
    const std::string longComment = std::string(250, 'a') + "bcdefghijklmnopqrstuvwxyz" + std::string(25, 'z');
    // Each replaced character gives one blank, however many bytes it has: \r\x01 becomes two
    // blanks, the three bytes e2 80 a8 just one. The last literal is split because b, c and d are
    // hexadecimal digits and would be read as part of the escape before them.
    const std::vector<Case> cases = {
        {"Bob repainted", "** Bob repainted", "Bob repainted"},
        {"", "** ", ""},
        {longComment, "** " + longComment.substr(0, 252), longComment.substr(0, 255)},
        // Line breaks and other control characters would split or forge a
        // log line: they are written as blanks.
        {"one\ntwo\r\x01three\tfour", "** one two  three four", "one two  three four"},
        {"caf\xc3\xa9", "** caf\xc3\xa9", "caf\xc3\xa9"},
        // So would a next line (NEL), a line separator, or a right-to-left
        // override that turns what follows round.
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xae" "d", "** a b c d", "a b c d"},
    };
    for (const auto& c : cases) {
        view.SetBoxText(TBox::TbxComment, c.comment);
        const auto d = DataCount(), e = EventCount();
        panel->EnterComment(view.BoxText(TBox::TbxComment));
        EXPECT_EQ(NewEntries(d, false), std::vector<std::string>{c.dataEntry});
        EXPECT_EQ(NewEntries(e, true), std::vector<std::string>{c.eventEntry});
        // Cutting and blanking touch the log lines only; the box keeps all 300 characters of the
        // long comment.
        EXPECT_EQ(Box(TBox::TbxComment), c.comment);
    }
}

TEST_F(ControlsTest, PersistenceClearsTheCompassEnlargeDoesNot) {
    now = ClockReading{2023, 9, 4, 10, 11, 12, 0};
    for (bool state : {false, true}) {
        const auto e = EventCount();
        // The clock stands still, so both passes write the same time; emptying the box shows that
        // this pass wrote it.
        view.SetBoxText(TBox::TbxLastCleared, "");
        panel->SetCheck(TCheck::CbxPersistence, state);
        EXPECT_EQ(panel->Checked(TCheck::CbxPersistence), state);
        EXPECT_EQ(Box(TBox::TbxLastCleared), "10:11:12");
        EXPECT_EQ(NewEntries(e, true), std::vector<std::string>{"ClearCompass Click"});
        EXPECT_EQ(panel->Compass().C_Center_X, CompassLeft + 165);
    }
    const auto e = EventCount();
    view.SetBoxText(TBox::TbxLastCleared, "");
    panel->SetCheck(TCheck::CbxEnlarge, true);
    EXPECT_EQ(EventCount(), e);
    EXPECT_EQ(Box(TBox::TbxLastCleared), "");
}

TEST_F(ControlsTest, TalkOnClearsTheCompassAndTalkOffToo) {
    now = ClockReading{2023, 9, 4, 8, 0, 1, 0};
    // A mark of the test's own on the surface, off every ring and spoke, to
    // see it erased.
    TCompass marker;
    // A second compass on the same canvas: it shares the pixels, not the state, of the panel's
    // own.
    marker.Init(&view.CompassCanvas(), CompassLeft, CompassTop, CompassSize);
    // PlotFilledBox counts from the centre, 165 pixels in from the left and top, with y upwards
    // while canvas rows run downwards: hence + 40 but - 60.
    const int markX = CompassLeft + 165 + 40, markY = CompassTop + 165 - 60;
    const auto mark = [&] {
        marker.PlotFilledBox(40, 60, 2, clRed);
        ASSERT_EQ(Surface().Pixel(markX, markY), clRed);
    };
    mark();

    const auto d = DataCount(), e = EventCount();
    Talk();
    EXPECT_TRUE(panel->Flags().Talk);
    EXPECT_TRUE(panel->Flags().StoreInEEPROM);
    EXPECT_EQ(Box(TBox::TbxLastCleared), "08:00:01");
    EXPECT_EQ(NewEntries(d, false), std::vector<std::string>{"** Talk On"});
    // The clear that Talk causes is logged after the talk line, and in the event log only.
    EXPECT_EQ(NewEntries(e, true), (std::vector<std::string>{"Talk On", "ClearCompass Click"}));
    EXPECT_EQ(Surface().Pixel(markX, markY), clBlack);

    mark();
    // A text no clock gives: a Clear would overwrite it with the time.
    view.SetBoxText(TBox::TbxLastCleared, "kept");
    const auto d2 = DataCount(), e2 = EventCount();
    Talk(false);
    EXPECT_FALSE(panel->Flags().Talk);
    EXPECT_EQ(NewEntries(d2, false), std::vector<std::string>{"** Talk Off"});
    EXPECT_EQ(NewEntries(e2, true), std::vector<std::string>{"Talk Off"});
    EXPECT_EQ(Box(TBox::TbxLastCleared), "kept") << "no Clear, only a fresh compass";
    EXPECT_EQ(Surface().Pixel(markX, markY), clBlack);
}

TEST_F(ControlsTest, ChangeParametersWritesFileLogsAndAsksForAStore) {
    view.SetBoxText(TBox::TbxTDrivePosition, "750");
    const auto d = DataCount(), e = EventCount();
    panel->ChangeParameters(ParameterTextsOf(view));
    EXPECT_EQ(panel->Parameters().TMidDrive, 750);
    // Index 8 is the ninth value in file order, where the default set has 700.
    EXPECT_EQ(FileLines(panel->Paths().ParameterFileName)[8], "750");
    EXPECT_TRUE(panel->Flags().StoreInEEPROM);
    EXPECT_EQ(NewEntries(d, false), std::vector<std::string>{"** Changed Parameters"});
    const auto events = NewEntries(e, true);
    // A heading, the eleven parameters and a closing row of stars. Entry 0 is the heading, so the
    // ninth parameter is entry 9.
    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events[0], "Changed Settings");
    EXPECT_EQ(events[9], "TMidDrive:                750");
    EXPECT_EQ(events[12], std::string(40, '*'));
}

TEST_F(ControlsTest, RefreshDrawsTheEmptyTimeDisplay) {
    panel->ButtRefreshClick();
    // The cast to a reference throws if the view's canvas is of another type, so no pixel is read
    // from a wrong object.
    const auto& img = dynamic_cast<TBufferCanvas&>(view.Canvas());
    EXPECT_EQ(img.Pixel(5, 165), clWhite);   // middle grid line
    EXPECT_EQ(img.Pixel(30, 100), clBlack);  // black field
    EXPECT_EQ(img.Pixel(0, 0), clWhite);     // border
}

// The time display's field runs from 0,0 to 510,330, both edges included:
// the memory view's image is 511 x 331, as the window's is, so the right
// and bottom borders show.
TEST_F(ControlsTest, TheTimeDisplayKeepsItsRightAndBottomBorders) {
    panel->ButtRefreshClick();
    const auto& img = dynamic_cast<TBufferCanvas&>(view.Canvas());
    // Columns run from 0 to 510 and rows from 0 to 330; the sizes are asserted first so that the
    // reads below stay inside the image.
    ASSERT_EQ(img.Width(), 511);
    ASSERT_EQ(img.Height(), 331);
    EXPECT_EQ(img.Pixel(510, 200), clWhite);  // right border
    EXPECT_EQ(img.Pixel(200, 330), clWhite);  // bottom border
}

// A folder where the data log should be: the handler's line fails, and the
// step before it keeps its effect.
TEST_F(ControlsTest, ALogFailureInAHandlerLeavesEarlierStepsDone) {
    // The file has to go first, as a folder cannot be made under a name that a file holds.
    std::filesystem::remove(DataLogPath());
    std::filesystem::create_directory(DataLogPath());
    try {
        panel->ButtReSyncClick();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_NE(std::string(e.what()).find(DataLogPath()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(panel->Flags().ForceResync);  // the request stands
    // The handler sets the flag, writes the data log line, then the event log line. The error
    // leaves it at the second step, so the event log must not end with this request.
    EXPECT_NE(Entries(EventLog(), true).back(), "ForceResync") << "the handler ended at the failed line";
}

}  // namespace
