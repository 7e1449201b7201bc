/*
 * Checks the main window from construction to closing: its initial controls, start-up, the timer
 * cycle, the address setting, number formatting, error reporting and repainting. The WindowBuilt
 * tests make a bare TFrmMain that has not run its start-up step, while those based on AppTest use
 * the fixture's started form, with a clock, a port and an error list the test controls. Whatever
 * start-up must already see, such as the address or the locale, is set in BeforeFormCreate. Most
 * tests call the cycle directly rather than wait for the timer, so each step is deterministic.
 */
#include "app_fixture.h"

#include "records/u_errors.h"
#include "records/u_numstrings.h"

#include <QMessageBox>

#include <clocale>
#include <set>
#include <string>

using namespace vantorel;

namespace {

TEST(WindowBuilt, ControlsStartWithTheirInitialTextsAndStates) {
    TestApplication();
    TFrmMain window;  // built, FormCreate not yet run
    // These are the texts from construction, not the values in force. Start-up overwrites several
    // of them: TbxTStartLookForRim_2 goes from 4000 to 15000 and TbxTDrivePosition from 600 to
    // 700.
    const std::vector<std::pair<TBox, const char*>> texts = {
        {TBox::TbxTStartLookForCenter, "18000"}, {TBox::TbxTMissedCenter, "22000"},
        {TBox::TbxTStartLookForRim_1, "4000"},   {TBox::TbxTMissedRim_1, "5500"},
        {TBox::TbxTStartLookForRim_2, "4000"},   {TBox::TbxTMissedRim_2, "5500"},
        {TBox::TbxTMinDriveWidth, "11"},         {TBox::TbxMaxDriveWidth, "50"},
        {TBox::TbxTDrivePosition, "600"},        {TBox::TbxRimCoilRadius_mm, "150"},
        {TBox::TbxSetPoint_Amplitude_mm, "230"}, {TBox::TbxCurrentTime, "12:23:45"},
        {TBox::TbxCompassScale, "450"},          {TBox::TbxAverageFactor_Percent, "20"},
        {TBox::TbxComment, "Comment"},           {TBox::TbxLogFileName, "LogFileName"},
        {TBox::TbxOutMessageLength, " Len"},     {TBox::TbxArduinoIP, "ArduinoIP"},
        {TBox::TbxTPassRim_2, "12000"},          {TBox::TbxAdcCenter, "----"},
        {TBox::TbxSouth, ""},                    {TBox::TbxLastCleared, ""}};
    for (const auto& [box, text] : texts) EXPECT_EQ(BoxText(window.Box(box)), text) << BoxName(box);

    EXPECT_TRUE(window.CheckBox(TCheck::CbxPersistence)->isChecked());
    EXPECT_TRUE(window.CheckBox(TCheck::CbxEnableDrive)->isChecked());
    for (TCheck c : {TCheck::CbxShowTdiff, TCheck::CbxShowAC, TCheck::CbxShowARim, TCheck::CbxShowWidthDrive,
                     TCheck::CbxShowPrecessionAngle, TCheck::CbxShowShortAxis})
        EXPECT_TRUE(window.CheckBox(c)->isChecked()) << CheckName(c);
    for (TCheck c : {TCheck::CbxTalk, TCheck::CbxEnlarge, TCheck::CbxMemo, TCheck::CbxHoldPower,
                     TCheck::CbxChargeBattery, TCheck::CbxCalibrateHallSensors, TCheck::CbxPlotRim_1,
                     TCheck::CbxPlotRim_2, TCheck::CbxForceMaximumDriveWidth, TCheck::CbxForceMinimumDriveWidth})
        EXPECT_FALSE(window.CheckBox(c)->isChecked()) << CheckName(c);
    // Initial states run no handler: the panel holds the boxes' own states,
    // nothing logged.
    for (int i = 0; i < CheckCount; ++i)
        EXPECT_EQ(window.Panel().Checked(static_cast<TCheck>(i)), InitiallyChecked(static_cast<TCheck>(i)));
    // No log file name yet means that setting the initial check states has not opened a log.
    EXPECT_TRUE(window.Panel().Logs().LogFileName.empty());
    // The window-less view starts from the same states and operator texts.
    for (int i = 0; i < CheckCount; ++i) {
        const auto check = static_cast<TCheck>(i);
        EXPECT_EQ(window.Checked(check), InitiallyChecked(check)) << CheckName(check);
    }
    for (TBox box : {TBox::TbxAverageFactor_Percent, TBox::TbxCompassScale, TBox::TbxComment})
        EXPECT_EQ(window.BoxText(box), InitialBoxText(box)) << BoxName(box);

    // Lamps without a meaning in the status word start in the same colour and size as the others.
    for (TLamp l : {TLamp::LblStatusCenterSeen, TLamp::LblStatusGeneralError, TLamp::LblStatusBit10,
                    TLamp::LblStatusBit14}) {
        EXPECT_EQ(LampColor(window.LampLabel(l)), clLime) << LampName(l);
        EXPECT_EQ(window.LampLabel(l)->geometry().size(), QSize(10, 10)) << LampName(l);
    }
    EXPECT_EQ(window.geometry(), QRect(842, 27, 1076, 633));
    EXPECT_EQ(window.LinGraph()->geometry(), QRect(2, 3, 511, 331));
    // The group ends at 715 + 358 = 1073 and 516 + 115 = 631, just inside the 1076 by 633 size
    // checked above.
    EXPECT_EQ(window.Group(TGroup::GbxCommunication)->geometry(), QRect(715, 516, 358, 115));
    const std::vector<std::pair<TGroup, const char*>> groups = {
        {TGroup::GbxTimeDisplay, "Time Display"}, {TGroup::GbxCompass, "Compass"},
        {TGroup::GbxParameters, "Parameters"},    {TGroup::GbxStatus, "Status"},
        {TGroup::GbxHallSensors, "Hall Sensors"}, {TGroup::GroupBox1, "Power"},
        {TGroup::GbxCommunication, "Communication"}, {TGroup::GbxGeneral, "General"}};
    // The list has to cover the whole enum: a group added there fails here until its caption is
    // listed too.
    ASSERT_EQ(groups.size(), static_cast<std::size_t>(GroupCount));
    for (const auto& [group, caption] : groups) EXPECT_EQ(window.Group(group)->Caption().toStdString(), caption);
    // In milliseconds, so about ten cycles a second.
    EXPECT_EQ(window.TimerSend()->interval(), 100);
    EXPECT_TRUE(window.Box(TBox::TbxStatus)->isReadOnly());
    EXPECT_EQ(window.Box(TBox::TbxStatus)->focusPolicy(), Qt::ClickFocus);  // read-only boxes leave the tab order
    EXPECT_FALSE(window.Box(TBox::TbxComment)->isReadOnly());
    EXPECT_EQ(window.CheckBox(TCheck::CbxTalk)->toolTip().toStdString(),
              "Enable Communication with Bob Control Electronics");
}

// Each table of the window reaches its own controls: every entry is there,
// on the page, none twice; each button is the one its caption says, and the
// buttons are every push button on the page.
TEST(WindowBuilt, TheTablesReachEveryControlOnce) {
    TestApplication();
    TFrmMain window;
    // Shared by all the loops below, so a control reached through two different tables is caught
    // as well as one repeated within a table.
    std::set<const QWidget*> seen;
    // A failed ASSERT returns only from this lambda: a null control is reported and skipped, and
    // the loops go on to check the rest.
    auto onThePage = [&](const QWidget* w, const std::string& what) {
        ASSERT_NE(w, nullptr) << what;
        EXPECT_TRUE(window.Page()->isAncestorOf(w)) << what;
        EXPECT_TRUE(seen.insert(w).second) << what << " twice";
    };
    for (int i = 0; i < BoxCount; ++i) onThePage(window.Box(static_cast<TBox>(i)), BoxName(static_cast<TBox>(i)));
    for (int i = 0; i < LampCount; ++i)
        onThePage(window.LampLabel(static_cast<TLamp>(i)), LampName(static_cast<TLamp>(i)));
    for (int i = 0; i < CheckCount; ++i)
        onThePage(window.CheckBox(static_cast<TCheck>(i)), CheckName(static_cast<TCheck>(i)));
    for (int i = 0; i < GroupCount; ++i) onThePage(window.Group(static_cast<TGroup>(i)), "group " + std::to_string(i));
    // The casts give the three pointers one common type, without which the braced list could not
    // be deduced.
    for (const QWidget* w : {static_cast<const QWidget*>(window.Memo()), static_cast<const QWidget*>(window.LinGraph()),
                             static_cast<const QWidget*>(window.LblStale())})
        onThePage(w, w->accessibleName().toStdString());
    EXPECT_EQ(window.Scroll()->widget(), window.Page());

    const std::vector<std::pair<TButton, const char*>> buttons = {
        {TButton::ButtResetArduino, "Reset Arduino"},
        {TButton::ButtChangeParameters, "Change Parameters"},
        {TButton::ButtSetDefaultParameters, "Defaults"},
        {TButton::ButtReSync, "Resync"},
        {TButton::ButtOtherHalf, "Other Half"},
        {TButton::ButtPrecession, "Precession..."},
        {TButton::ButtClearDidResetMyself, "Clr Self"},
        {TButton::ButtEnterComment, "Enter Comment"},
        {TButton::ButtNewFileName, "New File Name"},
        {TButton::ButtRefresh, "Refresh"},
        {TButton::ButtClear, "Clear"}};
    ASSERT_EQ(buttons.size(), static_cast<std::size_t>(ButtonCount));
    for (const auto& [button, caption] : buttons) {
        onThePage(window.Button(button), caption);
        EXPECT_EQ(window.Button(button)->text().toStdString(), caption);
    }
    // findChildren searches all levels, so equal counts mean that no push button lies outside the
    // table, given that the loop above found every entry distinct.
    EXPECT_EQ(window.Page()->findChildren<QPushButton*>().size(), static_cast<qsizetype>(ButtonCount));
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class WindowTest : public AppTest {};

// With no parameter file present, start-up must show and hold DefaultParameters. The boxes now
// carry left padding, \" 18000\" where construction had \"18000\", which shows that they were
// rewritten from the numbers.
TEST_F(WindowTest, StartUpSetsCaptionAddressAndShowsTheSetInForce) {
    EXPECT_EQ(form->windowTitle().toStdString(), "Vantorel v 2023-09-04");
    EXPECT_EQ(Panel().Paths().ExeDir, exeDir);
    EXPECT_EQ(Panel().Paths().ParameterFileName, exeDir + "Parameters.txt");
    EXPECT_EQ(Text(form->Box(TBox::TbxArduinoIP)), "127.0.0.1");
    EXPECT_TRUE(Panel().Checked(TCheck::CbxPersistence));
    EXPECT_EQ(Panel().Compass().C_Form, nullptr);  // nothing drawn before Talk or Clear
    // Without a parameter file the boxes show the start values that are sent.
    EXPECT_EQ(Text(form->Box(TBox::TbxTStartLookForCenter)), " 18000");
    EXPECT_EQ(Text(form->Box(TBox::TbxTStartLookForRim_2)), " 15000");
    EXPECT_EQ(Text(form->Box(TBox::TbxTDrivePosition)), "   700");
    EXPECT_EQ(Text(form->Box(TBox::TbxTMinDriveWidth)), "  10");
    EXPECT_EQ(Text(form->Box(TBox::TbxMaxDriveWidth)), "  40");
    EXPECT_EQ(Panel().Parameters(), DefaultParameters);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, TickRenewsTheClockAndNothingElseWhileNotTalking) {
    // The last field, 42, is below the second and must not appear in the clock box.
    now = ClockReading{2023, 9, 4, 9, 5, 7, 42};
    // Read beforehand, so the check compares with whatever the box held and does not depend on its
    // initial text.
    const std::string outCount = Text(form->Box(TBox::TbxOutMessageCount));
    form->TimerSendTimer();
    EXPECT_EQ(Text(form->Box(TBox::TbxCurrentTime)), "09:05:07");
    EXPECT_EQ(Text(form->Box(TBox::TbxOutMessageCount)), outCount);
    EXPECT_EQ(Text(form->Box(TBox::TbxOutMessage)), "OutMessage");
    EXPECT_EQ(Panel().Link().OutCount, 0);
    EXPECT_TRUE(port->Sent().empty());
    now = ClockReading{2023, 9, 4, 9, 5, 8, 0};
    form->TimerSendTimer();
    EXPECT_EQ(Text(form->Box(TBox::TbxCurrentTime)), "09:05:08");
}

// The started timer runs the cycle by itself from the event loop: the clock
// box follows the clock, and while talking commands go out.
TEST_F(WindowTest, TheStartedTimerRunsTheCycleFromTheEventLoop) {
    form->TimerSend()->start();
    now = ClockReading{2023, 9, 4, 1, 2, 3, 0};
    EXPECT_TRUE(RunUntil([&] { return Text(form->Box(TBox::TbxCurrentTime)) == "01:02:03"; }));
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);
    // At least three, not exactly three: how many cycles fit in before the condition is looked at
    // is up to the event loop.
    EXPECT_TRUE(RunUntil([&] { return port->Sent().size() >= 3; }));
}

TEST_F(WindowTest, ClosingTheWindowWhileTalkingWritesNoLogLine) {
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);
    // Both paths are copied while the window exists; after the delete only the files on disk are
    // left to compare.
    const std::string dataLog = DataLogPath(), eventLog = EventLogPath();
    const auto dataLines = FileLines(dataLog).size();
    const auto eventLines = FileLines(eventLog).size();
    delete form;
    // Cleared so that the fixture is not left holding a pointer to the deleted window.
    form = nullptr;
    EXPECT_EQ(FileLines(dataLog).size(), dataLines);
    EXPECT_EQ(FileLines(eventLog).size(), eventLines);
}

