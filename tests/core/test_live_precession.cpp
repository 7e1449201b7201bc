// The live precession estimate: the panel's core against the simulator in
// simulated time (the rate within 2 % of the truth once the running average
// has settled, its lines in the event log, a replay that gives the same),
// and the estimate's own rules on made-up swings (settling after Talk On,
// the spans, a site without a latitude, what it keeps of a long run).
#include "panel/u_panel.h"
#include "report/u_live_precession.h"
#include "support/virtual_run.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

std::vector<std::string> PrecessionLines(const std::vector<std::string>& events) {
    std::vector<std::string> lines;
    for (const std::string& e : events)
        if (StartsWith(e, "Precession")) lines.push_back(e);
    return lines;
}

class LiveAgainstTheSimulator : public InTempFolder {
protected:
    static VirtualRunOptions Options() {
        VirtualRunOptions o;
        o.Seconds = 1500;  // 14:40 to 15:05 UTC: one whole hour passes
        o.Site.Latitude_deg = 48;
        o.Site.Length_m = 4;
        o.Site.Span = LiveSpan::SinceTalkOn;
        return o;
    }
};

// bobsim at 48 degrees north with the Earth turned 60 times faster: after
// the running average has settled, the live rate is the simulator's true
// rate over the same swings within 2 %, and against the real Earth's
// Foucault rate it is plainly apart.
TEST_F(LiveAgainstTheSimulator, TheRateAfterSettlingIsWithinTwoPercentOfTheTruth) {
    const VirtualRun run = RunVirtualPanel(dir + "/live", Options());
    ASSERT_EQ(run.Errors, 0);
    ASSERT_TRUE(run.Estimate);
    const LiveEstimate& e = *run.Estimate;
    const double start = static_cast<double>(run.StartUs) / 1e6;
    const double first = e.Result.Swings.front().Time - start, last = e.Result.Swings.back().Time - start;
    // Twenty-one swings at 20 % settle the average: over a minute of them.
    EXPECT_GT(first, 60);
    EXPECT_EQ(e.Result.Fit.Outliers, 0);
    const double truth = run.TrueRate(first, last + 1);
    const double rate = e.Result.Fit.Rate_DegPerHour;
    EXPECT_LT(std::abs(rate - truth), 0.02 * std::abs(truth)) << rate << " against the truth " << truth;
    ASSERT_TRUE(e.Result.Fit.HasStdError);
    EXPECT_GT(e.Result.Fit.StdError_DegPerHour, 0);
    EXPECT_LT(e.Result.Fit.StdError_DegPerHour, 0.01 * std::abs(truth));
    ASSERT_TRUE(e.Result.Foucault_DegPerHour);
    EXPECT_NEAR(*e.Result.Foucault_DegPerHour, -11.178, 0.001);
    ASSERT_TRUE(e.Result.Airy_DegPerHour) << "the length is set";
    ASSERT_TRUE(e.SigmasApart);
    EXPECT_GT(*e.SigmasApart, 100) << "sixty times the Earth's rate is far from Foucault's";
}

// The estimate goes into the event log once an hour of the clock while
// talking and right after Talk Off; a replay of the recording fills the
// estimate and the event log as the live run did.
TEST_F(LiveAgainstTheSimulator, TheEventLogSaysItHourlyAndAtTalkOffAndAReplayGivesTheSame) {
    const VirtualRunOptions o = Options();
    const VirtualRun run = RunVirtualPanel(dir + "/live", o);
    ASSERT_TRUE(run.Estimate);
    const std::vector<std::string> lines = PrecessionLines(run.Events);
    ASSERT_EQ(lines.size(), 2u) << "15:00 and Talk Off";
    const auto off = std::find(run.Events.begin(), run.Events.end(), "Talk Off");
    ASSERT_NE(off, run.Events.end());
    ASSERT_NE(off + 1, run.Events.end());
    EXPECT_EQ(*(off + 1), lines.back());
    for (const std::string& line : lines) {
        EXPECT_NE(line.find(" deg/h since Talk On ("), std::string::npos) << line;
        EXPECT_NE(line.find(" swings), Foucault -11.18 deg/h, Foucault + Airy "), std::string::npos) << line;
        EXPECT_NE(line.find(" standard errors apart"), std::string::npos) << line;
    }
    EXPECT_TRUE(StartsWith(lines.back(), "Precession -6")) << lines.back();
    EXPECT_NE(lines.back().find(" +/- "), std::string::npos) << lines.back();

    std::vector<std::string> replayed;
    TPanelOptions r;
    r.ReplayPath = run.Recording;
    r.WriteFiles = false;
    r.Site = o.Site;
    r.OnEvent = [&replayed](std::int64_t, const std::string& notice) { replayed.push_back(notice); };
    TPanel panel(std::move(r));
    panel.FormCreate();
    while (!panel.Replay().Finished) panel.TimerSendTimer();
    EXPECT_EQ(PrecessionLines(replayed), lines);
    ASSERT_TRUE(panel.Precession().Estimate());
    const LiveEstimate& live = *run.Estimate;
    const LiveEstimate& again = *panel.Precession().Estimate();
    EXPECT_EQ(again.Result.Swings.size(), live.Result.Swings.size());
    EXPECT_DOUBLE_EQ(again.Result.Fit.Rate_DegPerHour, live.Result.Fit.Rate_DegPerHour);
    EXPECT_DOUBLE_EQ(again.Result.Fit.StdError_DegPerHour, live.Result.Fit.StdError_DegPerHour);
}

