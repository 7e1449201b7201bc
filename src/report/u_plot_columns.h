// What a plot of many swings draws: not every n-th swing (a fixed stride
// turns the whole-degree steps of the angle into stripes that look like a
// signal), but for each column of the plot the least and the greatest value
// in it, so that every swing lies within what is drawn. Also the round
// times at which a time axis is labelled. No Qt.
#pragma once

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

// A label on a time axis: where (UTC seconds) and what.
struct TimeTick {
    double Time = 0;
    std::string Label;
};
// Round UTC times between Start and End, at most about MaxTicks of them,
// labelled "YYYY-MM-DD" (steps of a day or more), "YYYY-MM-DD HH:MM" or
// "YYYY-MM-DD HH:MM:SS".
std::vector<TimeTick> TimeTicks(double start, double end, int maxTicks = 6);

// A tick step of 1, 2 or 5 times a power of ten near Range / Count, and the
// decimals its labels need to be plain numbers ("-10000", "0.25").
double NiceStep(double range, int count);
int StepDecimals(double step);

}  // namespace vantorel
