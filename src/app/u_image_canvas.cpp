#include "u_image_canvas.h"

#include <stdexcept>

TImageCanvas::TImageCanvas(QImage* Image) : image_(Image) {
    if (image_ == nullptr)
        throw std::invalid_argument("TImageCanvas: no image");
}

RasterSurface TImageCanvas::Surface() {
    if (image_->isNull())
        return {};
    if (image_->depth() != 32)
        throw std::logic_error("TImageCanvas: the image is not a 32-bit image");
    return RasterSurface{reinterpret_cast<std::uint32_t*>(image_->bits()), image_->bytesPerLine() / 4,
                         image_->width(), image_->height()};
}

QRect ToQRect(const TouchedRect& r) {
    if (r.Empty())
        return {};
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}
