#include "u_precession.h"

#include "u_report_data.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>

namespace {

constexpr double Degrees = 180.0 / std::numbers::pi;

struct Line {
    double Slope = 0;  // degrees per second
    std::vector<double> Offset;
    std::vector<double> Weight;
    std::vector<double> Residual;
    double Scale = 0;
    double StdError = 0;  // degrees per second, without the correlation of neighbours
    bool Converged = false;
};

double Tukey(double u, double c) {
    const double q = u / c;
    return std::abs(q) < 1 ? (1 - q * q) * (1 - q * q) : 0.0;
}

// Robust start: the median slope of pairs half a group apart, then the
// median offset of each group.
bool StartLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<int>& group, int groups,
               Line& line) {
    std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(groups));
    for (std::size_t i = 0; i < x.size(); ++i) members[static_cast<std::size_t>(group[i])].push_back(i);
    std::vector<double> slopes;
    for (const auto& m : members) {
        const std::size_t h = m.size() / 2;
        for (std::size_t j = 0; h > 0 && j + h < m.size(); ++j) {
            const double dx = x[m[j + h]] - x[m[j]];
            if (dx > 0) slopes.push_back((y[m[j + h]] - y[m[j]]) / dx);
        }
    }
    if (slopes.empty()) return false;
    line.Slope = Median(slopes);
    line.Offset.assign(static_cast<std::size_t>(groups), 0.0);
    for (std::size_t g = 0; g < members.size(); ++g) {
        std::vector<double> rest;
        for (std::size_t i : members[g]) rest.push_back(y[i] - line.Slope * x[i]);
        line.Offset[g] = Median(rest);
    }
    return true;
}

// Tukey-biweight regression with one slope and an offset per group,
// iteratively reweighted from a robust start.
Line FitLine(const std::vector<double>& x, const std::vector<double>& y, const std::vector<int>& group, int groups,
             const FitOptions& o) {
    Line line;
    const std::size_t n = x.size();
    if (!StartLine(x, y, group, groups, line)) return line;
    const double floorScale = o.Resolution_deg / std::sqrt(12.0);
    const auto g = [&](std::size_t i) { return static_cast<std::size_t>(group[i]); };
    line.Residual.assign(n, 0.0);
    line.Weight.assign(n, 1.0);
    const auto residuals = [&] {
        std::vector<double> magnitude(n);
        for (std::size_t i = 0; i < n; ++i) {
            line.Residual[i] = y[i] - line.Slope * x[i] - line.Offset[g(i)];
            magnitude[i] = std::abs(line.Residual[i]);
        }
        line.Scale = std::max(1.4826 * Median(magnitude), floorScale);
    };

    for (int iteration = 0; iteration < 200; ++iteration) {
        residuals();
        for (std::size_t i = 0; i < n; ++i) line.Weight[i] = Tukey(line.Residual[i] / line.Scale, o.TukeyC);
        std::vector<double> w(static_cast<std::size_t>(groups)), wx(w.size()), wy(w.size());
        for (std::size_t i = 0; i < n; ++i) {
            w[g(i)] += line.Weight[i];
            wx[g(i)] += line.Weight[i] * x[i];
            wy[g(i)] += line.Weight[i] * y[i];
        }
        double sxy = 0, sxx = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (w[g(i)] <= 0) continue;
            const double dx = x[i] - wx[g(i)] / w[g(i)];
            sxy += line.Weight[i] * dx * (y[i] - wy[g(i)] / w[g(i)]);
            sxx += line.Weight[i] * dx * dx;
        }
        if (!(sxx > 0)) return line;
        const double slope = sxy / sxx;
        double change = std::abs(slope - line.Slope) * (x.back() - x.front());
        line.Slope = slope;
        for (std::size_t k = 0; k < w.size(); ++k) {
            if (w[k] <= 0) continue;  // a group that is all outliers keeps its median offset
            const double offset = (wy[k] - slope * wx[k]) / w[k];
            change = std::max(change, std::abs(offset - line.Offset[k]));
            line.Offset[k] = offset;
        }
        if (change < 1e-9) {
            line.Converged = true;
            break;
        }
    }
    residuals();
    for (std::size_t i = 0; i < n; ++i) line.Weight[i] = Tukey(line.Residual[i] / line.Scale, o.TukeyC);

    // Standard error of the slope of an M-estimate:
    // s² · [Σψ(u)² / (n-p)] / [Σψ'(u) / n]² / Σ(x - x̄_group)².
    const double p = 1.0 + groups;
    std::vector<double> sum(static_cast<std::size_t>(groups)), count(sum.size());
    for (std::size_t i = 0; i < n; ++i) {
        sum[g(i)] += x[i];
        count[g(i)] += 1;
    }
    double sxx = 0, psi2 = 0, dpsi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = x[i] - sum[g(i)] / count[g(i)];
        sxx += dx * dx;
        const double u = line.Residual[i] / line.Scale;
        const double q = u / o.TukeyC;
        if (std::abs(q) < 1) {
            psi2 += std::pow(u * (1 - q * q) * (1 - q * q), 2);
            dpsi += (1 - q * q) * (1 - 5 * q * q);
        }
    }
    if (static_cast<double>(n) > p && sxx > 0 && dpsi > 0) {
        const double meanDpsi = dpsi / static_cast<double>(n);
        line.StdError = line.Scale * std::sqrt(psi2 / (static_cast<double>(n) - p)) / meanDpsi / std::sqrt(sxx);
    } else {
        line.StdError = std::numeric_limits<double>::infinity();
    }
    return line;
}

