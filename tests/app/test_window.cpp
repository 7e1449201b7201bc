#include "app_fixture.h"

#include "u_errors.h"
#include "u_numstrings.h"

#include <QMessageBox>

#include <clocale>

namespace {

TEST(WindowBuilt, ControlsStartWithTheirInitialTextsAndStates) {
    TestApplication();
    TFrmMain window;  // built, FormCreate not yet run
    const std::vector<std::pair<QLineEdit*, const char*>> texts = {
        {window.TbxTStartLookForCenter, "18000"}, {window.TbxTMissedCenter, "22000"},
        {window.TbxTStartLookForRim_1, "4000"},   {window.TbxTMissedRim_1, "5500"},
        {window.TbxTStartLookForRim_2, "4000"},   {window.TbxTMissedRim_2, "5500"},
        {window.TbxTMinDriveWidth, "11"},         {window.TbxMaxDriveWidth, "50"},
        {window.TbxTDrivePosition, "600"},        {window.TbxRimCoilRadius_mm, "150"},
        {window.TbxSetPoint_Amplitude_mm, "230"}, {window.TbxCurrentTime, "12:23:45"},
        {window.TbxCompassScale, "450"},          {window.TbxAverageFactor_Percent, "20"},
        {window.TbxComment, "Comment"},           {window.TbxLogFileName, "LogFileName"},
        {window.TbxOutMessageLength, " Len"},     {window.TbxArduinoIP, "ArduinoIP"},
        {window.TbxTPassRim_2, "12000"},          {window.TbxAdcCenter, "----"},
        {window.TbxSouth, ""},                    {window.TbxLastCleared, ""}};
    for (const auto& [box, text] : texts) EXPECT_EQ(BoxText(box), text) << box->toolTip().toStdString();

    EXPECT_TRUE(window.CbxPersistence->isChecked());
    EXPECT_TRUE(window.CbxEnableDrive->isChecked());
    for (QCheckBox* b : {window.CbxShowTdiff, window.CbxShowAC, window.CbxShowARim, window.CbxShowWidthDrive,
                         window.CbxShowPrecessionAngle, window.CbxShowShortAxis})
        EXPECT_TRUE(b->isChecked());
    for (QCheckBox* b : {window.CbxTalk, window.CbxEnlarge, window.CbxMemo, window.CbxHoldPower,
                         window.CbxChargeBattery, window.CbxCalibrateHallSensors, window.CbxPlotRim_1,
                         window.CbxPlotRim_2, window.CbxForceMaximumDriveWidth, window.CbxForceMinimumDriveWidth})
        EXPECT_FALSE(b->isChecked());
    // Initial states run no handler: the panel holds the boxes' own states,
    // nothing logged.
    for (int i = 0; i < CheckCount; ++i)
        EXPECT_EQ(window.Panel().Checked(static_cast<TCheck>(i)), InitiallyChecked(static_cast<TCheck>(i)));
    EXPECT_TRUE(window.Panel().Logs().LogFileName.empty());
    // The window-less view starts from the same states and operator texts.
    for (int i = 0; i < CheckCount; ++i) {
        const auto check = static_cast<TCheck>(i);
        EXPECT_EQ(window.Checked(check), InitiallyChecked(check)) << CheckName(check);
    }
    for (TBox box : {TBox::TbxAverageFactor_Percent, TBox::TbxCompassScale, TBox::TbxComment})
        EXPECT_EQ(window.BoxText(box), InitialBoxText(box)) << BoxName(box);

    for (QLabel* lamp : {window.LblStatusCenterSeen, window.LblStatusGeneralError, window.LblStatusBit10,
                         window.LblStatusBit14}) {
        EXPECT_EQ(LampColor(lamp), clLime);
        EXPECT_EQ(lamp->geometry().size(), QSize(10, 10));
    }
    EXPECT_EQ(window.geometry(), QRect(842, 27, 1076, 633));
    EXPECT_EQ(window.LinGraph->geometry(), QRect(2, 3, 511, 331));
    EXPECT_EQ(window.GbxCommunication->geometry(), QRect(715, 516, 358, 115));
    const std::vector<std::pair<TGroupBox*, const char*>> groups = {
        {window.GbxTimeDisplay, "Time Display"}, {window.GbxCompass, "Compass"},
        {window.GbxParameters, "Parameters"},    {window.GbxStatus, "Status"},
        {window.GbxHallSensors, "Hall Sensors"}, {window.GroupBox1, "Power"},
        {window.GbxCommunication, "Communication"}, {window.GbxGeneral, "General"}};
    for (const auto& [group, caption] : groups) EXPECT_EQ(group->Caption().toStdString(), caption);
    EXPECT_EQ(window.TimerSend->interval(), 100);
    EXPECT_TRUE(window.TbxStatus->isReadOnly());
    EXPECT_EQ(window.TbxStatus->focusPolicy(), Qt::ClickFocus);  // read-only boxes leave the tab order
    EXPECT_FALSE(window.TbxComment->isReadOnly());
    EXPECT_EQ(window.CbxTalk->toolTip().toStdString(), "Enable Communication with Bob Control Electronics");
}

class WindowTest : public AppTest {};

TEST_F(WindowTest, StartUpSetsCaptionAddressAndShowsTheSetInForce) {
    EXPECT_EQ(form->windowTitle().toStdString(), "Vantorel v 2023-09-04");
    EXPECT_EQ(Panel().Paths().ExeDir, exeDir);
    EXPECT_EQ(Panel().Paths().ParameterFileName, exeDir + "Parameters.txt");
    EXPECT_EQ(Text(form->TbxArduinoIP), "127.0.0.1");
    EXPECT_TRUE(Panel().Checked(TCheck::CbxPersistence));
    EXPECT_EQ(Panel().Compass().C_Form, nullptr);  // nothing drawn before Talk or Clear
    // Without a parameter file the boxes show the start values that are sent.
    EXPECT_EQ(Text(form->TbxTStartLookForCenter), " 18000");
    EXPECT_EQ(Text(form->TbxTStartLookForRim_2), " 15000");
    EXPECT_EQ(Text(form->TbxTDrivePosition), "   700");
    EXPECT_EQ(Text(form->TbxTMinDriveWidth), "  10");
    EXPECT_EQ(Text(form->TbxMaxDriveWidth), "  40");
    EXPECT_EQ(Panel().Parameters(), DefaultParameters);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WindowTest, TickRenewsTheClockAndNothingElseWhileNotTalking) {
    now = ClockReading{2023, 9, 4, 9, 5, 7, 42};
    const std::string outCount = Text(form->TbxOutMessageCount);
    form->TimerSendTimer();
    EXPECT_EQ(Text(form->TbxCurrentTime), "09:05:07");
    EXPECT_EQ(Text(form->TbxOutMessageCount), outCount);
    EXPECT_EQ(Text(form->TbxOutMessage), "OutMessage");
    EXPECT_EQ(Panel().Link().OutCount, 0);
    EXPECT_TRUE(port->Sent().empty());
    now = ClockReading{2023, 9, 4, 9, 5, 8, 0};
    form->TimerSendTimer();
    EXPECT_EQ(Text(form->TbxCurrentTime), "09:05:08");
}

// The started timer runs the cycle by itself from the event loop: the clock
// box follows the clock, and while talking commands go out.
TEST_F(WindowTest, TheStartedTimerRunsTheCycleFromTheEventLoop) {
    form->TimerSend->start();
    now = ClockReading{2023, 9, 4, 1, 2, 3, 0};
    EXPECT_TRUE(RunUntil([&] { return Text(form->TbxCurrentTime) == "01:02:03"; }));
    form->CbxTalk->setChecked(true);
    EXPECT_TRUE(RunUntil([&] { return port->Sent().size() >= 3; }));
}

TEST_F(WindowTest, ClosingTheWindowWhileTalkingWritesNoLogLine) {
    form->CbxTalk->setChecked(true);
    const std::string dataLog = DataLogPath(), eventLog = EventLogPath();
    const auto dataLines = FileLines(dataLog).size();
    const auto eventLines = FileLines(eventLog).size();
    delete form;
    form = nullptr;
    EXPECT_EQ(FileLines(dataLog).size(), dataLines);
    EXPECT_EQ(FileLines(eventLog).size(), eventLines);
}

struct AddressCase {
    const char* value;
    const char* shown;
    bool reported;
};

class ArduinoIPSetting : public AppTest, public ::testing::WithParamInterface<AddressCase> {
    void BeforeFormCreate() override { setup.ControllerAddress = GetParam().value; }
};

TEST_P(ArduinoIPSetting, IsTakenWhenDottedElseReportedAndDefaulted) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(Text(form->TbxArduinoIP), c.shown);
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
        available = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }

