// The precession report from loaded data logs: the swings of the fit span,
// the fitted rate, what Foucault and Airy expect, and the summary table as
// text. No Qt.
#pragma once

#include "u_precession.h"
#include "u_report_data.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReportOptions {
    std::optional<double> Latitude_deg;  // north positive
    std::optional<double> Length_m;      // of the pendulum
    std::optional<double> From, To;      // the fit span, seconds (see CivilTime)
    FitOptions Fit;
};

struct ReportResult {
    // All swings with an angle in the files.
    double FirstTime = 0, LastTime = 0;
    int Gaps = 0;             // longer than Fit.MaxGap_s
    double GapTime_s = 0;     // those gaps together
    // The fit span.
    std::vector<SwingEntry> Swings;  // with an angle, within --from/--to
    std::int64_t OutsideSpan = 0;
    std::int64_t Unreadable = 0;     // lines within the span or without a readable stamp
    std::int64_t NoAngle = 0;        // entries within the span
    PrecessionFit Fit;
    double MedianLong_mm = 0;        // NaN when no swing reached the rim coil
    double MedianShort_mm = 0;       // NaN when no short axis was logged
    std::optional<double> Foucault_DegPerHour;
    std::optional<double> Airy_DegPerHour;
    std::optional<double> Expected_DegPerHour;  // Foucault, plus Airy when known
    // Plain sentences where the measurement disagrees with the expected
    // rate by more than the standard error allows.
    std::vector<std::string> Disagreements;
};

// The measured rate disagrees with the expected one beyond this many
// standard errors.
inline constexpr double DisagreeSigmas = 3;

// Raises ReportError when no swing in the span has an angle, or too few to
// fit a rate.
ReportResult AnalyseLogs(const LogData& data, const ReportOptions& options);

// The summary table, then one line for each disagreement. Extra rows (the
// plots written, say) go before the disagreements.
std::string FormatSummary(const LogData& data, const ReportResult& result, const ReportOptions& options,
                          const std::vector<std::pair<std::string, std::string>>& extraRows = {});

// A signed rate with the decimals the standard error calls for: "+3.52",
// "-668.42".
std::string FormatRate(double rate, int decimals);
// Decimals that show two significant digits of a standard error (2..6).
int RateDecimals(double stdError);

// Input above this size shows a progress bar while it is read (some 50,000
// lines of about 110 bytes).
inline constexpr std::uint64_t ProgressThresholdBytes = 5'500'000;
// "[##########----------]  50 %  2.8 of 5.5 MB" in Width characters of bar.
std::string ProgressBar(std::uint64_t done, std::uint64_t total, int width = 40);
