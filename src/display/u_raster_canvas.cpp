#include "display/u_raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace vantorel {
namespace {

// 2 * i * minor can pass 64 bits for far-away end points.
__extension__ typedef __int128 WideInt;

void FillSpan(std::uint32_t* row, std::int64_t x1, std::int64_t x2, std::uint32_t pixel) {
    std::fill(row + x1, row + x2 + 1, pixel);
}

// Every pixel of l..r x t..b, clipped.
void FillBlock(const RasterSurface& s, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b,
               std::uint32_t pixel) {
    t = std::max<std::int64_t>(t, 0);
    b = std::min<std::int64_t>(b, s.Height - 1);
    l = std::max<std::int64_t>(l, 0);
    r = std::min<std::int64_t>(r, s.Width - 1);
    if (l > r)
        return;
    if (l == r) {  // a column: the sides of a rectangle at scale 1
        for (std::int64_t y = t; y <= b; ++y)
            s.Row(y)[l] = pixel;
        return;
    }
    for (std::int64_t y = t; y <= b; ++y)
        FillSpan(s.Row(y), l, r, pixel);
}

// Device pixels per unit; anything but a positive finite ratio counts as 1.
double ScaleOf(const RasterSurface& s) {
    return std::isfinite(s.Scale) && s.Scale > 0 ? s.Scale : 1;
}

// The first and the last device pixel of unit v (a unit has at least one).
std::int64_t UnitFirst(std::int64_t v, double scale) {
    if (scale == 1)
        return v;
    return static_cast<std::int64_t>(std::floor(static_cast<double>(v) * scale));
}
std::int64_t UnitLast(std::int64_t v, double scale) {
    if (scale == 1)
        return v;
    return std::max(UnitFirst(v + 1, scale) - 1, UnitFirst(v, scale));
}
// The device pixel in the middle of unit v (the upper left one of two).
std::int64_t UnitMiddle(std::int64_t v, double scale) {
    const std::int64_t first = UnitFirst(v, scale);
    return first + (UnitLast(v, scale) - first) / 2;
}

}  // namespace

void TouchedRect::Unite(const TouchedRect& r) {
    if (r.Empty())
        return;
    if (Empty()) {
        *this = r;
        return;
    }
    Left = std::min(Left, r.Left);
    Top = std::min(Top, r.Top);
    Right = std::max(Right, r.Right);
    Bottom = std::max(Bottom, r.Bottom);
}

TouchedRect TRasterCanvas::TakeTouched() {
    const TouchedRect r = touched_;
    touched_ = TouchedRect{};
    return r;
}

void TRasterCanvas::Touch(const RasterSurface& s, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
    l = std::max<std::int64_t>(l, 0);
    t = std::max<std::int64_t>(t, 0);
    r = std::min<std::int64_t>(r, s.Width - 1);
    b = std::min<std::int64_t>(b, s.Height - 1);
    if (l > r || t > b)
        return;
    touched_.Unite(TouchedRect{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b)});
}

void TRasterCanvas::SetPenColor(TColor color) {
    penColor_ = color;
    penPixel_ = ColorToPixel(color);
}

void TRasterCanvas::SetBrushColor(TColor color) {
    brushColor_ = color;
    brushPixel_ = ColorToPixel(color);
}

void TRasterCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    const RasterSurface s = Surface();
    if (s.Empty())
        return;
    const double k = ScaleOf(s);
    const std::int64_t l = std::min(x1, x2), r = std::max(x1, x2);
    const std::int64_t t = std::min(y1, y2), b = std::max(y1, y2);
    // The device pixels of the outline's units: a band one unit wide on each
    // side (one pixel at scale 1).
    const std::int64_t l0 = UnitFirst(l, k), l1 = UnitLast(l, k), r0 = UnitFirst(r, k), r1 = UnitLast(r, k);
    const std::int64_t t0 = UnitFirst(t, k), t1 = UnitLast(t, k), b0 = UnitFirst(b, k), b1 = UnitLast(b, k);
    // Interior first: everything strictly inside the outline.
    const std::int64_t il = std::max<std::int64_t>(l1 + 1, 0);
    const std::int64_t ir = std::min<std::int64_t>(r0 - 1, s.Width - 1);
    const std::int64_t it = std::max<std::int64_t>(t1 + 1, 0);
    const std::int64_t ib = std::min<std::int64_t>(b0 - 1, s.Height - 1);
    if (il <= ir)
        for (std::int64_t y = it; y <= ib; ++y)
            FillSpan(s.Row(y), il, ir, brushPixel_);
    // Outline on all four edges, both corners inclusive.
    FillBlock(s, l0, t0, r1, t1, penPixel_);
    FillBlock(s, l0, b0, r1, b1, penPixel_);
    FillBlock(s, l0, t0, l1, b1, penPixel_);
    FillBlock(s, r0, t0, r1, b1, penPixel_);
    Touch(s, l0, t0, r1, b1);
}

void TRasterCanvas::DrawUnitLine(int x1, int y1, int x2, int y2) {
    const RasterSurface s = Surface();
    if (s.Empty())
        return;
    const double k = ScaleOf(s);
    DrawLine(s, UnitMiddle(x1, k), UnitMiddle(y1, k), UnitMiddle(x2, k), UnitMiddle(y2, k));
}

