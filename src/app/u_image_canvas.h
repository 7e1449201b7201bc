// The window's canvas: draws straight into a persistent 32-bit QImage that a
// widget owns and its paint events show.
#pragma once

#include "u_raster_canvas.h"

#include <QImage>

class TImageCanvas : public TRasterCanvas {
public:
    // Image must stay alive as long as the canvas and be a 32-bit format
    // (Format_RGB32 is what the window uses). The image object may be
    // reassigned (resized) at any time; every primitive looks at its current
    // size.
    explicit TImageCanvas(QImage* Image);

protected:
    RasterSurface Surface() override;

private:
    QImage* image_;
};

// TColor (red in the lowest byte) to the QRgb word stored in the image.
constexpr QRgb ColorToRgb(TColor c) { return ColorToPixel(c); }

// The pixels a raster canvas changed, as a widget rectangle.
QRect ToQRect(const TouchedRect& r);
