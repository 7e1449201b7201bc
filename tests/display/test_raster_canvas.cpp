// The raster canvas with a buffer of its own, as the window-less view uses
// it. The pixel rules of every primitive are tested on the window's image
// canvas, which shares the same drawing code.
#include <gtest/gtest.h>

#include <stdexcept>

#include "display/u_raster_canvas.h"

using namespace vantorel;

namespace {

constexpr TColor Background = RGBToColor(40, 50, 60);

TEST(BufferCanvas, DrawsReportsAndKeepsItsPixelsWhenResized) {
    TBufferCanvas c(20, 10, Background);
    c.SetPenColor(clRed);
    c.SetBrushColor(clAqua);
    c.Rectangle(2, 2, 6, 5);
    EXPECT_EQ(c.Pixel(2, 2), clRed);
    EXPECT_EQ(c.Pixel(6, 5), clRed) << "right and bottom edges are drawn";
    EXPECT_EQ(c.Pixel(3, 3), clAqua);
    EXPECT_EQ(c.Pixel(7, 5), Background);
    EXPECT_EQ(c.TakeTouched(), (TouchedRect{2, 2, 6, 5}));

    // Growing keeps the drawing and fills the new part with the background;
    // shrinking cuts it.
    c.Resize(30, 12);
    EXPECT_EQ(c.Width(), 30);
    EXPECT_EQ(c.Pixel(6, 5), clRed);
    EXPECT_EQ(c.Pixel(25, 11), Background);
    c.Line(0, 11, 29, 11);
    EXPECT_EQ(c.Pixel(29, 11), clRed);
    c.Resize(4, 4);
    EXPECT_EQ(c.Pixel(3, 3), clAqua);
    EXPECT_EQ(c.Pixel(2, 2), clRed);
    EXPECT_THROW(c.Pixel(4, 0), std::out_of_range);
    EXPECT_THROW(c.Pixel(0, -1), std::out_of_range);

    // An empty buffer draws nothing and touches nothing.
    c.Resize(0, 0);
    c.TakeTouched();
    c.Rectangle(0, 0, 3, 3);
    EXPECT_TRUE(c.Touched().Empty());
}

}  // namespace
