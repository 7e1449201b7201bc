#include "report/u_precession.h"

#include "report/u_large_memory.h"
#include "report/u_median.h"
#include "report/u_rate_error.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vantorel {
namespace {

constexpr double Degrees = 180.0 / std::numbers::pi;
constexpr double Infinity = std::numeric_limits<double>::infinity();

double Tukey(double u, double c) {
    const double q = u / c;
    return std::abs(q) < 1 ? (1 - q * q) * (1 - q * q) : 0.0;
}

// At most this many values go into a median taken to start the fit; more
// are sampled evenly.
constexpr std::size_t StartSample = 1'000'000;

// The swings as the line fit sees them: time from T0, the unwrapped angle,
// and groups that are runs of neighbouring swings.
// A fit may look at every Stride-th swing only, to find its way quickly
// before it takes all.
struct Points {
    std::span<const SwingEntry> Swings;
    const std::vector<double>& Y;
    double T0;
    std::vector<std::size_t> GroupStart;  // the first swing of each group, then the number of swings
    std::size_t Stride = 1;

    double X(std::size_t i) const { return Swings[i].Time - T0; }
    std::size_t Groups() const { return GroupStart.size() - 1; }
    std::size_t Size() const { return Y.size(); }
};

// Above this many swings a fit first finds its line on every n-th swing,
// some SampleSize of them, and starts all of them from there.
constexpr std::size_t SampleSize = 100'000;

struct Line {
    double Slope = 0;  // degrees per second
    std::vector<double> Offset;
    double Scale = 0;
    double StdError = Infinity;  // degrees per second, without the correlation of neighbours

