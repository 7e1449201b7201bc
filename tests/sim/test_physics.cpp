// The pendulum's dynamics: period, Foucault and Airy precession, damping,
// the constraint and energy.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bobsim/physics.h"

using namespace bobsim;

namespace {

constexpr double kPi = std::numbers::pi;

// Exact period of a plane pendulum swinging to angle theta0 (complete
// elliptic integral through the arithmetic-geometric mean).
double ExactPeriod(double L, double g, double theta0) {
    double a = 1.0, b = std::cos(theta0 / 2);
    for (int i = 0; i < 20; ++i) {
        const double an = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = an;
    }
    return 2 * kPi * std::sqrt(L / g) / a;
}

struct Passes {
    std::vector<double> centre;
    std::vector<double> farTime;
    std::vector<Vec3> far;
};

Passes CollectPasses(Pendulum& p, double seconds) {
    Passes out;
    p.AdvanceTo(seconds, [&](const PassEvent& e) {
        if (e.kind == PassKind::Centre) out.centre.push_back(e.t);
        if (e.kind == PassKind::FarPoint) {
            out.farTime.push_back(e.t);
            out.far.push_back(e.position);
        }
    });
    return out;
}

// Slope (rad/s) of the long axis direction over the far points, by least
// squares on the unwrapped axis angle (far points on either side count).
double AxisRate(const Passes& p) {
    std::vector<double> angle;
    double prev = 0;
    for (std::size_t i = 0; i < p.far.size(); ++i) {
        double a2 = 2 * std::atan2(p.far[i].y, p.far[i].x);  // doubled: both ends alike
        if (i > 0) {
            while (a2 - prev > kPi) a2 -= 2 * kPi;
            while (a2 - prev < -kPi) a2 += 2 * kPi;
        }
        angle.push_back(a2);
        prev = a2;
    }
    const double n = static_cast<double>(angle.size());
    double st = 0, sa = 0, stt = 0, sta = 0;
    for (std::size_t i = 0; i < angle.size(); ++i) {
        const double t = p.farTime[i];
        st += t, sa += angle[i], stt += t * t, sta += t * angle[i];
    }
    return 0.5 * (n * sta - st * sa) / (n * stt - st * st);
}

PhysicsParams Undamped(double length, double earthScale) {
    PhysicsParams p;
    p.length_m = length;
    p.earthRateScale = earthScale;
    p.quality = 0;
    return p;
}

}  // namespace

TEST(Physics, PeriodFollowsTheExactPendulumFormula) {
    struct Case {
        double length_m, amplitude_m;
    };
    for (const Case c : {Case{4.0, 0.050}, Case{4.0, 0.230}, Case{4.0, 0.800}, Case{1.0, 0.100}, Case{12.0, 0.600}}) {
        SCOPED_TRACE(testing::Message() << "L=" << c.length_m << " A=" << c.amplitude_m);
        Pendulum p(Undamped(c.length_m, 0), InitialSwing{c.amplitude_m, 0.0, 0.0});
        const double T0 = 2 * kPi * std::sqrt(c.length_m / kStandardGravity);
        const Passes passes = CollectPasses(p, 12 * T0);
        ASSERT_GE(passes.centre.size(), 20u);
        const double halfPeriod =
            (passes.centre.back() - passes.centre.front()) / static_cast<double>(passes.centre.size() - 1);
        const double exact = ExactPeriod(c.length_m, kStandardGravity, std::asin(c.amplitude_m / c.length_m));
        EXPECT_NEAR(2 * halfPeriod / exact, 1.0, 2e-5);
        // The small-angle figure is close for the usual swing, not for a wide one.
        // The finite swing lengthens the period by about theta0^2 / 16: the
        // dynamics take no small-angle shortcut.
        const double theta0 = std::asin(c.amplitude_m / c.length_m);
        if (theta0 > 0.05) {
            EXPECT_NEAR((2 * halfPeriod / T0 - 1) / (theta0 * theta0 / 16), 1.0, 0.02);
        } else {
            EXPECT_NEAR(2 * halfPeriod / T0, 1.0, 3e-4);
        }
    }
    // The usual pendulum: half a period of about 20060 controller ticks.
    Pendulum p(Undamped(4.0, 1.0), InitialSwing{});
    const Passes passes = CollectPasses(p, 30);
    EXPECT_NEAR((passes.centre[5] - passes.centre[4]) / 1e-4, 20068, 3);
}

