#include "u_report_plots.h"

#include "u_numstrings.h"

#include <QChart>
#include <QCoreApplication>
#include <QFont>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The time axis: counted from the first swing of the span, in a unit that
// suits its length.
struct TimeAxis {
    double Start = 0;
    double Unit = 60;
    QString Name;

    explicit TimeAxis(const ReportResult& r) : Start(r.Swings.front().Time) {
        const double length = r.Swings.back().Time - Start;
        const char* unit = "min";
        if (length > 3 * 86400) {
            Unit = 86400;
            unit = "d";
        } else if (length > 3 * 3600) {
            Unit = 3600;
            unit = "h";
        }
        Name = QString::fromStdString("time since " + FormatTime(Start) + " (" + unit + ")");
    }
    double At(double t) const { return (t - Start) / Unit; }
};

QString Text(const std::string& s) { return QString::fromStdString(s); }
// A file name, byte for byte as the system has it.
QString PathText(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }

QValueAxis* Axis(QChart* chart, const QString& title, Qt::Alignment where) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%.4g"));
    chart->addAxis(axis, where);
    return axis;
}

void Attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

QScatterSeries* Dots(const QString& name, const QColor& color, qreal size,
                     QScatterSeries::MarkerShape shape = QScatterSeries::MarkerShapeCircle) {
    auto* s = new QScatterSeries;
    s->setName(name);
    s->setColor(color);
    s->setBorderColor(color);
    s->setMarkerSize(size);
    s->setMarkerShape(shape);
    return s;
}

QLineSeries* Line(const QString& name, const QColor& color, Qt::PenStyle style, qreal width = 2) {
    auto* s = new QLineSeries;
    s->setName(name);
    QPen pen(color);
    pen.setWidthF(width);
    pen.setStyle(style);
    s->setPen(pen);
    return s;
}

// Only the first of several series of one kind shows in the legend.
void HideFromLegend(QChart* chart, QAbstractSeries* series) {
    for (QLegendMarker* m : chart->legend()->markers(series)) m->setVisible(false);
}

QChart* NewChart(const std::string& title) {
    auto* chart = new QChart;
    chart->setTitle(Text(title));
    QFont font = chart->titleFont();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    chart->setTitleFont(font);
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setGeometry(0, 0, PlotWidth, PlotHeight);
    return chart;
}

// Every Step-th swing is drawn.
std::size_t Step(const ReportResult& r) { return std::max<std::size_t>(1, (r.Swings.size() + PlottedSwings - 1) / PlottedSwings); }

std::string Thinned(const ReportResult& r) {
    const std::size_t step = Step(r);
    return step > 1 ? " (one swing in " + std::to_string(step) + " shown)" : std::string();
}

void Range(QValueAxis* axis, double low, double high) {
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    const double pad = (high - low) * 0.05;
    axis->setRange(low - pad, high + pad);
    axis->applyNiceNumbers();
}

// The time axis runs from the first swing to the last, no further,
// with ticks at round numbers.
void TimeRange(QValueAxis* axis, const TimeAxis& time, const ReportResult& r) {
    double end = time.At(r.Swings.back().Time);
    if (!(end > 0)) end = 1;
    const double rough = end / 6;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough / power < 1.5 ? power : rough / power < 3.5 ? 2 * power : rough / power < 7.5 ? 5 * power
                                                                                                       : 10 * power;
    axis->setRange(-end * 0.01, end * 1.01);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
}

// Renders the chart to Base.png and Base.svg.
void Save(QChart* chart, const std::string& base, std::vector<std::string>& written) {
    QGraphicsScene scene;
    scene.addItem(chart);  // the scene owns the chart from here
    chart->setGeometry(0, 0, PlotWidth, PlotHeight);
    QCoreApplication::processEvents();
    const QRectF area(0, 0, PlotWidth, PlotHeight);

    const std::string png = base + ".png";
    QImage image(PlotWidth, PlotHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, area, area);
    }
    if (!image.save(PathText(png), "PNG")) throw ReportError(png + ": cannot write the plot");
    written.push_back(png);

    const std::string svg = base + ".svg";
    {
        QFile probe(PathText(svg));
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ReportError(svg + ": cannot write the plot: " + probe.errorString().toStdString());
    }
    QSvgGenerator generator;
    generator.setFileName(PathText(svg));
    generator.setSize(QSize(PlotWidth, PlotHeight));
    generator.setResolution(96);  // the size in CSS pixels
    generator.setViewBox(area);
    generator.setTitle(chart->title());
    {
        QPainter painter;
        if (!painter.begin(&generator)) throw ReportError(svg + ": cannot write the plot");
        painter.fillRect(area, Qt::white);
        scene.render(&painter, area, area);
    }
    written.push_back(svg);
}

