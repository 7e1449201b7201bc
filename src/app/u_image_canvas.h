// The window's canvas: draws straight into a persistent 32-bit QImage that a
// widget owns and its paint events show. An image with a device pixel ratio
// above 1 (a HiDPI screen) is drawn at its own resolution, in the same
// coordinates.
#pragma once

#include "display/u_raster_canvas.h"

#include <QImage>

namespace vantorel {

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

// The pixels a raster canvas changed, as a widget rectangle: divided by the
// image's device pixel ratio Scale, rounded outwards.
QRect ToQRect(const TouchedRect& r, double Scale = 1);

// Gives Image the device pixel ratio Ratio, for the same size in units: a
// new image filled with Background, what Image showed resampled into it.
void MatchPixelRatio(QImage& Image, double Ratio, QColor Background);

}  // namespace vantorel
