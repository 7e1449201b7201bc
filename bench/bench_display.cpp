// Drawing costs of the two displays on the program's canvas.
#include <benchmark/benchmark.h>

#include <QImage>

#include <cmath>
#include <cstdint>

#include "u_compass.h"
#include "u_image_canvas.h"
#include "u_lingraph.h"

namespace {

class BenchView : public TLinGraphView {
public:
    QImage image{510, 330, QImage::Format_RGB32};
    int repaints = 0;
    TImageCanvas canvas{&image, [this] { ++repaints; }};

    TCanvas& Canvas() override { return canvas; }
    void SetPaintBoxSize(int Width, int Height) override {
        if (image.width() != Width || image.height() != Height)
            image = QImage(Width, Height, QImage::Format_RGB32);
    }
    bool TraceShown(int) const override { return true; }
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
    LinGraph = LinGraphState{};
    LinGraph.View = &view;
    int k = 0;
    for (; k < 500; ++k)  // a full history first
        LinGraph_Update(Swing(k));
    for (auto _ : state) {
        LinGraph_Update(Swing(k++));
        benchmark::DoNotOptimize(view.image.constBits());
    }
    benchmark::DoNotOptimize(view.repaints);
    LinGraph = LinGraphState{};
}
BENCHMARK(BM_LinGraphUpdateFullRedraw)->Unit(benchmark::kMicrosecond);

void BM_CompassInit(benchmark::State& state) {
    QImage image(1076, 633, QImage::Format_RGB32);
    image.fill(0);
    TImageCanvas canvas(&image);
    TCompass compass;
    for (auto _ : state) {
        compass.Init(&canvas, 510, 3, 330);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CompassInit)->Unit(benchmark::kMicrosecond);

void BM_PlotPointAndFilledBox(benchmark::State& state) {
    QImage image(1076, 633, QImage::Format_RGB32);
    image.fill(0);
    TImageCanvas canvas(&image);
    TCompass compass;
    compass.Init(&canvas, 510, 3, 330);
    int k = 0;
    for (auto _ : state) {
        const int x = k % 300 - 150, y = (k * 7) % 300 - 150;
        compass.PlotPoint(x, y, 1, clYellow);
        compass.PlotFilledBox(-x, y, 2, clRed);
        ++k;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlotPointAndFilledBox)->Unit(benchmark::kNanosecond);

}  // namespace
