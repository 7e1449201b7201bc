// Small widgets the main window is built from: group boxes with their own
// background and caption band, the paint boxes of the time display and of
// the window's page, the status lamps, the focus frame and what the Enter
// key does.
#pragma once

#include "app/u_image_canvas.h"
#include "display/u_canvas.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <memory>

namespace vantorel {

// A group box: coloured background, caption in bold white in a band at the
// top. Children are placed relative to the client area below the band, so a
// negative y overlaps the band.
class TGroupBox : public QWidget {
public:
    static constexpr int ClientLeft = 2;
    static constexpr int ClientTop = 17;

    TGroupBox(QWidget* parent, const QString& caption, QColor background);
    QString Caption() const { return caption_; }
    QColor Background() const { return background_; }
    // Places a child given in client coordinates.
    void Place(QWidget* child, int x, int y, int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QColor background_;
};

// An edit box that paints all of its rectangle: the corners its frame leaves
// open get the group's background first. So nothing beneath it is painted
// again when its text changes, ten times a second for many boxes.
class TEditBox : public QLineEdit {
public:
    TEditBox(const QString& text, QColor under);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor under_;
    // A read-only box's frame as the style drew it, with the state it was
    // drawn for: the same at every new text, so drawn once.
    QPixmap frame_;
    QStyle::State frameState_{};
    QRect contents_;
};

// A paint box whose drawing goes to a persistent image; paint events only
// show the image, so nothing drawn is lost when the window is covered. The
// image has the screen's device pixel ratio: on a HiDPI screen it has that
// many more pixels, and what the canvas draws in the box's coordinates is
// drawn at the screen's resolution. When the ratio changes (the window moved
// to another screen), the image follows, what it showed resampled.
class TPaintBox : public QWidget {
public:
    TPaintBox(QWidget* parent, QColor background);
    QImage& Image() { return image_; }
    TImageCanvas& Canvas() { return *canvas_; }
    // Repaints what the canvas changed since the last flush.
    void FlushDrawing();
    // Resizes the box (in the box's coordinates); the image keeps what it
    // shows where it still fits.
    void SetBoxSize(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QImage image_;
    std::unique_ptr<TImageCanvas> canvas_;
};

// A box whose text was refused shows a light red ground until it holds a
// good value; Ground is its ground otherwise.
void MarkRefused(QLineEdit* box, bool marked, const QColor& ground);
bool MarkedRefused(const QLineEdit* box);

// Status lamps: 10 x 10 labels, lime when clear and red when set.
void SetLampColor(QLabel* lamp, TColor color);
TColor LampColor(const QLabel* lamp);

// The frame that shows which control has the keyboard focus: a yellow ring
// with a black edge around it, plain on every background of the window. It
// follows the focus among the controls inside Page and hides when the focus
// leaves them.
class TFocusFrame : public QWidget {
public:
    static constexpr int Width = 3;  // ring around the control, in pixels
    static constexpr QRgb Ring = qRgb(255, 215, 0);

    explicit TFocusFrame(QWidget* Page);
    QWidget* Target() const { return target_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Follow(QWidget* focused);
    void Place();

    QWidget* page_;
    QPointer<QWidget> target_;
};

// Enter (Return or the keypad's Enter) on a focused push button presses it,
// as the space bar does.
class TEnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The window's client size on a screen whose available area is Available:
// the page's size where that fits, else what fits with room for a window
// manager's frame, plus the scroll bar across that then shows where the
// other way still has room. Every control stays reachable by scrolling.
QSize FitWindow(const QSize& Page, const QSize& Available, int ScrollBarExtent);
// The width of the style's scroll bars.
int ScrollBarExtent();

// The program's icon (the desktop entry's), drawn at the usual sizes.
QIcon ProgramIcon();

}  // namespace vantorel
