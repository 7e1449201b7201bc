// The window from the keyboard and for assistive tools: Tab follows the
// screen group by group, the focus shows plainly, Enter presses a focused
// button and enters the comment, every control has a name. All through the
// real window, offscreen, with real key events.
#include "app_fixture.h"

#include <QAccessible>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <initializer_list>
#include <map>
#include <set>

using namespace vantorel;

namespace {

class KeyboardTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        form->show();
        QApplication::setActiveWindow(form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }

    // The group box a control sits in.
    TGroupBox* GroupOf(QWidget* w) const {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* g = dynamic_cast<TGroupBox*>(p)) return g;
        return nullptr;
    }

    // The controls a keyboard user stops at, as the widgets say: every
    // enabled control that takes focus from Tab.
    std::set<QWidget*> TabStops() const {
        std::set<QWidget*> out;
        for (QWidget* w : form->Page()->findChildren<QWidget*>())
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(form))
                out.insert(w);
        return out;
    }

    // Presses Tab (or Shift+Tab) until the focus comes back to where it
    // started; returns the controls in the order they got the focus.
    std::vector<QWidget*> TabRound(QWidget* start, bool backwards = false) {
        start->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> seen{QApplication::focusWidget()};
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget* focused = QApplication::focusWidget();
            if (focused == seen.front()) break;
            seen.push_back(focused);
        }
        return seen;
    }

    static std::string Name(QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name).toStdString() : std::string();
    }
};

// Every control that takes the keyboard is reached once a round; the groups
// come in reading order (rows of groups from the top, each row from the
// left) and are never left and come back to; inside a group the focus goes
// down or right, never back up and to the left. Shift+Tab runs the same
// round backwards.
TEST_F(KeyboardTest, TabFollowsTheScreenGroupByGroup) {
    const std::vector<QWidget*> round = TabRound(form->CheckBox(TCheck::CbxShowTdiff));
    const std::set<QWidget*> stops = TabStops();
    EXPECT_EQ(std::set<QWidget*>(round.begin(), round.end()), stops);
    EXPECT_EQ(round.size(), stops.size()) << "each control once";
    for (QWidget* w : std::initializer_list<QWidget*>{form->Box(TBox::TbxAverageFactor_Percent),
                                                      form->Box(TBox::TbxCompassScale), form->Box(TBox::TbxComment),
                                                      form->CheckBox(TCheck::CbxTalk)})
        EXPECT_EQ(stops.count(w), 1u) << Name(w) << " is reached";
    for (QWidget* w : std::initializer_list<QWidget*>{form->Box(TBox::TbxStatus), form->Box(TBox::TbxArduinoIP),
                                                      form->Box(TBox::TbxCurrentTime), form->Memo()})
        EXPECT_EQ(stops.count(w), 0u) << Name(w) << " shows only";

    // Reading order of the groups, from their places on the page.
    auto readingOrder = [](TGroupBox* a, TGroupBox* b) {
        const QPoint pa = a->pos(), pb = b->pos();
        if (std::abs(pa.y() - pb.y()) > 10) return pa.y() < pb.y();
        return pa.x() < pb.x();
    };
    std::vector<TGroupBox*> groups;
    for (QWidget* w : round) {
        TGroupBox* g = GroupOf(w);
        ASSERT_NE(g, nullptr) << Name(w) << " is in a group";
        if (groups.empty() || groups.back() != g) {
            EXPECT_EQ(std::count(groups.begin(), groups.end(), g), 0)
                << "the focus came back to " << g->Caption().toStdString();
            if (!groups.empty()) {
                EXPECT_TRUE(readingOrder(groups.back(), g))
                    << g->Caption().toStdString() << " after " << groups.back()->Caption().toStdString();
            }
            groups.push_back(g);
        }
    }
    EXPECT_EQ(groups.size(), 8u) << "every group has a control of the keyboard's";
    EXPECT_EQ(round.front(), form->CheckBox(TCheck::CbxShowTdiff));
    for (std::size_t i = 1; i < round.size(); ++i) {
        QWidget *a = round[i - 1], *b = round[i];
        if (GroupOf(a) != GroupOf(b)) continue;
        const QRect ra = a->geometry(), rb = b->geometry();
        const bool down = rb.top() > ra.top() - 8;
        const bool nextColumn = rb.left() > ra.left();
        EXPECT_TRUE(down || nextColumn) << Name(b) << " after " << Name(a) << " goes back up and left";
        if (std::abs(rb.top() - ra.top()) <= 8 && rb.left() < ra.left() && rb.top() <= ra.bottom())
            ADD_FAILURE() << Name(b) << " after " << Name(a) << " goes left on the same row";
    }

    std::vector<QWidget*> back = TabRound(form->CheckBox(TCheck::CbxShowTdiff), true);
    ASSERT_EQ(back.size(), round.size());
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(back, round);
}

