#include "report/u_rate_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace vantorel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The running average's memory of the swing before: 1 - weight, kept
// below 1 so that the whitening stays finite.
double MemoryOf(const SwingEntry& s, double defaultWeight) {
    const double weight = s.Weight_Percent != SwingEntry::NoWeight ? s.Weight_Percent / 100.0 : defaultWeight;
    return std::clamp(1.0 - weight, 0.0, 0.98);
}

// The residuals as the error sees them: the fitted line's residual, with
// the biweight the fit gave it; a residual beyond the biweight's reach does
// not count.
struct Residuals {
    const RateErrorInput& In;
    std::vector<int> GroupOf;  // per stretch

    double Line(std::size_t i, int g) const {
        return In.Offset[static_cast<std::size_t>(g)] + In.Slope * (In.Swings[i].Time - In.T0);
    }
    // Q: the residual over its reach; |Q| < 1 for a swing that counts.
    double Q(std::size_t i, int g) const { return (In.Angle[i] - Line(i, g)) / In.Scale / In.TukeyC; }
    static bool Counts(double q) { return std::abs(q) < 1; }
    // The weighted residual (degrees) and the weight's derivative.
    double Weighted(std::size_t i, int g, double q) const {
        return (In.Angle[i] - Line(i, g)) * (1 - q * q) * (1 - q * q);
    }
    static double Slope(double q) { return (1 - q * q) * (1 - 5 * q * q); }
    double Step(std::size_t i) const { return In.Swings[i].IsPrecise() ? In.PreciseResolution : In.Resolution; }
    double Rounding(std::size_t i) const {
        // A recorded angle is not rounded in any way that matters.
        return In.Swings[i].IsPrecise() ? 0.0 : In.Resolution * In.Resolution / 12;
    }
};

// Sums over pairs of positions at most K apart, each weighted by
// 1 - distance / (K + 1) (Bartlett's), of products of several series: the
// sum of the products of their sums over every window of K + 1 positions,
// divided by K + 1. Windows run past the ends of a stretch over zeros.
class BandSums {
public:
    static constexpr int Series = 7;
    explicit BandSums(int lags) : width_(static_cast<std::size_t>(lags) + 1), ring_(width_) {}

    // The values of the series at the next position; gives the window sums.
    const std::array<double, Series>& Push(const std::array<double, Series>& values) {
        std::array<double, Series>& slot = ring_[next_];
        for (int k = 0; k < Series; ++k) sums_[k] += values[k] - slot[k];
        slot = values;
        next_ = (next_ + 1) % width_;
        ++sinceDrain_;
        // Once a turn of the ring (and at least every 4096 positions) the
        // sums are taken afresh, so that rounding errors of additions and
        // subtractions do not gather over millions of swings; a position
        // costs the same however wide the windows.
        if (++pushed_ % std::max<std::uint64_t>(4096, width_) == 0) {
            sums_.fill(0);
            for (const auto& v : ring_)
                for (int k = 0; k < Series; ++k) sums_[k] += v[k];
        }
        return sums_;
    }
    // The end of a stretch: its last positions leave the windows over zeros.
    // Take(sums, times) is given each window's sums, the same sums once with
    // the number of windows that hold them: while zeros leave the ring (a
    // stretch shorter than the windows) the sums stay as they are, so that
    // a short stretch costs its own length, not the windows' width.
    template <typename Take>
    void Drain(Take take) {
        // Only the slots this stretch wrote are cleared after it: a stretch
        // shorter than the windows costs its length, not their width.
        const std::size_t written = std::min(sinceDrain_, width_);
        std::size_t left = width_ - 1;
        if (sinceDrain_ < width_) {
            // The slots after the stretch's last position were never
            // written: pushing zeros over them changes nothing.
            const std::size_t same = std::min(left, width_ - sinceDrain_);
            take(sums_, static_cast<double>(same));
            next_ = 0;
            left -= same;
        }
        for (; left > 0; --left) take(Push({}), 1.0);
        std::fill_n(ring_.begin(), written, std::array<double, Series>{});
        sums_.fill(0);
        next_ = 0;
        sinceDrain_ = 0;
    }
    double Width() const { return static_cast<double>(width_); }
    // Done with the windows: their room (as many positions as lags) is
    // given back.
    void Release() { std::vector<std::array<double, Series>>().swap(ring_); }

private:
    std::size_t width_;
    std::vector<std::array<double, Series>> ring_;
    std::array<double, Series> sums_{};
    std::size_t next_ = 0;
    std::uint64_t pushed_ = 0;
    std::size_t sinceDrain_ = 0;  // positions pushed since the last drain (a stretch's)
};

