#include "u_report_plots.h"

#include "u_numstrings.h"
#include "u_plot_columns.h"

#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QScatterSeries>
#include <QSvgGenerator>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

QString Text(const std::string& s) { return QString::fromStdString(s); }

const QString Degree = QString::fromUtf8("\u00b0");
const QString PlusMinus = QString::fromUtf8("\u00b1");

// "-10.628 ± 0.004 °/h", "-11.178 °/h".
QString RateText(double rate, std::optional<double> error, int decimals) {
    QString text = Text(FormatRate(rate, decimals));
    if (error) text += " " + PlusMinus + " " + Text(FormatError(*error, decimals));
    return text + " " + Degree + "/h";
}

// The colours and lines of the plots.
const QColor SwingColour(40, 90, 180), OutlierColour(215, 40, 30), LeftOutColour(150, 150, 150);
const QColor FitColour(0, 125, 60), FoucaultColour(235, 125, 0), AiryColour(130, 40, 170);

// Writes a file through a temporary one beside it and a rename: the file
// is whole or untouched, and a symbolic link planted under its name is
// replaced, never followed.
void WriteFile(const std::string& path, const std::function<bool(QIODevice&)>& write) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());  // O_EXCL: never through a link
    if (fd < 0) throw ReportError(path + ": cannot write: " + std::strerror(errno));
    ::fchmod(fd, 0644);
    bool ok = false;
    {
        QFile file;
        ok = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && write(file) && file.flush();
        file.close();
        ok = ok && file.error() == QFileDevice::NoError;
    }
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw ReportError(path + ": cannot write the plot" + (ok ? std::string(": ") + std::strerror(code) : ""));
    }
}

QChart* NewChart(const QString& title, QRectF area) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont font = chart->titleFont();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    chart->setTitleFont(font);
    chart->setBackgroundRoundness(0);
    // Clear: dots are drawn under the chart (see Points).
    chart->setBackgroundVisible(false);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setGeometry(area);
    return chart;
}

// The time axis: seconds since Base, labelled with UTC dates and times at
// round times.
QCategoryAxis* TimeAxis(QChart* chart, double base, double start, double end) {
    if (!(end > start)) end = start + 1;
    const double pad = (end - start) * 0.01;
    auto* axis = new QCategoryAxis;
    axis->setTitleText(QStringLiteral("time (UTC)"));
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(start - pad - base, end + pad - base);
    axis->setStartValue(start - pad - base);
    // Labels are centred on their ticks: none so near the right end that it
    // would be cut.
    for (const TimeTick& t : TimeTicks(start - pad, end + pad, 6))
        if (t.Time <= end + pad - (end - start + 2 * pad) * 0.06) axis->append(Text(t.Label), t.Time - base);
    chart->addAxis(axis, Qt::AlignBottom);
    return axis;
}

// A value axis from Low to High (padded), ticks at round steps labelled as
// plain numbers ("-10000", "0.05", never "-1e+04" or "-0.00").
QCategoryAxis* ValueAxis(QChart* chart, const QString& title, double low, double high, int ticks = 6) {
    if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0;
    if (!(high > low)) {
        const double half = std::max(1.0, std::abs(low) * 0.01);
        low -= half;
        high += half;
    }
    const double pad = (high - low) * 0.05;
    const double step = NiceStep(high - low + 2 * pad, ticks);
    const double first = std::floor((low - pad) / step), last = std::ceil((high + pad) / step);
    auto* axis = new QCategoryAxis;
    axis->setTitleText(title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setRange(first * step, last * step);
    axis->setStartValue(first * step - step / 2);
    const int decimals = StepDecimals(step);
    for (double k = first; k <= last; ++k) {
        const double v = k * step;
        axis->append(Text(FmtFixed(k == 0 ? 0.0 : v, 0, decimals)), v);
    }
    chart->addAxis(axis, Qt::AlignLeft);
    return axis;
}

// Where the plot area of a panel begins and ends across the width.
constexpr double AreaLeft = 100, AreaRight = 30;

void Attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// Only the first of several series of one kind shows in the legend.
void HideFromLegend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* m : chart->legend()->markers(series)) m->setVisible(false);
}

