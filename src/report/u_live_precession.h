// The precession while the pendulum swings: the report's own selection and
// fit, over the last hours of swings the running average has settled on.
// A swing costs the same whatever the span (it is kept, and the oldest let
// go); the fit is taken when the estimate is read (the Precession window,
// the status page, the hourly event-log line), once for each change. No Qt.
#pragma once

#include "report/u_report_summary.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// The span the estimate is fitted over.
enum class LiveSpan { Hour, SixHours, Day, SinceTalkOn };
inline constexpr std::array<LiveSpan, 4> LiveSpans = {LiveSpan::Hour, LiveSpan::SixHours, LiveSpan::Day,
                                                      LiveSpan::SinceTalkOn};
// "1 h", "6 h", "24 h", "since Talk On": as the window and the event log
// name it.
const char* LiveSpanName(LiveSpan span);
// "1h", "6h", "24h", "talk": as the site settings and the command line
// write it.
const char* LiveSpanKey(LiveSpan span);
std::optional<LiveSpan> ParseLiveSpan(std::string_view key);
// The span's length; none for "since Talk On".
std::optional<double> LiveSpanSeconds(LiveSpan span);

// What the estimate needs to know of the pendulum's site, and the span the
// operator picked.
struct SiteSettings {
    std::optional<double> Latitude_deg;  // north positive; none: no Foucault line
    std::optional<double> Length_m;      // none: no Airy rate
    LiveSpan Span = LiveSpan::Hour;

    friend bool operator==(const SiteSettings&, const SiteSettings&) = default;
};

// A fitted estimate: the report's result over the span.
struct LiveEstimate {
    ReportResult Result;  // the swings fitted, the fit, Foucault's, Airy's and the expected rate, day by day
    double From = 0;      // the span's start (UTC seconds): the last swing less the span, or the Talk On
    double To = 0;        // the last swing
    // How many standard errors the measured rate is from the expected one
    // (Foucault's, plus Airy's when known, with Airy's own error); none
    // without a latitude or a standard error.
    std::optional<double> SigmasApart;
};

// The estimate moves on when the swings added since it last did are at
// least 1/RefitSwings of those in its span: at every swing up to 100 of
// them in the span (some 7 minutes of a 4 m pendulum), at every 10th with
// an hour's 900, at every 217th with a day's 21,600. A fit costs in
// proportion to the swings it takes, so a reader who reads at every change
// pays about the same per swing whatever the span, and the estimate it
// reads is never more than a 100th of its span behind the newest swing.
inline constexpr std::size_t RefitSwings = 100;

class TLivePrecession {
public:
    explicit TLivePrecession(SiteSettings site = {}, std::size_t refitSwings = RefitSwings);

    // A new site or span: the estimate is taken again at once.
    void SetSite(const SiteSettings& site);
    const SiteSettings& Site() const { return site_; }

    // A "** Talk On" at a time (UTC seconds): the average starts again.
    void TalkOn(double time);
    // A completed swing, in time order; the estimate follows.
    void AddSwing(const SwingEntry& swing);
    // The swings added since the estimate last moved on go into it now (at
    // a Talk Off, and for the hourly event-log line).
    void CatchUp();

    // None until enough settled swings give a rate. Fitted here when the
    // estimate changed since it was last read.
    const std::optional<LiveEstimate>& Estimate() const;
    // Why there is no estimate yet, in a sentence ("" when there is one).
    const std::string& Waiting() const;
    // Counted up at every change of the estimate (a swing fitted in, a new
    // site or span, a Talk On that starts the span): a reader redraws when
    // it changed.
    std::uint64_t Fits() const { return fits_; }
    // How many times the fit was taken (a span without a swing is not
    // fitted).
    std::uint64_t FitsTaken() const { return fitsTaken_; }
    // Days fitted, and days whose rate was kept from the fit before.
    std::uint64_t DaysFitted() const { return days_.Fitted; }
    std::uint64_t DaysReused() const { return days_.Reused; }
    // The swings kept for the spans (settled, restarts left out) and those
    // left out while the average settled since the last Talk On.
    std::size_t KeptSwings() const { return kept_.size(); }
    std::int64_t SettlingSinceTalkOn() const { return settlingSinceTalkOn_; }
    // Swings given since the last Talk On (all of them before the first).
    std::int64_t SwingsSinceTalkOn() const { return swingsSinceTalkOn_; }

private:
    // The estimate changed: the span it is to be fitted over is set now,
    // the fit is taken when it is read.
    void Changed();
    void Refit() const;
    void Forget();

    SiteSettings site_;
    SettleTracker tracker_;
    std::vector<SwingEntry> kept_;       // in time order; the oldest are dropped when no span needs them
    std::vector<std::pair<double, double>> laterBy_;  // kept swings whose angle stands for later (FitOptions)
    std::optional<double> previousTime_;  // of the swing given last
    std::optional<double> lastTalkOn_;
    std::int64_t settlingSinceTalkOn_ = 0;
    std::int64_t swingsSinceTalkOn_ = 0;
    std::size_t refitSwings_;
    std::size_t sinceChange_ = 0;         // swings added since the last change
    std::size_t inSpan_ = 0;              // swings in the span at the last change
    double from_ = 0, to_ = 0;            // the span at the last change
    std::string settlingNote_;            // the last swing left out while settling, since the last change
    std::uint64_t fits_ = 0;
    // The fit, taken when read: stale until then.
    mutable bool stale_ = false;
    mutable std::optional<LiveEstimate> estimate_;
    mutable std::string waiting_;
    mutable std::uint64_t fitsTaken_ = 0;
    // The day rates of the last fit: a day whose swings are all given is
    // not fitted again.
    mutable DayRateCache days_;
};

// The estimate as the event log says it: "Precession -11.21 +/- 0.05 deg/h
// over the last 1 h (812 swings), Foucault -11.18 deg/h, Foucault + Airy
// -11.09 deg/h, 2.4 standard errors apart" (Foucault + Airy with a length;
// the standard errors apart from it, or from Foucault's alone), or why there
// is none.
std::string PrecessionNotice(const TLivePrecession& live);

}  // namespace vantorel