    double Residual(const Points& p, std::size_t g, std::size_t i) const { return p.Y[i] - Offset[g] - Slope * p.X(i); }
};

// The robust scale of the residuals, never below the rounding's: the
// median of their sizes, each as a float, counted rather than held.
class ResidualScale {
public:
    double operator()(const Points& p, const Line& line, double floorScale) {
        const double median = median_([&](auto take) {
            for (std::size_t g = 0; g < p.Groups(); ++g)
                for (std::size_t i = p.GroupStart[g]; i < p.GroupStart[g + 1]; i += p.Stride)
                    take(static_cast<float>(std::abs(line.Residual(p, g, i))));
        });
        return std::isnan(median) ? floorScale : std::max(1.4826 * median, floorScale);
    }

private:
    SizeMedian median_;
};

// Robust start: the median slope of pairs half a group apart, then the
// median offset of each group.
bool StartLine(const Points& p, Line& line) {
    std::size_t pairs = 0;
    for (std::size_t g = 0; g < p.Groups(); ++g) {
        const std::size_t m = p.GroupStart[g + 1] - p.GroupStart[g];
        pairs += m - m / 2;
    }
    const std::size_t stride = std::max<std::size_t>(p.Stride, pairs / StartSample);
    std::vector<double> slopes;
    for (std::size_t g = 0; g < p.Groups(); ++g) {
        const std::size_t b = p.GroupStart[g], e = p.GroupStart[g + 1], h = (e - b) / 2;
        for (std::size_t j = b; h > 0 && j + h < e; j += stride) {
            const double dx = p.X(j + h) - p.X(j);
            if (dx > 0) slopes.push_back((p.Y[j + h] - p.Y[j]) / dx);
        }
    }
    if (slopes.empty()) return false;
    line.Slope = Median(std::move(slopes));
    line.Offset.assign(p.Groups(), 0.0);
    for (std::size_t g = 0; g < p.Groups(); ++g) {
        const std::size_t b = p.GroupStart[g], e = p.GroupStart[g + 1];
        const std::size_t step = std::max<std::size_t>(p.Stride, (e - b) / StartSample);
        std::vector<double> rest;
        for (std::size_t i = b; i < e; i += step) rest.push_back(p.Y[i] - line.Slope * p.X(i));
        line.Offset[g] = Median(std::move(rest));
    }
    return true;
}

// Tukey-biweight regression with one slope and an offset per group,
// iteratively reweighted from a robust start. Each step fits the weighted
// residuals with a change of slope and of each offset, so that no sum is
// taken of large numbers that nearly cancel.
//
// Without a start, a fit of many swings starts from the line that every
// n-th of them gives.
// Statistics: the standard error (residuals taken as independent) is wanted.
Line FitLine(const Points& p, const FitOptions& o, double floorScale, ResidualScale& scaleOf,
             const Line* start = nullptr, bool statistics = true) {
    Line line;
    if (start) {
        line = *start;
    } else if (p.Size() / p.Stride > 4 * SampleSize) {
        Points sample = p;
        sample.Stride = p.Size() / SampleSize;
        line = FitLine(sample, o, floorScale, scaleOf, nullptr, false);
        if (line.Offset.empty()) return line;
    } else if (!StartLine(p, line)) {
        return line;
    }
    const std::size_t groups = p.Groups();
    bool scaleSettled = false;
    for (int iteration = 0; iteration < 300; ++iteration) {
        if (!scaleSettled) {
            const double scale = scaleOf(p, line, floorScale);
            scaleSettled = std::abs(scale - line.Scale) <= 1e-4 * scale;
            line.Scale = scale;
        }
        std::vector<double> w(groups), sx(groups), sr(groups), sxx(groups), sxr(groups);
        for (std::size_t g = 0; g < groups; ++g) {
            const double x0 = p.X(p.GroupStart[g]);
            // A group's sums kept here while its swings are added.
            double gw = 0, gx = 0, gr = 0, gxx = 0, gxr = 0;
            for (std::size_t i = p.GroupStart[g]; i < p.GroupStart[g + 1]; i += p.Stride) {
                const double r = line.Residual(p, g, i);
                const double weight = Tukey(r / line.Scale, o.TukeyC);
                if (weight <= 0) continue;
                const double dx = p.X(i) - x0;
                gw += weight;
                gx += weight * dx;
                gr += weight * r;
                gxx += weight * dx * dx;
                gxr += weight * dx * r;
            }
            w[g] = gw;
            sx[g] = gx;
            sr[g] = gr;
            sxx[g] = gxx;
            sxr[g] = gxr;
        }
        double num = 0, den = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            if (w[g] <= 0) continue;
            num += sxr[g] - sx[g] * sr[g] / w[g];
            den += sxx[g] - sx[g] * sx[g] / w[g];
        }
        if (!(den > 0)) return line;
        const double delta = num / den;
        double change = 0;
        line.Slope += delta;
        for (std::size_t g = 0; g < groups; ++g) {
            const double x0 = p.X(p.GroupStart[g]);
            const double span = p.X(p.GroupStart[g + 1] - 1) - x0;
            // A group that is all outliers keeps its offset.
            const double a = w[g] > 0 ? (sr[g] - delta * sx[g]) / w[g] : -delta * span / 2;
            line.Offset[g] += a - delta * x0;
            change = std::max({change, std::abs(a), std::abs(a + delta * span)});
        }
        if (change < 1e-7 && scaleSettled) break;
    }
    if (!statistics) return line;

    // Standard error of the slope of an M-estimate, the residuals taken as
    // independent (the fit's own check that it has one; the error it
    // reports allows for their correlation, u_rate_error):
    // s² · [Σψ(u)² / (n-p)] / [Σψ'(u) / n]² / Σ(x - x̄_group)².
    const double params = 1.0 + static_cast<double>(groups);
    double n = 0, sxx = 0, psi2 = 0, dpsi = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t b = p.GroupStart[g], e = p.GroupStart[g + 1];
        const double x0 = p.X(b);
        double sum = 0, all = 0;
        for (std::size_t i = b; i < e; i += p.Stride) {
            all += 1;
            sum += p.X(i) - x0;
        }
        n += all;
        const double mean = x0 + sum / all;
        for (std::size_t i = b; i < e; i += p.Stride) {
            const double dx = p.X(i) - mean;
            sxx += dx * dx;
            const double u = line.Residual(p, g, i) / line.Scale;
            const double q = u / o.TukeyC;
            if (std::abs(q) < 1) {
                psi2 += std::pow(u * (1 - q * q) * (1 - q * q), 2);
                dpsi += (1 - q * q) * (1 - 5 * q * q);
            }
        }
    }
    if (n > params && sxx > 0 && dpsi > 0) {
        const double meanDpsi = dpsi / n;
        line.StdError = line.Scale * std::sqrt(psi2 / (n - params)) / meanDpsi / std::sqrt(sxx);
    }
    return line;
}

