// The whole board: pendulum, sensors and controller answering the panel's
// commands every 100 ms on a simulated clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <vector>

#include "bobsim/param_store.h"
#include "bobsim/simulator.h"
#include "bobsim/stats.h"

using namespace bobsim;
namespace fs = std::filesystem;

namespace {

constexpr double kPi = std::numbers::pi;

// The panel: a command every 100 ms, each answered by one status.
void RunPanel(Simulator& sim, double seconds, const Command& command,
              const std::function<void(const StatusMessage&)>& onStatus = nullptr) {
    // Each target time is computed from the start instead of adding 0.1 over and over, so rounding
    // does not pile up. A second call on the same simulator carries on from where its clock
    // stands.
    const double start = sim.Now();
    // Rounded, not truncated: a product just below a whole number would lose one command. 120 s
    // gives 1200 commands.
    const int n = static_cast<int>(std::lround(seconds * 10));
    for (int i = 1; i <= n; ++i) {
        // The clock moves before the command is handled, so the status and whatever the callback
        // reads from the simulator belong to the same moment.
        sim.AdvanceTo(start + 0.1 * i);
        const StatusMessage s = sim.HandleCommand(command);
        if (onStatus) onStatus(s);
    }
}

// Takes millimetres and stores metres; the angle stays in degrees. The sign of ellipse_mm sets the
// sense of rotation, and earthScale 0 keeps the swing plane from turning. Everything else stays at
// the SimConfig defaults.
SimConfig Config(double amplitude_mm = 230, double ellipse_mm = 2, double angle_deg = 0, double earthScale = 1) {
    SimConfig c;
    c.initial = InitialSwing{amplitude_mm * 1e-3, ellipse_mm * 1e-3, angle_deg};
    c.physics.earthRateScale = earthScale;
    return c;
}

// Signed difference folded into -180 to 180, so directions on both sides of the seam compare as
// neighbours: 179 and -179 differ by 358, which folds to -2.
double AngleDiff(double a, double b) { return std::remainder(a - b, 360.0); }

// The process id keeps test processes running side by side apart, and removing the directory first
// clears leftovers of an earlier run. The caller deletes it when done.
fs::path TempDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("bobsim-test-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

// Starts at the set point, 15 mm below and 15 mm above it, and expects the default parameters to
// bring each swing to 230 mm and keep it there.
TEST(SimulatorDrive, HoldsTheAmplitudeAtTheSetPoint) {
    struct Case {
        double start_mm;
        std::uint16_t firstLimitBit;  // width limit the control starts at
    };
    for (const Case c : {Case{230, 0}, Case{215, st::kMaxDriveWidth}, Case{245, st::kMinDriveWidth}}) {
        SCOPED_TRACE(c.start_mm);
        SimConfig config = Config(c.start_mm);
        config.physics.step_s = 0.001;  // a long run; the step makes no difference here
        Simulator sim(config);
        std::uint16_t earlyBits = 0;
        std::uint16_t reported = 0;
        // Start values outside the possible range, so the first sample replaces both.
        double lowest = 1e9, highest = 0;
        RunPanel(sim, 800, Command{cmd::kDriveEnabled, {}}, [&](const StatusMessage& s) {
            // The extremes are collected over the last 300 s only; before that, the approach from
            // 215 or 245 mm would count as an excursion.
            if (sim.Now() > 500) {
                lowest = std::min(lowest, sim.Physics().EnergyAmplitude() * 1e3);
                highest = std::max(highest, sim.Physics().EnergyAmplitude() * 1e3);
            }
            // Ordered together over the window, so the equality below asks for the expected limit
            // bit and also for the absence of the other one: a swing that is too small must never
            // ask for the shortest pulse.
            if (sim.Now() > 10 && sim.Now() < 60) earlyBits |= s.Status & (st::kMinDriveWidth | st::kMaxDriveWidth);
            reported = s.AmplitudeFromRim_mm;
        });
        // Zero stands for no expectation: a start at the set point may touch either limit or none.
        if (c.firstLimitBit) {
            EXPECT_EQ(earlyBits, c.firstLimitBit);
        }
        const double amplitude = sim.Physics().EnergyAmplitude() * 1e3;
        EXPECT_NEAR(amplitude, 230, 1.0);
        EXPECT_GT(lowest, 228.5) << "settled without a large overshoot";
        EXPECT_LT(highest, 231.5);
        EXPECT_NEAR(reported, amplitude, 1.5) << "the rim measurement tracks the swing";
        // 10 and 40 are the default width limits. A value strictly between them shows the loop
        // regulating at the end, not resting against a limit.
        EXPECT_GT(sim.Board().LastDriveWidth_ms(), 10);
        EXPECT_LT(sim.Board().LastDriveWidth_ms(), 40);
    }
}

// A command word of 0 leaves the drive off, so friction alone acts on the swing for ten minutes.
TEST(SimulatorDrive, WithoutDriveTheSwingDecays) {
    Simulator sim(Config());
    const double a0 = sim.Physics().EnergyAmplitude();
    bool sag = false;
    std::uint16_t widthBits = 0;
    RunPanel(sim, 600, Command{0, {}}, [&](const StatusMessage& s) {
        // 189 is the reading without a pulse; the flag remembers even a single reply that differs.
        sag |= s.AdcV24Raw != 189;
        widthBits |= s.Status & (st::kMinDriveWidth | st::kMaxDriveWidth);
    });
    // Energy falls as exp(-omega t / Q), and amplitude goes with its square root, hence the factor
    // 2 in the divisor.
    const double expected = std::exp(-sim.Physics().Omega0() * 600 / (2 * sim.Physics().Params().quality));
    EXPECT_NEAR(sim.Physics().EnergyAmplitude() / a0, expected, 0.003);
    // Guards the comparison above: at least a tenth of the swing has to be lost, or a tolerance of
    // 0.003 would prove little.
    EXPECT_LT(expected, 0.9);
    EXPECT_FALSE(sag) << "no pulse, no sag of the 24 V supply";
    EXPECT_EQ(widthBits, 0);
}

// Runs two minutes, keeps the replies that report a centre pass and then compares them in pairs
// with each other and with the true pass times.
TEST(SimulatorStatus, FiguresOfTheUsualSwing) {
    Simulator sim(Config());
    std::vector<StatusMessage> passes;
    std::vector<double> trueTimes;  // of the centre passes after the first
    sim.SetTruthSink([&](const TruthRecord& r) { trueTimes.push_back(r.t_s); });
    int rim1 = 0, rim2 = 0, replies = 0;
    std::uint16_t everMissed = 0;
    RunPanel(sim, 120, Command{cmd::kDriveEnabled, {}}, [&](const StatusMessage& s) {
        ++replies;
        EXPECT_EQ(s.FirmwareVersionNumber, kFirmwareVersion);
        EXPECT_TRUE(s.AdcV24Raw == 189 || s.AdcV24Raw == 187);  // 24.0 V, 23.7 V while driving
        EXPECT_NEAR(s.BatteryVoltage_mV, 12600, 400);
        // Collected over the whole run, so one missed pass or one general error in a single reply
        // is enough to fail.
        everMissed |= s.Status & (st::kCentreMissed | st::kRim1Missed | st::kRim2Missed | st::kGeneralError);
        rim1 += (s.Status & st::kRim1Pass) != 0;
        rim2 += (s.Status & st::kRim2Pass) != 0;
        if (s.Status & st::kCentrePass) passes.push_back(s);
    });
    EXPECT_EQ(replies, 1200);
    EXPECT_EQ(everMissed, 0);
    // Has to stop the test here: the code below reads passes[0] and subtracts 1 from the unsigned
    // size.
    ASSERT_GT(passes.size(), 50u);
    EXPECT_EQ(passes.size(), sim.TrueCentrePasses()) << "every centre pass reported exactly once";
    // One rim pass fewer is allowed because the run can end between a centre pass and the rim
    // passes of its half swing.
    EXPECT_GE(rim1, static_cast<int>(passes.size()) - 1);
    EXPECT_GE(rim2, static_cast<int>(passes.size()) - 1);
    ASSERT_EQ(trueTimes.size(), passes.size() - 1);
    EXPECT_EQ(passes[0].TPassCenter, 0) << "the first pass has no previous one";
    // Half period of a 4 m pendulum, lengthened by the 230 mm amplitude:
    // pi sqrt(L/g) (1 + theta^2/16) = 2.00641 s * 1.000207 = 20068.2 ticks.
    const double halfTicks = kPi * std::sqrt(4.0 / 9.80665) * (1 + std::pow(0.230 / 4.0, 2) / 16) / 1e-4;
    int largestChange = 0;
    for (std::size_t i = 1; i < passes.size(); ++i) {
        SCOPED_TRACE(i);
        const StatusMessage& s = passes[i];
        EXPECT_TRUE(s.Status & st::kHaveSync);
        EXPECT_NE(s.Status & st::kHalfSwing, passes[i - 1].Status & st::kHalfSwing) << "alternates";
        // The time since the previous centre pass: a half period.
        EXPECT_NEAR(s.TPassCenter, halfTicks, 4);
        // trueTimes has no entry for the first pass, so passes[i] belongs to trueTimes[i - 1]. The
        // interval also needs the entry before that, which exists from i = 2 on. Each time is
        // turned into a tick before subtracting; rounding the difference instead could be one tick
        // off and break the exact comparison.
        if (i >= 2) {
            // Exactly the ticks between the two true closest approaches.
            EXPECT_EQ(s.TPassCenter, sim.TickAt(trueTimes[i - 1]) - sim.TickAt(trueTimes[i - 2]));
            // What the panel plots: the change from one half swing to the next.
            const int change = int(s.TPassCenter) - int(passes[i - 1].TPassCenter);
            largestChange = std::max(largestChange, std::abs(change));
        }
        EXPECT_GE(s.APeakCenter, 150);
        EXPECT_LE(s.APeakCenter, 200);
        // The last pass has no follower that could carry its rim times.
        if (i + 1 < passes.size()) {
            // The rim times of this half swing, from its centre pass, show in
            // the next pass's datagram at the latest.
            const StatusMessage& n = passes[i + 1];
            // The bob crosses the rim going out and again coming back, symmetrically about the
            // turning point, so both times add up to the half period: 4536 + 15532 = 20068 ticks.
            // The first places the coil at 230 sin(pi * 4536 / 20068), about 150 mm.
            EXPECT_NEAR(n.TPassRim_1, 4536, 15);
            EXPECT_NEAR(n.TPassRim_2, 15532, 15);
            EXPECT_GE(n.APeakRim_1, 150);
            EXPECT_LE(n.APeakRim_1, 200);
        }
        EXPECT_NEAR(s.AmplitudeFromRim_mm, 230, 2);
    }
    EXPECT_LE(largestChange, 3) << "steady amplitude, steady half period";
}

TEST(SimulatorStatus, HallReadingsShowTheMarkedHalfSwingTowardsTheInitialAngle) {
    // What the panel does: position from the four Hall readings, farthest
    // point of each marked half swing, its direction and size.
    for (double angle : {0.0, 90.0, 30.0, -135.0}) {
        SCOPED_TRACE(angle);
        // No ellipse, so the swing is practically a straight line and its farthest point gives the
        // direction directly.
        Simulator sim(Config(230, 0, angle));
        double bestR = 0, bestNS = 0, bestEW = 0;
        std::vector<std::pair<double, double>> farthest;  // (angle, radius)
        bool inMarked = false;
        RunPanel(sim, 30, Command{cmd::kDriveEnabled, {}}, [&](const StatusMessage& s) {
            // Difference over sum runs from -1 to 1 and does not depend on a level common to both
            // sensors. The cast prevents an integer division, which would give 0 almost
            // everywhere.
            const double ns = double(s.AdcHallNorth - s.AdcHallSouth) / (s.AdcHallNorth + s.AdcHallSouth);
            const double ew = double(s.AdcHallEast - s.AdcHallWest) / (s.AdcHallEast + s.AdcHallWest);
            const bool marked = s.Status & st::kHalfSwing;
            // Closes a marked half swing when the mark drops or a new centre pass arrives. This
            // comes before the current reading is looked at, because that reading already belongs
            // to the next half swing. One still open when the run ends is not recorded.
            if (inMarked && (!marked || (s.Status & st::kCentrePass))) {
                // North goes in as y and east as x, so 0 degrees is east and 90 is north, counting
                // counterclockwise.
                farthest.emplace_back(std::atan2(bestNS, bestEW) * 180 / kPi, bestR);
                bestR = 0;
            }
            inMarked = marked;
            // Radius and both components are replaced together, so the direction comes from the
            // same reading as the largest radius. With a reading every 100 ms the nearest one is
            // at most 50 ms from the turning point, where the swing is still within 0.3 % of its
            // full size.
            if (marked && std::hypot(ns, ew) > bestR) bestR = std::hypot(ns, ew), bestNS = ns, bestEW = ew;
        });
        // 30 s hold about seven full swings of 4.01 s, each with one marked half; the last may be
        // left open.
        ASSERT_GE(farthest.size(), 6u);
        for (const auto& [a, r] : farthest) {
            EXPECT_NEAR(AngleDiff(a, angle), 0, 1.5);
            EXPECT_NEAR(r, 0.3, 0.015);
        }
    }
}

// Checks the mapping without a pendulum: x moves the east-west ratio and y the north-south ratio.
TEST(Sensors, HallReadingsFollowTheBobMonotonically) {
    Sensors sensors(SensorParams{});
    auto ratios = [&](double x, double y) {
        const HallReadings h = sensors.Hall(Vec3{x, y, 0});
        return std::pair{double(h.north - h.south) / (h.north + h.south),
                         double(h.east - h.west) / (h.east + h.west)};
    };
    struct Case {
        double x, y, ns, ew;
    };
    for (const Case c : {Case{0.230, 0, 0, 0.3}, Case{-0.230, 0, 0, -0.3}, Case{0, 0.230, 0.3, 0},
                         Case{0, -0.230, -0.3, 0}, Case{0, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const auto [ns, ew] = ratios(c.x, c.y);
        EXPECT_NEAR(ns, c.ns, 0.005);
        EXPECT_NEAR(ew, c.ew, 0.005);
    }
    // Below the lowest possible ratio of -1, so the first step of the sweep passes.
    double prevEW = -2, prevNS = -2;
    // Moves along the diagonal in 1 mm steps, which exercises both axes at once. Neighbouring
    // steps may round to the same counts, so equality is accepted.
    for (double p = -0.6; p <= 0.6; p += 0.001) {
        const auto [ns, ew] = ratios(p, p);
        EXPECT_GE(ew, prevEW);
        EXPECT_GE(ns, prevNS);
        prevEW = ew, prevNS = ns;
    }
    // Also rules out a constant ratio, which would pass the monotonic checks.
    EXPECT_GT(prevEW, 0.6);
    // Far beyond the sweep the readings have to stop at 0 and 255 and not wrap around.
    const HallReadings far = sensors.Hall(Vec3{2.0, -2.0, 0});
    EXPECT_EQ(far.east, 255);
    EXPECT_EQ(far.west, 0);
    EXPECT_EQ(far.north, 0);
    EXPECT_EQ(far.south, 255);
}

TEST(Sensors, HallNoiseHasTheGivenSpreadAndFollowsTheSeed) {
    SensorParams p;
    p.hallNoiseCounts = 3.0;
    // a and b share a seed and must agree draw by draw, which is why all three are called equally
    // often; c differs only in its seed.
    Sensors a(p, 7), b(p, 7), c(p, 8);
    double sum = 0, sum2 = 0;
    int differs = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const HallReadings ha = a.Hall(Vec3{});
        const HallReadings hb = b.Hall(Vec3{});
        const HallReadings hc = c.Hall(Vec3{});
        EXPECT_EQ(ha.north, hb.north);
        EXPECT_EQ(ha.west, hb.west);
        // With a spread of 3 counts two independent readings round to the same value in about one
        // draw of ten, so asking for half of them to differ leaves a wide margin.
        differs += ha.north != hc.north;
        sum += ha.east;
        sum2 += double(ha.east) * ha.east;
    }
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    // The mean of 20000 draws scatters by about 3 / sqrt(20000) = 0.02, a fifth of the tolerance.
    EXPECT_NEAR(mean, 128, 0.1);
    // Rounding to whole counts adds a variance of 1/12: sqrt(9.083) = 3.014.
    EXPECT_NEAR(sd, std::sqrt(9.0 + 1.0 / 12), 0.1);  // plus the rounding to counts
    EXPECT_GT(differs, n / 2);
}

TEST(Truth, OneLinePerHalfSwingWithTheTrueEllipse) {
    struct Case {
        double ellipse_mm, angle_deg;
    };
    // Both senses of rotation and directions in different quadrants; 175 degrees lies next to the
    // seam at 180.
    for (const Case c : {Case{5, 30}, Case{-5, 30}, Case{8, -120}, Case{-3, 175}}) {
        SCOPED_TRACE(testing::Message() << "ellipse " << c.ellipse_mm << " angle " << c.angle_deg);
        // Earth rotation is off, so the direction stays put and every line can be held against the
        // starting angle.
        Simulator sim(Config(230, c.ellipse_mm, c.angle_deg, 0));
        std::vector<TruthRecord> lines;
        std::vector<double> lz;  // the bob's sense of rotation at each line
        // The sense of rotation is taken from position and velocity while the record is delivered,
        // so it checks the sign of short_mm independently.
        sim.SetTruthSink([&](const TruthRecord& r) {
            lines.push_back(r);
            const Vec3& p = sim.Physics().Position();
            const Vec3& v = sim.Physics().Velocity();
            lz.push_back(p.x * v.y - p.y * v.x);  // > 0: counterclockwise seen from above
        });
        RunPanel(sim, 40, Command{cmd::kDriveEnabled, {}});
        ASSERT_EQ(lines.size(), sim.TrueCentrePasses() - 1);
        ASSERT_GT(lines.size(), 15u);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(i);
            const TruthRecord& r = lines[i];
            if (i > 0) {
                EXPECT_NE(r.halfSwing, lines[i - 1].halfSwing);
                EXPECT_NEAR(r.t_s - lines[i - 1].t_s, 2.0068, 0.001);
            }
            // Marked half swings head out towards the initial angle.
            EXPECT_NEAR(AngleDiff(r.angle_deg, r.halfSwing ? c.angle_deg : c.angle_deg + 180), 0, 0.3);
            // For the 175 degree case the unmarked half swings point to 355, which has to be
            // reported as about -5.
            EXPECT_GE(r.angle_deg, -180);
            EXPECT_LE(r.angle_deg, 180);
            EXPECT_NEAR(r.long_mm, 230, 1.0);
            EXPECT_NEAR(r.amplitude_mm, std::hypot(230.0, c.ellipse_mm), 1.0);
            // The sign convention: counterclockwise going round gives a positive short axis.
            EXPECT_NEAR(r.short_mm, c.ellipse_mm, 0.3);
            EXPECT_GT(r.short_mm * lz[i], 0);
        }
    }
}

// Speeds the Earth up a thousandfold so that a minute is enough to measure the turning of the
// swing plane.
TEST(Truth, PrecessionInTheTruthFollowsEarthRotation) {
    // The latitude is not handed to the simulator; it has to match the SimConfig default for the
    // expected rate to hold.
    const double scale = 1000, latitude = 48;
    Simulator sim(Config(230, 0, 10, scale));
    std::vector<TruthRecord> marked;
    sim.SetTruthSink([&](const TruthRecord& r) {
        // Unmarked half swings point the opposite way and would add jumps of 180 degrees.
        if (r.halfSwing) marked.push_back(r);
    });
    RunPanel(sim, 60, Command{cmd::kDriveEnabled, {}});
    ASSERT_GT(marked.size(), 10u);
    double turned = 0;
    // Summed step by step: each full swing turns about 12.5 degrees, far from the fold at 180,
    // while the whole minute turns about 186, which a single difference between first and last
    // could fold to the wrong side.
    for (std::size_t i = 1; i < marked.size(); ++i) turned += AngleDiff(marked[i].angle_deg, marked[i - 1].angle_deg);
    const double rate = turned / (marked.back().t_s - marked.front().t_s) * kPi / 180;
    // Negative because the plane turns clockwise seen from above in the northern hemisphere. The
    // ratio below therefore checks the sense as well as the size.
    const double expected = -kEarthRate * std::sin(latitude * kPi / 180) * scale;
    EXPECT_NEAR(rate / expected, 1.0, 0.01) << "rate " << rate << " rad/s";
}

TEST(Truth, FileFormat) {
    const std::string header = FormatTruthHeader();
    std::istringstream in(header);
    std::string line, last;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the very start, so an empty header
        // line fails too.
        EXPECT_EQ(line.rfind('#', 0), 0u) << line;
        last = line;
    }
    EXPECT_EQ(last, "# t_s angle_deg long_mm short_mm amplitude_mm half_swing");

    // Short decimal values that survive the trip through text, so the comparisons below can ask
    // for equal doubles.
    const TruthRecord r{123.4567, -45.25, 229.5, -1.75, 229.125, true};
    const std::string text = FormatTruthLine(r);
    ASSERT_EQ(text.back(), '\n');
    double t, a, l, s, amp;
    int h;
    // Must stop on a short parse, since the variables have no value until sscanf fills them.
    ASSERT_EQ(std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %d", &t, &a, &l, &s, &amp, &h), 6) << text;
    EXPECT_DOUBLE_EQ(t, r.t_s);
    EXPECT_DOUBLE_EQ(a, r.angle_deg);
    EXPECT_DOUBLE_EQ(l, r.long_mm);
    EXPECT_DOUBLE_EQ(s, r.short_mm);
    EXPECT_DOUBLE_EQ(amp, r.amplitude_mm);
    EXPECT_EQ(h, 1);
}

TEST(ParamsFile, StoreCommandWritesTheFileAndItLoadsBack) {
    const fs::path dir = TempDir("store");
    SimConfig cfg = Config();
    cfg.paramsFile = (dir / "eeprom.txt").string();
    Simulator sim(cfg);
    ControllerParams p;
    // Values away from the defaults, so a load that silently kept the defaults cannot pass.
    p.SetPoint_Amplitude_mm = 215;
    p.TMidDrive = 650;
    p.TMaxDriveWidth = 35;
    sim.AdvanceTo(0.1);
    EXPECT_FALSE(sim.HandleCommand(Command{0, p}).Status & st::kGeneralError);
    EXPECT_FALSE(fs::exists(cfg.paramsFile)) << "nothing written unless asked";
    EXPECT_FALSE(sim.HandleCommand(Command{cmd::kStoreParameters, p}).Status & st::kGeneralError);

    ControllerParams loaded;
    std::string error;
    ASSERT_EQ(LoadParamsFile(cfg.paramsFile, loaded, error), LoadResult::Loaded) << error;
    EXPECT_EQ(loaded, p);

    // A board started from that file works with the stored values after a reset.
    SimConfig again = Config();
    // The loaded values are handed over explicitly; this configuration names no parameter file.
    again.stored = loaded;
    Simulator second(again);
    // The reset command itself carries default parameters, so finding p afterwards shows that the
    // stored set won.
    second.HandleCommand(Command{cmd::kResetController, {}});
    EXPECT_EQ(second.Board().Params(), p);

    EXPECT_EQ(LoadParamsFile((dir / "none.txt").string(), loaded, error), LoadResult::Missing);
    fs::remove_all(dir);
}

TEST(ParamsFile, UnwritableFileRaisesTheGeneralError) {
    const fs::path dir = TempDir("unwritable");
    SimConfig cfg = Config();
    // The parent directory is never created, so opening fails whatever rights the test runs with.
    cfg.paramsFile = (dir / "no-such-dir" / "eeprom.txt").string();
    Simulator sim(cfg);
    const StatusMessage s = sim.HandleCommand(Command{cmd::kStoreParameters, {}});
    EXPECT_TRUE(s.Status & st::kGeneralError);
    EXPECT_NE(sim.LastStoreError().find("no-such-dir"), std::string::npos) << sim.LastStoreError();
    // This command does not ask for another store, so nothing raises the flag again after it is
    // cleared.
    EXPECT_FALSE(sim.HandleCommand(Command{cmd::kClearSelfFlags, {}}).Status & st::kGeneralError);
    fs::remove_all(dir);
}

TEST(ParamsFile, MalformedContentIsRefusedWithAReason) {
    ControllerParams p;
    p.RimCoilRadius_mm = 160;
    const std::string good = FormatParams(p);
    ControllerParams out;
    std::string error;
    ASSERT_TRUE(ParseParams(good, out, error)) << error;
    EXPECT_EQ(out, p);
    // Comment lines, empty lines and lines of blanks are skipped.
    ASSERT_TRUE(ParseParams("# comment\n\n" + good + "   \n", out, error)) << error;

    // The text to replace must occur in the good file: otherwise find returns npos and replace
    // throws. Each case thus differs from an accepted file in one spot.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        std::string text, reason;
    };
    // The numeric cases sit right past the field ranges: 65536 is one more than 16 bits hold, 256
    // one more than 8 bits. The last case has values that are fine one by one but put the minimum
    // of 50 above the maximum of 40.
    const std::vector<Case> cases = {
        {replace("TMidDrive=700\n", ""), "TMidDrive missing"},
        {replace("TMidDrive=700", "TMidDrive=7OO"), "bad value"},
        {replace("TMidDrive=700", "TMidDrive=65536"), "bad value"},
        {replace("TMaxDriveWidth=40", "TMaxDriveWidth=256"), "bad value"},
        {replace("TMidDrive=700", "TMidDrive=-1"), "bad value"},
        {replace("TMidDrive=700", "TMidDrive 700"), "expected Name=value"},
        {replace("TMidDrive=700", "TMidDrive=700\nTMidDrive=700"), "given twice"},
        {replace("TMidDrive=700", "TMidDrive=700\nDriveGain=3"), "unknown parameter 'DriveGain'"},
        {replace("TMinDriveWidth=10", "TMinDriveWidth=50"), "TMinDriveWidth must not exceed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        ControllerParams untouched;
        // A marker value that neither the defaults nor the cases contain, so a refused file that
        // had already changed the target would show.
        untouched.TMidDrive = 1;
        ControllerParams target = untouched;
        EXPECT_FALSE(ParseParams(c.text, target, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(target, untouched);
    }
}

TEST(CommandStatistics, MedianPercentileAndMaximum) {
    struct Case {
        std::vector<double> values;
        double median, p99, max;
    };
    std::vector<double> hundred;
    // Filled in descending order, so the summary cannot rely on sorted input.
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    std::vector<double> steady(1000, 100.0);
    steady[10] = 180;  // one late command
    steady[20] = 20;   // and the one right after it
    // An even count averages the middle pair: (2 + 3) / 2 = 2.5. The 99th percentile is a value
    // from the list: the 99th of a hundred, the 990th of the thousand, so one late command moves
    // only the maximum.
    const std::vector<Case> cases = {
        {{}, 0, 0, 0},           {{5}, 5, 5, 5}, {{4, 1, 3, 2}, 2.5, 4, 4},
        {hundred, 50.5, 99, 100}, {steady, 100, 100, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.size());
        const IntervalSummary s = Summarize(c.values);
        EXPECT_EQ(s.count, c.values.size());
        EXPECT_DOUBLE_EQ(s.median_ms, c.median);
        EXPECT_DOUBLE_EQ(s.p99_ms, c.p99);
        EXPECT_DOUBLE_EQ(s.max_ms, c.max);
    }

    CommandStats stats;
    // Times go in as seconds and intervals come out as milliseconds: 100 and 250, median 175. The
    // dropped datagram in between neither splits nor adds an interval.
    stats.OnCommand(10.0);
    stats.OnDropped();
    stats.OnCommand(10.1);
    stats.OnCommand(10.35);
    EXPECT_EQ(stats.Commands(), 3u);
    EXPECT_EQ(stats.Dropped(), 1u);
    const IntervalSummary s = stats.Intervals();
    EXPECT_EQ(s.count, 2u);
    EXPECT_NEAR(s.median_ms, 175, 1e-9);
    EXPECT_NEAR(s.max_ms, 250, 1e-9);
    const std::string report = stats.Report();
    EXPECT_NE(report.find("commands received: 3"), std::string::npos) << report;
    EXPECT_NE(report.find("datagrams dropped: 1"), std::string::npos) << report;
    EXPECT_NE(report.find("max 250.000"), std::string::npos) << report;
}