protected:
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        AppTest::TearDown();
    }
    bool available = false;
};

TEST_F(CommaLocale, FloatingValuesStillUseADot) {
    if (!available) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup generates it)";
    form->CbxTalk->setChecked(true);
    StatusDatagram d;
    d.V24Raw = 255;
    d.Battery_mV = 12600;
    d.North = 140;
    d.South = 120;
    Tick({d});
    EXPECT_EQ(Text(form->TbxV24Cal), "32.373");
    EXPECT_EQ(Text(form->TbxBatteryVoltage_Volt), "12.600");
    EXPECT_EQ(Text(form->TbxPosNS), "0.077");
    // The C library's own formatting is back on "." too.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
}

// The guard: an error ends the body, opens one dialog, and later errors while
// it is open are counted in it instead of stacking dialogs.
TEST_F(WindowTest, OneErrorDialogAtATimeCountsTheRest) {
    TErrorGuard& ErrorReport = form->Guard;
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
    EXPECT_EQ(ErrorReport.SinceOpened, 2);
    EXPECT_EQ(ErrorReport.Total, 3);
    EXPECT_NE(ErrorReport.Dialog->text().toStdString().find("2 further error"), std::string::npos);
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
    QCoreApplication::processEvents();
    EXPECT_EQ(ErrorReport.Dialog, nullptr);
    Guarded([] { throw RangeError("fourth"); });
    ASSERT_NE(ErrorReport.Dialog, nullptr);
    EXPECT_EQ(ErrorReport.SinceOpened, 0);
    ErrorReport.Dialog->close();
    QCoreApplication::processEvents();
}

