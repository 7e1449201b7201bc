#include "u_widgets.h"

#include <QPaintEvent>
#include <QPainter>

TGroupBox::TGroupBox(QWidget* parent, const QString& caption, QColor background)
    : QWidget(parent), caption_(caption), background_(background) {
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
    {
        QPainter p(this);
        p.fillRect(event->rect(), under_);
    }
    QLineEdit::paintEvent(event);
}

TPaintBox::TPaintBox(QWidget* parent, QColor background) : QWidget(parent), background_(background) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    image_ = QImage(1, 1, QImage::Format_RGB32);
    image_.fill(background_);
    canvas_ = std::make_unique<TImageCanvas>(&image_);
}

void TPaintBox::SetBoxSize(int width, int height) {
    if (image_.width() != width || image_.height() != height) {
        QImage grown(width, height, QImage::Format_RGB32);
        grown.fill(background_);
        QPainter p(&grown);
        p.drawImage(0, 0, image_);
        p.end();
        image_.swap(grown);
    }
    resize(width, height);
}

void TPaintBox::FlushDrawing() {
    const QRect r = ToQRect(canvas_->TakeTouched());
    if (!r.isEmpty()) update(r);
}

void TPaintBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), background_);
    p.drawImage(event->rect(), image_, event->rect());
}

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
