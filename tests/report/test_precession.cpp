// The precession fit: unwrapping through ±180 degrees and across half-turn
// flips, outliers, gaps between files, and a standard error that covers the
// true rate as often as it says; Foucault's and Airy's rates.
#include "report/u_precession.h"
#include "report/u_report_data.h"
#include "synthetic_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

TEST(ExpectedRates, FoucaultFollowsTheSineOfTheLatitude) {
    struct Case {
        double latitude, rate;
    };
    // 15.041069 deg/h: a turn of 360 degrees in a sidereal day of 86164.0905 s.
    const double day = 360.0 / (86164.0905 / 3600);
    const Case cases[] = {
        {90, -day}, {-90, day}, {0, 0}, {30, -day / 2}, {-30, day / 2}, {48, -day * 0.7431448}, {60, -day * 0.8660254},
    };
    for (const Case& c : cases) EXPECT_NEAR(FoucaultRate_DegPerHour(c.latitude), c.rate, 1e-6) << c.latitude;
    // Exactly a turn in a sidereal day, not 15.041 deg/h: over thirty days
    // that rounding alone is several standard errors.
    EXPECT_NEAR(EarthTurn_DegPerHour, 15.0410686, 1e-7);
    EXPECT_DOUBLE_EQ(FoucaultRate_DegPerHour(90), -360.0 / (SiderealDay_s / 3600));
    EXPECT_EQ(SenseOf(FoucaultRate_DegPerHour(48)), "clockwise");
    EXPECT_EQ(SenseOf(FoucaultRate_DegPerHour(-48)), "counterclockwise");
    EXPECT_EQ(SenseOf(0.0), "none");
}

