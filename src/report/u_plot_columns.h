// What a plot of many swings draws: not every n-th swing (a fixed stride
// turns the whole-degree steps of the angle into stripes that look like a
// signal), but for each column of the plot the least and the greatest value
// in it, so that every swing lies within what is drawn. Also the round
// times at which a time axis is labelled. No Qt.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel {

struct PlotColumn {
    int Index = 0;        // 0 .. Columns-1
    double Low = 0, High = 0;
    std::int64_t Count = 0;
};

class ColumnExtremes {
public:
    // Columns equal columns over X0..X1.
    ColumnExtremes(double x0, double x1, int columns);
    // A value at X (values outside X0..X1 go to the first or last column;
    // NaN is passed over).
    void Add(double x, double y);
    // The columns that hold a value, left to right.
    std::vector<PlotColumn> Columns() const;
    // The middle of a column.
    double CenterOf(int index) const { return x0_ + (index + 0.5) * width_; }
    int Size() const { return static_cast<int>(columns_.size()); }

private:
    double x0_, width_;
    std::vector<PlotColumn> columns_;
};

// A label on a time axis: where (UTC seconds) and what: the time in full
// ("YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS"), and as
// drawn, the date said once: in full at the first tick, as "MM-DD HH:MM"
// where the day changes, and the time alone between.
struct TimeTick {
    double Time = 0;
    std::string Label;  // as drawn
    std::string Full;
};
// Round UTC times between Start and End, at most about MaxTicks of them;
// steps of a day or more are labelled with their dates.
std::vector<TimeTick> TimeTicks(double start, double end, int maxTicks = 6);

// What a plot of many values draws instead of each: their mean in each of
// a number of columns, with its standard error (the spread of the values
// in it over the root of their number, times a factor for values that are
// alike at neighbouring swings).
struct ColumnMean {
    int Index = 0;
    double Mean = 0, Error = 0;
    std::int64_t Count = 0;
};
class ColumnMeans {
public:
    ColumnMeans(double x0, double x1, int columns);
    // NaN is passed over. Here, where a plot's pass over millions of swings
    // can take it in line.
    void Add(double x, double y) {
        if (std::isnan(y) || std::isnan(x)) return;
        const double at = std::floor((x - x0_) / width_);
        Sums& c = sums_[static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(sums_.size() - 1)))];
        // About the column's first value, so that the squares do not lose
        // the spread to a large mean.
        if (c.Count == 0) c.Shift = y;
        c.Sum += y - c.Shift;
        c.Squares += (y - c.Shift) * (y - c.Shift);
        ++c.Count;
    }
    // The columns that hold a value, left to right; Alike multiplies each
    // error (1 for independent values).
    std::vector<ColumnMean> Columns(double alike = 1) const;
    double CenterOf(int index) const { return x0_ + (index + 0.5) * width_; }

private:
    struct Sums {
        double Shift = 0, Sum = 0, Squares = 0;
        std::int64_t Count = 0;
    };
    double x0_, width_;
    std::vector<Sums> sums_;
};

// A tick step of 1, 2 or 5 times a power of ten near Range / Count, and the
// decimals its labels need to be plain numbers ("-10000", "0.25").
double NiceStep(double range, int count);
int StepDecimals(double step);

}  // namespace vantorel
