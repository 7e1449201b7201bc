// Drawing costs of the two displays on the raster canvas (the window's image
// canvas draws with the same code).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "display/u_compass.h"
#include "display/u_lingraph.h"
#include "display/u_raster_canvas.h"

using namespace vantorel;

namespace {

// Three timed loops draw into in-memory canvases: a graph update on top of 500 earlier samples, a
// compass initialisation, and a point plus a box on a compass already initialised. The graph
// reaches its canvas through this view, while the compass is handed one directly. Each pass ends
// with TakeTouched, so its cost is part of every figure.
class BenchView : public TLinGraphView {
public:
    TBufferCanvas canvas{510, 330, clBlack};

    TCanvas& Canvas() override { return canvas; }
    void SetPaintBoxSize(int Width, int Height) override { canvas.Resize(Width, Height); }
};

// One swing with every trace moving, so that the traces cross the field.
LinGraphSample Swing(int k) {
    const double p = k * 0.05;
    return {static_cast<std::int32_t>(150 * std::sin(p)),
            static_cast<std::uint8_t>(165 + 90 * std::sin(p * 1.3)),
            static_cast<std::uint16_t>(165 + 150 * std::cos(p * 0.7)),
            300 * std::sin(p * 0.2),
            140 * std::cos(p * 1.1),
            k % 3 == 0,
            k % 5 == 0};
}

void BM_LinGraphUpdateFullRedraw(benchmark::State& state) {
    BenchView view;
    LinGraphState LinGraph;
    LinGraph.View = &view;
    int k = 0;
    for (; k < 500; ++k)  // a full history first
        LinGraph_Update(LinGraph, Swing(k));
    // k runs on from 500, so the timed samples continue the same curves without a jump.
    for (auto _ : state) {
        LinGraph_Update(LinGraph, Swing(k++));
        benchmark::DoNotOptimize(view.canvas.TakeTouched());
    }
}
BENCHMARK(BM_LinGraphUpdateFullRedraw)->Unit(benchmark::kMicrosecond);

void BM_CompassInit(benchmark::State& state) {
    TBufferCanvas canvas(1076, 633, clBlack);
    TCompass compass;
    for (auto _ : state) {
        compass.Init(&canvas, 510, 3, 330);
        benchmark::DoNotOptimize(canvas.TakeTouched());
    }
}
BENCHMARK(BM_CompassInit)->Unit(benchmark::kMicrosecond);

void BM_PlotPointAndFilledBox(benchmark::State& state) {
    TBufferCanvas canvas(1076, 633, clBlack);
    TCompass compass;
    compass.Init(&canvas, 510, 3, 330);
    int k = 0;
    for (auto _ : state) {
        // Both stay within -150..149; as 7 and 300 share no factor, positions repeat only after
        // 300 passes. For k = 43, x is -107 and y is 301 % 300 - 150 = -149.
        const int x = k % 300 - 150, y = (k * 7) % 300 - 150;
        compass.PlotPoint(x, y, 1, clYellow);
        compass.PlotFilledBox(-x, y, 2, clRed);
        ++k;
        benchmark::DoNotOptimize(canvas.TakeTouched());
    }
}
BENCHMARK(BM_PlotPointAndFilledBox)->Unit(benchmark::kNanosecond);

}  // namespace
