// The presenter: the one job that speaks to the screen. It shows the
// controller's status and lamps, the bob on the compass, the time display,
// the memo, the parameter and operator boxes, the check boxes' states, the
// marks of refused texts, the stale mark of a silent controller and the
// errors no handler's guard sees, all through the view interface.
#pragma once

#include "display/u_compass.h"
#include "display/u_lingraph.h"
#include "display/u_view.h"
#include "panel/u_events.h"
#include "records/u_timestrings.h"

#include <string>

namespace vantorel {

inline constexpr const char* Title = "Vantorel ";

// Where the compass sits on the window's surface: right of the time
// display's right edge (the paint box ends at x 512), so both white borders
// show whole. The calibration view sits a little further right.
inline constexpr int CompassLeft = 513;
inline constexpr int CompassTop = 3;
inline constexpr int CompassSize = 330;
inline constexpr int CalibrationLeft = 520;

class TPresenter final : public TSubscriber {
public:
    // Clock: the time of day shown when the compass is cleared.
    TPresenter(TPanelView& View, TClock Clock);

    const TCompass& Compass() const { return compass_; }
    const LinGraphState& LinGraph() const { return linGraph_; }
    // The time display drawn again from its traces.
    void RefreshTimeDisplay(const PanelState& State);

    void OnStarted(const Started& e) override;
    void OnParametersShown(const ParametersShown& e) override;
    void OnSettingsApplied(const SettingsApplied& e) override;
    void OnBoxMarked(const BoxMarked& e) override;
    void OnNewFiles(const NewFiles& e) override;
    void OnCycleStart(const CycleStart& e) override;
    void OnReceived(const Received& e) override;
    void OnStatusDecoded(const StatusDecoded& e) override;
    void OnLampsDue(const LampsDue& e) override { ShowLamps(e.State.Controller); }
    void OnHallAnalysed(const HallAnalysed& e) override;
    void OnCommandSent(const CommandSent& e) override;
    void OnNotice(const Notice& e) override;
    void OnProblem(const Problem& e) override;
    void OnControllerSilence(const ControllerSilence& e) override;
    void OnTalkingChanged(const TalkingChanged& e) override;
    void OnCheckChanged(const CheckChanged& e) override;
    void OnActionTaken(const ActionTaken& e) override;

private:
    void ShowStatus(const ControllerStatus& c);
    void ShowLamps(const ControllerStatus& c);
    // The lamps neither red nor lime: nothing is known of the controller.
    void GreyLamps();
    void InitCompass();
    void TracesShown(const PanelState& State);

    TPanelView& view_;
    TClock clock_;
    TCompass compass_;
    LinGraphState linGraph_;
    bool decoded_ = false;  // a status was decoded in this cycle: its count is shown
};

}  // namespace vantorel
