// A panel's core talking to the simulator in the same process, on a clock
// of its own: a run of minutes is over in a second or two, and leaves the
// data log and the recording exactly as the panel writes them, with the
// simulator's true swing beside them. Nothing goes over a network.
#pragma once

#include "bobsim/simulator.h"
#include "link/u_link_port.h"
#include "panel/u_memory_view.h"
#include "panel/u_panel.h"
#include "support/true_rate.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vantorel;

// The controller as the simulator: each command is answered at once, and
// the answer waits for the next cycle's receive, as over loopback.
class SimulatorPort : public TLinkPort {
public:
    SimulatorPort(bobsim::Simulator& sim, std::function<double()> now) : sim_(sim), now_(std::move(now)) {}
    void Open(LinkState&) override {}
    void Close(LinkState&) override { reply_.reset(); }
    int Receive(LinkState& link, int) override {
        if (!reply_) return -1;
        std::copy(reply_->begin(), reply_->end(), link.InMessage.begin());
        reply_.reset();
        return static_cast<int>(bobsim::kStatusSize);
    }
    void Send(LinkState& link) override {
        sim_.AdvanceTo(now_());
        reply_ = sim_.HandleDatagram(
            std::span<const std::uint8_t>(link.OutMessage.data(), static_cast<std::size_t>(link.OutMessageLength)));
    }

private:
    bobsim::Simulator& sim_;
    std::function<double()> now_;
    std::optional<std::array<std::uint8_t, bobsim::kStatusSize>> reply_;
};

struct VirtualRunOptions {
    double Seconds = 300;             // of talking
    double EarthRateScale = 60;
    double Latitude = 48;
    double Length_m = 4;
    double HallNoiseCounts = 0;
    std::uint64_t Seed = 1;           // of the Hall sensors' noise
    double Ellipse_mm = 2;
    double InitialAngle_deg = 0;
    std::int64_t StartUs = 1'797'000'000'000'000;  // UTC of the first cycle (2026-12-11 14:40)
    std::string AveragePercent;       // the Average % box; empty: the panel's own (20)
    // Talking is switched off at the first time and on again at the second
    // (seconds from the start).
    std::vector<std::pair<double, double>> Pauses;
    // The operator resets the controller at these times (seconds).
    std::vector<double> Resets;
    // The site and span of the live precession estimate.
    SiteSettings Site;
};

struct VirtualRun {
    std::string DataLog, Recording;
    std::vector<bobsim::TruthRecord> Truth;  // simulator time: seconds from StartUs
    std::int64_t StartUs = 0;
    int Errors = 0;                          // what the panel reported
    std::optional<LiveEstimate> Estimate;    // the live estimate at Talk Off
    std::vector<std::string> Events;         // the event log's notices

    // The true rate in degrees per hour: a straight line through the angles
    // of the marked half swings from Since until Until (simulator seconds),
    // unwrapped.
    double TrueRate(double since, double until = 1e300) const {
        TrueRateFit fit;
        for (const bobsim::TruthRecord& r : Truth)
            if (r.halfSwing && r.t_s >= since && r.t_s < until) fit.Add(r.t_s, r.angle_deg);
        return fit.RatePerHour();
    }
};

// Runs the panel in Folder (the program's files in Folder/exe, the data log
// and the recording in Folder/run). Local times follow the TZ setting of
// this process.
inline VirtualRun RunVirtualPanel(const std::string& folder, const VirtualRunOptions& o) {
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/exe");
    fs::create_directories(folder + "/run");
    // The controller's windows are set for a 4 m pendulum: for another
    // length they are stretched with its half period, sqrt(L).
    if (o.Length_m != 4) {
        const double stretch = std::sqrt(o.Length_m / 4);
        const ParameterSet d = DefaultParameters;
        const auto scaled = [&](double v) { return std::to_string(std::lround(v * stretch)) + "\n"; };
        std::ofstream(folder + "/exe/Parameters.txt")
            << scaled(d.TStartLookForCenter) << scaled(d.TMissedCenter) << scaled(d.TStartLookForRim_1)
            << scaled(d.TMissedRim_1) << scaled(d.TStartLookForRim_2) << scaled(d.TMissedRim_2)
            << int(d.TMinDriveWidth) << "\n"
            << int(d.TMaxDriveWidth) << "\n"
            << scaled(d.TMidDrive) << d.RimCoilRadius_mm << "\n"
            << d.SetPoint_Amplitude_mm << "\n";
    }

    VirtualRun run;
    run.StartUs = o.StartUs;
    bobsim::SimConfig config;
    config.physics.latitude_deg = o.Latitude;
    config.physics.earthRateScale = o.EarthRateScale;
    config.physics.length_m = o.Length_m;
    config.initial.ellipse_m = o.Ellipse_mm * 1e-3;
    config.initial.angle_deg = o.InitialAngle_deg;
    config.sensors.hallNoiseCounts = o.HallNoiseCounts;
    config.seed = o.Seed;
    bobsim::Simulator sim(config);
    sim.SetTruthSink([&run](const bobsim::TruthRecord& r) { run.Truth.push_back(r); });

    std::int64_t now = o.StartUs;
    TMemoryView view;
    view.OnError = [&run](const std::string&) { ++run.Errors; };
    TPanelOptions options;
    options.Folders.ExeDir = folder + "/exe/";
    options.Folders.DataDir = folder + "/run/";
    options.View = &view;
    options.ControllerAddress = "127.0.0.1";
    options.LocalClock = [&now] { return LocalReading(now); };
    options.UtcClock = [&now] { return now; };
    options.MonotonicClock = [&now] { return now; };
    options.Site = o.Site;
    options.OnEvent = [&run](std::int64_t, const std::string& notice) { run.Events.push_back(notice); };
    options.Port =
        std::make_unique<SimulatorPort>(sim, [&] { return static_cast<double>(now - o.StartUs) / 1e6; });
    TPanel panel(std::move(options));
    panel.FormCreate();
    if (!o.AveragePercent.empty()) {
        view.SetBoxText(TBox::TbxAverageFactor_Percent, o.AveragePercent);
        panel.BoxEdited(TBox::TbxAverageFactor_Percent, o.AveragePercent);
    }
    panel.SetCheck(TCheck::CbxTalk, true);
    const auto cycles = static_cast<std::int64_t>(std::llround(o.Seconds * 10));
    for (std::int64_t k = 1; k <= cycles; ++k) {
        now += 100'000;
        const double t = static_cast<double>(now - o.StartUs) / 1e6;
        for (const auto& [off, on] : o.Pauses) {
            if (std::abs(t - off) < 0.05) panel.SetCheck(TCheck::CbxTalk, false);
            if (std::abs(t - on) < 0.05) panel.SetCheck(TCheck::CbxTalk, true);
        }
        for (double reset : o.Resets)
            if (std::abs(t - reset) < 0.05) panel.ButtResetArduinoClick();
        panel.TimerSendTimer();
    }
    panel.SetCheck(TCheck::CbxTalk, false);
    run.Estimate = panel.Precession().Estimate();
    run.DataLog = panel.Logs().LogFileName;
    run.Recording = run.DataLog.substr(0, run.DataLog.size() - 4) + ".rec";
    return run;
}
