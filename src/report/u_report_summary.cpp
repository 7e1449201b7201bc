/*
 * Turns logged pendulum swings into a precession report. AnalyseLogs passes the swings to Analyse,
 * where SelectFitSwings walks them in time order with a SettleTracker and thins the list in place.
 * The list that remains is shared, unchanged, by the fit of the whole span, the means of the
 * ellipse and the day fits; with many swings two threads do this, writing separate fields of one
 * ReportResult until they join. Expected rates, error budget and disagreements follow, as they
 * need both fit and means. The formatters only read, and the summary needs the options the result
 * was made with.
 */
#include "report/u_report_summary.h"

#include "records/u_numstrings.h"
#include "report/u_large_memory.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>
#include <span>
#include <thread>

namespace vantorel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Both ends belong to the span, and a bound not given leaves that side open. A NaN time fails
// either comparison, so it is outside as soon as one bound is set; callers that want it counted
// must test for it first.
bool InSpan(double t, const ReportOptions& o) {
    return (!o.From || t >= *o.From) && (!o.To || t <= *o.To);
}

// Only exactly 1 takes the singular, so a count of nothing reads "0 swings".
std::string Plural(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Fixed(double v, int decimals) { return FmtFixed(v, 0, decimals); }

// Values line up 20 characters in: two of indent and a label padded to 18. A label of 18 or more
// characters pushes its value out but keeps one space before it.
std::string Row(const std::string& label, const std::string& value) {
    std::string row = "  " + label;
    row.append(label.size() < 18 ? 18 - label.size() : 1, ' ');
    return row + value + "\n";
}

std::string Seen(double rate) {
    const std::string sense = SenseOf(rate);
    return sense == "none" ? "no turn" : sense + " seen from above";
}

// The mean of one figure of the swings over its finite values, with its
// standard error from the means of twenty stretches of them in time order
// (so that neighbours that the running average made alike, and a figure
// that drifts, count as they should); NaN without values, and an error of
// NaN with fewer than four.
struct Mean {
    double Value = std::numeric_limits<double>::quiet_NaN();
    double Error = std::numeric_limits<double>::quiet_NaN();
    // For the logged short axis: the variance of the values rounded to
    // whole millimetres, and their share.
    double RoundedVariance = 0, RoundedShare = 0;
};
// Goes over the swings twice, first for the sum and the count, then to share the same values out
// into stretches. The figure must therefore give the same value for a swing both times, or the
// stretches no longer match the count.
template <typename Figure>
Mean MeanOf(const std::vector<SwingEntry>& swings, Figure figure) {
    Mean m;
    double sum = 0, n = 0, rounded = 0, roundedSum = 0, roundedSquares = 0;
    for (const SwingEntry& s : swings)
        if (const double v = figure(s); std::isfinite(v)) {
            sum += v;
            n += 1;
            // Only swings without full precision carry the rounding to whole millimetres, so their
            // spread is gathered apart from that of the others.
            if (!s.IsPrecise()) {
                rounded += 1;
                roundedSum += v;
                roundedSquares += v * v;
            }
        }
    if (n == 0) return m;
    m.Value = sum / n;
    if (rounded > 1) {
        const double mean = roundedSum / rounded;
        // Mean of the squares less the square of the mean. For values that hardly differ,
        // cancellation can leave this a hair below zero, hence the floor at 0.
        m.RoundedVariance = std::max(0.0, roundedSquares / rounded - mean * mean);
        m.RoundedShare = rounded / n;
    }
    if (n < 4) return m;
    const std::size_t count = static_cast<std::size_t>(n);
    // Ten values to a stretch, within 2 and 20 stretches: 57 values make 5, 4 to 29 values make 2,
    // and from 200 on it stays at 20 and the stretches grow instead.
    const std::size_t blocks = std::clamp<std::size_t>(count / 10, 2, 20);
    std::vector<double> blockSum(blocks), blockCount(blocks);
    std::size_t k = 0;
    for (const SwingEntry& s : swings)
        if (const double v = figure(s); std::isfinite(v)) {
            // Spreads the finite values evenly by their rank: of 25 values in 2 stretches, ranks 0
            // to 12 go to the first and 13 to 24 to the second. As there are at least twice as
            // many values as stretches, none stays empty and the division by blockCount below
            // holds.
            const std::size_t b = k++ * blocks / count;
            blockSum[b] += v;
            blockCount[b] += 1;
        }
    double squares = 0;
    for (std::size_t b = 0; b < blocks; ++b) squares += std::pow(blockSum[b] / blockCount[b] - m.Value, 2);
    // The variance of the stretch means, with one degree of freedom spent on the overall mean,
    // divided by the number of stretches gives the variance of the mean itself; the root is its
    // standard error.
    m.Error = std::sqrt(squares / static_cast<double>(blocks - 1) / static_cast<double>(blocks));
    return m;
}

// What the rounding of whole millimetres leaves unknown of a mean: a value
// that never moves off its millimetre may be anywhere within it (1 /
// sqrt(12) mm); values that scatter over several millimetres round up as
// often as down. Between, the share the scatter leaves (the first term of
// the rounding's series, smoothed by the scatter beyond the rounding's own).
double RoundingOfMean(const Mean& m) {
    if (!(m.RoundedShare > 0)) return 0;
    // Rounding alone gives a variance of 1/12 mm^2, so only what exceeds it is taken as true
    // scatter of the values.
    const double scatter = std::max(0.0, m.RoundedVariance - 1.0 / 12);
    // With all values rounded and no scatter this is 0.289 mm; a scatter of 0.1 mm^2 already
    // brings it down to about 0.040 mm. Values at full precision lower it through the share.
    return m.RoundedShare / std::sqrt(12.0) * std::exp(-2 * std::numbers::pi * std::numbers::pi * scatter);
}

// Leaves out, in place, what is outside the span, the controller's first
// swing after a restart and the swings of each stretch before the running
// average has settled; counts each.
void SelectFitSwings(std::vector<SwingEntry>& swings, const std::vector<double>& talkOn, const ReportOptions& o,
                     ReportResult& r, std::vector<std::pair<double, double>>& laterBy) {
    // Kept is the place the next accepted swing is written to. It never passes the reading index,
    // so the list can be thined in place without overwriting a swing not yet read.
    std::size_t kept = 0, talk = 0;
    bool settleHere = false, overridden = false;
    // The settling count shared by the stretches that settle within the span. Once two of them
    // differ there is no single number to report, and SettleCount is left as it was.
    std::optional<int> commonNeed;
    bool mixed = false;
    SettleTracker tracker(o.AverageWeight, o.Fit.MaxGap_s);
    double previous = 0;
    // The start of the present stretch, and whether its swings left out
    // are listed yet.
    double stretchStart = 0;
    SettleTracker::Cause stretchWhy = SettleTracker::Cause::FirstSwing;
    bool listed = false;
    // Whether the lag of the present stretch's average may still be told:
    // it only shrinks as the average settles, and once it cannot reach
    // 1e-6 s over the longest step it is not worked out again.
    bool lagLeft = true;
    for (std::size_t i = 0; i < swings.size(); ++i) {
        const SwingEntry s = swings[i];
        while (talk < talkOn.size() && talkOn[talk] <= s.Time) tracker.TalkOn(talkOn[talk++]);
        // The tracker sees every swing, also those outside the span and those left out below,
        // because it finds gaps and new weights by comparing with the swing before. The Talk Ons
        // up to this swing's time must have reached it first.
        const SettleTracker::Step step = tracker.Next(s);
        if (step.StretchStart) {
            stretchStart = step.Start;
            stretchWhy = step.Why;
            // A stretch that began before --from is the user's decision: its swings are kept even
            // if the average was still settling. Stretches that start later settle as usual.
            overridden = o.From && step.Start < *o.From;
            settleHere = o.Settle && !overridden && step.Need > 0;
            if (settleHere && InSpan(s.Time, o)) {
                ++r.SettleStarts;
                r.SettleTalkOns += step.TalkedOn;
                if (commonNeed && *commonNeed != step.Need) mixed = true;
                commonNeed = step.Need;
            }
        }
        if (step.StretchStart) {
            listed = false;
            lagLeft = true;
        }
        // A restart's own swing is counted as a restart and not as settling as well, so that the
        // counts in the report do not overlap.
        const bool settling = settleHere && step.Settling() && !s.IsRestart();
        // --from set the start of a stretch that was still settling there.
        if (o.Settle && overridden && step.Settling() && InSpan(s.Time, o)) r.SettleOverridden = true;
        // The span is tested first: a restart or a settling swing outside it adds only to
        // OutsideSpan.
        if (!InSpan(s.Time, o)) {
            ++r.OutsideSpan;
        } else if (s.IsRestart() || settling) {
            ++(s.IsRestart() ? r.Restarts : r.Settling);
            if (settling) {
                // The entry is made with the first swing the stretch really loses, so a start that
                // costs nothing is not listed. Its time and cause are those of the stretch, not of
                // this swing.
                if (!listed) r.Settles.push_back({stretchStart, stretchWhy, 0});
                listed = true;
                ++r.Settles.back().Swings;
            }
            r.LeftOut.push_back(s);
        } else {
            // Only a stretch opened by a Talk On has an average built up from nothing. The step
            // back to the previous swing must also be an ordinary one, since the lag is counted in
            // swings and is turned into seconds with it.
            if (lagLeft && step.FromNothing && i > 0 && s.Time - previous <= o.Fit.MaxGap_s) {
                // Its angle stands for a little later than the swing.
                const double lag = SettleLag(step.SinceStart + 1, tracker.WeightOf(s));
                // For example a lag of 0.5 swings at a step of 8 s makes 4 s. The pairs come out
                // in time order, as the swings do.
                const double by = lag * (s.Time - previous);
                if (by > 1e-6) laterBy.emplace_back(s.Time, by);
                if (!(lag * o.Fit.MaxGap_s > 1e-6)) lagLeft = false;
            }
            swings[kept++] = s;
        }
        // Set for swings left out too, so that the next step is measured between neighbours in the
        // log and not between swings kept.
        previous = s.Time;
    }
    swings.resize(kept);
    if (!mixed) r.SettleCount = commonNeed;
}

// Fits one day on its own. The swings must not be empty and must be in time order. A day that
// cannot be fitted does not end the report: it keeps its count of swings, has no rate and says why
// in its note.
DayRate FitDay(std::span<const SwingEntry> swings, const FitOptions& fitOptions) {
    DayRate d;
    // Start of the UTC day in seconds: a first swing at 90000 s gives 86400.
    d.Start = std::floor(swings.front().Time / 86400) * 86400;
    d.Swings = static_cast<std::int64_t>(swings.size());
    d.StdError_DegPerHour = NaN;
    // Adds up only the steps between neighbours that are no gap, so Covered_s is the time with
    // swings and not the distance from first to last. A day with a long pause can thus count as
    // partial.
    for (std::size_t i = 1; i < swings.size(); ++i)
        if (const double step = swings[i].Time - swings[i - 1].Time; step <= fitOptions.MaxGap_s) d.Covered_s += step;
    d.Partial = d.Covered_s < PartialDay * 86400;
    try {
        const PrecessionFit f = FitPrecession(swings, fitOptions);
        d.Rate_DegPerHour = f.Rate_DegPerHour;
        d.StdError_DegPerHour = f.StdError_DegPerHour;
        d.Swings -= f.Outliers;
        if (!f.HasStdError) d.Note = "too few swings for a standard error";
    } catch (const ReportError& e) {
        // Only a ReportError becomes a note. Another exception, such as running out of memory,
        // leaves through Work and ends the analysis.
        d.Note = e.what();
    }
    return d;
}

// The rate day by day: each UTC day's swings, a day whose swings are those
// of a day kept (DayRateCache) taken from it, the others fitted by whoever
// takes them (the fits of many days shared between two threads), then put
// together in order.
class DayFits {
public:
    // Cuts the swings, which must be in time order, into UTC days and looks each one up among the
    // days kept. Nothing is fitted yet. Without a cache each day is left for Work, and without
    // swings there are no days.
    DayFits(std::span<const SwingEntry> swings, DayRateCache* known) : swings_(swings), known_(known) {
        std::size_t next = 0;  // the first day kept that may still come: both run in time order
        for (std::size_t b = 0; b < swings.size();) {
            const double day = std::floor(swings[b].Time / 86400) * 86400;
            // The day's first swing lies within its own day, so e moves at least one on and the
            // outer loop always advances. Days without swings get no entry.
            std::size_t e = b;
            while (e < swings.size() && swings[e].Time < day + 86400) ++e;
            Day d{b, e, {}, false};
            if (known_) {
                while (next < known_->Days.size() && known_->Days[next].First < swings[b].Time) ++next;
                const DayRateCache::Day* k = next < known_->Days.size() ? &known_->Days[next] : nullptr;
                // The number of swings and the exact first and last times identify a day. One that
                // has gained a swing since, as the latest day of a growing log does, no longer
                // matches and is fitted again.
                if (k && k->Count == e - b && k->First == swings[b].Time && k->Last == swings[e - 1].Time) {
                    d.Rate = k->Rate;
                    d.Kept = true;
                }
                (d.Kept ? known_->Reused : known_->Fitted) += 1;
            }
            days_.push_back(std::move(d));
            b = e;
        }
    }
    // Fits the days nobody has taken yet, one at a time.
    void Work(const FitOptions& fitOptions) {
        // The atomic counter gives each index to one caller only, so two threads can run this
        // together without a lock: no Day is written by both, and the vector does not change its
        // size meanwhile. A caller leaves when its number lies past the last day.
        for (std::size_t k; (k = taken_.fetch_add(1)) < days_.size();) {
            Day& d = days_[k];
            if (!d.Kept) d.Rate = FitDay(swings_.subspan(d.B, d.E - d.B), fitOptions);
        }
    }
    // To be called once, after every Work has returned: it reads rates the threads wrote and moves
    // them out into the result.
    void Finish(ReportResult& r) {
        std::vector<DayRateCache::Day> kept;
        for (Day& d : days_) {
            // The rate is copied for the cache before the next line moves it away.
            if (known_) kept.push_back({d.E - d.B, swings_[d.B].Time, swings_[d.E - 1].Time, d.Rate});
            r.Days.push_back(std::move(d.Rate));
        }
        // Replaces the former days as a whole, so the cache holds just the days of this run, in
        // time order as the constructor's search expects. A run without a day by day part leaves
        // it empty.
        if (known_) known_->Days = std::move(kept);
    }

private:
    // One day as the half-open range from B up to but not including E of swings_; Kept marks a
    // rate taken from the cache, which Work passes over.
    struct Day {
        std::size_t B, E;
        DayRate Rate;
        bool Kept;
    };
    // A view, not a copy: the vector behind it must outlive this object and must not be resized
    // while it is in use.
    std::span<const SwingEntry> swings_;
    DayRateCache* known_;
    std::vector<Day> days_;
    std::atomic<std::size_t> taken_{0};
};

// Takes the swings and the options by value because it changes both: the list is thinned and moved
// into the result, and the fit's weight and lags are filled in. The swings must be in time order.
ReportResult Analyse(const LogData& data, std::vector<SwingEntry> swings, ReportOptions o) {
    // The fit allows for the running average of the swings that do not say
    // their weight with the weight the logs were written with.
    o.Fit.AverageWeight = o.AverageWeight;
    if (swings.empty()) throw ReportError("no swing with a precession angle in the files");
    ReportResult r;
    // Times and gaps are taken before the selection, so they describe the whole input and not the
    // span that is fitted.
    r.FirstTime = swings.front().Time;
    r.LastTime = swings.back().Time;
    for (std::size_t i = 1; i < swings.size(); ++i) {
        const double gap = swings[i].Time - swings[i - 1].Time;
        if (gap > o.Fit.MaxGap_s) {
            ++r.Gaps;
            r.GapTime_s += gap;
        }
    }
    // With the settling left to the report, so is the lag of the average
    // as it settles; a caller that selected the swings says it.
    if (o.Settle) {
        o.Fit.LaterBy.clear();
        SelectFitSwings(swings, data.TalkOn, o, r, o.Fit.LaterBy);
    } else {
        // A caller that has settled the swings itself keeps the LaterBy it passed in; the lags
        // found here are dropped. The selection still runs, for the span and the restarts.
        std::vector<std::pair<double, double>> none;
        SelectFitSwings(swings, data.TalkOn, o, r, none);
    }
    r.Swings = std::move(swings);
    for (double t : data.NoAngleTimes) r.NoAngle += InSpan(t, o);
    // A line whose time could not be read cannot be placed outside the span, so it counts whatever
    // the bounds are.
    for (double t : data.UnreadableTimes) r.Unreadable += std::isnan(t) || InSpan(t, o);
    if (r.Swings.empty()) {
        // When swings were lost to settling or restarts within the span, the message names these;
        // otherwise the span itself holds no swing, and the message gives the reach of the inputs
        // to compare with.
        if (r.Settling + r.Restarts > 0)
            throw ReportError("no swing left to fit: " + Plural(r.Settling, "swing", "swings") +
                              " left out while the running average settled, " +
                              Plural(r.Restarts, "controller restart", "controller restarts") +
                              " (--from sets the start by hand)");
        throw ReportError("no swing with a precession angle between " + (o.From ? FormatUtc(*o.From) : "the start") +
                          " and " + (o.To ? FormatUtc(*o.To) : "the end") + " (UTC; the inputs run from " +
                          FormatUtc(r.FirstTime) + " to " + FormatUtc(r.LastTime) + ")");
    }
    for (const SwingEntry& s : r.Swings) r.Precise += s.IsPrecise();

    // The rate day by day and the means of the ellipse; for many swings on
    // a thread of their own, while the whole span is fitted (a live
    // estimate over hours starts no thread).
    std::exception_ptr failed;
    // More than 24 hours between the first and last swing kept, not merely a midnight between
    // them: a run from 20:00 to 04:00 gets no table of days.
    const bool byDay = r.Swings.back().Time - r.Swings.front().Time > 86400;
    // Looks into r.Swings from here on, which therefore must not be changed until the days are
    // finished.
    DayFits days(byDay ? std::span<const SwingEntry>(r.Swings) : std::span<const SwingEntry>(), o.KnownDays);
    // The work that can run beside the whole fit. It writes the means and the day rates while the
    // other thread writes r.Fit, so the two share no field they write. An exception must not leave
    // a thread's function, which would end the program; it is stored and thrown again after the
    // join.
    const auto beside = [&] {
        try {
            // An amplitude of zero or less counts as not logged and is turned into NaN, which
            // MeanOf passes over; otherwise it would pull the mean down.
            const Mean a = MeanOf(r.Swings, [](const SwingEntry& s) {
                return s.Amplitude_mm > 0 ? double{s.Amplitude_mm} : std::numeric_limits<double>::quiet_NaN();
            });
            const Mean b = MeanOf(r.Swings, [](const SwingEntry& s) { return double{s.Short_mm}; });
            r.MeanLong_mm = a.Value;
            r.LongError_mm = a.Error;
            r.MeanShort_mm = b.Value;
            // What the rounding hides is independent of the scatter between stretches, so the two
            // add as squares. If the scatter's error is NaN, the sum is NaN too.
            r.ShortError_mm = std::hypot(b.Error, RoundingOfMean(b));
            days.Work(o.Fit);
        } catch (...) {
            failed = std::current_exception();
        }
    };
    if (r.Swings.size() < BesideThreadSwings) {
        beside();
        r.Fit = FitPrecession(r.Swings, o.Fit);
    } else {
        // The whole span here, the days beside it; whoever is done first
        // takes the days left.
        std::thread thread(beside);
        try {
            r.Fit = FitPrecession(r.Swings, o.Fit);
            days.Work(o.Fit);
        } catch (...) {
            // The thread must be joined before the exception goes on: destroying a joinable
            // std::thread ends the program, and the thread still uses the locals of this function.
            thread.join();
            throw;
        }
        thread.join();
    }
    // Read only after the join, so the other thread has finished writing it.
    if (failed) std::rethrow_exception(failed);
    days.Finish(r);

    for (const DayRate& day : r.Days)
        if (day.Rate_DegPerHour && std::isfinite(day.StdError_DegPerHour) && day.StdError_DegPerHour > 0) {
            // A day at 11.2 with an error of 0.1 against a fitted 11.0 adds (0.2 / 0.1)^2 = 4.
            // Days without a usable error are left out, as they could not be weighed.
            r.DaysChiSquare += std::pow((*day.Rate_DegPerHour - r.Fit.Rate_DegPerHour) / day.StdError_DegPerHour, 2);
            ++r.DaysFreedom;
        }
    // One degree of freedom goes to the fitted rate, which comes from the same swings. With no
    // usable day or a single one the result is 0, and the summary then leaves out the chi-square.
    r.DaysFreedom = std::max(0, r.DaysFreedom - 1);

    if (o.Latitude_deg) r.Foucault_DegPerHour = FoucaultRate_DegPerHour(*o.Latitude_deg);
    if (o.Length_m && std::isfinite(r.MeanLong_mm) && std::isfinite(r.MeanShort_mm)) {
        r.Airy_DegPerHour = AiryRate_DegPerHour(r.MeanLong_mm, r.MeanShort_mm, *o.Length_m);
        // Airy's rate is linear in each semi-axis.
        const double fromShort = AiryRate_DegPerHour(r.MeanLong_mm, r.ShortError_mm, *o.Length_m);
        const double fromLong = AiryRate_DegPerHour(r.LongError_mm, r.MeanShort_mm, *o.Length_m);
        // A share that is not finite, as when fewer than four values gave no error for an axis,
        // counts as 0 here, so the error covers only what could be worked out.
        r.AiryError_DegPerHour = std::hypot(std::isfinite(fromShort) ? fromShort : 0.0,
                                            std::isfinite(fromLong) ? fromLong : 0.0);
    }
    // The expectation rests on the latitude: Airy's rate alone, with a length but no latitude, is
    // reported but not compared with the measured rate.
    if (r.Foucault_DegPerHour) r.Expected_DegPerHour = *r.Foucault_DegPerHour + r.Airy_DegPerHour.value_or(0.0);

    if (r.Fit.HasStdError) {
        // The budget is for the report only. The comparison below uses the fit's standard error
        // and the error from the axes, not the clock's or Airy's budget entry.
        r.Budget.Clock_DegPerHour = std::abs(r.Fit.Rate_DegPerHour) * ClockRateError;
        if (r.Airy_DegPerHour) r.Budget.Airy_DegPerHour = std::abs(*r.Airy_DegPerHour) * AiryShare;
        r.Budget.Rounding_DegPerHour = r.Fit.RoundingFloor_DegPerHour;
    }
    if (r.Expected_DegPerHour && r.Fit.HasStdError) {
        const double measured = r.Fit.Rate_DegPerHour;
        // Foucault's rate is exact; Airy's has its own error.
        const double se = std::hypot(r.Fit.StdError_DegPerHour, r.AiryError_DegPerHour);
        const double expected = *r.Expected_DegPerHour;
        const int d = RateDecimals(se);
        const std::string what = r.Airy_DegPerHour ? "Foucault + Airy" : "Foucault";
        // Opposite signs count only when the measured rate is itself clearly away from zero. Near
        // zero its sign is chance, and the test of the distance below is enough.
        if (expected != 0 && std::signbit(measured) != std::signbit(expected) &&
            std::abs(measured) > DisagreeSigmas * se)
            r.Disagreements.push_back("The sense disagrees: the swing turns " + SenseOf(measured) + ", " + what +
                                      " expects " + SenseOf(expected) + " (seen from above).");
        // Measured 11.4 against 11.0 expected with a combined error of 0.1 is 4 standard errors
        // apart. A rate of the wrong sense can raise both messages.
        const double apart = std::abs(measured - expected) / se;
        // Without a positive error the distance is infinite or undefined, so SigmasApart stays
        // unset.
        if (se > 0) r.SigmasApart = apart;
        if (!(apart <= DisagreeSigmas))
            r.Disagreements.push_back("The rate disagrees: measured " + FormatRate(measured, d) + " deg/h, " + what +
                                      " expects " + FormatRate(expected, d) + " deg/h, " + Fixed(apart, 1) +
                                      " standard errors apart (more than " + Fixed(DisagreeSigmas, 0) + ").");
    }
    return r;
}

// Relies on FormatUtc putting a date of ten characters first.
std::string DayText(double t) { return FormatUtc(t).substr(0, 10); }

// The words follow "after" in the settling row and so bring their own article. There is no default
// case, which lets a compiler that checks for it point out a cause added later without words.
std::string CauseText(SettleTracker::Cause why) {
    switch (why) {
    case SettleTracker::Cause::FirstSwing: return "the first swing";
    case SettleTracker::Cause::TalkOn: return "the Talk On";
    case SettleTracker::Cause::Gap: return "a gap";
    case SettleTracker::Cause::Restart: return "a controller restart";
    case SettleTracker::Cause::NewWeight: return "a new weight";
    }
    return "";
}

}  // namespace

