// The precession report from loaded inputs: the swings of the fit span,
// the fitted rate, what Foucault and Airy expect, the rate day by day, and
// the summary table as text. No Qt.
#pragma once

#include "report/u_precession.h"
#include "report/u_report_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

struct DayRateCache;

struct ReportOptions {
    std::optional<double> Latitude_deg;  // north positive
    std::optional<double> Length_m;      // of the pendulum
    std::optional<double> From, To;      // the fit span, UTC seconds
    // The panel's angle is a running average; after each Talk On, and after
    // a gap, it turns at the full rate only once it has settled. Its
    // weight (Average %, 0..1) while the data logs were written; a
    // recording says its own.
    double AverageWeight = 0.2;
    // Leave out the swings before the average has settled (--from
    // overrides it for the stretch it falls in).
    bool Settle = true;
    FitOptions Fit;
    // Day rates taken before, for a caller that fits the same swings again
    // with more after them (the live estimate); none: every day is fitted.
    DayRateCache* KnownDays = nullptr;
};

// The average has settled when what remains of its start weighs no more
// than this: (1 - weight)^swings.
inline constexpr double SettledResidue = 0.01;
// Swings the running average takes to settle at a weight (0..1): 21 at
// 20 %, none at 100 %, all of them at 0.
int SettleSwings(double weight);

// Follows the swings in time order and tells where the running average
// starts again (the first swing, a gap, a Talk On, a change of weight, a
// controller restart) and how many swings it then takes to settle. The
// report and the panel's live estimate leave out the same swings.
class SettleTracker {
public:
    // DefaultWeight: the weight of swings that do not say theirs (0..1).
    SettleTracker(double defaultWeight, double maxGap_s) : defaultWeight_(defaultWeight), maxGap_s_(maxGap_s) {}

    // Why the average starts again.
    enum class Cause { FirstSwing, TalkOn, Gap, Restart, NewWeight };
    struct Step {
        bool StretchStart = false;  // the average starts again at this swing
        bool TalkedOn = false;      // because of a Talk On
        Cause Why = Cause::FirstSwing;
        double Start = 0;           // the Talk On's time, or the swing's
        int Need = 0;               // swings the average takes to settle from there
        int SinceStart = 0;         // swings since then before this one, restarts not counted
        bool FromNothing = false;   // the stretch began with a Talk On: the average started from nothing
        // Still settling: not to be fitted (a restart's own swing is left
        // out as a restart, not as settling).
        bool Settling() const { return SinceStart < Need; }
    };

    // A Talk On at a time (before the swings after it are given).
    void TalkOn(double time) { pendingTalkOn_ = time; }
    Step Next(const SwingEntry& swing);
    double WeightOf(const SwingEntry& swing) const {
        return swing.Weight_Percent != SwingEntry::NoWeight ? swing.Weight_Percent / 100.0 : defaultWeight_;
    }

private:
    double defaultWeight_;
    double maxGap_s_;
    std::optional<double> pendingTalkOn_;
    std::optional<SwingEntry> previous_;
    int need_ = 0, sinceStart_ = 0;
    bool fromNothing_ = false;
};

// From this many swings on, the rate day by day and the means of the
// ellipse are worked out on a thread of their own beside the fit.
inline constexpr std::size_t BesideThreadSwings = 200'000;

// How many swings the running average's lag falls short of its full
// (1 - w) / w swings at the Swings-th swing of a run that started from
// nothing (a Talk On clears it): it holds that many far points, the k-th
// back weighed w (1 - w)^k, and so stands n (1 - w)^n / (1 - (1 - w)^n)
// swings less far back. 0.2 swings at the 21st swing at 20 %; the fit takes
// it into account (FitOptions::LaterBy).
double SettleLag(int swings, double weight);

// What the standard error does not hold, beside it: the computer's clock,
// whose stamps time the swings, may run fast or slow (up to ClockRateError
// without NTP, a millionth with it); Airy's rate rests on the short axis as
// the panel measures it (AiryShare: the 100 ms sampling reads it up to
// some per cent short) and on the length as given; and the share of the
// rounding of logged angles, which the standard error holds already.
struct SystematicBudget {
    double Clock_DegPerHour = 0;
    std::optional<double> Airy_DegPerHour;
    double Rounding_DegPerHour = 0;
};
inline constexpr double ClockRateError = 1e-4;
inline constexpr double AiryShare = 0.05;

// The rate over one UTC day.
struct DayRate {
    double Start = 0;  // UTC midnight
    std::int64_t Swings = 0;
    std::optional<double> Rate_DegPerHour;
    double StdError_DegPerHour = 0;  // NaN without one
    std::string Note;                // why there is no rate or no error
    // The time its fitted swings cover, less gaps over a minute; a day
    // that covers less than PartialDay of its 24 hours is partial.
    double Covered_s = 0;
    bool Partial = false;
};
inline constexpr double PartialDay = 0.95;

