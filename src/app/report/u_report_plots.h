// The precession report's plots, drawn with Qt Charts and written as PNG
// and SVG: the angle less Foucault's line, with the fitted line and
// Foucault + Airy's and the bands of their errors; the residuals with the
// expected lines beside the fitted one; the amplitude and the short axis in
// two panels, with the short axis's running mean beside the mean Airy's
// rate takes; and, for more than a day, the rate day by day, partial days
// marked, with the chi-square of the day rates against the fit. Over many
// swings, means of columns with their errors instead of every swing. Times
// on UTC axes that say the date once. Needs a QApplication (any platform,
// offscreen will do).
#pragma once

#include "report/u_report_summary.h"

#include <string>
#include <vector>

namespace vantorel {

// The size of every plot, in pixels (PNG) and user units (SVG).
inline constexpr int PlotWidth = 1200;
inline constexpr int PlotHeight = 700;
// Up to this many swings of a kind are drawn as dots; more as the mean of
// each of MeanColumns columns, with its standard error.
inline constexpr std::size_t MostDots = 2400;
inline constexpr int MeanColumns = 240;

// Writes report-angle, report-residuals, report-ellipse and, when the span
// is longer than a day, report-daily, each as .png and .svg, and
// report-daily.csv, into Dir (which must exist); returns the paths written.
// Each file is written whole or not at all, and replaces a symbolic link
// planted in its place rather than following it. Raises ReportError naming
// a file that cannot be written.
std::vector<std::string> WriteReportPlots(const ReportResult& result, const std::string& dir);

}  // namespace vantorel