// The standard error of a line through the points, its groups numbered
// per stretch.
RateError ErrorOf(const Points& p, const Line& line, const std::vector<std::size_t>& segmentStart,
                  const std::vector<int>& groupOfSegment, const FitOptions& o) {
    RateErrorInput in;
    in.Swings = p.Swings;
    in.Angle = p.Y;
    in.T0 = p.T0;
    in.Slope = line.Slope;
    in.Offset = line.Offset;
    in.SegmentStart = segmentStart;
    in.GroupOfSegment = groupOfSegment;
    in.Scale = line.Scale;
    in.TukeyC = o.TukeyC;
    in.DefaultWeight = o.AverageWeight;
    in.Resolution = o.Resolution_deg;
    in.PreciseResolution = o.PreciseResolution_deg;
    return EstimateRateError(in);
}

bool HalfTurnedFrom(double unwrapped, double logged) {
    return (std::llround((unwrapped - logged) / 180.0) & 1) != 0;
}

}  // namespace

double FoucaultRate_DegPerHour(double latitude_deg) {
    return -EarthTurn_DegPerHour * std::sin(latitude_deg / Degrees);
}

double AiryRate_DegPerHour(double long_mm, double short_mm, double length_m) {
    const double omega = std::sqrt(Gravity_m_s2 / length_m);
    const double a = long_mm / 1000.0, b = short_mm / 1000.0;
    return 3.0 / 8.0 * omega * a * b / (length_m * length_m) * Degrees * 3600.0;
}

std::string SenseOf(double rate) {
    if (rate > 0) return "counterclockwise";
    if (rate < 0) return "clockwise";
    return "none";
}

double Median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return (lower + upper) / 2;
}

double NearestTurn(double angle, double reference, double period) {
    return angle + period * std::round((reference - angle) / period);
}

int PrecessionFit::SegmentOf(std::size_t swing) const {
    const auto after = std::upper_bound(SegmentStart.begin(), SegmentStart.end() - 1, swing);
    return static_cast<int>(after - SegmentStart.begin()) - 1;
}

PrecessionFit FitPrecession(const std::vector<double>& time_s, const std::vector<double>& angle_deg,
                            const FitOptions& o) {
    if (angle_deg.size() != time_s.size()) throw ReportError("precession fit: as many times as angles are needed");
    std::vector<SwingEntry> swings(time_s.size());
    for (std::size_t i = 0; i < swings.size(); ++i) {
        swings[i].Time = time_s[i];
        swings[i].Angle_deg = static_cast<float>(angle_deg[i]);
    }
    return FitPrecession(swings, o);
}