TEST_F(WindowTest, AHandlerErrorStopsAtItsStepAndTheWindowGoesOn) {
    // An out-of-range box stops "Change Parameters" before the file is written.
    const QColor ground = form->TbxTMinDriveWidth->palette().color(QPalette::Base);
    SetBoxText(form->TbxTMinDriveWidth, "256");
    form->ButtChangeParameters->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Parameters, Min"), std::string::npos) << errors[0];
    // The refused box is marked, and stays so until it holds a good value.
    EXPECT_TRUE(form->Marked(TBox::TbxTMinDriveWidth));
    EXPECT_NE(form->TbxTMinDriveWidth->palette().color(QPalette::Base), ground);
    EXPECT_FALSE(std::filesystem::exists(Panel().Paths().ParameterFileName));
    EXPECT_FALSE(Panel().Flags().StoreInEEPROM);
    Tick();  // the window keeps working
    EXPECT_EQ(errors.size(), 1u);
    SetBoxText(form->TbxTMinDriveWidth, "12");
    emit form->TbxTMinDriveWidth->editingFinished();
    EXPECT_FALSE(form->Marked(TBox::TbxTMinDriveWidth));
    EXPECT_EQ(form->TbxTMinDriveWidth->palette().color(QPalette::Base), ground);
}

}  // namespace

namespace {

// What is drawn lives in images; the paint events only show them, so a
// covered and exposed (or hidden and shown) window shows its marks again.
TEST_F(WindowTest, DrawingsSurviveRepaints) {
    form->show();
    TCompass compass;  // a compass of the test's own on the window's surface
    compass.Init(&form->SurfaceCanvas(), 510, 3, 330);
    compass.PlotFilledBox(40, 60, 2, clFuchsia);
    form->ButtRefresh->click();
    const QPoint compassMark(675 + 40, 168 - 60);
    const QPoint gridPoint(2 + 5, 3 + 165);  // the time display's middle line, in window pixels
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

}  // namespace
