/*
 * Keeps six scrolling traces and redraws them whole on the view's canvas. LinGraph_Update shifts
 * and stores, then calls LinGraph_Refresh, which paints the field through LinGraph_Init and lays
 * the shown traces over it with LinGraph_DispTrace. The field must come first, since its filled
 * rectangle wipes what was there.
 */
#include "display/u_lingraph.h"

#include <algorithm>

#include "records/u_numstrings.h"

namespace vantorel {
namespace {

constexpr int BoxWidth = 510;
constexpr int BoxHeight = 330;
constexpr int Margin = 5;
constexpr int MiddleY = 165;
constexpr int MaxLevel = 160;

}  // namespace

void LinGraph_Init(LinGraphState& LinGraph) {
    if (LinGraph.View == nullptr)
        return;
    LinGraph.View->SetPaintBoxSize(BoxWidth, BoxHeight);
    TCanvas& c = LinGraph.View->Canvas();
    c.SetBrushColor(clBlack);
    c.SetPenColor(clWhite);
    c.Rectangle(0, 0, BoxWidth, BoxHeight);
    for (int k = 0; k <= 10; ++k) {
        const int x = Margin + 50 * k;
        c.Line(x, Margin, x, BoxHeight - Margin);
    }
    for (int k = 0; k <= 8; ++k) {
        const int y = BoxHeight - Margin - 40 * k;
        c.Line(Margin, y, BoxWidth - Margin, y);
    }
}

void LinGraph_DispTrace(LinGraphState& LinGraph, const TTrace& Trace, TColor Color) {
    if (LinGraph.View == nullptr)
        return;
    TCanvas& c = LinGraph.View->Canvas();
    c.SetPenColor(Color);
    for (int x = 0; x <= NPoints; ++x) {
        // Keeps the curve between the outer grid lines: 200 becomes 160, drawn at y = 5.
        const int v = std::clamp<std::int32_t>(Trace[x], -MaxLevel, MaxLevel);
        if (x == 0)
            c.MoveTo(x + Margin, MiddleY - v);
        else
            c.LineTo(x + Margin, MiddleY - v);
    }
}

void LinGraph_Refresh(LinGraphState& LinGraph) {
    if (LinGraph.View == nullptr)
        return;
    LinGraph_Init(LinGraph);
    const struct {
        const TTrace& trace;
        TColor color;
    } traces[] = {
        {LinGraph.Trace1, clYellow}, {LinGraph.Trace2, clRed},     {LinGraph.Trace3, clAqua},
        {LinGraph.Trace4, clLime},   {LinGraph.Trace5, clFuchsia}, {LinGraph.Trace6, clWhite},
    };
    for (int i = 0; i < 6; ++i)
        if (LinGraph.Shown[static_cast<std::size_t>(i)])
            LinGraph_DispTrace(LinGraph, traces[i].trace, traces[i].color);
}

void LinGraph_Update(LinGraphState& LinGraph, const LinGraphSample& Sample) {
    // Moves 3..500 to 2..499; std::copy allows this overlap because the destination starts before
    // the source. Index 500 keeps its old value until a store replaces it.
    for (TTrace* t : {&LinGraph.Trace1, &LinGraph.Trace2, &LinGraph.Trace3, &LinGraph.Trace4,
                      &LinGraph.Trace5, &LinGraph.Trace6})
        std::copy(t->begin() + 3, t->begin() + NPoints + 1, t->begin() + 2);

    LinGraph.Trace1[NPoints] = Sample.TPassCenterDiff;
    // Offsets the MiddleY used in drawing, so the raw figure counts up from y = 330: 100 is stored
    // as -65 and drawn at y = 230.
    LinGraph.Trace2[NPoints] = std::int32_t{Sample.APeakCenter} - MiddleY;
    LinGraph.Trace3[NPoints] = std::int32_t{Sample.AmplitudeFromRim_mm} - MiddleY;
    LinGraph.Trace4[NPoints] = RoundToInt32(Sample.PrecessionAngle_Degrees * 0.5);
    LinGraph.Trace5[NPoints] = RoundToInt32(Sample.EllipseShortAxis_mm);
    // Maximal wins if both flags are set; with neither, index 500 keeps the previous level.
    if (Sample.UseMaximalDriveWidth)
        LinGraph.Trace6[NPoints] = -140;
    else if (Sample.UseMinimalDriveWidth)
        LinGraph.Trace6[NPoints] = -150;

    LinGraph_Refresh(LinGraph);
}

}  // namespace vantorel