PrecessionFit FitPrecession(std::span<const SwingEntry> swings, const FitOptions& o) {
    const std::size_t n = swings.size();
    if (n < 3) throw ReportError("only " + std::to_string(n) + " swings with an angle: a rate needs at least 3");

    PrecessionFit fit;
    fit.T0 = swings.front().Time;
    const auto angle = [&](std::size_t i) { return static_cast<double>(swings[i].Angle_deg); };

    // Stretches without a gap, each unwrapped in half turns against the
    // median of the swings before.
    fit.SegmentStart = {0};
    for (std::size_t i = 1; i < n; ++i)
        if (swings[i].Time - swings[i - 1].Time > o.MaxGap_s) fit.SegmentStart.push_back(i);
    fit.SegmentStart.push_back(n);
    fit.Segments = static_cast<int>(fit.SegmentStart.size()) - 1;
    ReserveLarge(fit.Unwrapped, n);
    fit.Unwrapped.assign(n, 0.0);
    const std::size_t reference = static_cast<std::size_t>(std::clamp(o.ReferenceSwings, 1, 16));
    for (int s = 0; s < fit.Segments; ++s) {
        const std::size_t b = fit.SegmentStart[static_cast<std::size_t>(s)];
        const std::size_t e = fit.SegmentStart[static_cast<std::size_t>(s) + 1];
        for (std::size_t i = b; i < e; ++i) {
            const std::size_t recent = std::min(i - b, reference);
            const double ref = recent == 0 ? angle(i) : SmallMedian(&fit.Unwrapped[i - recent], recent);
            fit.Unwrapped[i] = NearestTurn(angle(i), ref, 180.0);
        }
        // Most swings of a stretch keep the direction they were logged with.
        std::size_t turned = 0;
        double mean = 0;
        for (std::size_t i = b; i < e; ++i) {
            turned += HalfTurnedFrom(fit.Unwrapped[i], angle(i));
            mean += fit.Unwrapped[i] / static_cast<double>(e - b);
        }
        if (2 * turned > e - b)
            for (std::size_t i = b; i < e; ++i) fit.Unwrapped[i] += mean > 0 ? -180.0 : 180.0;
    }

    // The robust scale is never taken below the rounding error of the
    // angles, nor the standard error below the rounding's share.
    double steps = 0;
    for (const SwingEntry& s : swings) {
        const double step = s.IsPrecise() ? o.PreciseResolution_deg : o.Resolution_deg;
        steps += step * step;
    }
    const double floorScale = std::sqrt(steps / static_cast<double>(n) / 12.0);

    // Every stretch with its own offset first; then a stretch joins the
    // group before it when the line of that group tells its half turns for
    // certain.
    ResidualScale scaleOf;
    std::vector<int> groupOfSegment(static_cast<std::size_t>(fit.Segments));
    for (int s = 0; s < fit.Segments; ++s) groupOfSegment[static_cast<std::size_t>(s)] = s;
    Points points{swings, fit.Unwrapped, fit.T0, fit.SegmentStart};
    // With many swings and several stretches, which stretches join is told
    // from every n-th swing: far apart, they are not correlated, and their
    // standard error is larger than all swings', so no less certain.
    const bool sampled = fit.Segments > 1 && n > 4 * SampleSize;
    Points first = points;
    if (sampled) first.Stride = n / SampleSize;
    Line line = FitLine(first, o, floorScale, scaleOf);
    if (!std::isfinite(line.StdError) || line.Offset.empty())
        throw ReportError("the swings give no rate: too few of them within " + FormatDuration(o.MaxGap_s) +
                          " of each other");
    if (fit.Segments > 1) {
        // Each stretch its own group: how well the line tells the half
        // turns across a gap. When the line was found on every n-th swing,
        // so is its error: those swings are far enough apart that the
        // running average did not make them alike.
        std::vector<SwingEntry> sampleSwings;
        std::vector<double> sampleAngles;
        std::vector<std::size_t> sampleStart;
        if (sampled) {
            for (int s = 0; s < fit.Segments; ++s) {
                sampleStart.push_back(sampleSwings.size());
                for (std::size_t i = fit.SegmentStart[static_cast<std::size_t>(s)];
                     i < fit.SegmentStart[static_cast<std::size_t>(s) + 1]; i += first.Stride) {
                    sampleSwings.push_back(swings[i]);
                    sampleSwings.back().Weight_Percent = 100;
                    sampleAngles.push_back(fit.Unwrapped[i]);
                }
            }
            sampleStart.push_back(sampleSwings.size());
        }
        const RateError apart =
            sampled ? ErrorOf(Points{sampleSwings, sampleAngles, fit.T0, sampleStart}, line, sampleStart, groupOfSegment, o)
                    : ErrorOf(points, line, fit.SegmentStart, groupOfSegment, o);
        const double se = std::isfinite(apart.Variance) ? std::sqrt(apart.Variance) : line.StdError;
        int current = 0;
        double sumX = 0, count = 0;  // of the current group
        std::vector<int> segmentGroup(static_cast<std::size_t>(fit.Segments));
        for (int s = 0; s < fit.Segments; ++s) {
            const std::size_t b = fit.SegmentStart[static_cast<std::size_t>(s)];
            const std::size_t e = fit.SegmentStart[static_cast<std::size_t>(s) + 1];
            double segX = 0;
            for (std::size_t i = b; i < e; ++i) segX += points.X(i);
            const double segN = static_cast<double>(e - b);
            bool join = false;
            if (s > 0) {
                // The group's line is that of the first stretch in it.
                const double groupOffset = line.Offset[static_cast<std::size_t>(current)];
                std::vector<double> rest;
                for (std::size_t i = b; i < e; ++i)
                    rest.push_back(fit.Unwrapped[i] - line.Slope * points.X(i) - groupOffset);
                const double d = Median(std::move(rest));
                const double k = std::round(d / 180.0);
                const double left = std::abs(d - 180.0 * k);
                const double spread = se * std::abs(segX / segN - sumX / count) +
                                      line.Scale * (1 / std::sqrt(segN) + 1 / std::sqrt(count));
                if (left + o.JoinSigmas * spread < 90.0) {
                    join = true;
                    for (std::size_t i = b; i < e; ++i) fit.Unwrapped[i] -= 180.0 * k;
                }
            }
            if (!join) {
                current = s;
                sumX = 0;
                count = 0;
            }
            segmentGroup[static_cast<std::size_t>(s)] = current;
            sumX += segX;
            count += segN;
        }
        // Number the groups 0, 1, ... in time order; each is a run of
        // stretches.
        // The new fit starts from the line of each group's first stretch.
        Line start = line;
        start.Offset.clear();
        points.GroupStart.clear();
        int groups = -1;
        for (int s = 0; s < fit.Segments; ++s) {
            if (s == 0 || segmentGroup[static_cast<std::size_t>(s)] != segmentGroup[static_cast<std::size_t>(s) - 1]) {
                ++groups;
                points.GroupStart.push_back(fit.SegmentStart[static_cast<std::size_t>(s)]);
                start.Offset.push_back(line.Offset[static_cast<std::size_t>(s)]);
            }
            groupOfSegment[static_cast<std::size_t>(s)] = groups;
        }
        points.GroupStart.push_back(n);
        line = FitLine(points, o, floorScale, scaleOf, &start);
        if (!std::isfinite(line.StdError) || line.Offset.empty())
            throw ReportError("the swings give no rate with an error");
    }
    // The angles just after a Talk On stand for a little later than their
    // swings: taken back to their swings' times along the fitted line, and
    // the line fitted again (twice: the rate moves them a little).
    if (!o.LaterBy.empty()) {
        std::vector<std::pair<std::size_t, double>> later;
        for (const auto& [time, by] : o.LaterBy) {
            const auto at = std::lower_bound(swings.begin(), swings.end(), time,
                                             [](const SwingEntry& s, double t) { return s.Time < t; });
            if (at != swings.end() && at->Time == time) later.emplace_back(static_cast<std::size_t>(at - swings.begin()), by);
        }
        double applied = 0;
        for (int round = 0; round < 2 && !later.empty(); ++round) {
            for (const auto& [i, by] : later) fit.Unwrapped[i] -= (line.Slope - applied) * by;
            applied = line.Slope;
            line = FitLine(points, o, floorScale, scaleOf, &line);
            if (!std::isfinite(line.StdError) || line.Offset.empty())
                throw ReportError("the swings give no rate with an error");
        }
    }

    fit.SegmentGroup = groupOfSegment;
    fit.Groups = static_cast<int>(points.Groups());
    fit.Offset = line.Offset;
    fit.Scale_deg = line.Scale;
    fit.Outlier.assign(n, false);
    for (std::size_t g = 0; g < points.Groups(); ++g) {
        for (std::size_t i = points.GroupStart[g]; i < points.GroupStart[g + 1]; ++i) {
            const bool outlier = Tukey(line.Residual(points, g, i) / line.Scale, o.TukeyC) <= 0;
            fit.Outlier[i] = outlier;
            fit.Outliers += outlier;
            if (!outlier) fit.HalfTurned += HalfTurnedFrom(fit.Unwrapped[i], angle(i));
        }
    }
    if (static_cast<std::size_t>(fit.Outliers) + 3 > n)
        throw ReportError("the swings give no rate: " + std::to_string(fit.Outliers) + " of " + std::to_string(n) +
                          " are outliers");
    const RateError error = ErrorOf(points, line, fit.SegmentStart, groupOfSegment, o);
    fit.Autocorrelation = error.Lag1;
    fit.Lags = error.Lags;
    fit.DegreesOfFreedom = error.DegreesOfFreedom;
    fit.Averaged = error.Averaged;
    fit.Rate_DegPerHour = line.Slope * 3600.0;
    fit.RoundingFloor_DegPerHour = std::sqrt(error.Rounding) * 3600.0;
    fit.StdError_DegPerHour = std::sqrt(error.Variance) * 3600.0;
    fit.ErrorFactor = error.Independent > 0 ? std::sqrt(error.Variance / error.Independent) : 1.0;
    fit.HasStdError = static_cast<int>(n) - fit.Outliers >= o.MinSwingsForError && std::isfinite(error.Variance);
    if (!fit.HasStdError) fit.StdError_DegPerHour = std::numeric_limits<double>::quiet_NaN();
    return fit;
}

}  // namespace vantorel
