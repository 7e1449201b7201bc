// The controller logic, driven by pass events at chosen clock ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "bobsim/controller.h"

using namespace bobsim;

namespace {

constexpr std::int64_t kStart = 1000;

Command With(std::uint16_t word, ControllerParams params = {}) { return Command{word, params}; }

bool Has(std::uint16_t status, std::uint16_t bit) { return (status & bit) != 0; }

// A controller synced on two passes 20000 ticks apart; the second at last.
struct Synced {
    Controller c{ControllerParams{}, 0};
    std::int64_t last = 0;

    explicit Synced(std::uint16_t word = 0) {
        c.ApplyCommand(With(word));
        c.OnCentrePass(kStart, 170);
        last = kStart + 20000;
        c.OnCentrePass(last, 170);
        c.TakeStatus();
    }
};

}  // namespace

TEST(ControllerWindows, CentrePassInsideWindowIsSeenOutsideIsMissed) {
    struct Case {
        std::int64_t delta;
        bool seen, missed;
    };
    const std::vector<Case> cases = {
        {17999, false, true},  // too early: not looked for, then the window closes
        {18000, true, false},  {20068, true, false}, {22000, true, false},
        {22001, false, true},  // too late
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.delta);
        Controller c(ControllerParams{}, 0);
        c.OnCentrePass(kStart, 160);  // acquires sync
        const StatusMessage first = c.TakeStatus();
        EXPECT_EQ(first.Status & (st::kCentrePass | st::kHaveSync), st::kCentrePass | st::kHaveSync);
        EXPECT_EQ(first.TPassCenter, 0) << "no earlier pass to count from";
        c.OnCentrePass(kStart + k.delta, 175);
        c.AdvanceTo(kStart + 22001);
        const StatusMessage s = c.TakeStatus();
        EXPECT_EQ(Has(s.Status, st::kCentrePass), k.seen);
        EXPECT_EQ(Has(s.Status, st::kCentreMissed), k.missed);
        EXPECT_TRUE(Has(s.Status, st::kHaveSync)) << "one miss keeps the sync";
        // Counted from the previous pass; unchanged when none was seen.
        EXPECT_EQ(s.TPassCenter, k.seen ? k.delta : 0);
        EXPECT_EQ(s.APeakCenter, k.seen ? 175 : 160);
    }
}

TEST(ControllerWindows, RimPassesInsideWindowsAreSeenOutsideAreMissed) {
    struct Case {
        std::int64_t out, in;  // ticks after the centre pass; -1: none
        bool rim1, rim1Missed, rim2, rim2Missed;
    };
    const std::vector<Case> cases = {
        {4536, 15532, true, false, true, false},   {4000, 15000, true, false, true, false},
        {5500, 17000, true, false, true, false},   {3999, 14999, false, true, false, true},
        {5501, 17001, false, true, false, true},   {-1, -1, false, true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.out << " / " << k.in);
        Synced s;
        if (k.out >= 0) s.c.OnRimOutward(s.last + k.out, 181);
        if (k.in >= 0) s.c.OnRimInward(s.last + k.in, 182);
        s.c.AdvanceTo(s.last + 17001);
        const StatusMessage m = s.c.TakeStatus();
        EXPECT_EQ(Has(m.Status, st::kRim1Pass), k.rim1);
        EXPECT_EQ(Has(m.Status, st::kRim1Missed), k.rim1Missed);
        EXPECT_EQ(Has(m.Status, st::kRim2Pass), k.rim2);
        EXPECT_EQ(Has(m.Status, st::kRim2Missed), k.rim2Missed);
        EXPECT_EQ(m.TPassCenter, 20000) << "the rim passes leave the centre time alone";
        // Rim times count from the centre pass; a missed rim leaves them as they were (0).
        EXPECT_EQ(m.TPassRim_1, k.rim1 ? k.out : 0);
        EXPECT_EQ(m.TPassRim_2, k.rim2 ? k.in : 0);
        if (k.rim1) {
            EXPECT_EQ(m.APeakRim_1, 181);
        }
        if (k.rim2) {
            EXPECT_EQ(m.APeakRim_2, 182);
        }
        // Reported once.
        EXPECT_EQ(s.c.TakeStatus().Status & 0xF3, 0);
    }
}

