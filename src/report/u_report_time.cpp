/*
 * Turns civil dates and clock times into seconds since 1970 and back, formats them, parses time
 * stamps, and places a zone's local time in UTC. Everything passes through CivilTime: parsers fill
 * its fields, check them together, then convert to seconds, while formatters split seconds back
 * into fields. A parsed time is still local until TimeZoneRules::Place subtracts an offset;
 * ParseTimeOption chains both steps and skips the second for a trailing Z. Parsers report bad text
 * as an empty optional, whereas ParseTimeOption and the zone constructor raise ReportError.
 */
#include "report/u_report_time.h"

#include "report/u_report_error.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1..12, since it indexes the table; Valid tests the month first and
// relies on && stopping there.
int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The number of Width digits at From, or -1.
int Digits(std::string_view s, std::size_t from, std::size_t width) {
    if (from + width > s.size()) return -1;
    int v = 0;
    for (std::size_t i = from; i < from + width; ++i) {
        if (!Digit(s[i])) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Also catches the -1 that Digits returns for a bad field, except in the year, which has no range
// here and which callers check themselves. A second of 60 is refused.
bool Valid(const CivilTime& c) {
    return c.Month >= 1 && c.Month <= 12 && c.Day >= 1 && c.Day <= DaysInMonth(c.Year, c.Month) && c.Hour >= 0 &&
           c.Hour < 24 && c.Minute >= 0 && c.Minute < 60 && c.Second >= 0 && c.Second < 60;
}

// "HH:MM" and an optional ":SS" from At to the end of Text.
std::optional<double> ClockPart(std::string_view text, std::size_t at, CivilTime c) {
    // Both reads may run past the end of a short text: Digits then gives -1, and the length test
    // below refuses the text.
    c.Hour = Digits(text, at, 2);
    c.Minute = Digits(text, at + 3, 2);
    if (text.size() < at + 5 || text[at + 2] != ':') return std::nullopt;
    if (text.size() == at + 8) {
        if (text[at + 5] != ':') return std::nullopt;
        c.Second = Digits(text, at + 6, 2);
    } else if (text.size() != at + 5) {
        return std::nullopt;
    }
    if (!Valid(c)) return std::nullopt;
    return SecondsOf(c);
}

std::string Two(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::int64_t DaysOf(int y, int m, int d) {
    // Counts years from 1 March, so that a leap day is the last day of its year and shifts no
    // later month. January and February belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;  // 719468: 1970-01-01 from 0000-03-01
}

double SecondsOf(const CivilTime& c) {
    return static_cast<double>(DaysOf(c.Year, c.Month, c.Day)) * 86400.0 + c.Hour * 3600.0 + c.Minute * 60.0 +
           c.Second;
}

CivilTime CivilOf(double seconds) {
    // Floor, not truncation, keeps the rest within the day for times before 1970: -1 gives day -1
    // and rest 86399, which is 1969-12-31 23:59:59.
    const double dayStart = std::floor(seconds / 86400.0);
    double rest = seconds - dayStart * 86400.0;
    // Days since 1970-01-01 to a civil date (the inverse of DaysOf).
    const std::int64_t z = static_cast<std::int64_t>(dayStart) + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would give 400, a year outside
    // the era.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so their civil year is one higher.
    c.Year = static_cast<int>(yoe + era * 400 + (c.Month <= 2));
    c.Hour = static_cast<int>(rest / 3600);
    rest -= c.Hour * 3600.0;
    c.Minute = static_cast<int>(rest / 60);
    c.Second = rest - c.Minute * 60.0;
    return c;
}

std::string FormatTime(double seconds) {
    const CivilTime c = CivilOf(std::floor(seconds));
    return Two(c.Year % 100) + "-" + Two(c.Month) + "-" + Two(c.Day) + " " + Two(c.Hour) + ":" + Two(c.Minute) + ":" +
           Two(static_cast<int>(c.Second));
}

std::string FormatUtc(double seconds) {
    const CivilTime c = CivilOf(std::floor(seconds));
    return std::to_string(c.Year) + "-" + Two(c.Month) + "-" + Two(c.Day) + " " + Two(c.Hour) + ":" + Two(c.Minute) +
           ":" + Two(static_cast<int>(c.Second));
}

std::string FormatDuration(double seconds) {
    // Rounds once, before splitting, so that a carry reaches the larger units: 59.6 s becomes "1
    // min 00 s", not "60 s". Negative spans show as "0 s".
    const std::int64_t s = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds)));
    const std::int64_t d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60, sec = s % 60;
    if (d > 0) return std::to_string(d) + " d " + Two(static_cast<int>(h)) + " h " + Two(static_cast<int>(m)) + " min";
    if (h > 0) return std::to_string(h) + " h " + Two(static_cast<int>(m)) + " min " + Two(static_cast<int>(sec)) + " s";
    if (m > 0) return std::to_string(m) + " min " + Two(static_cast<int>(sec)) + " s";
    return std::to_string(sec) + " s";
}

