// The compass: a top view of the swing plane. A square field with grid rings
// and spokes, on which the window plots the bob positions, the drive marks
// and the precession angle.
//
// Compass coordinates are whole pixels relative to the centre, x to the
// right, y up; (x, y) is drawn at canvas pixel (C_Center_X + x, C_Center_Y - y).
// Nothing is clipped to the square. Floats are rounded to pixels with
// RoundToInt32 (halves to even); a value or canvas coordinate that does not
// fit 32 bits raises RangeError, which the caller's guard reports.
#pragma once

#include <cstdint>

#include "display/u_canvas.h"

namespace vantorel {

class TCompass {
public:
    static constexpr long double TwoPi = 6.283185307179586477L;
    static constexpr int N = 100;                  // segments per circle
    static constexpr TColor GridColor = 30464;     // RGB 0,119,0

    TCanvas* C_Form = nullptr;  // the main window's surface, not owned
    std::int32_t C_Left = 0;
    std::int32_t C_Top = 0;
    std::int32_t C_Size = 0;
    std::int32_t C_Center_X = 0;
    std::int32_t C_Center_Y = 0;

    // Places the compass square at (X, Y) with edge Size, erases it (black
    // field, white border) and draws the grid. Leaves the brush black.
    void Init(TCanvas* Form, std::int32_t X, std::int32_t Y, std::int32_t Size);
    // Draws the grid over whatever is there; marks off the grid survive.
    void Redraw();

    // Every drawing operation below throws std::logic_error before the first
    // Init and sets the pen to Color before it draws.
    void DrawCircle(std::int32_t R, TColor Color);
    void DrawCircle(std::int32_t XX, std::int32_t YY, std::int32_t R, TColor Color);
    // Square outline of half-edge Size around (X, Y); interior in the brush.
    void PlotPoint(std::int32_t X, std::int32_t Y, std::int32_t Size, TColor Color);
    // Nested squares of half-edge Size down to 0 around (X, Y).
    void PlotFilledBox(std::int32_t X, std::int32_t Y, std::int32_t Size, TColor Color);
    // Spoke at Angle (radians, counterclockwise from +x) from radius RStart
    // to RStop.
    void DrawRadialLine(double Angle, double RStart, double RStop, TColor Color);
    // Small circle on the outer ring at Angle (degrees).
    void PlotAngleMarker(double Angle, TColor Color);

private:
    TCanvas& Form() const;
    // Compass (x, y) to canvas pixel; RangeError when it does not fit.
    int CanvasX(std::int64_t x) const;
    int CanvasY(std::int64_t y) const;
    void MoveToC(std::int64_t x, std::int64_t y);
    void LineToC(std::int64_t x, std::int64_t y);
};

}  // namespace vantorel