// Made-up swings: a clean line at Rate deg/h, one every Period seconds,
// with the panel's averaging weight of 20 %. With TalkOnAt set, the angles
// are the panel's running average started from nothing at that swing: its
// lag behind the line grows to its full (1 - w) / w swings as it settles.
struct Swings {
    double Rate = -11.0;
    double Period = 4;
    double Start = 1'797'000'000;
    std::optional<int> TalkOnAt;
    SwingEntry At(int i) const {
        SwingEntry s;
        s.Time = Start + Period * i;
        double lag = 0;
        if (TalkOnAt && i >= *TalkOnAt) lag = (1 - 0.2) / 0.2 - SettleLag(i - *TalkOnAt + 1, 0.2);
        double a = Rate / 3600 * Period * (i - lag);
        a = std::remainder(a, 360.0);
        s.Angle_deg = static_cast<float>(a);
        s.Amplitude_mm = 200;
        s.Short_mm = 1;
        s.Weight_Percent = 20;
        s.Flags = SwingEntry::Precise;
        return s;
    }
};

TEST(LivePrecession, WaitsForTheAverageToSettleAfterEachTalkOn) {
    Swings w;
    w.TalkOnAt = 0;
    SiteSettings site;
    site.Latitude_deg = 48;
    TLivePrecession live(site);
    EXPECT_FALSE(live.Estimate());
    live.TalkOn(w.Start - 1);
    const int settle = SettleSwings(0.2);
    ASSERT_EQ(settle, 21);
    for (int i = 0; i < settle; ++i) {
        live.AddSwing(w.At(i));
        EXPECT_FALSE(live.Estimate()) << i;
        EXPECT_NE(live.Waiting().find("the running average settles, swing " + std::to_string(i + 1) + " of 21"),
                  std::string::npos)
            << live.Waiting();
    }
    EXPECT_EQ(live.SettlingSinceTalkOn(), 21);
    for (int i = settle; i < settle + 2; ++i) live.AddSwing(w.At(i));
    EXPECT_FALSE(live.Estimate()) << "two swings give no rate";
    EXPECT_NE(live.Waiting().find("a rate needs at least 3"), std::string::npos) << live.Waiting();
    for (int i = settle + 2; i < 200; ++i) live.AddSwing(w.At(i));
    // Beyond a hundred swings in the span the estimate moves on at every
    // second swing; caught up, it holds them all.
    live.CatchUp();
    ASSERT_TRUE(live.Estimate());
    EXPECT_NEAR(live.Estimate()->Result.Fit.Rate_DegPerHour, w.Rate, 1e-3);
    EXPECT_EQ(live.Estimate()->Result.Swings.size(), static_cast<std::size_t>(200 - settle));
    EXPECT_EQ(live.KeptSwings(), static_cast<std::size_t>(200 - settle));

    // A second Talk On settles again; over the last hour the swings before
    // it still count, since Talk On they do not.
    live.TalkOn(w.At(199).Time + 100);
    const int restart = 230;
    w.TalkOnAt = restart;
    for (int i = restart; i < restart + settle; ++i) live.AddSwing(w.At(i));
    EXPECT_EQ(live.SettlingSinceTalkOn(), 21);
    ASSERT_TRUE(live.Estimate()) << "the last hour still has its swings";
    EXPECT_EQ(live.Estimate()->Result.Swings.size(), static_cast<std::size_t>(200 - settle));
    site.Span = LiveSpan::SinceTalkOn;
    live.SetSite(site);
    EXPECT_FALSE(live.Estimate()) << "nothing settled since Talk On";
    for (int i = restart + settle; i < restart + settle + 50; ++i) live.AddSwing(w.At(i));
    ASSERT_TRUE(live.Estimate());
    EXPECT_EQ(live.Estimate()->Result.Swings.size(), 50u);
    EXPECT_NEAR(live.Estimate()->Result.Fit.Rate_DegPerHour, w.Rate, 1e-3);
}