// The expected rounding error of a value at Mu steps past a whole step,
// when the value scatters by Sigma steps about Mu: a table over one step.
class RoundingTable {
public:
    static constexpr std::size_t RowPhases = 8;

    explicit RoundingTable(double sigma) {
        std::vector<double> table(Size + 1);
        // round(x) - x = sum over n of (-1)^n sin(2 pi n x) / (pi n), each
        // term smoothed by the scatter: the smoothing of each term, the same
        // at every entry.
        std::vector<double> damping;
        if (sigma >= 0.02)
            for (int n = 1; n < 400; ++n) {
                const double d = std::exp(-2 * std::numbers::pi * std::numbers::pi * n * n * sigma * sigma);
                if (d < 1e-6) break;
                damping.push_back(d);
            }
        for (std::size_t k = 0; k <= Size; ++k) {
            const double mu = static_cast<double>(k) / Size;
            double v = 0;
            if (sigma < 0.02) {
                v = std::nearbyint(mu) - mu;
            } else {
                for (std::size_t i = 0; i < damping.size(); ++i) {
                    const int n = static_cast<int>(i) + 1;
                    v += (n % 2 ? -1.0 : 1.0) * std::sin(2 * std::numbers::pi * n * mu) / (std::numbers::pi * n) *
                         damping[i];
                }
            }
            table[k] = v;
        }
        // Exactly half a step rounds either way.
        if (sigma < 0.02) table[Size / 2] = 0;
        // The entries a whole number of phases apart side by side, twice
        // round, then the steps to the entry after each, the same way: the
        // eight phases of a place within the step are eight neighbours in
        // its row, wherever the first of them falls.
        const std::size_t apart = Size / RowPhases;
        rows_.resize(apart * RowLength);
        for (std::size_t r = 0; r < apart; ++r)
            for (std::size_t j = 0; j < 2 * RowPhases; ++j) {
                const std::size_t k = r + j % RowPhases * apart;
                rows_[r * RowLength + j] = table[k];
                rows_[r * RowLength + 2 * RowPhases + j] = table[k + 1] - table[k];
            }
    }
    // Two neighbouring phases at once, each worked out by the same
    // operations as on its own: the sums are the same to the bit.
    using PhasePair = double __attribute__((vector_size(2 * sizeof(double))));
    using PhaseSums = std::array<PhasePair, RowPhases / 2>;

    // Adds Weight times the error at Mu + p / RowPhases to phase p's sum
    // (Sums[p / 2][p % 2]), for p = 0 .. RowPhases - 1: the phases are a
    // whole number of the table's entries apart, so the place within the
    // step is found once.
    void AtPhases(double mu, double weight, PhaseSums& sums) const {
        const double f = (mu - std::floor(mu)) * Size;
        const std::size_t k0 = std::min<std::size_t>(static_cast<std::size_t>(f), Size - 1);
        const double part = f - static_cast<double>(k0);
        constexpr std::size_t Apart = Size / RowPhases;
        // Phase p is entry k0 + p Apart: row k0 % Apart, column k0 / Apart + p.
        const double* entry = &rows_[(k0 % Apart) * RowLength + k0 / Apart];
        const double* step = entry + 2 * RowPhases;
        for (std::size_t p = 0; p < sums.size(); ++p) {
            PhasePair e, s;
            std::memcpy(&e, entry + 2 * p, sizeof e);
            std::memcpy(&s, step + 2 * p, sizeof s);
            sums[p] += weight * (e + part * s);
        }
    }

private:
    static constexpr std::size_t Size = 2048;
    static constexpr std::size_t RowLength = 4 * RowPhases;
    std::vector<double> rows_;  // per row: its entries twice round, then their steps to the next
};

