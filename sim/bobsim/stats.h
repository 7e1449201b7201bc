// Counts of the datagrams served and the spacing of the panel's commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bobsim {

struct IntervalSummary {
    std::size_t count = 0;
    double median_ms = 0;
    double p99_ms = 0;  // nearest rank
    double max_ms = 0;
};

// Median (mean of the two middle values for an even count), 99th percentile
// by nearest rank, and maximum; all zero for no values.
IntervalSummary Summarize(std::vector<double> values_ms);

class CommandStats {
public:
    // A well-formed command received at time t (s, any monotonic clock).
    void OnCommand(double t_s);
    void OnDropped() { ++dropped_; }

    std::uint64_t Commands() const { return commands_; }
    std::uint64_t Dropped() const { return dropped_; }
    IntervalSummary Intervals() const { return Summarize(intervals_ms_); }
    std::string Report() const;

private:
    std::uint64_t commands_ = 0;
    std::uint64_t dropped_ = 0;
    bool haveLast_ = false;
    double last_s_ = 0;
    std::vector<double> intervals_ms_;
};

}  // namespace bobsim
