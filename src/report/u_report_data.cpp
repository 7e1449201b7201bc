#include "u_report_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Days since 2000-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysOf(int y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 730425;  // 730425: 2000-01-01 from 0000-03-01
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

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

bool Valid(const CivilTime& c) {
    return c.Month >= 1 && c.Month <= 12 && c.Day >= 1 && c.Day <= DaysInMonth(c.Year, c.Month) && c.Hour >= 0 &&
           c.Hour < 24 && c.Minute >= 0 && c.Minute < 60 && c.Second >= 0 && c.Second < 60;
}

// "HH:MM" and an optional ":SS" from At to the end of Text.
std::optional<double> ClockPart(std::string_view text, std::size_t at, CivilTime c) {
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

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::int64_t> Integer(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// A rounded swing figure: an integer, or nan, inf, -inf.
std::optional<double> Figure(std::string_view s) {
    const std::string_view t = Trim(s);
    if (t == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (t == "inf") return std::numeric_limits<double>::infinity();
    if (t == "-inf") return -std::numeric_limits<double>::infinity();
    const auto v = Integer(t);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
}

ParsedLine Unreadable(std::optional<double> time, std::string reason) {
    ParsedLine p;
    p.Kind = LineKind::Unreadable;
    p.Time = time;
    p.Reason = std::move(reason);
    return p;
}

constexpr const char* FieldNames[] = {"Stat", "TPCenter", "TDiff", "APC", "TPRim1", "APR1",
                                      "TPRim2", "APR2", "ARim", "Short", "Angle"};
constexpr std::size_t FieldCount = 11;

ParsedLine ParseEntry(double time, std::string_view body) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t comma = body.find(',', at);
        if (comma == std::string_view::npos) {
            parts.push_back(body.substr(at));
            break;
        }
        parts.push_back(body.substr(at, comma - at));
        at = comma + 1;
    }
    // Every field ends with ", ": after the last comma only blanks remain.
    const std::size_t fields = parts.size() - 1;
    if (fields < FieldCount || !Trim(parts.back()).empty())
        return Unreadable(time, "torn data entry: " + std::to_string(fields) + " of 11 fields");
    if (fields > FieldCount) return Unreadable(time, "data entry with " + std::to_string(fields) + " fields, 11 expected");

    std::int64_t whole[9] = {};
    for (std::size_t i = 0; i < 9; ++i) {
        const auto v = Integer(parts[i]);
        if (!v) return Unreadable(time, std::string("field ") + FieldNames[i] + " is not a whole number");
        whole[i] = *v;
    }
    if (whole[0] < 0 || whole[0] > 65535) return Unreadable(time, "field Stat is out of range 0..65535");
    if (whole[8] < 0 || whole[8] > 655350) return Unreadable(time, "field ARim is out of range 0..655350");
    const auto shortAxis = Figure(parts[9]);
    if (!shortAxis) return Unreadable(time, "field Short is not a whole number, nan or inf");
    const auto angle = Figure(parts[10]);
    if (!angle) return Unreadable(time, "field Angle is not a whole number, nan or inf");
    if (std::isfinite(*angle) && (*angle < -180 || *angle > 180))
        return Unreadable(time, "field Angle is out of range -180..180");

    ParsedLine p;
    p.Kind = std::isfinite(*angle) ? LineKind::Swing : LineKind::NoAngle;
    p.Time = time;
    p.Swing.Time = time;
    p.Swing.Angle_deg = *angle;
    p.Swing.Amplitude_mm = static_cast<double>(whole[8]) / 10.0;
    p.Swing.Short_mm = *shortAxis;
    p.Swing.Status = static_cast<std::uint16_t>(whole[0]);
    return p;
}

std::string Two(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

bool SameFigures(const SwingEntry& a, const SwingEntry& b) {
    const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.Time == b.Time && a.Angle_deg == b.Angle_deg && a.Amplitude_mm == b.Amplitude_mm &&
           same(a.Short_mm, b.Short_mm) && a.Status == b.Status;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

double SecondsOf(const CivilTime& c) {
    return static_cast<double>(DaysOf(c.Year, c.Month, c.Day)) * 86400.0 + c.Hour * 3600.0 + c.Minute * 60.0 +
           c.Second;
}

CivilTime CivilOf(double seconds) {
    const double dayStart = std::floor(seconds / 86400.0);
    double rest = seconds - dayStart * 86400.0;
    // Days since 2000-01-01 to a civil date (the inverse of DaysOf).
    const std::int64_t z = static_cast<std::int64_t>(dayStart) + 730425;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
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

std::string FormatDuration(double seconds) {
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
    if (yy < 0 || second < 0) return std::nullopt;
    c.Year = 2000 + yy;
    // Milliseconds: blanks, then at least one digit.
    int ms = 0;
    bool digits = false;
    for (std::size_t i = 18; i < 21; ++i) {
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

ParsedLine ParseLogLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) return {};
    const auto time = ParseLogStamp(line);
    if (!time) return Unreadable(std::nullopt, "no time stamp YY-MM-DD_HH:MM:SS~mmm at the start");
    const std::string_view rest = line.substr(21);
    if (rest.starts_with("**")) {
        ParsedLine p;
        p.Kind = LineKind::Operator;
        p.Time = time;
        return p;
    }
    if (rest.starts_with(" *")) return ParseEntry(*time, rest.substr(2));
    return Unreadable(time, "neither an operator line (**) nor a data entry ( *)");
}

std::uint64_t InputBytes(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& p : paths) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

LogData LoadDataLogs(const std::vector<std::string>& paths, const LoadProgress& progress) {
    LogData data;
    data.Files = paths;
    const std::uint64_t total = InputBytes(paths);
    std::uint64_t done = 0;
    std::vector<char> buffer(1 << 20);

    for (std::size_t f = 0; f < paths.size(); ++f) {
        const std::string& path = paths[f];
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0)
            throw ReportError(path + ": cannot open: " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) throw ReportError(path + ": is a folder, not a data log");
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0) throw ReportError(path + ": cannot open: " + std::strerror(errno));

        std::int64_t lineNumber = 0;
        std::int64_t firstUnreadable = 0;
        bool anyStamp = false;
        std::optional<double> previous;
        std::string line;
        bool tooLong = false;

        const auto take = [&] {
            ++lineNumber;
            ++data.Lines;
            ParsedLine p = tooLong ? Unreadable(std::nullopt, "line longer than " +
                                                                  std::to_string(MaxLogLineLength) + " bytes")
                                   : ParseLogLine(line);
            line.clear();
            tooLong = false;
            if (p.Time) {
                anyStamp = true;
                // The date and the time of a stamp are read one after the
                // other: as the day turns, the old day's date can meet the
                // new day's first second.
                double t = *p.Time;
                if (previous && t < *previous - 86000 && std::fmod(t, 86400.0) < 1.0) t += 86400;
                previous = t;
                p.Swing.Time = t;
            }
            switch (p.Kind) {
                case LineKind::Empty: break;
                case LineKind::Operator: ++data.OperatorLines; break;
                case LineKind::NoAngle:
                    ++data.NoAngleEntries;
                    data.NoAngleTimes.push_back(p.Swing.Time);
                    break;
                case LineKind::Swing:
                    p.Swing.File = static_cast<int>(f);
                    p.Swing.Line = lineNumber;
                    data.Swings.push_back(p.Swing);
                    break;
                case LineKind::Unreadable:
                    ++data.UnreadableLines;
                    data.UnreadableTimes.push_back(p.Time ? p.Swing.Time : std::numeric_limits<double>::quiet_NaN());
                    if (firstUnreadable == 0) firstUnreadable = lineNumber;
                    if (data.FirstRejected.size() < RejectedExamples)
                        data.FirstRejected.push_back({path, lineNumber, p.Reason});
                    break;
            }
        };

        for (;;) {
            const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw ReportError(path + ":" + std::to_string(lineNumber + 1) + ": cannot read: " + std::strerror(errno));
            }
            if (n == 0) break;
            done += static_cast<std::uint64_t>(n);
            const char* p = buffer.data();
            const char* end = p + n;
            while (p < end) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
                const char* stop = nl ? nl : end;
                const std::size_t room = MaxLogLineLength - std::min(MaxLogLineLength, line.size());
                const std::size_t length = static_cast<std::size_t>(stop - p);
                if (length > room) {
                    tooLong = true;
                    line.append(p, room);
                } else {
                    line.append(p, length);
                }
                p = stop;
                if (nl) {
                    take();
                    ++p;
                }
            }
            if (progress) progress(done, std::max(total, done));
        }
        if (!line.empty() || tooLong) take();
        if (!anyStamp && firstUnreadable > 0)
            throw ReportError(path + ":" + std::to_string(firstUnreadable) +
                              ": not a data log: no line starts with a time stamp YY-MM-DD_HH:MM:SS~mmm");
    }

    std::stable_sort(data.Swings.begin(), data.Swings.end(),
                     [](const SwingEntry& a, const SwingEntry& b) { return a.Time < b.Time; });
    // The same swing in two files: keep the first.
    std::vector<SwingEntry> kept;
    kept.reserve(data.Swings.size());
    std::size_t runStart = 0;
    for (const SwingEntry& s : data.Swings) {
        if (kept.empty() || kept.back().Time != s.Time) runStart = kept.size();
        bool twice = false;
        for (std::size_t i = runStart; i < kept.size() && !twice; ++i) twice = SameFigures(kept[i], s);
        if (twice)
            ++data.Duplicates;
        else
            kept.push_back(s);
    }
    data.Swings = std::move(kept);
    return data;
}
