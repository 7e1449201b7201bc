#include "app/u_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace vantorel {

TGroupBox::TGroupBox(QWidget* parent, const QString& caption, QColor background)
    : QWidget(parent), caption_(caption), background_(background) {
    setAccessibleName(caption);
    setAutoFillBackground(false);
    // The box paints all of itself: nothing beneath it needs repainting when
    // one of its boxes changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGroupBox::Place(QWidget* child, int x, int y, int w, int h) {
    child->setParent(this);
    child->setGeometry(ClientLeft + x, ClientTop + y, w, h);
}

void TGroupBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), background_);
    // The caption only when the band is part of what is repainted: a
    // changing box below it must not lay out the caption again.
    const QRect band(6, 0, width() - 8, ClientTop);
    if (!event->region().intersects(band)) return;
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignLeft | Qt::AlignVCenter, caption_);
}

TEditBox::TEditBox(const QString& text, QColor under) : QLineEdit(text), under_(under) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TEditBox::paintEvent(QPaintEvent* event) {
    // A read-only box that nobody is selecting in only shows its text: its
    // frame (kept from the last time, unless its size, screen or state
    // changed) and its text are drawn straight, without the editor's cursor,
    // selection and scrolling, ten times a second for many boxes.
    if (isReadOnly() && !hasFocus() && !hasSelectedText()) {
        QStyleOptionFrame panel;
        initStyleOption(&panel);
        const qreal ratio = devicePixelRatioF();
        if (frame_.isNull() || frame_.deviceIndependentSize() != QSizeF(size()) || frame_.devicePixelRatio() != ratio ||
            frameState_ != panel.state) {
            frame_ = QPixmap(size() * ratio);
            frame_.setDevicePixelRatio(ratio);
            frame_.fill(under_);
            QPainter f(&frame_);
            style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &f, this);
            frameState_ = panel.state;
            // The editor's own margins inside the frame: 2 pixels across, 1
            // down.
            contents_ = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).adjusted(2, 1, -2, -1);
        }
        QPainter p(this);
        p.drawPixmap(event->rect(), frame_, QRectF(QPointF(event->rect().topLeft()) * ratio,
                                                   QSizeF(event->rect().size()) * ratio));
        p.setClipRect(contents_);
        p.setFont(font());
        p.setPen(palette().color(QPalette::Text));
        p.drawText(contents_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        return;
    }
    {
        QPainter p(this);
        p.fillRect(event->rect(), under_);
    }
    QLineEdit::paintEvent(event);
}

// A new palette (a refused value marked), style, font or state: the frame
// is drawn again.
void TEditBox::changeEvent(QEvent* event) {
    frame_ = QPixmap();
    QLineEdit::changeEvent(event);
}

TPaintBox::TPaintBox(QWidget* parent, QColor background) : QWidget(parent), background_(background) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_ = QImage(1, 1, QImage::Format_RGB32);
    image_.fill(background_);
    canvas_ = std::make_unique<TImageCanvas>(&image_);
}

void TPaintBox::SetBoxSize(int width, int height) {
    const double ratio = devicePixelRatioF();
    const int pixelsWide = static_cast<int>(std::ceil(width * ratio));
    const int pixelsHigh = static_cast<int>(std::ceil(height * ratio));
    if (image_.width() != pixelsWide || image_.height() != pixelsHigh || image_.devicePixelRatio() != ratio) {
        QImage grown(pixelsWide, pixelsHigh, QImage::Format_RGB32);
        grown.fill(background_);
        grown.setDevicePixelRatio(ratio);
        QPainter p(&grown);
        p.drawImage(QPointF(0, 0), image_);
        p.end();
        image_.swap(grown);
    }
    resize(width, height);
}

void TPaintBox::FlushDrawing() {
    const QRect r = ToQRect(canvas_->TakeTouched(), image_.devicePixelRatio());
    if (!r.isEmpty()) update(r);
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    MatchPixelRatio(image_, devicePixelRatioF(), background_);
    QPainter p(this);
    const QRect r = event->rect();
    p.fillRect(r, background_);
    const double k = image_.devicePixelRatio();
    if (k == 1) {
        p.drawImage(r, image_, r);
        return;
    }
    // The image's pixels one to one onto the screen's.
    p.drawImage(QRectF(r), image_, QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k));
}

