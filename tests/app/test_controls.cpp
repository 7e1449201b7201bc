/*
 * Drives the form's check boxes, buttons and text boxes and checks what each handler leaves
 * behind: the fields of Flags, lines in the data log and the event log, the last-cleared time, the
 * compass pixels and the parameter file. Log checks take DataCount and EventCount before the
 * action and pass both to NewEntries afterwards, which returns just the entries added in between.
 * Tests that check a displayed time fix the clock first.
 */
#include "app_fixture.h"

namespace {

class ControlsTest : public AppTest {
protected:
    // The eventLog switch picks both the log and the count that applies to it; the other count is
    // ignored, so a caller may pass 0 for it.
    std::vector<std::string> NewEntries(std::size_t dataBefore, std::size_t eventBefore, bool eventLog) const {
        const auto all = Entries(eventLog ? EventLog() : DataLog(), eventLog);
        const std::size_t from = eventLog ? eventBefore : dataBefore;
        // The clamp keeps the start iterator within the vector if the log holds fewer entries than
        // were counted before; the result is then empty.
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }
    std::size_t DataCount() const { return DataLog().size(); }
    std::size_t EventCount() const { return EventLog().size(); }
};

// Checking one box while the other is on releases both, so it takes a second check to change over
// from maximum to minimum.
TEST_F(ControlsTest, TheTwoForceBoxesNeverBothHold) {
    form->CbxForceMaximumDriveWidth->setChecked(true);
    EXPECT_TRUE(form->CbxForceMaximumDriveWidth->isChecked());
    EXPECT_TRUE(Flags.ForceMaximalDriveWidth);
    EXPECT_FALSE(Flags.ForceMinimalDriveWidth);

    form->CbxForceMinimumDriveWidth->setChecked(true);  // while the other is checked
    EXPECT_FALSE(form->CbxForceMaximumDriveWidth->isChecked());
    EXPECT_FALSE(form->CbxForceMinimumDriveWidth->isChecked());
    EXPECT_FALSE(Flags.ForceMaximalDriveWidth);
    EXPECT_FALSE(Flags.ForceMinimalDriveWidth);

    form->CbxForceMinimumDriveWidth->setChecked(true);  // a further check takes
    EXPECT_TRUE(Flags.ForceMinimalDriveWidth);
    EXPECT_FALSE(Flags.ForceMaximalDriveWidth);
    form->CbxForceMinimumDriveWidth->setChecked(false);
    EXPECT_FALSE(Flags.ForceMinimalDriveWidth);
    EXPECT_FALSE(form->CbxForceMaximumDriveWidth->isChecked());
}

TEST_F(ControlsTest, StandingFlagsFollowTheirBoxes) {
    // Pairing each box with a pointer to member lets one loop check that the box drives its own
    // field, both on and off.
    const std::vector<std::pair<QCheckBox*, bool OperatorFlags::*>> boxes = {
        {form->CbxPlotRim_1, &OperatorFlags::PlotRim_1},
        {form->CbxPlotRim_2, &OperatorFlags::PlotRim_2},
        {form->CbxCalibrateHallSensors, &OperatorFlags::CalibrateHallSensors},
        {form->CbxMemo, &OperatorFlags::ShowOnMemo},
        {form->CbxEnlarge, &OperatorFlags::Enlarge},
        {form->CbxChargeBattery, &OperatorFlags::ChargeBattery},
        {form->CbxHoldPower, &OperatorFlags::HoldPower}};
    for (const auto& [box, flag] : boxes) {
        box->setChecked(true);
        EXPECT_TRUE(Flags.*flag) << box->text().toStdString();
        box->setChecked(false);
        EXPECT_FALSE(Flags.*flag) << box->text().toStdString();
    }
}

TEST_F(ControlsTest, ResyncTwiceIsOneRequestAndTwoLinePairs) {
    const auto d = DataCount(), e = EventCount();
    form->ButtReSync->click();
    form->ButtReSync->click();
    // The request is a bool, so two clicks before a command collapse into one: the first low byte
    // carries 8 and the next 0. The log lines are written per click and do not collapse.
    EXPECT_TRUE(Flags.ForceResync);
    EXPECT_EQ(NewEntries(d, e, false), (std::vector<std::string>{"** ForceResync", "** ForceResync"}));
    EXPECT_EQ(NewEntries(d, e, true), (std::vector<std::string>{"ForceResync", "ForceResync"}));
    PrepareOutMessage();
    EXPECT_EQ(Link.OutMessage[0], 8);
    PrepareOutMessage();
    EXPECT_EQ(Link.OutMessage[0], 0);
}

TEST_F(ControlsTest, OneShotButtonsWriteNoLogLine) {
    const auto d = DataCount(), e = EventCount();
    form->ButtResetArduino->click();
    form->ButtOtherHalf->click();
    form->ButtClearDidResetMyself->click();
    EXPECT_TRUE(Flags.ResetArduino && Flags.InvertHalfSwing && Flags.ClearDidResetMyself);
    EXPECT_EQ(DataCount(), d);
    EXPECT_EQ(EventCount(), e);
}

TEST_F(ControlsTest, EnableDriveLogsBothWaysAndSetsNoFlag) {
    const OperatorFlags before = Flags;
    const auto d = DataCount(), e = EventCount();
    // The box starts checked, and Qt emits no toggle when setChecked repeats the current state.
    // Unchecking has to come first, or the first call would log nothing.
    form->CbxEnableDrive->setChecked(false);
    form->CbxEnableDrive->setChecked(true);
    EXPECT_EQ(NewEntries(d, e, false), (std::vector<std::string>{"** Drive Disabled", "** Drive Enabled"}));
    EXPECT_EQ(NewEntries(d, e, true), (std::vector<std::string>{"Drive Disabled", "Drive Enabled"}));
    // Comparing the raw bytes covers the whole struct without naming its fields.
    EXPECT_EQ(std::memcmp(&before, &Flags, sizeof Flags), 0);
}

TEST_F(ControlsTest, CommentsAreCutAndKeepTheirBox) {
    struct Case {
        std::string comment, dataEntry, eventEntry;
    };
    // 300 characters, with an alphabet after the 250 a's so that the place of the cut shows. Both
    // logs stop at 255: the data entry spends three on its "** " prefix and ends at "bc", the
    // event entry ends at "bcdef".
    const std::string longComment = std::string(250, 'a') + "bcdefghijklmnopqrstuvwxyz" + std::string(25, 'z');
    // An empty comment still writes its lines. Blanks replace characters, not bytes: \r\x01 gives
    // two, while the three bytes of the line separator give one. In the last case the literals are
    // split because a hex escape would otherwise swallow the b, c or d after it.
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
        SetBoxText(form->TbxComment, c.comment);
        const auto d = DataCount(), e = EventCount();
        form->ButtEnterComment->click();
        EXPECT_EQ(NewEntries(d, e, false), std::vector<std::string>{c.dataEntry});
        EXPECT_EQ(NewEntries(d, e, true), std::vector<std::string>{c.eventEntry});
        // Cutting and blanking apply to the log entries only; the box keeps the text as typed.
        EXPECT_EQ(Text(form->TbxComment), c.comment);
    }
}