// Decides whether a swing opens a new stretch of the running average and how far that stretch has
// come. The state carries over from call to call, so the swings must come one by one in time
// order, each after the Talk Ons that precede it.
SettleTracker::Step SettleTracker::Next(const SwingEntry& s) {
    Step step;
    const double weight = WeightOf(s);
    // A Talk On counts for the swing after it; one before the previous
    // swing was already that swing's.
    const bool talked = pendingTalkOn_ && (!previous_ || *pendingTalkOn_ > previous_->Time);
    const bool gap = previous_ && s.Time - previous_->Time > maxGap_s_;
    // Compares exactly: the weight is a setting and not a measured value, and a change of it,
    // however small, starts a new stretch.
    const bool reweighed = previous_ && weight != WeightOf(*previous_);
    // After a restart the controller may mark the other half swing: the
    // average turns round to it.
    if (!previous_ || gap || talked || reweighed || s.IsRestart()) {
        step.StretchStart = true;
        step.TalkedOn = talked;
        // Several causes can hold at once and the first in this order is named. A Talk On during a
        // long pause is reported as the Talk On, not as the gap.
        step.Why = talked ? Cause::TalkOn : !previous_ ? Cause::FirstSwing : s.IsRestart() ? Cause::Restart
                 : gap ? Cause::Gap : Cause::NewWeight;
        // After a Talk On the stretch begins at the Talk On itself, ahead of its first swing.
        // SelectFitSwings compares this time with --from.
        step.Start = talked ? *pendingTalkOn_ : s.Time;
        sinceStart_ = 0;
        fromNothing_ = talked;
        need_ = SettleSwings(weight);
    }
    // Dropped whether it was used or not, so that an old Talk On cannot open a second stretch
    // later.
    pendingTalkOn_.reset();
    step.Need = need_;
    // The count before this swing: 0 for the first of a stretch, 1 for the next. After a restart
    // both the restart's swing and the one following it get 0.
    step.SinceStart = sinceStart_;
    step.FromNothing = fromNothing_;
    // The restart's own swing is rejected; the settling is of the swings
    // after it.
    if (!s.IsRestart()) ++sinceStart_;
    previous_ = s;
    return step;
}

