// What the live precession estimate costs the panel at each completed swing
// with an hour, six hours, a day and a week since Talk On in its span (a
// 4 m pendulum completes a swing every 4 s: 900, 5,400, 21,600 and 151,200
// swings), and a day of a short pendulum (2 s: 43,200).
//  - BM_Swing: the swing alone, nobody reading (the Precession window
//    closed, no status page): what the panel pays whatever the span.
//  - BM_SwingRead: the swing and the estimate read after it (the window
//    open, which reads every change; the status page, which reads after
//    every cycle): the fit over the span, taken when the estimate moved on,
//    at every n-th swing with more than RefitSwings in the span. The goal
//    is 0.05 ms a swing whatever the span.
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

// Arguments: the span (0 1 h, 1 6 h, 2 24 h, 3 a week since Talk On, 4 30
// days since Talk On) and the swing period in tenths of a second.
Case CaseOf(const benchmark::State& state) {
    const LiveSpan spans[] = {LiveSpan::Hour, LiveSpan::SixHours, LiveSpan::Day, LiveSpan::SinceTalkOn,
                              LiveSpan::SinceTalkOn};
    const LiveSpan span = spans[state.range(0)];
    const double days = state.range(0) == 4 ? 30 : 7;
    return {span, static_cast<double>(state.range(1)) / 10, LiveSpanSeconds(span).value_or(days * 86400.0)};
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

// What the estimate holds, and how often it was fitted over the
// benchmark's swings.
void Count(benchmark::State& state, Full& f, std::uint64_t fitsBefore) {
    state.counters["swings_in_span"] =
        f.live.Estimate() ? static_cast<double>(f.live.Estimate()->Result.Swings.size()) : 0;
    state.counters["fits_per_swing"] =
        static_cast<double>(f.live.FitsTaken() - fitsBefore) / static_cast<double>(state.iterations());
}

void BM_Swing(benchmark::State& state) {
    Full f(CaseOf(state));
    const std::uint64_t fits = f.live.FitsTaken();
    for (auto _ : state) f.live.AddSwing(f.swings.Next());
    Count(state, f, fits);
}
BENCHMARK(BM_Swing)->Args({0, 40})->Args({1, 40})->Args({2, 40})->Args({2, 20})->Args({3, 40})->Unit(
    benchmark::kMicrosecond);

void BM_SwingRead(benchmark::State& state) {
    Full f(CaseOf(state));
    const std::uint64_t fits = f.live.FitsTaken();
    for (auto _ : state) {
        f.live.AddSwing(f.swings.Next());
        benchmark::DoNotOptimize(f.live.Estimate());
    }
    Count(state, f, fits);
}
// At least as many swings as a change takes with a month in the span, so
// the figure holds the fits' share; the CPU of the whole process, as a fit
// of many swings takes its day rates on a thread beside it.
BENCHMARK(BM_SwingRead)
    ->Args({0, 40})
    ->Args({1, 40})
    ->Args({2, 40})
    ->Args({2, 20})
    ->Args({3, 40})
    ->Args({4, 40})
    ->MinTime(1.0)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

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
