#include "u_report_summary.h"

#include "u_numstrings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool InSpan(double t, const ReportOptions& o) {
    return (!o.From || t >= *o.From) && (!o.To || t <= *o.To);
}

std::string Plural(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Fixed(double v, int decimals) { return FmtFixed(v, 0, decimals); }

std::string Row(const std::string& label, const std::string& value) {
    std::string row = "  " + label;
    row.append(label.size() < 18 ? 18 - label.size() : 1, ' ');
    return row + value + "\n";
}

std::string Seen(double rate) {
    const std::string sense = SenseOf(rate);
    return sense == "none" ? "no turn" : sense + " seen from above";
}

std::string FileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int RateDecimals(double stdError) {
    if (!(stdError > 0) || !std::isfinite(stdError)) return 2;
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(stdError))), 2, 6);
}

std::string FormatRate(double rate, int decimals) {
    const std::string text = Fixed(rate, decimals);
    return rate >= 0 && text.front() != '-' ? "+" + text : text;
}

ReportResult AnalyseLogs(const LogData& data, const ReportOptions& o) {
    if (data.Swings.empty()) throw ReportError("no swing with a precession angle in the files");
    ReportResult r;
    r.FirstTime = data.Swings.front().Time;
    r.LastTime = data.Swings.back().Time;
    for (std::size_t i = 1; i < data.Swings.size(); ++i) {
        const double gap = data.Swings[i].Time - data.Swings[i - 1].Time;
        if (gap > o.Fit.MaxGap_s) {
            ++r.Gaps;
            r.GapTime_s += gap;
        }
    }
    for (const SwingEntry& s : data.Swings) {
        if (InSpan(s.Time, o))
            r.Swings.push_back(s);
        else
            ++r.OutsideSpan;
    }
    for (double t : data.NoAngleTimes) r.NoAngle += InSpan(t, o);
    for (double t : data.UnreadableTimes) r.Unreadable += std::isnan(t) || InSpan(t, o);
    if (r.Swings.empty())
        throw ReportError("no swing with a precession angle between " + (o.From ? FormatTime(*o.From) : "the start") +
                          " and " + (o.To ? FormatTime(*o.To) : "the end") + " (the files run from " +
                          FormatTime(r.FirstTime) + " to " + FormatTime(r.LastTime) + ")");

    std::vector<double> t, angle, longAxis, shortAxis;
    for (const SwingEntry& s : r.Swings) {
        t.push_back(s.Time);
        angle.push_back(s.Angle_deg);
        if (s.Amplitude_mm > 0) longAxis.push_back(s.Amplitude_mm);
        if (std::isfinite(s.Short_mm)) shortAxis.push_back(s.Short_mm);
    }
    r.Fit = FitPrecession(t, angle, o.Fit);
    r.MedianLong_mm = longAxis.empty() ? NaN : Median(longAxis);
    r.MedianShort_mm = shortAxis.empty() ? NaN : Median(shortAxis);

    if (o.Latitude_deg) r.Foucault_DegPerHour = FoucaultRate_DegPerHour(*o.Latitude_deg);
    if (o.Length_m && std::isfinite(r.MedianLong_mm) && std::isfinite(r.MedianShort_mm))
        r.Airy_DegPerHour = AiryRate_DegPerHour(r.MedianLong_mm, r.MedianShort_mm, *o.Length_m);
    if (r.Foucault_DegPerHour) r.Expected_DegPerHour = *r.Foucault_DegPerHour + r.Airy_DegPerHour.value_or(0.0);

    if (r.Expected_DegPerHour) {
        const double measured = r.Fit.Rate_DegPerHour, se = r.Fit.StdError_DegPerHour;
        const double expected = *r.Expected_DegPerHour;
        const int d = RateDecimals(se);
        const std::string what = r.Airy_DegPerHour ? "Foucault + Airy" : "Foucault";
        if (expected != 0 && std::signbit(measured) != std::signbit(expected) &&
            std::abs(measured) > DisagreeSigmas * se)
            r.Disagreements.push_back("The sense disagrees: the swing turns " + SenseOf(measured) + ", " + what +
                                      " expects " + SenseOf(expected) + " (seen from above).");
        const double apart = std::abs(measured - expected) / se;
        if (!(apart <= DisagreeSigmas))
            r.Disagreements.push_back("The rate disagrees: measured " + FormatRate(measured, d) + " deg/h, " + what +
                                      " expects " + FormatRate(expected, d) + " deg/h, " +
                                      (std::isfinite(apart) ? Fixed(apart, 1) : std::string("infinitely many")) +
                                      " standard errors apart (more than " + Fixed(DisagreeSigmas, 0) + ").");
    }
    return r;
}

