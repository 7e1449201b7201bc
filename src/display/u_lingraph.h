// The time display: six traces of the last 500 swings in a 510 x 330 paint
// box with a 50 x 40 pixel grid. Each trace is shifted by one swing per
// update and the whole box is redrawn.
//
// Trace value v at index X is drawn at (X + 5, 165 - v), v limited to
// -160..+160, so 0 lies on the middle grid line. Indices 0 and 1 are never
// written (they stay 0) and index 501 is neither written nor drawn.
#pragma once

#include <array>
#include <cstdint>

#include "display/u_canvas.h"

namespace vantorel {

using TTrace = std::array<std::int32_t, 502>;
inline constexpr int NPoints = 500;

// One swing's figures as the time display takes them.
struct LinGraphSample {
    std::int32_t TPassCenterDiff;
    std::uint8_t APeakCenter;
    std::uint16_t AmplitudeFromRim_mm;
    double PrecessionAngle_Degrees;
    double EllipseShortAxis_mm;
    bool UseMinimalDriveWidth;
    bool UseMaximalDriveWidth;
};

// The paint box, implemented by the window.
class TLinGraphView {
public:
    virtual ~TLinGraphView() = default;
    virtual TCanvas& Canvas() = 0;
    virtual void SetPaintBoxSize(int Width, int Height) = 0;
};

struct LinGraphState {
    TTrace Trace1{}, Trace2{}, Trace3{}, Trace4{}, Trace5{}, Trace6{};
    TLinGraphView* View = nullptr;
    // Which traces are drawn: they follow their six check boxes.
    std::array<bool, 6> Shown{true, true, true, true, true, true};
};

// Without a view nothing is drawn, but updates still record the samples.

// Sizes the paint box and draws the empty field with its grid.
void LinGraph_Init(LinGraphState& LinGraph);
// Draws one trace in Color over the field.
void LinGraph_DispTrace(LinGraphState& LinGraph, const TTrace& Trace, TColor Color);
// Field, grid and every ticked trace: 1 yellow, 2 red, 3 aqua, 4 lime,
// 5 fuchsia, 6 white.
void LinGraph_Refresh(LinGraphState& LinGraph);
// Shifts the traces one place to the left, stores the sample at index 500
// and redraws. A figure that is not finite or does not fit raises RangeError
// at its store; the stores before it keep their effect and nothing is
// redrawn.
void LinGraph_Update(LinGraphState& LinGraph, const LinGraphSample& Sample);

}  // namespace vantorel