// Each span fits the swings of its own last hours, or those since Talk
// On; the notice names it.
TEST(LivePrecession, EachSpanFitsItsOwnSwings) {
    Swings w;
    w.Period = 50;
    TLivePrecession live;
    live.TalkOn(w.Start - 1);
    const int n = 3 * 1728;  // three days
    for (int i = 0; i < n; ++i) live.AddSwing(w.At(i));
    const double last = w.At(n - 1).Time;
    struct Case {
        LiveSpan span;
        double from;
        const char* words;
    };
    const Case cases[] = {
        {LiveSpan::Hour, last - 3600, " over the last 1 h ("},
        {LiveSpan::SixHours, last - 6 * 3600, " over the last 6 h ("},
        {LiveSpan::Day, last - 86400, " over the last 24 h ("},
        {LiveSpan::SinceTalkOn, w.Start - 1, " since Talk On ("},
    };
    for (const Case& c : cases) {
        SiteSettings site;
        site.Span = c.span;
        live.SetSite(site);
        ASSERT_TRUE(live.Estimate()) << LiveSpanName(c.span);
        const LiveEstimate& e = *live.Estimate();
        EXPECT_DOUBLE_EQ(e.From, c.from) << LiveSpanName(c.span);
        const double firstFitted = e.Result.Swings.front().Time;
        EXPECT_GE(firstFitted, c.from) << LiveSpanName(c.span);
        // Since Talk On the first swings are left out while the average
        // settles.
        EXPECT_LT(firstFitted, c.from + (c.span == LiveSpan::SinceTalkOn ? 22 : 1) * w.Period) << LiveSpanName(c.span);
        EXPECT_NEAR(e.Result.Fit.Rate_DegPerHour, w.Rate, 1e-3) << LiveSpanName(c.span);
        // Day by day once the span covers more than a day: three days from
        // the afternoon touch four UTC dates.
        EXPECT_EQ(e.Result.Days.size(), c.span == LiveSpan::SinceTalkOn ? 4u : 0u) << LiveSpanName(c.span);
        const std::string notice = PrecessionNotice(live);
        EXPECT_NE(notice.find(c.words), std::string::npos) << notice;
        EXPECT_NE(notice.find(", no latitude set for Foucault's rate"), std::string::npos) << notice;
        EXPECT_FALSE(e.SigmasApart) << "no latitude, nothing to be apart from";
    }
}

// What the estimate keeps of a long run: a day before the newest swing, or
// everything since Talk On when that is longer; with more swings in the span
// than it refits at every swing, it refits at every n-th.
TEST(LivePrecession, KeepsOnlyWhatASpanCanReachAndRefitsLessOftenWhenTheSpanIsLong) {
    Swings w;
    w.Period = 50;
    SiteSettings site;
    site.Span = LiveSpan::Day;
    const std::size_t refitSwings = 500;
    TLivePrecession live(site, refitSwings);
    live.TalkOn(w.Start - 1);
    const int day = 1728;
    int i = 0;
    for (; i < 21 + 2 * day; ++i) live.AddSwing(w.At(i));
    EXPECT_EQ(live.KeptSwings(), static_cast<std::size_t>(2 * day)) << "since Talk On is kept";
    // A day in the span: a fit at every day / 500 + 1 = 4th swing.
    std::uint64_t fits = live.Fits();
    for (int k = 0; k < 40; ++k) live.AddSwing(w.At(i++));
    EXPECT_EQ(live.Fits() - fits, 10u);
    // An hour in the span: a fit at every swing.
    site.Span = LiveSpan::Hour;
    live.SetSite(site);
    fits = live.Fits();
    for (int k = 0; k < 40; ++k) live.AddSwing(w.At(i++));
    EXPECT_EQ(live.Fits() - fits, 40u);

    // After a new Talk On the last day is kept across it, and what came
    // before goes once it is more than a day old (in blocks of a thousand
    // swings).
    live.TalkOn(w.At(i).Time + 1);
    for (int k = 0; k < 21 + 100; ++k) live.AddSwing(w.At(++i));
    EXPECT_GE(live.KeptSwings(), static_cast<std::size_t>(day));
    EXPECT_LE(live.KeptSwings(), static_cast<std::size_t>(day + 1000));
    for (int k = 0; k < 2 * day; ++k) live.AddSwing(w.At(++i));
    EXPECT_GE(live.KeptSwings(), static_cast<std::size_t>(2 * day + 100)) << "since Talk On is kept";
    EXPECT_LE(live.KeptSwings(), static_cast<std::size_t>(2 * day + 100 + 1000));
    ASSERT_TRUE(live.Estimate());
    EXPECT_NEAR(live.Estimate()->Result.Fit.Rate_DegPerHour, w.Rate, 1e-3);
}