std::string FormatSummary(const LogData& data, const ReportResult& r, const ReportOptions& o,
                          const std::vector<std::pair<std::string, std::string>>& extraRows) {
    const PrecessionFit& f = r.Fit;
    const int d = RateDecimals(f.StdError_DegPerHour);
    std::string s = "Precession report\n";

    std::string files = std::to_string(data.Files.size()) + " (";
    for (std::size_t i = 0; i < data.Files.size(); ++i) {
        if (i == 3) {
            files += ", ...";
            break;
        }
        files += (i ? ", " : "") + FileName(data.Files[i]);
    }
    s += Row("files", files + ")");
    std::string span = FormatTime(r.FirstTime) + " .. " + FormatTime(r.LastTime) + " (" +
                       FormatDuration(r.LastTime - r.FirstTime) + ")";
    if (r.Gaps > 0)
        span += ", " + Plural(r.Gaps, "gap", "gaps") + " over " + FormatDuration(o.Fit.MaxGap_s) + " (" +
                FormatDuration(r.GapTime_s) + " in all)";
    s += Row("span covered", span);
    const double first = r.Swings.front().Time, last = r.Swings.back().Time;
    s += Row("fit span", FormatTime(first) + " .. " + FormatTime(last) + " (" + FormatDuration(last - first) + ")");

    const std::int64_t used = static_cast<std::int64_t>(r.Swings.size()) - f.Outliers;
    s += Row("swings used", std::to_string(used));
    const std::int64_t rejected = r.Unreadable + r.NoAngle + f.Outliers;
    s += Row("swings rejected", std::to_string(rejected) + " (" + Plural(r.Unreadable, "unreadable line", "unreadable lines") +
                                    ", " + Plural(r.NoAngle, "entry", "entries") + " without an angle, " +
                                    Plural(f.Outliers, "outlier", "outliers") + ")");
    if (r.OutsideSpan > 0 || data.Duplicates > 0)
        s += Row("not counted", Plural(r.OutsideSpan, "swing", "swings") + " outside --from/--to, " +
                                    Plural(data.Duplicates, "duplicate", "duplicates"));

    s += Row("measured rate", FormatRate(f.Rate_DegPerHour, d) + " +/- " + Fixed(f.StdError_DegPerHour, d) +
                                  " deg/h, " + Seen(f.Rate_DegPerHour));
    const auto difference = [&](double expected) {
        if (expected == 0) return std::string("n/a (nothing expected)");
        return FormatRate(100 * (f.Rate_DegPerHour - expected) / std::abs(expected), 1) + " %";
    };
    if (r.Foucault_DegPerHour) {
        const double fr = *r.Foucault_DegPerHour;
        s += Row("Foucault's rate", FormatRate(fr, d) + " deg/h, " + Seen(fr) + " (" + Fixed(EarthTurn_DegPerHour, 3) +
                                        " deg/h x sin " + Fixed(*o.Latitude_deg, 3) + " deg)");
        s += Row("difference", difference(fr) + " of Foucault's rate");
    } else {
        s += Row("Foucault's rate", "not computed: give --latitude");
    }
    if (r.Airy_DegPerHour) {
        const double ar = *r.Airy_DegPerHour;
        s += Row("Airy's rate", FormatRate(ar, d) + " deg/h, " + Seen(ar) + " (3/8 w a b / L^2: a " +
                                    Fixed(r.MedianLong_mm, 1) + " mm, b " + FormatRate(r.MedianShort_mm, 1) +
                                    " mm, medians; L " + Fixed(*o.Length_m, 3) + " m)");
    } else if (!o.Length_m) {
        s += Row("Airy's rate", "not computed: give --length");
    } else {
        s += Row("Airy's rate", "not computed: no swing logged " +
                                    std::string(std::isfinite(r.MedianLong_mm) ? "a short axis" : "an amplitude"));
    }
    if (r.Foucault_DegPerHour && r.Airy_DegPerHour) {
        const double e = *r.Expected_DegPerHour;
        s += Row("Foucault + Airy", FormatRate(e, d) + " deg/h, " + Seen(e));
        s += Row("difference", difference(e) + " of Foucault + Airy");
    }
    if (r.Expected_DegPerHour) {
        const double apart = std::abs(f.Rate_DegPerHour - *r.Expected_DegPerHour) / f.StdError_DegPerHour;
        s += Row("agreement", std::isfinite(apart) ? Fixed(apart, 1) + " standard errors apart"
                                                   : std::string("no scatter to judge by"));
    }
    std::string fit = "robust SD " + Fixed(f.Scale_deg, 2) + " deg, neighbour correlation " +
                      Fixed(f.Autocorrelation, 2) + " (standard error x " + Fixed(std::sqrt(f.VarianceGrowth), 2) +
                      " for it)";
    if (f.Groups > 1) fit += ", " + std::to_string(f.Groups) + " groups of unknown half turns to each other";
    if (f.HalfTurned > 0) fit += ", " + Plural(f.HalfTurned, "swing", "swings") + " read a half turn round";
    s += Row("scatter", fit);
    for (const auto& [label, value] : extraRows) s += Row(label, value);
    for (const std::string& line : r.Disagreements) s += line + "\n";
    return s;
}

std::string ProgressBar(std::uint64_t done, std::uint64_t total, int width) {
    const double part = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
    const int filled = static_cast<int>(part * width);
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    bar += FmtInt(static_cast<std::int64_t>(part * 100), 3) + " %  " +
           Fixed(static_cast<double>(done) / 1e6, 1) + " of " + Fixed(static_cast<double>(total) / 1e6, 1) + " MB";
    return bar;
}