// One setting: the configured text, the address the box must then show, and whether an error is
// expected.
struct AddressCase {
    const char* value;
    const char* shown;
    bool reported;
};

class ArduinoIPSetting : public AppTest, public ::testing::WithParamInterface<AddressCase> {
    // The address is read during start-up, so it has to be in the setup before the form is
    // created.
    void BeforeFormCreate() override { setup.Panel.ControllerAddress = GetParam().value; }
};

TEST_P(ArduinoIPSetting, IsTakenWhenDottedElseReportedAndDefaulted) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(Text(form->Box(TBox::TbxArduinoIP)), c.shown);
    // Asserted rather than expected because errors[0] is read below. A refused value gives exactly
    // one error, naming the variable and quoting the value so that stray blanks can be seen.
    ASSERT_EQ(errors.size(), c.reported ? 1u : 0u);
    if (c.reported) {
        EXPECT_NE(errors[0].find(ArduinoIPVariable), std::string::npos);
        EXPECT_NE(errors[0].find(std::string("\"") + c.value + "\""), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ArduinoIPSetting,
                         ::testing::Values(AddressCase{"127.0.0.5", "127.0.0.5", false},
                                           AddressCase{"localhost", "127.0.0.1", true},
                                           AddressCase{"127.0.0.256", "127.0.0.1", true},
                                           AddressCase{"127.0.0", "127.0.0.1", true},
                                           AddressCase{"127.0.0.1 ", "127.0.0.1", true},
                                           AddressCase{"", "127.0.0.1", true},
                                           // One host only: no broadcast, multicast or "any".
                                           AddressCase{"0.0.0.0", "127.0.0.1", true},
                                           AddressCase{"255.255.255.255", "127.0.0.1", true},
                                           AddressCase{"127.255.255.255", "127.0.0.1", true},
                                           AddressCase{"224.0.0.1", "127.0.0.1", true}));

TEST(DottedIPv4, OnlyFourDecimalPartsUpTo255) {
    for (const char* ok : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "127.100.0.99"})
        EXPECT_TRUE(IsDottedIPv4(ok)) << ok;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1..2.3", "a.b.c.d", "1.2.3.4 ",
                            "1.2.3.-4", "1234.1.1.1", "::1"})
        EXPECT_FALSE(IsDottedIPv4(bad)) << bad;
}