QLineSeries* Line(const QString& name, const QPen& pen) {
    auto* s = new QLineSeries;
    s->setName(name);
    s->setPen(pen);
    return s;
}

QPen Pen(const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setStyle(style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// Points of one kind: every one as a dot while there are few, else the
// least and the greatest value of each column as a band.
class Points {
public:
    Points(QString name, QColor colour, qreal size, QScatterSeries::MarkerShape shape, double x0, double x1)
        : name_(std::move(name)), colour_(colour), size_(size), shape_(shape), x0_(x0), x1_(x1) {}

    void Add(double x, double y) {
        if (!std::isfinite(y)) return;
        ++count_;
        low_ = std::min(low_, y);
        high_ = std::max(high_, y);
        if (columns_) {
            columns_->Add(x, y);
            return;
        }
        dots_.append(QPointF(x, y));
        if (static_cast<std::size_t>(dots_.size()) > MostDots) {
            columns_.emplace(x0_, x1_, PlotColumns);
            for (const QPointF& p : dots_) columns_->Add(p.x(), p.y());
            dots_.clear();
        }
    }
    std::int64_t Count() const { return count_; }
    double Low() const { return low_; }
    double High() const { return high_; }
    bool Banded() const { return columns_.has_value(); }

    // Dots are drawn by DrawDots once the chart is laid out: here only an
    // empty series that gives them their legend entry.
    void AttachTo(QChart* chart, QAbstractAxis* x, QAbstractAxis* y) {
        if (count_ == 0) return;
        if (!columns_) {
            auto* s = new QScatterSeries;
            s->setName(name_);
            s->setColor(colour_);
            s->setBorderColor(colour_);
            s->setMarkerSize(size_);
            s->setMarkerShape(shape_);
            Attach(chart, s, x, y);
            chart_ = chart;
            legend_ = s;
            return;
        }
        // The columns as one line that runs up one column and down the next,
        // split where columns are empty.
        const std::vector<PlotColumn> columns = columns_->Columns();
        QLineSeries* s = nullptr;
        bool first = true, up = true;
        int previous = -10;
        for (const PlotColumn& c : columns) {
            if (c.Index > previous + 2) {
                if (s) Attach(chart, s, x, y);
                if (s && !first) HideFromLegend(chart, s);
                if (s) first = false;
                s = Line(name_, Pen(colour_, 1.5));
                up = true;
            }
            const double at = columns_->CenterOf(c.Index);
            s->append(at, up ? c.Low : c.High);
            s->append(at, up ? c.High : c.Low);
            up = !up;
            previous = c.Index;
        }
        if (s) {
            Attach(chart, s, x, y);
            if (!first) HideFromLegend(chart, s);
        }
    }

    // The dots as one shape under the chart (whose background is clear),
    // so that the lines are drawn over them, or over it; a file holds each
    // dot as a few numbers, not as an element of its own.
    void DrawDots(QGraphicsScene& scene, bool over = false) const {
        if (!legend_) return;
        const QRectF area = chart_->plotArea();
        QPainterPath dots;
        const double r = size_ / 2;
        for (const QPointF& p : dots_) {
            const QPointF at = chart_->mapToScene(chart_->mapToPosition(p, legend_));
            if (!area.adjusted(-r, -r, r, r).contains(chart_->mapFromScene(at))) continue;
            if (shape_ == QScatterSeries::MarkerShapeRectangle)
                dots.addRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
            else
                dots.addEllipse(at, r, r);
        }
        auto* item = new QGraphicsPathItem(dots);
        item->setPen(Qt::NoPen);
        item->setBrush(colour_);
        item->setZValue(chart_->zValue() + (over ? 1 : -1));
        scene.addItem(item);
    }
    // The series the dots are placed by (their legend entry).
    QAbstractSeries* Series() const { return legend_; }

private:
    QString name_;
    QColor colour_;
    qreal size_;
    QScatterSeries::MarkerShape shape_;
    double x0_, x1_;
    QList<QPointF> dots_;
    QChart* chart_ = nullptr;
    QScatterSeries* legend_ = nullptr;
    std::optional<ColumnExtremes> columns_;
    std::int64_t count_ = 0;
    double low_ = Infinity, high_ = -Infinity;
};

// A straight line per group, drawn over the swings: over a dense band of
// points a white edge under every line first, so that each stays visible,
// then the lines themselves.
struct Stroke {
    QString Name;
    QPen Pen;
    std::vector<std::pair<QPointF, QPointF>> Pieces;
};

void DrawStrokes(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const std::vector<Stroke>& strokes, bool edged) {
    for (const Stroke& s : strokes)
        for (const auto& [a, b] : s.Pieces) {
            if (!edged) break;
            QLineSeries* edge = Line(QString(), Pen(Qt::white, s.Pen.widthF() + 3));
            edge->append(a);
            edge->append(b);
            Attach(chart, edge, x, y);
            HideFromLegend(chart, edge);
        }
    for (const Stroke& s : strokes) {
        bool first = true;
        for (const auto& [a, b] : s.Pieces) {
            QLineSeries* line = Line(s.Name, s.Pen);
            line->append(a);
            line->append(b);
            Attach(chart, line, x, y);
            if (!first) HideFromLegend(chart, line);
            first = false;
        }
    }
}

// The expected lines, told apart where they meet: Foucault's dashes and
// Foucault + Airy's fill each other's gaps, over the wider fitted line,
// which shows on either side of them.
QPen FoucaultPen() {
    QPen pen = Pen(FoucaultColour, 2, Qt::CustomDashLine);
    pen.setDashPattern({4, 4});
    return pen;
}
QPen AiryPen() {
    QPen pen = Pen(AiryColour, 2, Qt::CustomDashLine);
    pen.setDashPattern({4, 4});
    pen.setDashOffset(4);
    return pen;
}

// The rates a plot draws lines for: the fit, Foucault's, and Foucault +
// Airy's, with their legend names.
struct Rates {
    QString Fit, Foucault, Airy;
};
Rates RateNames(const ReportResult& r) {
    const PrecessionFit& f = r.Fit;
    const int d = RateDecimals(f.StdError_DegPerHour);
    Rates names;
    names.Fit = "fit " + RateText(f.Rate_DegPerHour, f.HasStdError ? std::optional(f.StdError_DegPerHour) : std::nullopt, d);
    if (r.Foucault_DegPerHour) names.Foucault = "Foucault " + RateText(*r.Foucault_DegPerHour, std::nullopt, d);
    if (r.Foucault_DegPerHour && r.Airy_DegPerHour)
        names.Airy = "Foucault + Airy " + RateText(*r.Expected_DegPerHour, std::nullopt, d);
    return names;
}

// Renders the scene to Base.png and Base.svg.
void Save(QGraphicsScene& scene, const QString& title, const std::string& base, std::vector<std::string>& written) {
    const QRectF area(0, 0, PlotWidth, PlotHeight);
    const std::string png = base + ".png";
    QImage image(PlotWidth, PlotHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, area, area);
    }
    WriteFile(png, [&](QIODevice& file) { return image.save(&file, "PNG"); });
    written.push_back(png);

    const std::string svg = base + ".svg";
    WriteFile(svg, [&](QIODevice& file) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(QSize(PlotWidth, PlotHeight));
        generator.setResolution(96);  // the size in CSS pixels
        generator.setViewBox(area);
        generator.setTitle(title);
        QPainter painter;
        if (!painter.begin(&generator)) return false;
        painter.fillRect(area, Qt::white);
        scene.render(&painter, area, area);
        return painter.end();
    });
    written.push_back(svg);
}

