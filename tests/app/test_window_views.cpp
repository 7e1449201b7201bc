// What the window itself does with what the core tells it: lamps and boxes
// as widgets, the memo that follows its latest line, the compass on the
// window's surface, the time display's image, text typed into a box, and
// failures shown in one dialog at a time. The behaviour behind them is
// tested on the core (tests/core).
#include "app_fixture.h"

#include <QMessageBox>
#include <QTextCursor>

using namespace vantorel;

namespace {

class WindowViewTest : public AppTest {
protected:
    void TalkOn() {
        form->CheckBox(TCheck::CbxTalk)->setChecked(true);
        Tick();
    }
};

TEST_F(WindowViewTest, TheStatusShowsInTheBoxesAndLampsOfTheWindow) {
    TalkOn();
    StatusDatagram d;
    d.Status = 0x8000 | 0x4C00 | 0x0001;  // bits 10, 11 and 14 are not in use
    d.Battery_mV = 12600;
    Tick({d});
    EXPECT_EQ(Text(form->Box(TBox::TbxStatus)), " 52225");
    EXPECT_EQ(Text(form->Box(TBox::TbxBatteryVoltage_Volt)), "12.600");
    EXPECT_EQ(LampColor(form->LampLabel(TLamp::LblStatusGeneralError)), clRed);
    EXPECT_EQ(LampColor(form->LampLabel(TLamp::LblStatusCenterSeen)), clRed);
    EXPECT_EQ(LampColor(form->LampLabel(TLamp::LblStatusCenterMissed)), clLime);
    for (TLamp unused : {TLamp::LblStatusBit10, TLamp::LblStatusBit11, TLamp::LblStatusBit14})
        EXPECT_EQ(LampColor(form->LampLabel(unused)), clLime) << LampName(unused);
}

TEST_F(WindowViewTest, TheMemoFollowsItsLatestLine) {
    TalkOn();
    form->CheckBox(TCheck::CbxMemo)->setChecked(true);
    for (std::uint16_t t : {300, 1300, 2300}) {
        StatusDatagram d;
        d.Status = 0x0001;
        d.TPassCenter = t;
        Tick({d});
    }
    EXPECT_TRUE(form->Memo()->toPlainText().endsWith(QStringLiteral("  2300  1000 ")));
    EXPECT_EQ(form->Memo()->textCursor().position(), form->Memo()->document()->characterCount() - 1);
}

// The compass draws on the window's own surface, where the window paints
// it from.
TEST_F(WindowViewTest, TheCompassDrawsOnTheWindowsSurface) {
    TalkOn();
    StatusDatagram d;
    d.North = 140;  // 20/260 x 450 = 34.6: 35 pixels north of the centre
    d.South = 120;
    Tick({d});
    const int cx = CompassLeft + 165, cy = CompassTop + 165;
    const QImage& s = form->Surface();
    EXPECT_EQ(s.pixel(cx - 1, cy - 35), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(cx + 1, cy - 35 - 1), qRgb(255, 255, 255));
    EXPECT_EQ(s.pixel(cx, cy - 35), qRgb(0, 0, 0));
}

TEST_F(WindowViewTest, RefreshFillsTheTimeDisplaysImage) {
    form->Button(TButton::ButtRefresh)->click();
    const QImage& img = form->LinGraph()->Image();
    ASSERT_EQ(img.size(), QSize(511, 331));  // the field's right and bottom edges included
    EXPECT_EQ(img.pixel(5, 165), qRgb(255, 255, 255));    // middle grid line
    EXPECT_EQ(img.pixel(30, 100), qRgb(0, 0, 0));         // black field
    EXPECT_EQ(img.pixel(510, 200), qRgb(255, 255, 255));  // right border
}

// Text typed into the comment box reaches the logs as the UTF-8 it was,
// cut by characters.
TEST_F(WindowViewTest, ACommentTypedInTheWindowReachesTheLogsWhole) {
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // 300 characters
    form->Box(TBox::TbxComment)->setText(QString::fromUtf8(accents.data(), static_cast<qsizetype>(accents.size())));
    form->Button(TButton::ButtEnterComment)->click();
    EXPECT_EQ(Entries(DataLog(), false).back(), "** " + accents.substr(0, 2 * 252));
    EXPECT_EQ(Entries(EventLog(), true).back(), accents.substr(0, 2 * 255));
    EXPECT_TRUE(errors.empty());
}

// A data log that cannot be written fails every cycle with a data line: one
// dialog shows the first failure and counts the later ones, and the cycles
// go on.
TEST_F(WindowViewTest, AFailingDataLogShowsOneDialogAndCountsTheRest) {
    TErrorGuard& guard = form->Guard;
    guard.Sink = nullptr;  // the real dialog, on the shown window
    form->show();
    TalkOn();
    std::filesystem::remove(DataLogPath());
    std::filesystem::create_directory(DataLogPath());
    const std::size_t sent = port->Sent().size();
    for (int i = 0; i < 3; ++i) Tick({StatusDatagram::At(0x0005, static_cast<std::uint16_t>(i), 0, 0)});
    Tick();
    ASSERT_NE(guard.Dialog, nullptr);
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++open;
    EXPECT_EQ(open, 1);
    EXPECT_NE(guard.FirstText.find(DataLogPath()), std::string::npos) << guard.FirstText;
    EXPECT_EQ(guard.SinceOpened, 2);  // later failures are counted, not stacked
    EXPECT_EQ(port->Sent().size(), sent + 1) << "the cycle without a data line sent its command";
    guard.Dialog->close();
    QCoreApplication::processEvents();
}

}  // namespace
