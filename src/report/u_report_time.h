// Times in the precession report. The report works in UTC: a time is
// seconds since 1970-01-01 00:00:00 UTC. Recordings hold UTC; the data
// log's stamps are the local time of the time zone they were written in,
// and are placed in UTC through that zone's rules (TimeZoneRules). No Qt.
#pragma once

#include "report/u_report_error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// A civil date and time, without a zone.
struct CivilTime {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0;
    double Second = 0;
};
// Seconds since 1970-01-01 00:00:00 of a civil time read as UTC (or as the
// local time it is, before a zone places it).
double SecondsOf(const CivilTime& c);
CivilTime CivilOf(double seconds);
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysOf(int year, int month, int day);
// "YY-MM-DD HH:MM:SS" of a time (the seconds rounded down), the data log's
// own form.
std::string FormatTime(double seconds);
// "YYYY-MM-DD HH:MM:SS" of a UTC time (the seconds rounded down).
std::string FormatUtc(double seconds);
// "1 h 02 min 03 s" style length of a time span.
std::string FormatDuration(double seconds);

// The 21-character stamp at the start of a log line, as the civil time it
// reads (local time); nothing when it is not one (a wrong digit, a month 13,
// a field out of place).
std::optional<double> ParseLogStamp(std::string_view line);
// A time on the command line: YY-MM-DD_HH:MM or YYYY-MM-DDTHH:MM, either with
// ":SS" as an option, as the civil time it reads. Nothing when it is not one.
std::optional<double> ParseTimeArgument(std::string_view text);

class TimeZoneRules;
// A time on the command line, in ParseTimeArgument's forms: the zone's
// local time, or UTC with a "Z" at the end. Raises ReportError saying what
// is wrong with it (not a time, or a local time the zone skips or repeats).
double ParseTimeOption(std::string_view text, const TimeZoneRules& zone);

// From Utc on, local time is UTC plus Offset_s.
struct ZoneTransition {
    double Utc = 0;
    int Offset_s = 0;
};

// A time zone's rules: its offset from UTC before the first transition and
// the transitions after it, in time order. Default: UTC.
class TimeZoneRules {
public:
    TimeZoneRules() = default;
    // Raises ReportError when the transitions are out of order.
    TimeZoneRules(std::string name, int initialOffset_s, std::vector<ZoneTransition> transitions);

    const std::string& Name() const { return name_; }
    // Whether local time is UTC plus one fixed offset all the time.
    bool Fixed() const { return transitions_.empty(); }
    int OffsetAt(double utc) const;
    double LocalOf(double utc) const { return utc + OffsetAt(utc); }

    // The UTC times a local time stands for: none in the hour skipped when
    // the clocks go forward, two in the hour repeated when they go back
    // (First the earlier), one otherwise. Lo..Hi is the stretch of local
    // times around it with the same answer and the same offsets, so that a
    // reader of many stamps asks again only when it leaves it.
    struct Placing {
        int Count = 1;
        double First = 0, Second = 0;
        double Lo = 0, Hi = 0;
        int FirstOffset_s = 0;
    };
    Placing Place(double local) const;

private:
    std::string name_ = "UTC";
    int initial_ = 0;
    std::vector<ZoneTransition> transitions_;
};

}  // namespace vantorel
