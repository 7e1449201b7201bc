/*
 * Builds the pieces the precession charts are drawn from: pens, labelled axes, the time span, the
 * angle points and the straight lines of the fitted, Foucault and expected rates. ReportResult
 * supplies the data, and the point and line functions give plain coordinates that a caller puts
 * into series. Times are plotted as seconds after a base, such as the one SpanOf gives; the axis,
 * the points and the lines must share it to line up.
 */
#include "app/plots/u_plots.h"

#include "records/u_numstrings.h"
#include "report/u_plot_columns.h"
#include "report/u_precession.h"
#include "report/u_report_time.h"

#include <QFont>
#include <QLegend>
#include <QLegendMarker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {

namespace plot {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The labels of a category axis and where they stand.
struct Labels {
    double Low = 0, High = 0, Start = 0;
    std::vector<std::pair<QString, double>> At;
};

// Sets an axis's range and labels unless it has them already: an axis
// whose labels are taken away and put back is laid out again.
void SetLabels(QCategoryAxis* axis, const Labels& l) {
    const QStringList now = axis->categoriesLabels();
    bool same = axis->min() == l.Low && axis->max() == l.High && axis->startValue() == l.Start &&
                now.size() == static_cast<qsizetype>(l.At.size());
    for (std::size_t i = 0; same && i < l.At.size(); ++i)
        same = now[static_cast<qsizetype>(i)] == l.At[i].first && axis->endValue(l.At[i].first) == l.At[i].second;
    if (same) return;
    // The list now is a copy, so taking labels off the axis does not disturb the loop. Old labels
    // must go first, since a category axis takes a label text only once.
    for (const QString& label : now) axis->remove(label);
    axis->setRange(l.Low, l.High);
    axis->setStartValue(l.Start);
    for (const auto& [label, value] : l.At) axis->append(label, value);
}

}  // namespace

QString RateText(double rate, std::optional<double> error, int decimals) {
    QString text = Text(FormatRate(rate, decimals));
    if (error) text += " " + PlusMinus + " " + Text(FormatError(*error, decimals));
    return text + " " + Degree + "/h";
}

// The fit's standard error sets the decimals for all the rates, so the names can be compared digit
// by digit. The combined rate needs both parts, and Expected_DegPerHour must be set when they are.
RateNames NamesOf(const ReportResult& r) {
    const PrecessionFit& f = r.Fit;
    const int d = RateDecimals(f.StdError_DegPerHour);
    RateNames names;
    names.Fit = "fit " + RateText(f.Rate_DegPerHour, f.HasStdError ? std::optional(f.StdError_DegPerHour) : std::nullopt, d);
    if (r.Foucault_DegPerHour) names.Foucault = "Foucault " + RateText(*r.Foucault_DegPerHour, std::nullopt, d);
    if (r.Foucault_DegPerHour && r.Airy_DegPerHour)
        names.Airy = "Foucault + Airy " + RateText(*r.Expected_DegPerHour, std::nullopt, d);
    return names;
}

QPen Pen(const QColor& colour, qreal width, Qt::PenStyle style) {
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setStyle(style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QPen FoucaultPen() {
    QPen pen = Pen(FoucaultColour, 2, Qt::CustomDashLine);
    pen.setDashPattern({4, 4});
    return pen;
}

// Dash lengths count in pen widths, so width 2 gives 8 units on and 8 off. The offset of 4 starts
// this pen in a gap, so where it coincides with the Foucault line from the same start the colours
// alternate.
QPen AiryPen() {
    QPen pen = Pen(AiryColour, 2, Qt::CustomDashLine);
    pen.setDashPattern({4, 4});
    pen.setDashOffset(4);
    return pen;
}

QLineSeries* Line(const QString& name, const QPen& pen) {
    auto* s = new QLineSeries;
    s->setName(name);
    s->setPen(pen);
    return s;
}

// The series must be in the chart before it can be attached, and so must both axes, which TimeAxis
// and ValueAxis see to.
void Attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

void HideFromLegend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* m : chart->legend()->markers(series)) m->setVisible(false);
}

QFont PlotFont(QFont font) {
    font.setFamily(FontFamily);
    return font;
}

QChart* NewChart(const QString& title, QRectF area) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setFont(PlotFont(chart->legend()->font()));
    QFont font = PlotFont(chart->titleFont());
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    chart->setTitleFont(font);
    chart->setBackgroundRoundness(0);
    // Clear: the report draws its dots under the chart.
    chart->setBackgroundVisible(false);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setGeometry(area);
    return chart;
}

