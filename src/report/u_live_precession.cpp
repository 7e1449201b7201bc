#include "report/u_live_precession.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel {
namespace {

constexpr double Day_s = 86400;
using LaterBy = std::pair<double, double>;  // a kept swing's time, and how much later its angle stands

}  // namespace

const char* LiveSpanName(LiveSpan span) {
    switch (span) {
    case LiveSpan::Hour: return "1 h";
    case LiveSpan::SixHours: return "6 h";
    case LiveSpan::Day: return "24 h";
    case LiveSpan::SinceTalkOn: return "since Talk On";
    }
    return "";
}

const char* LiveSpanKey(LiveSpan span) {
    switch (span) {
    case LiveSpan::Hour: return "1h";
    case LiveSpan::SixHours: return "6h";
    case LiveSpan::Day: return "24h";
    case LiveSpan::SinceTalkOn: return "talk";
    }
    return "";
}

std::optional<LiveSpan> ParseLiveSpan(std::string_view key) {
    for (LiveSpan s : LiveSpans)
        if (key == LiveSpanKey(s)) return s;
    return std::nullopt;
}

std::optional<double> LiveSpanSeconds(LiveSpan span) {
    switch (span) {
    case LiveSpan::Hour: return 3600.0;
    case LiveSpan::SixHours: return 6 * 3600.0;
    case LiveSpan::Day: return Day_s;
    case LiveSpan::SinceTalkOn: return std::nullopt;
    }
    return std::nullopt;
}

// The panel's swings say their averaging weight; the default only matters
// for swings that do not.
TLivePrecession::TLivePrecession(SiteSettings site, std::size_t refitSwings)
    : site_(site), tracker_(ReportOptions{}.AverageWeight, FitOptions{}.MaxGap_s),
      refitSwings_(std::max<std::size_t>(refitSwings, 1)) {
    waiting_ = "no swing yet";
}

void TLivePrecession::SetSite(const SiteSettings& site) {
    if (site == site_) return;
    site_ = site;
    Changed();
}

void TLivePrecession::TalkOn(double time) {
    tracker_.TalkOn(time);
    lastTalkOn_ = time;
    settlingSinceTalkOn_ = 0;
    swingsSinceTalkOn_ = 0;
    if (site_.Span == LiveSpan::SinceTalkOn) Changed();
}

void TLivePrecession::AddSwing(const SwingEntry& swing) {
    const SettleTracker::Step step = tracker_.Next(swing);
    ++swingsSinceTalkOn_;
    const std::optional<double> previous = std::exchange(previousTime_, swing.Time);
    if (swing.IsRestart()) return;
    if (step.Settling()) {
        ++settlingSinceTalkOn_;
        // Why there is no estimate, if there is none: said now when the
        // estimate is as fitted, else by the fit when it is read (a settling
        // swing takes no fit).
        settlingNote_ = "the running average settles, swing " + std::to_string(step.SinceStart + 1) + " of " +
                        std::to_string(step.Need) + " left out";
        if (!stale_ && !estimate_) waiting_ = settlingNote_;
        return;
    }
    // As the report: just after a Talk On the angle stands for a little
    // later than the swing.
    if (step.FromNothing && previous && swing.Time - *previous <= FitOptions{}.MaxGap_s) {
        const double by = SettleLag(step.SinceStart + 1, tracker_.WeightOf(swing)) * (swing.Time - *previous);
        if (by > 1e-6) laterBy_.emplace_back(swing.Time, by);
    }
    kept_.push_back(swing);
    Forget();
    // Beyond RefitSwings swings in the span, a change at every n-th only.
    if (++sinceChange_ >= inSpan_ / refitSwings_ + 1) Changed();
}

void TLivePrecession::CatchUp() {
    if (sinceChange_ > 0) Changed();
}

