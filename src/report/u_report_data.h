// The data-log loader of the precession report: reads the data logs the
// panel writes (YY-MM-DD_HHMM.log, one line per full swing), one or many, in
// any order, and gives the swings in time order with what could not be used
// counted. No Qt.
//
// A line is a 21-character stamp YY-MM-DD_HH:MM:SS~mmm (milliseconds filled
// with blanks on the left), then an operator line "**..." or a data entry
// " *" with the fields Stat, TPCenter, TDiff, APC, TPRim1, APR1, TPRim2,
// APR2, ARim, Short, Angle, each followed by ", ".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Input the report cannot read, or no swing to report on. The text names the
// file and the line where it can.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Times are seconds of the civil time written in the stamps, counted from
// 2000-01-01 00:00:00 (no time zone: the stamps are local time and are taken
// as they stand).
struct CivilTime {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0;
    double Second = 0;
};
double SecondsOf(const CivilTime& c);
CivilTime CivilOf(double seconds);
// "YY-MM-DD HH:MM:SS" of a time (the seconds rounded down).
std::string FormatTime(double seconds);
// "1 h 02 min 03 s" style length of a time span.
std::string FormatDuration(double seconds);

// The 21-character stamp at the start of a log line; nothing when it is not
// one (a wrong digit, a month 13, a field out of place).
std::optional<double> ParseLogStamp(std::string_view line);
// A time on the command line: YY-MM-DD_HH:MM or YYYY-MM-DDTHH:MM, either with
// ":SS" as an option. Nothing when it is not one.
std::optional<double> ParseTimeArgument(std::string_view text);

// One full swing: one data entry of a log.
struct SwingEntry {
    double Time = 0;         // seconds, see CivilTime
    double Angle_deg = 0;    // precession angle, -180..180, counterclockwise from east
    double Amplitude_mm = 0; // ARim / 10; 0 when the swing did not reach the rim coil
    double Short_mm = 0;     // signed short semi-axis; may be nan or infinite
    std::uint16_t Status = 0;
    int File = 0;            // index into LogData::Files
    std::int64_t Line = 0;   // line number in that file, from 1
};

enum class LineKind {
    Empty,       // nothing on the line (or blanks only)
    Operator,    // "**" line: version, column header, talk lines, comments
    Swing,       // a data entry with a precession angle
    NoAngle,     // a data entry whose angle reads nan, inf or -inf
    Unreadable,  // anything else: a torn line, garbage, a field out of range
};

struct ParsedLine {
    LineKind Kind = LineKind::Empty;
    std::optional<double> Time;  // the stamp, on every line but Empty and most Unreadable
    SwingEntry Swing;     // for Swing and NoAngle (File and Line left 0)
    std::string Reason;   // for Unreadable
};

// Reads one line (without its line feed; a trailing carriage return is
// allowed).
ParsedLine ParseLogLine(std::string_view line);

struct RejectedLine {
    std::string File;
    std::int64_t Line = 0;
    std::string Reason;
};

struct LogData {
    std::vector<std::string> Files;    // as given
    std::vector<SwingEntry> Swings;    // with an angle, in time order, duplicates dropped
    std::int64_t Lines = 0;            // lines read in all files
    std::int64_t OperatorLines = 0;
    std::int64_t UnreadableLines = 0;
    std::int64_t NoAngleEntries = 0;
    std::int64_t Duplicates = 0;       // entries found twice (overlapping files)
    std::vector<double> NoAngleTimes;  // of the entries without an angle
    std::vector<double> UnreadableTimes;  // of the unreadable lines; NaN where no stamp could be read
    std::vector<RejectedLine> FirstRejected;  // the first few unreadable lines
};

// Lines longer than this are unreadable, and are not kept in memory.
inline constexpr std::size_t MaxLogLineLength = 4096;
// How many unreadable lines LogData names.
inline constexpr std::size_t RejectedExamples = 5;

// Called now and then while reading, with the bytes read so far and the size
// of all regular files together.
using LoadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The size of the regular files among the paths (what LoadDataLogs will
// read; a pipe counts 0).
std::uint64_t InputBytes(const std::vector<std::string>& paths);

// Reads every file. Raises ReportError naming the file (and the line, for a
// read that fails part way) when a file cannot be opened or read, is a
// folder, or is not a data log at all (not one of its lines has a stamp).
// A line that cannot be parsed is counted, not fatal. A stamp written as
// the day turned (date of the old day, time of the new one) is put on the
// new day.
LogData LoadDataLogs(const std::vector<std::string>& paths, const LoadProgress& progress = {});
