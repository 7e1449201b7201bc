// The report works in UTC: the data log's local stamps placed through the
// rules of the zone they were written in, across the changes to and from
// summer time, in file order through the repeated hour, and a stamp that
// names no time, or two, said rather than guessed.
#include "report/u_report_summary.h"
#include "synthetic_log.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace vantorel;

namespace {

double Local(const char* text) { return *ParseTimeArgument(text); }
double Utc(const char* text) { return *ParseTimeArgument(text); }

TEST(TimeZone, PlacesLocalTimesInUtc) {
    const TimeZoneRules berlin = BerlinRules();
    struct Case {
        const char* local;
        int count;
        const char* first;   // UTC
        const char* second;  // UTC, the later of two
    };
    const Case cases[] = {
        {"2026-01-15T12:00", 1, "2026-01-15T11:00", nullptr},
        {"2026-07-01T12:00", 1, "2026-07-01T10:00", nullptr},
        {"2026-03-29T01:59:59", 1, "2026-03-29T00:59:59", nullptr},
        {"2026-03-29T02:00", 0, nullptr, nullptr},  // the clocks go from 02:00 to 03:00
        {"2026-03-29T02:30", 0, nullptr, nullptr},
        {"2026-03-29T03:00", 1, "2026-03-29T01:00", nullptr},
        {"2026-10-25T01:59:59", 1, "2026-10-24T23:59:59", nullptr},
        {"2026-10-25T02:00", 2, "2026-10-25T00:00", "2026-10-25T01:00"},  // 03:00 back to 02:00
        {"2026-10-25T02:30", 2, "2026-10-25T00:30", "2026-10-25T01:30"},
        {"2026-10-25T02:59:59", 2, "2026-10-25T00:59:59", "2026-10-25T01:59:59"},
        {"2026-10-25T03:00", 1, "2026-10-25T02:00", nullptr},
    };
    for (const Case& c : cases) {
        const TimeZoneRules::Placing p = berlin.Place(Local(c.local));
        EXPECT_EQ(p.Count, c.count) << c.local;
        EXPECT_LE(p.Lo, Local(c.local)) << c.local;
        EXPECT_GT(p.Hi, Local(c.local)) << c.local;
        if (c.first) {
            EXPECT_EQ(p.First, Utc(c.first)) << c.local;
            EXPECT_EQ(berlin.LocalOf(p.First), Local(c.local)) << c.local;
        }
        if (c.second) {
            EXPECT_EQ(p.Second, Utc(c.second)) << c.local;
            EXPECT_EQ(berlin.LocalOf(p.Second), Local(c.local)) << c.local;
        }
    }
    const TimeZoneRules utc;
    EXPECT_EQ(utc.Name(), "UTC");
    EXPECT_EQ(utc.Place(Local("2026-10-25T02:30")).Count, 1);
    EXPECT_EQ(utc.Place(Local("2026-10-25T02:30")).First, Utc("2026-10-25T02:30"));
    EXPECT_THROW(TimeZoneRules("Backwards", 0, {{100, 3600}, {50, 0}}), ReportError);
}

TEST(TimeZone, ACommandLineTimeIsLocalUnlessItSaysUtc) {
    const TimeZoneRules berlin = BerlinRules();
    EXPECT_EQ(ParseTimeOption("26-07-01_12:00", berlin), Utc("2026-07-01T10:00"));
    EXPECT_EQ(ParseTimeOption("2026-07-01T12:00:30", berlin), Utc("2026-07-01T10:00:30"));
    EXPECT_EQ(ParseTimeOption("2026-07-01T12:00Z", berlin), Utc("2026-07-01T12:00"));
    EXPECT_EQ(ParseTimeOption("26-10-25_02:30Z", berlin), Utc("2026-10-25T02:30"));
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"26-10-25_02:30", "'26-10-25_02:30' falls in the hour Europe/Berlin repeats when the clocks go back: give it "
                           "in UTC, with Z at the end"},
        {"26-03-29_02:30", "'26-03-29_02:30' does not exist in Europe/Berlin: the clocks went forward over it"},
        {"26-07-01", "'26-07-01' is not a time YY-MM-DD_HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS], with Z at the end for UTC"},
        {"Z", "'Z' is not a time"},
    };
    for (const Case& c : cases) {
        try {
            ParseTimeOption(c.text, berlin);
            ADD_FAILURE() << c.text;
        } catch (const ReportError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

class SummerTime : public InTempFolder {
protected:
    // Two days of data logs written in Berlin across a change, one file a
    // local day (the panel starts a file at local midnight), the swing
    // turning at Foucault's rate at 48 degrees north.
    std::vector<std::string> TwoDays(double changeUtc) {
        SyntheticRun run;
        run.BerlinTime = true;
        run.Rate_DegPerHour = FoucaultRate_DegPerHour(48);
        run.Noise_deg = 0.8;
        run.Start = changeUtc - 24 * 3600;
        run.Swings = static_cast<int>(48 * 3600 / run.Period_s);
        truth = run.Rate_DegPerHour;
        std::vector<std::vector<std::string>> days;
        for (const std::string& line : run.Lines()) {
            if (days.empty() || days.back().front().substr(0, 8) != line.substr(0, 8)) days.emplace_back();
            days.back().push_back(line);
        }
        EXPECT_EQ(days.size(), 3u);
        std::vector<std::string> files;
        for (const auto& day : days) {
            files.push_back(dir + "/" + day.front().substr(0, 8) + "_0000.log");
            WriteLines(files.back(), day);
        }
        return files;
    }
    double truth = 0;
};

// Read in the zone they were written in, two days across either change
// give Foucault's rate; read as UTC, the hour skipped or repeated in the
// stamps puts the rate off by some 3 %, far beyond its error.
TEST_F(SummerTime, TheRateAcrossAChangeIsRightInTheZoneOfTheLogs) {
    const TimeZoneRules berlin = BerlinRules();
    for (const double change : {Utc("2026-03-29T01:00"), Utc("2026-10-25T01:00")}) {
        SCOPED_TRACE(FormatUtc(change));
        const std::vector<std::string> files = TwoDays(change);
        LoadOptions inBerlin;
        inBerlin.Zone = berlin;
        const LogData data = LoadDataLogs(files, inBerlin);
        EXPECT_EQ(data.UnplacedStamps, 0);
        EXPECT_EQ(data.UnreadableLines, 0);
        EXPECT_EQ(data.TimeZone, "Europe/Berlin");
        for (std::size_t i = 1; i < data.Swings.size(); ++i)
            ASSERT_NEAR(data.Swings[i].Time - data.Swings[i - 1].Time, 4.012, 0.002) << i;
        ReportOptions options;
        options.Latitude_deg = 48;
        const ReportResult r = AnalyseLogs(data, options);
        EXPECT_LT(std::abs(r.Fit.Rate_DegPerHour - truth), 4 * r.Fit.StdError_DegPerHour)
            << r.Fit.Rate_DegPerHour << " +/- " << r.Fit.StdError_DegPerHour;
        EXPECT_TRUE(r.Disagreements.empty()) << r.Disagreements.front();
        EXPECT_EQ(r.Days.size(), 3u);  // 01:00 UTC to 01:00 UTC two days later
        const std::string text = FormatSummary(data, r, options);
        EXPECT_NE(text.find("  times             UTC; the data logs' stamps read as local time of Europe/Berlin\n"),
                  std::string::npos)
            << text;

        EXPECT_TRUE(data.ClockSteps.empty());
        EXPECT_EQ(text.find("clock steps"), std::string::npos) << text;

        // As UTC, the day after the change is an hour off the day before:
        // the fit either bends to it or throws one of them out. The step
        // of an hour inside the file is said, with the way out.
        const LogData utcData = LoadDataLogs(files);
        const ReportResult asUtc = AnalyseLogs(utcData, options);
        EXPECT_TRUE(std::abs(asUtc.Fit.Rate_DegPerHour - truth) > 0.02 * std::abs(truth) ||
                    asUtc.Fit.Outliers > static_cast<int>(asUtc.Swings.size() / 4))
            << asUtc.Fit.Rate_DegPerHour << ", " << asUtc.Fit.Outliers << " outliers";
        ASSERT_EQ(utcData.ClockSteps.size(), 1u);
        const LogData::ClockStep& step = utcData.ClockSteps[0];
        EXPECT_EQ(step.File, files[1]);
        const bool spring = change < Utc("2026-06-01T00:00");
        EXPECT_NEAR(step.ToLocal - step.FromLocal, spring ? 3604 : -3596, 1) << FormatTime(step.FromLocal);
        const std::string said = FormatSummary(utcData, asUtc, options);
        EXPECT_NE(said.find("  clock steps       " + files[1].substr(dir.size() + 1) + ":" + std::to_string(step.Line) +
                            (spring ? " forward 1 h 00 min 04 s (26-03-29 01:59:5" : " back 59 min 56 s (26-10-25 02:59:5")),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("Their stamps are read as local time of UTC; --time-zone names the zone they were written "
                            "in\n"),
                  std::string::npos)
            << said;
    }
}

// Stamps the zone's rules cannot place: one in the hour skipped in spring
// (an edited log), and a file that begins inside the hour repeated in
// autumn and never shows the clocks going back, nor runs on without a gap
// past it. They are counted, named, and left out; the lines around them
// are placed.
TEST_F(SummerTime, AStampThatNamesNoTimeOrTwoIsSaid) {
    const TimeZoneRules berlin = BerlinRules();
    LoadOptions inBerlin;
    inBerlin.Zone = berlin;
    const std::string spring = dir + "/spring.log";
    WriteLines(spring, {"26-03-29_01:59:58~  0" + TestEntry(0, "10").substr(21),
                        "26-03-29_02:30:00~  0" + TestEntry(0, "10").substr(21),
                        "26-03-29_03:00:02~  0" + TestEntry(0, "10").substr(21)});
    const LogData a = LoadDataLogs({spring}, inBerlin);
    EXPECT_EQ(a.Swings.size(), 2u);
    EXPECT_EQ(a.UnplacedStamps, 1);
    EXPECT_EQ(a.UnreadableLines, 1);
    ASSERT_EQ(a.FirstRejected.size(), 1u);
    EXPECT_EQ(a.FirstRejected[0].Line, 2);
    EXPECT_EQ(a.FirstRejected[0].Reason,
              "the stamp 26-03-29 02:30:00 does not exist in Europe/Berlin: the clocks went forward over it");
    EXPECT_NEAR(a.Swings[1].Time - a.Swings[0].Time, 4, 1e-6);

    // Begins in the repeated hour: which pass is it? It cannot tell.
    const std::string late = dir + "/late.log";
    WriteLines(late, {"26-10-25_02:40:00~  0" + TestEntry(0, "10").substr(21),
                      "26-10-25_02:59:58~  0" + TestEntry(0, "11").substr(21),
                      "26-10-25_03:00:02~  0" + TestEntry(0, "12").substr(21)});
    const LogData b = LoadDataLogs({late}, inBerlin);
    EXPECT_EQ(b.Swings.size(), 1u);
    EXPECT_EQ(b.UnplacedStamps, 2);
    ASSERT_EQ(b.FirstRejected.size(), 2u);
    EXPECT_EQ(b.FirstRejected[0].Reason,
              "the stamp 26-10-25 02:40:00 falls in the hour repeated when the clocks went back, and the file does "
              "not show which of the two it is");
    EXPECT_EQ(b.Swings[0].Time, Utc("2026-10-25T02:00:02"));

    // Begins in the repeated hour, and then the clocks go back: what came
    // before was the first pass.
    const std::string early = dir + "/early.log";
    WriteLines(early, {"26-10-25_02:59:56~  0" + TestEntry(0, "10").substr(21),
                       "26-10-25_02:00:00~  0" + TestEntry(0, "11").substr(21),
                       "26-10-25_02:00:04~  0" + TestEntry(0, "12").substr(21),
                       "26-10-25_03:00:00~  0" + TestEntry(0, "13").substr(21)});
    const LogData c = LoadDataLogs({early}, inBerlin);
    EXPECT_EQ(c.UnplacedStamps, 0);
    ASSERT_EQ(c.Swings.size(), 4u);
    EXPECT_EQ(c.Swings[0].Time, Utc("2026-10-25T00:59:56"));
    EXPECT_EQ(c.Swings[1].Time, Utc("2026-10-25T01:00:00"));
    EXPECT_EQ(c.Swings[2].Time, Utc("2026-10-25T01:00:04"));
    EXPECT_EQ(c.Swings[3].Time, Utc("2026-10-25T02:00:00"));

    // Begins in the repeated hour and runs on past it, a swing every 4 s:
    // the swings that follow place those before them, the second pass.
    const std::string runOn = dir + "/runon.log";
    WriteLines(runOn, {"26-10-25_02:59:52~  0" + TestEntry(0, "10").substr(21),
                       "26-10-25_02:59:56~  0" + TestEntry(0, "11").substr(21),
                       "26-10-25_03:00:00~  0" + TestEntry(0, "12").substr(21)});
    const LogData d = LoadDataLogs({runOn}, inBerlin);
    EXPECT_EQ(d.UnplacedStamps, 0);
    EXPECT_EQ(d.PlacedByContinuity, 2);
    ASSERT_EQ(d.Swings.size(), 3u);
    EXPECT_EQ(d.Swings[0].Time, Utc("2026-10-25T01:59:52"));
    EXPECT_EQ(d.Swings[2].Time, Utc("2026-10-25T02:00:00"));

    ReportOptions options;
    options.Settle = false;
    const LogData both = LoadDataLogs({late, early}, inBerlin);
    const std::string text = FormatSummary(both, AnalyseLogs(both, options), options);
    EXPECT_NE(text.find("(2 of them with a stamp that names no single time in Europe/Berlin)"), std::string::npos)
        << text;
}

}  // namespace

namespace {

// Half an hour of a panel's data log that begins inside the hour repeated
// in autumn (the panel started in it): every swing is placed, those in the
// repeated hour by the swings that follow them, four seconds apart.
TEST_F(SummerTime, AFileThatBeginsInTheRepeatedHourIsPlacedByItsSwings) {
    SyntheticRun run;
    run.BerlinTime = true;
    run.Start = Utc("2026-10-25T01:40");  // 02:40 in Berlin, the second time
    run.Swings = static_cast<int>(1800 / run.Period_s);
    run.Noise_deg = 0.8;
    const std::string path = dir + "/26-10-25_0240.log";
    WriteLines(path, run.Lines());
    LoadOptions inBerlin;
    inBerlin.Zone = BerlinRules();
    const LogData data = LoadDataLogs({path}, inBerlin);
    EXPECT_EQ(data.UnplacedStamps, 0);
    EXPECT_EQ(data.UnreadableLines, 0);
    ASSERT_EQ(data.Swings.size(), static_cast<std::size_t>(run.Swings));
    EXPECT_GT(data.PlacedByContinuity, 1200 / 4.012);
    for (int i = 0; i < run.Swings; ++i)
        EXPECT_NEAR(data.Swings[static_cast<std::size_t>(i)].Time, run.TimeOf(i), 0.001) << i;
    ReportOptions options;
    const std::string text = FormatSummary(data, AnalyseLogs(data, options), options);
    EXPECT_NE(text.find(" stamps in the hour the clocks repeat placed by the swings that follow them\n"),
              std::string::npos)
        << text;
}

}  // namespace