TEST(ControllerPassTimes, CountFromThePreviousCentrePass) {
    // The controller's clock restarts at each centre pass: TPassCenter is the
    // half period just ended, the rim times count from the centre pass, and
    // where the internal tick count stands makes no difference.
    struct Case {
        std::int64_t start;                // tick of the first pass
        std::vector<std::int64_t> halves;  // intervals to the following passes
        std::int64_t out, in;              // rim passes after each centre pass
    };
    const std::vector<Case> cases = {
        {kStart, {20069, 20069, 20070, 20067, 20069}, 4536, 15532},
        {65000, {20069, 20072, 20066}, 4536, 15532},  // the tick count passes 65536
        {(std::int64_t{1} << 33) - 30000, {18000, 22000, 20000}, 4000, 17000},  // at the window edges
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        Controller c(ControllerParams{}, 0);
        c.OnCentrePass(k.start, 170);
        std::vector<std::int64_t> centre = {c.TakeStatus().TPassCenter}, rim1, rim2;
        std::int64_t t = k.start;
        for (const std::int64_t half : k.halves) {
            c.OnRimOutward(t + k.out, 170);
            c.OnRimInward(t + k.in, 170);
            t += half;
            c.OnCentrePass(t, 170);
            const StatusMessage s = c.TakeStatus();
            EXPECT_EQ(s.Status & (st::kCentrePass | st::kRim1Pass | st::kRim2Pass),
                      st::kCentrePass | st::kRim1Pass | st::kRim2Pass);
            centre.push_back(s.TPassCenter);
            rim1.push_back(s.TPassRim_1);
            rim2.push_back(s.TPassRim_2);
        }
        std::vector<std::int64_t> expected = {0};  // the first pass has nothing to count from
        expected.insert(expected.end(), k.halves.begin(), k.halves.end());
        EXPECT_EQ(centre, expected);
        EXPECT_EQ(rim1, std::vector<std::int64_t>(k.halves.size(), k.out));
        EXPECT_EQ(rim2, std::vector<std::int64_t>(k.halves.size(), k.in));
        EXPECT_EQ(c.HalfPeriodTicks(), k.halves.back());
        // What the panel plots, the plain difference of successive values:
        // the change of the half period.
        for (std::size_t i = 2; i < centre.size(); ++i) {
            EXPECT_EQ(centre[i] - centre[i - 1], k.halves[i - 1] - k.halves[i - 2]) << i;
        }
    }
}

TEST(ControllerPassTimes, AfterLosingTheSyncCountFromTheReferencePassModulo16Bits) {
    // Synced on passes 20000 apart. Lost by misses, the reference is the pass
    // assumed a half period after the last one (the second miss assumes none);
    // lost by the panel's command, it is the last pass itself.
    struct Case {
        const char* what;
        bool forced;
        std::int64_t gap;  // from the last accepted pass to the next one
        std::uint16_t centre;
    };
    const std::vector<Case> cases = {
        {"misses", false, 60000, 40000},
        {"misses, 65536 after the assumed pass", false, 85536, 0},
        {"misses, 65537 after the assumed pass", false, 85537, 1},
        {"misses, long after", false, 212345, 61273},  // 192345 = 2 * 65536 + 61273
        {"forced", true, 30500, 30500},
        {"forced, long after", true, 70000, 4464},  // 70000 - 65536
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Synced s;
        if (k.forced) s.c.ApplyCommand(With(cmd::kForceResync));
        s.c.AdvanceTo(s.last + k.gap - 1);
        ASSERT_FALSE(s.c.HaveSync());
        s.c.OnCentrePass(s.last + k.gap, 170);
        StatusMessage m = s.c.TakeStatus();
        EXPECT_TRUE(Has(m.Status, st::kCentrePass));
        EXPECT_EQ(m.TPassCenter, k.centre);
        // Synced again: the next half swing counts from that pass.
        s.c.OnRimOutward(s.last + k.gap + 4536, 170);
        s.c.OnCentrePass(s.last + k.gap + 20010, 170);
        m = s.c.TakeStatus();
        EXPECT_EQ(m.TPassCenter, 20010);
        EXPECT_EQ(m.TPassRim_1, 4536);
    }
}

