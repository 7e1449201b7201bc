// The window as the desktop shows it: the program's icon, drawn from the SVG
// the desktop entry installs.
#include "app_fixture.h"

#include <set>

using namespace vantorel;

namespace {

class DesktopTest : public AppTest {};

TEST_F(DesktopTest, TheWindowHasTheProgramsIcon) {
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 32, 48, 256}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.size(), QSize(side, side));
        // Drawn, not blank: the dark green tile with the rose and the bob.
        int opaque = 0;
        std::set<QRgb> colours;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                if (qAlpha(image.pixel(x, y)) == 255) ++opaque;
                colours.insert(image.pixel(x, y));
            }
        EXPECT_GT(opaque, side * side / 2) << side;
        EXPECT_GT(colours.size(), 3u) << side;
    }
    EXPECT_EQ(ProgramIcon().availableSizes().size(), icon.availableSizes().size());
}

}  // namespace
