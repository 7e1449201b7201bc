/*
 * Turns the position and velocity of the bob into Hall readings and coil signals.
 */
#include "bobsim/sensors.h"

#include <algorithm>
#include <cmath>

namespace bobsim {

std::uint8_t ToAdc(double counts) {
    // The negated test also catches NaN, which lround could not convert.
    if (!(counts > 0)) return 0;
    return static_cast<std::uint8_t>(std::lround(std::min(counts, 255.0)));
}

Sensors::Sensors(const SensorParams& params, std::uint64_t seed) : params_(params), rng_(seed) {}

HallReadings Sensors::Hall(const Vec3& p) {
    const double k = params_.hallCountsPerMetre;
    auto reading = [&](double towards) {
        // Rest reads 128, and opposite sensors move by equal amounts in opposite directions until
        // ToAdc clips them.
        double v = 128.0 + k * towards;
        if (params_.hallNoiseCounts > 0) v += params_.hallNoiseCounts * noise_(rng_);
        return ToAdc(v);
    };
    HallReadings h;
    h.north = reading(p.y);
    h.south = reading(-p.y);
    h.east = reading(p.x);
    h.west = reading(-p.x);
    return h;
}

double Sensors::CentreSignal(const Vec3& p, const Vec3& v) const {
    // The signal is a bell curve over distance: one coilWidth_m away it falls to 1/e, about 37
    // percent.
    const double d = std::hypot(p.x, p.y) / params_.coilWidth_m;
    return params_.centreGain * Norm(v) * std::exp(-d * d);
}

double Sensors::RimSignal(const Vec3& p, const Vec3& v) const {
    const double d = (std::hypot(p.x, p.y) - params_.rimRadius_m) / params_.coilWidth_m;
    return params_.rimGain * Norm(v) * std::exp(-d * d);
}

}  // namespace bobsim