TEST(ControllerSwing, OneCentreReportPerPassAndAlternateHalfSwings) {
    Controller c(ControllerParams{}, 0);
    const std::int64_t half = 20069;
    std::vector<int> halfBit;            // per pass: half-swing bit after it
    std::vector<std::int64_t> centreTime;  // per pass: TPassCenter reported with it
    int reports = 0;
    for (int pass = 0; pass < 9; ++pass) {
        const std::int64_t t = kStart + pass * half;
        c.OnCentrePass(t, 170);
        if (pass == 5) {
            // The panel asks for the other half swing: from now on the marks swap.
            c.ApplyCommand(With(cmd::kInvertHalfSwing));
        }
        // The panel polls every 100 ms (1000 ticks) until the next pass.
        std::optional<bool> bit2;
        int count = 0;
        for (std::int64_t poll = t + 37; poll < t + half; poll += 1000) {
            c.AdvanceTo(poll);
            const StatusMessage s = c.TakeStatus();
            if (Has(s.Status, st::kCentrePass)) {
                ++count;
                centreTime.push_back(s.TPassCenter);
            }
            if (bit2) {
                EXPECT_EQ(*bit2, Has(s.Status, st::kHalfSwing)) << "steady through the half swing";
            }
            bit2 = Has(s.Status, st::kHalfSwing);
        }
        reports += count;
        EXPECT_EQ(count, 1) << "pass " << pass;
        halfBit.push_back(*bit2);
    }
    EXPECT_EQ(reports, 9);
    const std::vector<int> expected = {1, 0, 1, 0, 1, 1, 0, 1, 0};  // inverted in pass 5
    EXPECT_EQ(halfBit, expected);
    const std::vector<std::int64_t> times = {0, half, half, half, half, half, half, half, half};
    EXPECT_EQ(centreTime, times);
}

TEST(ControllerSwing, KeepsMissingThenResyncsByItself) {
    Synced s;
    // No more passes: one miss at +22001, then one at the assumed pass + 22001.
    s.c.AdvanceTo(s.last + 22001);
    StatusMessage m = s.c.TakeStatus();
    EXPECT_TRUE(Has(m.Status, st::kCentreMissed));
    EXPECT_TRUE(Has(m.Status, st::kHaveSync));
    EXPECT_FALSE(Has(m.Status, st::kDidSelfResync));

    s.c.AdvanceTo(s.last + 20000 + 22001);
    m = s.c.TakeStatus();
    EXPECT_TRUE(Has(m.Status, st::kCentreMissed));
    EXPECT_FALSE(Has(m.Status, st::kHaveSync));
    EXPECT_TRUE(Has(m.Status, st::kDidSelfResync));

    // Without sync nothing more is reported missing; the flag stays.
    s.c.AdvanceTo(s.last + 200000);
    m = s.c.TakeStatus();
    EXPECT_FALSE(Has(m.Status, st::kCentreMissed));
    EXPECT_TRUE(Has(m.Status, st::kDidSelfResync));

    // The next pass, whenever it comes, brings the sync back.
    s.c.OnCentrePass(s.last + 212345, 170);
    m = s.c.TakeStatus();
    EXPECT_EQ(m.Status & (st::kCentrePass | st::kHaveSync | st::kDidSelfResync),
              st::kCentrePass | st::kHaveSync | st::kDidSelfResync);
    // From the pass assumed after the first miss (last + 20000), modulo 65536.
    EXPECT_EQ(m.TPassCenter, static_cast<std::uint16_t>(212345 - 20000));

    s.c.ApplyCommand(With(cmd::kClearSelfFlags));
    EXPECT_FALSE(Has(s.c.TakeStatus().Status, st::kDidSelfResync));
}

TEST(ControllerSwing, MissedPassIsBridgedWhenTheNextOneComes) {
    Synced s;
    s.c.AdvanceTo(s.last + 22001);  // one miss; assumed pass at +20000
    EXPECT_TRUE(Has(s.c.TakeStatus().Status, st::kCentreMissed));
    s.c.OnCentrePass(s.last + 40100, 170);  // 20100 after the assumed one
    s.c.OnRimOutward(s.last + 40100 + 4600, 170);
    s.c.OnRimInward(s.last + 40100 + 15500, 170);
    s.c.AdvanceTo(s.last + 60000);
    const StatusMessage m = s.c.TakeStatus();
    EXPECT_TRUE(Has(m.Status, st::kCentrePass));
    EXPECT_EQ(m.TPassCenter, 20100) << "counted from the assumed pass";
    EXPECT_EQ(m.TPassRim_1, 4600);
    EXPECT_EQ(m.TPassRim_2, 15500);
    EXPECT_FALSE(Has(m.Status, st::kCentreMissed));
    EXPECT_FALSE(Has(m.Status, st::kDidSelfResync));
    EXPECT_EQ(s.c.HalfPeriodTicks(), 20000) << "a bridged gap is no half period";
}

