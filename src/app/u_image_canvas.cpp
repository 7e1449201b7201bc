/*
 * Hands the raster canvas a fresh description of the QImage's pixels at each request, so nothing
 * is cached when the image is reallocated. Two helpers convert between pixels and units: one for
 * repaint rectangles, one for rebuilding the image at another ratio.
 */
#include "app/u_image_canvas.h"

#include <QPainter>

#include <cmath>
#include <stdexcept>

namespace vantorel {

TImageCanvas::TImageCanvas(QImage* Image) : image_(Image) {
    if (image_ == nullptr)
        throw std::invalid_argument("TImageCanvas: no image");
}

RasterSurface TImageCanvas::Surface() {
    if (image_->isNull())
        return {};
    if (image_->depth() != 32)
        throw std::logic_error("TImageCanvas: the image is not a 32-bit image");
    // bits() detaches a shared image first; the stride is passed in 32-bit words, hence the
    // division by 4.
    return RasterSurface{reinterpret_cast<std::uint32_t*>(image_->bits()), image_->bytesPerLine() / 4,
                         image_->width(), image_->height(), image_->devicePixelRatio()};
}

QRect ToQRect(const TouchedRect& r, double Scale) {
    if (r.Empty())
        return {};
    if (Scale == 1)
        return QRect(r.Left, r.Top, r.Width(), r.Height());
    // Every unit that shares a pixel with the rectangle.
    const int left = static_cast<int>(std::floor(r.Left / Scale));
    const int top = static_cast<int>(std::floor(r.Top / Scale));
    // Right is inclusive: at Scale 1.5, Right 4 gives ceil(5 / 1.5) = 4, an exclusive edge, so the
    // last unit is 3.
    const int right = static_cast<int>(std::ceil((r.Right + 1) / Scale));
    const int bottom = static_cast<int>(std::ceil((r.Bottom + 1) / Scale));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void MatchPixelRatio(QImage& Image, double Ratio, QColor Background) {
    // The negated test also turns away NaN.
    if (!(Ratio > 0) || Image.devicePixelRatio() == Ratio)
        return;
    const double units = Image.devicePixelRatio();
    // Undoes the rounding up below: 101 units at 1.5 take 152 pixels, and 152 / 1.5 rounds back to
    // 101.
    const int width = static_cast<int>(std::lround(Image.width() / units));
    const int height = static_cast<int>(std::lround(Image.height() / units));
    QImage fresh(static_cast<int>(std::ceil(width * Ratio)), static_cast<int>(std::ceil(height * Ratio)),
                 QImage::Format_RGB32);
    fresh.fill(Background);
    fresh.setDevicePixelRatio(Ratio);
    if (!Image.isNull()) {
        // What was drawn stays, resampled, until its display draws again.
        QPainter p(&fresh);
        p.drawImage(QRectF(0, 0, width, height), Image);
    }
    Image.swap(fresh);
}

}  // namespace vantorel
