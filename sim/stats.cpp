/*
 * Collects the spacing of received commands and condenses it into count, median, 99th percentile
 * and maximum for a text report; the first command only sets the reference time, so n commands
 * give n - 1 intervals.
 */
#include "bobsim/stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bobsim {

IntervalSummary Summarize(std::vector<double> v) {
    IntervalSummary s;
    s.count = v.size();
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    s.median_ms = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    // Nearest rank, counted from 1: 150 values give ceil(148.5) = 149, index 148; below 100 values
    // it is the maximum itself.
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
    s.p99_ms = v[std::max<std::size_t>(rank, 1) - 1];
    s.max_ms = v.back();
    return s;
}

void CommandStats::OnCommand(double t_s) {
    ++commands_;
    if (haveLast_) intervals_ms_.push_back((t_s - last_s_) * 1e3);
    last_s_ = t_s;
    haveLast_ = true;
}

std::string CommandStats::Report() const {
    const IntervalSummary s = Intervals();
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "commands received: %llu\n"
                  "datagrams dropped: %llu\n"
                  "command interval ms: median %.3f, p99 %.3f, max %.3f (%zu intervals)\n",
                  static_cast<unsigned long long>(commands_), static_cast<unsigned long long>(dropped_),
                  s.median_ms, s.p99_ms, s.max_ms, s.count);
    return buf;
}

}  // namespace bobsim
