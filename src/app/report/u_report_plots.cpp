#include "app/report/u_report_plots.h"

#include "app/plots/u_plots.h"
#include "records/u_numstrings.h"
#include "report/u_plot_columns.h"

#include <QAreaSeries>
#include <QBuffer>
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
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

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
// mean of each of MeanColumns columns with its standard error (Alike: how
// much larger it is for values that neighbouring swings made alike).
class Points {
public:
    Points(QString name, QColor colour, qreal size, QScatterSeries::MarkerShape shape, double x0, double x1,
           double alike = 1)
        : name_(std::move(name)), colour_(colour), size_(size), shape_(shape), x0_(x0), x1_(x1), alike_(alike) {}

    void Add(double x, double y) {
        if (!std::isfinite(y)) return;
        ++count_;
        low_ = std::min(low_, y);
        high_ = std::max(high_, y);
        if (means_) {
            means_->Add(x, y);
            return;
        }
        dots_.append(QPointF(x, y));
        if (static_cast<std::size_t>(dots_.size()) > MostDots) {
            means_.emplace(x0_, x1_, MeanColumns);
            for (const QPointF& p : dots_) means_->Add(p.x(), p.y());
            dots_.clear();
        }
    }
    std::int64_t Count() const { return count_; }
    bool Banded() const { return means_.has_value(); }
    // The range to show: every dot, or every mean with its error bar.
    double Low() const { return means_ ? Extent().first : low_; }
    double High() const { return means_ ? Extent().second : high_; }

    // Dots and means are drawn by DrawDots once the chart is laid out:
    // here only an empty series that gives them their legend entry.
    void AttachTo(QChart* chart, QAbstractAxis* x, QAbstractAxis* y) {
        if (count_ == 0) return;
        auto* s = new QScatterSeries;
        s->setName(means_ ? name_ + QStringLiteral(", column means ") + PlusMinus + QStringLiteral(" error") : name_);
        s->setColor(colour_);
        s->setBorderColor(colour_);
        s->setMarkerSize(size_);
        s->setMarkerShape(shape_);
        Attach(chart, s, x, y);
        chart_ = chart;
        legend_ = s;
    }

    // The dots, or the means and their error bars, as one shape under the
    // chart (whose background is clear), so that the lines are drawn over
    // them, or over it; a file holds each as a few numbers, not as an
    // element of its own.
    void DrawDots(QGraphicsScene& scene, bool over = false) const {
        if (!legend_) return;
        const QRectF area = chart_->plotArea();
        QPainterPath dots, bars;
        const double r = size_ / 2;
        const auto place = [&](double x, double y) { return chart_->mapToScene(chart_->mapToPosition(QPointF(x, y), legend_)); };
        const auto dot = [&](const QPointF& at) {
            if (!area.adjusted(-r, -r, r, r).contains(chart_->mapFromScene(at))) return;
            if (shape_ == QScatterSeries::MarkerShapeRectangle)
                dots.addRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
            else
                dots.addEllipse(at, r, r);
        };
        if (means_) {
            for (const ColumnMean& m : means_->Columns(alike_)) {
                const double x = means_->CenterOf(m.Index);
                dot(place(x, m.Mean));
                const QPointF a = place(x, m.Mean - m.Error), b = place(x, m.Mean + m.Error);
                bars.moveTo(a);
                bars.lineTo(b);
            }
        } else {
            for (const QPointF& p : dots_) dot(place(p.x(), p.y()));
        }
        auto* item = new QGraphicsPathItem(dots);
        item->setPen(Qt::NoPen);
        item->setBrush(colour_);
        item->setZValue(chart_->zValue() + (over ? 1 : -1));
        scene.addItem(item);
        if (!bars.isEmpty()) {
            auto* lines = new QGraphicsPathItem(bars);
            lines->setPen(Pen(colour_, 1));
            lines->setZValue(item->zValue());
            scene.addItem(lines);
        }
    }
    // The series the dots are placed by (their legend entry).
    QAbstractSeries* Series() const { return legend_; }

private:
    std::pair<double, double> Extent() const {
        double low = Infinity, high = -Infinity;
        for (const ColumnMean& m : means_->Columns(alike_)) {
            low = std::min(low, m.Mean - m.Error);
            high = std::max(high, m.Mean + m.Error);
        }
        return {low, high};
    }