// How far the noise of the panel's angle scatters it, in steps, as the
// logged whole steps show it: each logged value is the line's own rounding
// or a step or more from it, and the more the noise, the more often a
// value is (given where the line stands within its step at each swing).
// Fraction: per swing, the line's place within its step (-0.5..0.5);
// Jump: the logged value less the line's rounding, in steps.
double ScatterOfSteps(const std::vector<double>& fraction, const std::vector<double>& jump) {
    if (fraction.empty()) return 0;
    double seen = 0;
    for (double j : jump) seen += j * j;
    seen /= static_cast<double>(jump.size());
    if (!(seen > 0)) return 0;
    // Each step's edges are its neighbours' too: ten of them for the steps
    // -4..4, each taken once.
    const auto expected = [&](double sigma) {
        double sum = 0;
        std::array<double, 10> edge{};
        for (double f : fraction) {
            for (int j = 0; j < 10; ++j) {
                // erfc is 2 to the last bit six and more below 0, and below
                // 3e-17 six and more above, where what it adds to the
                // expectation is lost in the bits of its sum.
                const double x = (j - 4.5 - f) / (sigma * std::numbers::sqrt2);
                edge[static_cast<std::size_t>(j)] = x <= -6 ? 2.0 : x >= 6 ? 0.0 : std::erfc(x);
            }
            for (int k = -4; k <= 4; ++k) {
                if (k == 0) continue;
                const double p = 0.5 * (edge[static_cast<std::size_t>(k + 4)] - edge[static_cast<std::size_t>(k + 5)]);
                sum += k * k * p;
            }
        }
        return sum / static_cast<double>(fraction.size());
    };
    // The scatter whose expectation is what is seen: the expectation grows
    // with the scatter, from 0 at none. Found by false position with
    // Illinois's halving (some ten expectations where halving the bracket
    // takes forty), to the same 3e-12 steps.
    double low = 0, high = 3;
    double fLow = -seen, fHigh = expected(high) - seen;
    if (fHigh <= 0) return high;
    int side = 0;
    for (int k = 0; k < 200 && high - low > 3e-12; ++k) {
        double x = high - fHigh * (high - low) / (fHigh - fLow);
        if (!(x > low && x < high)) x = (low + high) / 2;
        const double fx = expected(x) - seen;
        if (fx < 0) {
            low = x;
            fLow = fx;
            if (side < 0) fHigh /= 2;
            side = -1;
        } else if (fx > 0) {
            high = x;
            fHigh = fx;
            if (side > 0) fLow /= 2;
            side = 1;
        } else {
            return x;
        }
    }
    return (low + high) / 2;
}

}  // namespace