// A locale whose decimal separator is a comma must not leak into any text.
class CommaLocale : public AppTest {
    void BeforeFormCreate() override {
        // setlocale returns null and changes nothing when the locale is not installed. It is
        // called before the form exists so that start-up also runs under the comma locale.
        available = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }

protected:
    void TearDown() override {
        // The locale belongs to the whole process, so it is put back for the tests that run after
        // this one.
        std::setlocale(LC_ALL, "C");
        AppTest::TearDown();
    }
    bool available = false;
};

TEST_F(CommaLocale, FloatingValuesStillUseADot) {
    // Without the comma locale the checks would pass without proving anything, so the test is
    // skipped visibly instead.
    if (!available) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup generates it)";
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);
    StatusDatagram d;
    d.V24Raw = 255;
    d.Battery_mV = 12600;
    d.North = 140;
    d.South = 120;
    Tick({d});
    EXPECT_EQ(Text(form->Box(TBox::TbxV24Cal)), "32.373");
    EXPECT_EQ(Text(form->Box(TBox::TbxBatteryVoltage_Volt)), "12.600");
    // (140 - 120) / (140 + 120) = 0.0769, shown as 0.077.
    EXPECT_EQ(Text(form->Box(TBox::TbxPosNS)), "0.077");
    // The C library's own formatting is back on "." too.
    char buf[16];
    // snprintf takes its decimal separator from the current C locale, so a comma still in force
    // would give \"1,5\".
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
}

