// The swing analysis: a computation from the status, the settings and its
// own figures; nothing drawn, nothing shown.
#include "u_calc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

TEST(Rotate, TurnsCounterclockwise) {
    const double pi = std::numbers::pi;
    struct Case {
        double x, y, angle, xr, yr;
    };
    const Case cases[] = {
        {1, 0, pi / 2, 0, 1},
        {0, 1, pi / 2, -1, 0},
        {1, 0, pi, -1, 0},
        {1, 1, pi / 4, 0, std::sqrt(2.0)},
        {3, -4, -pi / 2, -4, -3},
        {2.5, 7, 0, 2.5, 7},
    };
    for (const Case& c : cases) {
        double xr = 1e300, yr = 1e300;
        Rotate(c.x, c.y, c.angle, xr, yr);
        EXPECT_NEAR(xr, c.xr, 1e-12) << c.x << "," << c.y << " by " << c.angle;
        EXPECT_NEAR(yr, c.yr, 1e-12) << c.x << "," << c.y << " by " << c.angle;
        // Turning back restores the point.
        double xb = 0, yb = 0;
        Rotate(xr, yr, -c.angle, xb, yb);
        EXPECT_NEAR(xb, c.x, 1e-12);
        EXPECT_NEAR(yb, c.y, 1e-12);
    }
}

}  // namespace
