// The report from loaded logs: the fit span, what is counted as used and
// rejected, the expected rates, the lines that say plainly where the
// measurement disagrees, and the text of the summary and the progress bar.
#include "report/u_report_summary.h"
#include "synthetic_log.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <regex>
#include <string>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

class Summary : public InTempFolder {
protected:
    LogData Load(const std::vector<std::string>& lines) {
        const std::string path = dir + "/" + std::to_string(++files) + ".log";
        WriteLines(path, lines);
        return LoadDataLogs({path});
    }
    // The value of a row of the summary.
    static std::string RowOf(const std::string& summary, const std::string& label) {
        const std::size_t at = summary.find("  " + label + " ");
        if (at == std::string::npos) return "(no row " + label + ")";
        const std::size_t value = summary.find_first_not_of(' ', at + 2 + label.size());
        return summary.substr(value, summary.find('\n', value) - value);
    }
    int files = 0;
};

TEST_F(Summary, SaysPlainlyWhereTheRateOrTheSenseDisagrees) {
    const double foucault48 = FoucaultRate_DegPerHour(48);
    const double airy = AiryRate_DegPerHour(230, 2, 4);
    struct Case {
        const char* what;
        double rate, latitude;
        std::optional<double> length;
        int swings;
        double noise;
        bool senseLine, rateLine;
    };
    const Case cases[] = {
        {"Foucault and Airy at 48 N", foucault48 + airy, 48, 4.0, 20000, 0.8, false, false},
        {"Foucault alone, no length given", foucault48, 48, std::nullopt, 20000, 0.8, false, false},
        {"southern hemisphere", FoucaultRate_DegPerHour(-33), -33, std::nullopt, 20000, 0.8, false, false},
        {"the wrong sense", -foucault48, 48, std::nullopt, 20000, 0.8, true, true},
        {"10 % fast, well measured", 1.1 * foucault48, 48, std::nullopt, 20000, 0.8, false, true},
        {"10 % fast within the scatter", 1.1 * foucault48, 48, std::nullopt, 300, 3.0, false, false},
        {"60 times Earth", 60 * foucault48, 48, std::nullopt, 60, 0.5, false, true},
        {"Airy ignored: Foucault alone is off", foucault48 + airy, 48, std::nullopt, 20000, 0.8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticRun run;
        run.Rate_DegPerHour = c.rate;
        run.Swings = c.swings;
        run.Noise_deg = c.noise;
        const LogData data = Load(run.Lines());
        ReportOptions o;
        o.Latitude_deg = c.latitude;
        o.Length_m = c.length;
        const ReportResult r = AnalyseLogs(data, o);
        ASSERT_TRUE(r.Foucault_DegPerHour);
        EXPECT_EQ(r.Airy_DegPerHour.has_value(), c.length.has_value());
        const std::string text = FormatSummary(data, r, o);
        const bool sense = text.find("The sense disagrees") != std::string::npos;
        const bool rate = text.find("The rate disagrees") != std::string::npos;
        EXPECT_EQ(sense, c.senseLine) << text;
        EXPECT_EQ(rate, c.rateLine) << text;
        EXPECT_EQ(r.Disagreements.size(), static_cast<std::size_t>(c.senseLine + c.rateLine));
        // Each disagreement is a line of its own, after the table.
        for (const std::string& line : r.Disagreements) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos);
    }
}

