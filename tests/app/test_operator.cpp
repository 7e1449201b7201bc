// What an operator meets in the window: visible ticks, the error dialog's
// place and keys, where the window opens, the displays' borders, the memo's
// font and length, stale values.
#include "app_fixture.h"

#include "records/u_errors.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>

using namespace vantorel;

namespace {

class OperatorTest : public AppTest {};

bool Dark(QColor c) { return c.red() + c.green() + c.blue() < 200; }

// A ticked box shows a dark tick on its white box, whatever its caption's
// colour.
TEST_F(OperatorTest, TicksAreDarkOnTheWhiteBox) {
    form->show();
    for (int i = 0; i < CheckCount; ++i) {
        const auto check = static_cast<TCheck>(i);
        QCheckBox* box = form->CheckBox(check);
        SCOPED_TRACE(CheckName(check));
        const QSignalBlocker block(box);  // the look only, no handler
        box->setChecked(false);
        const QImage off = box->grab().toImage();
        box->setChecked(true);
        const QImage on = box->grab().toImage();
        ASSERT_EQ(off.size(), on.size());
        int changed = 0, dark = 0;
        for (int y = 0; y < std::min(on.height(), 20); ++y)
            for (int x = 0; x < std::min(on.width(), 20); ++x)
                if (on.pixel(x, y) != off.pixel(x, y)) {
                    ++changed;
                    if (Dark(on.pixelColor(x, y))) ++dark;
                }
        EXPECT_GE(changed, 5) << "ticking changes the box";
        EXPECT_GE(dark, 5) << "the tick is dark";
        box->setChecked(InitiallyChecked(check));
    }
}

// Both displays show a complete white border, with the time display's right
// edge beside the compass's left edge.
TEST_F(OperatorTest, BothDisplaysShowCompleteWhiteBorders) {
    form->show();
    form->Button(TButton::ButtRefresh)->click();
    form->Button(TButton::ButtClear)->click();
    QCoreApplication::processEvents();
    const QImage shown = form->grab().toImage();
    const QColor white(255, 255, 255);
    const int timeLeft = 2, timeTop = 3, timeRight = 2 + 510, timeBottom = 3 + 330;
    const int compassLeft = CompassLeft, compassRight = CompassLeft + CompassSize, compassBottom = 3 + 330;
    for (int y = timeTop; y <= timeBottom; ++y) {
        ASSERT_EQ(shown.pixelColor(timeLeft, y), white) << "time display left, y " << y;
        ASSERT_EQ(shown.pixelColor(timeRight, y), white) << "time display right, y " << y;
        ASSERT_EQ(shown.pixelColor(compassLeft, y), white) << "compass left, y " << y;
        ASSERT_EQ(shown.pixelColor(compassRight, y), white) << "compass right, y " << y;
    }
    for (int x = timeLeft; x <= timeRight; ++x) {
        ASSERT_EQ(shown.pixelColor(x, timeTop), white) << "time display top, x " << x;
        ASSERT_EQ(shown.pixelColor(x, timeBottom), white) << "time display bottom, x " << x;
    }
    for (int x = compassLeft; x <= compassRight; ++x) {
        ASSERT_EQ(shown.pixelColor(x, 3), white) << "compass top, x " << x;
        ASSERT_EQ(shown.pixelColor(x, compassBottom), white) << "compass bottom, x " << x;
    }
    EXPECT_LT(timeRight, compassLeft) << "side by side, not under one another";
}

TEST_F(OperatorTest, TheMemoIsFixedPitchAndKeepsItsLatestLines) {
    EXPECT_TRUE(QFontInfo(form->Memo()->font()).fixedPitch()) << form->Memo()->font().family().toStdString();
    EXPECT_EQ(form->Memo()->font().pixelSize(), 13);
    for (int i = 0; i < MemoLineLimit + 200; ++i) form->AppendMemoLine("line " + std::to_string(i));
    EXPECT_LE(form->Memo()->document()->blockCount(), MemoLineLimit);
    EXPECT_EQ(form->Memo()->document()->lastBlock().text().toStdString(),
              "line " + std::to_string(MemoLineLimit + 199));
}

TEST(WindowPlace, TheFixedPlaceWhenItFitsElseCentred) {
    const QRect wanted(842, 27, 1076, 633);
    struct Case {
        const char* what;
        QRect available;
        QPoint placed;
    };
    const Case cases[] = {
        {"full HD", QRect(0, 0, 1920, 1080), QPoint(842, 27)},
        {"full HD below a panel", QRect(0, 27, 1920, 1053), QPoint(842, 27)},
        {"1366 x 768", QRect(0, 0, 1366, 768), QPoint(145, 67)},
        {"second screen on the right", QRect(1920, 0, 1280, 1024), QPoint(1920 + 102, 195)},
        {"smaller than the window", QRect(0, 0, 800, 600), QPoint(0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceWindow(wanted, c.available), c.placed) << c.what;
        const QRect at(PlaceWindow(wanted, c.available), wanted.size());
        if (c.available.width() >= wanted.width() && c.available.height() >= wanted.height()) {
            EXPECT_TRUE(c.available.contains(at)) << c.what;
        }
    }
}

// The error dialog belongs to the main window; start-up errors wait for it.
class StartUpErrorTest : public AppTest {
    void BeforeFormCreate() override {
        setup.ErrorSink = nullptr;  // the real dialog
        setup.Panel.ControllerAddress = "pendulum.local";
    }

protected:
    void TearDown() override {
        if (form->Guard.Dialog) form->Guard.Dialog->close();
        QCoreApplication::processEvents();
        AppTest::TearDown();
    }
};

TEST_F(StartUpErrorTest, StartUpErrorsOpenOnTheShownWindowAndEscMeansGoOn) {
    TErrorGuard& ErrorReport = form->Guard;
    EXPECT_EQ(ErrorReport.Dialog, nullptr) << "no dialog before the window";
    ASSERT_EQ(ErrorReport.Pending.size(), 1u);
    form->show();
    // Once the window is on the screen.
    ASSERT_TRUE(RunUntil([&] { return ErrorReport.Dialog != nullptr; }, 10000));
    EXPECT_EQ(ErrorReport.Dialog->parentWidget(), form);
    EXPECT_NE(ErrorReport.Dialog->text().toStdString().find(ArduinoIPVariable), std::string::npos);

    // Errors counted while it is open go to the event log too.
    Guarded([] { throw RangeError("second trouble"); });
    EXPECT_EQ(ErrorReport.SinceOpened, 1);
    EXPECT_EQ(Entries(EventLog(), true).back(), "Error: Range check error: second trouble");

    // Esc is "Go on".
    QString clicked;
    QMessageBox* box = ErrorReport.Dialog;
    QObject::connect(box, &QDialog::finished, [&] {
        if (box->clickedButton()) clicked = box->clickedButton()->text();
    });
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &esc);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.toStdString(), "Go on");
    EXPECT_EQ(ErrorReport.Dialog, nullptr);
}

