#include "app/u_main.h"

#include "app/u_precession_window.h"
#include "panel/u_parameters.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {

void SetBoxText(QLineEdit* box, std::string_view text) {
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (box->text() == t) return;
    box->setText(t);
    box->setCursorPosition(0);  // a long text shows its beginning
}

std::string BoxText(const QLineEdit* box) { return box->text().toUtf8().toStdString(); }

TFrmMain::TFrmMain(WindowSetup Setup) : setup_(std::move(Setup)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    c_.Build(*this);
#define VANTOREL_MAP_ITEM(name) boxes_[static_cast<int>(TBox::name)] = c_.name;
    VANTOREL_BOXES(VANTOREL_MAP_ITEM)
#undef VANTOREL_MAP_ITEM
#define VANTOREL_MAP_ITEM(name) lamps_[static_cast<int>(TLamp::name)] = c_.name;
    VANTOREL_LAMPS(VANTOREL_MAP_ITEM)
#undef VANTOREL_MAP_ITEM
#define VANTOREL_MAP_ITEM(name) checks_[static_cast<int>(TCheck::name)] = c_.name;
    VANTOREL_CHECKS(VANTOREL_MAP_ITEM)
#undef VANTOREL_MAP_ITEM
#define VANTOREL_MAP_ITEM(name) buttons_[static_cast<int>(TButton::name)] = c_.name;
    VANTOREL_BUTTONS(VANTOREL_MAP_ITEM)
#undef VANTOREL_MAP_ITEM
#define VANTOREL_MAP_ITEM(name) groups_[static_cast<int>(TGroup::name)] = c_.name;
    VANTOREL_GROUPS(VANTOREL_MAP_ITEM)
#undef VANTOREL_MAP_ITEM
    for (int i = 0; i < BoxCount; ++i) shown_[static_cast<std::size_t>(i)] = vantorel::BoxText(boxes_[static_cast<std::size_t>(i)]);
    setGeometry(842, 27, 1076, 633);
    Guard.Parent = this;
    Guard.Sink = setup_.ErrorSink;
    TPanelOptions& options = setup_.Panel;
    if (options.Folders.ExeDir.empty()) {
        // The folder byte for byte, or the user's when it cannot be written;
        // when none can be found, the window is not made.
        options.Folders = ChooseFolders(ProgramFolder());
    }
    options.View = this;
    if (options.Http) options.StatusFeed = &statusFeed_;
    panel_ = std::make_unique<TPanel>(std::move(options));
    // Errors counted while the dialog is open are kept in the event log too.
    Guard.OnCounted = [this](const std::string& text) {
        try {
            panel_->AddToEventLog("Error: " + text);
        } catch (const std::exception&) {
            // The event log is what failed: standard error has it.
        }
    };
    ConnectHandlers();
}

TFrmMain::~TFrmMain() {
    c_.TimerSend->stop();
    // The Precession window goes first: none of its handlers may run once
    // the panel is gone.
    delete precession_;
    precession_ = nullptr;
    statusServer_.reset();
    panel_.reset();
}

void TFrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Start-up errors open their dialog once the window is there.
    QTimer::singleShot(0, this, [this] { ShowPendingOnceOnScreen(0); });
}

// Once the window is on the screen (mapped and exposed, which the X server
// may take a while to say), it takes the keyboard and the start-up errors
// open their dialog over it. A window system that never says so gets them
// after a few seconds all the same.
void TFrmMain::ShowPendingOnceOnScreen(int tries) {
    const QWindow* handle = windowHandle();
    if (!isVisible()) return;
    if (handle && !handle->isExposed() && tries < 100) {
        QTimer::singleShot(50, this, [this, tries] { ShowPendingOnceOnScreen(tries + 1); });
        return;
    }
    if (!Guard.Pending.empty() && !Guard.Dialog) activateWindow();
    Guard.ShowPending();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (Guard.Dialog) Guard.Dialog->close();
    QCoreApplication::quit();
}

