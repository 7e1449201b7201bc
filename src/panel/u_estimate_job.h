// The live precession estimate as a job of the running panel: every
// completed swing goes into it, a Talk On starts its settling again, and the
// event log gets its line once an hour of the clock and right after a Talk
// Off that followed swings.
#pragma once

#include "panel/u_events.h"
#include "panel/u_swing_record.h"
#include "report/u_live_precession.h"

#include <cstdint>

namespace vantorel {

class TEstimateJob final : public TSubscriber {
public:
    TEstimateJob(TEventBus& Bus, const SiteSettings& Site);

    // The estimate, read-only, and a new site or span for it.
    const TLivePrecession& Estimate() const { return precession_; }
    void SetSite(const SiteSettings& Site) { precession_.SetSite(Site); }

    void OnSwingCompleted(const SwingCompleted& e) override;
    void OnActionTaken(const ActionTaken& e) override;

private:
    void Say(std::int64_t UtcUs);

    TEventBus& bus_;
    TLivePrecession precession_;
    std::int64_t hour_ = 0;  // the UTC hour of the last estimate in the event log
};

// A completed swing at the analysis's full precision, as the panel hands it
// to whoever follows the run.
SwingRecord SwingRecordOf(std::int64_t UtcUs, const PanelState& State);

}  // namespace vantorel
