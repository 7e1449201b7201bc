// Recordings as the report reads them: replayed through the panel's core,
// every swing at full precision with its UTC time, the same swing from a
// recording and its data log once, the settling from the averaging weight
// the recording holds, and the default report right after Talk On. The
// recordings are the panel's own, made in simulated time against the
// simulator in this process.
#include "synthetic_log.h"
#include "app/report/u_report_inputs.h"
#include "report/u_report_summary.h"
#include "support/virtual_run.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

LogData Load(const std::vector<std::string>& paths, const TimeZoneRules& zone = {}) {
    LoadOptions options;
    options.Zone = zone;
    std::vector<std::string> notes;
    LogData data = LoadInputs(paths, std::move(options), [&](const std::string& n) { notes.push_back(n); });
    EXPECT_TRUE(notes.empty()) << notes.front();
    return data;
}

// Sets this process's time zone for the panel's local stamps, and puts the
// old one back.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> old_;
};

class Recordings : public InTempFolder {
protected:
    VirtualRun Run(const VirtualRunOptions& o, const std::string& name = "run") {
        VirtualRun run = RunVirtualPanel(dir + "/" + name, o);
        EXPECT_EQ(run.Errors, 0);
        EXPECT_TRUE(fs::exists(run.DataLog)) << run.DataLog;
        EXPECT_TRUE(fs::exists(run.Recording)) << run.Recording;
        return run;
    }
};

// The recording gives the swings the data log has, at full precision: the
// log's whole degrees are the recording's angles rounded, its stamps the
// same moments within a cycle. Given together, each swing counts once, at
// full precision, and each input keeps its own name.
TEST_F(Recordings, GiveEverySwingOnceAtFullPrecision) {
    LocalZone utc("UTC");
    VirtualRunOptions o;
    o.Seconds = 150;
    const VirtualRun run = Run(o);

    const LogData log = Load({run.DataLog});
    const LogData rec = Load({run.Recording});
    ASSERT_GE(log.Swings.size(), 30u);
    ASSERT_EQ(rec.Swings.size(), log.Swings.size());
    EXPECT_EQ(rec.IsRecording, std::vector<bool>{true});
    int fractional = 0;
    for (std::size_t i = 0; i < log.Swings.size(); ++i) {
        const SwingEntry& l = log.Swings[i];
        const SwingEntry& r = rec.Swings[i];
        EXPECT_FALSE(l.IsPrecise());
        EXPECT_TRUE(r.IsPrecise());
        EXPECT_LT(std::abs(l.Time - r.Time), SameSwing_s) << i;
        EXPECT_EQ(l.Angle_deg, std::nearbyint(r.Angle_deg)) << i;
        if (std::isfinite(r.Short_mm)) {
            EXPECT_EQ(l.Short_mm, std::nearbyint(r.Short_mm)) << i;
        }
        EXPECT_EQ(l.Amplitude_mm, r.Amplitude_mm) << i;
        EXPECT_EQ(r.Weight_Percent, 20) << i;
        EXPECT_EQ(l.Weight_Percent, SwingEntry::NoWeight) << i;
        fractional += r.Angle_deg != std::nearbyint(r.Angle_deg);
    }
    EXPECT_GT(fractional, static_cast<int>(rec.Swings.size()) / 2);
    ASSERT_EQ(rec.TalkOn.size(), 1u);
    ASSERT_EQ(log.TalkOn.size(), 1u);
    EXPECT_NEAR(rec.TalkOn[0], static_cast<double>(o.StartUs) / 1e6, 0.001);
    EXPECT_NEAR(log.TalkOn[0], rec.TalkOn[0], 0.001);

    for (const auto& inputs : {std::vector<std::string>{run.DataLog, run.Recording},
                               std::vector<std::string>{run.Recording, run.DataLog}}) {
        const LogData both = Load(inputs);
        EXPECT_EQ(both.Swings.size(), log.Swings.size());
        EXPECT_EQ(both.Duplicates, static_cast<std::int64_t>(log.Swings.size()));
        for (const SwingEntry& s : both.Swings) EXPECT_TRUE(s.IsPrecise());
        EXPECT_EQ(both.Files, inputs);
        ReportOptions options;
        const std::string summary = FormatSummary(both, AnalyseLogs(both, options), options);
        const std::string name = fs::path(run.DataLog).stem().string();
        EXPECT_NE(summary.find("files             2 (" + fs::path(inputs[0]).filename().string() + ", " +
                               fs::path(inputs[1]).filename().string() + ")"),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find(std::to_string(log.Swings.size()) + " duplicates (the same swing from two inputs)"),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find(", all at full precision from recordings"), std::string::npos) << summary;
    }
}

