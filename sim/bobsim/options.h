// bobsim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bobsim {

struct Options {
    std::string bind = "127.0.0.1";
    std::uint16_t port = 8888;  // 0: any free port (printed at start)
    double length_m = 4.0;
    double latitude_deg = 48.0;
    double earthRateScale = 1.0;
    double noiseCounts = 0.0;
    std::uint64_t seed = 1;
    std::string truthFile;  // empty: none
    std::string paramsFile = "bobsim-eeprom.txt";
    std::optional<double> amplitude_mm;  // default: the stored set point
    double ellipse_mm = 2.0;
    double initialAngle_deg = 0.0;
    double quality = 3000.0;
    double speed = 1.0;
    std::optional<double> duration_s;
    bool stats = false;
    bool help = false;
};

struct ParseOutcome {
    Options options;
    std::string error;  // empty on success; otherwise names the option
    bool ok() const { return error.empty(); }
};

// args excludes the program name.
ParseOutcome ParseOptions(std::span<const std::string_view> args);
ParseOutcome ParseOptions(int argc, const char* const* argv);

std::string UsageText();

// Exit code for a command line that does not parse, or names a file that
// cannot be used (not a regular file, too large, cannot be opened).
inline constexpr int kExitUsage = 2;
// Exit code after a run in which writing the truth file or storing the
// parameters failed (each failure was reported on stderr when it happened).
inline constexpr int kExitWriteFailed = 3;

// Parses a dotted IPv4 address (or "localhost") and accepts it only in the
// loopback range 127.0.0.0/8. On success addr is in host byte order.
bool ParseLoopbackAddress(std::string_view text, std::uint32_t& addr, std::string& error);

}  // namespace bobsim
