/*
 * Feeds the live precession estimate from the event bus and puts its text back on the same bus as
 * a notice. Completed swings are added one by one, and the hour kept by both handlers decides when
 * the next line is due. Talk On sets that hour again, and Talk Off closes the run with a last
 * line.
 */
#include "panel/u_estimate_job.h"

#include "report/u_report_data.h"

namespace vantorel {

TEstimateJob::TEstimateJob(TEventBus& Bus, const SiteSettings& Site) : bus_(Bus) { precession_.SetSite(Site); }

// The values are given by position, so their order has to stay the one SwingRecord expects.
SwingRecord SwingRecordOf(std::int64_t UtcUs, const PanelState& State) {
    const ControllerStatus& c = State.Controller;
    return SwingRecord{UtcUs, c.Status, c.TPassCenter, c.TPassCenterDiff, c.APeakCenter, c.TPassRim_1,
                       c.APeakRim_1, c.TPassRim_2, c.APeakRim_2, c.AmplitudeFromRim_mm,
                       State.Swing.EllipseShortAxis_mm, State.Swing.PrecessionAngle_Degrees,
                       State.Settings.AvFactor};
}

// The line holds every swing so far.
void TEstimateJob::Say(std::int64_t UtcUs) {
    precession_.CatchUp();
    bus_.Emit(Notice{UtcUs, PrecessionNotice(precession_)});
}

void TEstimateJob::OnSwingCompleted(const SwingCompleted& e) {
    const ControllerStatus& c = e.State.Controller;
    const SwingFigures& s = e.State.Swing;
    const std::optional<SwingEntry> swing =
        SwingOfRecording(RecordedSwing{e.UtcUs, c.Status, c.TPassCenter, c.TPassCenterDiff, c.AmplitudeFromRim_mm,
                                       s.EllipseShortAxis_mm, s.PrecessionAngle_Degrees, e.State.Settings.AvFactor});
    // A swing that yields no entry is not added and cannot bring on the hourly line either.
    if (!swing) return;
    precession_.AddSwing(*swing);
    // Once an hour of the clock.
    const std::int64_t hour = e.UtcUs / 3'600'000'000;
    // Talk On at 10:20 UTC keeps hour 10, so the line comes with the first accepted swing from
    // 11:00 on. After a clock step back nothing is said until the kept hour is passed.
    if (hour > hour_) {
        hour_ = hour;
        Say(e.UtcUs);
    }
}

void TEstimateJob::OnActionTaken(const ActionTaken& e) {
    if (e.Action.What == OperatorAction::Kind::TalkOn) {
        precession_.TalkOn(static_cast<double>(e.UtcUs) / 1e6);
        hour_ = e.UtcUs / 3'600'000'000;
    } else if (e.Action.What == OperatorAction::Kind::TalkOff) {
        // No swing follows until the next Talk On: the estimate takes the
        // last ones now.
        precession_.CatchUp();
        if (precession_.SwingsSinceTalkOn() > 0) Say(e.UtcUs);
    }
}

}  // namespace vantorel
