// The window on a HiDPI screen (scale factor 2, set before the application
// starts, as QT_SCALE_FACTOR does for the program): the compass and the time
// display are drawn at the screen's resolution, and what the screen shows is
// those pixels one to one.
#include "app_fixture.h"

#include "display/u_compass.h"

#include <QtGlobal>

using namespace vantorel;

namespace {

// Before any test makes the application object.
const bool ScaledScreen = qputenv("QT_SCALE_FACTOR", "2");

class HiDpiTest : public AppTest {};

int CountColour(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++n;
    return n;
}

TEST_F(HiDpiTest, DisplaysAreDrawnAtTheScreensResolution) {
    ASSERT_TRUE(ScaledScreen);
    ASSERT_EQ(form->devicePixelRatioF(), 2.0);
    form->show();
    form->Button(TButton::ButtClear)->click();
    form->Button(TButton::ButtRefresh)->click();
    QCoreApplication::processEvents();

    // The images have twice the pixels each way, in the same coordinates.
    const QImage& surface = form->Surface();
    EXPECT_EQ(surface.devicePixelRatio(), 2.0);
    EXPECT_EQ(surface.size(), QSize(2 * 1076, 2 * 633));
    const QImage& timeDisplay = form->LinGraph()->Image();
    EXPECT_EQ(timeDisplay.devicePixelRatio(), 2.0);
    EXPECT_EQ(timeDisplay.size(), QSize(2 * 511, 2 * 331));

    // What the window shows is those pixels, one to one.
    const QImage shown = form->grab().toImage();
    ASSERT_EQ(shown.size(), surface.size());
    const QRect compass(2 * CompassLeft, 2 * 3, 2 * (CompassSize + 1), 2 * (CompassSize + 1));
    for (int y = compass.top(); y <= compass.bottom(); ++y)
        for (int x = compass.left(); x <= compass.right(); ++x)
            ASSERT_EQ(shown.pixel(x, y), surface.pixel(x, y)) << "compass pixel " << x << "," << y;
    const QPoint lingraph(2 * 2, 2 * 3);
    for (int y = 0; y < timeDisplay.height(); ++y)
        for (int x = 0; x < timeDisplay.width(); ++x)
            ASSERT_EQ(shown.pixel(lingraph.x() + x, lingraph.y() + y), timeDisplay.pixel(x, y))
                << "time display pixel " << x << "," << y;

    // Finer lines in the same places: the compass's grid as drawn at ratio 1,
    // with about twice its pixels at ratio 2 (blown up it would be four
    // times), each near where ratio 1 has one.
    TBufferCanvas units(CompassSize + 1, CompassSize + 1, clBlack);
    TCompass reference;
    reference.Init(&units, 0, 0, CompassSize);
    const QColor grid(0, 119, 0);
    int unitGrid = 0;
    for (int y = 0; y <= CompassSize; ++y)
        for (int x = 0; x <= CompassSize; ++x)
            if (units.Pixel(x, y) == TCompass::GridColor) ++unitGrid;
    const int fineGrid = CountColour(shown, compass, grid);
    EXPECT_GT(fineGrid, 3 * unitGrid / 2);
    EXPECT_LT(fineGrid, 5 * unitGrid / 2);
    for (int y = compass.top(); y <= compass.bottom(); y += 3)
        for (int x = compass.left(); x <= compass.right(); x += 3) {
            if (shown.pixelColor(x, y) != grid) continue;
            const int ux = x / 2 - CompassLeft, uy = y / 2 - 3;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = ux + dx >= 0 && uy + dy >= 0 && ux + dx <= CompassSize && uy + dy <= CompassSize &&
                           units.Pixel(ux + dx, uy + dy) == TCompass::GridColor;
            ASSERT_TRUE(near) << "grid pixel " << x << "," << y << " is not where ratio 1 draws the grid";
        }

    // The time display's grid lines are one screen pixel wide: of the two
    // rows of the middle line's unit, one is white.
    const int middle = 2 * 165;
    const int column = 2 * 100 + 1;
    EXPECT_NE(timeDisplay.pixelColor(column, middle) == QColor(Qt::white),
              timeDisplay.pixelColor(column, middle + 1) == QColor(Qt::white));
}

}  // namespace