// Lays the charts of a scene out, so that their plot areas are known.
// Panels (charts without a legend) have their plot areas in the same place
// across the width, so that they line up.
void LayOut(QGraphicsScene& scene, const std::vector<QChart*>& charts) {
    for (QChart* c : charts) {
        scene.addItem(c);  // the scene owns the charts from here
        if (c->legend()->isVisible()) continue;
        const QRectF area = c->geometry();
        const double top = c->title().isEmpty() ? 15 : 60;
        c->setPlotArea(QRectF(AreaLeft, top, area.width() - AreaLeft - AreaRight, area.height() - top - 60));
    }
    QCoreApplication::processEvents();
    for (QChart* c : charts)
        if (c->layout()) c->layout()->activate();
}

struct Span {
    double Base = 0, Start = 0, End = 0;
};

Span SpanOf(const ReportResult& r) {
    Span s;
    s.Start = r.Swings.front().Time;
    s.End = r.Swings.back().Time;
    if (!r.LeftOut.empty()) {
        s.Start = std::min(s.Start, r.LeftOut.front().Time);
        s.End = std::max(s.End, r.LeftOut.back().Time);
    }
    s.Base = s.Start;
    return s;
}

// The group of the fitted swing nearest in time, for a swing left out.
int NearestGroup(const ReportResult& r, double t) {
    const auto at = std::lower_bound(r.Swings.begin(), r.Swings.end(), t,
                                     [](const SwingEntry& s, double v) { return s.Time < v; });
    std::size_t i = static_cast<std::size_t>(at - r.Swings.begin());
    if (i == r.Swings.size()) --i;
    return r.Fit.GroupOf(i);
}

