// The exchange cycle's work, without the receive wait: a whole cycle with a
// status datagram waiting on the in-process link (decoding it with
// everything that follows from it, building and sending the command), in
// the real window, through the window-less view, and with no view at all
// (a window-less run).
#include <benchmark/benchmark.h>

#include "app/u_main.h"
#include "link/u_memory_port.h"
#include "offscreen_app.h"
#include "panel/u_memory_view.h"
#include "panel/u_panel.h"
#include "records/u_numstrings.h"
#include "support/temp_dir.h"


#include <cmath>
#include <memory>
#include <numbers>

using namespace vantorel;

namespace {

// Status datagram k of a swing sampled every 100 ms, half period 2 s; every
// twentieth is a centre pass opening the marked half swing when asked.
std::vector<std::uint8_t> Status(int k, bool centrePasses) {
    std::vector<std::uint8_t> m(31, 0);
    m[0] = 30;
    const double t = k * 0.1;
    const double x = 0.3 * std::sin(std::numbers::pi * t / 2.0);
    const double y = 0.02 * std::cos(std::numbers::pi * t / 2.0);
    const bool pass = centrePasses && k % 20 == 0;
    const std::uint16_t status = pass ? (0x0001 | 0x0004 | 0x0008) : (k % 40 < 20 ? 0x000C : 0x0008);
    m[3] = status & 0xFF;
    m[4] = status >> 8;
    const auto tpass = static_cast<std::uint16_t>(20000 + k / 20 * 2000);
    m[5] = tpass & 0xFF;
    m[6] = tpass >> 8;
    m[11] = 230;
    m[14] = 180;
    // Hall readings whose normalised differences give (x, y).
    const auto reading = [](double v) { return static_cast<std::uint8_t>(std::lround(128 * (1 + v))); };
    m[18] = reading(y);
    m[19] = reading(-y);
    m[20] = reading(x);
    m[21] = reading(-x);
    m[22] = 189;
    m[23] = 12600 & 0xFF;
    m[24] = 12600 >> 8;
    return m;
}

// A controller that answers every command with the next status of the
// swing.
std::unique_ptr<TMemoryPort> Controller(bool centrePasses) {
    auto port = std::make_unique<TMemoryPort>();
    port->Controller = [k = 0, centrePasses](const TMemoryPort::Command&, TMemoryPort& p) mutable {
        p.Deliver(Status(k++, centrePasses));
    };
    return port;
}

// The panel's options in a folder of the benchmark's own.
TPanelOptions Options(const TempDir& dir, const std::string& name, TPanelView* view, bool centrePasses) {
    TPanelOptions o;
    o.Folders.ExeDir = dir.Path() + "/" + name + "/";
    o.Folders.DataDir = o.Folders.ExeDir;
    std::filesystem::create_directories(o.Folders.ExeDir);
    o.View = view;
    o.ControllerAddress = "127.0.0.1";
    o.Port = Controller(centrePasses);
    o.Recording = false;
    return o;
}

void RunCore(benchmark::State& state, bool view, bool centrePasses) {
    const TempDir dir("bench");
    TMemoryView memory;
    TPanel panel(Options(dir, "core", view ? &memory : nullptr, centrePasses));
    panel.FormCreate();
    panel.SetCheck(TCheck::CbxTalk, true);
    panel.SetCheck(TCheck::CbxMemo, true);
    for (auto _ : state) panel.TimerSendTimer();
}

void RunWindow(benchmark::State& state, bool centrePasses) {
    OffscreenApp();
    const TempDir dir("bench");
    WindowSetup s;
    s.Panel.Folders.ExeDir = dir.Path() + "/";
    s.Panel.Folders.DataDir = s.Panel.Folders.ExeDir;
    s.Panel.ControllerAddress = "127.0.0.1";
    s.Panel.Port = Controller(centrePasses);
    s.Panel.Recording = false;
    std::unique_ptr<TFrmMain> form(CreateMainWindow(std::move(s)));
    form->TimerSend()->stop();
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);
    form->CheckBox(TCheck::CbxMemo)->setChecked(true);
    for (auto _ : state) form->TimerSendTimer();
}

void BM_WindowCycle(benchmark::State& state) { RunWindow(state, false); }
void BM_WindowCycleWithCentrePasses(benchmark::State& state) { RunWindow(state, true); }
void BM_CoreCycle(benchmark::State& state) { RunCore(state, true, false); }
void BM_CoreCycleWithCentrePasses(benchmark::State& state) { RunCore(state, true, true); }
void BM_CoreCycleNoView(benchmark::State& state) { RunCore(state, false, true); }

void BM_FIVal(benchmark::State& state) {
    const std::string texts[] = {"  18000", "$FF", "abc", "-2147483648"};
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FIVal(texts[i++ & 3]));
}

void BM_BytesView(benchmark::State& state) {
    std::array<std::uint8_t, 31> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
    for (auto _ : state) benchmark::DoNotOptimize(BytesView(bytes, 30));
}

}  // namespace

BENCHMARK(BM_WindowCycle);
BENCHMARK(BM_WindowCycleWithCentrePasses);
BENCHMARK(BM_CoreCycle);
BENCHMARK(BM_CoreCycleWithCentrePasses);
BENCHMARK(BM_CoreCycleNoView);
BENCHMARK(BM_FIVal);
BENCHMARK(BM_BytesView);