// A swing costs no fit: the fit is taken when the estimate is read, once
// for each change, and gives what a reader who read after every swing was
// given, also when changes are rare and the swings of the span read last
// are more than a day behind the newest.
TEST(LivePrecession, FitsOnlyWhenReadAndGivesWhatAReaderAtEverySwingWasGiven) {
    struct Case {
        LiveSpan span;
        std::size_t refitSwings;
        int swings;
    };
    const Case cases[] = {
        {LiveSpan::Hour, RefitSwings, 400},
        {LiveSpan::Day, 100, 2 * 1728},
        {LiveSpan::Day, 1, 3 * 1728},
        {LiveSpan::SinceTalkOn, 1, 2 * 1728},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LiveSpanName(c.span) + std::string(", a change every ") + std::to_string(c.refitSwings));
        Swings w;
        w.Period = 50;
        w.TalkOnAt = 0;
        SiteSettings site;
        site.Latitude_deg = 48;
        site.Span = c.span;
        TLivePrecession lazy(site, c.refitSwings), eager(site, c.refitSwings);
        lazy.TalkOn(w.Start - 1);
        eager.TalkOn(w.Start - 1);
        for (int i = 0; i < 21 + c.swings; ++i) {
            lazy.AddSwing(w.At(i));
            eager.AddSwing(w.At(i));
            (void)eager.Estimate();
        }
        EXPECT_EQ(lazy.FitsTaken(), 0u) << "nobody read it";
        EXPECT_EQ(lazy.Fits(), eager.Fits());
        ASSERT_TRUE(lazy.Estimate());
        ASSERT_TRUE(eager.Estimate());
        EXPECT_EQ(lazy.FitsTaken(), 1u);
        EXPECT_EQ(lazy.Waiting(), "");
        EXPECT_EQ(lazy.FitsTaken(), 1u) << "read again, not fitted again";
        const LiveEstimate &a = *lazy.Estimate(), &b = *eager.Estimate();
        EXPECT_EQ(a.Result.Swings.size(), b.Result.Swings.size());
        EXPECT_GE(a.Result.Swings.size(), 70u);
        EXPECT_EQ(a.From, b.From);
        EXPECT_EQ(a.To, b.To);
        EXPECT_EQ(a.Result.Fit.Rate_DegPerHour, b.Result.Fit.Rate_DegPerHour);
        EXPECT_EQ(a.Result.Fit.StdError_DegPerHour, b.Result.Fit.StdError_DegPerHour);
        EXPECT_NEAR(a.Result.Fit.Rate_DegPerHour, w.Rate, 1e-3);
    }
}

// With an hour of a 4 s pendulum in the span (900 swings) the estimate
// moves on at every 900 / 100 + 1 = 10th swing, and the one a reader reads
// is never more than a 100th of the span behind the newest swing; asked to
// catch up (a Talk Off, the hourly line), it takes every swing so far, and
// is then what the report gives on those swings.
TEST(LivePrecession, MovesOnAtEveryNthSwingWithAFullSpanAndCatchesUpWhenAsked) {
    Swings w;
    w.TalkOnAt = 0;
    SiteSettings site;
    site.Latitude_deg = 48;
    site.Span = LiveSpan::Hour;
    TLivePrecession live(site);
    live.TalkOn(w.Start - 1);
    std::vector<SwingEntry> given;
    int i = 0;
    for (; i < 21 + 1000; ++i) given.push_back(w.At(i));
    for (const SwingEntry& s : given) live.AddSwing(s);
    const std::uint64_t fits = live.Fits();
    for (int k = 0; k < 100; ++k) {
        given.push_back(w.At(i++));
        live.AddSwing(given.back());
        ASSERT_TRUE(live.Estimate());
        EXPECT_LE(given.back().Time - live.Estimate()->To, 3600.0 / RefitSwings) << k;
    }
    EXPECT_EQ(live.Fits() - fits, 10u) << "every 10th of 100 swings";

    // A swing the estimate has not moved on for (the one after a change).
    for (int k = 0; k < 10 && live.Estimate()->To == given.back().Time; ++k) live.AddSwing(given.emplace_back(w.At(i++)));
    ASSERT_LT(live.Estimate()->To, given.back().Time);
    live.CatchUp();
    const std::uint64_t caught = live.Fits();
    ASSERT_TRUE(live.Estimate());
    EXPECT_EQ(live.Estimate()->To, given.back().Time);
    live.CatchUp();
    EXPECT_EQ(live.Fits(), caught) << "nothing new to take";

    // The report on the same swings: the hour before the newest.
    LogData data;
    for (const SwingEntry& s : given)
        if (s.Time >= given.back().Time - 3600) data.Swings.push_back(s);
    ReportOptions options;
    options.Latitude_deg = 48;
    options.Settle = false;
    const ReportResult r = AnalyseLogs(std::move(data), options);
    const LiveEstimate& e = *live.Estimate();
    EXPECT_EQ(e.Result.Swings.size(), r.Swings.size());
    EXPECT_EQ(e.Result.Fit.Rate_DegPerHour, r.Fit.Rate_DegPerHour);
    EXPECT_EQ(e.Result.Fit.StdError_DegPerHour, r.Fit.StdError_DegPerHour);
    EXPECT_NEAR(e.Result.Fit.Rate_DegPerHour, w.Rate, 1e-3);
}