// The first and last time of each group.
std::vector<std::pair<double, double>> GroupTimes(const ReportResult& r) {
    std::vector<std::pair<double, double>> times(static_cast<std::size_t>(r.Fit.Groups), {Infinity, -Infinity});
    for (int s = 0; s < r.Fit.Segments; ++s) {
        auto& t = times[static_cast<std::size_t>(r.Fit.SegmentGroup[static_cast<std::size_t>(s)])];
        t.first = std::min(t.first, r.Swings[r.Fit.SegmentStart[static_cast<std::size_t>(s)]].Time);
        t.second = std::max(t.second, r.Swings[r.Fit.SegmentStart[static_cast<std::size_t>(s) + 1] - 1].Time);
    }
    return times;
}

void AnglePlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    const Span span = SpanOf(r);
    const QString title = QStringLiteral("Precession angle, unwrapped");
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    QCategoryAxis* x = TimeAxis(chart, span.Base, span.Start, span.End);

    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points swings(QStringLiteral("swings"), SwingColour, 6, QScatterSeries::MarkerShapeCircle, x0, x1);
    Points outliers(QStringLiteral("outliers"), OutlierColour, 7, QScatterSeries::MarkerShapeRectangle, x0, x1);
    Points leftOut(QStringLiteral("left out (settling, controller restart)"), LeftOutColour, 6,
                   QScatterSeries::MarkerShapeCircle, x0, x1);
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        (f.Outlier[i] ? outliers : swings).Add(r.Swings[i].Time - span.Base, f.Unwrapped[i]);
    for (const SwingEntry& s : r.LeftOut) {
        const double line = f.LineAt(NearestGroup(r, s.Time), s.Time);
        leftOut.Add(s.Time - span.Base, NearestTurn(s.Angle_deg, line, 180.0));
    }
    QCategoryAxis* y = ValueAxis(chart,
                              QStringLiteral("angle of the long axis (") + Degree +
                                  QStringLiteral(", counterclockwise from east)"),
                              std::min(swings.Low(), leftOut.Low()), std::max(swings.High(), leftOut.High()));
    leftOut.AttachTo(chart, x, y);
    swings.AttachTo(chart, x, y);
    outliers.AttachTo(chart, x, y);

    // Every line goes through the fitted line in the middle of each group.
    const Rates names = RateNames(r);
    // Over a band the fitted line is wide enough to show on either side of
    // the expected lines; over dots it leaves them to be seen.
    std::vector<Stroke> strokes = {{names.Fit, Pen(FitColour, swings.Banded() ? 4.5 : 2), {}}};
    if (r.Foucault_DegPerHour) strokes.push_back({names.Foucault, FoucaultPen(), {}});
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour) strokes.push_back({names.Airy, AiryPen(), {}});
    const std::vector<double> rates = {f.Rate_DegPerHour, r.Foucault_DegPerHour.value_or(0),
                                       r.Expected_DegPerHour.value_or(0)};
    const auto times = GroupTimes(r);
    for (int g = 0; g < f.Groups; ++g) {
        const auto [begin, end] = times[static_cast<std::size_t>(g)];
        const double middle = (begin + end) / 2, at = f.LineAt(g, middle);
        for (std::size_t k = 0; k < strokes.size(); ++k)
            strokes[k].Pieces.push_back({QPointF(begin - span.Base, at + rates[k] / 3600 * (begin - middle)),
                                         QPointF(end - span.Base, at + rates[k] / 3600 * (end - middle))});
    }
    DrawStrokes(chart, x, y, strokes, swings.Banded());

    QGraphicsScene scene;
    LayOut(scene, {chart});
    for (const Points* p : {&leftOut, &swings, &outliers}) p->DrawDots(scene);
    Save(scene, title, base, written);
}

void ResidualPlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    const Span span = SpanOf(r);
    const QString title = QStringLiteral("Residuals from the fitted line (robust SD ") +
                          Text(FmtFixed(f.Scale_deg, 0, f.Scale_deg < 0.1 ? 3 : 2)) + Degree +
                          (f.Outliers > 0 || !r.LeftOut.empty() ? QStringLiteral("; beyond the scale drawn at its edge)")
                                                                : QStringLiteral(")"));
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    QCategoryAxis* x = TimeAxis(chart, span.Base, span.Start, span.End);
    double edge = 0;
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        if (!f.Outlier[i]) edge = std::max(edge, std::abs(ResidualOf(f, r.Swings, i)));
    edge = std::max(edge, 1e-3);
    QCategoryAxis* y = ValueAxis(chart, QStringLiteral("angle minus fitted line (") + Degree + QStringLiteral(")"),
                              -edge, edge);
    const double top = y->max(), bottom = y->min();

    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points swings(QStringLiteral("swings"), SwingColour, 6, QScatterSeries::MarkerShapeCircle, x0, x1);
    Points outliers(QStringLiteral("outliers"), OutlierColour, 7, QScatterSeries::MarkerShapeRectangle, x0, x1);
    Points leftOut(QStringLiteral("left out (settling, controller restart)"), LeftOutColour, 6,
                   QScatterSeries::MarkerShapeCircle, x0, x1);
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        (f.Outlier[i] ? outliers : swings)
            .Add(r.Swings[i].Time - span.Base, std::clamp(ResidualOf(f, r.Swings, i), bottom, top));
    for (const SwingEntry& s : r.LeftOut) {
        const double line = f.LineAt(NearestGroup(r, s.Time), s.Time);
        leftOut.Add(s.Time - span.Base, std::clamp(NearestTurn(s.Angle_deg, line, 180.0) - line, bottom, top));
    }
    leftOut.AttachTo(chart, x, y);
    swings.AttachTo(chart, x, y);
    outliers.AttachTo(chart, x, y);

    // The expected rates against the fitted one: lines through the middle
    // of each group, cut at the plot's edge.
    const Rates names = RateNames(r);
    std::vector<Stroke> strokes = {{names.Fit, Pen(FitColour, 3), {}}};
    std::vector<double> slopes = {0};
    if (r.Foucault_DegPerHour) {
        strokes.push_back({names.Foucault, FoucaultPen(), {}});
        slopes.push_back((*r.Foucault_DegPerHour - f.Rate_DegPerHour) / 3600);
    }
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour) {
        strokes.push_back({names.Airy, AiryPen(), {}});
        slopes.push_back((*r.Expected_DegPerHour - f.Rate_DegPerHour) / 3600);
    }
    const auto times = GroupTimes(r);
    for (std::size_t k = 0; k < strokes.size(); ++k) {
        for (const auto& [begin, end] : times) {
            const double middle = (begin + end) / 2, slope = slopes[k];
            double a = begin, b = end;
            if (slope != 0) {
                const double t1 = middle + top / slope, t2 = middle + bottom / slope;
                a = std::max(a, std::min(t1, t2));
                b = std::min(b, std::max(t1, t2));
            }
            if (a < b)
                strokes[k].Pieces.push_back({QPointF(a - span.Base, slope * (a - middle)),
                                             QPointF(b - span.Base, slope * (b - middle))});
        }
        if (strokes[k].Pieces.empty()) strokes[k].Name += QStringLiteral(" (off the scale)");
    }
    // A line wholly off the scale still has its legend entry.
    for (Stroke& s : strokes)
        if (s.Pieces.empty()) s.Pieces.push_back({QPointF(x0, 2 * top), QPointF(x1, 2 * top)});
    DrawStrokes(chart, x, y, strokes, swings.Banded());

    QGraphicsScene scene;
    LayOut(scene, {chart});
    for (const Points* p : {&leftOut, &swings, &outliers}) p->DrawDots(scene);
    Save(scene, title, base, written);
}

void EllipsePlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    const Span span = SpanOf(r);
    const QString title = QStringLiteral("Amplitude from the rim pass (above) and short semi-axis, + counterclockwise");
    const double half = PlotHeight / 2.0;
    QChart* upper = NewChart(title, QRectF(0, 0, PlotWidth, half));
    QChart* lower = NewChart(QString(), QRectF(0, half, PlotWidth, half));
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points amplitude(QStringLiteral("amplitude"), SwingColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1);
    Points shortAxis(QStringLiteral("short semi-axis"), QColor(200, 60, 20), 4, QScatterSeries::MarkerShapeCircle, x0,
                     x1);
    Points amplitudeLeftOut(QStringLiteral("left out"), LeftOutColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1);
    Points shortLeftOut(QStringLiteral("left out"), LeftOutColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1);
    for (const SwingEntry& s : r.Swings) {
        if (s.Amplitude_mm > 0) amplitude.Add(s.Time - span.Base, s.Amplitude_mm);
        if (std::isfinite(s.Short_mm)) shortAxis.Add(s.Time - span.Base, s.Short_mm);
    }
    for (const SwingEntry& s : r.LeftOut) {
        if (s.Amplitude_mm > 0) amplitudeLeftOut.Add(s.Time - span.Base, s.Amplitude_mm);
        if (std::isfinite(s.Short_mm)) shortLeftOut.Add(s.Time - span.Base, s.Short_mm);
    }
    for (QChart* c : {upper, lower}) c->legend()->hide();
    QCategoryAxis* xUpper = TimeAxis(upper, span.Base, span.Start, span.End);
    QCategoryAxis* yUpper =
        ValueAxis(upper, QStringLiteral("amplitude (mm)"), std::min(amplitude.Low(), amplitudeLeftOut.Low()),
                  std::max(amplitude.High(), amplitudeLeftOut.High()), 4);
    amplitudeLeftOut.AttachTo(upper, xUpper, yUpper);
    amplitude.AttachTo(upper, xUpper, yUpper);
    QCategoryAxis* xLower = TimeAxis(lower, span.Base, span.Start, span.End);
    QCategoryAxis* yLower =
        ValueAxis(lower, QStringLiteral("short semi-axis (mm)"), std::min({shortAxis.Low(), shortLeftOut.Low(), 0.0}),
                  std::max({shortAxis.High(), shortLeftOut.High(), 0.0}), 4);
    shortLeftOut.AttachTo(lower, xLower, yLower);
    shortAxis.AttachTo(lower, xLower, yLower);
    if (amplitude.Count() == 0) upper->setTitle(title + QStringLiteral(" (no swing reached the rim coil)"));

    QGraphicsScene scene;
    LayOut(scene, {upper, lower});
    for (const Points* p : {&amplitudeLeftOut, &amplitude, &shortLeftOut, &shortAxis}) p->DrawDots(scene);
    Save(scene, title, base, written);
}

void DailyPlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    const QString title = QStringLiteral("Precession rate day by day (") + PlusMinus +
                          QStringLiteral(" one standard error)");
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    const double start = r.Days.front().Start, end = r.Days.back().Start + 86400;
    QCategoryAxis* x = TimeAxis(chart, start, start, end);

    Points rates(QStringLiteral("rate of the day"), SwingColour, r.Days.size() > 120 ? 4 : 7,
                 QScatterSeries::MarkerShapeCircle, 0, end - start);
    double low = Infinity, high = -Infinity;
    std::vector<const DayRate*> shown;
    for (const DayRate& d : r.Days) {
        if (!d.Rate_DegPerHour) continue;
        const double e = std::isfinite(d.StdError_DegPerHour) ? d.StdError_DegPerHour : 0;
        rates.Add(d.Start + 43200 - start, *d.Rate_DegPerHour);
        low = std::min(low, *d.Rate_DegPerHour - e);
        high = std::max(high, *d.Rate_DegPerHour + e);
        shown.push_back(&d);
    }
    const Rates names = RateNames(r);
    std::vector<std::pair<QString, QPen>> levels = {{names.Fit, Pen(FitColour, 4.5)}};
    std::vector<double> values = {r.Fit.Rate_DegPerHour};
    if (r.Foucault_DegPerHour) {
        levels.push_back({names.Foucault, FoucaultPen()});
        values.push_back(*r.Foucault_DegPerHour);
    }
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour) {
        levels.push_back({names.Airy, AiryPen()});
        values.push_back(*r.Expected_DegPerHour);
    }
    for (double v : values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    QCategoryAxis* y = ValueAxis(chart, QStringLiteral("rate (") + Degree + QStringLiteral("/h)"), low, high);
    std::vector<Stroke> strokes;
    for (std::size_t k = 0; k < levels.size(); ++k)
        strokes.push_back({levels[k].first, levels[k].second,
                           {{QPointF(0, values[k]), QPointF(end - start, values[k])}}});
    DrawStrokes(chart, x, y, strokes, false);
    rates.AttachTo(chart, x, y);

    QGraphicsScene scene;
    LayOut(scene, {chart});
    rates.DrawDots(scene, true);
    // The error bars, over the chart where its points are.
    QPainterPath bars;
    const double cap = shown.size() > 120 ? 1.5 : 4;
    for (const DayRate* d : shown) {
        if (!std::isfinite(d->StdError_DegPerHour)) continue;
        const double at = d->Start + 43200 - start;
        const auto place = [&](double v) {
            return chart->mapToScene(chart->mapToPosition(QPointF(at, v), rates.Series()));
        };
        const QPointF a = place(*d->Rate_DegPerHour - d->StdError_DegPerHour);
        const QPointF b = place(*d->Rate_DegPerHour + d->StdError_DegPerHour);
        bars.moveTo(a);
        bars.lineTo(b);
        bars.moveTo(a.x() - cap, a.y());
        bars.lineTo(a.x() + cap, a.y());
        bars.moveTo(b.x() - cap, b.y());
        bars.lineTo(b.x() + cap, b.y());
    }
    auto* item = new QGraphicsPathItem(bars);
    item->setPen(Pen(SwingColour, 1.2));
    item->setZValue(chart->zValue() + 1);
    scene.addItem(item);
    Save(scene, title, base, written);
}

}  // namespace

std::vector<std::string> WriteReportPlots(const ReportResult& result, const std::string& dir) {
    std::vector<std::string> written;
    const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    AnglePlot(result, folder + "report-angle", written);
    ResidualPlot(result, folder + "report-residuals", written);
    EllipsePlot(result, folder + "report-ellipse", written);
    if (!result.Days.empty()) {
        DailyPlot(result, folder + "report-daily", written);
        const std::string csv = folder + "report-daily.csv";
        const std::string text = FormatDaysCsv(result);
        WriteFile(csv, [&](QIODevice& file) {
            return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
        });
        written.push_back(csv);
    }
    return written;
}
