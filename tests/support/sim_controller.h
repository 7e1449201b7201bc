// A simulated controller in the panel's own process: bobsim's simulator
// (pendulum, sensors and board) as the controller script of an in-process
// link, run in simulated time. Every command the panel sends moves the
// simulation on by one exchange cycle, 0.1 s, and is handled there, and the
// status reply is delivered for the next cycle, as a reply over the network
// arrives in the cycle after its command. Simulated minutes take a second
// or two, and no process, socket or file is needed; the true swing comes
// to a sink instead of a file.
#pragma once

#include "bobsim/simulator.h"
#include "link/u_memory_port.h"

#include <cstdint>
#include <vector>

using namespace vantorel;

class SimController {
public:
    static constexpr double CycleSeconds = 0.1;

    // The board as bobsim sets it up from its command line: the stored
    // parameters at their defaults, stored nowhere.
    static bobsim::SimConfig Config(double earthRateScale, double latitude_deg, double ellipse_mm,
                                    double noiseCounts, double initialAngle_deg) {
        bobsim::SimConfig c;
        c.physics.earthRateScale = earthRateScale;
        c.physics.latitude_deg = latitude_deg;
        c.initial.amplitude_m = c.stored.SetPoint_Amplitude_mm * 1e-3;
        c.initial.ellipse_m = ellipse_mm * 1e-3;
        c.initial.angle_deg = initialAngle_deg;
        c.sensors.hallNoiseCounts = noiseCounts;
        return c;
    }

    explicit SimController(const bobsim::SimConfig& Config) : sim_(Config) {
        sim_.SetTruthSink([this](const bobsim::TruthRecord& r) { truth_.push_back(r); });
    }
    SimController(const SimController&) = delete;
    SimController& operator=(const SimController&) = delete;

    // Makes this simulator the controller of Port; it must outlive the
    // port's use.
    void Attach(TMemoryPort& Port) {
        Port.Controller = [this](const TMemoryPort::Command& Sent, TMemoryPort& P) { Answer(Sent, P); };
    }

    // Simulated seconds since the start.
    double Now() const { return sim_.Now(); }
    const bobsim::Simulator& Sim() const { return sim_; }
    // The true half swings so far, one record each, in time order.
    const std::vector<bobsim::TruthRecord>& Truth() const { return truth_; }
    std::int64_t Commands() const { return commands_; }

private:
    void Answer(const TMemoryPort::Command& Sent, TMemoryPort& Port) {
        ++commands_;
        // Counted in cycles, so the simulated time does not drift.
        sim_.AdvanceTo(static_cast<double>(commands_) * CycleSeconds);
        const auto reply = sim_.HandleDatagram(Sent);
        if (reply) Port.Deliver(TMemoryPort::Datagram(reply->begin(), reply->end()));
    }

    bobsim::Simulator sim_;
    std::vector<bobsim::TruthRecord> truth_;
    std::int64_t commands_ = 0;
};