// The panel's angle is a running average: after Talk On it turns at the
// full rate only once the average has settled. The default report leaves
// those swings out, as many as the weight in force calls for, and then
// finds the simulator's true rate; without it, it comes out slow.
TEST_F(Recordings, TheDefaultReportWaitsForTheAverageToSettle) {
    LocalZone utc("UTC");
    struct Case {
        const char* what;
        std::string percent;
        int settle;
    };
    const Case cases[] = {
        {"the panel's 20 %", "", 21},
        {"50 %", "50", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualRunOptions o;
        o.Seconds = 150;
        o.AveragePercent = c.percent;
        const VirtualRun run = Run(o, c.percent.empty() ? "default" : c.percent);
        const LogData data = Load({run.DataLog, run.Recording});
        const double truth = run.TrueRate(0);
        EXPECT_LT(truth, -600);

        ReportOptions options;
        const ReportResult settled = AnalyseLogs(data, options);
        EXPECT_EQ(settled.Settling, c.settle);
        EXPECT_EQ(settled.SettleStarts, 1);
        EXPECT_EQ(settled.SettleTalkOns, 1);
        ASSERT_TRUE(settled.SettleCount);
        EXPECT_EQ(*settled.SettleCount, c.settle);
        EXPECT_LT(std::abs(settled.Fit.Rate_DegPerHour - truth), 0.02 * std::abs(truth))
            << settled.Fit.Rate_DegPerHour << " against " << truth;
        const std::string text = FormatSummary(data, settled, options);
        EXPECT_NE(text.find("  settling          " + std::to_string(c.settle) +
                            " swings left out while the running average settled: " + std::to_string(c.settle) +
                            " after the Talk On at 2026-12-11 14:40:00\n"),
                  std::string::npos)
            << text;

        // --from before the Talk On leaves settling to the average alone;
        // after it, the --from stretch is the operator's.
        ReportOptions unsettled;
        unsettled.Settle = false;
        const ReportResult raw = AnalyseLogs(data, unsettled);
        EXPECT_EQ(raw.Settling, 0);
        if (c.settle > 10) {
            EXPECT_LT(std::abs(raw.Fit.Rate_DegPerHour), 0.985 * std::abs(truth))
                << "the first swings after Talk On turn slowly: " << raw.Fit.Rate_DegPerHour << " against " << truth;
        }
        ReportOptions later;
        later.From = static_cast<double>(o.StartUs) / 1e6 + 10;
        const ReportResult overridden = AnalyseLogs(data, later);
        EXPECT_EQ(overridden.Settling, 0);
        EXPECT_TRUE(overridden.SettleOverridden);
        EXPECT_NE(FormatSummary(data, overridden, later)
                      .find("\n  settling          none left out: --from sets the start of the stretch it falls in\n"),
                  std::string::npos);
        ReportOptions earlier;
        earlier.From = static_cast<double>(o.StartUs) / 1e6 - 10;
        EXPECT_EQ(AnalyseLogs(data, earlier).Settling, c.settle);
    }
}

// A data log alone does not say the weight: the report takes 20 % unless
// told. Told the weight was 50 %, it leaves out 7 swings; a recording of
// that run says so itself.
TEST_F(Recordings, ADataLogTakesTheWeightItIsTold) {
    LocalZone utc("UTC");
    VirtualRunOptions o;
    o.Seconds = 120;
    o.AveragePercent = "50";
    const VirtualRun run = Run(o);
    const LogData log = Load({run.DataLog});
    ReportOptions told;
    told.AverageWeight = 0.5;
    EXPECT_EQ(AnalyseLogs(log, ReportOptions{}).Settling, 21);
    EXPECT_EQ(AnalyseLogs(log, told).Settling, 7);
    EXPECT_EQ(AnalyseLogs(Load({run.Recording}), ReportOptions{}).Settling, 7);
}

// Talk Off and On again, and a pause long enough to be a gap: each starts
// a new settling.
TEST_F(Recordings, EachTalkOnSettlesAgain) {
    LocalZone utc("UTC");
    VirtualRunOptions o;
    o.Seconds = 400;
    o.Pauses = {{150, 250}};
    const VirtualRun run = Run(o);
    const LogData data = Load({run.Recording, run.DataLog});
    EXPECT_EQ(data.TalkOn.size(), 2u);
    const ReportResult r = AnalyseLogs(data, ReportOptions{});
    EXPECT_EQ(r.SettleTalkOns, 2);
    EXPECT_EQ(r.Settling, 42);
    EXPECT_EQ(r.Gaps, 1);
    EXPECT_LT(std::abs(r.Fit.Rate_DegPerHour - run.TrueRate(0)), 0.02 * std::abs(run.TrueRate(0)));
}

// A controller restart (the operator's Reset) gives a swing without a
// reference pass, TPCenter 0 and a negative TDiff: it is rejected and
// counted, and as the controller may now mark the other half swing, the
// average settles again after it. No swing of the turn round is an
// outlier then.
TEST_F(Recordings, AControllerRestartIsRejectedAndSettledAfter) {
    LocalZone utc("UTC");
    VirtualRunOptions o;
    o.Seconds = 300;
    o.Resets = {150};
    const VirtualRun run = Run(o);
    for (const auto& inputs : {std::vector<std::string>{run.DataLog}, std::vector<std::string>{run.Recording}}) {
        SCOPED_TRACE(inputs.front());
        const LogData data = Load(inputs);
        int restarts = 0;
        for (const SwingEntry& s : data.Swings) restarts += s.IsRestart();
        EXPECT_EQ(restarts, 1);
        ReportOptions options;
        const ReportResult r = AnalyseLogs(data, options);
        EXPECT_EQ(r.Restarts, 1);
        EXPECT_EQ(r.Settling, 42);
        EXPECT_EQ(r.SettleStarts, 2);
        EXPECT_EQ(r.Fit.Outliers, 0);
        const double truth = run.TrueRate(0, 150);
        EXPECT_LT(std::abs(r.Fit.Rate_DegPerHour - truth), 0.02 * std::abs(truth))
            << r.Fit.Rate_DegPerHour << " against " << truth;
        const std::string text = FormatSummary(data, r, options);
        EXPECT_NE(text.find("1 first swing after a controller restart, "), std::string::npos) << text;
        EXPECT_NE(text.find("  settling          42 swings left out while the running average settled: 21 after "
                            "the Talk On at 2026-12-11 14:40:00, 21 after a controller restart at 2026-12-11 14:42:3"),
                  std::string::npos)
            << text;
    }
}

// The rounding of the log's angles to whole degrees is a large part of its
// scatter; the recording's angles have none, so the robust scatter and the
// standard error of the same run are smaller from the recording.
TEST_F(Recordings, FullPrecisionNarrowsTheScatter) {
    LocalZone utc("UTC");
    VirtualRunOptions o;
    o.Seconds = 3600;
    o.EarthRateScale = 1;
    o.HallNoiseCounts = 0.3;
    const VirtualRun run = Run(o);
    const ReportResult log = AnalyseLogs(Load({run.DataLog}), ReportOptions{});
    const ReportResult rec = AnalyseLogs(Load({run.Recording}), ReportOptions{});
    EXPECT_EQ(log.Precise, 0);
    EXPECT_EQ(rec.Precise, static_cast<std::int64_t>(rec.Swings.size()));
    EXPECT_LT(rec.Fit.Scale_deg, 0.8 * log.Fit.Scale_deg) << rec.Fit.Scale_deg << " against " << log.Fit.Scale_deg;
    EXPECT_LT(rec.Fit.StdError_DegPerHour, log.Fit.StdError_DegPerHour);
    EXPECT_LT(rec.Fit.RoundingFloor_DegPerHour, 0.01 * log.Fit.RoundingFloor_DegPerHour);
    const double truth = run.TrueRate(0);
    EXPECT_LT(std::abs(rec.Fit.Rate_DegPerHour - truth), 3 * rec.Fit.StdError_DegPerHour);
}

// Across the night the clocks go back, the data log's stamps repeat an
// hour; read in the zone it was written in, in file order, each swing
// lands on its own UTC time, the recording's. Read as UTC, none would.
TEST_F(Recordings, ADataLogAcrossTheChangeFromSummerTimeMatchesItsRecording) {
    LocalZone berlin("Europe/Berlin");
    VirtualRunOptions o;
    o.Seconds = 300;
    o.StartUs = 1'792'890'000'000'000 - 150'000'000;  // 2026-10-25 01:00 UTC (03:00 summer time) less 150 s
    const VirtualRun run = Run(o);
    // The stamps go back: 02:59:5x, then 02:00:0x.
    std::ifstream in(run.DataLog);
    std::vector<double> stamps;
    for (std::string line; std::getline(in, line);)
        if (const auto t = ParseLogStamp(line)) stamps.push_back(*t);
    ASSERT_GT(stamps.size(), 10u);
    EXPECT_LT(stamps.back(), stamps.front()) << "the local stamps run back an hour";

    const TimeZoneRules zone = BerlinRules();
    const LogData both = Load({run.DataLog, run.Recording}, zone);
    const LogData rec = Load({run.Recording});
    EXPECT_EQ(both.UnplacedStamps, 0);
    EXPECT_EQ(both.Swings.size(), rec.Swings.size());
    EXPECT_EQ(both.Duplicates, static_cast<std::int64_t>(rec.Swings.size()));
    // Read as UTC, its stamps are off by two hours before the change and by
    // one after: no one offset holds for them, and none is guessed; the
    // step back of an hour is said.
    const LogData asUtc = Load({run.DataLog, run.Recording});
    EXPECT_EQ(asUtc.Duplicates, 0);
    EXPECT_TRUE(asUtc.ZoneNotes.empty());
    EXPECT_EQ(asUtc.ClockSteps.size(), 1u);

    const LogData log = Load({run.DataLog}, zone);
    ASSERT_EQ(log.Swings.size(), rec.Swings.size());
    for (std::size_t i = 0; i < log.Swings.size(); ++i)
        EXPECT_LT(std::abs(log.Swings[i].Time - rec.Swings[i].Time), SameSwing_s) << i;
}

// A data log and its own recording, read in another zone than the one
// the log was written in: the recording's UTC times show the offset the
// log's stamps were written with; the log is read in it, each swing counts
// once, and the summary says so.
TEST_F(Recordings, ARecordingShowsTheZoneItsDataLogWasWrittenIn) {
    struct Case {
        const char* writtenIn;
        TimeZoneRules readIn;
        const char* readAs;
        TimeZoneRules right;  // the rules of the zone it was written in, in December
    };
    const Case cases[] = {
        {"UTC", BerlinRules(), "UTC", TimeZoneRules()},
        {"Europe/Rome", TimeZoneRules(), "UTC+01:00", BerlinRules()},
        {"America/New_York", BerlinRules(), "UTC-05:00", TimeZoneRules("America/New_York", -5 * 3600, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writtenIn);
        VirtualRun run;
        {
            LocalZone zone(c.writtenIn);
            VirtualRunOptions o;
            o.Seconds = 400;
            run = Run(o, std::string("in ") + (c.writtenIn[0] == 'U' ? "utc" : c.writtenIn[0] == 'E' ? "rome" : "ny"));
        }
        const LogData rec = Load({run.Recording});
        const LogData both = Load({run.DataLog, run.Recording}, c.readIn);
        EXPECT_EQ(both.Swings.size(), rec.Swings.size());
        EXPECT_EQ(both.Duplicates, static_cast<std::int64_t>(rec.Swings.size()));
        EXPECT_EQ(both.UnreadableLines, 0);
        ASSERT_EQ(both.ZoneNotes.size(), 1u);
        EXPECT_NE(both.ZoneNotes[0].find(fs::path(run.DataLog).filename().string() + ": a recording holds its swings "),
                  std::string::npos)
            << both.ZoneNotes[0];
        EXPECT_NE(both.ZoneNotes[0].find(" puts its stamps: read as local time of " + std::string(c.readAs) +
                                         ", the offset the recording shows"),
                  std::string::npos)
            << both.ZoneNotes[0];
        ASSERT_EQ(both.TalkOn.size(), 1u);
        EXPECT_NEAR(both.TalkOn[0], rec.TalkOn[0], 0.001);
        ReportOptions options;
        const ReportResult r = AnalyseLogs(both, options);
        const ReportResult alone = AnalyseLogs(rec, options);
        EXPECT_EQ(r.Fit.Rate_DegPerHour, alone.Fit.Rate_DegPerHour);
        EXPECT_EQ(r.Fit.StdError_DegPerHour, alone.Fit.StdError_DegPerHour);
        const std::string text = FormatSummary(both, r, options);
        EXPECT_NE(text.find("\n  time zone         " + both.ZoneNotes[0] + "\n"), std::string::npos) << text;
        // Read in the zone it was written in, there is nothing to say.
        const LogData right = Load({run.DataLog, run.Recording}, c.right);
        EXPECT_TRUE(right.ZoneNotes.empty()) << right.ZoneNotes.front();
        EXPECT_EQ(right.Duplicates, static_cast<std::int64_t>(rec.Swings.size()));
    }
}

// An empty recording (a full disk) and one that is not a recording at all
// are skipped with a line, the rest read; alone, they are an error.
TEST_F(Recordings, AnEmptyOrBrokenRecordingIsSkipped) {
    LocalZone utc("UTC");
    VirtualRunOptions o;
    o.Seconds = 60;
    const VirtualRun run = Run(o);
    const std::string empty = dir + "/26-12-12_1020.rec", broken = dir + "/26-12-12_1021.rec";
    WriteLines(empty, {});
    fs::resize_file(empty, 0);
    WriteLines(broken, {"not a recording"});
    const LogData data = Load({run.Recording, empty, broken});
    EXPECT_EQ(data.Files, std::vector<std::string>{run.Recording});
    ASSERT_EQ(data.Skipped.size(), 2u);
    EXPECT_EQ(data.Skipped[0].Message, empty + ": is empty: no recording in it (written on a full disk?)");
    EXPECT_EQ(data.Skipped[1].Message, broken + ": is no recording (it does not start with VTREC1)");
    EXPECT_GT(data.Swings.size(), 10u);
    EXPECT_THROW(Load({empty}), ReportError);
}

}  // namespace