QCategoryAxis* TimeAxis(QChart* chart, double base, double start, double end) {
    auto* axis = new QCategoryAxis;
    axis->setTitleText(QStringLiteral("time (UTC)"));
    axis->setTitleFont(PlotFont(axis->titleFont()));
    axis->setLabelsFont(PlotFont(axis->labelsFont()));
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    LabelTimeAxis(axis, base, start, end);
    chart->addAxis(axis, Qt::AlignBottom);
    return axis;
}

void LabelTimeAxis(QCategoryAxis* axis, double base, double start, double end) {
    // An empty or reversed span becomes one second wide, so the padding stays above zero.
    if (!(end > start)) end = start + 1;
    const double pad = (end - start) * 0.01;
    Labels l;
    l.Low = start - pad - base;
    l.High = end + pad - base;
    l.Start = start - pad - base;
    // Labels are centred on their ticks: none so near the right end that it
    // would be cut.
    for (const TimeTick& t : TimeTicks(start - pad, end + pad, 6)) {
        // For 0 to 1000 s the padding is 10 and the shown width 1020, so ticks after 1010 - 61.2 =
        // 948.8 are dropped.
        if (t.Time > end + pad - (end - start + 2 * pad) * 0.06) continue;
        // An axis tells its labels apart by their text: a time that comes
        // again on another day is made another text by zero-width spaces.
        QString label = Text(t.Label);
        // Runs through the labels in the order they were added, so a third "12:00" first matches
        // the plain one, gains a space, then matches the second and gains another.
        for (const auto& [taken, at] : l.At)
            if (taken == label) label += QChar(0x200B);
        l.At.emplace_back(label, t.Time - base);
    }
    SetLabels(axis, l);
}

// Clock labels leave out the date; the day, or the first and last day, is returned for the caller
// to show once.
QString LabelTimeAxisDateOnce(QCategoryAxis* axis, double base, double start, double end) {
    if (!(end > start)) end = start + 1;
    const double pad = (end - start) * 0.01;
    Labels l;
    l.Low = start - pad - base;
    l.High = end + pad - base;
    l.Start = start - pad - base;
    for (const TimeTick& t : TimeTicks(start - pad, end + pad, 6)) {
        if (t.Time > end + pad - (end - start + 2 * pad) * 0.06) continue;
        // "YYYY-MM-DD HH:MM[:SS]" gives its time, "YYYY-MM-DD" its month
        // and day.
        const std::string& label = t.Full;
        l.At.emplace_back(Text(label.size() > 11 ? label.substr(11) : label.substr(std::min<std::size_t>(5, label.size()))),
                          t.Time - base);
    }
    SetLabels(axis, l);
    const std::string from = FormatUtc(start).substr(0, 10), to = FormatUtc(end).substr(0, 10);
    return Text(from == to ? from : from + " to " + to);
}

QCategoryAxis* ValueAxis(QChart* chart, const QString& title, double low, double high, int ticks) {
    auto* axis = new QCategoryAxis;
    axis->setTitleText(title);
    axis->setTitleFont(PlotFont(axis->titleFont()));
    axis->setLabelsFont(PlotFont(axis->labelsFont()));
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    LabelValueAxis(axis, low, high, ticks);
    chart->addAxis(axis, Qt::AlignLeft);
    return axis;
}

void LabelValueAxis(QCategoryAxis* axis, double low, double high, int ticks) {
    // A non-finite end turns the range into 0 to 0, which the next step widens to -1 to 1; a flat
    // 500 becomes 495 to 505.
    if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0;
    if (!(high > low)) {
        const double half = std::max(1.0, std::abs(low) * 0.01);
        low -= half;
        high += half;
    }
    const double pad = (high - low) * 0.05;
    const double step = NiceStep(high - low + 2 * pad, ticks);
    // Moves both ends out to whole steps: for 0 to 10 and a step of 2 the padding is 0.5, so first
    // is -1, last is 6 and the axis runs from -2 to 12.
    const double first = std::floor((low - pad) / step), last = std::ceil((high + pad) / step);
    Labels l;
    l.Low = first * step;
    l.High = last * step;
    l.Start = first * step - step / 2;
    const int decimals = StepDecimals(step);
    // Multiplying a whole k by the step, instead of adding steps up, keeps rounding errors from
    // piling up.
    for (double k = first; k <= last; ++k) {
        const double v = k * step;
        l.At.emplace_back(Text(FmtFixed(k == 0 ? 0.0 : v, 0, decimals)), v);
    }
    SetLabels(axis, l);
}

// Needs at least one swing, and both lists in time order, since only their ends are read. Left-out
// swings can widen the span on either side.
PlotSpan SpanOf(const ReportResult& r) {
    PlotSpan s;
    s.Start = r.Swings.front().Time;
    s.End = r.Swings.back().Time;
    if (!r.LeftOut.empty()) {
        s.Start = std::min(s.Start, r.LeftOut.front().Time);
        s.End = std::max(s.End, r.LeftOut.back().Time);
    }
    s.Base = s.Start;
    return s;
}

