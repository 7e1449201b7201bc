/*
 * Checks that TImageCanvas draws the right pixels into a QImage: colours, rectangles, lines,
 * clipping, the pen position and the record of the touched area. The fixture fills a small image
 * with a background colour, draws on it and reads the pixels back, mostly through Painted, which
 * collects those that differ from the background. Expected pixels come from geometry worked out in
 * the test or from the same line drawn unclipped on a larger image. Image and canvas are shared
 * within a test, so tests with several cases refill the image before each one.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/u_image_canvas.h"

using namespace vantorel;

namespace {

// Background, pen and brush differ in each channel, so no two can be confused. Pen and PenRgb,
// like Brush and BrushRgb, are one colour in two types and must be changed together. qRgb sets
// alpha to 255, as pixel() reports for Format_RGB32, so whole values compare directly.
constexpr QRgb Background = qRgb(40, 50, 60);
constexpr TColor Pen = RGBToColor(200, 10, 20);
constexpr TColor Brush = RGBToColor(5, 180, 90);
constexpr QRgb PenRgb = qRgb(200, 10, 20);
constexpr QRgb BrushRgb = qRgb(5, 180, 90);

using PixelSet = std::set<std::pair<int, int>>;

class ImageCanvasTest : public ::testing::Test {
protected:
    QImage image{24, 18, QImage::Format_RGB32};
    // Holds a pointer to image, so image must be declared first: members are built in order of
    // declaration and destroyed in reverse.
    TImageCanvas canvas{&image};

    void SetUp() override {
        image.fill(Background);
        canvas.SetPenColor(Pen);
        canvas.SetBrushColor(Brush);
    }
    // Finds pixels by their difference from Background, so anything drawn in exactly that colour
    // would go unseen.
    PixelSet Painted(const QImage& img) const {
        PixelSet out;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != Background)
                    out.insert({x, y});
        return out;
    }
};

TEST_F(ImageCanvasTest, ColourChannelsLandInTheRightPlace) {
    struct Case {
        unsigned r, g, b;
    };
    // With 1, 2 and 3 the channels all differ, so any swap shows; the full-strength colours show a
    // spill into a neighbouring channel.
    const Case cases[] = {{1, 2, 3}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 119, 0}};
    int x = 0;
    for (const Case& c : cases) {
        canvas.SetPenColor(RGBToColor(c.r, c.g, c.b));
        // A line from a point to itself lights one pixel, which gives each colour its own column.
        canvas.Line(x, 0, x, 0);
        const QRgb p = image.pixel(x, 0);
        EXPECT_EQ(qRed(p), static_cast<int>(c.r));
        EXPECT_EQ(qGreen(p), static_cast<int>(c.g));
        EXPECT_EQ(qBlue(p), static_cast<int>(c.b));
        ++x;
    }
    // 30464 is 119 * 256: green sits in the second-lowest byte of a TColor.
    EXPECT_EQ(ColorToRgb(30464), qRgb(0, 119, 0));
}

TEST_F(ImageCanvasTest, RectangleOutlineInclusiveInteriorBrushClipped) {
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {2, 3, 7, 6}, {7, 6, 2, 3}, {7, 3, 2, 6}, {2, 6, 7, 3},  // any corner order
        {4, 4, 4, 4},                                            // one pixel
        {3, 2, 3, 9},                                            // one column
        {3, 2, 4, 9},                                            // two columns, no interior
        {-3, -2, 5, 4},                                          // left and top clipped
        {20, 15, 30, 40},                                        // right and bottom clipped
        {-5, 8, 30, 10},                                         // wider than the image
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},                    // only interior visible
        {30, 30, 40, 40},                                        // fully outside
        {-10, 5, -1, 9},                                         // fully outside, left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Rectangle(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")");
        image.fill(Background);
        canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
        const std::int64_t l = std::min(c.x1, c.x2), r = std::max(c.x1, c.x2);
        const std::int64_t t = std::min(c.y1, c.y2), b = std::max(c.y1, c.y2);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool inside = x >= l && x <= r && y >= t && y <= b;
                // Edges are judged by the unclipped corners. For (-5, 8) to (30, 10) both sides
                // lie outside, so rows 8 and 10 are pen and row 9 is brush right up to the image
                // border. A clipped side must not draw an outline there.
                const bool edge = inside && (x == l || x == r || y == t || y == b);
                const QRgb want = edge ? PenRgb : inside ? BrushRgb : Background;
                ASSERT_EQ(image.pixel(x, y), want) << "pixel " << x << "," << y;
            }
    }
}

// Pixels a line must light: both end points, one pixel per step of the major
// axis, each within half a pixel of the ideal line.
TEST_F(ImageCanvasTest, LinesAreConnectedAndIncludeBothEnds) {
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {1, 1, 20, 6},  {20, 6, 1, 1},  {1, 16, 20, 3}, {20, 3, 1, 16},  // shallow, all directions
        {3, 1, 9, 17},  {9, 17, 3, 1},  {9, 1, 3, 17},  {3, 17, 9, 1},   // steep, all directions
        {2, 2, 15, 15}, {15, 2, 2, 15},                                  // diagonals
        {0, 5, 23, 5},  {7, 0, 7, 17},                                   // axis-parallel
        {11, 9, 11, 9},                                                  // one point
        {4, 4, 6, 5},                                                    // a tie in the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Line(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")");
        image.fill(Background);
        canvas.Line(c.x1, c.y1, c.x2, c.y2);
        const PixelSet got = Painted(image);
        // The longer axis sets the pixel count, both ends included: (1,1) to (20,6) has adx 19 and
        // ady 5, so 20 pixels.
        const int adx = std::abs(c.x2 - c.x1), ady = std::abs(c.y2 - c.y1);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(std::max(adx, ady) + 1));
        EXPECT_TRUE(got.count({c.x1, c.y1}));
        EXPECT_TRUE(got.count({c.x2, c.y2}));
        for (const auto& [x, y] : got) {
            EXPECT_EQ(image.pixel(x, y), PenRgb);
            // The tests for more than zero keep the single-point case, where both differences are
            // 0, out of the divisions below.
            if (adx >= ady && adx > 0) {
                // On (1,1) to (20,6) at x = 10 the ideal is 1 + 5 * 9 / 19, about 3.37, so only y
                // = 3 passes. On (4,4) to (6,5) at x = 5 it is 4.5, and the tie may go to 4 or 5.
                // The cast keeps the division from truncating.
                const double ideal = c.y1 + double(c.y2 - c.y1) * (x - c.x1) / (c.x2 - c.x1);
                EXPECT_LE(std::abs(y - ideal), 0.5) << x << "," << y;
            } else if (ady > 0) {
                const double ideal = c.x1 + double(c.x2 - c.x1) * (y - c.y1) / (c.y2 - c.y1);
                EXPECT_LE(std::abs(x - ideal), 0.5) << x << "," << y;
            }
        }
        // One pixel per major step: the pixels of two neighbouring steps touch.
        if (adx >= ady) {
            // The total alone would allow a gap in one column made up for by two pixels in
            // another, so each column is counted by itself.
            for (int x = std::min(c.x1, c.x2); x <= std::max(c.x1, c.x2); ++x) {
                int n = 0;
                for (const auto& p : got)
                    n += p.first == x;
                EXPECT_EQ(n, 1) << "column " << x;
            }
        } else {
            for (int y = std::min(c.y1, c.y2); y <= std::max(c.y1, c.y2); ++y) {
                int n = 0;
                for (const auto& p : got)
                    n += p.second == y;
                EXPECT_EQ(n, 1) << "row " << y;
            }
        }
    }
}

TEST_F(ImageCanvasTest, ClippedLineLightsTheSamePixelsAsTheWholeLine) {
    // Draw each line on a large image shifted by Offset, where it lies
    // wholly inside, and on the small image, where it is clipped.
    constexpr int Offset = 200;
    // Shifted by 200, the end points run from 100 to 290, well inside 500, so nothing is clipped
    // here.
    QImage big(500, 500, QImage::Format_RGB32);
    TImageCanvas bigCanvas(&big);
    bigCanvas.SetPenColor(Pen);
    struct Case {
        int x1, y1, x2, y2;
    };
    const Case cases[] = {
        {-40, -7, 60, 25}, {60, 25, -40, -7}, {-13, 30, 37, -19}, {5, -100, 17, 90},
        {30, 2, -3, 9},    {-50, 10, 70, 11}, {12, 40, 13, -60},  {-30, -30, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Line(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")");
        image.fill(Background);
        big.fill(Background);
        canvas.Line(c.x1, c.y1, c.x2, c.y2);
        bigCanvas.Line(c.x1 + Offset, c.y1 + Offset, c.x2 + Offset, c.y2 + Offset);
        // The part of the whole line that falls on the small image, moved back by Offset. Clipping
        // has to keep the whole line's rounding: moving an end to the border and rounding it there
        // would change the slope and with it some pixels.
        PixelSet want;
        for (const auto& [x, y] : Painted(big))
            if (x - Offset >= 0 && x - Offset < image.width() && y - Offset >= 0 && y - Offset < image.height())
                want.insert({x - Offset, y - Offset});
        // If nothing were expected, a canvas that draws nothing would pass the comparison.
        EXPECT_FALSE(want.empty()) << "the case should cross the small image";
        EXPECT_EQ(Painted(image), want);
    }
}

TEST_F(ImageCanvasTest, LinesWithExtremeEndPoints) {
    struct Case {
        int x1, y1, x2, y2;
        // Says whether a visible pixel belongs to the line. The lambdas capture nothing, so they
        // convert to plain function pointers.
        bool (*lit)(int x, int y);
    };
    // INT_MAX - INT_MIN is 4294967295, which does not fit in an int, so these lines exercise
    // differences that need wider arithmetic. The last one stays within five columns of INT_MIN
    // and never reaches the image.
    const Case cases[] = {
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, [](int x, int y) { return x == y; }},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, [](int x, int y) { return x == y; }},
        {INT_MIN, 5, INT_MAX, 5, [](int, int y) { return y == 5; }},
        {3, INT_MAX, 3, INT_MIN, [](int x, int) { return x == 3; }},
        // Crosses y = 0.5 at x = -0.5: every visible pixel lies on row 1.
        {INT_MIN, 0, INT_MAX, 1, [](int, int y) { return y == 1; }},
        {INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX, [](int, int) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Line(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")");
        image.fill(Background);
        canvas.Line(c.x1, c.y1, c.x2, c.y2);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), c.lit(x, y) ? PenRgb : Background) << x << "," << y;
    }
}

TEST_F(ImageCanvasTest, MoveToAndLineToFollowThePen) {
    canvas.MoveTo(2, 2);
    EXPECT_EQ(Painted(image).size(), 0u) << "MoveTo draws nothing";
    canvas.LineTo(6, 2);
    canvas.LineTo(6, 5);
    canvas.MoveTo(10, 10);
    // A LineTo to the pen's own position still lights that one pixel.
    canvas.LineTo(10, 10);
    EXPECT_EQ(canvas.PenX(), 10);
    EXPECT_EQ(canvas.PenY(), 10);
    const PixelSet want = {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {10, 10}};
    EXPECT_EQ(Painted(image), want);
    // The pen position moves even when the segment is clipped away.
    canvas.MoveTo(-100, -100);
    // This segment and the next lie wholly left of the image, yet each must leave the pen at its
    // end for the next LineTo.
    canvas.LineTo(-50, 3);
    canvas.LineTo(-50, 4);
    EXPECT_EQ(canvas.PenX(), -50);
    EXPECT_EQ(canvas.PenY(), 4);
    // Runs along row 4 from x = -50 and ends on column 0, so exactly one visible pixel is lit and
    // column 1 stays background.
    canvas.LineTo(0, 4);
    EXPECT_EQ(image.pixel(0, 4), PenRgb);
    EXPECT_EQ(image.pixel(1, 4), Background);
}

// The canvas reports the pixels each primitive changed, so the window
// repaints only those: the reported rectangle is exactly the bounding box of
// what changed (clipped to the image), and taking it empties it.
TEST_F(ImageCanvasTest, TouchedRectIsTheBoundingBoxOfWhatChanged) {
    struct Case {
        const char* what;
        std::function<void(TImageCanvas&)> draw;
    };
    const Case cases[] = {
        {"line", [](TImageCanvas& c) { c.Line(3, 4, 9, 7); }},
        {"steep line backwards", [](TImageCanvas& c) { c.Line(9, 16, 7, 2); }},
        {"line clipped on two sides", [](TImageCanvas& c) { c.Line(-10, -5, 40, 20); }},
        {"rectangle", [](TImageCanvas& c) { c.Rectangle(2, 3, 7, 6); }},
        {"rectangle over the edge", [](TImageCanvas& c) { c.Rectangle(20, 10, 40, 40); }},
        {"one pixel", [](TImageCanvas& c) { c.Line(5, 5, 5, 5); }},
        {"line to", [](TImageCanvas& c) {
             c.MoveTo(1, 1);
             c.LineTo(1, 8);
         }},
    };
    for (const Case& k : cases) {
        image.fill(Background);
        // Empties what earlier drawing left in the record; otherwise the rectangle of the previous
        // case would be joined to this one. Filling the image directly does not go through the
        // canvas and so records nothing.
        canvas.TakeTouched();
        k.draw(canvas);
        const PixelSet p = Painted(image);
        ASSERT_FALSE(p.empty()) << k.what;
        // Starts inside out, so that the first pixel sets all four sides. Right and Bottom are the
        // last changed column and row, not one past them.
        TouchedRect want{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (const auto& [x, y] : p) {
            want.Left = std::min(want.Left, x);
            want.Top = std::min(want.Top, y);
            want.Right = std::max(want.Right, x);
            want.Bottom = std::max(want.Bottom, y);
        }
        // Touched only looks, so TakeTouched on the next line must still return the same rectangle
        // before it empties the record.
        EXPECT_EQ(canvas.Touched(), want) << k.what;
        EXPECT_EQ(ToQRect(canvas.TakeTouched()), QRect(want.Left, want.Top, want.Width(), want.Height())) << k.what;
        EXPECT_TRUE(canvas.Touched().Empty()) << k.what;
    }
    // Drawing wholly outside the image touches nothing; MoveTo never does.
    canvas.Rectangle(100, 100, 200, 200);
    canvas.Line(-5, -5, -1, -9);
    canvas.MoveTo(3, 3);
    EXPECT_TRUE(canvas.Touched().Empty());
    // Successive primitives add up.
    canvas.Line(1, 1, 2, 1);
    canvas.Line(10, 12, 10, 14);
    // The record is one rectangle round both lines, so it also takes in the unchanged pixels
    // between them.
    EXPECT_EQ(canvas.Touched(), (TouchedRect{1, 1, 10, 14}));
}

TEST_F(ImageCanvasTest, FollowsTheImageWhenItIsReplaced) {
    // Assigns a new QImage to the same object the canvas points at. The canvas has to take size
    // and pixels afresh at each drawing, not remember them from its construction.
    image = QImage(40, 30, QImage::Format_RGB32);
    image.fill(Background);
    // Lies wholly outside the old 24 by 18 image. On the new one the right and bottom edges, at 45
    // and 35, are clipped, so the corner pixel (39, 29) is brush, not pen.
    canvas.Rectangle(30, 20, 45, 35);
    EXPECT_EQ(image.pixel(39, 29), BrushRgb);
    EXPECT_EQ(image.pixel(30, 25), PenRgb);
    EXPECT_EQ(image.pixel(31, 21), BrushRgb);
    EXPECT_EQ(image.pixel(29, 29), Background);

    image = QImage();  // a null image draws nothing
    EXPECT_NO_THROW(canvas.Rectangle(0, 0, 5, 5));
    EXPECT_NO_THROW(canvas.LineTo(3, 3));
}

TEST(ImageCanvas, RejectsMissingOrNarrowImages) {
    EXPECT_THROW(TImageCanvas(nullptr), std::invalid_argument);
    // An 8-bit indexed image passes the constructor and is refused only when something is drawn.
    // The image behind the pointer can be replaced later, so a check at construction alone would
    // not cover it.
    QImage indexed(10, 10, QImage::Format_Indexed8);
    TImageCanvas c(&indexed);
    EXPECT_THROW(c.Line(0, 0, 3, 3), std::logic_error);
    EXPECT_THROW(c.Rectangle(0, 0, 3, 3), std::logic_error);
}

}  // namespace