void AnglePlot(const ReportResult& r, const TimeAxis& time, const std::string& base, std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    const int d = RateDecimals(f.StdError_DegPerHour);
    QChart* chart = NewChart("Precession angle (unwrapped)" + Thinned(r));
    QValueAxis* x = Axis(chart, time.Name, Qt::AlignBottom);
    QValueAxis* y = Axis(chart, QStringLiteral("angle of the long axis (deg, counterclockwise from east)"), Qt::AlignLeft);

    QScatterSeries* swings = Dots(QStringLiteral("swings"), QColor(30, 90, 200), 5);
    QScatterSeries* outliers = Dots(QStringLiteral("outliers"), QColor(220, 30, 30), 8, QScatterSeries::MarkerShapeRectangle);
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < r.Swings.size(); i += Step(r)) {
        (f.Outlier[i] ? outliers : swings)->append(time.At(r.Swings[i].Time), f.Unwrapped[i]);
        if (!f.Outlier[i]) {
            low = std::min(low, f.Unwrapped[i]);
            high = std::max(high, f.Unwrapped[i]);
        }
    }
    Attach(chart, swings, x, y);
    if (outliers->count() > 0)
        Attach(chart, outliers, x, y);
    else
        delete outliers;

    // The lines over each group's time.
    struct Lines {
        std::string name;
        double rate;
        QColor color;
        Qt::PenStyle style;
    };
    std::vector<Lines> lines = {{"fit " + FormatRate(f.Rate_DegPerHour, d) + " +/- " +
                                     FmtFixed(f.StdError_DegPerHour, 0, d) + " deg/h",
                                 f.Rate_DegPerHour, QColor(20, 140, 60), Qt::SolidLine}};
    if (r.Foucault_DegPerHour)
        lines.push_back({"Foucault " + FormatRate(*r.Foucault_DegPerHour, d) + " deg/h", *r.Foucault_DegPerHour,
                         QColor(240, 140, 0), Qt::DashLine});
    if (r.Foucault_DegPerHour && r.Airy_DegPerHour)
        lines.push_back({"Foucault + Airy " + FormatRate(*r.Expected_DegPerHour, d) + " deg/h",
                         *r.Expected_DegPerHour, QColor(150, 60, 170), Qt::DotLine});
    for (const Lines& l : lines) {
        for (int g = 0; g < f.Groups; ++g) {
            double begin = INFINITY, end = -INFINITY;
            for (std::size_t i = 0; i < r.Swings.size(); ++i)
                if (f.Group[i] == g) {
                    begin = std::min(begin, r.Swings[i].Time);
                    end = std::max(end, r.Swings[i].Time);
                }
            // Every line goes through the fitted line in the middle of the group.
            const double middle = (begin + end) / 2, at = f.LineAt(g, middle);
            QLineSeries* s = Line(Text(l.name), l.color, l.style);
            s->append(time.At(begin), at + l.rate / 3600 * (begin - middle));
            s->append(time.At(end), at + l.rate / 3600 * (end - middle));
            Attach(chart, s, x, y);
            if (g > 0) HideFromLegend(chart, s);
        }
    }
    TimeRange(x, time, r);
    Range(y, low, high);
    Save(chart, base, written);
}