TEST(ControllerCommands, ForceResyncDropsSyncUntilTheNextPass) {
    Synced s;
    s.c.ApplyCommand(With(cmd::kForceResync));
    StatusMessage m = s.c.TakeStatus();
    EXPECT_FALSE(Has(m.Status, st::kHaveSync));
    EXPECT_FALSE(Has(m.Status, st::kDidSelfResync)) << "asked for, not a timeout";
    s.c.AdvanceTo(s.last + 30000);
    EXPECT_FALSE(Has(s.c.TakeStatus().Status, st::kCentreMissed));
    s.c.OnCentrePass(s.last + 30500, 170);  // any time: acquires
    m = s.c.TakeStatus();
    EXPECT_TRUE(Has(m.Status, st::kHaveSync));
    EXPECT_TRUE(Has(m.Status, st::kCentrePass));
    EXPECT_EQ(m.TPassCenter, 30500) << "from the last pass: none was assumed without sync";
}

TEST(ControllerCommands, ResetReinitialisesAndFlagsItselfUntilCleared) {
    ControllerParams stored;
    stored.SetPoint_Amplitude_mm = 250;
    Controller c(stored, 0);
    ControllerParams sent;
    sent.SetPoint_Amplitude_mm = 210;
    c.ApplyCommand(With(cmd::kDriveEnabled, sent));
    c.OnCentrePass(kStart, 170);
    c.OnCentrePass(kStart + 20000, 170);
    c.OnRimOutward(kStart + 25000, 170);
    ASSERT_GT(c.AmplitudeEstimate_mm(), 0);
    ASSERT_EQ(c.Params(), sent);

    const auto fx = c.ApplyCommand(With(cmd::kResetController | cmd::kDriveEnabled, sent));
    EXPECT_TRUE(fx.reset);
    EXPECT_EQ(c.Params(), stored) << "a reset starts from the stored parameters";
    for (int i = 0; i < 3; ++i) {
        c.AdvanceTo(kStart + 30000 + i * 1000);
        const StatusMessage m = c.TakeStatus();
        EXPECT_TRUE(Has(m.Status, st::kDidSelfReset));
        EXPECT_FALSE(Has(m.Status, st::kHaveSync));
        EXPECT_EQ(m.AmplitudeFromRim_mm, 0);
        EXPECT_EQ(m.TPassCenter, 0);
        EXPECT_EQ(m.TPassRim_1, 0);
        EXPECT_EQ(m.TPassRim_2, 0);
    }
    // The reset command's own drive bit is not taken: no pulse at the next pass.
    EXPECT_FALSE(c.OnCentrePass(kStart + 40000, 170).has_value());
    EXPECT_EQ(c.TakeStatus().TPassCenter, 0) << "the passes before the reset do not count";
    c.OnCentrePass(kStart + 60050, 170);
    EXPECT_EQ(c.TakeStatus().TPassCenter, 20050);

    c.ApplyCommand(With(cmd::kClearSelfFlags, sent));
    EXPECT_FALSE(Has(c.TakeStatus().Status, st::kDidSelfReset));
    EXPECT_EQ(c.Params(), sent);
}