// The day rates of the last fit and the swings each was taken on (how
// many, the first and the last time). A day whose swings are those again is
// not fitted again: its rate is the one kept. Only for swings that are
// never changed once given, with the same options. Holds the days of the
// last fit alone.
struct DayRateCache {
    struct Day {
        std::size_t Count = 0;
        double First = 0, Last = 0;
        DayRate Rate;
    };
    std::vector<Day> Days;
    std::uint64_t Fitted = 0, Reused = 0;  // days, since the cache was made
};

struct ReportResult {
    // All swings with an angle in the inputs.
    double FirstTime = 0, LastTime = 0;
    int Gaps = 0;             // longer than Fit.MaxGap_s
    double GapTime_s = 0;     // those gaps together
    // The fit span.
    std::vector<SwingEntry> Swings;   // fitted: with an angle, within --from/--to, settled
    std::vector<SwingEntry> LeftOut;  // within the span but left out: settling, a controller restart
    std::int64_t OutsideSpan = 0;
    std::int64_t Settling = 0;        // left out while the running average settled
    int SettleStarts = 0;             // Talk Ons, gaps and changes of weight after which swings were left out
    int SettleTalkOns = 0;            // of those, Talk Ons
    std::optional<int> SettleCount;   // the swings left out at each, when all have the same weight
    // Each of those starts, when, why, and the swings it cost within the
    // span (fewer than the weight calls for when the next start came first).
    struct SettleStart {
        double Time = 0;
        SettleTracker::Cause Why = SettleTracker::Cause::FirstSwing;
        std::int64_t Swings = 0;
    };
    std::vector<SettleStart> Settles;
    bool SettleOverridden = false;    // --from fell in a stretch that would have settled
    std::int64_t Restarts = 0;        // the controller's first swing after a restart
    std::int64_t Unreadable = 0;      // lines within the span or without a readable stamp
    std::int64_t NoAngle = 0;         // entries within the span
    std::int64_t Precise = 0;         // fitted swings at full precision (from recordings)
    PrecessionFit Fit;
    // The means over the fit span of the amplitude (the long semi-axis) and
    // of the signed short semi-axis, and their standard errors (the short
    // axis's with what its rounding to whole millimetres leaves unknown).
    double MeanLong_mm = 0;           // NaN when no swing reached the rim coil
    double MeanShort_mm = 0;          // NaN when no short axis was logged
    double LongError_mm = 0, ShortError_mm = 0;
    std::optional<double> Foucault_DegPerHour;
    std::optional<double> Airy_DegPerHour;
    double AiryError_DegPerHour = 0;  // Airy's rate's own standard error, from those of the means
    std::optional<double> Expected_DegPerHour;  // Foucault, plus Airy when known
    // How many standard errors the measured rate is from the expected one,
    // the rate's and Airy's together; none without both.
    std::optional<double> SigmasApart;
    SystematicBudget Budget;          // with a standard error
    // Plain sentences where the measurement disagrees with the expected
    // rate by more than the standard error allows.
    std::vector<std::string> Disagreements;
    // Day by day, when the fit span is longer than a day.
    std::vector<DayRate> Days;
    // The day rates against the rate fitted over the span: the sum of their
    // squared differences in standard errors, over the days with one, on
    // one degree of freedom less than their number.
    double DaysChiSquare = 0;
    int DaysFreedom = 0;
};

// The measured rate disagrees with the expected one beyond this many
// standard errors.
inline constexpr double DisagreeSigmas = 3;

// Raises ReportError when no swing in the span has an angle, or too few to
// fit a rate. The second form takes the swings over (Data keeps its counts
// and names, which FormatSummary reads).
ReportResult AnalyseLogs(const LogData& data, const ReportOptions& options);
ReportResult AnalyseLogs(LogData&& data, const ReportOptions& options);

// The summary table, then one line for each disagreement, then the rate
// day by day. Extra rows (the plots written, say) go before the
// disagreements.
std::string FormatSummary(const LogData& data, const ReportResult& result, const ReportOptions& options,
                          const std::vector<std::pair<std::string, std::string>>& extraRows = {});
// The rate day by day as comma-separated values, a header line first.
std::string FormatDaysCsv(const ReportResult& result);

// A signed rate with the decimals the standard error calls for: "+3.52",
// "-668.42".
std::string FormatRate(double rate, int decimals);
// Decimals that show two significant digits of a standard error (2..6).
int RateDecimals(double stdError);
// A standard error with at least Decimals decimals, and two significant
// digits however small it is: "0.00000014", never "0.000000".
std::string FormatError(double stdError, int decimals);
// The name of an input as the summary shows it.
std::string InputName(const std::string& path);

// Input above this size shows a progress bar while it is read (some 50,000
// lines of about 110 bytes).
inline constexpr std::uint64_t ProgressThresholdBytes = 5'500'000;
// "[##########----------]  50 %  2.8 of 5.5 MB" in Width characters of bar.
std::string ProgressBar(std::uint64_t done, std::uint64_t total, int width = 40);

}  // namespace vantorel
