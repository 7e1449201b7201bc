// The simulated controller board as a whole: pendulum, sensors and
// controller logic, driven by an explicit clock (seconds since start).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "bobsim/controller.h"
#include "bobsim/physics.h"
#include "bobsim/protocol.h"
#include "bobsim/sensors.h"

namespace bobsim {

// One line of the truth file: a half swing, written at the centre pass that
// ends it. See FormatTruthHeader for the meaning of the fields.
struct TruthRecord {
    double t_s = 0;           // time of the centre pass ending the half swing
    double angle_deg = 0;     // direction of the far point of the half swing
    double long_mm = 0;       // distance of that far point
    double short_mm = 0;      // offset of the opening centre pass across the long axis
    double amplitude_mm = 0;  // plane-swing amplitude with the present energy
    bool halfSwing = false;   // status bit 2 during this half swing
};

std::string FormatTruthHeader();
std::string FormatTruthLine(const TruthRecord& r);

struct SimConfig {
    PhysicsParams physics;
    InitialSwing initial;
    SensorParams sensors;
    std::uint64_t seed = 1;
    ControllerParams stored;       // EEPROM contents at power-up
    std::int64_t startTick = 0;    // controller tick count at t = 0 (reported times are intervals)
    std::string paramsFile;        // where "store parameters" writes; empty: nowhere
};

class Simulator {
public:
    static constexpr double kV24Volts = 24.0;
    static constexpr double kV24SagVolts = 0.3;  // while the drive coil is on

    explicit Simulator(const SimConfig& config);

    double Now() const { return pendulum_.Time(); }
    // Runs physics and controller up to time t (s); earlier times are ignored.
    void AdvanceTo(double t);

    // Applies a command at the present time and returns the status reply.
    StatusMessage HandleCommand(const Command& command);
    // The same for a raw datagram: a reply only for a well-formed command.
    std::optional<std::array<std::uint8_t, kStatusSize>> HandleDatagram(std::span<const std::uint8_t> d);

    void SetTruthSink(std::function<void(const TruthRecord&)> sink) { truthSink_ = std::move(sink); }
    // Told the outcome of every write of the parameters file ("store
    // parameters"): true, or false with the reason (naming the file).
    void SetStoreSink(std::function<void(bool ok, const std::string& error)> sink) { storeSink_ = std::move(sink); }

    const Pendulum& Physics() const { return pendulum_; }
    const Controller& Board() const { return controller_; }
    std::int64_t TickAt(double t) const;
    // Centre passes the bob really made (seen by the coil or not).
    std::uint64_t TrueCentrePasses() const { return trueCentrePasses_; }
    const std::string& LastStoreError() const { return storeError_; }

private:
    void OnPass(const PassEvent& e);
    void OnTrueCentrePass(const PassEvent& e);

    SimConfig config_;
    Pendulum pendulum_;
    Sensors sensors_;
    Controller controller_;
    std::function<void(const TruthRecord&)> truthSink_;
    std::function<void(bool, const std::string&)> storeSink_;

    std::optional<Vec3> openingPass_;  // centre pass that opened the half swing
    std::optional<Vec3> farPoint_;     // farthest point of the half swing so far
    std::uint64_t trueCentrePasses_ = 0;
    std::string storeError_;
};

}  // namespace bobsim
