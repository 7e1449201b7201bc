#include "u_image_canvas.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

// Pixel access to the current state of the image; null when there is nothing
// to draw on.
struct Surface {
    QRgb* bits = nullptr;
    std::int64_t stride = 0;  // in pixels
    std::int64_t width = 0;
    std::int64_t height = 0;

    explicit Surface(QImage* image) {
        if (image == nullptr || image->isNull())
            return;
        if (image->depth() != 32)
            throw std::logic_error("TImageCanvas: the image is not a 32-bit image");
        width = image->width();
        height = image->height();
        stride = image->bytesPerLine() / 4;
        bits = reinterpret_cast<QRgb*>(image->bits());
    }
    bool Empty() const { return bits == nullptr || width <= 0 || height <= 0; }
    QRgb* Row(std::int64_t y) const { return bits + y * stride; }
};

void FillSpan(QRgb* row, std::int64_t x1, std::int64_t x2, QRgb rgb) {
    std::fill(row + x1, row + x2 + 1, rgb);
}

// Horizontal run y, x1..x2 (x1 <= x2), clipped.
void HSpan(const Surface& s, std::int64_t y, std::int64_t x1, std::int64_t x2, QRgb rgb) {
    if (y < 0 || y >= s.height)
        return;
    x1 = std::max<std::int64_t>(x1, 0);
    x2 = std::min<std::int64_t>(x2, s.width - 1);
    if (x1 <= x2)
        FillSpan(s.Row(y), x1, x2, rgb);
}

// Vertical run x, y1..y2 (y1 <= y2), clipped.
void VSpan(const Surface& s, std::int64_t x, std::int64_t y1, std::int64_t y2, QRgb rgb) {
    if (x < 0 || x >= s.width)
        return;
    y1 = std::max<std::int64_t>(y1, 0);
    y2 = std::min<std::int64_t>(y2, s.height - 1);
    for (std::int64_t y = y1; y <= y2; ++y)
        s.Row(y)[x] = rgb;
}

}  // namespace

TImageCanvas::TImageCanvas(QImage* Image, std::function<void()> Changed)
    : changed(std::move(Changed)),
      image_(Image),
      penRgb_(ColorToRgb(penColor_)),
      brushRgb_(ColorToRgb(brushColor_)) {
    if (image_ == nullptr)
        throw std::invalid_argument("TImageCanvas: no image");
}

void TImageCanvas::SetPenColor(TColor color) {
    penColor_ = color;
    penRgb_ = ColorToRgb(color);
}

void TImageCanvas::SetBrushColor(TColor color) {
    brushColor_ = color;
    brushRgb_ = ColorToRgb(color);
}

void TImageCanvas::Notify() {
    if (changed)
        changed();
}

void TImageCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    const Surface s(image_);
    if (!s.Empty()) {
        const std::int64_t l = std::min(x1, x2), r = std::max(x1, x2);
        const std::int64_t t = std::min(y1, y2), b = std::max(y1, y2);
        // Interior first: everything strictly inside the outline.
        const std::int64_t il = std::max<std::int64_t>(l + 1, 0);
        const std::int64_t ir = std::min<std::int64_t>(r - 1, s.width - 1);
        const std::int64_t it = std::max<std::int64_t>(t + 1, 0);
        const std::int64_t ib = std::min<std::int64_t>(b - 1, s.height - 1);
        if (il <= ir)
            for (std::int64_t y = it; y <= ib; ++y)
                FillSpan(s.Row(y), il, ir, brushRgb_);
        // Outline on all four edges, both corners inclusive.
        HSpan(s, t, l, r, penRgb_);
        HSpan(s, b, l, r, penRgb_);
        VSpan(s, l, t, b, penRgb_);
        VSpan(s, r, t, b, penRgb_);
    }
    Notify();
}

void TImageCanvas::DrawLine(int x1, int y1, int x2, int y2) {
    const Surface s(image_);
    if (s.Empty())
        return;
    const std::int64_t X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;

    // Step only through the part of the major axis that lies in the image and
    // check the minor axis per pixel. The start state of the error term is
    // computed in closed form, so a clipped line sets exactly the pixels the
    // unclipped one would, and a line with far-away end points costs no more
    // than the image is wide or high.
    const std::int64_t adx = std::llabs(X2 - X1), ady = std::llabs(Y2 - Y1);
    const std::int64_t sx = X2 >= X1 ? 1 : -1, sy = Y2 >= Y1 ? 1 : -1;
    const bool xMajor = adx >= ady;
    const std::int64_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const std::int64_t smaj = xMajor ? sx : sy, smin = xMajor ? sy : sx;
    const std::int64_t maj0 = xMajor ? X1 : Y1, min0 = xMajor ? Y1 : X1;
    const std::int64_t majLimit = xMajor ? s.width : s.height;
    const std::int64_t minLimit = xMajor ? s.height : s.width;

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
        if (min0 >= 0 && min0 < minLimit)
            s.Row(Y1)[X1] = penRgb_;
        return;
    }

    // Minor offset of step i: floor((2*i*minor + major) / (2*major)), i.e.
    // the nearest minor position, halves away from the start point.
    const std::int64_t twoMajor = 2 * major, twoMinor = 2 * minor;
    const __int128 num = static_cast<__int128>(2) * iFirst * minor + major;
    std::int64_t off = static_cast<std::int64_t>(num / twoMajor);
    std::int64_t rem = static_cast<std::int64_t>(num % twoMajor);

    std::int64_t m = maj0 + smaj * iFirst;
    std::int64_t n = min0 + smin * off;
    const QRgb rgb = penRgb_;
    const std::int64_t stride = s.stride;
    QRgb* const bits = s.bits;
    for (std::int64_t i = iFirst; i <= iLast; ++i) {
        if (n >= 0 && n < minLimit) {
            if (xMajor)
                bits[n * stride + m] = rgb;
            else
                bits[m * stride + n] = rgb;
        }
        m += smaj;
        rem += twoMinor;
        if (rem >= twoMajor) {
            rem -= twoMajor;
            n += smin;
        }
    }
}

void TImageCanvas::Line(int x1, int y1, int x2, int y2) {
    DrawLine(x1, y1, x2, y2);
    Notify();
}

void TImageCanvas::MoveTo(int x, int y) {
    penX_ = x;
    penY_ = y;
}

void TImageCanvas::LineTo(int x, int y) {
    DrawLine(penX_, penY_, x, y);
    penX_ = x;
    penY_ = y;
    Notify();
}
