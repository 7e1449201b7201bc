// The precession report's plots, drawn with Qt Charts and written as PNG
// and SVG: the unwrapped angle with the fitted line, Foucault's and
// Foucault + Airy's; the residuals with the expected lines beside the
// fitted one; the amplitude and the short axis in two panels; and, for more
// than a day, the rate day by day. Times on UTC date axes. Needs a
// QApplication (any platform, offscreen will do).
#pragma once

#include "report/u_report_summary.h"

#include <string>
#include <vector>

namespace vantorel {

// The size of every plot, in pixels (PNG) and user units (SVG).
inline constexpr int PlotWidth = 1200;
inline constexpr int PlotHeight = 700;
// Up to this many swings of a kind are drawn as dots; more as the least and
// the greatest value in each of PlotColumns columns.
inline constexpr std::size_t MostDots = 2400;
inline constexpr int PlotColumns = 1200;

// Writes report-angle, report-residuals, report-ellipse and, when the span
// is longer than a day, report-daily, each as .png and .svg, and
// report-daily.csv, into Dir (which must exist); returns the paths written.
// Each file is written whole or not at all, and replaces a symbolic link
// planted in its place rather than following it. Raises ReportError naming
// a file that cannot be written.
std::vector<std::string> WriteReportPlots(const ReportResult& result, const std::string& dir);

}  // namespace vantorel