std::optional<double> ParseLogStamp(std::string_view line) {
    if (line.size() < 21) return std::nullopt;
    if (line[2] != '-' || line[5] != '-' || line[8] != '_' || line[11] != ':' || line[14] != ':' || line[17] != '~')
        return std::nullopt;
    CivilTime c;
    const int yy = Digits(line, 0, 2);
    c.Month = Digits(line, 3, 2);
    c.Day = Digits(line, 6, 2);
    c.Hour = Digits(line, 9, 2);
    c.Minute = Digits(line, 12, 2);
    const int second = Digits(line, 15, 2);
    // A year of -1 would turn into 1999 and pass Valid, so it has to be caught before 2000 is
    // added.
    if (yy < 0 || second < 0) return std::nullopt;
    c.Year = 2000 + yy;
    // Milliseconds: blanks, then at least one digit.
    int ms = 0;
    bool digits = false;
    for (std::size_t i = 18; i < 21; ++i) {
        // Blanks count only as leading padding: "  7" is 7 ms, but "7  " is refused.
        if (line[i] == ' ' && !digits) continue;
        if (!Digit(line[i])) return std::nullopt;
        digits = true;
        ms = ms * 10 + (line[i] - '0');
    }
    if (!digits) return std::nullopt;
    c.Second = second;
    if (!Valid(c)) return std::nullopt;
    return SecondsOf(c) + ms / 1000.0;
}

std::optional<double> ParseTimeArgument(std::string_view text) {
    CivilTime c;
    // The length test comes first because it guards the indexing up to text[10].
    if (text.size() > 10 && text[4] == '-' && text[7] == '-' && text[10] == 'T') {
        c.Year = Digits(text, 0, 4);
        c.Month = Digits(text, 5, 2);
        c.Day = Digits(text, 8, 2);
        if (c.Year < 0) return std::nullopt;
        return ClockPart(text, 11, c);
    }
    if (text.size() >= 9 && text[2] == '-' && text[5] == '-' && text[8] == '_') {
        const int yy = Digits(text, 0, 2);
        c.Month = Digits(text, 3, 2);
        c.Day = Digits(text, 6, 2);
        if (yy < 0) return std::nullopt;
        c.Year = 2000 + yy;
        return ClockPart(text, 9, c);
    }
    return std::nullopt;
}

double ParseTimeOption(std::string_view text, const TimeZoneRules& zone) {
    const bool utc = !text.empty() && text.back() == 'Z';
    const auto civil = ParseTimeArgument(utc ? text.substr(0, text.size() - 1) : text);
    if (!civil)
        throw ReportError("'" + std::string(text) +
                          "' is not a time YY-MM-DD_HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS], with Z at the end for UTC");
    if (utc) return *civil;
    const TimeZoneRules::Placing p = zone.Place(*civil);
    if (p.Count == 0)
        throw ReportError("'" + std::string(text) + "' does not exist in " + zone.Name() +
                          ": the clocks went forward over it");
    if (p.Count == 2)
        throw ReportError("'" + std::string(text) + "' falls in the hour " + zone.Name() +
                          " repeats when the clocks go back: give it in UTC, with Z at the end");
    return p.First;
}