// The focused control has a ring of its own colour around it, on every
// group's background; it follows Tab and goes when the focus leaves.
TEST_F(KeyboardTest, TheFocusIsPlainlyVisible) {
    const QColor ring = QColor::fromRgb(TFocusFrame::Ring);
    auto* frame = dynamic_cast<TFocusFrame*>(form->Page()->findChild<QWidget*>(QStringLiteral("FocusFrame")));
    ASSERT_NE(frame, nullptr);
    std::map<TGroupBox*, int> checked;
    for (QWidget* w : TabRound(form->CheckBox(TCheck::CbxShowTdiff))) {
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), w);
        EXPECT_EQ(frame->Target(), w);
        ASSERT_TRUE(frame->isVisible()) << Name(w);
        // The window as the screen shows it: a ring on all four sides, just
        // outside the control.
        const QImage shown = form->grab().toImage();
        const QRect r(w->mapTo(form, QPoint(0, 0)), w->size());
        const int d = TFocusFrame::Width - 1;  // inside the ring's black edge
        const QPoint sides[] = {{r.center().x(), r.top() - d},
                                {r.center().x(), r.bottom() + d},
                                {r.left() - d, r.center().y()},
                                {r.right() + d, r.center().y()}};
        for (const QPoint& p : sides)
            EXPECT_EQ(shown.pixelColor(p), ring) << Name(w) << " at " << p.x() << "," << p.y();
        ++checked[GroupOf(w)];
    }
    EXPECT_EQ(checked.size(), 8u) << "on every group's background";

    // The focus leaves the controls: no ring is left behind.
    QApplication::focusWidget()->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    const QImage shown = form->grab().toImage();
    int ringPixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixelColor(x, y) == ring) ++ringPixels;
    EXPECT_EQ(ringPixels, 0);
}

// Enter on a focused button presses it, as Space does, for every button;
// Enter on the comment box enters the comment into the data log.
TEST_F(KeyboardTest, EnterPressesAFocusedButtonAndEntersTheComment) {
    for (QPushButton* b : form->Page()->findChildren<QPushButton*>()) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QSignalSpy clicked(b, &QPushButton::clicked);
            b->setFocus(Qt::TabFocusReason);
            QTest::keyClick(b, key);
            EXPECT_EQ(clicked.count(), 1) << b->text().toStdString() << ", key " << key;
        }
        errors.clear();  // what the buttons did is not this test's business
    }

    form->Box(TBox::TbxComment)->setFocus(Qt::TabFocusReason);
    form->Box(TBox::TbxComment)->selectAll();
    QTest::keyClicks(form->Box(TBox::TbxComment), "bob touched the floor");
    const std::size_t before = DataLog().size();
    QTest::keyClick(form->Box(TBox::TbxComment), Qt::Key_Return);
    const auto lines = DataLog();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find("bob touched the floor"), std::string::npos) << lines.back();
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Every control, lamp and group has a name an assistive tool reads out: a
// button's or check box's caption, else the label it stands by; no two in
// one group share a name; the hint is the description.
TEST_F(KeyboardTest, EveryControlHasAnAccessibleName) {
    std::map<QWidget*, std::set<std::string>> namesIn;
    int named = 0;
    for (QWidget* w : form->Page()->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QPlainTextEdit*>(w) || dynamic_cast<TPaintBox*>(w) ||
                             dynamic_cast<TGroupBox*>(w);
        const bool lamp = qobject_cast<QLabel*>(w) && w->size() == QSize(10, 10);
        if (!control && !lamp) continue;
        const std::string name = Name(w);
        EXPECT_FALSE(QString::fromStdString(name).trimmed().isEmpty())
            << w->metaObject()->className() << " at " << w->x() << "," << w->y() << " has no name";
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            EXPECT_NE(name.find(b->text().toStdString()), std::string::npos) << name << " names its caption";
        }
        EXPECT_TRUE(namesIn[w->parentWidget()].insert(name).second) << name << " twice in one group";
        if (!w->toolTip().isEmpty()) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            EXPECT_EQ(a->text(QAccessible::Description), w->toolTip()) << name;
        }
        ++named;
    }
    EXPECT_GT(named, 100);
    const std::vector<std::pair<QWidget*, const char*>> some = {
        {form->Group(TGroup::GbxParameters), "Parameters"},
        {form->Box(TBox::TbxTStartLookForCenter), "StartLook Center"},
        {form->Button(TButton::ButtChangeParameters), "Change Parameters"},
        {form->CheckBox(TCheck::CbxPlotRim_2), "Plot Rim_2"},
        {form->Box(TBox::TbxAverageFactor_Percent), "Average %"},
        {form->LampLabel(TLamp::LblStatusHaveSync), "Sync"},
        {form->CheckBox(TCheck::CbxTalk), "Talk"},
        {form->Box(TBox::TbxCompassScale), "Scale"}};
    for (const auto& [w, name] : some) EXPECT_EQ(Name(w), name);
}