TEST(ControllerCommands, InconsistentParametersRaiseTheErrorAndAreNotUsed) {
    struct Case {
        const char* what;
        void (*spoil)(ControllerParams&);
    };
    const std::vector<Case> cases = {
        {"centre window reversed", [](ControllerParams& p) { p.TStartLookForCenter = p.TMissedCenter; }},
        {"rim 1 window reversed", [](ControllerParams& p) { p.TMissedRim_1 = 3000; }},
        {"rim 2 window reversed", [](ControllerParams& p) { p.TStartLookForRim_2 = 18000; }},
        {"widths reversed", [](ControllerParams& p) { p.TMinDriveWidth = 41; }},
        {"no rim radius", [](ControllerParams& p) { p.RimCoilRadius_mm = 0; }},
        {"no set point", [](ControllerParams& p) { p.SetPoint_Amplitude_mm = 0; }},
        {"all zero", [](ControllerParams& p) { p = ControllerParams{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Controller c(ControllerParams{}, 0);
        ControllerParams good;
        good.TMidDrive = 650;
        c.ApplyCommand(With(0, good));
        ControllerParams bad = good;
        k.spoil(bad);
        EXPECT_FALSE(ParamsProblem(bad).empty());
        c.ApplyCommand(With(0, bad));
        EXPECT_TRUE(Has(c.TakeStatus().Status, st::kGeneralError));
        EXPECT_EQ(c.Params(), good);
        c.ApplyCommand(With(0, good));
        EXPECT_FALSE(Has(c.TakeStatus().Status, st::kGeneralError));
    }
}

TEST(ControllerCommands, StoreKeepsTheParametersForTheNextReset) {
    Controller c(ControllerParams{}, 0);
    ControllerParams p;
    p.RimCoilRadius_mm = 140;
    p.TMinDriveWidth = 5;
    EXPECT_FALSE(c.ApplyCommand(With(0, p)).storeRequested);
    EXPECT_EQ(c.StoredParams(), ControllerParams{});
    EXPECT_TRUE(c.ApplyCommand(With(cmd::kStoreParameters, p)).storeRequested);
    EXPECT_EQ(c.StoredParams(), p);
    c.StoreDone(false);
    EXPECT_TRUE(Has(c.TakeStatus().Status, st::kGeneralError)) << "a failed write is an error";
    c.StoreDone(true);
    c.ApplyCommand(With(cmd::kResetController));
    EXPECT_EQ(c.Params(), p);
}

TEST(ControllerAmplitude, FromTheRimPassTime) {
    // A = r / sin(pi * t / half period): the time from the centre pass to the
    // rim coil on a sinusoidal swing.
    struct Case {
        std::int64_t half, out;
        std::uint16_t radius;
        double amplitude;
    };
    const std::vector<Case> cases = {
        {20000, 5000, 150, 150 * std::numbers::sqrt2},  // sin 45 degrees
        {24000, 4000, 150, 300},                         // sin 30 degrees
        {30000, 5000, 100, 200},                         // sin 30 degrees, another coil
        {20068, 4536, 150, 150 / std::sin(std::numbers::pi * 4536 / 20068)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.half << " " << k.out);
        ControllerParams p;
        p.TMissedCenter = 31000;
        p.RimCoilRadius_mm = k.radius;
        Controller c(p, 0);
        c.OnCentrePass(kStart, 170);
        c.OnCentrePass(kStart + k.half, 170);
        c.OnRimOutward(kStart + k.half + k.out, 170);
        EXPECT_NEAR(c.AmplitudeEstimate_mm(), k.amplitude, 1e-6);
        EXPECT_EQ(c.TakeStatus().AmplitudeFromRim_mm, std::lround(k.amplitude));
    }
    // A half swing that never reaches the rim coil: below its radius, shown as 0.
    Synced s(cmd::kDriveEnabled);
    s.c.OnRimOutward(s.last + 4500, 170);
    EXPECT_GT(s.c.TakeStatus().AmplitudeFromRim_mm, 0);
    s.c.OnCentrePass(s.last + 20000, 170);
    s.c.OnCentrePass(s.last + 40000, 170);
    const StatusMessage m = s.c.TakeStatus();
    EXPECT_EQ(m.AmplitudeFromRim_mm, 0);
    EXPECT_TRUE(Has(m.Status, st::kMaxDriveWidth));
    EXPECT_DOUBLE_EQ(s.c.LastDriveWidth_ms(), 40);
}

TEST(ControllerDrive, PulseTimingAndWidthLimits) {
    struct Case {
        const char* what;
        std::uint16_t word;
        std::int64_t rimOut;  // after the centre pass: sets the measured amplitude
        std::optional<double> width;
        std::uint16_t bits;   // of st::kMinDriveWidth | st::kMaxDriveWidth
    };
    // Rim at 4536 ticks: about 230 mm; at 3500: about 280 mm; at 6000: about 185 mm.
    const std::vector<Case> cases = {
        {"drive off", 0, 4536, std::nullopt, 0},
        {"forced minimum", cmd::kDriveEnabled | cmd::kForceMinDriveWidth, 6000, 10.0, st::kMinDriveWidth},
        {"forced maximum", cmd::kDriveEnabled | cmd::kForceMaxDriveWidth, 3500, 40.0, st::kMaxDriveWidth},
        {"both forced: minimum wins", cmd::kDriveEnabled | cmd::kForceMinDriveWidth | cmd::kForceMaxDriveWidth, 4536,
         10.0, st::kMinDriveWidth},
        {"too wide a swing", cmd::kDriveEnabled, 3500, 10.0, st::kMinDriveWidth},
        {"too small a swing", cmd::kDriveEnabled, 6000, 40.0, st::kMaxDriveWidth},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Synced s(k.word);
        s.c.OnRimOutward(s.last + k.rimOut, 170);
        const std::int64_t next = s.last + 20000;
        const auto pulse = s.c.OnCentrePass(next, 170);
        ASSERT_EQ(pulse.has_value(), k.width.has_value());
        if (pulse) {
            EXPECT_EQ(pulse->startTick, next + 700);  // TMidDrive after the pass
            EXPECT_DOUBLE_EQ(pulse->width_ms, *k.width);
        }
        EXPECT_EQ(s.c.TakeStatus().Status & (st::kMinDriveWidth | st::kMaxDriveWidth), k.bits);
    }
}

TEST(ControllerDrive, ControlLoopNarrowsAboveAndWidensBelowTheSetPoint) {
    // First control step from a mid-range integral: within the proportional
    // band the width moves with the error, outside it sits at a limit and the
    // integral does not run on.
    std::vector<double> widths;
    for (std::int64_t rimOut : {4300, 4480, 4510, 4536, 4560, 4590, 4800}) {  // amplitude falls
        SCOPED_TRACE(rimOut);
        Synced s(cmd::kDriveEnabled);
        s.c.OnRimOutward(s.last + rimOut, 170);
        const auto pulse = s.c.OnCentrePass(s.last + 20000, 170);
        ASSERT_TRUE(pulse.has_value());
        widths.push_back(pulse->width_ms);
        const double e = 230.0 - s.c.AmplitudeEstimate_mm();
        const double proportional = 25.0 + Controller::kKp * e;
        const bool saturated = proportional >= 40 || proportional <= 10;
        EXPECT_NEAR(pulse->width_ms, std::clamp(saturated ? proportional : proportional + Controller::kKi * e, 10.0, 40.0),
                    1e-9);
    }
    EXPECT_DOUBLE_EQ(widths.front(), 10);
    EXPECT_DOUBLE_EQ(widths.back(), 40);
    for (std::size_t i = 2; i + 1 < widths.size(); ++i) EXPECT_GT(widths[i], widths[i - 1]) << i;
    EXPECT_GT(widths[1], 10);
    EXPECT_LT(widths[widths.size() - 2], 40);
}

TEST(ControllerBattery, ChargingRaisesVoltageAndShowsCurrent) {
    Controller c(ControllerParams{}, 0);
    c.AdvanceTo(10000);
    const StatusMessage idle = c.TakeStatus();
    EXPECT_EQ(idle.BatteryCurrent_mA, 0);
    EXPECT_NEAR(idle.BatteryVoltage_mV, 12600, 400);

    c.ApplyCommand(With(cmd::kChargeBattery));
    c.AdvanceTo(20000);
    const StatusMessage charging = c.TakeStatus();
    EXPECT_GT(charging.BatteryCurrent_mA, 100);
    EXPECT_GT(charging.BatteryVoltage_mV, idle.BatteryVoltage_mV);

    c.ApplyCommand(With(cmd::kHoldPower));
    const double before = c.BatteryState().Charge();
    c.AdvanceTo(20000 + 36000000);  // an hour on the battery
    const StatusMessage holding = c.TakeStatus();
    EXPECT_EQ(holding.BatteryCurrent_mA, 0);
    EXPECT_NEAR(before - c.BatteryState().Charge(), Battery::kHoldCurrent_A / Battery::kCapacity_Ah, 1e-9);
}