// The guard: an error ends the body, opens one dialog, and later errors while
// it is open are counted in it instead of stacking dialogs.
TEST_F(WindowTest, OneErrorDialogAtATimeCountsTheRest) {
    TErrorGuard& ErrorReport = form->Guard;
    // With a sink set, errors go to the test's list; clearing it sends them to the dialog this
    // test is about.
    ErrorReport.Sink = nullptr;
    form->show();
    bool after = false;
    Guarded([&] {
        throw RangeError("first");
        after = true;
    });
    EXPECT_FALSE(after);
    ASSERT_NE(ErrorReport.Dialog, nullptr);
    EXPECT_NE(ErrorReport.Dialog->text().toStdString().find("first"), std::string::npos);
    Guarded([] { throw InOutError(13, "second"); });
    Guarded([] { throw std::runtime_error("third"); });
    // The error that opened the dialog is not counted in SinceOpened, only the two after it; Total
    // counts all three.
    EXPECT_EQ(ErrorReport.SinceOpened, 2);
    EXPECT_EQ(ErrorReport.Total, 3);
    EXPECT_NE(ErrorReport.Dialog->text().toStdString().find("2 further error"), std::string::npos);
    // Counts visible message boxes among all top-level windows, so a second dialog that the guard
    // does not know of would be found too.
    int openBoxes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++openBoxes;
    EXPECT_EQ(openBoxes, 1);

    // "Go on" closes it; the next error opens a new one.
    QMessageBox* box = ErrorReport.Dialog;
    QAbstractButton* goOn = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Go on") goOn = b;
    ASSERT_NE(goOn, nullptr);
    goOn->click();
    // Lets pending events run, so that the closing is complete before the guard's pointer is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(ErrorReport.Dialog, nullptr);
    Guarded([] { throw RangeError("fourth"); });
    ASSERT_NE(ErrorReport.Dialog, nullptr);
    // The count belongs to one dialog and starts again at 0 for the new one, although three errors
    // came before.
    EXPECT_EQ(ErrorReport.SinceOpened, 0);
    // Closed here so that no open dialog is left for the next test.
    ErrorReport.Dialog->close();
    QCoreApplication::processEvents();
}