QPoint PlaceWindow(const QRect& wanted, const QRect& available) {
    if (available.isEmpty() || available.contains(wanted)) return wanted.topLeft();
    const QPoint centred(available.left() + (available.width() - wanted.width()) / 2,
                         available.top() + (available.height() - wanted.height()) / 2);
    return QPoint(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
}

void TFrmMain::FlushDrawing() {
    c_.Page->FlushDrawing();
    c_.LinGraph->FlushDrawing();
}

void TFrmMain::Guarded(const std::function<void()>& body) noexcept {
    Guard.Run(body);
    FlushDrawing();
}

void TFrmMain::SetBoxText(TBox box, std::string_view text) {
    // The operator may have typed into a box that is not read-only: its text
    // is looked at whatever the program set last.
    QLineEdit* b = Box(box);
    std::string& shown = shown_[static_cast<std::size_t>(box)];
    if (b->isReadOnly() && shown == text) return;
    shown.assign(text);
    vantorel::SetBoxText(b, text);
}
std::string TFrmMain::BoxText(TBox box) const { return vantorel::BoxText(Box(box)); }
void TFrmMain::SetLamp(TLamp lamp, TColor color) { SetLampColor(LampLabel(lamp), color); }
TColor TFrmMain::Lamp(TLamp lamp) const { return LampColor(LampLabel(lamp)); }
bool TFrmMain::Checked(TCheck check) const { return CheckBox(check)->isChecked(); }

void TFrmMain::SetChecked(TCheck check, bool checked) {
    const QSignalBlocker block(CheckBox(check));
    CheckBox(check)->setChecked(checked);
}

TCanvas& TFrmMain::Canvas() { return c_.LinGraph->Canvas(); }
// Rectangles include their right and bottom edges: a field from 0,0 to
// Width,Height needs one pixel more each way.
void TFrmMain::SetPaintBoxSize(int Width, int Height) { c_.LinGraph->SetBoxSize(Width + 1, Height + 1); }

void TFrmMain::SetTitle(std::string_view title) {
    title_ = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    ShowTitle();
}

// A silent controller leads the title: the title bar and the task bar show
// it whatever part of the page the screen shows.
void TFrmMain::ShowTitle() { setWindowTitle(stale_ ? SilentTitle + title_ : title_); }

void TFrmMain::ReportError(const std::string& text) { Guard.Report(text); }

// Stale values: the boxes that show the controller's values are dimmed and a
// red mark shows in the Communication group.
void TFrmMain::SetStale(bool stale) {
    if (stale == stale_) return;
    stale_ = stale;
    c_.LblStale->setVisible(stale);
    ShowTitle();
    for (QLineEdit* box : boxes_) {
        if (!box->isReadOnly() || box == c_.TbxOutMessage || box == c_.TbxOutMessageCount || box == c_.TbxOutMessageLength ||
            box == c_.TbxLastCleared || box == c_.TbxLogFileName)
            continue;
        QPalette pal = box->palette();
        pal.setColor(QPalette::Text, stale ? QColor(150, 150, 150) : palette().color(QPalette::Text));
        box->setPalette(pal);
    }
}

// A refused box shows a light red ground until it holds a good value.
void TFrmMain::SetBoxMarked(TBox box, bool marked) { MarkRefused(Box(box), marked, palette().color(QPalette::Base)); }

bool TFrmMain::Marked(TBox box) const { return MarkedRefused(Box(box)); }

void TFrmMain::AppendMemoLine(std::string_view line) {
    QTextCursor cursor(c_.Memo->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    cursor.insertText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    c_.Memo->setTextCursor(cursor);
    c_.Memo->ensureCursorVisible();
}

void TFrmMain::ConnectHandlers() {
    // Every call on the core runs inside the guard: no error crosses a Qt
    // frame.
    for (int i = 0; i < CheckCount; ++i) {
        const auto check = static_cast<TCheck>(i);
        connect(CheckBox(check), &QCheckBox::toggled, this,
                [this, check](bool checked) { Guarded([&] { panel_->SetCheck(check, checked); }); });
    }
    // The averaging weight and the compass scale are taken when editing
    // ends (Enter, or the focus leaves the box), never half typed; a
    // refused parameter box is looked at again then.
    std::vector<TBox> edited = ParameterBoxes();
    edited.insert(edited.end(), {TBox::TbxAverageFactor_Percent, TBox::TbxCompassScale});
    for (TBox box : edited)
        connect(Box(box), &QLineEdit::editingFinished, this,
                [this, box] { Guarded([&] { panel_->BoxEdited(box, BoxText(box)); }); });
    auto onClick = [this](QPushButton* button, void (TPanel::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { Guarded([&] { (*panel_.*handler)(); }); });
    };
    onClick(c_.ButtResetArduino, &TPanel::ButtResetArduinoClick);
    onClick(c_.ButtReSync, &TPanel::ButtReSyncClick);
    connect(c_.ButtChangeParameters, &QPushButton::clicked, this,
            [this] { Guarded([&] { panel_->ChangeParameters(ParameterTextsOf(*this)); }); });
    onClick(c_.ButtSetDefaultParameters, &TPanel::ButtSetDefaultParametersClick);
    onClick(c_.ButtOtherHalf, &TPanel::ButtOtherHalfClick);
    onClick(c_.ButtClearDidResetMyself, &TPanel::ButtClearDidResetMyselfClick);
    connect(c_.ButtEnterComment, &QPushButton::clicked, this,
            [this] { Guarded([&] { panel_->EnterComment(BoxText(TBox::TbxComment)); }); });
    onClick(c_.ButtNewFileName, &TPanel::ButtNewFileNameClick);
    onClick(c_.ButtRefresh, &TPanel::ButtRefreshClick);
    onClick(c_.ButtClear, &TPanel::ButtClearClick);
    connect(c_.ButtPrecession, &QPushButton::clicked, this, [this] { Guarded([this] { OpenPrecessionWindow(); }); });
    connect(c_.TimerSend, &QTimer::timeout, this, [this] { TimerSendTimer(); });
}

void TFrmMain::FormCreate() {
    QLocale::setDefault(QLocale::c());
    // The status page's address is taken first: when it cannot be had,
    // start-up ends here with the error and nothing written.
    if (panel_->Options().Http) statusServer_ = std::make_unique<TStatusServer>(*panel_->Options().Http, statusBoard_);
    // When the folder cannot be had, or another panel runs from it,
    // start-up ends here with the error.
    panel_->FormCreate();
    // A page open to every network is said in the event log too.
    if (statusServer_)
        if (const std::string open = OpenToEveryNetworkNotice(statusServer_->Listening()); !open.empty())
            Guarded([&] { panel_->AddToEventLog(open); });
    // A damaged site settings file is said; the panel goes on without it.
    if (!setup_.SiteError.empty()) ReportError(setup_.SiteError);
    FlushDrawing();
    if (panel_->Replay().Active) {
        // A replay is read-only: what acts on the controller or the
        // parameter file, and what would write the operator's own lines, is
        // disabled; Talk pauses and goes on.
        for (int i = 0; i < CheckCount; ++i)
            if (!ReplayTakes(static_cast<TCheck>(i))) CheckBox(static_cast<TCheck>(i))->setEnabled(false);
        for (QPushButton* b : {c_.ButtResetArduino, c_.ButtReSync, c_.ButtChangeParameters, c_.ButtSetDefaultParameters,
                               c_.ButtOtherHalf, c_.ButtClearDidResetMyself, c_.ButtEnterComment, c_.ButtNewFileName})
            b->setEnabled(false);
        std::vector<TBox> typed = ParameterBoxes();
        typed.insert(typed.end(), {TBox::TbxAverageFactor_Percent, TBox::TbxCompassScale, TBox::TbxComment});
        for (TBox box : typed) Box(box)->setReadOnly(true);
        SetTitle(std::string(Title) + VersionString + " - replaying " + panel_->Options().ReplayPath);
        const double speed = panel_->Options().Speed;
        c_.TimerSend->setInterval(speed > 0 ? std::max(1, static_cast<int>(std::lround(100 / speed))) : 0);
    }
}

void TFrmMain::TimerSendTimer() {
    Guarded([&] { panel_->TimerSendTimer(); });
    // The Precession window draws when the estimate was fitted again.
    if (precession_) Guard.Run([&] { precession_->Refresh(); });
    if (panel_->Replay().Finished) {
        c_.TimerSend->stop();
        SetTitle(std::string(Title) + VersionString + " - replayed " + panel_->Options().ReplayPath);
    }
}

void TFrmMain::OpenPrecessionWindow() {
    if (!precession_) {
        // The panel's estimate, read as it goes on; the operator's site
        // changes go to the panel; the panel's state says whether Talk is on
        // and the controller answers.
        precession_ = new TFrmPrecession(
            panel_->Precession(), [this](const SiteSettings& site) { panel_->SetSite(site); }, panel_->State(),
            setup_.SitePath, setup_.PrecessionChartEvery_s, this);
        if (const QScreen* s = screen()) {
            // Beside the main window where the screen has room, else where
            // it covers none of its controls, or the fewest.
            const QRect frame = frameGeometry();
            const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                                   frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
            const QSize extra(margins.left() + margins.right(), margins.top() + margins.bottom());
            const QPoint top = c_.GbxTimeDisplay->mapToGlobal(QPoint(0, 0));
            const QRect controls(QPoint(frame.left(), top.y()), frame.bottomRight());
            const QRect at = PlaceBeside(frame, controls, precession_->size() + extra,
                                         precession_->minimumSize() + extra, s->availableGeometry());
            precession_->resize(at.size() - extra);
            precession_->move(at.topLeft());
        }
    }
    precession_->show();
    if (precession_->isMinimized()) precession_->showNormal();
    precession_->raise();
    precession_->activateWindow();
}

QRect PlaceBeside(const QRect& main, const QRect& controls, const QSize& wanted, const QSize& least,
                  const QRect& area) {
    constexpr int Gap = 8;
    const int height = std::min(wanted.height(), area.height());
    const int top = std::clamp(main.top(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
    const int leftRoom = main.left() - Gap - area.left(), rightRoom = area.right() - main.right() - Gap;
    // Beside it, whole, the left first; else on the wider side, narrower.
    for (const int width : {wanted.width(), std::max(leftRoom, rightRoom)}) {
        if (width < least.width() || width > wanted.width()) continue;
        if (leftRoom >= width && leftRoom >= std::min(rightRoom, wanted.width()))
            return QRect(main.left() - Gap - width, top, width, height);
        if (rightRoom >= width) return QRect(main.right() + 1 + Gap, top, width, height);
    }
    // Above or below its controls (over its displays), lower if need be.
    const int width = std::min(wanted.width(), area.width());
    const int left = std::clamp(main.center().x() - width / 2, area.left(), area.right() + 1 - width);
    const int aboveRoom = controls.top() - area.top(), belowRoom = area.bottom() - controls.bottom();
    if (aboveRoom >= least.height())
        return QRect(left, std::max(area.top(), controls.top() - std::min(wanted.height(), aboveRoom)), width,
                     std::min(wanted.height(), aboveRoom));
    if (belowRoom >= least.height())
        return QRect(left, controls.bottom() + 1, width, std::min(wanted.height(), belowRoom));
    // No room anywhere: its least size in the corner of the screen that
    // covers the fewest of the controls.
    const QSize size = least.boundedTo(area.size());
    QRect best;
    qint64 covered = std::numeric_limits<qint64>::max();
    for (const QPoint corner : {area.topLeft(), QPoint(area.right() + 1 - size.width(), area.top()),
                                QPoint(area.left(), area.bottom() + 1 - size.height()),
                                QPoint(area.right() + 1 - size.width(), area.bottom() + 1 - size.height())}) {
        const QRect r(corner, size), over = r.intersected(controls);
        const qint64 c = over.isEmpty() ? 0 : qint64{over.width()} * over.height();
        if (c < covered) {
            covered = c;
            best = r;
        }
    }
    return best;
}

TFrmMain* CreateMainWindow(WindowSetup Setup) {
    auto form = std::make_unique<TFrmMain>(std::move(Setup));
    if (const QScreen* screen = form->screen()) {
        form->resize(FitWindow(form->size(), screen->availableGeometry().size(), ScrollBarExtent()));
        form->move(PlaceWindow(form->geometry(), screen->availableGeometry()));
    }
    form->FormCreate();
    form->TimerSend()->start();
    return form.release();
}

}  // namespace vantorel