// Logs of a pendulum that turns at Foucault's rate plus Airy's of its
// ellipse, the short axis logged in whole millimetres: Airy's rate is
// taken from their mean, which the rounding leaves right where the values
// scatter over the millimetres, and with its own error where they do not;
// the agreement holds both errors. A pendulum that leaves Airy out is told.
TEST_F(Summary, LogsThatObeyFoucaultAndAiryAgree) {
    const double airy = AiryRate_DegPerHour(230, 2.4, 4);
    struct Case {
        const char* what;
        double rate;
        double shortNoise;  // mm; 0: every swing logs 2 mm
        bool agrees;
    };
    const Case cases[] = {
        {"the short axis scatters about 2.4 mm", FoucaultRate_DegPerHour(48) + airy, 0.6, true},
        {"the short axis of 2.4 mm is logged as 2 mm at every swing", FoucaultRate_DegPerHour(48) + airy, 0, true},
        {"the swing turns at Foucault's rate alone", FoucaultRate_DegPerHour(48), 0.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticRun run;
        run.Rate_DegPerHour = c.rate;
        run.Swings = 2 * 21600;  // two days
        run.Noise_deg = 1.0;
        run.Amplitude_mm = 230;
        run.ShortMean_mm = 2.4;
        run.ShortNoise_mm = c.shortNoise;
        const LogData data = Load(run.Lines());
        ReportOptions o;
        o.Latitude_deg = 48;
        o.Length_m = 4;
        const ReportResult r = AnalyseLogs(data, o);
        ASSERT_TRUE(r.Airy_DegPerHour && r.SigmasApart);
        if (c.shortNoise > 0) {
            EXPECT_NEAR(r.MeanShort_mm, 2.4, 0.02);
            EXPECT_LT(r.ShortError_mm, 0.02);
        } else {
            EXPECT_EQ(r.MeanShort_mm, 2);
            EXPECT_NEAR(r.ShortError_mm, 1 / std::sqrt(12.0), 1e-9);
        }
        EXPECT_NEAR(r.AiryError_DegPerHour, AiryRate_DegPerHour(230, r.ShortError_mm, 4), 1e-9);
        EXPECT_NEAR(*r.SigmasApart,
                    std::abs(r.Fit.Rate_DegPerHour - *r.Expected_DegPerHour) /
                        std::hypot(r.Fit.StdError_DegPerHour, r.AiryError_DegPerHour),
                    1e-9);
        const std::string text = FormatSummary(data, r, o);
        EXPECT_EQ(*r.SigmasApart <= DisagreeSigmas, c.agrees) << text;
        EXPECT_EQ(text.find("The rate disagrees") == std::string::npos, c.agrees) << text;
        EXPECT_NE(RowOf(text, "agreement").find(" standard errors apart (the rate's and Airy's together)"),
                  std::string::npos)
            << text;
    }
}

// Thirty days of swings that turn at exactly Foucault's rate, 360 degrees
// in a sidereal day times the sine of the latitude: the report agrees,
// whether the angles scatter or lie on their line; beside the standard
// error it gives what it does not hold (the clock, the rounding).
TEST_F(Summary, ThirtyDaysAtTheSiderealRateAgreeWithFoucault) {
    const double rate = -360.0 / (86164.0905 / 3600) * std::sin(48 * std::numbers::pi / 180);
    EXPECT_NEAR(FoucaultRate_DegPerHour(48), rate, 1e-12);
    for (const double noise : {0.0, 1.0}) {
        SCOPED_TRACE(noise);
        SyntheticRun run;
        run.Rate_DegPerHour = rate;
        run.Swings = 30 * 21535;  // a swing every 4.012 s
        run.Noise_deg = noise;
        LogData data;
        data.Files = {"made up"};
        data.IsRecording = {false};
        const std::vector<double> angles = run.LoggedAngles();
        for (int i = 0; i < run.Swings; ++i) {
            SwingEntry s;
            s.Time = run.TimeOf(i);
            s.Angle_deg = static_cast<float>(angles[static_cast<std::size_t>(i)]);
            s.Amplitude_mm = 230;
            data.Swings.push_back(s);
        }
        data.TalkOn = {run.Start - 1};
        ReportOptions o;
        o.Latitude_deg = 48;
        const ReportResult r = AnalyseLogs(data, o);
        ASSERT_TRUE(r.SigmasApart);
        EXPECT_LT(*r.SigmasApart, DisagreeSigmas);
        EXPECT_TRUE(r.Disagreements.empty());
        EXPECT_EQ(r.Days.size(), 31u);  // two of them partial
        // The clock's share of the rate, the rounding's in the error.
        EXPECT_NEAR(r.Budget.Clock_DegPerHour, std::abs(r.Fit.Rate_DegPerHour) * 1e-4, 1e-12);
        EXPECT_FALSE(r.Budget.Airy_DegPerHour);
        EXPECT_GT(r.Budget.Rounding_DegPerHour, 0);
        EXPECT_LE(r.Budget.Rounding_DegPerHour, r.Fit.StdError_DegPerHour);
        const std::string text = FormatSummary(data, r, o);
        EXPECT_EQ(RowOf(text, "systematic").rfind("clock +/- 0.0011 deg/h (100 ppm of the rate, a clock without NTP), "
                                                  "rounding +/- ",
                                                  0),
                  0u)
            << text;
    }
}

// Each start of the running average is listed with its time and the
// swings it cost: a start cut short by the next costs fewer than the
// weight calls for, and the list adds up to what was left out.
TEST_F(Summary, EachSettlingStartIsListedWithItsTimeAndItsSwings) {
    SyntheticRun first;
    first.Swings = 10;
    SyntheticRun second = first;
    second.Header = false;
    second.Swings = 60;
    second.Start = first.TimeOf(first.Swings - 1) + 70;  // a gap of more than a minute
    std::vector<std::string> lines = first.Lines();
    for (const std::string& line : second.Lines()) lines.push_back(line);
    const LogData data = Load(lines);
    ReportOptions o;
    const ReportResult r = AnalyseLogs(data, o);
    EXPECT_EQ(r.Settling, 10 + 21);
    ASSERT_EQ(r.Settles.size(), 2u);
    EXPECT_EQ(r.Settles[0].Why, SettleTracker::Cause::TalkOn);
    EXPECT_EQ(r.Settles[0].Swings, 10);
    EXPECT_EQ(r.Settles[0].Time, first.Start - 1);
    EXPECT_EQ(r.Settles[1].Why, SettleTracker::Cause::Gap);
    EXPECT_EQ(r.Settles[1].Swings, 21);
    EXPECT_EQ(r.Settles[1].Time, second.Start);
    EXPECT_EQ(RowOf(FormatSummary(data, r, o), "settling"),
              "31 swings left out while the running average settled: 10 after the Talk On at " +
                  FormatUtc(first.Start - 1) + ", 21 after a gap at " + FormatUtc(second.Start));
}

TEST_F(Summary, ExpectedRatesAndTheirSense) {
    SyntheticRun run;
    run.Rate_DegPerHour = FoucaultRate_DegPerHour(48);
    run.Swings = 2000;
    run.Short_mm = -3;
    run.Amplitude_mm = 210;
    const LogData data = Load(run.Lines());
    ReportOptions o;
    o.Latitude_deg = 48;
    o.Length_m = 4;
    const ReportResult r = AnalyseLogs(data, o);
    EXPECT_EQ(r.MeanLong_mm, 210);
    EXPECT_EQ(r.MeanShort_mm, -3);
    EXPECT_EQ(r.LongError_mm, 0);
    // A short axis logged as -3 mm at every swing is somewhere within that
    // millimetre.
    EXPECT_NEAR(r.ShortError_mm, 1 / std::sqrt(12.0), 1e-9);
    EXPECT_NEAR(r.AiryError_DegPerHour, std::abs(AiryRate_DegPerHour(210, 1 / std::sqrt(12.0), 4)), 1e-9);
    EXPECT_DOUBLE_EQ(*r.Airy_DegPerHour, AiryRate_DegPerHour(210, -3, 4));
    EXPECT_LT(*r.Airy_DegPerHour, 0) << "a clockwise bob turns clockwise";
    EXPECT_DOUBLE_EQ(*r.Expected_DegPerHour, FoucaultRate_DegPerHour(48) + *r.Airy_DegPerHour);
    const std::string text = FormatSummary(data, r, o);
    const std::string foucault = RowOf(text, "Foucault's rate");
    EXPECT_EQ(foucault.rfind("-11.1", 0), 0u) << foucault;
    EXPECT_NE(foucault.find(" deg/h, clockwise seen from above (15.041069 deg/h x sin 48.000 deg: 360 deg in a "
                            "sidereal day of 86164.0905 s)"),
              std::string::npos)
        << foucault;
    EXPECT_NE(RowOf(text, "Airy's rate")
                  .find(" deg/h, clockwise seen from above (3/8 w a b / L^2: a 210.0 mm, b -3.00 +/- 0.29 mm, means "
                        "over the fit span; L 4.000 m)"),
              std::string::npos)
        << text;
    EXPECT_NE(RowOf(text, "Foucault + Airy").find("clockwise seen from above"), std::string::npos);

    ReportOptions bare;
    const ReportResult none = AnalyseLogs(data, bare);
    EXPECT_FALSE(none.Expected_DegPerHour);
    const std::string plain = FormatSummary(data, none, bare);
    EXPECT_EQ(RowOf(plain, "Foucault's rate"), "not computed: give --latitude");
    EXPECT_EQ(RowOf(plain, "Airy's rate"), "not computed: give --length");
    EXPECT_EQ(plain.find("disagrees"), std::string::npos);
}

// Swings outside --from/--to are not counted; unreadable lines, entries
// without an angle and outliers within it are rejected, and said so.
TEST_F(Summary, CountsWhatIsUsedAndWhatIsRejected) {
    SyntheticRun run;
    run.Rate_DegPerHour = -670.6;
    run.Swings = 100;
    run.Noise_deg = 0.5;
    run.OutlierEvery = 25;  // swings 12, 37, 62, 87
    std::vector<std::string> lines = run.Lines();
    lines[3 + 40] = lines[3 + 40].substr(0, 80);                      // torn, in the span
    lines[3 + 2] = lines[3 + 2].substr(0, 80);                        // torn, before it
    lines.insert(lines.begin() + 3 + 50, "#~ not a log line");         // no stamp: counted
    lines.insert(lines.begin() + 3 + 60, TestEntry(run.TimeOf(58) + 1, "nan", "nan"));
    const LogData data = Load(lines);

    ReportOptions o;
    o.Latitude_deg = 48;
    o.From = *ParseLogStamp(TestStamp(run.TimeOf(13)));
    o.To = *ParseLogStamp(TestStamp(run.TimeOf(89)));
    const ReportResult r = AnalyseLogs(data, o);
    EXPECT_EQ(r.Swings.size(), 76u);  // 77 in the span, one torn
    EXPECT_EQ(r.OutsideSpan, 22);     // 23, one torn
    EXPECT_EQ(r.Unreadable, 2);
    EXPECT_EQ(r.NoAngle, 1);
    EXPECT_EQ(r.Fit.Outliers, 3);     // 37, 62, 87
    EXPECT_EQ(r.Swings.front().Time, *o.From);
    EXPECT_EQ(r.Swings.back().Time, *o.To);

    const std::string text = FormatSummary(data, r, o, {{"plots", "a.png b.svg"}});
    EXPECT_EQ(RowOf(text, "swings used"), "73");
    EXPECT_EQ(RowOf(text, "swings rejected"), "6 (2 unreadable lines, 1 entry without an angle, 3 outliers)");
    EXPECT_EQ(RowOf(text, "not counted"), "22 swings outside --from/--to, 0 duplicates");
    EXPECT_EQ(RowOf(text, "fit span"), "2023-09-04 10:00:52 .. 2023-09-04 10:05:57 (5 min 05 s)");
    EXPECT_EQ(RowOf(text, "span covered"), "2023-09-04 10:00:00 .. 2023-09-04 10:06:37 (6 min 37 s)");
    EXPECT_EQ(RowOf(text, "plots"), "a.png b.svg");
    EXPECT_EQ(text.rfind("Precession report\n", 0), 0u);
}

TEST_F(Summary, GapsAndGroupsAreShown) {
    SyntheticRun a;
    a.Swings = 30;  // too short to carry the half turns over ten hours
    a.Rate_DegPerHour = -670.6;
    SyntheticRun b = a;
    b.Start = a.Start + 10 * 3600;
    b.Angle0_deg = 100;
    LogData data = Load(a.Lines());
    const LogData more = Load(b.Lines());
    data.Swings.insert(data.Swings.end(), more.Swings.begin(), more.Swings.end());
    data.Files.push_back("second.log");
    const ReportResult r = AnalyseLogs(data, {});
    EXPECT_EQ(r.Gaps, 1);
    EXPECT_NEAR(r.GapTime_s, 10 * 3600 - 29 * a.Period_s, 0.01);
    EXPECT_EQ(r.Fit.Groups, 2);
    const std::string text = FormatSummary(data, r, {});
    EXPECT_NE(RowOf(text, "span covered").find(", 1 gap over 1 min 00 s (9 h 58 min 04 s in all)"), std::string::npos)
        << text;
    EXPECT_NE(RowOf(text, "scatter").find("2 groups of unknown half turns to each other"), std::string::npos) << text;
}

TEST_F(Summary, NoSwingToReportOnIsAnError) {
    SyntheticRun run;
    run.Swings = 20;
    const LogData data = Load(run.Lines());
    ReportOptions late;
    late.From = *ParseLogStamp(TestStamp(run.TimeOf(30)));
    try {
        AnalyseLogs(data, late);
        ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
        EXPECT_NE(std::string(e.what()).find("no swing with a precession angle between 2023-09-04 10:02:00 and the end"),
                  std::string::npos)
            << e.what();
    }
    const LogData nothing = Load({TestEntry(TestStart, "nan", "nan"), TestEntry(TestStart + 4, "inf", "nan")});
    EXPECT_EQ(nothing.NoAngleEntries, 2);
    EXPECT_THROW(AnalyseLogs(nothing, {}), ReportError);
}

// Three swings whose whole-degree angles lie on a line: a rate, but no
// standard error to judge it by, and the summary says so rather than
// "+/- 0.00" and "infinitely many standard errors apart".
TEST_F(Summary, TooFewSwingsForAStandardErrorAreSaid) {
    const LogData data =
        Load({TestEntry(TestStart, "30"), TestEntry(TestStart + 4, "29"), TestEntry(TestStart + 8, "28")});
    ReportOptions o;
    o.Latitude_deg = 48;
    o.Settle = false;
    const ReportResult r = AnalyseLogs(data, o);
    EXPECT_FALSE(r.Fit.HasStdError);
    EXPECT_TRUE(r.Disagreements.empty());
    const std::string text = FormatSummary(data, r, o);
    EXPECT_EQ(RowOf(text, "measured rate"),
              "-900.00 deg/h, clockwise seen from above; no standard error: 3 swings count, it takes 10");
    EXPECT_EQ(RowOf(text, "agreement"), "not judged: too few swings for a standard error");
    EXPECT_EQ(text.find("+/- 0.00"), std::string::npos) << text;
    EXPECT_EQ(text.find("infinitely"), std::string::npos) << text;
    EXPECT_EQ(text.find("disagrees"), std::string::npos) << text;

    // Twelve on a line: the error is what their rounding allows, and said.
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i) lines.push_back(TestEntry(TestStart + 4 * i, std::to_string(30 - i)));
    const LogData twelve = Load(lines);
    const ReportResult t = AnalyseLogs(twelve, o);
    ASSERT_TRUE(t.Fit.HasStdError);
    EXPECT_GT(t.Fit.StdError_DegPerHour, 10);
    const std::string more = FormatSummary(twelve, t, o);
    EXPECT_NE(RowOf(more, "scatter").find("the standard error no smaller than the rounding of the logged angles allows"),
              std::string::npos)
        << more;
}

