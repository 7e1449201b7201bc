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

TEST(PlotColumns, TimeTicksAreRoundUtcTimesInIsoForm) {
    const auto at = [](const char* text) { return *ParseTimeArgument(text); };
    struct Case {
        const char* start;
        const char* end;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"2026-12-16T09:55:10", "2026-12-16T09:58:40",
         {"2026-12-16 09:55:30", "2026-12-16 09:56:00", "2026-12-16 09:56:30", "2026-12-16 09:57:00",
          "2026-12-16 09:57:30", "2026-12-16 09:58:00", "2026-12-16 09:58:30"}},
        {"2026-12-16T09:50", "2026-12-16T11:10",
         {"2026-12-16 10:00", "2026-12-16 10:15", "2026-12-16 10:30", "2026-12-16 10:45", "2026-12-16 11:00"}},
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
            std::string iso = t.Label;
            if (iso.size() > 10) iso[10] = 'T';
            if (iso.size() == 10) iso += "T00:00";
            EXPECT_EQ(*ParseTimeArgument(iso), t.Time) << t.Label;
        }
        EXPECT_EQ(labels, c.labels) << c.start;
    }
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