RateError EstimateRateError(const RateErrorInput& in) {
    RateError out;
    out.Variance = NaN;
    const Residuals res{in, {in.GroupOfSegment.begin(), in.GroupOfSegment.end()}};
    const std::size_t segments = in.SegmentStart.size() - 1;
    int groups = 0;
    for (int g : in.GroupOfSegment) groups = std::max(groups, g + 1);

    // First pass: per group the swings that count and their mean time; and
    // the logged swings among those that count, with the times of the first
    // and last, for their rounding below. The second: the spread of times,
    // the residuals' own neighbour correlation and the whitened residuals'
    // (which sets the width of lags).
    std::vector<double> count(static_cast<std::size_t>(groups)), meanX(static_cast<std::size_t>(groups));
    std::size_t logged = 0;
    double firstLogged = std::numeric_limits<double>::infinity(), lastLogged = -firstLogged;
    for (std::size_t s = 0; s < segments; ++s) {
        const int g = res.GroupOf[s];
        for (std::size_t i = in.SegmentStart[s]; i < in.SegmentStart[s + 1]; ++i)
            if (Residuals::Counts(res.Q(i, g))) {
                count[static_cast<std::size_t>(g)] += 1;
                meanX[static_cast<std::size_t>(g)] += in.Swings[i].Time - in.T0;
                if (!in.Swings[i].IsPrecise()) {
                    ++logged;
                    firstLogged = std::min(firstLogged, in.Swings[i].Time);
                    lastLogged = std::max(lastLogged, in.Swings[i].Time);
                }
            }
    }
    double n = 0, params = 1;
    for (int g = 0; g < groups; ++g) {
        const auto k = static_cast<std::size_t>(g);
        if (count[k] > 0) {
            meanX[k] /= count[k];
            n += count[k];
            params += 1;
        }
    }
    double sxx = 0, dpsi = 0, psi2 = 0, dpsiSum = 0;
    double w0 = 0, w1 = 0, u0 = 0, u1 = 0;
    bool averaged = false;
    for (std::size_t s = 0; s < segments; ++s) {
        const int g = res.GroupOf[s];
        bool previous = false;
        double wPrevious = 0, uPrevious = 0;
        for (std::size_t i = in.SegmentStart[s]; i < in.SegmentStart[s + 1]; ++i) {
            const double q = res.Q(i, g);
            if (!Residuals::Counts(q)) {
                previous = false;
                continue;
            }
            const double d = in.Swings[i].Time - in.T0 - meanX[static_cast<std::size_t>(g)];
            const double w = res.Weighted(i, g, q);
            const double phi = MemoryOf(in.Swings[i], in.DefaultWeight);
            averaged = averaged || phi > 0;
            sxx += d * d;
            dpsi += Residuals::Slope(q) * d * d;
            dpsiSum += Residuals::Slope(q);
            psi2 += w * w;
            const double u = previous ? w - phi * wPrevious : w;
            w0 += w * w;
            u0 += u * u;
            if (previous) {
                w1 += w * wPrevious;
                u1 += u * uPrevious;
            }
            previous = true;
            wPrevious = w;
            uPrevious = u;
        }
    }
    out.Averaged = averaged;
    out.Lag1 = w0 > 0 ? w1 / w0 : 0;
    if (!(n > params) || !(sxx > 0) || !(dpsi > 0) || !(dpsiSum > 0)) return out;
    out.Independent = psi2 / (n - params) / std::pow(dpsiSum / n, 2) / sxx;

    // The width of lags: what the whitened residuals' neighbour correlation
    // calls for (Andrews's rule for Bartlett's weights), and never less than
    // a tenth of the swings, so that an error that wanders over a good part
    // of the span (the panel's angle is off by an amount that changes with
    // the direction of the swing) is allowed for; the error's own
    // uncertainty that this brings is allowed for below.
    const double rho = std::clamp(u0 > 0 ? u1 / u0 : 0.0, -0.97, 0.97);
    const double alpha = 4 * rho * rho / ((1 - rho) * (1 - rho) * (1 + rho) * (1 + rho));
    const int lags = static_cast<int>(std::clamp(std::max(std::ceil(1.1447 * std::cbrt(alpha * n)), std::ceil(n / 10)),
                                                 1.0, std::max(1.0, std::floor(n / 4))));
    out.Lags = lags;
    double kappa2 = 1;  // 1 + 2 sum of the squared weights
    for (int k = 1; k <= lags; ++k) kappa2 += 2 * std::pow(1 - k / (lags + 1.0), 2);

    // Second pass, backwards through each stretch, with the model's two
    // covariances side by side: D, the running average's (its error
    // stationary at the start of a run), and T, the rounding's.
    // c: the times whitened backwards (the weights of the whitened
    // residuals in the slope); b: the same for a group's constant.
    enum { S, A1, AD, PD1, PDD, PT1, PTD };
    BandSums band(lags);
    double vv = 0;
    std::vector<double> y11(static_cast<std::size_t>(groups)), y1d(static_cast<std::size_t>(groups)), ydd(1);
    struct PerC {
        std::vector<double> gc1, m0a, m1a, bb11, bb1d;  // per group
        double gcd = 0, cpart = 0, m0 = 0, m1 = 0, m0d = 0, m1d = 0, bbdd = 0;
    };
    PerC perD, perT;
    for (PerC* c : {&perD, &perT})
        for (auto* v : {&c->gc1, &c->m0a, &c->m1a, &c->bb11, &c->bb1d}) v->assign(static_cast<std::size_t>(groups), 0);
    std::vector<double> q11(static_cast<std::size_t>(groups)), q1d(static_cast<std::size_t>(groups));
    std::vector<double> l11(static_cast<std::size_t>(groups)), l1d(static_cast<std::size_t>(groups));
    double qdd = 0, ldd = 0;
    double sumC2 = 0, sumC4 = 0, targetD = 0, targetT = 0;
    const double kappa1 = 1 - 1 / (lags + 1.0);

    for (std::size_t s = 0; s < segments; ++s) {
        const int g = res.GroupOf[s];
        const auto gk = static_cast<std::size_t>(g);
        const std::size_t b = in.SegmentStart[s], e = in.SegmentStart[s + 1];
        // What the step before (the swing after, in time) left.
        bool later = false;  // the swing after counts and is in the same run
        double cLater = 0, bLater = 0, phiLater = 0;
        double a1Later = 0, adLater = 0;
        double tb1Later = 0, tbdLater = 0, db1Later = 0, dbdLater = 0;
        const auto take = [&](const std::array<double, BandSums::Series>& f, double times = 1) {
            vv += times * (f[S] * f[S]);
            perD.gc1[gk] += times * (f[A1] * f[PD1]);
            perT.gc1[gk] += times * (f[A1] * f[PT1]);
            perD.gcd += times * (f[AD] * f[PDD]);
            perT.gcd += times * (f[AD] * f[PTD]);
            y11[gk] += times * (f[A1] * f[A1]);
            y1d[gk] += times * (f[A1] * f[AD]);
            ydd[0] += times * (f[AD] * f[AD]);
        };
        double qNext = e > b ? res.Q(e - 1, g) : 0;  // the next swing's (backwards), taken once
        for (std::size_t i = e; i-- > b;) {
            const double q = qNext;
            if (i > b) qNext = res.Q(i - 1, g);
            if (!Residuals::Counts(q)) {
                take(band.Push({}));
                later = false;
                continue;
            }
            const double x = in.Swings[i].Time - in.T0;
            const double d = x - meanX[gk];
            const double w = res.Weighted(i, g, q);
            const double phi = MemoryOf(in.Swings[i], in.DefaultWeight);
            const double v = res.Rounding(i);
            // The swing before, when it counts: the run goes on.
            bool before = false;
            double wBefore = 0, dBefore = 0, vBefore = 0;
            if (i > b) {
                const double qb = qNext;
                if (Residuals::Counts(qb)) {
                    before = true;
                    wBefore = res.Weighted(i - 1, g, qb);
                    dBefore = in.Swings[i - 1].Time - in.T0 - meanX[gk];
                    vBefore = res.Rounding(i - 1);
                }
            }
            const double c = later ? d + phiLater * cLater : d;
            const double b1 = later ? 1 + phiLater * bLater : 1;
            const double u = before ? w - phi * wBefore : w;
            const double a1 = before ? 1 - phi : 1;
            const double ad = before ? d - phi * dBefore : d;
            const double dd = before ? 1 : 1 / (1 - phi * phi);
            const double tii = v + (before ? phi * phi * vBefore : 0);
            const double tBefore = before ? -phi * vBefore : 0;  // T between this swing and the one before
            const double tLater = later ? -phiLater * v : 0;     // and the one after
            const double cBefore = before ? dBefore + phi * c : 0;
            const double b1Before = before ? 1 + phi * b1 : 0;
            const double db1 = dd * b1, dbd = dd * c;
            const double tb1 = tBefore * b1Before + tii * b1 + tLater * bLater;
            const double tbd = tBefore * cBefore + tii * c + tLater * cLater;

            take(band.Push({c * u, c * a1, c * ad, c * db1, c * dbd, c * tb1, c * tbd}));
            sumC2 += c * c;
            sumC4 += c * c * c * c;
            targetD += c * c * dd;
            targetT += d * d * v;
            perD.cpart += c * c * dd;
            perT.cpart += c * c * tii + (later ? 2 * kappa1 * c * cLater * tLater : 0);
            // The model's expectation of the whitened residuals' squares
            // and neighbour products, piece by piece.
            perD.m0 += dd;
            perT.m0 += tii;
            perD.m0a[gk] += a1 * db1;
            perT.m0a[gk] += a1 * tb1;
            perD.m0d += ad * dbd;
            perT.m0d += ad * tbd;
            q11[gk] += a1 * a1;
            q1d[gk] += a1 * ad;
            qdd += ad * ad;
            perD.bb11[gk] += b1 * db1;
            perT.bb11[gk] += b1 * tb1;
            perD.bb1d[gk] += b1 * dbd;
            perT.bb1d[gk] += b1 * tbd;
            perD.bbdd += c * dbd;
            perT.bbdd += c * tbd;
            if (later) {
                perT.m1 += tLater;
                perD.m1a[gk] += a1 * db1Later + a1Later * db1;
                perT.m1a[gk] += a1 * tb1Later + a1Later * tb1;
                perD.m1d += ad * dbdLater + adLater * dbd;
                perT.m1d += ad * tbdLater + adLater * tbd;
                l11[gk] += a1 * a1Later;
                l1d[gk] += a1 * adLater + ad * a1Later;
                ldd += ad * adLater;
            }
            later = true;
            cLater = c;
            bLater = b1;
            phiLater = phi;
            a1Later = a1;
            adLater = ad;
            tb1Later = tb1;
            tbdLater = tbd;
            db1Later = db1;
            dbdLater = dbd;
        }
        band.Drain(take);
    }
    band.Release();

    // The expectations under the model, each a sum of what its pieces gave:
    // (I - G) C (I - G)' with G the fit's projection, whitened.
    const auto expected = [&](const PerC& c) {
        struct {
            double Band, M0, M1;
        } e{};
        double betaDd = c.bbdd / (sxx * sxx);
        double gc = c.gcd / sxx, gcg = ydd[0] * betaDd;
        double m0 = c.m0 - 2 * c.m0d / sxx + qdd * betaDd;
        double m1 = c.m1 - c.m1d / sxx + ldd * betaDd;
        for (int g = 0; g < groups; ++g) {
            const auto k = static_cast<std::size_t>(g);
            if (!(count[k] > 0)) continue;
            const double beta11 = c.bb11[k] / (count[k] * count[k]);
            const double beta1d = c.bb1d[k] / (count[k] * sxx);
            gc += c.gc1[k] / count[k];
            gcg += y11[k] * beta11 + 2 * y1d[k] * beta1d;
            m0 += -2 * c.m0a[k] / count[k] + q11[k] * beta11 + 2 * q1d[k] * beta1d;
            m1 += -c.m1a[k] / count[k] + l11[k] * beta11 + l1d[k] * beta1d;
        }
        e.Band = c.cpart - 2 * gc / band.Width() + gcg / band.Width();
        e.M0 = m0;
        e.M1 = m1;
        return e;
    };
    const auto eD = expected(perD);
    const auto eT = expected(perT);

    // How much of the residuals is the running average's, and how much the
    // rounding's noise: from the whitened residuals' squares and neighbour
    // products, which the rounding's noise makes negative.
    double white = 0;  // of the rounding's full variance
    if (targetT > 0) {
        const double det = eD.M0 * eT.M1 - eD.M1 * eT.M0;
        if (std::abs(det) > 0) white = std::clamp((eD.M0 * u1 - eD.M1 * u0) / det, 0.0, 1.0);
    }
    const double averageVariance = eD.M0 > 0 ? std::max(0.0, (u0 - white * eT.M0) / eD.M0) : 0.0;
    const double expectedBand = averageVariance * eD.Band + white * eT.Band;
    const double target = averageVariance * targetD + white * targetT;
    double variance = vv / band.Width();
    if (expectedBand > 0 && target > 0) variance *= target / expectedBand;
    // The error's own estimate is uncertain: over few swings it is widened
    // so that its square is right on average (a t distribution's).
    out.DegreesOfFreedom = sumC4 > 0 ? sumC2 * sumC2 / (sumC4 * kappa2) - params : 0;
    const double nu = out.DegreesOfFreedom;
    variance *= nu > 4 ? nu / (nu - 2) : 2;
    variance /= dpsi * dpsi;

    // The rounding: its noise at the full variance, and the line's own
    // rounding over every phase and every rate within a step over the span.
    double rounding = targetT / (dpsi * dpsi), lineRounding = 0;
    if (targetT > 0) {
        constexpr std::size_t Phases = RoundingTable::RowPhases;
        constexpr int Rates = 9;
        constexpr std::size_t MostSwings = std::size_t{1} << 20, MostForScatter = 4096;
        const std::size_t stride = std::max<std::size_t>(1, (logged + MostSwings - 1) / MostSwings);
        // In one pass: the noise that scatters the logged values over their
        // steps, from every n-th swing; and every stride-th swing's time
        // from its group's mean and place on its line, for the line's own
        // rounding.
        const std::size_t scatterStride = std::max<std::size_t>(1, (logged + MostForScatter - 1) / MostForScatter);
        std::vector<double> fraction, jump;
        std::vector<std::pair<double, double>> places;
        places.reserve(logged / stride + 1);
        std::size_t counted = 0;
        double memory = 0;
        for (std::size_t s = 0; s < segments; ++s) {
            const int g = res.GroupOf[s];
            for (std::size_t i = in.SegmentStart[s]; i < in.SegmentStart[s + 1]; ++i) {
                if (in.Swings[i].IsPrecise() || !Residuals::Counts(res.Q(i, g))) continue;
                const std::size_t k = counted++;
                if (k % scatterStride == 0) {
                    memory += MemoryOf(in.Swings[i], in.DefaultWeight);
                    const double m = res.Line(i, g) / in.Resolution, whole = std::nearbyint(m);
                    fraction.push_back(m - whole);
                    jump.push_back(std::nearbyint(in.Angle[i] / in.Resolution) - whole);
                }
                if (k % stride == 0)
                    places.emplace_back(in.Swings[i].Time - in.T0 - meanX[static_cast<std::size_t>(g)],
                                        res.Line(i, g) / in.Resolution);
            }
        }
        // Noise that the running average made alike at neighbouring swings
        // shifts them together and mixes their roundings less than
        // independent noise would: it counts as noise of 1 / (1 + memory)
        // its variance (as simulated averaged noise shows).
        memory /= std::max<double>(1, static_cast<double>(fraction.size()));
        const RoundingTable table(ScatterOfSteps(fraction, jump) / std::sqrt(1 + memory));
        // Each rate over all the places: the eight sums of a rate stay in
        // registers rather than going to memory at every swing.
        const double span = std::max(lastLogged - firstLogged, 1.0);
        for (int r = 0; r < Rates; ++r) {
            RoundingTable::PhaseSums rate{};
            for (const auto& [d, mu] : places) {
                const double tilt = (r / ((Rates - 1) / 2.0) - 1) * d / span;
                table.AtPhases(mu + tilt, d, rate);
            }
            for (const RoundingTable::PhasePair& v : rate) {
                lineRounding += v[0] * v[0];
                lineRounding += v[1] * v[1];
            }
        }
        lineRounding *= std::pow(static_cast<double>(stride) * in.Resolution, 2) / (Phases * Rates) / (dpsi * dpsi);
        rounding += lineRounding;
    }
    out.Rounding = rounding;
    out.Variance = std::max(variance + lineRounding, rounding);
    return out;
}

}  // namespace vantorel