void TRasterCanvas::DrawLine(const RasterSurface& s, std::int64_t X1, std::int64_t Y1, std::int64_t X2,
                             std::int64_t Y2) {

    // Step only through the part of the major axis that lies in the surface
    // and check the minor axis per pixel. The start state of the error term
    // is computed in closed form, so a clipped line sets exactly the pixels
    // the unclipped one would, and a line with far-away end points costs no
    // more than the surface is wide or high.
    const std::int64_t adx = std::llabs(X2 - X1), ady = std::llabs(Y2 - Y1);
    const std::int64_t sx = X2 >= X1 ? 1 : -1, sy = Y2 >= Y1 ? 1 : -1;
    const bool xMajor = adx >= ady;
    const std::int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const std::int64_t smaj = xMajor ? sx : sy, smin = xMajor ? sy : sx;
    const std::int64_t maj0 = xMajor ? X1 : Y1, min0 = xMajor ? Y1 : X1;
    const std::int64_t majLimit = xMajor ? s.Width : s.Height;
    const std::int64_t minLimit = xMajor ? s.Height : s.Width;

    // Step i lies at major coordinate maj0 + smaj*i; keep 0 <= it < majLimit.
    std::int64_t iFirst, iLast;
    if (smaj > 0) {
        iFirst = std::max<std::int64_t>(0, -maj0);
        iLast = std::min<std::int64_t>(major, majLimit - 1 - maj0);
    } else {
        iFirst = std::max<std::int64_t>(0, maj0 - (majLimit - 1));
        iLast = std::min<std::int64_t>(major, maj0);
    }
    if (iFirst > iLast)
        return;

    if (major == 0) {  // a single point, already known to be inside on the major axis
        if (min0 >= 0 && min0 < minLimit) {
            s.Row(Y1)[X1] = penPixel_;
            Touch(s, X1, Y1, X1, Y1);
        }
        return;
    }

    // Minor offset of step i: floor((2*i*minor + major) / (2*major)), i.e.
    // the nearest minor position, halves away from the start point.
    const std::int64_t twoMajor = 2 * major, twoMinor = 2 * minor;
    const WideInt num = static_cast<WideInt>(2) * iFirst * minor + major;
    std::int64_t off = static_cast<std::int64_t>(num / twoMajor);
    std::int64_t rem = static_cast<std::int64_t>(num % twoMajor);

    std::int64_t m = maj0 + smaj * iFirst;
    std::int64_t n = min0 + smin * off;
    const std::uint32_t pixel = penPixel_;
    const std::int64_t stride = s.Stride;
    std::uint32_t* const bits = s.Bits;
    // The run's bounding box: major from the first to the last step, minor
    // over what was drawn.
    std::int64_t nLo = minLimit, nHi = -1;
    for (std::int64_t i = iFirst; i <= iLast; ++i) {
        if (n >= 0 && n < minLimit) {
            if (xMajor)
                bits[n * stride + m] = pixel;
            else
                bits[m * stride + n] = pixel;
            nLo = std::min(nLo, n);
            nHi = std::max(nHi, n);
        }
        m += smaj;
        rem += twoMinor;
        if (rem >= twoMajor) {
            rem -= twoMajor;
            n += smin;
        }
    }
    if (nLo > nHi)
        return;
    const std::int64_t mFirst = maj0 + smaj * iFirst, mLast = maj0 + smaj * iLast;
    const std::int64_t mLo = std::min(mFirst, mLast), mHi = std::max(mFirst, mLast);
    if (xMajor)
        Touch(s, mLo, nLo, mHi, nHi);
    else
        Touch(s, nLo, mLo, nHi, mHi);
}

void TRasterCanvas::Line(int x1, int y1, int x2, int y2) { DrawUnitLine(x1, y1, x2, y2); }

void TRasterCanvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void TRasterCanvas::LineTo(int x, int y) {
    DrawUnitLine(penX_, penY_, x, y);
    penX_ = x;
    penY_ = y;
}

TBufferCanvas::TBufferCanvas(int Width, int Height, TColor Background)
    : width_(std::max(Width, 0)),
      height_(std::max(Height, 0)),
      background_(ColorToPixel(Background)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), background_) {}

void TBufferCanvas::Resize(int Width, int Height) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == width_ && Height == height_)
        return;
    std::vector<std::uint32_t> grown(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height),
                                     background_);
    for (int y = 0; y < std::min(Height, height_); ++y)
        std::copy_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_, std::min(Width, width_),
                    grown.begin() + static_cast<std::ptrdiff_t>(y) * Width);
    pixels_.swap(grown);
    width_ = Width;
    height_ = Height;
}

TColor TBufferCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        throw std::out_of_range("TBufferCanvas: pixel outside the buffer");
    const std::uint32_t p = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                    static_cast<std::size_t>(x)];
    return RGBToColor((p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu);
}

RasterSurface TBufferCanvas::Surface() {
    return RasterSurface{pixels_.data(), width_, width_, height_, scale_};
}

}  // namespace vantorel