void ResidualPlot(const ReportResult& r, const TimeAxis& time, const std::string& base,
                  std::vector<std::string>& written) {
    const PrecessionFit& f = r.Fit;
    QChart* chart = NewChart("Residuals from the fitted rate (robust SD " + FmtFixed(f.Scale_deg, 0, 2) + " deg" +
                             (f.Outliers > 0 ? "; outliers beyond the scale drawn at its edge)" : ")") + Thinned(r));
    QValueAxis* x = Axis(chart, time.Name, Qt::AlignBottom);
    QValueAxis* y = Axis(chart, QStringLiteral("angle minus fitted line (deg)"), Qt::AlignLeft);
    double edge = 1;
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        if (!f.Outlier[i]) edge = std::max(edge, std::abs(f.Residual[i]));
    y->setRange(-edge * 1.2, edge * 1.2);
    y->applyNiceNumbers();

    QScatterSeries* swings = Dots(QStringLiteral("swings"), QColor(30, 90, 200), 5);
    QScatterSeries* outliers = Dots(QStringLiteral("outliers"), QColor(220, 30, 30), 8, QScatterSeries::MarkerShapeRectangle);
    for (std::size_t i = 0; i < r.Swings.size(); i += Step(r))
        (f.Outlier[i] ? outliers : swings)->append(time.At(r.Swings[i].Time), std::clamp(f.Residual[i], y->min(), y->max()));
    QLineSeries* zero = Line(QStringLiteral("fit"), QColor(20, 140, 60), Qt::SolidLine, 1);
    zero->append(time.At(r.Swings.front().Time), 0);
    zero->append(time.At(r.Swings.back().Time), 0);
    Attach(chart, zero, x, y);
    Attach(chart, swings, x, y);
    if (outliers->count() > 0)
        Attach(chart, outliers, x, y);
    else
        delete outliers;
    TimeRange(x, time, r);
    Save(chart, base, written);
}

void EllipsePlot(const ReportResult& r, const TimeAxis& time, const std::string& base,
                 std::vector<std::string>& written) {
    QChart* chart = NewChart("Amplitude from the rim pass and short semi-axis" + Thinned(r));
    QValueAxis* x = Axis(chart, time.Name, Qt::AlignBottom);
    QValueAxis* left = Axis(chart, QStringLiteral("amplitude (mm)"), Qt::AlignLeft);
    QValueAxis* right = Axis(chart, QStringLiteral("short semi-axis (mm, + counterclockwise)"), Qt::AlignRight);
    QScatterSeries* amplitude = Dots(QStringLiteral("amplitude"), QColor(30, 90, 200), 5);
    QScatterSeries* shortAxis = Dots(QStringLiteral("short semi-axis"), QColor(200, 60, 20), 5,
                                     QScatterSeries::MarkerShapeRectangle);
    double aLow = INFINITY, aHigh = -INFINITY, sLow = INFINITY, sHigh = -INFINITY;
    for (std::size_t i = 0; i < r.Swings.size(); i += Step(r)) {
        const SwingEntry& s = r.Swings[i];
        if (s.Amplitude_mm > 0) {
            amplitude->append(time.At(s.Time), s.Amplitude_mm);
            aLow = std::min(aLow, s.Amplitude_mm);
            aHigh = std::max(aHigh, s.Amplitude_mm);
        }
        if (std::isfinite(s.Short_mm)) {
            shortAxis->append(time.At(s.Time), s.Short_mm);
            sLow = std::min(sLow, s.Short_mm);
            sHigh = std::max(sHigh, s.Short_mm);
        }
    }
    Attach(chart, amplitude, x, left);
    Attach(chart, shortAxis, x, right);
    TimeRange(x, time, r);
    if (amplitude->count() > 0) Range(left, aLow, aHigh);
    if (shortAxis->count() > 0) Range(right, std::min(sLow, 0.0), std::max(sHigh, 0.0));
    Save(chart, base, written);
}

}  // namespace

std::vector<std::string> WriteReportPlots(const ReportResult& result, const std::string& dir) {
    std::vector<std::string> written;
    const std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    const TimeAxis time(result);
    AnglePlot(result, time, folder + "report-angle", written);
    ResidualPlot(result, time, folder + "report-residuals", written);
    EllipsePlot(result, time, folder + "report-ellipse", written);
    return written;
}
