#include "u_headless.h"

#include "u_memory_view.h"
#include "u_panel.h"
#include "u_replay.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace {

using SteadyClock = std::chrono::steady_clock;

void Report(const std::string& text) { std::fprintf(stderr, "vantorel: %s\n", text.c_str()); }

template <class Body>
void Guarded(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        Report(e.what());
    }
}

// Waits until `until`, or until one of the stop signals comes; true when one
// came.
bool WaitOrSignal(const sigset_t& stops, SteadyClock::time_point until) {
    const auto left = std::max(SteadyClock::duration::zero(), until - SteadyClock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    return ::sigtimedwait(&stops, nullptr, &ts) > 0;
}

}  // namespace

int RunHeadless(const HeadlessOptions& Options) {
    // The stop signals are taken in the wait between cycles, never in the
    // middle of one: every line is written whole.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    TMemoryView view;
    view.OnError = Report;
    TPanel panel(view);
    TReplayPort* replay = nullptr;
    try {
        if (!Options.ReplayPath.empty()) {
            replay = &PrepareReplay(panel, Options.ReplayPath);
            panel.FormCreate(ReplayFolder(Options.ReplayPath));
            BeginReplay(panel);
        } else {
            panel.FormCreate(Options.Folders);
            panel.SetCheck(TCheck::CbxTalk, true);
        }
    } catch (const std::exception& e) {
        Report(e.what());
        return 1;
    }

    const auto start = SteadyClock::now();
    const auto period = std::chrono::milliseconds(100);
    const std::int64_t firstUs = replay ? replay->NextTimeUs() : 0;
    auto next = start;
    bool stopped = false;
    while (!stopped) {
        Guarded([&] { panel.TimerSendTimer(); });
        const auto now = SteadyClock::now();
        if (replay && replay->Finished()) break;
        if (Options.DurationS > 0 && now - start >= std::chrono::duration<double>(Options.DurationS)) break;
        if (replay) {
            // The recorded pace, Speed times over; 0 is as fast as it goes.
            next = Options.Speed > 0
                       ? start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
                                     static_cast<double>(replay->NextTimeUs() - firstUs) / 1e6 / Options.Speed))
                       : now;
        } else {
            next += period;
            if (next < now - period) next = now;  // after a long stall, no burst of cycles
        }
        stopped = WaitOrSignal(stops, next);
    }
    if (replay) {
        panel.Flags.Talk = false;  // the recording's own lines end it
        std::fprintf(stderr, "vantorel: replayed %d cycles of %s into %s%s\n", replay->Cycles(),
                     Options.ReplayPath.c_str(), ReplayFolder(Options.ReplayPath).c_str(),
                     replay->Skipped() ? (", " + std::to_string(replay->Skipped()) + " damaged records skipped").c_str()
                                       : "");
    } else {
        Guarded([&] { panel.SetCheck(TCheck::CbxTalk, false); });
    }
    return 0;
}
