// The precession report's plots, drawn with Qt Charts and written as PNG
// and SVG: the unwrapped angle with the fitted and Foucault's lines, the
// residuals, the amplitude and the short axis, all against time. Needs a
// QApplication (any platform, offscreen will do).
#pragma once

#include "u_report_summary.h"

#include <string>
#include <vector>

// The size of every plot, in pixels (PNG) and user units (SVG).
inline constexpr int PlotWidth = 1200;
inline constexpr int PlotHeight = 700;
// More swings than this are thinned out on the plots (the fit takes all).
inline constexpr std::size_t PlottedSwings = 8000;

// Writes report-angle, report-residuals and report-ellipse, each as .png and
// .svg, into Dir (which must exist); returns the paths written. Raises
// ReportError naming a file that cannot be written.
std::vector<std::string> WriteReportPlots(const ReportResult& result, const std::string& dir);
