// Data logs as the panel writes them, made up for the report's tests: a
// swing every full period with a known precession rate, noise from the
// panel's running average, and the lines a real log has besides.
#pragma once

#include "report/u_report_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace vantorel;

// The stamp of a log line at a time in seconds since 1970 (taken as the
// local time it stands for): YY-MM-DD_HH:MM:SS~mmm, milliseconds filled with
// blanks.
inline std::string TestStamp(double seconds) {
    const double whole = std::floor(seconds);
    const std::time_t s = static_cast<std::time_t>(whole);
    std::tm t{};
    ::gmtime_r(&s, &t);
    const int ms = static_cast<int>(std::lround((seconds - whole) * 1000)) % 1000;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%02d_%02d:%02d:%02d~%3d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, ms);
    return buf;
}

// 2023-09-04 10:00:00, as TestStamp counts.
inline constexpr double TestStart = 1693821600.0;

// A data entry as the panel logs it: Short and Angle are whole numbers (or
// nan, inf, -inf) in fields of five.
inline std::string TestEntry(double seconds, const std::string& angle, const std::string& shortAxis = "2",
                             int arim = 2300, int status = 13) {
    char buf[160];
    std::snprintf(buf, sizeof buf, " *%6d, %8d, %8d, %4d, %8d, %4d, %8d, %4d, %6d, %5s, %5s, ", status, 20069, 1,
                  179, 4538, 177, 15529, 177, arim, shortAxis.c_str(), angle.c_str());
    return TestStamp(seconds) + buf;
}

// An angle as the panel writes it: rounded to a whole degree in -180..180.
inline std::string LoggedAngle(double degrees) {
    return std::to_string(static_cast<long>(std::nearbyint(std::remainder(degrees, 360.0))));
}

struct SyntheticRun {
    double Start = TestStart;   // seconds since 1970
    int Swings = 200;
    double Period_s = 4.012;    // one entry per full swing
    double Rate_DegPerHour = -11.178;
    double Angle0_deg = 30;
    // White noise on the far point's angle, then the panel's running
    // average (weight 0.2 a swing), so neighbours are correlated.
    double Noise_deg = 0;
    double AverageWeight = 0.2;
    int OutlierEvery = 0;       // every n-th swing is logged somewhere wild
    int Short_mm = 2;
    // Instead, when ShortNoise_mm is above 0: each swing's short axis
    // scatters about ShortMean_mm and is logged in whole millimetres.
    double ShortMean_mm = 2;
    double ShortNoise_mm = 0;
    int Amplitude_mm = 230;
    unsigned Seed = 1;
    bool Header = true;         // the version, column header and talk lines first
    // The stamps in Europe/Berlin's local time, Start and the times being
    // UTC (else the times are written as they stand).
    bool BerlinTime = false;

    // The true angle at a time.
    double AngleAt(double seconds) const { return Angle0_deg + Rate_DegPerHour / 3600 * (seconds - Start); }
    double TimeOf(int i) const { return Start + i * Period_s; }
    bool IsOutlier(int i) const { return OutlierEvery > 0 && i % OutlierEvery == OutlierEvery / 2; }

    // The angles the panel would log, one per swing (whole degrees).
    std::vector<double> LoggedAngles() const {
        std::mt19937 random(Seed);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_real_distribution<double> wild(40.0, 140.0);
        std::vector<double> angles;
        double averaged = 0;
        for (int i = 0; i < Swings; ++i) {
            const double e = Noise_deg > 0 ? noise(random) * Noise_deg : 0.0;
            // The average starts as if it had run for ever.
            averaged = i == 0 ? e * std::sqrt(AverageWeight / (2 - AverageWeight))
                              : AverageWeight * e + (1 - AverageWeight) * averaged;
            double angle = AngleAt(TimeOf(i)) + averaged;
            if (IsOutlier(i)) angle += (i % 2 ? 1 : -1) * wild(random);
            angles.push_back(std::nearbyint(std::remainder(angle, 360.0)));
        }
        return angles;
    }

    std::string StampOf(double t) const;

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        if (Header) {
            lines.push_back(StampOf(Start - 1) + "** v 2023-09-04");
            lines.push_back(StampOf(Start - 1) +
                            "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle");
            lines.push_back(StampOf(Start - 1) + "** Talk On");
        }
        const std::vector<double> angles = LoggedAngles();
        std::mt19937 random(Seed + 1000);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int i = 0; i < Swings; ++i) {
            const long shortAxis = ShortNoise_mm > 0 ? std::lround(ShortMean_mm + ShortNoise_mm * noise(random)) : Short_mm;
            const std::string entry = TestEntry(TimeOf(i), LoggedAngle(angles[static_cast<std::size_t>(i)]),
                                                std::to_string(shortAxis), Amplitude_mm * 10);
            lines.push_back(StampOf(TimeOf(i)) + entry.substr(21));
        }
        return lines;
    }
};

inline void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << '\n';
}

// The angles and times of a run, as a fit takes them (times in seconds from
// the start).
struct Series {
    std::vector<double> Time, Angle;
};

inline Series SeriesOf(const SyntheticRun& run) {
    Series s;
    s.Angle = run.LoggedAngles();
    for (int i = 0; i < run.Swings; ++i) s.Time.push_back(run.TimeOf(i) - run.Start);
    return s;
}

// When the clocks change in Europe/Berlin: the last Sundays of March and
// October at 01:00 UTC.
inline std::vector<double> BerlinChanges() {
    std::vector<double> changes;
    for (int year = 2000; year <= 2099; ++year) {
        for (int month : {3, 10}) {
            std::tm t{};
            t.tm_year = year - 1900;
            t.tm_mon = month - 1;
            t.tm_mday = 31;
            t.tm_hour = 1;
            const std::time_t last = ::timegm(&t);
            std::tm day{};
            ::gmtime_r(&last, &day);
            changes.push_back(static_cast<double>(last - day.tm_wday * 86400));
        }
    }
    return changes;
}

// Europe/Berlin's rules, written out: UTC+1, and UTC+2 between the changes.
inline TimeZoneRules BerlinRules() {
    std::vector<ZoneTransition> transitions;
    const std::vector<double> changes = BerlinChanges();
    for (std::size_t i = 0; i < changes.size(); ++i) transitions.push_back({changes[i], i % 2 == 0 ? 7200 : 3600});
    return TimeZoneRules("Europe/Berlin", 3600, transitions);
}

// The Berlin stamp of a UTC time (seconds since 1970).
inline std::string BerlinStamp(double utc) {
    int offset = 3600;
    for (double change : BerlinChanges())
        if (utc >= change) offset = offset == 3600 ? 7200 : 3600;
    return TestStamp(utc + offset);
}

inline std::string SyntheticRun::StampOf(double t) const { return BerlinTime ? BerlinStamp(t) : TestStamp(t); }
