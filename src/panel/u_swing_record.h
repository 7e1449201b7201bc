// A completed swing as the panel hands it to whoever follows the run (the
// report, a live estimate).
#pragma once

#include <cstdint>

namespace vantorel {

// One completed swing as the panel logs it, at the analysis's full
// precision: the data log's entry holds the same figures rounded.
struct SwingRecord {
    std::int64_t UtcUs = 0;  // when the status datagram that completed it came (UTC microseconds)
    std::uint16_t Status = 0;
    std::uint16_t TPassCenter = 0;
    std::int32_t TPassCenterDiff = 0;
    std::uint8_t APeakCenter = 0;
    std::uint16_t TPassRim_1 = 0;
    std::uint8_t APeakRim_1 = 0;
    std::uint16_t TPassRim_2 = 0;
    std::uint8_t APeakRim_2 = 0;
    std::uint16_t AmplitudeFromRim_mm = 0;  // the data log's ARim is ten times this
    double EllipseShortAxis_mm = 0;         // signed; nan or infinite before a long axis is known
    double PrecessionAngle_Degrees = 0;     // -180..180, counterclockwise from east
    double AvFactor = 0;                    // the averaging weight in force (0..1)
};

}  // namespace vantorel
