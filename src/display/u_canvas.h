// The drawing seam of both displays. The compass and the time display draw
// only through TCanvas: pen colour, brush colour, rectangle, line, move to,
// line to. The program's canvas draws into a persistent QImage (TImageCanvas);
// tests use a recording canvas.
//
// Pixel rules, the same for every canvas and both displays:
//  - Rectangle(x1, y1, x2, y2) covers both corners: its outline runs along
//    x1, x2, y1 and y2 inclusive (the right and bottom edges are drawn), and
//    its interior is filled with the brush. Equal corners give one pixel in
//    the pen colour.
//  - Line and LineTo draw both end points.
#pragma once

#include <cstdint>

namespace vantorel {

// 24-bit colour, red in the lowest byte, then green, then blue.
using TColor = std::uint32_t;

constexpr TColor RGBToColor(unsigned r, unsigned g, unsigned b) {
    return static_cast<TColor>((r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16));
}
constexpr unsigned ColorRed(TColor c) { return c & 0xFFu; }
constexpr unsigned ColorGreen(TColor c) { return (c >> 8) & 0xFFu; }
constexpr unsigned ColorBlue(TColor c) { return (c >> 16) & 0xFFu; }

inline constexpr TColor clBlack = RGBToColor(0, 0, 0);
inline constexpr TColor clWhite = RGBToColor(255, 255, 255);
inline constexpr TColor clRed = RGBToColor(255, 0, 0);
inline constexpr TColor clLime = RGBToColor(0, 255, 0);
inline constexpr TColor clYellow = RGBToColor(255, 255, 0);
inline constexpr TColor clAqua = RGBToColor(0, 255, 255);
inline constexpr TColor clFuchsia = RGBToColor(255, 0, 255);
inline constexpr TColor clGray = RGBToColor(128, 128, 128);

class TCanvas {
public:
    virtual ~TCanvas() = default;
    virtual void SetPenColor(TColor color) = 0;
    virtual void SetBrushColor(TColor color) = 0;
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
};

}  // namespace vantorel