// The window on a screen smaller than its page (1024 x 768 with a window
// manager's frame and title): as large as fits, with the scroll bar that
// then shows; every control comes into view when Tab reaches it, and every
// other one by scrolling.
TEST_F(KeyboardTest, EveryControlIsReachableOnA1024x768Screen) {
    const QSize page(1076, 633);
    const int bar = ScrollBarExtent();
    struct Case {
        QSize screen, expected;
    };
    const Case cases[] = {
        {{1920, 1080}, page},                     // fits: as it always was
        {{1076, 633}, page},                      // just fits
        {{1024, 768}, {1024 - 16, 633 + bar}},    // narrower: a horizontal bar below the page
        {{1280, 600}, {1076 + bar, 600 - 48}},    // lower: a vertical bar beside it
        {{800, 600}, {800 - 16, 600 - 48}},       // both
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitWindow(page, c.screen, bar), c.expected) << c.screen.width() << "x" << c.screen.height();

    form->resize(FitWindow(page, QSize(1024, 768), bar));
    QCoreApplication::processEvents();
    QWidget* viewport = form->Scroll()->viewport();
    EXPECT_EQ(viewport->width(), 1024 - 16);
    EXPECT_EQ(viewport->height(), 633) << "no vertical scrolling needed";
    EXPECT_EQ(form->Scroll()->horizontalScrollBar()->maximum(), 1076 - viewport->width());
    auto inView = [&](QWidget* w) {
        return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint(0, 0)), w->size()));
    };
    // From the keyboard: the page scrolls to the control that Tab reaches.
    int outOfView = 0;
    for (QWidget* w : TabRound(form->CheckBox(TCheck::CbxShowTdiff))) {
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), w);
        EXPECT_TRUE(inView(w)) << Name(w) << " is out of view when it has the focus";
    }
    // With the scroll bar: every control, lamp and display.
    for (QWidget* w : form->Page()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form) || w->objectName() == QStringLiteral("FocusFrame")) continue;
        if (!inView(w)) ++outOfView;
        // The bars where they show the whole widget.
        const QRect r(w->mapTo(form->Page(), QPoint(0, 0)), w->size());
        QScrollBar* across = form->Scroll()->horizontalScrollBar();
        QScrollBar* down = form->Scroll()->verticalScrollBar();
        across->setValue(std::min(r.left(), std::max(0, r.right() + 1 - viewport->width())));
        down->setValue(std::min(r.top(), std::max(0, r.bottom() + 1 - viewport->height())));
        EXPECT_TRUE(inView(w)) << w->metaObject()->className() << " " << Name(w);
    }
    EXPECT_GT(outOfView, 0) << "some controls start out of view, or the test shows nothing";
}

// The program's own window on this test's screen (the offscreen screen,
// smaller than the page) is no larger than the screen.
TEST_F(KeyboardTest, TheProgramsWindowFitsItsScreen) {
    WindowSetup second;
    second.Panel.Folders.ExeDir = dir + "/second/";
    std::filesystem::create_directories(second.Panel.Folders.ExeDir);
    second.ErrorSink = [this](const std::string& text) { errors.push_back(text); };
    second.Panel.ControllerAddress = "127.0.0.1";
    second.Panel.Port = std::make_unique<TMemoryPort>();
    std::unique_ptr<TFrmMain> window(CreateMainWindow(std::move(second)));
    const QRect available = window->screen()->availableGeometry();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_LE(window->width(), available.width());
    EXPECT_LE(window->height(), available.height());
    EXPECT_TRUE(available.contains(window->geometry())) << "placed on the screen";
    if (available.width() < 1076) {
        EXPECT_TRUE(window->Scroll()->horizontalScrollBar()->isVisible());
    }
}

}  // namespace