void MarkRefused(QLineEdit* box, bool marked, const QColor& ground) {
    box->setProperty("refused", marked);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, marked ? QColor(255, 190, 190) : ground);
    box->setPalette(pal);
}

bool MarkedRefused(const QLineEdit* box) { return box->property("refused").toBool(); }

void SetLampColor(QLabel* lamp, TColor color) {
    const QColor c(static_cast<int>(ColorRed(color)), static_cast<int>(ColorGreen(color)),
                   static_cast<int>(ColorBlue(color)));
    if (lamp->palette().color(QPalette::Window) == c) return;  // nothing to repaint
    QPalette pal = lamp->palette();
    pal.setColor(QPalette::Window, c);
    lamp->setPalette(pal);
}

TColor LampColor(const QLabel* lamp) {
    const QColor c = lamp->palette().color(QPalette::Window);
    return RGBToColor(static_cast<unsigned>(c.red()), static_cast<unsigned>(c.green()),
                      static_cast<unsigned>(c.blue()));
}

TFocusFrame::TFocusFrame(QWidget* Page) : QWidget(Page), page_(Page) {
    setObjectName(QStringLiteral("FocusFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
}

void TFocusFrame::Follow(QWidget* focused) {
    if (target_) target_->removeEventFilter(this);
    target_ = nullptr;
    if (!focused || focused == this || !page_->isAncestorOf(focused)) {
        hide();
        return;
    }
    target_ = focused;
    // Moves, resizes and hiding of the control move or hide the frame too.
    target_->installEventFilter(this);
    Place();
}

void TFocusFrame::Place() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    // On the page, above the groups: a control at a group's edge has its
    // ring all round too.
    setGeometry(QRect(target_->mapTo(page_, QPoint(0, 0)), target_->size()).adjusted(-Width, -Width, Width, Width));
    raise();
    show();
}

bool TFocusFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                Place();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFocusFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    // The black edge outside, the ring inside it; the control itself shows
    // through the middle.
    p.fillRect(outer.x(), outer.y(), outer.width(), 1, Qt::black);
    p.fillRect(outer.x(), outer.bottom(), outer.width(), 1, Qt::black);
    p.fillRect(outer.x(), outer.y(), 1, outer.height(), Qt::black);
    p.fillRect(outer.right(), outer.y(), 1, outer.height(), Qt::black);
    const QRect ring = outer.adjusted(1, 1, -1, -1);
    const int w = Width - 1;
    const QColor c = QColor::fromRgb(Ring);
    p.fillRect(ring.x(), ring.y(), ring.width(), w, c);
    p.fillRect(ring.x(), ring.bottom() - w + 1, ring.width(), w, c);
    p.fillRect(ring.x(), ring.y(), w, ring.height(), c);
    p.fillRect(ring.right() - w + 1, ring.y(), w, ring.height(), c);
}

bool TEnterPresses::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QSize FitWindow(const QSize& Page, const QSize& Available, int ScrollBarExtent) {
    if (Available.isEmpty() || (Page.width() <= Available.width() && Page.height() <= Available.height()))
        return Page;
    // Room for a window manager's frame and title bar.
    const QSize room(std::max(Available.width() - 16, 100), std::max(Available.height() - 48, 100));
    int w = std::min(Page.width(), room.width());
    int h = std::min(Page.height(), room.height());
    if (w < Page.width()) h = std::min(h + ScrollBarExtent, room.height());
    if (h < Page.height()) w = std::min(w + ScrollBarExtent, room.width());
    return {w, h};
}

int ScrollBarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

QIcon ProgramIcon() {
    // Drawn here rather than by an icon plugin, which an installation may
    // lack.
    QSvgRenderer svg(QStringLiteral(":/vantorel.svg"));
    QIcon icon;
    if (!svg.isValid()) return icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        svg.render(&p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace vantorel