// How much younger, in swings, an average begun from nothing is than a settled one: with q = 1 -
// weight its mean age falls short by n q^n / (1 - q^n). At weight 0.5 that is 1 after one swing,
// 0.667 after two and 0.429 after three. A weight outside 0 to 1, or either end, gives 0.
double SettleLag(int swings, double weight) {
    if (!(weight > 0) || !(weight < 1) || swings < 1) return 0;
    const double left = std::pow(1 - weight, swings);
    return swings * left / (1 - left);
}

// The fewest swings n for which (1 - weight)^n is down to SettledResidue. A weight of 1 or more
// does not average and needs none; a weight of 0 or less never settles, which INT_MAX stands for.
int SettleSwings(double weight) {
    if (!(weight < 1)) return 0;
    if (!(weight > 0)) return INT_MAX;
    // The 1e-9 keeps a whole result whole: for a residue of 1/8 and a weight of 0.5 the quotient
    // is 3, and a rounding error just above it would otherwise make 4.
    return static_cast<int>(std::ceil(std::log(SettledResidue) / std::log(1 - weight) - 1e-9));
}

// The part after the last '/', to keep the rows short; "-" is the name by which standard input is
// given.
std::string InputName(const std::string& path) {
    if (path == "-") return "standard input";
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Decimals that show two significant digits of the error, between 2 and 6: 0.034 gives 3, while
// 0.5 and 12 give 2. An error that is zero, negative or not finite gives 2.
int RateDecimals(double stdError) {
    if (!(stdError > 0) || !std::isfinite(stdError)) return 2;
    return std::clamp(1 - static_cast<int>(std::floor(std::log10(stdError))), 2, 6);
}

// Never fewer decimals than the rate beside it has, but more, up to 12, where the error would lose
// its two digits: 0.0034 with 2 decimals asked for is written 0.0034 and not 0.00. The decimals
// passed in must not exceed 12, the upper bound of the clamp.
std::string FormatError(double stdError, int decimals) {
    if (stdError > 0 && std::isfinite(stdError))
        decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(stdError))), decimals, 12);
    return Fixed(stdError, decimals);
}