TEST_F(ControlsTest, PersistenceClearsTheCompassEnlargeDoesNot) {
    SetClockSource([] { return ClockReading{2023, 9, 4, 10, 11, 12, 0}; });
    // Switching persistence either way clears the compass. The box starts checked, so false comes
    // first to make both calls real changes.
    for (bool state : {false, true}) {
        const auto e = EventCount();
        // Emptied in each round, so that a time left by the round before cannot satisfy the check.
        SetBoxText(form->TbxLastCleared, "");
        form->CbxPersistence->setChecked(state);
        EXPECT_EQ(Flags.Persistence, state);
        EXPECT_EQ(Text(form->TbxLastCleared), "10:11:12");
        EXPECT_EQ(NewEntries(0, e, true), std::vector<std::string>{"ClearCompass Click"});
        EXPECT_EQ(Compass.C_Center_X, CompassLeft + 165);
    }
    const auto e = EventCount();
    SetBoxText(form->TbxLastCleared, "");
    form->CbxEnlarge->setChecked(true);
    EXPECT_EQ(EventCount(), e);
    EXPECT_EQ(Text(form->TbxLastCleared), "");
}

TEST_F(ControlsTest, TalkOnClearsTwiceTalkOffOnce) {
    SetClockSource([] { return ClockReading{2023, 9, 4, 8, 0, 1, 0}; });
    // A mark on the compass to see it erased.
    Compass.Init(&form->SurfaceCanvas(), 510, 3, 330);
    Compass.PlotFilledBox(40, 60, 2, clRed);
    // The compass centre is at 510 + 165 = 675 across and 3 + 165 = 168 down. Compass y grows
    // upwards and image y downwards, hence the minus: the mark lies at (715, 108).
    const QPoint mark(675 + 40, 168 - 60);  // off every ring and spoke
    // Without proof that the mark was drawn, the later checks for black would pass on an untouched
    // compass.
    ASSERT_EQ(form->Surface().pixel(mark), qRgb(255, 0, 0));

    const auto d = DataCount(), e = EventCount();
    form->CbxTalk->setChecked(true);
    EXPECT_TRUE(Flags.Talk);
    EXPECT_TRUE(Flags.StoreInEEPROM);
    EXPECT_EQ(Text(form->TbxLastCleared), "08:00:01");
    EXPECT_EQ(NewEntries(d, e, false), std::vector<std::string>{"** Talk On"});
    EXPECT_EQ(NewEntries(d, e, true), (std::vector<std::string>{"Talk On", "ClearCompass Click"}));
    EXPECT_EQ(form->Surface().pixel(mark), qRgb(0, 0, 0));

    // Switching on erased the mark, so it is drawn again to see whether switching off erases too.
    Compass.PlotFilledBox(40, 60, 2, clRed);
    // Switching off wipes the compass but writes neither a clear time nor a "ClearCompass Click"
    // entry; this text would be overwritten if it did.
    SetBoxText(form->TbxLastCleared, "kept");
    const auto d2 = DataCount(), e2 = EventCount();
    form->CbxTalk->setChecked(false);
    EXPECT_FALSE(Flags.Talk);
    EXPECT_EQ(NewEntries(d2, e2, false), std::vector<std::string>{"** Talk Off"});
    EXPECT_EQ(NewEntries(d2, e2, true), std::vector<std::string>{"Talk Off"});
    EXPECT_EQ(Text(form->TbxLastCleared), "kept");
    EXPECT_EQ(form->Surface().pixel(mark), qRgb(0, 0, 0));
}