TEST_F(WindowTest, AHandlerErrorStopsAtItsStepAndTheWindowGoesOn) {
    // An out-of-range box stops "Change Parameters" before the file is written.
    const QColor ground = form->Box(TBox::TbxTMinDriveWidth)->palette().color(QPalette::Base);
    // 256 is refused while the parameters are being read, which comes before the file is written
    // and before StoreInEEPROM is set; the checks below rely on that order.
    SetBoxText(form->Box(TBox::TbxTMinDriveWidth), "256");
    form->Button(TButton::ButtChangeParameters)->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Parameters, Min"), std::string::npos) << errors[0];
    // The refused box is marked, and stays so until it holds a good value.
    EXPECT_TRUE(form->Marked(TBox::TbxTMinDriveWidth));
    EXPECT_NE(form->Box(TBox::TbxTMinDriveWidth)->palette().color(QPalette::Base), ground);
    EXPECT_FALSE(std::filesystem::exists(Panel().Paths().ParameterFileName));
    EXPECT_FALSE(Panel().Flags().StoreInEEPROM);
    Tick();  // the window keeps working
    EXPECT_EQ(errors.size(), 1u);
    SetBoxText(form->Box(TBox::TbxTMinDriveWidth), "12");
    // Setting the text from code does not make Qt emit editingFinished, so the signal that
    // rechecks the box is raised by hand.
    emit form->Box(TBox::TbxTMinDriveWidth)->editingFinished();
    EXPECT_FALSE(form->Marked(TBox::TbxTMinDriveWidth));
    EXPECT_EQ(form->Box(TBox::TbxTMinDriveWidth)->palette().color(QPalette::Base), ground);
}

}  // namespace