TimeZoneRules::TimeZoneRules(std::string name, int initialOffset_s, std::vector<ZoneTransition> transitions)
    : name_(std::move(name)), initial_(initialOffset_s), transitions_(std::move(transitions)) {
    // Written as a negated "greater", so equal times are refused too. OffsetAt and Place both
    // search by halving and need this order.
    for (std::size_t i = 1; i < transitions_.size(); ++i)
        if (!(transitions_[i].Utc > transitions_[i - 1].Utc))
            throw ReportError("time zone " + name_ + ": transitions out of order");
}

int TimeZoneRules::OffsetAt(double utc) const {
    // Finds the first transition strictly after the time, so one falling exactly on it already
    // applies.
    const auto after = std::upper_bound(transitions_.begin(), transitions_.end(), utc,
                                        [](double t, const ZoneTransition& z) { return t < z.Utc; });
    return after == transitions_.begin() ? initial_ : std::prev(after)->Offset_s;
}

TimeZoneRules::Placing TimeZoneRules::Place(double local) const {
    // Stretch k of UTC runs from transition k-1 to transition k (the first
    // and the last open-ended) with offset o(k); in local time it covers
    // start(k) = T(k-1) + o(k) .. end(k) = T(k) + o(k). Neighbouring
    // stretches overlap where the clocks went back and leave a gap where
    // they went forward.
    const std::size_t m = transitions_.size();
    const auto offset = [&](std::size_t k) { return k == 0 ? initial_ : transitions_[k - 1].Offset_s; };
    const auto start = [&](std::size_t k) { return k == 0 ? -Infinity : transitions_[k - 1].Utc + offset(k); };
    const auto end = [&](std::size_t k) { return k == m ? Infinity : transitions_[k].Utc + offset(k); };
    // The last stretch that starts at or before Local.
    std::size_t lo = 0, hi = m;
    while (lo < hi) {
        // Rounds up so that lo = mid always advances; rounding down would loop forever once hi is
        // lo + 1. Stretch 0 starts at minus infinity, so there is a valid answer from the outset.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (start(mid) <= local)
            lo = mid;
        else
            hi = mid - 1;
    }
    const std::size_t k = lo;
    const bool inK = local < end(k);
    const bool inPrevious = k > 0 && local < end(k - 1);
    Placing p;
    // Clocks went back. With the offset falling from 7200 to 3600 at UTC 1000000, local 1003600 up
    // to 1007200 occurs twice: 1005000 is UTC 997800 under the old offset and 1001400 under the
    // new.
    if (inK && inPrevious) {
        p.Count = 2;
        p.First = local - offset(k - 1);
        p.Second = local - offset(k);
        p.FirstOffset_s = offset(k - 1);
        p.Lo = start(k);
        p.Hi = std::min(end(k - 1), end(k));
    } else if (inK) {
        p.First = p.Second = local - offset(k);
        p.FirstOffset_s = offset(k);
        // Trims the parts shared with either neighbour, where the answer would be two times
        // instead of one.
        p.Lo = std::max(start(k), k > 0 ? end(k - 1) : -Infinity);
        p.Hi = std::min(end(k), k < m ? start(k + 1) : Infinity);
    } else if (inPrevious) {
        // Only with transitions closer together than their offsets: no
        // stretch to remember, every stamp asks again.
        p.First = p.Second = local - offset(k - 1);
        p.FirstOffset_s = offset(k - 1);
        p.Lo = p.Hi = local;
    } else {
        // Clocks went forward past this time. With the offset rising from 3600 to 7200 at UTC
        // 1000000, local 1003600 up to 1007200 does not exist, and Lo and Hi bound that gap.
        p.Count = 0;
        p.Lo = end(k);
        p.Hi = k < m ? start(k + 1) : Infinity;
    }
    return p;
}

}  // namespace vantorel
