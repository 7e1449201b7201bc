// A data-log line and a command-line time, as the report reads them, from
// any bytes: a kind and, for a swing, figures in their ranges; a time, or
// an error that says why not; never a crash.
#include "report/u_report_data.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedLine p = ParseLogLine(text);
    if (p.Kind == LineKind::Swing) {
        if (!p.Time || !(p.Swing.Angle_deg >= -180 && p.Swing.Angle_deg <= 180)) __builtin_trap();
        if (!(p.Swing.Amplitude_mm >= 0)) __builtin_trap();
    }
    if ((p.Kind == LineKind::Operator || p.Kind == LineKind::NoAngle) && !p.Time) __builtin_trap();
    if (const auto t = ParseTimeArgument(text); t && !std::isfinite(*t)) __builtin_trap();
    // A command-line time in a zone that changes to summer time and back.
    static const TimeZoneRules zone("Test", 3600, {{1774746000, 7200}, {1792890000, 3600}});
    try {
        if (!std::isfinite(ParseTimeOption(text, zone))) __builtin_trap();
    } catch (const ReportError&) {
    }
    return 0;
}