TEST_F(ControlsTest, ChangeParametersWritesFileLogsAndAsksForAStore) {
    SetBoxText(form->TbxTDrivePosition, "750");
    const auto d = DataCount(), e = EventCount();
    form->ButtChangeParameters->click();
    EXPECT_EQ(Parameters.TMidDrive, 750);
    // The ninth line of the file, at index 8, is TMidDrive. In the event log the title takes index
    // 0, so the same value appears at index 9.
    EXPECT_EQ(FileLines(Paths.ParameterFileName)[8], "750");
    EXPECT_TRUE(Flags.StoreInEEPROM);
    EXPECT_EQ(NewEntries(d, e, false), std::vector<std::string>{"** Changed Parameters"});
    const auto events = NewEntries(d, e, true);
    // One title, eleven entries between and a closing row of asterisks. The size is asserted
    // because the lines below index up to 12.
    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events[0], "Changed Settings");
    EXPECT_EQ(events[9], "TMidDrive:                750");
    EXPECT_EQ(events[12], std::string(40, '*'));
}

TEST_F(ControlsTest, RefreshDrawsTheEmptyTimeDisplay) {
    form->ButtRefresh->click();
    const QImage& img = form->LinGraph->Image();
    // Asserted before any pixel is read, since the points below reach column 510 and row 330, the
    // last ones of this size.
    ASSERT_EQ(img.size(), QSize(511, 331));  // the field's right and bottom edges included
    EXPECT_EQ(img.pixel(5, 165), qRgb(255, 255, 255));   // middle grid line
    EXPECT_EQ(img.pixel(30, 100), qRgb(0, 0, 0));        // black field
    EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));     // border
    EXPECT_EQ(img.pixel(510, 200), qRgb(255, 255, 255));  // right border
    EXPECT_EQ(img.pixel(200, 330), qRgb(255, 255, 255));  // bottom border
}

TEST_F(ControlsTest, ALogFailureInAHandlerLeavesEarlierStepsDone) {
    // The folder does not exist, so the log cannot be opened. The handler sets the flag before it
    // logs; the other way round, a failed log would lose the request.
    Logs.LogFileName = dir + "/no-such-folder/x.log";
    form->ButtReSync->click();
    EXPECT_TRUE(Flags.ForceResync);  // step 1 stands
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no-such-folder"), std::string::npos);
}

}  // namespace