TEST(Physics, FoucaultPrecessionRateAndSense) {
    struct Case {
        double latitude_deg, scale;
    };
    for (const Case c : {Case{48, 1000}, Case{48, 300}, Case{-30, 1000}, Case{90, 500}, Case{0, 1000}}) {
        SCOPED_TRACE(testing::Message() << "latitude " << c.latitude_deg << " scale " << c.scale);
        PhysicsParams params = Undamped(4.0, c.scale);
        params.latitude_deg = c.latitude_deg;
        Pendulum p(params, InitialSwing{0.230, 0.0, 20.0});
        const Passes passes = CollectPasses(p, 60);
        const double expected = -kEarthRate * std::sin(c.latitude_deg * kPi / 180) * c.scale;  // clockwise north
        const double measured = AxisRate(passes);
        if (expected == 0) {
            EXPECT_NEAR(measured, 0, 1e-4 * kEarthRate * c.scale);
        } else {
            EXPECT_NEAR(measured / expected, 1.0, 0.01) << "measured " << measured << " rad/s";
        }
    }
}

TEST(Physics, AiryPrecessionFollowsTheSenseOfTheEllipse) {
    // No Earth rotation: an elliptic swing turns its long axis the way the bob
    // goes round, at 3/8 omega a b / L^2.
    for (double b : {0.020, -0.020, 0.040}) {
        SCOPED_TRACE(testing::Message() << "short semi-axis " << b);
        const double a = 0.230, L = 4.0;
        Pendulum p(Undamped(L, 0), InitialSwing{a, b, 0.0});
        const Passes passes = CollectPasses(p, 120);
        const double airy = 3.0 / 8.0 * p.Omega0() * a * b / (L * L);
        const double measured = AxisRate(passes);
        EXPECT_GT(measured * b, 0) << "precession against the bob's sense";
        EXPECT_NEAR(measured / airy, 1.0, 0.05) << "measured " << measured << " rad/s";
    }
}

TEST(Physics, DampingGivesTheQualityFactor) {
    for (double q : {3000.0, 800.0}) {
        SCOPED_TRACE(q);
        PhysicsParams params;
        params.quality = q;
        Pendulum p(params, InitialSwing{0.230, 0.0, 0.0});
        const double a0 = p.EnergyAmplitude();
        p.AdvanceTo(600.0, nullptr);
        const double expected = std::exp(-p.Omega0() * 600.0 / (2 * q));
        EXPECT_NEAR(p.EnergyAmplitude() / a0 / expected, 1.0, 0.003);
    }
}

TEST(Physics, UndampedSwingKeepsEnergyAndRodLength) {
    Pendulum p(Undamped(4.0, 1000.0), InitialSwing{0.300, 0.050, 10.0});
    const double e0 = p.Energy();
    double worstLength = 0;
    for (int i = 1; i <= 300; ++i) {
        p.AdvanceTo(i * 1.0, nullptr);
        const Vec3 u = p.Position() - Vec3{0, 0, 4.0};
        worstLength = std::max(worstLength, std::fabs(Norm(u) - 4.0));
        EXPECT_NEAR(Dot(u, p.Velocity()), 0.0, 1e-12);  // velocity along the sphere
    }
    EXPECT_LT(worstLength, 1e-12);
    // Coriolis does no work: energy stays put without damping or drive.
    EXPECT_NEAR(p.Energy() / e0, 1.0, 1e-7);
}

TEST(Physics, DrivePulseAddsEnergyOnlyWhileOn) {
    Pendulum p(Undamped(4.0, 0), InitialSwing{0.230, 0.0, 0.0});
    double centre = -1;
    p.AdvanceTo(1.5, [&](const PassEvent& e) {
        if (e.kind == PassKind::Centre && centre < 0) centre = e.t;
    });
    ASSERT_GT(centre, 0);
    // Second half swing: pulse 70 ms after the next centre pass, 25 ms long.
    double next = -1;
    p.AdvanceTo(centre + 1.9, nullptr);
    p.AdvanceTo(centre + 2.03, [&](const PassEvent& e) {
        if (e.kind == PassKind::Centre) next = e.t;
    });
    ASSERT_GT(next, 0);
    const double start = next + 0.07;
    ASSERT_GT(start, p.Time());
    p.ScheduleDrive(start, 0.025);
    const double eBefore = p.Energy();
    p.AdvanceTo(start, nullptr);
    EXPECT_NEAR(p.Energy() / eBefore, 1.0, 1e-10) << "nothing before the pulse";
    EXPECT_TRUE(p.DriveOn(start));
    const double speed = Norm(p.Velocity());
    p.AdvanceTo(start + 0.025, nullptr);
    EXPECT_FALSE(p.DriveOn(start + 0.025));
    const double gained = p.Energy() - eBefore;
    // Work of the push: force times path, about a * v * width.
    EXPECT_NEAR(gained / (p.Params().driveAccel * speed * 0.025), 1.0, 0.02);
    const double eAfter = p.Energy();
    p.AdvanceTo(start + 1.0, nullptr);
    EXPECT_NEAR(p.Energy() / eAfter, 1.0, 1e-9);
}
