// bobsim: a stand-in for the bob control electronics, for running and
// testing the panel without the pendulum.
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "bobsim/files.h"
#include "bobsim/options.h"
#include "bobsim/param_store.h"
#include "bobsim/simulator.h"
#include "bobsim/udp_server.h"

namespace {

// OnSignal sets this flag and Serve receives it, so a signal leads to an orderly return through
// the end of main, where the truth file is closed and the statistics are printed.
std::atomic<bool> gStop{false};
// A signal handler may touch only lock-free atomics. With a locking one, a signal that arrives
// while the lock is held could hang the process.
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int) { gStop.store(true); }

int UsageError(const std::string& message) {
    std::fprintf(stderr, "bobsim: %s\nTry 'bobsim --help' for the options.\n", message.c_str());
    return bobsim::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bobsim;
    const ParseOutcome parsed = ParseOptions(argc, argv);
    if (!parsed.ok()) return UsageError(parsed.error);
    const Options& o = parsed.options;
    if (o.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }

    ControllerParams stored;
    std::string error;
    // A missing or invalid file lets the run go on with default parameters. Only a file that
    // cannot be read ends the start, with the usage status.
    switch (LoadParamsFile(o.paramsFile, stored, error)) {
        case LoadResult::Loaded:
            std::fprintf(stderr, "bobsim: parameters loaded from %s\n", o.paramsFile.c_str());
            break;
        case LoadResult::Missing:
            break;
        case LoadResult::Unreadable:
            return UsageError("--params: " + error);
        case LoadResult::Invalid:
            std::fprintf(stderr, "bobsim: ignoring stored parameters: %s; using the defaults\n", error.c_str());
            stored = ControllerParams{};
            break;
    }

    // An explicit --amplitude wins over the stored set point. ParseOptions can compare lengths
    // only when --amplitude was given, so both checks are made again here for an amplitude that
    // comes from the file. The limit is half the length in millimetres: 4 m gives 500 * 4 = 2000
    // mm.
    const double amplitude_mm = o.amplitude_mm.value_or(stored.SetPoint_Amplitude_mm);
    if (amplitude_mm > 500.0 * o.length_m)
        return UsageError("--amplitude: the stored set point is too large for this --length; give --amplitude");
    if (std::fabs(o.ellipse_mm) > amplitude_mm)
        return UsageError("--ellipse: the short semi-axis must not exceed the amplitude");

    SimConfig config;
    config.physics.length_m = o.length_m;
    config.physics.latitude_deg = o.latitude_deg;
    config.physics.earthRateScale = o.earthRateScale;
    config.physics.quality = o.quality;
    config.initial.amplitude_m = amplitude_mm * 1e-3;
    config.initial.ellipse_m = o.ellipse_mm * 1e-3;
    config.initial.angle_deg = o.initialAngle_deg;
    config.sensors.hallNoiseCounts = o.noiseCounts;
    config.seed = o.seed;
    config.stored = stored;
    config.paramsFile = o.paramsFile;
    Simulator sim(config);

    // A failed write is reported once, when it happens, and gives the exit
    // status kExitWriteFailed at the end; bobsim keeps serving the panel.
    bool writeFailed = false;
    OutputFile truth;
    bool truthFailed = false;
    // truthFailed stops further writes and thus further messages, while writeFailed only decides
    // the exit status.
    auto truthFailure = [&](const std::string& why) {
        std::fprintf(stderr, "bobsim: --truth: %s; no more truth lines are written\n", why.c_str());
        truthFailed = writeFailed = true;
    };
    if (!o.truthFile.empty()) {
        if (!truth.Open(o.truthFile, error)) return UsageError("--truth: " + error);
        if (!truth.Write(FormatTruthHeader(), error)) truthFailure(error);
        // The sink refers to locals of main, so it must not be called after main returns.
        sim.SetTruthSink([&](const TruthRecord& r) {
            std::string why;
            if (!truthFailed && !truth.Write(FormatTruthLine(r), why)) truthFailure(why);
        });
    }
    // The panel may ask to store on every command: one message per new reason.
    std::string storeReported;
    sim.SetStoreSink([&](bool ok, const std::string& why) {
        if (ok) {
            // Forgetting the reason after a success makes the same failure count as new if it
            // comes back later.
            storeReported.clear();
            return;
        }
        writeFailed = true;
        if (why == storeReported) return;
        std::fprintf(stderr, "bobsim: --params: cannot store the parameters: %s\n", why.c_str());
        storeReported = why;
    });

    UdpServer server;
    if (!server.Open(o.bind, o.port, error)) {
        std::fprintf(stderr, "bobsim: %s\n", error.c_str());
        return 1;
    }
    // The port is asked from the server because --port 0 leaves the choice to the system. The
    // flush matters when stdout is a pipe: the line would otherwise stay in the buffer while Serve
    // runs.
    std::printf("bobsim: listening on %s:%u\n", o.bind.c_str(), static_cast<unsigned>(server.LocalPort()));
    std::fflush(stdout);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: poll returns at once
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    UdpServer::RunOptions run;
    run.speed = o.speed;
    run.duration_s = o.duration_s;
    server.Serve(sim, gStop, run);

    // Close is called before truthFailed is tested, so the file is closed even after a failed
    // write, but a second message is not printed.
    if (truth.IsOpen() && !truth.Close(error) && !truthFailed) {
        std::fprintf(stderr, "bobsim: --truth: %s\n", error.c_str());
        writeFailed = true;
    }
    if (o.stats) std::fputs(server.Stats().Report().c_str(), stdout);
    std::fflush(stdout);
    return writeFailed ? kExitWriteFailed : 0;
}
