// What the Precession window costs at each completed swing, offscreen: the
// estimate fitted again with the swing, the window drawn from it (the
// figures and the charts, or the figures only, as at the swings between two
// drawings of the charts), the events this posts handled and the window
// painted, with an hour, six hours and a day of a 4 m pendulum's swings (a
// swing every 4 s) in the span. The floor beside it: a bare window of the
// same size painted. Not in it: the display server's side (scripts/measure
// --xvfb --precession measures the whole).
#include "app/u_main.h"
#include "app/u_precession_window.h"
#include "made_up_swings.h"
#include "offscreen_app.h"
#include "report/u_live_precession.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPushButton>

#include <memory>

using namespace vantorel;

namespace {

constexpr double Period_s = 4;

// The main window with its Precession window open, and an estimate whose
// span holds Span of swings, and a little more.
struct Window {
    explicit Window(LiveSpan span) : dir("bench"), live({48, 4, LiveSpan::Hour}), swings(Period_s) {
        OffscreenApp();
        WindowSetup s;
        s.Panel.Folders.ExeDir = dir.Path() + "/";
        s.Panel.Folders.DataDir = s.Panel.Folders.ExeDir;
        s.Panel.ControllerAddress = "127.0.0.1";
        s.Panel.Recording = false;
        form.reset(CreateMainWindow(std::move(s)));
        form->TimerSend()->stop();
        form->Button(TButton::ButtPrecession)->click();
        window = form->PrecessionWindow();
        window->show();
        live.TalkOn(swings.Next().Time - 1);
        const double seconds = *LiveSpanSeconds(span);
        for (double t = 0; t < seconds + 100 * Period_s; t += Period_s) live.AddSwing(swings.Next());
        live.SetSite({48, 4, span});
        window->DrawFrom(live);
        QCoreApplication::sendPostedEvents();
        window->grab();
    }
    TempDir dir;
    TLivePrecession live;
    MadeUpSwings swings;
    std::unique_ptr<TFrmMain> form;
    TFrmPrecession* window = nullptr;
};

LiveSpan SpanOf(const benchmark::State& state) {
    const LiveSpan spans[] = {LiveSpan::Hour, LiveSpan::SixHours, LiveSpan::Day};
    return spans[state.range(0)];
}

// A swing: fitted again, drawn (with the charts or without), the posted
// events handled (the charts' layout and scenes) and painted.
void SwingDrawn(benchmark::State& state, bool charts) {
    Window w(SpanOf(state));
    for (auto _ : state) {
        w.live.AddSwing(w.swings.Next());
        w.window->DrawFrom(w.live, charts);
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(w.window->grab());
    }
    state.counters["swings_in_span"] = static_cast<double>(w.live.Estimate()->Result.Swings.size());
}
void BM_SwingDrawnAndPainted(benchmark::State& state) { SwingDrawn(state, true); }
void BM_SwingFiguresOnlyDrawnAndPainted(benchmark::State& state) { SwingDrawn(state, false); }
BENCHMARK(BM_SwingDrawnAndPainted)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwingFiguresOnlyDrawnAndPainted)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor: a bare window of the same size painted, the least any window
// there costs per frame.
void BM_FloorABareWindowPainted(benchmark::State& state) {
    OffscreenApp();
    QWidget bare;
    bare.resize(820, 860);
    bare.show();
    for (auto _ : state) benchmark::DoNotOptimize(bare.grab());
}
BENCHMARK(BM_FloorABareWindowPainted)->Unit(benchmark::kMillisecond);

}  // namespace
