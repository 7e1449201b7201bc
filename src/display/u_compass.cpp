/*
 * Draws the compass on a borrowed TCanvas, in coordinates relative to the centre of the square.
 * Init must come first: it stores the canvas and the placement that later operations use, then
 * draws the field and, through Redraw, the grid. Shapes are computed in floating point, rounded,
 * converted by CanvasX and CanvasY, and passed on to the canvas. Those sums are made in 64 bits,
 * so that an excess is caught by FitInt instead of overflowing.
 */
#include "display/u_compass.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "records/u_errors.h"
#include "records/u_numstrings.h"

namespace vantorel {
namespace {

constexpr long double PiL = TCompass::TwoPi / 2;

std::int32_t Round(long double v) {
    return RoundToInt32(static_cast<double>(v));
}

int FitInt(std::int64_t v, const char* what) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw RangeError(std::string("compass ") + what + " " + std::to_string(v) +
                         " does not fit a 32-bit integer");
    return static_cast<int>(v);
}

}  // namespace

TCanvas& TCompass::Form() const {
    if (C_Form == nullptr)
        throw std::logic_error("TCompass: drawing before Init");
    return *C_Form;
}

int TCompass::CanvasX(std::int64_t x) const {
    return FitInt(std::int64_t{C_Center_X} + x, "canvas x");
}

// Subtracts because canvas y grows downwards: with C_Center_Y at 165, y = 160 lands on row 5.
int TCompass::CanvasY(std::int64_t y) const {
    return FitInt(std::int64_t{C_Center_Y} - y, "canvas y");
}

void TCompass::MoveToC(std::int64_t x, std::int64_t y) {
    Form().MoveTo(CanvasX(x), CanvasY(y));
}

void TCompass::LineToC(std::int64_t x, std::int64_t y) {
    Form().LineTo(CanvasX(x), CanvasY(y));
}

void TCompass::Init(TCanvas* Form, std::int32_t X, std::int32_t Y, std::int32_t Size) {
    if (Form == nullptr)
        throw std::invalid_argument("TCompass::Init: no canvas");
    // Check everything before any state changes.
    const int centerX = FitInt(std::int64_t{X} + Size / 2, "centre x");
    const int centerY = FitInt(std::int64_t{Y} + Size / 2, "centre y");
    const int right = FitInt(std::int64_t{X} + Size, "right edge");
    const int bottom = FitInt(std::int64_t{Y} + Size, "bottom edge");

    C_Form = Form;
    C_Left = X;
    C_Top = Y;
    C_Size = Size;
    C_Center_X = centerX;
    C_Center_Y = centerY;

    C_Form->SetBrushColor(clBlack);
    C_Form->SetPenColor(clWhite);
    C_Form->Rectangle(C_Left, C_Top, right, bottom);
    Redraw();
}

void TCompass::Redraw() {
    for (const std::int32_t r : {4, 32, 64, 96, 128})
        DrawCircle(r, GridColor);
    DrawCircle(160, clWhite);
    // Sixteen spokes, 22.5 degrees apart, start at radius 32; the loop below extends just the four
    // on the axes inwards to 4. Drawn after the white ring, they leave grid-coloured pixels where
    // they meet it.
    for (int i = 0; i <= 15; ++i)
        DrawRadialLine(static_cast<double>(i * 0.0625L * TwoPi), 32, 160, GridColor);
    for (int i = 0; i <= 3; ++i)
        DrawRadialLine(static_cast<double>(i * 0.25L * TwoPi), 4, 32, GridColor);
}

void TCompass::DrawCircle(std::int32_t R, TColor Color) {
    DrawCircle(0, 0, R, Color);
}

void TCompass::DrawCircle(std::int32_t XX, std::int32_t YY, std::int32_t R, TColor Color) {
    TCanvas& c = Form();
    c.SetPenColor(Color);
    MoveToC(std::int64_t{XX} + R, YY);
    const long double r = R;
    // Running to N inclusive closes the polygon: for radius 32, step 25 is at offset (0, 32) and
    // step 100 is back at (32, 0).
    for (int i = 0; i <= N; ++i) {
        const long double a = static_cast<long double>(i) / N * TwoPi;
        LineToC(Round(r * std::cos(a) + XX), Round(r * std::sin(a) + YY));
    }
}

void TCompass::PlotPoint(std::int32_t X, std::int32_t Y, std::int32_t Size, TColor Color) {
    TCanvas& c = Form();
    c.SetPenColor(Color);
    const std::int64_t x = X, y = Y, s = Size;
    c.Rectangle(CanvasX(x - s), CanvasY(y + s), CanvasX(x + s), CanvasY(y - s));
}

void TCompass::PlotFilledBox(std::int32_t X, std::int32_t Y, std::int32_t Size, TColor Color) {
    TCanvas& c = Form();
    c.SetPenColor(Color);
    const std::int64_t x = X, y = Y;
    // Works from the outside in because each Rectangle fills its interior with the brush and would
    // wipe smaller squares drawn before it. Size 2 gives squares 5, 3 and 1 pixels wide; a
    // negative Size draws nothing.
    for (std::int64_t i = Size; i >= 0; --i)
        c.Rectangle(CanvasX(x - i), CanvasY(y + i), CanvasX(x + i), CanvasY(y - i));
}

void TCompass::DrawRadialLine(double Angle, double RStart, double RStop, TColor Color) {
    TCanvas& c = Form();
    c.SetPenColor(Color);
    const long double a = Angle;
    const long double ca = std::cos(a), sa = std::sin(a);
    const int x1 = CanvasX(Round(RStart * ca)), y1 = CanvasY(Round(RStart * sa));
    const int x2 = CanvasX(Round(RStop * ca)), y2 = CanvasY(Round(RStop * sa));
    c.Line(x1, y1, x2, y2);
}

void TCompass::PlotAngleMarker(double Angle, TColor Color) {
    // Called just for its check, so that a missing canvas is reported before rounding a bad Angle
    // can raise RangeError.
    Form();
    const long double a = Angle * PiL / 180;
    DrawCircle(Round(std::cos(a) * 160), Round(std::sin(a) * 160), 4, Color);
}

}  // namespace vantorel