namespace {

// What is drawn lives in images; the paint events only show them, so a
// covered and exposed (or hidden and shown) window shows its marks again.
TEST_F(WindowTest, DrawingsSurviveRepaints) {
    form->show();
    TCompass compass;  // a compass of the test's own on the window's surface
    // Left 510, top 3 and size 330 put the centre at 510 + 165 = 675 and 3 + 165 = 168, the origin
    // used for the points below.
    compass.Init(&form->SurfaceCanvas(), 510, 3, 330);
    compass.PlotFilledBox(40, 60, 2, clFuchsia);
    form->Button(TButton::ButtRefresh)->click();
    // Compass y grows upwards and window y downwards, so the mark at (40, 60) is found at window
    // pixel (715, 108).
    const QPoint compassMark(675 + 40, 168 - 60);
    const QPoint gridPoint(2 + 5, 3 + 165);  // the time display's middle line, in window pixels
    // The first round looks at the window as drawn, the second after it was hidden and shown again
    // with nothing redrawn by the test.
    for (int round = 0; round < 2; ++round) {
        const QImage shown = form->grab().toImage();
        EXPECT_EQ(shown.pixelColor(compassMark), QColor(255, 0, 255)) << "round " << round;
        EXPECT_EQ(shown.pixelColor(gridPoint), QColor(255, 255, 255)) << "round " << round;
        EXPECT_EQ(shown.pixelColor(675, 168 - 32), QColor(0, 119, 0)) << "round " << round;  // a ring
        form->hide();
        QCoreApplication::processEvents();
        form->show();
        form->repaint();
    }
}

// A read-only box draws its frame once and keeps it for its next texts; a
// new palette (a refused value marked) or a new size draws it again, and
// the text is drawn over it each time.
TEST(EditBox, AReadOnlyBoxKeepsItsFrameUntilItsPaletteOrSizeChanges) {
    TestApplication();
    TEditBox box(QStringLiteral("12"), Qt::white);
    box.setReadOnly(true);
    box.resize(80, 22);
    // Samples the middle row of the 22 pixel high box. At x = 70 the pixel lies to the right of
    // these short texts, so it shows the background and not a glyph.
    const auto inside = [&](int x) { return box.grab().toImage().pixelColor(x, 11); };
    const QColor base = box.palette().color(QPalette::Base);
    EXPECT_EQ(inside(70), base);
    // Kept for comparison: a box that reused its whole picture, text included, would still look
    // like this after setText.
    const QImage twelve = box.grab().toImage();
    box.setText(QStringLiteral("345"));
    EXPECT_NE(box.grab().toImage(), twelve) << "the new text is drawn";
    EXPECT_EQ(inside(70), base);

    const QColor refused(255, 190, 190);
    // The last argument is the normal background, which is given back when the mark is removed
    // with false.
    MarkRefused(&box, true, base);
    EXPECT_EQ(inside(70), refused);
    // A text change alone must not bring back the frame from before the mark.
    box.setText(QStringLiteral("6"));
    EXPECT_EQ(inside(70), refused);
    MarkRefused(&box, false, base);
    EXPECT_EQ(inside(70), base);

    box.resize(140, 22);
    // x = 130 lies beyond the old width of 80, so a frame kept from before the resize could not
    // cover it; 139 is the last column of the new width.
    EXPECT_EQ(inside(130), base) << "the frame drawn again at the new width";
    EXPECT_NE(box.grab().toImage().pixelColor(139, 11), base) << "its right edge where the box now ends";
}

}  // namespace