TEST_F(StartUpErrorTest, ClosingTheMainWindowEndsTheProgramWhateverDialogIsOpen) {
    TErrorGuard& ErrorReport = form->Guard;
    form->show();
    ASSERT_TRUE(RunUntil([&] { return ErrorReport.Dialog != nullptr; }, 10000));
    QTimer::singleShot(0, form, [this] { form->close(); });
    QTimer guard;  // only a guard against a program that never ends
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    EXPECT_EQ(QApplication::exec(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(ErrorReport.Dialog, nullptr);
}

// Average % is taken when editing ends: typed a key at a time, "300" opens
// no dialog and takes nothing half typed; Enter then refuses it once, the
// box is marked, and a good value typed over it is taken.
TEST_F(OperatorTest, AverageIsTakenWhenEditingEndsNotWhileTyping) {
    form->show();
    QLineEdit* box = form->Box(TBox::TbxAverageFactor_Percent);
    box->setFocus();
    box->selectAll();
    for (const char* key : {"3", "0", "0"}) {
        QKeyEvent press(QEvent::KeyPress, key[0], Qt::NoModifier, QString::fromLatin1(key));
        QCoreApplication::sendEvent(box, &press);
        EXPECT_TRUE(errors.empty()) << "a dialog while typing";
        EXPECT_DOUBLE_EQ(Panel().Settings().AvFactor, 0.2) << "taken half typed";
    }
    EXPECT_EQ(Text(box), "300");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &enter);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Hall Sensors, Average %"), std::string::npos) << errors[0];
    EXPECT_TRUE(form->Marked(TBox::TbxAverageFactor_Percent));
    box->selectAll();
    QKeyEvent five(QEvent::KeyPress, '5', Qt::NoModifier, QStringLiteral("5"));
    QCoreApplication::sendEvent(box, &five);
    QCoreApplication::sendEvent(box, &enter);
    EXPECT_DOUBLE_EQ(Panel().Settings().AvFactor, 0.05);
    EXPECT_FALSE(form->Marked(TBox::TbxAverageFactor_Percent));
    EXPECT_EQ(errors.size(), 1u);
}

// When the controller falls silent the values are marked stale, with one
// notice each way, and the window's title leads with it: the title bar shows
// it on a screen too small for the page's red mark. A replay's title keeps
// what it says of the replay.
TEST_F(OperatorTest, StaleValuesAreDimmedAndMarked) {
    form->show();
    const QString title = form->windowTitle();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Vantorel v"))) << title.toStdString();
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);
    Tick();
    ASSERT_EQ(port->Sent().size(), 1u);
    const QColor live = form->Box(TBox::TbxNorth)->palette().color(QPalette::Text);
    for (int i = 0; i < SilentAfterCycles; ++i) Tick();
    EXPECT_TRUE(form->Stale());
    EXPECT_FALSE(form->LblStale()->isHidden());
    EXPECT_NE(form->Box(TBox::TbxNorth)->palette().color(QPalette::Text), live);
    EXPECT_EQ(form->Memo()->document()->lastBlock().text().toStdString(), "No reply from controller");
    EXPECT_EQ(form->windowTitle(), SilentTitle + title);
    form->SetTitle("Vantorel - replaying x.rec");
    EXPECT_EQ(form->windowTitle().toStdString(), "NO REPLY FROM CONTROLLER - Vantorel - replaying x.rec");
    form->SetTitle(title.toStdString());
    Tick({StatusDatagram{}});
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_FALSE(form->Stale());
    EXPECT_TRUE(form->LblStale()->isHidden());
    EXPECT_EQ(form->Box(TBox::TbxNorth)->palette().color(QPalette::Text), live);
    EXPECT_EQ(form->Memo()->document()->lastBlock().text().toStdString(), "Controller answers again");
}

}  // namespace
