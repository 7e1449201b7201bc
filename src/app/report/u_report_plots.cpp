#include "app/report/u_report_plots.h"

#include "app/plots/u_plots.h"
#include "records/u_numstrings.h"
#include "report/u_plot_columns.h"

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

namespace vantorel {
namespace {

using namespace plot;

constexpr double Infinity = std::numeric_limits<double>::infinity();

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

// Where the plot area of a panel begins and ends across the width.
constexpr double AreaLeft = 100, AreaRight = 30;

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

void AnglePlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    const PlotSpan span = SpanOf(r);
    const QString title = QStringLiteral("Precession angle, unwrapped");
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    QCategoryAxis* x = TimeAxis(chart, span.Base, span.Start, span.End);

    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points swings(QStringLiteral("swings"), SwingColour, 6, QScatterSeries::MarkerShapeCircle, x0, x1);
    Points outliers(QStringLiteral("outliers"), OutlierColour, 7, QScatterSeries::MarkerShapeRectangle, x0, x1);
    Points leftOut(QStringLiteral("left out (settling, controller restart)"), LeftOutColour, 6,
                   QScatterSeries::MarkerShapeCircle, x0, x1);
    ForEachAngle(r, span.Base, [&](AngleKind kind, double t, double angle) {
        (kind == AngleKind::Swing ? swings : kind == AngleKind::Outlier ? outliers : leftOut).Add(t, angle);
    });
    QCategoryAxis* y = ValueAxis(chart,
                              QStringLiteral("angle of the long axis (") + Degree +
                                  QStringLiteral(", counterclockwise from east)"),
                              std::min(swings.Low(), leftOut.Low()), std::max(swings.High(), leftOut.High()));
    leftOut.AttachTo(chart, x, y);
    swings.AttachTo(chart, x, y);
    outliers.AttachTo(chart, x, y);

    // Over a band the fitted line is wide enough to show on either side of
    // the expected lines; over dots it leaves them to be seen.
    DrawStrokes(chart, x, y, AngleStrokes(r, span.Base, swings.Banded() ? 4.5 : 2), swings.Banded());

    QGraphicsScene scene;
    LayOut(scene, {chart});
    for (const Points* p : {&leftOut, &swings, &outliers}) p->DrawDots(scene);
    Save(scene, title, base, written);
}

void ResidualPlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    const PlotSpan span = SpanOf(r);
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
    const RateNames names = NamesOf(r);
    std::vector<Stroke> strokes = {{StrokeKind::Fit, names.Fit, Pen(FitColour, 3), {}}};
    std::vector<double> slopes = {0};
    if (r.Foucault_DegPerHour) {
        strokes.push_back({StrokeKind::Foucault, names.Foucault, FoucaultPen(), {}});
        slopes.push_back((*r.Foucault_DegPerHour - f.Rate_DegPerHour) / 3600);
    }
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour) {
        strokes.push_back({StrokeKind::Airy, names.Airy, AiryPen(), {}});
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
    const PlotSpan span = SpanOf(r);
    const QString title = QStringLiteral("Amplitude from the rim pass (above) and short semi-axis, + counterclockwise");
    const double half = PlotHeight / 2.0;
    QChart* upper = NewChart(title, QRectF(0, 0, PlotWidth, half));
    QChart* lower = NewChart(QString(), QRectF(0, half, PlotWidth, half));
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points amplitude(QStringLiteral("amplitude"), SwingColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1);
    Points shortAxis(QStringLiteral("short semi-axis"), ShortColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1);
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
    const std::vector<Stroke> strokes = RateLevels(r, 0, end - start);
    for (const Stroke& s : strokes) {
        low = std::min(low, s.Pieces.front().first.y());
        high = std::max(high, s.Pieces.front().first.y());
    }
    QCategoryAxis* y = ValueAxis(chart, QStringLiteral("rate (") + Degree + QStringLiteral("/h)"), low, high);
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

}  // namespace vantorel
