// What the live precession estimate costs the panel at each completed swing
// with an hour, six hours, a day and a week since Talk On in its span (a
// 4 m pendulum completes a swing every 4 s: 900, 5,400, 21,600 and 151,200
// swings), and a day of a short pendulum (2 s: 43,200).
//  - BM_Swing: the swing alone, nobody reading (the Precession window
//    closed, no status page): what the panel pays whatever the span.
//  - BM_SwingRead: the swing and the estimate read after it (the window
//    open, which reads every change): the fit over the span, taken at
//    every swing up to a day of them and at every n-th beyond.
// The floor beside them: copying the span's swings once, which every fit
// does first. The budget is the exchange cycle, 100 ms.
#include "made_up_swings.h"
#include "report/u_live_precession.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vantorel;

namespace {

struct Case {
    LiveSpan Span;
    double Period;
    double Seconds;  // of swings in the span
};

// Arguments: the span (0 1 h, 1 6 h, 2 24 h, 3 a week since Talk On) and
// the swing period in tenths of a second.
Case CaseOf(const benchmark::State& state) {
    const LiveSpan spans[] = {LiveSpan::Hour, LiveSpan::SixHours, LiveSpan::Day, LiveSpan::SinceTalkOn};
    const LiveSpan span = spans[state.range(0)];
    return {span, static_cast<double>(state.range(1)) / 10, LiveSpanSeconds(span).value_or(7 * 86400.0)};
}

// An estimate with its span full, and a little more.
struct Full {
    explicit Full(const Case& c) : swings(c.Period) {
        SiteSettings site;
        site.Latitude_deg = 48;
        site.Length_m = 4;
        site.Span = c.Span;
        live.SetSite(site);
        live.TalkOn(1'797'000'000 - 1);
        for (double t = 0; t < c.Seconds + 100 * c.Period; t += c.Period) live.AddSwing(swings.Next());
        benchmark::DoNotOptimize(live.Estimate());
    }
    TLivePrecession live;
    MadeUpSwings swings;
};

void Count(benchmark::State& state, Full& f, bool read) {
    state.counters["swings_in_span"] =
        f.live.Estimate() ? static_cast<double>(f.live.Estimate()->Result.Swings.size()) : 0;
    const std::uint64_t before = f.live.FitsTaken();
    for (int i = 0; i < 100; ++i) {
        f.live.AddSwing(f.swings.Next());
        if (read) benchmark::DoNotOptimize(f.live.Estimate());
    }
    state.counters["fits_per_swing"] = static_cast<double>(f.live.FitsTaken() - before) / 100;
}

void BM_Swing(benchmark::State& state) {
    Full f(CaseOf(state));
    for (auto _ : state) f.live.AddSwing(f.swings.Next());
    Count(state, f, false);
}
BENCHMARK(BM_Swing)->Args({0, 40})->Args({1, 40})->Args({2, 40})->Args({2, 20})->Args({3, 40})->Unit(
    benchmark::kMicrosecond);

void BM_SwingRead(benchmark::State& state) {
    Full f(CaseOf(state));
    for (auto _ : state) {
        f.live.AddSwing(f.swings.Next());
        benchmark::DoNotOptimize(f.live.Estimate());
    }
    Count(state, f, true);
}
BENCHMARK(BM_SwingRead)->Args({0, 40})->Args({1, 40})->Args({2, 40})->Args({2, 20})->Args({3, 40})->Unit(
    benchmark::kMillisecond);

// The floor: one copy of a span's swings.
void BM_FloorCopyTheSpan(benchmark::State& state) {
    const Case c = CaseOf(state);
    MadeUpSwings swings(c.Period);
    std::vector<SwingEntry> kept;
    for (double t = 0; t < c.Seconds; t += c.Period) kept.push_back(swings.Next());
    for (auto _ : state) {
        std::vector<SwingEntry> copy(kept.begin(), kept.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_FloorCopyTheSpan)->Args({0, 40})->Args({2, 40})->Args({2, 20})->Args({3, 40})->Unit(
    benchmark::kMillisecond);

}  // namespace
