/*
 * Reduces long runs of values to one entry per plot column, and chooses the round times and steps
 * that axes are labelled with. Both column classes share one rule for the column width and are
 * read by Columns, which passes over the empty ones and changes nothing, so more values may
 * follow. TimeTicks tries steps from fine to coarse, first in seconds and then in whole months,
 * and stops at the first that fits.
 */
#include "report/u_plot_columns.h"

#include "report/u_report_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {

// A span that is empty or reversed counts as 1 and the columns are at least one, so the width is
// never zero.
ColumnExtremes::ColumnExtremes(double x0, double x1, int columns)
    : x0_(x0), width_((x1 > x0 ? x1 - x0 : 1.0) / std::max(1, columns)),
      columns_(static_cast<std::size_t>(std::max(1, columns))) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        columns_[i].Index = static_cast<int>(i);
        // Starting from the infinities, the first value added sets both Low and High.
        columns_[i].Low = std::numeric_limits<double>::infinity();
        columns_[i].High = -std::numeric_limits<double>::infinity();
    }
}

void ColumnExtremes::Add(double x, double y) {
    if (std::isnan(y) || std::isnan(x)) return;
    const double at = std::floor((x - x0_) / width_);
    // Clamped while still a double, as a negative or huge one has no valid index. With 5 columns
    // over 0..10, x = 10 gives 5 and goes to column 4.
    const std::size_t i =
        static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(columns_.size() - 1)));
    PlotColumn& c = columns_[i];
    c.Low = std::min(c.Low, y);
    c.High = std::max(c.High, y);
    ++c.Count;
}

std::vector<PlotColumn> ColumnExtremes::Columns() const {
    std::vector<PlotColumn> out;
    for (const PlotColumn& c : columns_)
        if (c.Count > 0) out.push_back(c);
    return out;
}

ColumnMeans::ColumnMeans(double x0, double x1, int columns)
    : x0_(x0), width_((x1 > x0 ? x1 - x0 : 1.0) / std::max(1, columns)),
      sums_(static_cast<std::size_t>(std::max(1, columns))) {}

std::vector<ColumnMean> ColumnMeans::Columns(double alike) const {
    std::vector<ColumnMean> out;
    for (std::size_t i = 0; i < sums_.size(); ++i) {
        const Sums& c = sums_[i];
        if (c.Count == 0) continue;
        const double n = static_cast<double>(c.Count), mean = c.Sum / n;
        // Sum and Squares are taken about Shift: 10, 12 and 14 give 6 and 20, mean 2, variance (20
        // - 12) / 2 = 4. Rounding could leave it just below zero, which the root cannot take.
        const double variance = c.Count > 1 ? std::max(0.0, (c.Squares - n * mean * mean) / (n - 1)) : 0.0;
        out.push_back({static_cast<int>(i), c.Shift + mean, alike * std::sqrt(variance / n), c.Count});
    }
    return out;
}

namespace {

std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string Label(double t, double step) {
    const CivilTime c = CivilOf(t);
    std::string text = std::to_string(c.Year) + "-" + Two(c.Month) + "-" + Two(c.Day);
    if (step < 86400) text += " " + Two(c.Hour) + ":" + Two(c.Minute);
    if (step < 60) text += ":" + Two(static_cast<int>(std::floor(c.Second + 1e-6)));
    return text;
}

// The labels as drawn: the date once, in full at the first tick, as
// "MM-DD" where the day changes; the time alone between.
void SayTheDateOnce(std::vector<TimeTick>& ticks) {
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        TimeTick& t = ticks[i];
        t.Label = t.Full;
        // Ten characters are a date without a time, which stays whole.
        if (i == 0 || t.Full.size() <= 10) continue;
        if (t.Full.substr(0, 10) != ticks[i - 1].Full.substr(0, 10))
            t.Label = t.Full.substr(5);
        else
            t.Label = t.Full.substr(11);
    }
}

}  // namespace

std::vector<TimeTick> TimeTicks(double start, double end, int maxTicks) {
    std::vector<TimeTick> ticks;
    if (!(end > start)) end = start + 1;
    const double span = end - start;
    maxTicks = std::max(2, maxTicks);
    // Steps in seconds (weeks from a Thursday, as 1970 began), and for long
    // spans in whole months.
    static constexpr double Steps[] = {1,    2,    5,     10,    15,    30,    60,     120,    300,    600,
                                       900,  1800, 3600,  7200,  10800, 21600, 43200,  86400,  172800, 604800,
                                       1209600};
    for (double step : Steps) {
        // Six hours with maxTicks 6 pass over 1800 s (12 steps) and take 3600 s; with both ends on
        // the hour that makes 7 ticks.
        if (span / step > maxTicks) continue;
        for (double t = std::ceil(start / step - 1e-9) * step; t <= end + 1e-9; t += step)
            ticks.push_back({t, "", Label(t, step)});
        SayTheDateOnce(ticks);
        return ticks;
    }
    for (int months : {1, 2, 3, 6, 12, 24, 60, 120}) {
        if (span / (months * 30.44 * 86400) > maxTicks) continue;
        CivilTime c = CivilOf(start);
        c.Day = 1;
        c.Hour = c.Minute = 0;
        c.Second = 0;
        // Back to the first month of its block: in steps of 3, August becomes July. That may lie
        // before start, hence the test below.
        c.Month = (c.Month - 1) / months * months + 1;
        for (;;) {
            const double t = SecondsOf(c);
            if (t > end) break;
            if (t >= start) ticks.push_back({t, Label(t, 86400), Label(t, 86400)});
            c.Month += months;
            while (c.Month > 12) {
                c.Month -= 12;
                ++c.Year;
            }
        }
        return ticks;
    }
    return ticks;
}

double NiceStep(double range, int count) {
    if (!(range > 0) || count < 1) return 1;
    const double rough = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / power;
    // 47 over 5 is 9.4, which becomes 10; 12 over 5 is 2.4, which becomes 2.
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

int StepDecimals(double step) {
    if (!(step > 0) || step >= 1) return 0;
    // 0.05 gives 1.3, so 2 decimals; the small allowance keeps an exact power of ten from gaining
    // one by rounding.
    return std::min(9, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
}

}  // namespace vantorel
