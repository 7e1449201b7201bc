// The controller's analogue inputs: four Hall sensors under the bob's path,
// the centre coil under the rest point and the rim coil, a ring around it.
#pragma once

#include <cstdint>
#include <random>

#include "bobsim/vec3.h"

namespace bobsim {

struct SensorParams {
    // Hall readings are 128 + k * (bob displacement towards the sensor), so
    // that (N - S) / (N + S) = k * y / 128; k puts 230 mm at 0.3.
    double hallCountsPerMetre = 0.3 * 128.0 / 0.230;
    double hallNoiseCounts = 0.0;  // Gaussian standard deviation
    // Coil signals grow with the magnet's speed and fall off with its
    // distance from the coil: gain * speed * exp(-(d / width)^2).
    double centreGain = 500.0;   // counts per m/s
    double rimGain = 650.0;      // counts per m/s
    double coilWidth_m = 0.040;
    double rimRadius_m = 0.150;
    // A coil signal must reach this peak to count as a pass.
    double detectThreshold = 20.0;
};

struct HallReadings {
    std::uint8_t north = 128, south = 128, east = 128, west = 128;
};

class Sensors {
public:
    explicit Sensors(const SensorParams& params, std::uint64_t seed = 1);

    const SensorParams& Params() const { return params_; }
    HallReadings Hall(const Vec3& position);
    double CentreSignal(const Vec3& position, const Vec3& velocity) const;
    double RimSignal(const Vec3& position, const Vec3& velocity) const;

private:
    SensorParams params_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> noise_{0.0, 1.0};
};

// Rounds to the nearest count and clamps to 0..255.
std::uint8_t ToAdc(double counts);

}  // namespace bobsim