// The correlation of the residuals of swings Lag apart that both count,
// within stretches.
double Correlation(const Line& line, const std::vector<int>& segment, std::size_t lag) {
    double num = 0, den = 0;
    for (std::size_t i = 0; i < line.Residual.size(); ++i) {
        if (line.Weight[i] <= 0) continue;
        den += line.Residual[i] * line.Residual[i];
        const std::size_t j = i + lag;
        if (j < line.Residual.size() && segment[j] == segment[i] && line.Weight[j] > 0)
            num += line.Residual[i] * line.Residual[j];
    }
    return den > 0 ? num / den : 0.0;
}

// How much the variance of the slope grows when neighbouring residuals are
// alike, as the panel's running average makes them: 1 + 2 (r1 + r2 + ...),
// with the correlations taken to fall off as c·phi^k beyond lag 1 (a
// running average of noise, plus noise of its own such as the rounding to
// whole degrees), phi and c from the correlations at lags 1 and 2. Never
// below 1.
double VarianceGrowth(double r1, double r2) {
    if (r1 <= 0) return 1.0;
    if (r2 <= 0) return 1.0 + 2.0 * r1;
    const double phi = std::min(r2 / r1, 0.95);
    const double c = std::min(r1 / phi, 1.0);
    return 1.0 + 2.0 * c * phi / (1.0 - phi);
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

PrecessionFit FitPrecession(const std::vector<double>& time_s, const std::vector<double>& angle_deg,
                            const FitOptions& o) {
    const std::size_t n = time_s.size();
    if (angle_deg.size() != n) throw ReportError("precession fit: as many times as angles are needed");
    if (n < 3) throw ReportError("only " + std::to_string(n) + " swings with an angle: a rate needs at least 3");

    PrecessionFit fit;
    fit.T0 = time_s.front();
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = time_s[i] - fit.T0;

    // Stretches without a gap, each unwrapped in half turns against the
    // median of the swings before.
    fit.Segment.assign(n, 0);
    for (std::size_t i = 1; i < n; ++i)
        fit.Segment[i] = fit.Segment[i - 1] + (time_s[i] - time_s[i - 1] > o.MaxGap_s ? 1 : 0);
    fit.Segments = fit.Segment.back() + 1;
    fit.Unwrapped.assign(n, 0.0);
    std::vector<std::size_t> first(static_cast<std::size_t>(fit.Segments) + 1, n);
    for (std::size_t i = n; i-- > 0;) first[static_cast<std::size_t>(fit.Segment[i])] = i;
    for (int s = 0; s < fit.Segments; ++s) {
        const std::size_t b = first[static_cast<std::size_t>(s)], e = first[static_cast<std::size_t>(s) + 1];
        std::deque<double> recent;
        for (std::size_t i = b; i < e; ++i) {
            const double reference = recent.empty() ? angle_deg[i] : Median({recent.begin(), recent.end()});
            fit.Unwrapped[i] = NearestTurn(angle_deg[i], reference, 180.0);
            recent.push_back(fit.Unwrapped[i]);
            if (static_cast<int>(recent.size()) > o.ReferenceSwings) recent.pop_front();
        }
        // Most swings of a stretch keep the direction they were logged with.
        std::size_t turned = 0;
        double mean = 0;
        for (std::size_t i = b; i < e; ++i) {
            turned += std::fmod(std::abs(std::round((fit.Unwrapped[i] - angle_deg[i]) / 180.0)), 2.0) == 1.0;
            mean += fit.Unwrapped[i] / static_cast<double>(e - b);
        }
        if (2 * turned > e - b)
            for (std::size_t i = b; i < e; ++i) fit.Unwrapped[i] += mean > 0 ? -180.0 : 180.0;
    }

    // Every stretch with its own offset first; then a stretch joins the
    // group before it when the line of that group tells its half turns for
    // certain.
    std::vector<int> group = fit.Segment;
    int groups = fit.Segments;
    Line line = FitLine(x, fit.Unwrapped, group, groups, o);
    if (!std::isfinite(line.StdError) || line.Offset.empty())
        throw ReportError("the swings give no rate: too few of them within " + FormatDuration(o.MaxGap_s) +
                          " of each other");
    if (fit.Segments > 1) {
        const double se = line.StdError * std::sqrt(VarianceGrowth(Correlation(line, fit.Segment, 1),
                                                                    Correlation(line, fit.Segment, 2)));
        int current = 0;
        double sumX = 0, count = 0;  // of the current group
        std::vector<int> segmentGroup(static_cast<std::size_t>(fit.Segments));
        for (int s = 0; s < fit.Segments; ++s) {
            const std::size_t b = first[static_cast<std::size_t>(s)], e = first[static_cast<std::size_t>(s) + 1];
            double segX = 0;
            for (std::size_t i = b; i < e; ++i) segX += x[i];
            const double segN = static_cast<double>(e - b);
            bool join = false;
            if (s > 0) {
                // The group's line is that of the first stretch in it.
                const double groupOffset = line.Offset[static_cast<std::size_t>(current)];
                std::vector<double> rest;
                for (std::size_t i = b; i < e; ++i) rest.push_back(fit.Unwrapped[i] - line.Slope * x[i] - groupOffset);
                const double d = Median(rest);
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
        // Number the groups 0, 1, ... in time order.
        std::vector<int> number(static_cast<std::size_t>(fit.Segments), -1);
        groups = 0;
        for (int s = 0; s < fit.Segments; ++s) {
            int& k = number[static_cast<std::size_t>(segmentGroup[static_cast<std::size_t>(s)])];
            if (k < 0) k = groups++;
        }
        for (std::size_t i = 0; i < n; ++i)
            group[i] = number[static_cast<std::size_t>(segmentGroup[static_cast<std::size_t>(fit.Segment[i])])];
        line = FitLine(x, fit.Unwrapped, group, groups, o);
        if (!std::isfinite(line.StdError)) throw ReportError("the swings give no rate with an error");
    }

    fit.Group = group;
    fit.Groups = groups;
    fit.Offset = line.Offset;
    fit.Residual = line.Residual;
    fit.Scale_deg = line.Scale;
    fit.Outlier.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        fit.Outlier[i] = line.Weight[i] <= 0;
        fit.Outliers += fit.Outlier[i];
        if (!fit.Outlier[i])
            fit.HalfTurned += std::fmod(std::abs(std::round((fit.Unwrapped[i] - angle_deg[i]) / 180.0)), 2.0) == 1.0;
    }
    if (static_cast<std::size_t>(fit.Outliers) + 3 > n)
        throw ReportError("the swings give no rate: " + std::to_string(fit.Outliers) + " of " + std::to_string(n) +
                          " are outliers");
    fit.Autocorrelation = Correlation(line, fit.Segment, 1);
    fit.VarianceGrowth = VarianceGrowth(fit.Autocorrelation, Correlation(line, fit.Segment, 2));
    fit.Rate_DegPerHour = line.Slope * 3600.0;
    fit.StdError_DegPerHour = line.StdError * std::sqrt(fit.VarianceGrowth) * 3600.0;
    return fit;
}