TEST(ExpectedRates, AiryGrowsWithTheEllipseAndTurnsWithTheBob) {
    // The simulator's 4 m pendulum at 230 mm with a 2 mm short semi-axis:
    // 3/8 * sqrt(9.81 / 4) * 0.230 * 0.002 / 16 = 1.6885e-5 rad/s.
    const double radPerS = 0.375 * std::sqrt(9.81 / 4) * 0.230 * 0.002 / 16;
    EXPECT_NEAR(AiryRate_DegPerHour(230, 2, 4), radPerS * 180 / std::numbers::pi * 3600, 1e-9);
    EXPECT_NEAR(AiryRate_DegPerHour(230, 2, 4), 3.483, 0.001);
    struct Case {
        double a, b, length, factor;  // relative to the case above
    };
    const Case cases[] = {
        {230, -2, 4, -1},                        // clockwise bob, clockwise turn
        {460, 2, 4, 2}, {230, 10, 4, 5},         // linear in each semi-axis
        {230, 2, 16, std::pow(4.0, -2.5)},       // L^-2 and omega ~ L^-1/2
        {230, 0, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AiryRate_DegPerHour(c.a, c.b, c.length), c.factor * AiryRate_DegPerHour(230, 2, 4), 1e-9)
            << c.a << " " << c.b << " " << c.length;
}

TEST(Helpers, MedianAndNearestTurn) {
    EXPECT_TRUE(std::isnan(Median({})));
    EXPECT_EQ(Median({3}), 3);
    EXPECT_EQ(Median({5, 1, 3}), 3);
    EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(Median({-1, 100, -2, 7, 7}), 7);
    struct Case {
        double angle, reference, period, expected;
    };
    const Case cases[] = {
        {-179, 179, 360, 181}, {179, -179, 360, -181}, {10, 10, 360, 10}, {10, 725, 360, 730},
        {-170, 10, 180, 10},   {100, 0, 180, -80},     {-80, 350, 180, 280},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NearestTurn(c.angle, c.reference, c.period), c.expected)
            << c.angle << " near " << c.reference << " in " << c.period;
}

// Known rates through the wrap, with noise and outliers: the fit finds the
// rate within its error, flags the outliers, and the unwrapped angles run
// on without a jump.
TEST(Fit, FindsKnownRates) {
    struct Case {
        const char* what;
        SyntheticRun run;
        double within_percent;  // besides 4 standard errors
        double maxError;        // deg/h: the standard error is no larger
    };
    const auto make = [](double rate, double angle0, int swings, double noise, int outlierEvery) {
        SyntheticRun r;
        r.Rate_DegPerHour = rate;
        r.Angle0_deg = angle0;
        r.Swings = swings;
        r.Noise_deg = noise;
        r.OutlierEvery = outlierEvery;
        return r;
    };
    const Case cases[] = {
        {"clean, 60 times Earth, through -180", make(-670.6, -150, 60, 0, 0), 1.0, 10},
        {"clean, counterclockwise through +180", make(+670.6, 150, 60, 0, 0), 1.0, 10},
        {"noise", make(-670.6, 0, 60, 1.0, 0), 5.0, 30},
        {"noise and an outlier in ten", make(-670.6, 170, 80, 1.0, 10), 5.0, 30},
        {"Earth's rate over two days, round one and a half times", make(-11.178, 175, 43000, 0.8, 0), 0.2, 0.01},
        {"Earth's rate for an hour, an outlier in twenty", make(-11.178, -179, 900, 0.8, 20), 5.0, 0.5},
        {"southern hemisphere", make(+11.178, 0, 5000, 0.8, 50), 1.0, 0.05},
        {"no turn at all", make(0, 90, 300, 0.8, 0), 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Series s = SeriesOf(c.run);
        const PrecessionFit f = FitPrecession(s.Time, s.Angle);
        const double rate = c.run.Rate_DegPerHour;
        EXPECT_LT(std::abs(f.Rate_DegPerHour - rate), 4 * f.StdError_DegPerHour + std::abs(rate) * c.within_percent / 100)
            << f.Rate_DegPerHour << " +/- " << f.StdError_DegPerHour << " for " << rate;
        EXPECT_GT(f.StdError_DegPerHour, 0);
        EXPECT_LT(f.StdError_DegPerHour, c.maxError);
        EXPECT_EQ(f.Segments, 1);
        EXPECT_EQ(f.HalfTurned, 0);
        // Every planted outlier is found, and few others.
        int planted = 0, found = 0;
        for (int i = 0; i < c.run.Swings; ++i) {
            if (c.run.IsOutlier(i)) {
                ++planted;
                EXPECT_TRUE(f.Outlier[static_cast<std::size_t>(i)]) << "swing " << i;
            }
            found += f.Outlier[static_cast<std::size_t>(i)];
        }
        EXPECT_LE(found, planted + c.run.Swings / 100 + 1);
        // No jump: neighbours that count differ by a little more than the
        // noise allows, never by a turn.
        for (std::size_t i = 1; i < s.Time.size(); ++i) {
            if (!f.Outlier[i] && !f.Outlier[i - 1]) {
                EXPECT_LT(std::abs(f.Unwrapped[i] - f.Unwrapped[i - 1]), 10) << i;
            }
        }
        // The line follows the true angle, a whole number of turns round.
        const double lineError = std::remainder(f.LineAt(0, f.T0) - c.run.Angle0_deg, 360.0);
        EXPECT_LT(std::abs(lineError), 2.0);
    }
}

// The other half swing marked for a while (Other Half, or a new sync): the
// logged angle jumps by 180 degrees but the swing has not turned.
TEST(Fit, AHalfTurnFlipIsNoPrecession) {
    SyntheticRun run;
    run.Rate_DegPerHour = -670.6;
    run.Angle0_deg = 60;
    run.Swings = 90;
    run.Noise_deg = 0.5;
    Series s = SeriesOf(run);
    for (std::size_t i = 30; i < 50; ++i) s.Angle[i] = std::nearbyint(std::remainder(s.Angle[i] + 180, 360.0));
    const PrecessionFit f = FitPrecession(s.Time, s.Angle);
    EXPECT_EQ(f.HalfTurned, 20);
    EXPECT_EQ(f.Outliers, 0);
    EXPECT_LT(std::abs(f.Rate_DegPerHour - run.Rate_DegPerHour), 4 * f.StdError_DegPerHour);
    EXPECT_LT(f.StdError_DegPerHour, 0.02 * 670.6);
}

// Two files with hours between them: across the gap the angle has turned
// by more than a half turn, and the fit tells how many half turns from its
// own rate when it knows them for certain, and leaves each stretch its own
// offset when it does not.
TEST(Fit, GapsBetweenFiles) {
    struct Case {
        const char* what;
        double rate, gapHours;
        int swings;
        bool joined;
    };
    const Case cases[] = {
        {"Earth's rate, a day apart, well measured", -11.178, 24, 5000, true},   // 268 degrees in the gap
        {"Earth's rate, six hours apart", -11.178, 6, 5000, true},
        {"60 times Earth, a day apart, two minutes each", -670.6, 24, 30, false},  // 16,000 degrees
        {"counterclockwise, two hours apart", +30, 2, 2000, true},
        // Above 400,000 swings the line, and how well it tells the half
        // turns across the gap, are found on every n-th swing first.
        {"Earth's rate, six hours apart, 250,000 swings each", -11.178, 6, 250'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticRun a;
        a.Rate_DegPerHour = c.rate;
        a.Swings = c.swings;
        a.Noise_deg = 0.8;
        SyntheticRun b = a;
        b.Seed = 2;
        b.Start = a.TimeOf(a.Swings - 1) + c.gapHours * 3600;
        b.Angle0_deg = a.AngleAt(b.Start);
        Series s = SeriesOf(a);
        const Series later = SeriesOf(b);
        for (std::size_t i = 0; i < later.Time.size(); ++i) {
            s.Time.push_back(later.Time[i] + (b.Start - a.Start));
            s.Angle.push_back(later.Angle[i]);
        }
        const PrecessionFit f = FitPrecession(s.Time, s.Angle);
        EXPECT_EQ(f.Segments, 2);
        EXPECT_EQ(f.Groups, c.joined ? 1 : 2);
        EXPECT_LT(std::abs(f.Rate_DegPerHour - c.rate), 4 * f.StdError_DegPerHour)
            << f.Rate_DegPerHour << " +/- " << f.StdError_DegPerHour;
        if (c.joined) {
            // Unwrapped across the gap: the angle has turned by rate x time.
            const double turned = f.Unwrapped.back() - f.Unwrapped.front();
            EXPECT_NEAR(turned, c.rate / 3600 * (s.Time.back() - s.Time.front()), 5);
        }
    }
}

// The panel's running average makes neighbouring angles alike; the
// standard error allows for it, so the true rate lies within two standard
// errors about 95 times in 100, and the root mean square of (rate - truth)
// / error is close to 1: over an hour of swings, and over a few minutes,
// where the correlation of the residuals is hard to tell from their few
// swings (the fit knows the weight of the average, as the panel says it).
TEST(Fit, TheStandardErrorCoversTheTrueRate) {
    struct Case {
        const char* what;
        double noise, weight;
        int swings;
    };
    const Case cases[] = {
        {"the panel's average, an hour", 3.0, 0.2, 900},
        {"the panel's average, four minutes", 3.0, 0.2, 60},
        {"no average, an hour", 2.0, 1.0, 900},
        {"an average of 50 %, twenty minutes", 1.0, 0.5, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int Runs = 200;
        int covered = 0;
        double squares = 0;
        std::vector<double> rates, errors;
        FitOptions options;
        options.AverageWeight = c.weight;
        for (int k = 0; k < Runs; ++k) {
            SyntheticRun run;
            run.Rate_DegPerHour = -670.6;
            run.Swings = c.swings;
            run.Noise_deg = c.noise;
            run.AverageWeight = c.weight;
            run.Seed = static_cast<unsigned>(100 + k);
            const Series s = SeriesOf(run);
            const PrecessionFit f = FitPrecession(s.Time, s.Angle, options);
            const double z = (f.Rate_DegPerHour - run.Rate_DegPerHour) / f.StdError_DegPerHour;
            covered += std::abs(z) < 2;
            squares += z * z;
            rates.push_back(f.Rate_DegPerHour);
            errors.push_back(f.StdError_DegPerHour);
        }
        const double mean = std::accumulate(rates.begin(), rates.end(), 0.0) / Runs;
        double spread = 0;
        for (double r : rates) spread += (r - mean) * (r - mean) / (Runs - 1);
        spread = std::sqrt(spread);
        const double meanError = std::accumulate(errors.begin(), errors.end(), 0.0) / Runs;
        const double rms = std::sqrt(squares / Runs);
        EXPECT_GE(covered, Runs * 92 / 100) << covered << " of " << Runs;
        EXPECT_GT(rms, 0.8) << "the error is too large";
        EXPECT_LT(rms, 1.15) << "the error is too small";
        EXPECT_LT(meanError, 1.3 * spread) << meanError << " against a spread of " << spread;
        EXPECT_GT(meanError, 0.8 * spread) << meanError << " against a spread of " << spread;
    }
}

// Whole-degree angles that happen to lie on a line, a degree a swing, have
// no scatter at all: they tell the rate only as far as the lines that round
// to the same degrees, a degree over the span either way. The standard
// error is about their spread (a degree over the span, evenly: 1 /
// sqrt(3) of it), never below the share of independent rounding errors,
// and with too few swings there is none.
TEST(Fit, TheStandardErrorKnowsTheRoundingAndNeedsSwings) {
    struct Case {
        const char* what;
        int swings;
        bool hasError;
    };
    const Case cases[] = {
        {"three swings", 3, false},
        {"nine swings", 9, false},
        {"ten swings", 10, true},
        {"forty swings", 40, true},
        {"four hundred swings", 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> t, angle;
        for (int i = 0; i < c.swings; ++i) {
            t.push_back(4.0 * i);
            angle.push_back(std::remainder(30.0 - i, 360.0));  // one degree a swing: -900 deg/h, on a line
        }
        const PrecessionFit f = FitPrecession(t, angle);
        EXPECT_NEAR(f.Rate_DegPerHour, -900, 1e-6);
        EXPECT_EQ(f.HasStdError, c.hasError);
        // The slope's spread from independent rounding errors of 1/sqrt(12)
        // degree: sqrt(12 / (n (n^2 - 1))) / sqrt(12) / (4 s) per second.
        const double n = c.swings;
        const double independent = std::sqrt(1.0 / (n * (n * n - 1))) / 4 * 3600;
        EXPECT_GE(f.RoundingFloor_DegPerHour, independent);
        if (c.hasError) {
            const double lines = 1.0 / (4 * (n - 1)) * 3600 / std::sqrt(3.0);
            EXPECT_GE(f.StdError_DegPerHour, f.RoundingFloor_DegPerHour);
            EXPECT_GT(f.StdError_DegPerHour, 0.7 * lines);
            EXPECT_LT(f.StdError_DegPerHour, 1.3 * lines);
        } else {
            EXPECT_TRUE(std::isnan(f.StdError_DegPerHour));
        }
    }
    // Recorded angles are not rounded: their floor is next to nothing.
    std::vector<SwingEntry> precise(40);
    for (std::size_t i = 0; i < precise.size(); ++i) {
        precise[i].Time = 4.0 * static_cast<double>(i);
        precise[i].Angle_deg = static_cast<float>(30.0 - 0.37 * static_cast<double>(i));
        precise[i].Flags = SwingEntry::Precise;
    }
    const PrecessionFit f = FitPrecession(precise);
    EXPECT_TRUE(f.HasStdError);
    EXPECT_LT(f.RoundingFloor_DegPerHour, 1e-3);
    EXPECT_NEAR(f.Rate_DegPerHour, -0.37 / 4 * 3600, 0.01);
}

TEST(Fit, TooFewSwingsGiveNoRate) {
    const std::vector<std::vector<double>> times = {{}, {0}, {0, 4}, {0, 100, 200, 300}};
    for (const auto& t : times) {
        const std::vector<double> angles(t.size(), 10.0);
        EXPECT_THROW(FitPrecession(t, angles), ReportError) << t.size() << " swings";
    }
    EXPECT_NO_THROW(FitPrecession({0, 4, 8}, {10, 9, 8}));
}

}  // namespace