// The binary search needs Swings sorted by time and not empty. It takes the first swing at or
// after t, or the last one when t lies beyond them all.
int NearestGroup(const ReportResult& r, double t) {
    const auto at = std::lower_bound(r.Swings.begin(), r.Swings.end(), t,
                                     [](const SwingEntry& s, double v) { return s.Time < v; });
    std::size_t i = static_cast<std::size_t>(at - r.Swings.begin());
    if (i == r.Swings.size()) --i;
    return r.Fit.GroupOf(i);
}

std::vector<std::pair<double, double>> GroupTimes(const ReportResult& r) {
    std::vector<std::pair<double, double>> times(static_cast<std::size_t>(r.Fit.Groups), {Infinity, -Infinity});
    // SegmentStart holds one entry more than there are segments: with 0, 40, 100, segment 0 is
    // swings 0 to 39 and segment 1 is 40 to 99.
    for (int s = 0; s < r.Fit.Segments; ++s) {
        auto& t = times[static_cast<std::size_t>(r.Fit.SegmentGroup[static_cast<std::size_t>(s)])];
        t.first = std::min(t.first, r.Swings[r.Fit.SegmentStart[static_cast<std::size_t>(s)]].Time);
        t.second = std::max(t.second, r.Swings[r.Fit.SegmentStart[static_cast<std::size_t>(s) + 1] - 1].Time);
    }
    return times;
}

void ForEachAngle(const ReportResult& r, double base, const std::function<void(AngleKind, double, double)>& add) {
    const PrecessionFit& f = r.Fit;
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        add(f.Outlier[i] ? AngleKind::Outlier : AngleKind::Swing, r.Swings[i].Time - base, f.Unwrapped[i]);
    for (const SwingEntry& s : r.LeftOut) {
        // A swing's axis looks the same after half a turn, so the angle is placed by turns of 180
        // degrees against the fitted line at its time.
        const double line = f.LineAt(NearestGroup(r, s.Time), s.Time);
        add(AngleKind::LeftOut, s.Time - base, NearestTurn(s.Angle_deg, line, 180.0));
    }
}

std::vector<Stroke> AngleStrokes(const ReportResult& r, double base, qreal fitWidth) {
    const PrecessionFit& f = r.Fit;
    const RateNames names = NamesOf(r);
    std::vector<Stroke> strokes = {{StrokeKind::Fit, names.Fit, Pen(FitColour, fitWidth), {}}};
    // Kept in step with strokes: entry k is the slope of stroke k in degrees per hour.
    std::vector<double> rates = {f.Rate_DegPerHour};
    if (r.Foucault_DegPerHour) {
        strokes.push_back({StrokeKind::Foucault, names.Foucault, FoucaultPen(), {}});
        rates.push_back(*r.Foucault_DegPerHour);
    }
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour) {
        strokes.push_back({StrokeKind::Airy, names.Airy, AiryPen(), {}});
        rates.push_back(*r.Expected_DegPerHour);
    }
    // Every line goes through the fitted line in the middle of each group.
    const auto times = GroupTimes(r);
    for (int g = 0; g < f.Groups; ++g) {
        const auto [begin, end] = times[static_cast<std::size_t>(g)];
        const double middle = (begin + end) / 2, at = f.LineAt(g, middle);
        // Dividing by 3600 gives degrees per second: a group 7200 s long at 12 degrees per hour
        // runs from at - 12 to at + 12 degrees.
        for (std::size_t k = 0; k < strokes.size(); ++k)
            strokes[k].Pieces.push_back({QPointF(begin - base, at + rates[k] / 3600 * (begin - middle)),
                                         QPointF(end - base, at + rates[k] / 3600 * (end - middle))});
    }
    return strokes;
}

// The fit's width of 4.5 leaves it visible beside the dashed lines of width 2 where levels
// overlap.
std::vector<Stroke> RateLevels(const ReportResult& r, double x0, double x1) {
    const RateNames names = NamesOf(r);
    const auto level = [&](StrokeKind kind, const QString& name, const QPen& pen, double rate) {
        return Stroke{kind, name, pen, {{QPointF(x0, rate), QPointF(x1, rate)}}};
    };
    std::vector<Stroke> levels = {level(StrokeKind::Fit, names.Fit, Pen(FitColour, 4.5), r.Fit.Rate_DegPerHour)};
    if (r.Foucault_DegPerHour)
        levels.push_back(level(StrokeKind::Foucault, names.Foucault, FoucaultPen(), *r.Foucault_DegPerHour));
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour)
        levels.push_back(level(StrokeKind::Airy, names.Airy, AiryPen(), *r.Expected_DegPerHour));
    return levels;
}

}  // namespace plot

}  // namespace vantorel