// Writes the sign of a positive rate as well, since it carries the sense of the turn. Negative
// zero passes the test for >= 0 although its text starts with '-', so the text is looked at too,
// to avoid "+-0.00".
std::string FormatRate(double rate, int decimals) {
    const std::string text = Fixed(rate, decimals);
    return rate >= 0 && text.front() != '-' ? "+" + text : text;
}

// Works on a copy of the swings and leaves the caller's data whole; the overload for an rvalue
// saves that second list.
ReportResult AnalyseLogs(const LogData& data, const ReportOptions& o) { return Analyse(data, data.Swings, o); }

// Takes the swings out of the data, which is left with none; its other lists are only read.
ReportResult AnalyseLogs(LogData&& data, const ReportOptions& o) {
    std::vector<SwingEntry> swings = std::move(data.Swings);
    data.Swings.clear();
    return Analyse(data, std::move(swings), o);
}

// Expects a result that Analyse returned, with the data and options it came from: it reads the
// first and last swing without a test for an empty list, and takes the latitude and the length
// from the options wherever the result has the rate made with them.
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
        files += (i ? ", " : "") + InputName(data.Files[i]);
    }
    s += Row("files", files + ")");
    if (!data.Skipped.empty()) {
        std::string skipped = std::to_string(data.Skipped.size()) + " (";
        for (std::size_t i = 0; i < data.Skipped.size() && i < 3; ++i) skipped += (i ? ", " : "") + InputName(data.Skipped[i].Path);
        s += Row("skipped", skipped + (data.Skipped.size() > 3 ? ", ...)" : ")") + ", unreadable: see above");
    }
    // One input that is not a recording is enough to name the time zone, since the stamps of data
    // logs are read as local time.
    const bool anyLog = std::find(data.IsRecording.begin(), data.IsRecording.end(), false) != data.IsRecording.end();
    std::string times = anyLog ? "UTC; the data logs' stamps read as local time of " + data.TimeZone
                               : std::string("UTC, as recorded");
    if (data.PlacedByContinuity > 0)
        times += "; " + Plural(data.PlacedByContinuity, "stamp", "stamps") +
                 " in the hour the clocks repeat placed by the swings that follow them";
    s += Row("times", times);
    for (const std::string& note : data.ZoneNotes) s += Row("time zone", note);
    if (!data.ClockSteps.empty()) {
        std::string steps;
        for (std::size_t i = 0; i < data.ClockSteps.size() && i < 3; ++i) {
            const LogData::ClockStep& c = data.ClockSteps[i];
            const double step = c.ToLocal - c.FromLocal;
            steps += (i ? ", " : "") + InputName(c.File) + ":" + std::to_string(c.Line) +
                     (step < 0 ? " back " : " forward ") + FormatDuration(std::abs(step)) + " (" +
                     FormatTime(c.FromLocal) + " to " + FormatTime(c.ToLocal).substr(9) + ")";
        }
        if (data.ClockSteps.size() > 3) steps += " and " + std::to_string(data.ClockSteps.size() - 3) + " more";
        s += Row("clock steps", steps + ": the clocks changing where the logs were written? Their stamps are read as " +
                                    "local time of " + data.TimeZone + "; --time-zone names the zone they were written in");
    }
    std::string span = FormatUtc(r.FirstTime) + " .. " + FormatUtc(r.LastTime) + " (" +
                       FormatDuration(r.LastTime - r.FirstTime) + ")";
    if (r.Gaps > 0)
        span += ", " + Plural(r.Gaps, "gap", "gaps") + " over " + FormatDuration(o.Fit.MaxGap_s) + " (" +
                FormatDuration(r.GapTime_s) + " in all)";
    s += Row("span covered", span);
    // The ends of the swings kept, in contrast to the row above, which covers the whole input.
    const double first = r.Swings.front().Time, last = r.Swings.back().Time;
    s += Row("fit span", FormatUtc(first) + " .. " + FormatUtc(last) + " (" + FormatDuration(last - first) + ")");

    const std::int64_t used = static_cast<std::int64_t>(r.Swings.size()) - f.Outliers;
    std::string usedText = std::to_string(used);
    if (r.Precise > 0)
        usedText += r.Precise == static_cast<std::int64_t>(r.Swings.size())
                        ? std::string(", all at full precision from recordings")
                        : ", " + std::to_string(r.Precise) + " of them at full precision from recordings";
    s += Row("swings used", usedText);
    // Swings left out for settling, outside the span or as duplicates are not in this sum; they
    // have rows of their own.
    const std::int64_t rejected = r.Unreadable + r.NoAngle + r.Restarts + f.Outliers;
    std::string why = Plural(r.Unreadable, "unreadable line", "unreadable lines");
    std::vector<std::string> whyUnreadable;
    if (data.UnplacedStamps > 0)
        whyUnreadable.push_back(std::to_string(data.UnplacedStamps) +
                                " of them with a stamp that names no single time in " + data.TimeZone);
    if (data.ForeignDates > 0)
        whyUnreadable.push_back(std::to_string(data.ForeignDates) + " of them with a date not their file's");
    // Puts the reasons into one pair of brackets: the first opens it, the last closes it, and
    // without reasons nothing is added.
    for (std::size_t i = 0; i < whyUnreadable.size(); ++i)
        why += (i ? ", " : " (") + whyUnreadable[i] + (i + 1 == whyUnreadable.size() ? ")" : "");
    why += ", " + Plural(r.NoAngle, "entry", "entries") + " without an angle, ";
    if (r.Restarts > 0) why += Plural(r.Restarts, "first swing", "first swings") + " after a controller restart, ";
    s += Row("swings rejected", std::to_string(rejected) + " (" + why + Plural(f.Outliers, "outlier", "outliers") + ")");
    const std::string duplicates = Plural(data.Duplicates, "duplicate", "duplicates") +
                                   (data.Duplicates > 0 ? " (the same swing from two inputs)" : "");
    if (r.OutsideSpan > 0)
        s += Row("not counted", Plural(r.OutsideSpan, "swing", "swings") + " outside --from/--to, " + duplicates);
    else if (data.Duplicates > 0)
        s += Row("not counted", duplicates);
    if (o.Settle && (r.Settling > 0 || r.SettleOverridden)) {
        std::string settle = Plural(r.Settling, "swing", "swings") + " left out while the running average settled";
        // Each start with its time and the swings it cost: fewer than the
        // weight calls for where the next start came first.
        constexpr std::size_t Listed = 6;
        for (std::size_t i = 0; i < r.Settles.size() && i < Listed; ++i) {
            const ReportResult::SettleStart& start = r.Settles[i];
            settle += (i ? ", " : ": ") + std::to_string(start.Swings) + " after " + CauseText(start.Why) + " at " +
                      FormatUtc(start.Time);
        }
        if (r.Settles.size() > Listed) {
            std::int64_t rest = 0;
            // Starts past the sixth are summed into one figure, so the list still accounts for all
            // settling swings: of eight starts six are listed and the last two share a count.
            for (std::size_t i = Listed; i < r.Settles.size(); ++i) rest += r.Settles[i].Swings;
            settle += " and " + std::to_string(rest) + " after " + std::to_string(r.Settles.size() - Listed) +
                      " more starts";
        }
        if (r.SettleOverridden)
            settle = r.Settling > 0 ? settle + "; --from sets the start of its stretch"
                                    : std::string("none left out: --from sets the start of the stretch it falls in");
        s += Row("settling", settle);
    }

    if (f.HasStdError) {
        s += Row("measured rate", FormatRate(f.Rate_DegPerHour, d) + " +/- " + FormatError(f.StdError_DegPerHour, d) +
                                      " deg/h, " + Seen(f.Rate_DegPerHour));
    } else {
        s += Row("measured rate", FormatRate(f.Rate_DegPerHour, d) + " deg/h, " + Seen(f.Rate_DegPerHour) +
                                      "; no standard error: " + Plural(used, "swing counts", "swings count") +
                                      ", it takes " + std::to_string(o.Fit.MinSwingsForError));
    }
    // Divides by the size of the expected rate and not by its signed value, so the sign tells on
    // which side the measurement lies: -10.5 against -10 gives -5.0 %. Nothing expected, as at the
    // equator, would mean a division by zero.
    const auto difference = [&](double expected) {
        if (expected == 0) return std::string("n/a (nothing expected)");
        return FormatRate(100 * (f.Rate_DegPerHour - expected) / std::abs(expected), 1) + " %";
    };
    if (r.Foucault_DegPerHour) {
        const double fr = *r.Foucault_DegPerHour;
        s += Row("Foucault's rate", FormatRate(fr, d) + " deg/h, " + Seen(fr) + " (" + Fixed(EarthTurn_DegPerHour, 6) +
                                        " deg/h x sin " + Fixed(*o.Latitude_deg, 3) +
                                        " deg: 360 deg in a sidereal day of " + Fixed(SiderealDay_s, 4) + " s)");
        s += Row("difference", difference(fr) + " of Foucault's rate");
    } else {
        s += Row("Foucault's rate", "not computed: give --latitude");
    }
    if (r.Airy_DegPerHour) {
        const double ar = *r.Airy_DegPerHour;
        // At least as many decimals as the measured rate, so that the rows can be compared, and
        // more when Airy's error is the smaller one.
        const int da = std::max(d, RateDecimals(r.AiryError_DegPerHour));
        const int dmm = std::clamp(RateDecimals(r.ShortError_mm), 1, 3);
        s += Row("Airy's rate", FormatRate(ar, da) + " +/- " + FormatError(r.AiryError_DegPerHour, da) + " deg/h, " +
                                    Seen(ar) + " (3/8 w a b / L^2: a " + Fixed(r.MeanLong_mm, 1) + " mm, b " +
                                    FormatRate(r.MeanShort_mm, dmm) + " +/- " + FormatError(r.ShortError_mm, dmm) +
                                    " mm, means over the fit span; L " + Fixed(*o.Length_m, 3) + " m)");
    } else if (!o.Length_m) {
        s += Row("Airy's rate", "not computed: give --length");
    } else {
        // With a length given, Airy's rate is missing only because one of the means is not finite;
        // a finite long axis means that the short one is the cause.
        s += Row("Airy's rate", "not computed: no swing logged " +
                                    std::string(std::isfinite(r.MeanLong_mm) ? "a short axis" : "an amplitude"));
    }
    if (r.Foucault_DegPerHour && r.Airy_DegPerHour) {
        const double e = *r.Expected_DegPerHour;
        const int da = std::max(d, RateDecimals(r.AiryError_DegPerHour));
        s += Row("Foucault + Airy", FormatRate(e, da) + " +/- " + FormatError(r.AiryError_DegPerHour, da) + " deg/h, " +
                                        Seen(e));
        s += Row("difference", difference(e) + " of Foucault + Airy");
    }
    if (r.Expected_DegPerHour) {
        if (r.SigmasApart) {
            s += Row("agreement", Fixed(*r.SigmasApart, 1) + " standard errors apart" +
                                      (r.Airy_DegPerHour ? " (the rate's and Airy's together)" : ""));
        } else {
            s += Row("agreement", "not judged: too few swings for a standard error");
        }
    }
    if (f.HasStdError) {
        // Each entry gets the decimals its own size needs, since the parts of the budget can
        // differ by powers of ten.
        const auto entry = [](double v) { return FormatError(v, RateDecimals(v)) + " deg/h"; };
        std::string budget = "clock +/- " + entry(r.Budget.Clock_DegPerHour) + " (" +
                             Fixed(ClockRateError * 1e6, 0) + " ppm of the rate, a clock without NTP)";
        if (r.Budget.Airy_DegPerHour)
            budget += ", Airy +/- " + entry(*r.Budget.Airy_DegPerHour) + " (" + Fixed(AiryShare * 100, 0) +
                      " % of it, the short axis as the panel measures it)";
        budget += ", rounding +/- " + entry(r.Budget.Rounding_DegPerHour) + " (in the standard error)";
        s += Row("systematic", budget);
    }
    std::string fit = "robust SD " + Fixed(f.Scale_deg, f.Scale_deg < 0.1 ? 3 : 2) + " deg, neighbour correlation " +
                      Fixed(f.Autocorrelation, 2) + " (standard error x " + Fixed(f.ErrorFactor, 2) + " for it: " +
                      (f.Averaged ? "the running average and " : "") + Plural(f.Lags, "lag", "lags") + " beyond)";
    if (f.HasStdError && f.StdError_DegPerHour <= f.RoundingFloor_DegPerHour)
        fit += ", the standard error no smaller than the rounding of the logged angles allows";
    if (f.Groups > 1) fit += ", " + std::to_string(f.Groups) + " groups of unknown half turns to each other";
    if (f.HalfTurned > 0) fit += ", " + Plural(f.HalfTurned, "swing", "swings") + " read a half turn round";
    s += Row("scatter", fit);
    for (const auto& [label, value] : extraRows) s += Row(label, value);
    for (const std::string& line : r.Disagreements) s += line + "\n";

    if (!r.Days.empty()) {
        const std::string against = r.Airy_DegPerHour ? "Foucault + Airy" : "Foucault";
        s += "Day by day (UTC)\n";
        s += "  day           swings   rate deg/h   +/- deg/h";
        s += r.Expected_DegPerHour ? "   against " + against + (r.Airy_DegPerHour ? " (with Airy's error)\n" : "\n")
                                   : "\n";
        for (const DayRate& day : r.Days) {
            std::string line = "  " + DayText(day.Start) + FmtInt(day.Swings, 9);
            if (day.Rate_DegPerHour) {
                // A day's own error sets its decimals, so a short day is not shown more finely
                // than it was measured; without an error it gets 2.
                const int dd = RateDecimals(day.StdError_DegPerHour);
                std::string rate = FormatRate(*day.Rate_DegPerHour, dd);
                // Right-aligns the rate in 13 characters and the error below in 12, each with at
                // least one space when the text is too long for its column.
                line += std::string(rate.size() < 13 ? 13 - rate.size() : 1, ' ') + rate;
                const std::string se = std::isfinite(day.StdError_DegPerHour) ? Fixed(day.StdError_DegPerHour, dd) : "-";
                line += std::string(se.size() < 12 ? 12 - se.size() : 1, ' ') + se;
                if (r.Expected_DegPerHour && std::isfinite(day.StdError_DegPerHour)) {
                    // The distance keeps its sign here, unlike in the agreement row, so that days
                    // that lie to one side stand out. The error is combined with Airy's in the
                    // same way as there.
                    const double apart = (*day.Rate_DegPerHour - *r.Expected_DegPerHour) /
                                         std::hypot(day.StdError_DegPerHour, r.AiryError_DegPerHour);
                    line += "   " + FormatRate(apart, 1) + " SE";
                }
                if (!day.Note.empty()) line += "   (" + day.Note + ")";
            } else {
                line += "   no rate: " + day.Note;
            }
            if (day.Partial) line += "   (partial: " + FormatDuration(day.Covered_s) + " of swings)";
            s += line + "\n";
        }
        if (r.DaysFreedom > 0)
            s += "  chi-square of the day rates against the fitted rate: " + Fixed(r.DaysChiSquare, 1) + " on " +
                 Plural(r.DaysFreedom, "degree", "degrees") + " of freedom\n";
    }
    return s;
}

