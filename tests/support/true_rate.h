// The simulator's true precession rate from the angles of its marked half
// swings: a straight line through them against time, unwrapped in half
// turns (the long axis is the same a half turn round, and a controller that
// lost its sync may mark the other half swing after it). Used by the tests that hold a measured rate against the truth.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

class TrueRateFit {
public:
    // A marked half swing at Time (seconds) with its angle (degrees), in
    // time order.
    void Add(double time, double angle) {
        if (!angle_.empty()) angle += 180 * std::round((angle_.back() - angle) / 180);
        t_.push_back(time);
        angle_.push_back(angle);
    }
    std::size_t Count() const { return t_.size(); }
    // The least-squares slope in degrees per hour.
    double RatePerHour() const {
        const auto n = static_cast<double>(t_.size());
        double mt = 0, ma = 0;
        for (std::size_t i = 0; i < t_.size(); ++i) {
            mt += t_[i] / n;
            ma += angle_[i] / n;
        }
        double sxy = 0, sxx = 0;
        for (std::size_t i = 0; i < t_.size(); ++i) {
            sxy += (t_[i] - mt) * (angle_[i] - ma);
            sxx += (t_[i] - mt) * (t_[i] - mt);
        }
        return sxy / sxx * 3600;
    }

private:
    std::vector<double> t_, angle_;
};