    QString name_;
    QColor colour_;
    qreal size_;
    QScatterSeries::MarkerShape shape_;
    double x0_, x1_, alike_;
    QList<QPointF> dots_;
    QChart* chart_ = nullptr;
    QScatterSeries* legend_ = nullptr;
    std::optional<ColumnMeans> means_;
    std::int64_t count_ = 0;
    double low_ = Infinity, high_ = -Infinity;
};

// A band about a straight line over a group, as wide as a rate's error
// carries it from the group's middle: the line through Mid's value with
// the slope Rate (degrees per hour), Error either side.
struct Band {
    QString Name;
    QColor Colour;
    std::vector<std::array<double, 5>> Pieces;  // per group: begin, end, middle, the value there, the rate
    std::vector<double> Errors;                  // per group: the rate's error
};

void DrawBand(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const Band& band) {
    for (std::size_t k = 0; k < band.Pieces.size(); ++k) {
        const auto [begin, end, middle, value, rate] = band.Pieces[k];
        const double error = band.Errors[k];
        auto* upper = new QLineSeries, *lower = new QLineSeries;
        for (const double t : {begin, middle, end}) {
            const double at = value + rate / 3600 * (t - middle), spread = error / 3600 * std::abs(t - middle);
            upper->append(t, at + spread);
            lower->append(t, at - spread);
        }
        auto* area = new QAreaSeries(upper, lower);
        QColor fill = band.Colour;
        fill.setAlpha(60);
        area->setBrush(fill);
        area->setPen(Qt::NoPen);
        Attach(chart, area, x, y);
        // The title says what the bands are.
        HideFromLegend(chart, area);
    }
}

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
        // Into memory first: the font family each text asks for is given
        // the generic sans serif after it, for a browser without it.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(PlotWidth, PlotHeight));
        generator.setResolution(96);  // the size in CSS pixels
        generator.setViewBox(area);
        generator.setTitle(title);
        QPainter painter;
        if (!painter.begin(&generator)) return false;
        painter.fillRect(area, Qt::white);
        scene.render(&painter, area, area);
        if (!painter.end()) return false;
        const std::string text = std::regex_replace(buffer.data().toStdString(), std::regex(R"re(font-family="([^"]*)")re"),
                                                    R"re(font-family="$1, Verdana, Arial, Helvetica, sans-serif")re");
        return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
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

// With a latitude, Foucault's line of each group goes through the fitted
// line in its middle; the angles are drawn less it.
struct AngleReference {
    explicit AngleReference(const ReportResult& r)
        : Fit(r.Fit), Relative(r.Foucault_DegPerHour.has_value()), Foucault(r.Foucault_DegPerHour.value_or(0.0)),
          Times(GroupTimes(r)) {}
    double MiddleOf(int g) const {
        return (Times[static_cast<std::size_t>(g)].first + Times[static_cast<std::size_t>(g)].second) / 2;
    }
    double operator()(int g, double t) const {
        if (!Relative) return 0.0;
        const double middle = MiddleOf(g);
        return Fit.LineAt(g, middle) + Foucault / 3600 * (t - middle);
    }

    const PrecessionFit& Fit;
    bool Relative;
    double Foucault;
    std::vector<std::pair<double, double>> Times;  // per group: its first and last swing's time
};

// What the angle plot draws of the swings.
struct AngleDots {
    Points Swings, Outliers, LeftOut;
};

AngleDots AngleDotsOf(const ReportResult& r) {
    const PrecessionFit& f = r.Fit;
    const PlotSpan span = SpanOf(r);
    const AngleReference reference(r);
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    AngleDots dots{
        Points(QStringLiteral("swings"), SwingColour, 6, QScatterSeries::MarkerShapeCircle, x0, x1, f.ErrorFactor),
        Points(QStringLiteral("outliers"), OutlierColour, 7, QScatterSeries::MarkerShapeRectangle, x0, x1),
        Points(QStringLiteral("left out (settling, controller restart)"), LeftOutColour, 6,
               QScatterSeries::MarkerShapeCircle, x0, x1, f.ErrorFactor)};
    f.ForEachSwing([&](std::size_t i, int g) {
        const double t = r.Swings[i].Time;
        (f.Outlier[i] ? dots.Outliers : dots.Swings).Add(t - span.Base, f.Unwrapped[i] - reference(g, t));
    });
    for (const SwingEntry& s : r.LeftOut) {
        const int g = NearestGroup(r, s.Time);
        const double line = f.LineAt(g, s.Time);
        dots.LeftOut.Add(s.Time - span.Base, NearestTurn(s.Angle_deg, line, 180.0) - reference(g, s.Time));
    }
    return dots;
}

// With a latitude: the angle less Foucault's line (through the fitted line
// in the middle of each group), so that the swings lie about a level line
// and the fitted line and Foucault + Airy's part from it by what they add,
// each with the band of its error; without one, the angle with the fitted
// line.
void AnglePlot(const ReportResult& r, AngleDots dots, const std::string& base, std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    const PlotSpan span = SpanOf(r);
    const RateNames names = NamesOf(r);
    const AngleReference reference(r);
    const bool relative = reference.Relative;
    const double foucault = reference.Foucault;
    const int d = RateDecimals(f.StdError_DegPerHour);
    const QString title =
        relative ? QStringLiteral("Precession angle less Foucault's line (") + RateText(foucault, std::nullopt, d) +
                       QStringLiteral("); bands: ") + PlusMinus + QStringLiteral(" the errors of the fit and of Airy's rate")
                 : QStringLiteral("Precession angle, unwrapped");
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    QCategoryAxis* x = TimeAxis(chart, span.Base, span.Start, span.End);
    const auto& times = reference.Times;
    Points& swings = dots.Swings;
    Points& outliers = dots.Outliers;
    Points& leftOut = dots.LeftOut;

    // The lines, each a piece per group through the fitted line in its
    // middle, and the bands of the fitted rate's error and of Airy's.
    std::vector<Stroke> strokes;
    std::vector<Band> bands;
    const auto add = [&](StrokeKind kind, const QString& name, const QPen& pen, double rate, std::optional<double> error,
                         const QString& bandName, const QColor& colour) {
        Stroke stroke{kind, name, pen, {}};
        Band band{bandName, colour, {}, {}};
        for (int g = 0; g < f.Groups; ++g) {
            const auto [begin, end] = times[static_cast<std::size_t>(g)];
            const double middle = reference.MiddleOf(g), at = f.LineAt(g, middle) - reference(g, middle);
            const double slope = (rate - (relative ? foucault : 0.0)) / 3600;
            stroke.Pieces.push_back({QPointF(begin - span.Base, at + slope * (begin - middle)),
                                     QPointF(end - span.Base, at + slope * (end - middle))});
            if (error) {
                band.Pieces.push_back({begin - span.Base, end - span.Base, middle - span.Base, at, slope * 3600});
                band.Errors.push_back(*error);
            }
        }
        strokes.push_back(stroke);
        if (error && *error > 0) bands.push_back(band);
    };
    add(StrokeKind::Fit, names.Fit, Pen(FitColour, swings.Banded() ? 3 : 2), f.Rate_DegPerHour,
        f.HasStdError ? std::optional(f.StdError_DegPerHour) : std::nullopt,
        QStringLiteral("fit ") + PlusMinus + QStringLiteral(" its standard error"), FitColour);
    if (relative) add(StrokeKind::Foucault, names.Foucault, FoucaultPen(), foucault, std::nullopt, QString(), FoucaultColour);
    if (relative && r.Airy_DegPerHour)
        add(StrokeKind::Airy, names.Airy, AiryPen(), *r.Expected_DegPerHour, r.AiryError_DegPerHour,
            QStringLiteral("Foucault + Airy ") + PlusMinus + QStringLiteral(" Airy's error"), AiryColour);

    double low = std::min(swings.Low(), leftOut.Low()), high = std::max(swings.High(), leftOut.High());
    if (relative)
        for (const Stroke& s : strokes)
            for (const auto& [a, b] : s.Pieces) {
                low = std::min({low, a.y(), b.y()});
                high = std::max({high, a.y(), b.y()});
            }
    QCategoryAxis* y = ValueAxis(chart,
                                 relative ? QStringLiteral("angle less Foucault's line (") + Degree + QStringLiteral(")")
                                          : QStringLiteral("angle of the long axis (") + Degree +
                                                QStringLiteral(", counterclockwise from east)"),
                                 low, high);
    for (const Band& band : bands) DrawBand(chart, x, y, band);
    leftOut.AttachTo(chart, x, y);
    swings.AttachTo(chart, x, y);
    outliers.AttachTo(chart, x, y);
    DrawStrokes(chart, x, y, strokes, swings.Banded());

    QGraphicsScene scene;
    LayOut(scene, {chart});
    for (const Points* p : {&leftOut, &swings, &outliers}) p->DrawDots(scene);
    Save(scene, title, base, written);
}

// What the residual plot draws of the swings that count, and how far the
// largest of them is from 0.
struct ResidualDots {
    Points Swings;
    double Edge = 0;
};

ResidualDots ResidualDotsOf(const ReportResult& r) {
    const PrecessionFit& f = r.Fit;
    const PlotSpan span = SpanOf(r);
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    ResidualDots dots{
        Points(QStringLiteral("swings"), SwingColour, 6, QScatterSeries::MarkerShapeCircle, x0, x1, f.ErrorFactor), 0};
    f.ForEachSwing([&](std::size_t i, int g) {
        if (f.Outlier[i]) return;
        const double residual = f.ResidualAt(i, g, r.Swings[i].Time);
        dots.Swings.Add(r.Swings[i].Time - span.Base, residual);
        dots.Edge = std::max(dots.Edge, std::abs(residual));
    });
    return dots;
}

void ResidualPlot(const ReportResult& r, ResidualDots dots, const std::string& base, std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    const PlotSpan span = SpanOf(r);
    const QString title = QStringLiteral("Residuals from the fitted line (robust SD ") +
                          Text(FmtFixed(f.Scale_deg, 0, f.Scale_deg < 0.1 ? 3 : 2)) + Degree +
                          (f.Outliers > 0 || !r.LeftOut.empty() ? QStringLiteral("; beyond the scale drawn at its edge)")
                                                                : QStringLiteral(")"));
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    QCategoryAxis* x = TimeAxis(chart, span.Base, span.Start, span.End);
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points& swings = dots.Swings;
    Points outliers(QStringLiteral("outliers"), OutlierColour, 7, QScatterSeries::MarkerShapeRectangle, x0, x1);
    Points leftOut(QStringLiteral("left out (settling, controller restart)"), LeftOutColour, 6,
                   QScatterSeries::MarkerShapeCircle, x0, x1, f.ErrorFactor);
    // The scale: every swing that counts, or every mean with its error.
    double edge = dots.Edge;
    if (swings.Banded()) edge = std::max(std::abs(swings.Low()), std::abs(swings.High()));
    edge = std::max(edge, 1e-3);
    QCategoryAxis* y = ValueAxis(chart, QStringLiteral("angle minus fitted line (") + Degree + QStringLiteral(")"),
                                 -edge, edge);
    const double top = y->max(), bottom = y->min();
    if (f.Outliers > 0)
        f.ForEachSwing([&](std::size_t i, int g) {
            if (f.Outlier[i])
                outliers.Add(r.Swings[i].Time - span.Base, std::clamp(f.ResidualAt(i, g, r.Swings[i].Time), bottom, top));
        });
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

// What the ellipse plot draws of the swings: the amplitude and the short
// semi-axis, and the short axis's running mean over Window swings.
struct EllipseDots {
    Points Amplitude, Short, AmplitudeLeftOut, ShortLeftOut;
    std::size_t Window = 0;
    QList<QPointF> Running;  // none when there are no more short axes than the window
};

EllipseDots EllipseDotsOf(const ReportResult& r) {
    const PlotSpan span = SpanOf(r);
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    EllipseDots dots{
        Points(QStringLiteral("amplitude"), SwingColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1),
        Points(QStringLiteral("short semi-axis"), ShortColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1),
        Points(QStringLiteral("left out"), LeftOutColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1),
        Points(QStringLiteral("left out"), LeftOutColour, 4, QScatterSeries::MarkerShapeCircle, x0, x1), 0, {}};
    std::size_t shorts = 0;  // swings with a short axis
    for (const SwingEntry& s : r.Swings) {
        if (s.Amplitude_mm > 0) dots.Amplitude.Add(s.Time - span.Base, s.Amplitude_mm);
        if (std::isfinite(s.Short_mm)) {
            dots.Short.Add(s.Time - span.Base, s.Short_mm);
            ++shorts;
        }
    }
    for (const SwingEntry& s : r.LeftOut) {
        if (s.Amplitude_mm > 0) dots.AmplitudeLeftOut.Add(s.Time - span.Base, s.Amplitude_mm);
        if (std::isfinite(s.Short_mm)) dots.ShortLeftOut.Add(s.Time - span.Base, s.Short_mm);
    }
    // The running mean, centred, drawn at some 600 places: three places in
    // the swings with a short axis move on together (where the window
    // begins, its centre and where it ends), so nothing is copied.
    const std::size_t window = std::max<std::size_t>(21, shorts / 50);
    dots.Window = window;
    if (shorts > window) {
        QList<QPointF>& running = dots.Running;
        const auto next = [&](std::size_t k) {
            while (k < r.Swings.size() && !std::isfinite(r.Swings[k].Short_mm)) ++k;
            return k;
        };
        const auto value = [&](std::size_t k) { return double{r.Swings[k].Short_mm}; };
        double sum = 0;
        std::size_t begin = next(0), centre = begin, end = begin;
        for (std::size_t i = 0; i < window; ++i) {
            sum += value(end);
            end = next(end + 1);
            if (i + 1 <= window / 2) centre = next(centre + 1);
        }
        const std::size_t every = std::max<std::size_t>(1, (shorts - window) / 600);
        for (std::size_t i = 0;; ++i) {
            if (i % every == 0) running.append(QPointF(r.Swings[centre].Time - span.Base, sum / static_cast<double>(window)));
            if (i + window >= shorts) break;
            sum += value(end) - value(begin);
            begin = next(begin + 1);
            centre = next(centre + 1);
            end = next(end + 1);
        }
    }
    return dots;
}

// The amplitude and the short semi-axis in two panels; beside the short
// axis its running mean (over a fiftieth of the swings, at least 21) and
// the mean that Airy's rate takes, with the band of its error.
void EllipsePlot(const ReportResult& r, EllipseDots dots, const std::string& base, std::vector<std::string>& written) {
    const PlotSpan span = SpanOf(r);
    const QString title = QStringLiteral("Amplitude from the rim pass (above) and short semi-axis, + counterclockwise");
    const double half = PlotHeight / 2.0;
    QChart* upper = NewChart(title, QRectF(0, 0, PlotWidth, half));
    const double x0 = span.Start - span.Base, x1 = span.End - span.Base;
    Points& amplitude = dots.Amplitude;
    Points& shortAxis = dots.Short;
    Points& amplitudeLeftOut = dots.AmplitudeLeftOut;
    Points& shortLeftOut = dots.ShortLeftOut;
    const std::size_t window = dots.Window;
    QLineSeries* running = nullptr;
    if (!dots.Running.isEmpty()) {
        running = Line(QString(), Pen(ShortColour.darker(160), 2));
        running->append(dots.Running);
    }
    const bool airy = r.Airy_DegPerHour.has_value() && std::isfinite(r.MeanShort_mm);
    const int dmm = std::clamp(RateDecimals(r.ShortError_mm), 1, 3);
    const QString lowerTitle =
        QStringLiteral("short semi-axis: its running mean over ") + Text(std::to_string(window)) +
        QStringLiteral(" swings") +
        (airy ? QStringLiteral(", and the mean Airy's rate takes (dashed), ") + Text(FormatRate(r.MeanShort_mm, dmm)) +
                    QStringLiteral(" ") + PlusMinus + QStringLiteral(" ") + Text(FormatError(r.ShortError_mm, dmm)) +
                    QStringLiteral(" mm")
              : QString());
    QChart* lower = NewChart(lowerTitle, QRectF(0, half, PlotWidth, half));
    QFont smaller = lower->titleFont();
    smaller.setBold(false);
    smaller.setPointSizeF(smaller.pointSizeF() / 1.3);
    lower->setTitleFont(smaller);
    for (QChart* c : {upper, lower}) c->legend()->hide();
    QCategoryAxis* xUpper = TimeAxis(upper, span.Base, span.Start, span.End);
    QCategoryAxis* yUpper =
        ValueAxis(upper, QStringLiteral("amplitude (mm)"), std::min(amplitude.Low(), amplitudeLeftOut.Low()),
                  std::max(amplitude.High(), amplitudeLeftOut.High()), 4);
    amplitudeLeftOut.AttachTo(upper, xUpper, yUpper);
    amplitude.AttachTo(upper, xUpper, yUpper);
    QCategoryAxis* xLower = TimeAxis(lower, span.Base, span.Start, span.End);
    double low = std::min({shortAxis.Low(), shortLeftOut.Low(), 0.0}), high = std::max({shortAxis.High(), shortLeftOut.High(), 0.0});
    if (airy) {
        low = std::min(low, r.MeanShort_mm - r.ShortError_mm);
        high = std::max(high, r.MeanShort_mm + r.ShortError_mm);
    }
    QCategoryAxis* yLower = ValueAxis(lower, QStringLiteral("short semi-axis (mm)"), low, high, 4);
    if (airy && r.ShortError_mm > 0) {
        Band band{QString(), AiryColour, {{x0, x1, (x0 + x1) / 2, r.MeanShort_mm, 0}}, {0}};
        auto* top = new QLineSeries, *bottom = new QLineSeries;
        top->append(x0, r.MeanShort_mm + r.ShortError_mm);
        top->append(x1, r.MeanShort_mm + r.ShortError_mm);
        bottom->append(x0, r.MeanShort_mm - r.ShortError_mm);
        bottom->append(x1, r.MeanShort_mm - r.ShortError_mm);
        auto* area = new QAreaSeries(top, bottom);
        QColor fill = AiryColour;
        fill.setAlpha(60);
        area->setBrush(fill);
        area->setPen(Qt::NoPen);
        Attach(lower, area, xLower, yLower);
    }
    shortLeftOut.AttachTo(lower, xLower, yLower);
    shortAxis.AttachTo(lower, xLower, yLower);
    if (running) Attach(lower, running, xLower, yLower);
    if (airy) {
        QLineSeries* used = Line(QString(), AiryPen());
        used->append(x0, r.MeanShort_mm);
        used->append(x1, r.MeanShort_mm);
        Attach(lower, used, xLower, yLower);
    }
    if (amplitude.Count() == 0) upper->setTitle(title + QStringLiteral(" (no swing reached the rim coil)"));

    QGraphicsScene scene;
    LayOut(scene, {upper, lower});
    for (const Points* p : {&amplitudeLeftOut, &amplitude, &shortLeftOut, &shortAxis}) p->DrawDots(scene);
    Save(scene, title, base, written);
}

void DailyPlot(const ReportResult& r, const std::string& base, std::vector<std::string>& written) {
    QString title = QStringLiteral("Precession rate day by day (") + PlusMinus + QStringLiteral(" one standard error)");
    if (r.DaysFreedom > 0)
        title += QStringLiteral("; ") + QChar(0x03C7) + QString::fromUtf8("\u00b2 ") +
                 Text(FmtFixed(r.DaysChiSquare, 0, 1)) + QStringLiteral(" on ") +
                 Text(std::to_string(r.DaysFreedom)) + QStringLiteral(" degrees of freedom against the fit");
    QChart* chart = NewChart(title, QRectF(0, 0, PlotWidth, PlotHeight));
    const double start = r.Days.front().Start, end = r.Days.back().Start + 86400;
    QCategoryAxis* x = TimeAxis(chart, start, start, end);

    Points rates(QStringLiteral("rate of the day"), SwingColour, r.Days.size() > 120 ? 4 : 7,
                 QScatterSeries::MarkerShapeCircle, 0, end - start);
    Points partial(QStringLiteral("rate of a partial day (less than ") + Text(FmtFixed(PartialDay * 100, 0, 0)) +
                       QStringLiteral(" % of it with swings)"),
                   LeftOutColour, r.Days.size() > 120 ? 4 : 7, QScatterSeries::MarkerShapeRectangle, 0, end - start);
    double low = Infinity, high = -Infinity;
    std::vector<const DayRate*> shown;
    for (const DayRate& d : r.Days) {
        if (!d.Rate_DegPerHour) continue;
        const double e = std::isfinite(d.StdError_DegPerHour) ? d.StdError_DegPerHour : 0;
        (d.Partial ? partial : rates).Add(d.Start + 43200 - start, *d.Rate_DegPerHour);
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
    partial.AttachTo(chart, x, y);

    QGraphicsScene scene;
    LayOut(scene, {chart});
    rates.DrawDots(scene, true);
    partial.DrawDots(scene, true);
    // The error bars, over the chart where its points are.
    QPainterPath bars;
    const double cap = shown.size() > 120 ? 1.5 : 4;
    for (const DayRate* d : shown) {
        if (!std::isfinite(d->StdError_DegPerHour)) continue;
        const double at = d->Start + 43200 - start;
        const auto place = [&](double v) {
            return chart->mapToScene(chart->mapToPosition(QPointF(at, v), rates.Series() ? rates.Series() : partial.Series()));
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
    // The passes over the swings, two at once: the ellipse's beside the
    // angle's and the residuals'; the charts are drawn here, one by one.
    std::optional<EllipseDots> ellipse;
    std::exception_ptr failed;
    {
        const std::jthread beside([&] {
            try {
                ellipse.emplace(EllipseDotsOf(result));
            } catch (...) {
                failed = std::current_exception();
            }
        });
        AnglePlot(result, AngleDotsOf(result), folder + "report-angle", written);
        ResidualPlot(result, ResidualDotsOf(result), folder + "report-residuals", written);
    }
    if (failed) std::rethrow_exception(failed);
    EllipsePlot(result, std::move(*ellipse), folder + "report-ellipse", written);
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
