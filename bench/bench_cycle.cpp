// The exchange cycle's own work, without the receive wait: decoding a status
// datagram with everything that follows from it, and building the command,
// through the real window and through the window-less view.
#include <benchmark/benchmark.h>

#include "u_main.h"
#include "u_memory_view.h"
#include "u_numstrings.h"
#include "u_panel.h"

#include <QApplication>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>

namespace {

struct Program {
    Program() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_cycle";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        char pattern[] = "/tmp/vantorel-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        std::filesystem::current_path(dir);
        form.reset(CreateMainWindow([&] { WindowSetup s; s.ExeDir = dir + "/"; return s; }()));
        form->TimerSend->stop();
        form->Panel().Compass.Init(&form->SurfaceCanvas(), 510, 3, 330);
        form->CbxMemo->setChecked(true);
        core.FormCreate(dir + "/core");
        core.Compass.Init(&view.CompassCanvas(), 510, 3, 330);
        core.SetCheck(TCheck::CbxMemo, true);
    }
    ~Program() {
        form.reset();
        std::filesystem::remove_all(dir);
    }
    std::unique_ptr<QApplication> app;
    std::unique_ptr<TFrmMain> form;
    std::string dir;
    TMemoryView view;
    TPanel core{view};
};

Program& TheProgram() {
    static Program p;
    return p;
}

// Status datagram k of a swing sampled every 100 ms, half period 2 s.
void FillStatus(LinkState& Link, int k, bool centrePassInMarkedHalf) {
    auto& m = Link.InMessage;
    m.fill(0);
    m[0] = 30;
    const double t = k * 0.1;
    const double x = 0.3 * std::sin(std::numbers::pi * t / 2.0);
    const double y = 0.02 * std::cos(std::numbers::pi * t / 2.0);
    const std::uint16_t status = centrePassInMarkedHalf ? (0x0001 | 0x0004 | 0x0008) : 0x0008;
    m[3] = status & 0xFF;
    m[4] = status >> 8;
    const std::uint16_t tpass = static_cast<std::uint16_t>(20000 + k);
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
}

void RunCycle(benchmark::State& state, TPanel& panel, bool centrePass) {
    LinkState& Link = panel.Link;
    int k = 0;
    for (auto _ : state) {
        FillStatus(Link, k++, centrePass);
        panel.ProcessInMessage();
        panel.PrepareOutMessage();
        panel.View.SetBoxText(TBox::TbxInMessage, BytesView(std::span(Link.InMessage).subspan(1), 30));
        panel.View.SetBoxText(TBox::TbxOutMessage, BytesView(Link.OutMessage, OutMessageSize));
    }
}

void BM_CycleWithCentrePass(benchmark::State& state) { RunCycle(state, TheProgram().form->Panel(), true); }
void BM_CycleWithoutCentrePass(benchmark::State& state) { RunCycle(state, TheProgram().form->Panel(), false); }
void BM_CoreCycleWithCentrePass(benchmark::State& state) { RunCycle(state, TheProgram().core, true); }
void BM_CoreCycleWithoutCentrePass(benchmark::State& state) { RunCycle(state, TheProgram().core, false); }

void BM_PrepareOutMessage(benchmark::State& state) {
    TPanel& panel = TheProgram().core;
    for (auto _ : state) {
        panel.Flags.StoreInEEPROM = true;
        panel.PrepareOutMessage();
        benchmark::DoNotOptimize(panel.Link.OutMessage);
    }
}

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

BENCHMARK(BM_CycleWithCentrePass);
BENCHMARK(BM_CycleWithoutCentrePass);
BENCHMARK(BM_CoreCycleWithCentrePass);
BENCHMARK(BM_CoreCycleWithoutCentrePass);
BENCHMARK(BM_PrepareOutMessage);
BENCHMARK(BM_FIVal);
BENCHMARK(BM_BytesView);
