// What the status page, its JSON and the metrics show of a running panel: a
// small snapshot of the figures, lamps, link state, counters and last events,
// taken from the panel's read-only views after every exchange cycle, and the
// board it is published on. The exchange thread publishes; the HTTP thread
// reads the last snapshot and never touches the panel. No Qt.
#pragma once

#include "panel/u_events.h"
#include "report/u_live_precession.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The live precession estimate: the measured rate with its standard error
// beside Foucault's and Airy's. Rates in degrees per hour, positive
// counterclockwise seen from above.
struct PrecessionEstimate {
    double Rate_DegPerHour = 0;
    double StdError_DegPerHour = 0;         // NaN while too few swings give one
    std::optional<double> Foucault_DegPerHour;  // none without the latitude
    std::optional<double> Airy_DegPerHour;  // none without the pendulum's length
    std::optional<double> SigmasApart;      // from Foucault's (plus Airy's when known)
    int SwingsUsed = 0;
    double Span_s = 0;                      // the time the fitted swings cover
};

// One notice of the event log, with its time (UTC, microseconds).
struct StatusEvent {
    std::int64_t UtcUs = 0;
    std::string Notice;
};

// The link as the page names it.
enum class LinkPhase {
    Off,        // not talking
    Waiting,    // talking, no status datagram yet
    Answering,  // the controller answers
    Silent,     // no status for a second or more: the values are stale
};
const char* LinkPhaseName(LinkPhase Phase);


struct StatusSnapshot {
    std::int64_t UtcUs = 0;                          // when it was taken
    std::chrono::steady_clock::time_point Taken{};  // the same, for its age
    bool Replay = false;                             // a recording is replayed

    // The link.
    LinkPhase Link = LinkPhase::Off;
    std::string ControllerAddress;
    std::uint8_t InCount = 0, OutCount = 0;  // the boxes' counts, mod 256

    // The controller's last status; Known once one has been decoded.
    bool Known = false;
    std::uint16_t Firmware = 0;
    std::uint16_t StatusWord = 0;
    std::uint16_t Amplitude_mm = 0;
    std::uint16_t SetPoint_mm = 0;
    double BatteryVoltage_V = 0;
    double BatteryCurrent_A = 0;
    double Supply_V = 0;
    std::int32_t TPassCenterDiff = 0;
    // The lamps are known while the controller answers (and after talking
    // stops); the window greys them while it is silent or not yet heard.
    bool LampsKnown = false;
    std::array<bool, StatusLampCount> Lamps{};  // StatusLamps' order; true is red (set)

    // The swing; NaN while not computable.
    double PrecessionAngle_deg = 0;
    double LongAxis = 0;  // position units
    double ShortAxis_mm = 0;
    double EllipseRatio_Percent = 0;

    // The drive: which limit the controller uses, the limits, the operator's
    // switches.
    bool MinDriveWidthInUse = false, MaxDriveWidthInUse = false;
    std::uint8_t MinDriveWidth = 0, MaxDriveWidth = 0;
    bool DriveEnabled = false, ForceMinimum = false, ForceMaximum = false;

    // Since the panel started; never wrapping.
    std::uint64_t StatusDatagrams = 0, OtherDatagrams = 0, ForeignDatagrams = 0, Commands = 0;
    std::uint64_t MissedCenter = 0, MissedRim_1 = 0, MissedRim_2 = 0, Swings = 0;

    std::vector<StatusEvent> Events;  // the last ones, oldest first
    std::optional<PrecessionEstimate> Estimate;
};

// The snapshot of a panel as it is now: every figure of its state and its
// live precession estimate (none when Estimate is null); Replay: a
// recording is replayed. The events are the caller's.
StatusSnapshot TakeStatus(const PanelState& State, const TLivePrecession* Estimate, bool Replay,
                          std::int64_t UtcUs);
// A live estimate as the status shows it; none while there is none.
std::optional<PrecessionEstimate> EstimateOf(const TLivePrecession& Estimate);

// The snapshot as JSON (numbers with "."; NaN as null), Age_s seconds after
// it was taken.
std::string StatusJson(const StatusSnapshot& Snapshot, double Age_s);
// The snapshot in the Prometheus text format (version 0.0.4).
std::string StatusMetrics(const StatusSnapshot& Snapshot, double Age_s);
// The content type of the metrics text.
inline constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The last snapshot, shared between the exchange thread that publishes and
// the HTTP thread that reads: the lock is held only to swap or copy the
// pointer, so neither ever waits for the other's work.
class TStatusBoard {
public:
    void Publish(std::shared_ptr<const StatusSnapshot> Snapshot);
    // The last published snapshot; none before the first.
    std::shared_ptr<const StatusSnapshot> Latest() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const StatusSnapshot> latest_;
};

// The status board's job in a running panel: it keeps the last lines of the
// event log, and after each cycle publishes a fresh snapshot with them. Used
// on the exchange thread only.
class TStatusFeed final : public TSubscriber {
public:
    static constexpr std::size_t KeptEvents = 20;

    explicit TStatusFeed(TStatusBoard& Board, std::function<std::int64_t()> UtcClock = {});

    // The live estimate the snapshots carry; Replay: what the panel shows is
    // a recording's.
    void Follow(const TLivePrecession& Estimate, bool Replay);
    void NoteEvent(std::int64_t UtcUs, std::string_view Notice);
    // Takes the snapshot of State with the events and publishes it.
    void Publish(const PanelState& State);

    void OnEventLogLine(const EventLogLine& e) override { NoteEvent(e.UtcUs, e.Text); }
    void OnStarted(const Started& e) override { Publish(e.State); }
    void OnCycleEnd(const CycleEnd& e) override { Publish(e.State); }

private:
    TStatusBoard& board_;
    std::function<std::int64_t()> utcClock_;
    const TLivePrecession* estimate_ = nullptr;
    bool replay_ = false;
    std::deque<StatusEvent> events_;
};

}  // namespace vantorel
