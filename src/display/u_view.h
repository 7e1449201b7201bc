// The screen as the panel's core sees it: named boxes, lamps and check
// boxes, the memo, the compass and time-display canvases, the title and
// error reports. The main window implements it with widgets; TMemoryView
// (panel folder) implements it without any toolkit, for tests and
// window-less runs. The names are those of the window's controls.
#pragma once

#include "display/u_canvas.h"
#include "display/u_lingraph.h"

#include <string>
#include <string_view>

#define VANTOREL_BOXES(X)                                                                                     \
    X(TbxOutMessageCount) X(TbxOutMessageLength) X(TbxArduinoIP) X(TbxOutMessage) X(TbxInMessageCount)       \
    X(TbxInMessageLength) X(TbxStatus) X(TbxFirmwareVersion) X(TbxInMessage) X(TbxMaxDriveWidth)              \
    X(TbxTDrivePosition) X(TbxTMinDriveWidth) X(TbxTStartLookForCenter) X(TbxTStartLookForRim_1)             \
    X(TbxTStartLookForRim_2) X(TbxTMissedCenter) X(TbxTMissedRim_1) X(TbxTMissedRim_2) X(TbxTPassCenter)     \
    X(TbxTPassRim_1) X(TbxTPassRim_2) X(TbxAdcCenter) X(TbxAdcRim) X(TbxPeakCenter) X(TbxPeakRim_1)           \
    X(TbxPeakRim_2) X(TbxRimCoilRadius_mm) X(TbxSetPoint_Amplitude_mm) X(TbxAmplitudeFromRim_mm) X(TbxNorth) \
    X(TbxWest) X(TbxEast) X(TbxSouth) X(TbxAverageFactor_Percent) X(TbxPosNS) X(TbxPosEW) X(TbxFarestNS)      \
    X(TbxFarestEW) X(TbxPrecessionAngle) X(TbxEllipseLongAxis) X(TbxEllipseShortAxis)                         \
    X(TbxEllipseRatio_Percent) X(TbxCurrentTime) X(TbxLastCleared) X(TbxComment) X(TbxLogFileName)            \
    X(TbxCompassScale) X(TbxV24Cal) X(TbxV24Raw) X(TbxBatteryVoltage_Volt) X(TbxBatteryCurrent_mA)

#define VANTOREL_LAMPS(X)                                                                                     \
    X(LblStatusCenterSeen) X(LblStatusCenterMissed) X(LblStatusHalfSwing) X(LblStatusHaveSync)               \
    X(LblStatusSeenRim_1) X(LblStatusMissedRim_1) X(LblStatusSeenRim_2) X(LblStatusMissedRim_2)              \
    X(LblStatusMaxDriveLevel) X(LblStatusMinDriveLevel) X(LblStatusBit10) X(LblStatusBit11)                  \
    X(LblStatusDidResetMyself) X(LblStatusDidReSyncMySelf) X(LblStatusBit14) X(LblStatusGeneralError)

#define VANTOREL_CHECKS(X)                                                                                    \
    X(CbxTalk) X(CbxForceMaximumDriveWidth) X(CbxForceMinimumDriveWidth) X(CbxEnableDrive) X(CbxPlotRim_1)   \
    X(CbxPlotRim_2) X(CbxCalibrateHallSensors) X(CbxMemo) X(CbxShowTdiff) X(CbxShowAC) X(CbxShowARim)        \
    X(CbxShowWidthDrive) X(CbxShowPrecessionAngle) X(CbxShowShortAxis) X(CbxPersistence) X(CbxEnlarge)       \
    X(CbxHoldPower) X(CbxChargeBattery)

#define VANTOREL_ENUM_ITEM(name) name,

namespace vantorel {

enum class TBox { VANTOREL_BOXES(VANTOREL_ENUM_ITEM) };
enum class TLamp { VANTOREL_LAMPS(VANTOREL_ENUM_ITEM) };
enum class TCheck { VANTOREL_CHECKS(VANTOREL_ENUM_ITEM) };
#undef VANTOREL_ENUM_ITEM

#define VANTOREL_COUNT_ITEM(name) +1
inline constexpr int BoxCount = 0 VANTOREL_BOXES(VANTOREL_COUNT_ITEM);
inline constexpr int LampCount = 0 VANTOREL_LAMPS(VANTOREL_COUNT_ITEM);
inline constexpr int CheckCount = 0 VANTOREL_CHECKS(VANTOREL_COUNT_ITEM);
#undef VANTOREL_COUNT_ITEM

// The control's name as the window calls it ("TbxStatus").
const char* BoxName(TBox box);
const char* LampName(TLamp lamp);
const char* CheckName(TCheck check);

// A box as the operator sees it: its group and its caption ("Parameters,
// StartLook Center"), for the boxes the operator types into.
std::string BoxCaption(TBox box);

// The state a check box starts in: Enable Drive, Persistence and the six
// trace boxes ticked, the rest not.
bool InitiallyChecked(TCheck check);
// What the boxes that the cycle reads from the operator start with
// (averaging weight, compass scale, comment); empty for the others.
std::string InitialBoxText(TBox box);

// The memo keeps this many of its latest lines; the logs keep everything.
inline constexpr int MemoLineLimit = 1000;

// What the panel shows; the operator's input reaches the panel through its
// handlers. Only the texts the operator types are read back, when the
// handler that takes them runs.
class TPanelView : public TLinGraphView {
public:
    // Shows text (UTF-8) in a box; a long text shows its beginning.
    virtual void SetBoxText(TBox box, std::string_view text) = 0;
    // The text a box holds now, as the operator typed it (UTF-8).
    virtual std::string BoxText(TBox box) const = 0;
    virtual void SetLamp(TLamp lamp, TColor color) = 0;
    // Shows a check box in the state the program set; no handler runs.
    virtual void SetChecked(TCheck check, bool checked) = 0;
    // Appends a line to the memo and shows it; the oldest lines go beyond
    // MemoLineLimit.
    virtual void AppendMemoLine(std::string_view line) = 0;
    // The window's surface, where the compass draws.
    virtual TCanvas& CompassCanvas() = 0;
    virtual void SetTitle(std::string_view title) = 0;
    // Marks the controller's values as stale (no reply for a while) or live.
    virtual void SetStale(bool stale) = 0;
    // Marks a box whose text was refused, until it holds a good one.
    virtual void SetBoxMarked(TBox box, bool marked) = 0;
    // Shows an error that no handler's guard will see (start-up steps that
    // go on after a failure, refused settings).
    virtual void ReportError(const std::string& text) = 0;
};

}  // namespace vantorel
