// What the plots draw of many swings: the least and the greatest value of
// each column, so every swing lies within what is drawn and no stride can
// turn the whole-degree steps into stripes; round UTC times for the time
// axis; round steps labelled as plain numbers.
#include "report/u_plot_columns.h"
#include "report/u_report_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace vantorel;

namespace {

// A month of whole-degree angles turning at Earth's rate: a fixed stride
// of 162 swings beats against the degree steps; the columns' extremes
// hold every swing, and the band they make is as wide everywhere.
TEST(PlotColumns, EverySwingLiesWithinItsColumn) {
    constexpr double Period = 2.006, Days = 30;
    const double end = Days * 86400;
    ColumnExtremes columns(0, end, 1200);
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 0.4);
    std::vector<std::pair<double, double>> points;
    for (double t = 0; t < end; t += Period) {
        const double y = std::nearbyint(-11.18 / 3600 * t + noise(random));
        points.push_back({t, y});
        columns.Add(t, y);
    }
    columns.Add(100, std::nan(""));  // passed over
    const std::vector<PlotColumn> found = columns.Columns();
    ASSERT_EQ(found.size(), 1200u);
    std::int64_t count = 0;
    for (const PlotColumn& c : found) count += c.Count;
    EXPECT_EQ(count, static_cast<std::int64_t>(points.size()));
    std::vector<double> low(1200, INFINITY), high(1200, -INFINITY);
    for (const auto& [t, y] : points) {
        const int i = std::min(1199, static_cast<int>(t / (end / 1200)));
        low[static_cast<std::size_t>(i)] = std::min(low[static_cast<std::size_t>(i)], y);
        high[static_cast<std::size_t>(i)] = std::max(high[static_cast<std::size_t>(i)], y);
    }
    double narrowest = INFINITY, widest = 0;
    for (const PlotColumn& c : found) {
        EXPECT_EQ(c.Low, low[static_cast<std::size_t>(c.Index)]) << c.Index;
        EXPECT_EQ(c.High, high[static_cast<std::size_t>(c.Index)]) << c.Index;
        EXPECT_NEAR(columns.CenterOf(c.Index), (c.Index + 0.5) * end / 1200, 1e-6);
        narrowest = std::min(narrowest, c.High - c.Low);
        widest = std::max(widest, c.High - c.Low);
    }
    EXPECT_GE(narrowest, 0.6 * widest) << "no stripes: every column spans the scatter and its turning";
    // Outside the span, into the first and last column; empty columns are
    // not given.
    ColumnExtremes sparse(0, 10, 10);
    sparse.Add(-5, 1);
    sparse.Add(15, 2);
    const std::vector<PlotColumn> ends = sparse.Columns();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].Index, 0);
    EXPECT_EQ(ends[1].Index, 9);
}

// Round UTC times in ISO form; as drawn, the date is said once: in full at
// the first tick, month and day where the day changes, the time alone
// between.
TEST(PlotColumns, TimeTicksAreRoundUtcTimesThatSayTheDateOnce) {
    const auto at = [](const char* text) { return *ParseTimeArgument(text); };
    struct Case {
        const char* start;
        const char* end;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"2026-12-16T09:55:10", "2026-12-16T09:58:40",
         {"2026-12-16 09:55:30", "09:56:00", "09:56:30", "09:57:00", "09:57:30", "09:58:00", "09:58:30"}},
        {"2026-12-16T09:50", "2026-12-16T11:10", {"2026-12-16 10:00", "10:15", "10:30", "10:45", "11:00"}},
        {"2026-12-16T20:10", "2026-12-17T03:50", {"2026-12-16 22:00", "12-17 00:00", "02:00"}},
        {"2026-01-01T00:00", "2026-01-30T23:59", {"2026-01-01", "2026-01-08", "2026-01-15", "2026-01-22", "2026-01-29"}},
        {"2026-01-01T00:00", "2026-12-31T23:59",
         {"2026-01-01", "2026-03-01", "2026-05-01", "2026-07-01", "2026-09-01", "2026-11-01"}},
    };
    for (const Case& c : cases) {
        const std::vector<TimeTick> ticks = TimeTicks(at(c.start), at(c.end), 7);
        std::vector<std::string> labels;
        for (const TimeTick& t : ticks) {
            labels.push_back(t.Label);
            EXPECT_GE(t.Time, at(c.start));
            EXPECT_LE(t.Time, at(c.end));
            std::string iso = t.Full;
            if (iso.size() > 10) iso[10] = 'T';
            if (iso.size() == 10) iso += "T00:00";
            EXPECT_EQ(*ParseTimeArgument(iso), t.Time) << t.Full;
            EXPECT_EQ(t.Full.substr(t.Full.size() - t.Label.size()), t.Label) << "the label ends the full time";
        }
        EXPECT_EQ(labels, c.labels) << c.start;
    }
}

// Many values in a column: their mean, and its standard error from their
// spread, larger by the factor given for values alike at neighbours; a
// large mean does not swallow a small spread.
TEST(PlotColumns, ColumnMeansAndTheirErrors) {
    ColumnMeans means(0, 10, 5);
    for (int i = 0; i < 100; ++i) {
        means.Add(0.5, 1e6 + (i % 2 ? 1.0 : -1.0));  // mean 1e6, spread 1
        means.Add(9.5, i < 50 ? 2.0 : 4.0);          // mean 3
    }
    means.Add(5, std::nan(""));
    const std::vector<ColumnMean> columns = means.Columns(3);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].Index, 0);
    EXPECT_EQ(columns[0].Count, 100);
    EXPECT_DOUBLE_EQ(columns[0].Mean, 1e6);
    EXPECT_NEAR(columns[0].Error, 3 * std::sqrt(100.0 / 99) / 10, 1e-9);
    EXPECT_EQ(columns[1].Index, 4);
    EXPECT_DOUBLE_EQ(columns[1].Mean, 3);
    EXPECT_NEAR(columns[1].Error, 3 * std::sqrt(100.0 / 99) / 10, 1e-9);
    EXPECT_DOUBLE_EQ(means.CenterOf(4), 9);
}

TEST(PlotColumns, StepsArePlainRoundNumbers) {
    struct Case {
        double range;
        double step;
        int decimals;
    };
    const Case cases[] = {
        {10000, 2000, 0}, {98000, 20000, 0}, {6, 1, 0}, {0.4, 0.05, 2}, {0.003, 0.0005, 4}, {1.5, 0.2, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(NiceStep(c.range, 6), c.step) << c.range;
        EXPECT_EQ(StepDecimals(c.step), c.decimals) << c.step;
    }
}

}  // namespace
