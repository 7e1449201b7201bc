// The panel's core against the simulated controller in its own process:
// over a minute of simulated swinging, with an exaggerated Earth rate,
// checked against the simulator's truth.
#include "core_fixture.h"
#include "support/sim_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <utility>

using namespace vantorel;

namespace {

// What the panel showed at the centre pass opening a marked half swing.
struct Seen {
    double t, angle, short_mm, longAxis;
    std::uint16_t amplitude;
};

double AngleDifference(double a, double b) { return std::remainder(a - b, 360.0); }

// One run against the simulator: the swing it simulates and what the panel
// must make of it.
struct Scenario {
    const char* name;
    double ellipse_mm;      // initial short semi-axis, > 0 counterclockwise
    double noise_counts;    // standard deviation of each Hall reading
    double runSeconds;      // simulated time talking
    double rightSignShare;  // least share of the compared swings whose short axis has the true sign
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Earth turned 20 times faster: about 0.06 degrees a second at 48 degrees
// north, 0.22 degrees a swing with the Airy precession of the ellipse. The
// swing starts towards 30 degrees.
class SimulatedSwing : public CoreRun, public testing::WithParamInterface<Scenario> {
protected:
    SimulatedSwing()
        : controller(SimController::Config(20, 48, GetParam().ellipse_mm, GetParam().noise_counts, 30)) {}
    SimController controller;
};

TEST_P(SimulatedSwing, TheSwingSeenByThePanelMatchesTheTruth) {
    const Scenario run = GetParam();
    controller.Attach(*port);
    const ControllerStatus& Controller = panel->Controller();
    const SwingFigures& Swing = panel->Swing();
    std::vector<Seen> seen;
    std::vector<double> missedAt;
    Talk();
    const int cycles = static_cast<int>(std::lround(run.runSeconds / SimController::CycleSeconds));
    for (int i = 0; i < cycles; ++i) {
        Cycle();
        if (Controller.Status & (0x0002 | 0x0020 | 0x0080)) missedAt.push_back(controller.Now());
        if (Controller.SeenCenter && Controller.HalfSwing)
            seen.push_back({controller.Now(), Swing.PrecessionAngle_Degrees, Swing.EllipseShortAxis_mm,
                            Swing.EllipseLongAxis, Controller.AmplitudeFromRim_mm});
    }
    EXPECT_EQ(controller.Commands(), cycles);
    EXPECT_EQ(panel->Link().InCount, static_cast<std::uint8_t>(cycles - 1)) << "every reply decoded";
    EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();

    const double halfPeriod = 2.006;  // s, the 4 m pendulum at 230 mm
    const auto& truth = controller.Truth();
    ASSERT_GT(static_cast<double>(truth.size()), run.runSeconds / halfPeriod - 4);  // one record per half swing
    std::vector<bobsim::TruthRecord> marked;
    for (const auto& t : truth)
        if (t.halfSwing) marked.push_back(t);
    ASSERT_GE(marked.size(), 2u);

    // One data-log line per full swing.
    const auto data = Entries(DataLog(), false);
    int dataLines = 0;
    for (const auto& e : data)
        if (e.rfind(" *", 0) == 0) ++dataLines;
    EXPECT_EQ(static_cast<std::size_t>(dataLines), seen.size());
    EXPECT_NEAR(dataLines, run.runSeconds / (2 * halfPeriod), 3.0);

    // No missed pass once the controller has synchronised (its first half
    // swings may miss the rim windows while it finds the swing).
    const auto events = Entries(EventLog(), true);
    int missedNotices = 0;
    for (const auto& e : events)
        if (e == "Center Pass Missed" || e == "Missed Rim_1" || e == "Missed Rim_2") ++missedNotices;
    EXPECT_EQ(static_cast<std::size_t>(missedNotices), missedAt.size());
    for (double t : missedAt) EXPECT_LT(t, 15.0) << "a missed pass in steady state";

    // The talk lines and the parameter block.
    ASSERT_GE(events.size(), 16u);
    EXPECT_EQ(events[0], "** v 2023-09-04");
    EXPECT_EQ(events[1], "Changed Settings");
    EXPECT_EQ(events[13], std::string(40, '*'));
    EXPECT_NE(std::find(events.begin(), events.end(), "Talk On"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ClearCompass Click"), events.end());

    // The precession angle and the short axis of each full swing against the
    // truth of the marked half swing before it, with what limits them:
    //
    // Hall count. The simulator reads N = 128 + k y and S = 128 - k y (k =
    // 0.167 counts per mm, so 230 mm gives (N - S) / (N + S) = 0.3), 8 bits
    // each. One count moves (N - S) / (N + S) by 1/256; at the panel's
    // calibration, the set point over the long axis it measured (230 mm /
    // 0.3), that is 3.0 mm. Without noise N + S = 256 and the position is
    // rounded to whole steps of 2 counts: each component is off by up to one
    // count. The offset across the axis mixes the two, whose rounding
    // differs from swing to swing as the sampling phase drifts (12 ms a
    // swing), so the average stays within one count. With noise s on each
    // reading a component scatters by sqrt(2) s counts a sample.
    // Averaging, weight a = 20 % a swing: the start value 0 keeps (1 - a)^n
    // of its weight after n swings, so the short axis comes up from 0 that
    // way; what changes by d a swing is followed (1 - a) / a = 4 swings late;
    // noise on the samples is left with a / (2 - a) of its variance, a third
    // of its spread, of which four times that spread is the allowance.
    // Angle: 4 swings of turning late; the far point is the first sample
    // after the peak, up to three 100 ms steps (3 x 9 degrees of phase)
    // after it, when the bob has gone round by up to atan(|b| / A tan 27 deg)
    // (1.9 degrees at 15 mm), and a count across the far point is
    // 3 mm / 230 mm (0.75 degrees).
    // Short axis: the centre-pass point is taken 0 to 100 ms after the pass,
    // across the long axis b cos(w t) with w t < 9 degrees (1.2 % at most);
    // along it the run, up to A sin 9 deg = 36 mm, which turned by the angle's
    // error (less its lag, which the centre-pass point shares) leaks across.
    // The millimetres scale with 0.3 over the long axis the panel measured.
    // Once settled that allows about 5 mm without noise (3.0 mm of the count,
    // 1.7 of the leak, 0.4 of the rest) plus what is left of the rise from 0,
    // 2 mm at 36 s; one count of noise adds 5.7 mm and 0.9 mm more leak.
    const double pi = std::numbers::pi;
    const double a = 0.2, lagSwings = (1 - a) / a, averaged = std::sqrt(a / (2 - a));
    const double step = pi * 0.1 / halfPeriod;  // the bob's phase in one 100 ms cycle
    const double b = std::abs(run.ellipse_mm);
    const double settledAfter = 36;  // s: nine swings averaged, (1 - a)^9 = 0.13
    int compared = 0, rightSign = 0;
    double worstAngle = 0, worstShort = 0, worstShortAllowed = 0;
    std::vector<double> trueShort, panelShort;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        const bobsim::TruthRecord* last = nullptr;
        const bobsim::TruthRecord* before = nullptr;
        for (const auto& m : marked)
            if (m.t_s <= s.t) {
                before = last;
                last = &m;
            }
        if (s.t < settledAfter) continue;
        ASSERT_NE(before, nullptr);
        ++compared;

        const double A = last->long_mm;
        const double count = panel->Parameters().SetPoint_Amplitude_mm / s.longAxis / 256;
        const double noise = 4 * std::sqrt(2.0) * run.noise_counts * count * averaged;
        const double offAxis = std::atan(b / A * std::tan(3 * step)) + count / A + noise / A;  // radians
        const double angleLag = lagSwings * std::abs(AngleDifference(last->angle_deg, before->angle_deg));
        const double angleAllowed = angleLag + offAxis * 180 / pi;
        const double angleError = AngleDifference(s.angle, last->angle_deg);
        worstAngle = std::max(worstAngle, std::abs(angleError));
        EXPECT_LE(std::abs(angleError), angleAllowed)
            << "at " << s.t << " s: panel " << s.angle << ", truth " << last->angle_deg;

        const double B = std::abs(last->short_mm);
        const double shortAllowed = count + noise + std::pow(1 - a, static_cast<double>(i + 1)) * B +
                                    lagSwings * std::abs(last->short_mm - before->short_mm) +
                                    B * (1 - std::cos(step)) + A * std::sin(step) * std::sin(offAxis) +
                                    B * std::abs(0.3 / s.longAxis - 1);
        const double shortError = std::abs(s.short_mm - last->short_mm);
        if (shortError >= worstShort) {
            worstShort = shortError;
            worstShortAllowed = shortAllowed;
        }
        EXPECT_LE(shortError, shortAllowed)
            << "at " << s.t << " s: panel " << s.short_mm << " mm, truth " << last->short_mm << " mm";
        if (std::signbit(s.short_mm) == std::signbit(last->short_mm)) ++rightSign;
        trueShort.push_back(last->short_mm);
        panelShort.push_back(s.short_mm);

        EXPECT_NEAR(s.amplitude, 230, 12) << "at " << s.t << " s";
        EXPECT_NEAR(last->amplitude_mm, 230, 12);
    }
    EXPECT_GE(compared, 9);
    EXPECT_GE(rightSign, run.rightSignShare * compared);
    // The swing did turn, clockwise as the Earth turns it in the north.
    EXPECT_LT(AngleDifference(marked.back().angle_deg, marked.front().angle_deg), -3.0);

    const auto meanAndSpread = [](const std::vector<double>& v) {
        double sum = 0, squares = 0;
        for (double x : v) sum += x;
        const double mean = v.empty() ? 0 : sum / static_cast<double>(v.size());
        for (double x : v) squares += (x - mean) * (x - mean);
        return std::pair(mean, v.size() > 1 ? std::sqrt(squares / static_cast<double>(v.size() - 1)) : 0.0);
    };
    const auto [trueMean, trueSpread] = meanAndSpread(trueShort);
    const auto [panelMean, panelSpread] = meanAndSpread(panelShort);
    std::printf("simulated swing %s: %d data lines, %d swings compared; short axis true %.2f +- %.2f mm, panel "
                "%.2f +- %.2f mm, right sign %d/%d, worst error %.2f mm (allowed %.2f); worst angle error %.2f deg\n",
                run.name, dataLines, compared, trueMean, trueSpread, panelMean, panelSpread, rightSign, compared,
                worstShort, worstShortAllowed, worstAngle);
}

// An ellipse of 15 mm is five times the averaged noise of one count and
// above every allowance: the short axis must have the right sign on every
// compared swing.
INSTANTIATE_TEST_SUITE_P(Bobsim, SimulatedSwing,
                         testing::Values(Scenario{"Plain", 15, 0, 80, 1.0},
                                         Scenario{"Noisy", 15, 1, 80, 1.0},
                                         Scenario{"Clockwise", -15, 0, 80, 1.0}),
                         [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
