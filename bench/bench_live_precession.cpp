// What the live precession estimate costs the panel at each completed swing:
// the settling check and the report's fit over the span, with an hour, six
// hours and a day of swings in it (a 4 m pendulum completes a swing every
// 4 s: 900, 5,400 and 21,600 swings), and a day of a short pendulum (2 s:
// 43,200, beyond which the fit is taken at every n-th swing only). The
// budget is the exchange cycle, 100 ms. The floor beside it: copying the
// span's swings once, which every fit does first.
#include "made_up_swings.h"
#include "report/u_live_precession.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace vantorel;

namespace {

struct Case {
    LiveSpan Span;
    double Period;
};

// Arguments: the span (0 1 h, 1 6 h, 2 24 h) and the swing period in
// tenths of a second.
Case CaseOf(const benchmark::State& state) {
    const LiveSpan spans[] = {LiveSpan::Hour, LiveSpan::SixHours, LiveSpan::Day};
    return {spans[state.range(0)], static_cast<double>(state.range(1)) / 10};
}

void BM_SwingWithTheSpanFull(benchmark::State& state) {
    const Case c = CaseOf(state);
    SiteSettings site;
    site.Latitude_deg = 48;
    site.Length_m = 4;
    site.Span = LiveSpan::Hour;
    TLivePrecession live(site);
    MadeUpSwings swings(c.Period);
    live.TalkOn(1'797'000'000 - 1);
    // The span full, and a little more; filled over the last hour (quicker),
    // then the span is set.
    const double span = *LiveSpanSeconds(c.Span);
    for (double t = 0; t < span + 100 * c.Period; t += c.Period) live.AddSwing(swings.Next());
    site.Span = c.Span;
    live.SetSite(site);
    for (auto _ : state) live.AddSwing(swings.Next());
    state.counters["swings_in_span"] = live.Estimate() ? static_cast<double>(live.Estimate()->Result.Swings.size()) : 0;
    const std::uint64_t before = live.Fits();
    for (int i = 0; i < 100; ++i) live.AddSwing(swings.Next());
    state.counters["fits_per_swing"] = static_cast<double>(live.Fits() - before) / 100;
}
BENCHMARK(BM_SwingWithTheSpanFull)
    ->Args({0, 40})
    ->Args({1, 40})
    ->Args({2, 40})
    ->Args({2, 20})
    ->Unit(benchmark::kMillisecond);

// The floor: one copy of a span's swings.
void BM_FloorCopyTheSpan(benchmark::State& state) {
    const Case c = CaseOf(state);
    MadeUpSwings swings(c.Period);
    std::vector<SwingEntry> kept;
    for (double t = 0; t < *LiveSpanSeconds(c.Span); t += c.Period) kept.push_back(swings.Next());
    for (auto _ : state) {
        std::vector<SwingEntry> copy(kept.begin(), kept.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_FloorCopyTheSpan)->Args({0, 40})->Args({2, 40})->Args({2, 20})->Unit(benchmark::kMillisecond);

}  // namespace
