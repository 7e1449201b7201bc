// Made-up swings for the benchmarks of the live precession.
#pragma once

#include "report/u_report_data.h"

#include <cmath>
#include <random>

using namespace vantorel;

// A swing every Period seconds on a line at -11.2 deg/h (48 degrees north),
// with the scatter of a real track (0.3 degrees), the panel's averaging
// weight and full precision.
class MadeUpSwings {
public:
    explicit MadeUpSwings(double period) : period_(period) {}
    SwingEntry Next() {
        SwingEntry s;
        s.Time = 1'797'000'000 + period_ * static_cast<double>(i_);
        s.Angle_deg = static_cast<float>(std::remainder(-11.2 / 3600 * period_ * static_cast<double>(i_) + noise_(rng_), 360.0));
        s.Amplitude_mm = 200;
        s.Short_mm = 1.5F;
        s.Weight_Percent = 20;
        s.Flags = SwingEntry::Precise;
        ++i_;
        return s;
    }

private:
    double period_;
    long i_ = 0;
    std::mt19937 rng_{42};
    std::normal_distribution<double> noise_{0.0, 0.3};
};