// Since Talk On over days: a day whose swings are all given is fitted
// once, and its rate kept for the fits that follow; the day rates are
// still those of a fit that keeps none (one read at the end).
TEST(LivePrecession, FitsADayOnceItsSwingsAreAllGivenAndGivesTheSameDayRates) {
    Swings w;
    w.Period = 50;
    w.TalkOnAt = 0;
    SiteSettings site;
    site.Latitude_deg = 48;
    site.Span = LiveSpan::SinceTalkOn;
    TLivePrecession live(site), once(site);
    live.TalkOn(w.Start - 1);
    once.TalkOn(w.Start - 1);
    for (int i = 0; i < 21 + 3 * 1728 + 700; ++i) {
        live.AddSwing(w.At(i));
        once.AddSwing(w.At(i));
        (void)live.Estimate();
    }
    live.CatchUp();
    once.CatchUp();
    ASSERT_TRUE(live.Estimate());
    ASSERT_TRUE(once.Estimate());
    EXPECT_EQ(once.FitsTaken(), 1u);
    const ReportResult &e = live.Estimate()->Result, &r = once.Estimate()->Result;
    ASSERT_GE(e.Days.size(), 4u) << "three and a half days touch four or five dates";
    // Each fit fits its last day again, and a day before it once more when
    // that one has just been completed.
    EXPECT_LE(live.DaysFitted(), live.FitsTaken() + e.Days.size());
    EXPECT_GT(live.DaysReused(), live.DaysFitted());
    EXPECT_EQ(once.DaysReused(), 0u);

    ASSERT_EQ(r.Days.size(), e.Days.size());
    for (std::size_t d = 0; d < r.Days.size(); ++d) {
        SCOPED_TRACE("day " + std::to_string(d));
        EXPECT_EQ(e.Days[d].Start, r.Days[d].Start);
        EXPECT_EQ(e.Days[d].Swings, r.Days[d].Swings);
        EXPECT_EQ(e.Days[d].Rate_DegPerHour, r.Days[d].Rate_DegPerHour);
        EXPECT_EQ(e.Days[d].StdError_DegPerHour, r.Days[d].StdError_DegPerHour);
        EXPECT_EQ(e.Days[d].Covered_s, r.Days[d].Covered_s);
        EXPECT_EQ(e.Days[d].Partial, r.Days[d].Partial);
        EXPECT_EQ(e.Days[d].Note, r.Days[d].Note);
    }
    EXPECT_EQ(e.DaysChiSquare, r.DaysChiSquare);
    EXPECT_EQ(e.Fit.Rate_DegPerHour, r.Fit.Rate_DegPerHour);
    EXPECT_EQ(e.Fit.StdError_DegPerHour, r.Fit.StdError_DegPerHour);
}

TEST(LivePrecession, SpanKeysReadBackAndUnknownOnesAreRefused) {
    for (LiveSpan s : LiveSpans) EXPECT_EQ(ParseLiveSpan(LiveSpanKey(s)), s) << LiveSpanKey(s);
    for (const char* bad : {"", "1", "1 h", "week", "TALK"}) EXPECT_FALSE(ParseLiveSpan(bad)) << bad;
}

}  // namespace