// Qt and many programs set the locale from the environment; the summary
// keeps "." as the decimal separator all the same.
TEST_F(Summary, NumbersUseADotInAnyLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup makes one)";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    ASSERT_STREQ(buf, "1,5") << "the locale is in force";
    SyntheticRun run;
    run.Rate_DegPerHour = -670.6;
    run.Swings = 80;
    run.Noise_deg = 0.7;
    const LogData data = Load(run.Lines());
    ReportOptions o;
    o.Latitude_deg = 48.5;
    o.Length_m = 4;
    const std::string text = FormatSummary(data, AnalyseLogs(data, o), o);
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(measured rate +-\d+\.\d\d \+/- \d+\.\d\d deg/h)"))) << text;
    EXPECT_NE(text.find("sin 48.500 deg"), std::string::npos) << text;
    EXPECT_FALSE(std::regex_search(text, std::regex(R"(\d,\d)"))) << text;
}

TEST(SummaryText, RatesShowTheDigitsTheirErrorAllows) {
    struct Case {
        double error;
        int decimals;
    };
    const Case cases[] = {{25, 2}, {4.21, 2}, {0.5, 2}, {0.05, 3}, {0.003, 4}, {0.0004, 5}, {1e-9, 6}, {0, 2}};
    for (const Case& c : cases) EXPECT_EQ(RateDecimals(c.error), c.decimals) << c.error;
    EXPECT_EQ(RateDecimals(std::numeric_limits<double>::infinity()), 2);
    EXPECT_EQ(FormatRate(3.5, 2), "+3.50");
    EXPECT_EQ(FormatRate(-670.555, 1), "-670.6");
    EXPECT_EQ(FormatRate(0, 3), "+0.000");
}

TEST(SummaryText, ProgressBar) {
    struct Case {
        std::uint64_t done, total;
        int filled;
        const char* tail;
    };
    const Case cases[] = {
        {0, 8'000'000, 0, "  0 %  0.0 of 8.0 MB"},
        {4'000'000, 8'000'000, 20, " 50 %  4.0 of 8.0 MB"},
        {7'999'999, 8'000'000, 39, " 99 %  8.0 of 8.0 MB"},
        {8'000'000, 8'000'000, 40, "100 %  8.0 of 8.0 MB"},
        {0, 0, 40, "100 %  0.0 of 0.0 MB"},
    };
    for (const Case& c : cases) {
        const std::string bar = ProgressBar(c.done, c.total, 40);
        EXPECT_EQ(bar, "[" + std::string(static_cast<std::size_t>(c.filled), '#') +
                           std::string(static_cast<std::size_t>(40 - c.filled), '-') + "] " + c.tail);
    }
}

}  // namespace
