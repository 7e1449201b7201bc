#include "panel/u_headless.h"

#include "panel/u_panel.h"
#include "panel/u_status.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

namespace vantorel {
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

// Waits until `until`, or until one of the stop signals comes; the signal
// that came, 0 for none.
int WaitOrSignal(const sigset_t& stops, SteadyClock::time_point until) {
    const auto left = std::max(SteadyClock::duration::zero(), until - SteadyClock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int signal = ::sigtimedwait(&stops, nullptr, &ts);
    return signal > 0 ? signal : 0;
}

std::string SignalName(int Signal) {
    switch (Signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(Signal);
    }
}

}  // namespace

TPanelOptions HeadlessPanelOptions(TPanelOptions Options) {
    TPanelOptions o = std::move(Options);
    o.View = nullptr;
    o.OnError = Report;
    // Unattended: a full disk or a deleted file must not stop the logger.
    o.KeepGoingWhenFilesFail = true;
    // Nobody would see a damaged parameter file's error in time: the run
    // does not start, and a service manager shows why.
    o.ParameterFileMustBeWhole = true;
    return o;
}

int RunHeadless(TPanelOptions Options) {
    const bool replay = !Options.ReplayPath.empty();
    const double durationS = Options.DurationS, speed = Options.Speed;
    const std::string replayPath = Options.ReplayPath;
    // The stop signals are taken in the wait between cycles, never in the
    // middle of one: every line is written whole.
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    // The status page's board and what feeds it; the server, when asked
    // for, listens before anything is written, so that an address it cannot
    // have ends the run with nothing changed. Its thread starts with the stop
    // signals blocked, as this one has them.
    TStatusBoard board;
    TStatusFeed feed(board);
    std::unique_ptr<TStatusServer> server;
    if (Options.Http) {
        try {
            server = std::make_unique<TStatusServer>(*Options.Http, board);
        } catch (const std::exception& e) {
            Report(e.what());
            return 1;
        }
    }

    // A replay as fast as it goes, without an end of its own: its cycles are
    // too short to read the steady clock after each (every 64th is enough),
    // or to write each log line on its own: its lines go into their files
    // together every 4096 cycles (some seven minutes of the recording, a
    // millisecond or two of the replay's time).
    const bool flatOut = replay && speed <= 0 && durationS <= 0;
    const int lookEvery = 64;
    TPanelOptions o = HeadlessPanelOptions(std::move(Options));
    if (server) o.StatusFeed = &feed;
    if (flatOut) o.HoldLogCycles = 4096;
    TPanel panel(std::move(o));
    try {
        panel.FormCreate();
        if (!replay) panel.SetCheck(TCheck::CbxTalk, true);
    } catch (const std::exception& e) {
        Report(e.what());
        return 1;
    }
    if (server) {
        const HttpEndpoint& at = server->Listening();
        std::fprintf(stderr, "vantorel: status page at http://%s/ (JSON at /api/status, metrics at /metrics)\n",
                     at.Text().c_str());
        if (const std::string open = OpenToEveryNetworkNotice(at); !open.empty()) {
            Report(open);
            Guarded([&] { panel.AddToEventLog(open); });
        }
    }

    const auto start = SteadyClock::now();
    const auto period = std::chrono::milliseconds(100);
    // With no time to wait (a replay as fast as it goes, or cycles to catch
    // up), the stop signals are looked for this often, not after every
    // cycle: each look is a system call, which costs more than a replayed
    // cycle. A signal waits for it, pending; the first look comes at once.
    const auto pollPeriod = std::chrono::milliseconds(20);
    auto lastPoll = start - pollPeriod;
    std::int64_t lastUs = replay ? panel.Replay().NextUs : 0;
    auto next = start;
    int signal = 0;
    unsigned unlooked = 0;
    while (!signal) {
        Guarded([&] { panel.TimerSendTimer(); });
        if (replay && panel.ReplayFinished()) break;
        if (flatOut && ++unlooked % lookEvery != 0) continue;
        const auto now = SteadyClock::now();
        if (durationS > 0 && now - start >= std::chrono::duration<double>(durationS)) break;
        if (replay) {
            // The recorded pace, Speed times over, interval by interval; 0 is
            // as fast as it goes. A step of the recorded clock (or a pause
            // in the recording) waits no more than LongestReplayWaitS.
            const std::int64_t nextUs = panel.Replay().NextUs;
            const double wait = speed > 0
                                    ? std::clamp(static_cast<double>(nextUs - lastUs) / 1e6 / speed, 0.0,
                                                 LongestReplayWaitS)
                                    : 0.0;
            lastUs = nextUs;
            next = std::max(next, now - period) +
                   std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(wait));
        } else {
            next += period;
            if (next < now - period) next = now;  // after a long stall, no burst of cycles
        }
        if (next <= now && now - lastPoll < pollPeriod) continue;
        lastPoll = now;
        signal = WaitOrSignal(stops, next);
    }
    if (replay) {
        if (signal && !panel.ReplayFinished()) Guarded([&] { panel.StopReplay(SignalName(signal)); });
        Guarded([&] { panel.WriteLogsOut(); });
        const ReplayState r = panel.Replay();
        std::fprintf(stderr, "vantorel: replayed %d cycles of %s into %s, %lld lost in %d damaged stretches%s%s\n",
                     r.Cycles, replayPath.c_str(), panel.Paths().ExeDir.c_str(),
                     static_cast<long long>(r.LostCycles), r.Skipped,
                     r.Gaps > 0 ? (", " + std::to_string(r.Gaps) + " gaps in the recording").c_str() : "",
                     r.Stopped ? (", stopped by " + SignalName(signal) + " before its end").c_str() : "");
        if (panel.LinesLost() > 0)
            Report("the replay's logs could not be written whole: " + std::to_string(panel.LinesLost()) +
                   " lines lost (the first: " + panel.FirstLoss() + ")");
        if (r.Stopped) return ReplayStopped;
        if (panel.LinesLost() > 0) return ReplayLogsIncomplete;
        return r.Skipped > 0 ? ReplayLostCycles : 0;
    }
    Guarded([&] { panel.SetCheck(TCheck::CbxTalk, false); });
    return 0;
}

}  // namespace vantorel
