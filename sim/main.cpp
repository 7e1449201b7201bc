// bobsim: a stand-in for the bob control electronics, for running and
// testing the panel without the pendulum.
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "bobsim/options.h"
#include "bobsim/param_store.h"
#include "bobsim/simulator.h"
#include "bobsim/udp_server.h"

namespace {

std::atomic<bool> gStop{false};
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
    switch (LoadParamsFile(o.paramsFile, stored, error)) {
        case LoadResult::Loaded:
            std::fprintf(stderr, "bobsim: parameters loaded from %s\n", o.paramsFile.c_str());
            break;
        case LoadResult::Missing:
            break;
        case LoadResult::Invalid:
            std::fprintf(stderr, "bobsim: ignoring stored parameters: %s; using the defaults\n", error.c_str());
            stored = ControllerParams{};
            break;
    }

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

    std::FILE* truth = nullptr;
    if (!o.truthFile.empty()) {
        truth = std::fopen(o.truthFile.c_str(), "w");
        if (!truth) return UsageError("--truth: cannot open " + o.truthFile + ": " + std::strerror(errno));
        std::setvbuf(truth, nullptr, _IOLBF, 0);
        std::fputs(FormatTruthHeader().c_str(), truth);
        sim.SetTruthSink([truth](const TruthRecord& r) { std::fputs(FormatTruthLine(r).c_str(), truth); });
    }

    UdpServer server;
    if (!server.Open(o.bind, o.port, error)) {
        std::fprintf(stderr, "bobsim: %s\n", error.c_str());
        if (truth) std::fclose(truth);
        return 1;
    }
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

    if (truth) std::fclose(truth);
    if (o.stats) std::fputs(server.Stats().Report().c_str(), stdout);
    std::fflush(stdout);
    return 0;
}
