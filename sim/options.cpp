/*
 * Turns the command line into an Options value or one error message. ParseOptions looks each
 * argument up in a table that pairs an option name with either a setter or a flag. The setters
 * check syntax and range and write straight into the result, and the first error ends the parsing.
 * Conditions that involve two options are tested after the loop, since options may come in any
 * order. The number helpers accept a text only if all of it is used, and leave their output alone
 * on failure.
 */
#include "bobsim/options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace bobsim {
namespace {

bool ParseDouble(std::string_view s, double& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    // from_chars accepts a leading minus but not a leading plus, so the plus is skipped by hand.
    if (*b == '+') ++b;
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    // Comparing r.ptr with e rejects trailing text such as "4m". The isfinite test is needed
    // because from_chars reads "inf" and "nan" as valid numbers.
    if (r.ec != std::errc{} || r.ptr != e || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool ParseUnsigned(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    std::uint64_t v = 0;
    const auto r = std::from_chars(b, e, v);
    // For an unsigned type from_chars takes no sign, so "-1" fails here, and a value above 64 bits
    // is reported through r.ec.
    if (r.ec != std::errc{} || r.ptr != e) return false;
    out = v;
    return true;
}

std::string Str(double v) {
    char buf[32];
    // %g keeps messages short by dropping trailing zeros: 0.5 stays "0.5", 5000.0 becomes "5000"
    // and 1e7 becomes "1e+07".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

bool ParseLoopbackAddress(std::string_view text, std::uint32_t& addr, std::string& error) {
    if (text == "localhost") {
        addr = 0x7F000001u;
        return true;
    }
    std::uint32_t a = 0;
    int parts = 0;
    std::size_t pos = 0;
    while (parts < 4) {
        const std::size_t dot = text.find('.', pos);
        // Without a further dot the count is npos, which makes substr take the rest of the text.
        const std::string_view part = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        std::uint64_t v = 0;
        // The limit of three characters also refuses padded parts such as "0001", whose value
        // alone would pass.
        if (part.empty() || part.size() > 3 || !ParseUnsigned(part, v) || v > 255) break;
        a = (a << 8) | static_cast<std::uint32_t>(v);
        ++parts;
        if (dot == std::string_view::npos) {
            pos = text.size() + 1;
            break;
        }
        pos = dot + 1;
    }
    if (parts != 4 || pos != text.size() + 1) {
        error = "'" + std::string(text) + "' is not an IPv4 address such as 127.0.0.1";
        return false;
    }
    if ((a >> 24) != 127) {
        error = "'" + std::string(text) +
                "' is not a loopback address; bobsim is a test double and serves only this machine "
                "(127.0.0.0/8)";
        return false;
    }
    addr = a;
    return true;
}

// The ranges in this text are not taken from the setters in ParseOptions, so a limit changed there
// must be changed here as well.
std::string UsageText() {
    return "Usage: bobsim [options]\n"
           "Stands in for the bob control electronics of the Foucault pendulum: answers the\n"
           "panel's 30-byte UDP commands with 31-byte status datagrams from a simulated\n"
           "pendulum and controller.\n"
           "\n"
           "Network (loopback only):\n"
           "  --bind ADDR            address to listen on, within 127.0.0.0/8 (default 127.0.0.1)\n"
           "  --port N               UDP port (default 8888; 0 picks a free one)\n"
           "Pendulum:\n"
           "  --length M             pendulum length in metres (default 4.0)\n"
           "  --latitude DEG         latitude, -90..90 (default 48)\n"
           "  --earth-rate-scale K   multiply Earth's rotation by K >= 0 (default 1)\n"
           "  --quality Q            quality factor of the free swing (default 3000)\n"
           "  --amplitude MM         initial amplitude (default: the stored set point)\n"
           "  --ellipse MM           initial short semi-axis, positive going round\n"
           "                         counterclockwise seen from above (default 2)\n"
           "  --initial-angle DEG    initial swing direction from east, counterclockwise (default 0)\n"
           "Sensors:\n"
           "  --noise COUNTS         Hall sensor noise standard deviation (default 0)\n"
           "  --seed N               seed of the noise (default 1)\n"
           "Files:\n"
           "  --params FILE          the controller's EEPROM: loaded at start if present,\n"
           "                         written on \"store parameters\" (default bobsim-eeprom.txt)\n"
           "  --truth FILE           write the true swing, one line per half swing\n"
           "                         (both: regular files only; --params at most 64 KiB)\n"
           "Run:\n"
           "  --speed K              run K times faster than real time, 0 < K <= 100 (default 1)\n"
           "  --duration S           exit after S seconds of wall time (default: run until\n"
           "                         SIGINT or SIGTERM)\n"
           "  --stats                on exit print the number of commands, dropped datagrams and\n"
           "                         the median, 99th percentile and maximum command interval\n"
           "  --help                 show this text\n"
           "\n"
           "Exit status: 0 on a clean stop, 1 when the socket cannot be opened, 2 on a bad\n"
           "command line or a file that cannot be used, 3 when writing the truth file or\n"
           "storing the parameters failed during the run.\n";
}

ParseOutcome ParseOptions(std::span<const std::string_view> args) {
    ParseOutcome out;
    Options& o = out.options;

    using Setter = std::function<std::string(std::string_view)>;  // returns an error or ""
    // Builds a setter that checks the range and stores into target. The setter keeps a reference,
    // so target must outlive it. With openLo the lower bound itself is refused: --speed 0 fails,
    // while --noise 0 is accepted.
    auto number = [](double& target, double lo, double hi, bool openLo = false) -> Setter {
        return [&target, lo, hi, openLo](std::string_view v) -> std::string {
            double d = 0;
            if (!ParseDouble(v, d)) return "'" + std::string(v) + "' is not a number";
            if (d < lo || d > hi || (openLo && d == lo))
                return "'" + std::string(v) + "' is out of range (" + (openLo ? "above " : "") + Str(lo) +
                       (openLo ? " up to " : " to ") + Str(hi) + ")";
            target = d;
            return {};
        };
    };
    // The setters from number need a plain double, but these two options are optional fields. The
    // value is parsed into a local and copied only on success, so an option that was not given
    // stays empty.
    double amplitude = 0, duration = 0;
    // An entry has either a setter or a flag pointer. The loop below relies on this to decide
    // whether the option takes a value.
    struct OptionDef {
        std::string_view name;
        Setter set;  // empty for flags
        bool* flag = nullptr;
    };
    // The entries refer to out and to the locals above, so the table may be used only within this
    // call.
    const std::vector<OptionDef> known = {
        {"--bind",
         [&](std::string_view v) -> std::string {
             std::uint32_t addr = 0;
             std::string error;
             if (!ParseLoopbackAddress(v, addr, error)) return error;
             o.bind = std::string(v);
             return {};
         }},
        {"--port",
         [&](std::string_view v) -> std::string {
             std::uint64_t n = 0;
             if (!ParseUnsigned(v, n) || n > 65535) return "'" + std::string(v) + "' is not a port number 0..65535";
             o.port = static_cast<std::uint16_t>(n);
             return {};
         }},
        {"--length", number(o.length_m, 0.5, 100.0)},
        {"--latitude", number(o.latitude_deg, -90.0, 90.0)},
        {"--earth-rate-scale", number(o.earthRateScale, 0.0, 5000.0)},
        {"--quality", number(o.quality, 10.0, 1e7)},
        {"--amplitude",
         [&](std::string_view v) -> std::string {
             auto e = number(amplitude, 0.0, 5000.0)(v);
             if (e.empty()) o.amplitude_mm = amplitude;
             return e;
         }},
        {"--ellipse", number(o.ellipse_mm, -5000.0, 5000.0)},
        {"--initial-angle", number(o.initialAngle_deg, -360.0, 360.0)},
        {"--noise", number(o.noiseCounts, 0.0, 100.0)},
        {"--seed",
         [&](std::string_view v) -> std::string {
             if (!ParseUnsigned(v, o.seed)) return "'" + std::string(v) + "' is not a whole number >= 0";
             return {};
         }},
        {"--params",
         [&](std::string_view v) -> std::string {
             if (v.empty()) return "needs a file name";
             o.paramsFile = std::string(v);
             return {};
         }},
        {"--truth",
         [&](std::string_view v) -> std::string {
             if (v.empty()) return "needs a file name";
             o.truthFile = std::string(v);
             return {};
         }},
        {"--speed", number(o.speed, 0.0, 100.0, true)},
        {"--duration",
         [&](std::string_view v) -> std::string {
             auto e = number(duration, 0.0, 1e9, true)(v);
             if (e.empty()) o.duration_s = duration;
             return e;
         }},
        {"--stats", {}, &o.stats},
        {"--help", {}, &o.help},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        // The split is at the first equals sign, so "--params=a=b" names the file "a=b". Only
        // arguments that begin with two dashes are split, which leaves "-h=1" whole and therefore
        // unknown.
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (arg == "-h") arg = "--help";
        const OptionDef* def = nullptr;
        for (const OptionDef& s : known)
            if (s.name == arg) def = &s;
        if (!def) {
            out.error = "unknown option '" + std::string(args[i]) + "'";
            return out;
        }
        // Flags must be handled before a value is fetched: their setter is empty, and calling an
        // empty std::function throws.
        if (def->flag) {
            if (inlineValue) {
                out.error = std::string(arg) + " takes no value";
                return out;
            }
            *def->flag = true;
            continue;
        }
        std::string_view value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like. This is what lets
            // "--latitude -30" work, but it also means that "--params --stats" names a file
            // "--stats".
            value = args[++i];
        } else {
            out.error = std::string(arg) + " needs a value";
            return out;
        }
        // A setter simply assigns, so when an option is repeated the last value stands.
        if (std::string e = def->set(value); !e.empty()) {
            out.error = std::string(arg) + ": " + e;
            return out;
        }
    }

    // Checks that need several options.
    const double lengthMm = o.length_m * 1000.0;
    // Both checks apply only to a given amplitude; otherwise the amplitude is not yet known here.
    // With --length 4 the limit is 0.5 * 4000 = 2000 mm.
    if (o.amplitude_mm && *o.amplitude_mm > 0.5 * lengthMm) {
        out.error = "--amplitude: " + Str(*o.amplitude_mm) + " mm is too large for a " + Str(o.length_m) +
                    " m pendulum (at most half its length)";
        return out;
    }
    if (o.amplitude_mm && std::fabs(o.ellipse_mm) > *o.amplitude_mm) {
        out.error = "--ellipse: the short semi-axis must not exceed the amplitude (" + Str(*o.amplitude_mm) + " mm)";
        return out;
    }
    return out;
}

ParseOutcome ParseOptions(int argc, const char* const* argv) {
    std::vector<std::string_view> args;
    // Starts at 1 to leave out the program name. The views point into argv, and the setters copy
    // the texts they keep into strings.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return ParseOptions(std::span<const std::string_view>(args));
}

}  // namespace bobsim
