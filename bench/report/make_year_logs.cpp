// Writes made-up data logs as the panel writes them, one file a day, for the
// precession report's benchmark (scripts/measure --report): a flat swing
// turning at Foucault's rate at 48 degrees north, the far point's noise through the
// panel's running average (20 % a swing) and the rounding to whole degrees,
// a comment now and then, and a short pause of talking every few days.
//
//   make_year_logs --days N --out DIR [--period S] [--start YYYY-MM-DD]
//
// The stamps are UTC (the report reads them with --time-zone UTC). The
// default period of 2.006 s (a 1 m pendulum) gives some 43,000 swings and
// 4.8 MB a day.
#include "report/u_precession.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <sys/stat.h>

namespace {

struct Options {
    int Days = 365;
    std::string Out;
    double Period_s = 2.006;
    std::time_t Start = 1767225600;  // 2026-01-01 00:00:00 UTC
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "make_year_logs: %s\nusage: make_year_logs --days N --out DIR [--period S] [--start YYYY-MM-DD]\n",
                 why);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Usage(("no value after " + a).c_str());
        const char* v = argv[++i];
        if (a == "--days") {
            o.Days = std::atoi(v);
        } else if (a == "--out") {
            o.Out = v;
        } else if (a == "--period") {
            o.Period_s = std::atof(v);
        } else if (a == "--start") {
            std::tm t{};
            if (std::sscanf(v, "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3) Usage("--start: not YYYY-MM-DD");
            t.tm_year -= 1900;
            t.tm_mon -= 1;
            o.Start = ::timegm(&t);
        } else {
            Usage(("unknown option " + a).c_str());
        }
    }
    if (o.Days < 1 || o.Out.empty() || !(o.Period_s > 0.5)) Usage("give --days (1 or more) and --out");
    return o;
}

// YY-MM-DD_HH:MM:SS~mmm of a UTC time, milliseconds filled with blanks.
void Stamp(double t, char* out) {
    char text[48];
    const double whole = std::floor(t);
    const std::time_t s = static_cast<std::time_t>(whole);
    std::tm u{};
    ::gmtime_r(&s, &u);
    const int ms = std::min(999, static_cast<int>((t - whole) * 1000));
    std::snprintf(text, sizeof text, "%02d-%02d-%02d_%02d:%02d:%02d~%3d", u.tm_year % 100, u.tm_mon + 1, u.tm_mday,
                  u.tm_hour, u.tm_min, u.tm_sec, ms);
    std::memcpy(out, text, 22);
}

class DayFile {
public:
    DayFile(const std::string& folder, double t) {
        char stamp[22];
        Stamp(t, stamp);
        const std::string name = folder + "/" + std::string(stamp, 8) + "_" + std::string(stamp + 9, 2) +
                                 std::string(stamp + 12, 2) + ".log";
        file_ = std::fopen(name.c_str(), "w");
        if (!file_) {
            std::fprintf(stderr, "make_year_logs: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
            std::exit(1);
        }
        Line(t, "** v 2023-09-04");
        Line(t, "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle");
    }
    ~DayFile() {
        if (std::fclose(file_) != 0) {
            std::fprintf(stderr, "make_year_logs: cannot write: %s\n", std::strerror(errno));
            std::exit(1);
        }
    }
    DayFile(const DayFile&) = delete;
    DayFile& operator=(const DayFile&) = delete;

    void Line(double t, const char* entry) {
        char stamp[22];
        Stamp(t, stamp);
        std::fputs(stamp, file_);
        std::fputs(entry, file_);
        std::fputc('\n', file_);
    }

private:
    std::FILE* file_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    ::mkdir(o.Out.c_str(), 0755);

    constexpr double Degrees = 180 / std::numbers::pi;
    const double foucault = vantorel::FoucaultRate_DegPerHour(48);  // deg/h, a turn in a sidereal day
    const double rate = foucault / 3600;                        // deg/s, a flat swing
    constexpr double Weight = 0.2;

    std::mt19937_64 random(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double end = static_cast<double>(o.Start) + o.Days * 86400.0;
    double t = static_cast<double>(o.Start) + 0.3;
    double avX = 0, avY = 0;  // the panel's running average of the far point
    bool first = true;
    long swings = 0;
    int lastDay = -1;
    std::unique_ptr<DayFile> file;
    char entry[160];
    const double pause = 5 * 86400 + 7 * 3600;  // a pause of talking every five days or so
    double nextPause = static_cast<double>(o.Start) + pause;
    while (t < end) {
        const int day = static_cast<int>(std::floor((t - static_cast<double>(o.Start)) / 86400));
        if (day != lastDay) {
            file.reset();
            file = std::make_unique<DayFile>(o.Out, t);
            if (first) file->Line(t, "** Talk On");
            first = false;
            lastDay = day;
        }
        if (t > nextPause) {
            file->Line(t, "** Talk Off");
            t += 300 + 60 * noise(random) * noise(random);
            file->Line(t, "** Talk On");
            nextPause += pause;
            continue;
        }
        if (swings % 40000 == 17) file->Line(t, "** checked the bob; all well");

        const double truth = 30 + rate * (t - static_cast<double>(o.Start));
        const double far = (truth + 0.5 * noise(random)) / Degrees;
        avX = Weight * std::cos(far) + (1 - Weight) * avX;
        avY = Weight * std::sin(far) + (1 - Weight) * avY;
        const double angle = std::atan2(avY, avX) * Degrees;
        const long shortAxis = std::lround(0.3 * noise(random));
        const int arim = 2300 + 10 * static_cast<int>(std::lround(noise(random)));
        const long tdiff = std::lround(noise(random));
        std::snprintf(entry, sizeof entry, " *%6d, %8ld, %8ld, %4d, %8d, %4d, %8d, %4d, %6d, %5ld, %5ld, ",
                      swings % 2 ? 13 : 77, 20069 + tdiff, tdiff, 179, 4538, 177, 15529, 177, arim, shortAxis,
                      static_cast<long>(std::nearbyint(angle)));
        file->Line(t, entry);
        ++swings;
        t += o.Period_s + 0.002 * noise(random);
    }
    file.reset();
    std::printf("%ld swings in %d days\n", swings, o.Days);
    return 0;
}
