// Small widgets the main window is built from: group boxes with their own
// background and caption band, the paint box of the time display and the
// status lamps.
#pragma once

#include "u_canvas.h"
#include "u_image_canvas.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <memory>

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

private:
    QColor under_;
};

// A paint box whose drawing goes to a persistent image; paint events only
// show the image, so nothing drawn is lost when the window is covered.
class TPaintBox : public QWidget {
public:
    TPaintBox(QWidget* parent, QColor background);
    QImage& Image() { return image_; }
    TImageCanvas& Canvas() { return *canvas_; }
    // Repaints what the canvas changed since the last flush.
    void FlushDrawing();
    // Resizes the box; the image keeps what it shows where it still fits.
    void SetBoxSize(int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QImage image_;
    std::unique_ptr<TImageCanvas> canvas_;
};

// Status lamps: 10 x 10 labels, lime when clear and red when set.
void SetLampColor(QLabel* lamp, TColor color);
TColor LampColor(const QLabel* lamp);