// Swings that no span reaches any more: older than a day before the newest,
// before the last Talk On, and before the span of a fit not taken yet.
void TLivePrecession::Forget() {
    const double newest = kept_.back().Time;
    double keepFrom = std::min(newest - Day_s, lastTalkOn_.value_or(newest));
    if (stale_) keepFrom = std::min(keepFrom, from_);
    const auto first = std::ranges::lower_bound(kept_, keepFrom, {}, &SwingEntry::Time);
    // Dropped in blocks, so the front is not moved at every swing.
    if (first - kept_.begin() > 1000 || (first != kept_.begin() && first == kept_.end())) {
        kept_.erase(kept_.begin(), first);
        const double oldest = kept_.empty() ? newest : kept_.front().Time;
        laterBy_.erase(laterBy_.begin(), std::ranges::lower_bound(laterBy_, oldest, {}, &LaterBy::first));
    }
}

void TLivePrecession::Changed() {
    sinceChange_ = 0;
    settlingNote_.clear();
    ++fits_;
    stale_ = true;
    to_ = kept_.empty() ? 0 : kept_.back().Time;
    from_ = kept_.empty() ? 0 : kept_.front().Time;
    if (const std::optional<double> span = LiveSpanSeconds(site_.Span))
        from_ = to_ - *span;
    else if (lastTalkOn_)
        from_ = *lastTalkOn_;
    inSpan_ = static_cast<std::size_t>(kept_.end() - std::ranges::lower_bound(kept_, from_, {}, &SwingEntry::Time));
}

const std::optional<LiveEstimate>& TLivePrecession::Estimate() const {
    if (stale_) Refit();
    return estimate_;
}

const std::string& TLivePrecession::Waiting() const {
    if (stale_) Refit();
    return waiting_;
}

void TLivePrecession::Refit() const {
    stale_ = false;
    const auto first = std::ranges::lower_bound(kept_, from_, {}, &SwingEntry::Time);
    const auto last = std::ranges::upper_bound(kept_, to_, {}, &SwingEntry::Time);
    if (first == last) {
        estimate_.reset();
        waiting_ = settlingNote_.empty() ? "no settled swing yet" : settlingNote_;
        return;
    }
    ++fitsTaken_;
    LogData data;
    data.Swings.assign(first, last);
    ReportOptions options;
    options.Latitude_deg = site_.Latitude_deg;
    options.Length_m = site_.Length_m;
    // The swings kept are settled already, and their lags known.
    options.Settle = false;
    options.KnownDays = &days_;
    options.Fit.LaterBy.assign(std::ranges::lower_bound(laterBy_, from_, {}, &LaterBy::first),
                               std::ranges::upper_bound(laterBy_, to_, {}, &LaterBy::first));
    try {
        LiveEstimate e;
        e.Result = AnalyseLogs(std::move(data), options);
        e.From = from_;
        e.To = to_;
        e.SigmasApart = e.Result.SigmasApart;
        estimate_ = std::move(e);
        waiting_.clear();
    } catch (const ReportError& error) {
        estimate_.reset();
        waiting_ = settlingNote_.empty() ? error.what() : settlingNote_;
    }
}

std::string PrecessionNotice(const TLivePrecession& live) {
    const std::optional<LiveEstimate>& e = live.Estimate();
    const std::string over = std::string(live.Site().Span == LiveSpan::SinceTalkOn ? " " : " over the last ") +
                             LiveSpanName(live.Site().Span);
    if (!e) return "Precession: no rate" + over + " yet (" + live.Waiting() + ")";
    const PrecessionFit& f = e->Result.Fit;
    const int decimals = f.HasStdError ? RateDecimals(f.StdError_DegPerHour) : 2;
    std::string s = "Precession " + FormatRate(f.Rate_DegPerHour, decimals);
    s += f.HasStdError ? " +/- " + FormatError(f.StdError_DegPerHour, decimals) + " deg/h" : " deg/h (no standard error yet)";
    s += over + " (" + std::to_string(e->Result.Swings.size() - static_cast<std::size_t>(f.Outliers)) + " swings)";
    if (e->Result.Foucault_DegPerHour) {
        s += ", Foucault " + FormatRate(*e->Result.Foucault_DegPerHour, decimals) + " deg/h";
        if (e->Result.Airy_DegPerHour)
            s += ", Foucault + Airy " + FormatRate(*e->Result.Expected_DegPerHour, decimals) + " deg/h";
        if (e->SigmasApart) s += ", " + FormatRate(*e->SigmasApart, 1).substr(1) + " standard errors apart";
    } else {
        s += ", no latitude set for Foucault's rate";
    }
    return s;
}

}  // namespace vantorel
