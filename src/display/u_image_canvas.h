// The program's canvas: draws straight into a persistent 32-bit QImage owned
// by the window. Pixels are written here by hand (Bresenham lines, direct
// rectangle fills); a QPainter per primitive costs far more than the few
// pixels most primitives touch, and the time display issues ~3000 of them per
// refresh. Everything outside the image is clipped silently.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>

#include "u_canvas.h"

class TImageCanvas : public TCanvas {
public:
    // Image must stay alive as long as the canvas and be a 32-bit format
    // (Format_RGB32 is what the window uses). The image object may be
    // reassigned (resized) at any time; every primitive looks at its current
    // size. Changed, when set, is called once after every primitive that can
    // alter pixels (Rectangle, Line, LineTo), even when all of it is clipped.
    explicit TImageCanvas(QImage* Image, std::function<void()> Changed = {});

    void SetPenColor(TColor color) override;
    void SetBrushColor(TColor color) override;
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void Line(int x1, int y1, int x2, int y2) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;

    TColor PenColor() const { return penColor_; }
    TColor BrushColor() const { return brushColor_; }
    int PenX() const { return penX_; }
    int PenY() const { return penY_; }

    std::function<void()> changed;

private:
    // Bresenham from (x1,y1) to (x2,y2), both end points drawn, no callback.
    void DrawLine(int x1, int y1, int x2, int y2);
    void Notify();

    QImage* image_;
    TColor penColor_ = clBlack;
    TColor brushColor_ = clWhite;
    QRgb penRgb_;
    QRgb brushRgb_;
    int penX_ = 0;
    int penY_ = 0;
};

// TColor (red in the lowest byte) to the QRgb word stored in the image.
constexpr QRgb ColorToRgb(TColor c) {
    return 0xFF000000u | (ColorRed(c) << 16) | (ColorGreen(c) << 8) | ColorBlue(c);
}