// One row per UTC day, with a fixed number of fields: what is unknown is left empty rather than
// written as NaN or 0. Rates have six decimals whatever their error, and the expected rate is
// repeated in each row. Without days only the header is returned.
std::string FormatDaysCsv(const ReportResult& r) {
    std::string csv = "day,swings,covered_s,partial,rate_deg_per_h,std_error_deg_per_h,expected_deg_per_h\n";
    for (const DayRate& day : r.Days) {
        csv += DayText(day.Start) + "," + std::to_string(day.Swings) + "," + Fixed(day.Covered_s, 0) + "," +
               (day.Partial ? "1" : "0") + ",";
        if (day.Rate_DegPerHour) csv += Fixed(*day.Rate_DegPerHour, 6);
        csv += ",";
        if (std::isfinite(day.StdError_DegPerHour)) csv += Fixed(day.StdError_DegPerHour, 6);
        csv += ",";
        if (r.Expected_DegPerHour) csv += Fixed(*r.Expected_DegPerHour, 6);
        csv += "\n";
    }
    return csv;
}

// With 5 of 20 million bytes and a width of 20 the bar has 5 '#' and 15 '-' and reads 25 %. A
// total of 0 shows as complete, and more done than the total stops at 100 %, so the bar never
// exceeds its width, which must not be negative.
std::string ProgressBar(std::uint64_t done, std::uint64_t total, int width) {
    const double part = total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
    const int filled = static_cast<int>(part * width);
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(width - filled), '-') + "] ";
    // The percentage is cut off and not rounded, so 99.9 % still shows as 99. The sizes are in
    // units of a million bytes and are not capped.
    bar += FmtInt(static_cast<std::int64_t>(part * 100), 3) + " %  " +
           Fixed(static_cast<double>(done) / 1e6, 1) + " of " + Fixed(static_cast<double>(total) / 1e6, 1) + " MB";
    return bar;
}

}  // namespace vantorel
