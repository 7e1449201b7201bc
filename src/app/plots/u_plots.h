// What the precession report's plots and the Precession window draw alike,
// with Qt Charts: the colours and pens, the rate texts, the look of a
// chart, the UTC time axis and the value axis with round ticks, and the
// angle plot's points and lines (the unwrapped angle of each swing, the
// fitted line, Foucault's and Foucault + Airy's through the fitted line in
// the middle of each group). Needs a QApplication.
#pragma once

#include "report/u_report_summary.h"

#include <QCategoryAxis>
#include <QChart>
#include <QColor>
#include <QFont>
#include <QLineSeries>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

namespace plot {

inline QString Text(const std::string& s) { return QString::fromStdString(s); }

inline const QString Degree = QString::fromUtf8("\u00b0");
inline const QString PlusMinus = QString::fromUtf8("\u00b1");

// The colours of the swings, of the swings that weigh nothing in the fit
// and of those left out, of the lines, and of the short semi-axis.
inline const QColor SwingColour(40, 90, 180), OutlierColour(215, 40, 30), LeftOutColour(150, 150, 150);
inline const QColor FitColour(0, 125, 60), FoucaultColour(235, 125, 0), AiryColour(130, 40, 170);
inline const QColor ShortColour(200, 60, 20);

// "-10.628 ± 0.004 °/h", "-11.178 °/h".
QString RateText(double rate, std::optional<double> error, int decimals);

// The rates a plot draws lines for: the fit, Foucault's, and Foucault +
// Airy's, with their legend names ("fit -10.63 ± 0.04 °/h"); empty where
// there is no such rate.
struct RateNames {
    QString Fit, Foucault, Airy;
};
RateNames NamesOf(const ReportResult& r);

// The one font family of the charts, a sans serif that a browser finds
// (an SVG names it; Qt's own "Sans Serif" is no family a browser knows).
inline const QString FontFamily = QStringLiteral("DejaVu Sans");
QFont PlotFont(QFont font);

QPen Pen(const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine);
// The expected lines, told apart where they meet: Foucault's dashes and
// Foucault + Airy's fill each other's gaps.
QPen FoucaultPen();
QPen AiryPen();

QLineSeries* Line(const QString& name, const QPen& pen);
void Attach(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, QAbstractAxis* y);
// Only the first of several series of one kind shows in the legend.
void HideFromLegend(QChart* chart, QAbstractSeries* series);

// A chart with a bold title a third larger, square corners, a clear
// background and the legend below, over Area.
QChart* NewChart(const QString& title, QRectF area);

// The time axis: seconds since Base, labelled with UTC dates and times at
// round times. LabelTimeAxis sets the range and the labels of an axis made
// before; it leaves an axis alone that has them already.
QCategoryAxis* TimeAxis(QChart* chart, double base, double start, double end);
void LabelTimeAxis(QCategoryAxis* axis, double base, double start, double end);
// The same with the date said once: the labels give the time of day (or
// the month and day, for steps of days), and the dates the axis covers
// come back ("2026-12-18", "2026-12-18 to 2026-12-19") for its title.
QString LabelTimeAxisDateOnce(QCategoryAxis* axis, double base, double start, double end);
// A value axis from Low to High (padded), ticks at round steps labelled as
// plain numbers ("-10000", "0.05", never "-1e+04" or "-0.00").
QCategoryAxis* ValueAxis(QChart* chart, const QString& title, double low, double high, int ticks = 6);
void LabelValueAxis(QCategoryAxis* axis, double low, double high, int ticks = 6);

// The times a plot of the result covers: the fitted swings and those left
// out; times are drawn as seconds since Base.
struct PlotSpan {
    double Base = 0, Start = 0, End = 0;
};
PlotSpan SpanOf(const ReportResult& r);
// The group of the fitted swing nearest in time, for a swing left out.
int NearestGroup(const ReportResult& r, double t);
// The first and last time of each group.
std::vector<std::pair<double, double>> GroupTimes(const ReportResult& r);

// The angle plot's points: every fitted swing's unwrapped angle (a swing
// or an outlier), then every swing left out on the half turn nearest the
// fitted line; at seconds since Base.
enum class AngleKind { Swing, Outlier, LeftOut };
void ForEachAngle(const ReportResult& r, double base, const std::function<void(AngleKind, double, double)>& add);

// A straight line per group, drawn over the swings.
enum class StrokeKind { Fit, Foucault, Airy };
struct Stroke {
    StrokeKind Kind = StrokeKind::Fit;
    QString Name;
    QPen Pen;
    std::vector<std::pair<QPointF, QPointF>> Pieces;
};
// The angle plot's lines: the fitted one (FitWidth wide), Foucault's when
// the latitude is known, and Foucault + Airy's when the length is too; each
// a piece per group, through the fitted line in the middle of the group,
// at seconds since Base.
std::vector<Stroke> AngleStrokes(const ReportResult& r, double base, qreal fitWidth);
// The rates as levels from X0 to X1, for the rate day by day: the fitted
// one, Foucault's and Foucault + Airy's where known.
std::vector<Stroke> RateLevels(const ReportResult& r, double x0, double x1);

}  // namespace plot

}  // namespace vantorel
