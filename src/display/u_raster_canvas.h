// A canvas that draws straight into 32-bit pixels (0xFFRRGGBB words, the
// layout of a QImage in Format_RGB32). Pixels are written by hand (Bresenham
// lines, direct rectangle fills): the time display issues ~3000 primitives
// per refresh and most touch only a few pixels. Everything outside the
// surface is clipped silently.
//
// The canvas keeps the bounding rectangle of the pixels it has changed, so
// the screen repaints only that part. Where the pixels live is up to the
// subclass: a buffer of its own (TBufferCanvas) or the window's image.
//
// A surface may have more pixels than the displays' coordinates count (a
// HiDPI screen: Scale device pixels per unit, 1.5 or 2). Coordinates stay
// the same; the drawing is made at the surface's resolution: unit x covers
// the device pixels floor(x * Scale) .. floor((x + 1) * Scale) - 1, so a
// rectangle covers exactly what its units cover (its outline one unit
// thick, nested rectangles fill without gaps), and a line runs one device
// pixel wide between the middles of its end units. At Scale 1 every pixel
// is where it always was.
#pragma once

#include "display/u_canvas.h"

#include <cstdint>
#include <vector>

namespace vantorel {

// TColor (red in the lowest byte) to the pixel word stored in the surface.
constexpr std::uint32_t ColorToPixel(TColor c) {
    return 0xFF000000u | (ColorRed(c) << 16) | (ColorGreen(c) << 8) | ColorBlue(c);
}

// Pixel access to a surface; no bits means there is nothing to draw on.
struct RasterSurface {
    std::uint32_t* Bits = nullptr;
    std::int64_t Stride = 0;  // in pixels
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    double Scale = 1;  // device pixels per unit of the drawing's coordinates

    bool Empty() const { return Bits == nullptr || Width <= 0 || Height <= 0; }
    std::uint32_t* Row(std::int64_t y) const { return Bits + y * Stride; }
};

// A rectangle of pixels, both corners included; empty when Right < Left.
struct TouchedRect {
    int Left = 0, Top = 0, Right = -1, Bottom = -1;

    bool Empty() const { return Right < Left || Bottom < Top; }
    int Width() const { return Empty() ? 0 : Right - Left + 1; }
    int Height() const { return Empty() ? 0 : Bottom - Top + 1; }
    void Unite(const TouchedRect& r);
    bool operator==(const TouchedRect&) const = default;
};

class TRasterCanvas : public TCanvas {
public:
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

    // The pixels changed since the last TakeTouched (clipped to the surface).
    const TouchedRect& Touched() const { return touched_; }
    TouchedRect TakeTouched();

protected:
    // The surface as it is now; it may change size between primitives.
    virtual RasterSurface Surface() = 0;

private:
    // Bresenham from (x1,y1) to (x2,y2) in device pixels, both end points
    // drawn.
    void DrawLine(const RasterSurface& s, std::int64_t X1, std::int64_t Y1, std::int64_t X2, std::int64_t Y2);
    // A line between the middles of two units.
    void DrawUnitLine(int x1, int y1, int x2, int y2);
    void Touch(const RasterSurface& s, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b);

    TColor penColor_ = clBlack;
    TColor brushColor_ = clWhite;
    std::uint32_t penPixel_ = ColorToPixel(clBlack);
    std::uint32_t brushPixel_ = ColorToPixel(clWhite);
    int penX_ = 0;
    int penY_ = 0;
    TouchedRect touched_;
};

// A raster canvas with a pixel buffer of its own: the window-less view's
// displays, and tests that look at pixels without a window.
class TBufferCanvas : public TRasterCanvas {
public:
    TBufferCanvas(int Width, int Height, TColor Background);
    // Resizes the buffer; what it shows is kept where it still fits.
    void Resize(int Width, int Height);
    // Device pixels per unit (1 unless a test draws as on a HiDPI screen);
    // Width and Height stay in pixels.
    void SetScale(double Scale) { scale_ = Scale; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    TColor Pixel(int x, int y) const;

protected:
    RasterSurface Surface() override;

private:
    int width_;
    int height_;
    std::uint32_t background_;
    double scale_ = 1;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace vantorel
