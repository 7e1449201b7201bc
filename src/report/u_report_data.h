// The precession report's input: the data logs the panel writes
// (YY-MM-DD_HHMM.log, one line per full swing) and the swings of its
// recordings at full precision, one input or many, in any order. Gives the
// swings in time order, each once, with what could not be used counted and
// named. No Qt.
//
// A data-log line is a 21-character stamp YY-MM-DD_HH:MM:SS~mmm (local time,
// milliseconds filled with blanks on the left), then an operator line
// "**..." or a data entry " *" with the fields Stat, TPCenter, TDiff, APC,
// TPRim1, APR1, TPRim2, APR2, ARim, Short, Angle, each followed by ", ".
// The entry keeps the angle in whole degrees and the short axis in whole
// millimetres; a recording gives them as the analysis computed them.
#pragma once

#include "report/u_report_error.h"
#include "report/u_report_time.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// One full swing. Kept small: a year of data logs holds some sixteen
// million of them.
struct SwingEntry {
    static constexpr std::uint8_t NoWeight = 255;
    enum Flag : std::uint8_t {
        Precise = 1,  // from a recording: the analysis's own figures, not rounded
        Restart = 2,  // the controller's first centre pass after a restart (TPCenter 0, TDiff negative)
    };

    double Time = 0;         // UTC, seconds since 1970
    float Angle_deg = 0;     // precession angle, -180..180, counterclockwise from east
    float Short_mm = 0;      // signed short semi-axis; may be nan or infinite
    float Amplitude_mm = 0;  // ARim / 10; 0 when the swing did not reach the rim coil
    std::uint16_t Status = 0;
    std::uint8_t Weight_Percent = NoWeight;  // the averaging weight in force (a recording says it, a log does not)
    std::uint8_t Flags = 0;
    std::int32_t File = 0;   // index into LogData::Files
    std::int32_t Line = 0;   // line number in that file, from 1; 0 for a recording

    bool IsPrecise() const { return (Flags & Precise) != 0; }
    bool IsRestart() const { return (Flags & Restart) != 0; }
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
    std::optional<double> Time;  // the stamp (local civil time), on every line but Empty and most Unreadable
    SwingEntry Swing;     // for Swing and NoAngle (Time the stamp's; File and Line left 0)
    bool TalkOn = false;  // an operator line "** Talk On"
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

// An input left out, and why: Message names the file (and the line) as an
// error would.
struct SkippedInput {
    std::string Path;
    std::string Message;
};

struct LogData {
    std::vector<std::string> Files;    // the inputs read, as given ("-": standard input)
    std::vector<bool> IsRecording;     // per input
    std::vector<SkippedInput> Skipped; // inputs that could not be read at all
    std::vector<SwingEntry> Swings;    // with an angle, in time order, each once
    std::int64_t Lines = 0;            // lines read in all data logs
    std::int64_t OperatorLines = 0;
    std::int64_t UnreadableLines = 0;  // the unplaced stamps among them
    std::int64_t UnplacedStamps = 0;   // lines whose stamp names no time in the zone, or two that file order cannot tell
    std::int64_t NoAngleEntries = 0;
    std::int64_t Duplicates = 0;       // swings found twice (a recording and its data log, overlapping files)
    std::vector<double> NoAngleTimes;  // of the entries without an angle
    std::vector<double> UnreadableTimes;  // of the unreadable lines; NaN where no stamp could be read or placed
    std::vector<RejectedLine> FirstRejected;  // the first few unreadable lines
    std::vector<double> TalkOn;        // times of the "** Talk On" lines, in time order
    std::string TimeZone = "UTC";      // the zone the data logs' stamps were read in
    std::int64_t ForeignDates = 0;     // lines whose date is not their file's (among the unreadable ones)
    // Stamps in the hour the clocks repeat that the swings around them
    // placed (the file began in the repeated hour and ran on past it).
    std::int64_t PlacedByContinuity = 0;
    // Steps of about an hour inside one file, back or forward between two
    // entries, that the zone the stamps are read in does not explain: the
    // clocks changing in the zone the log was written in.
    struct ClockStep {
        std::string File;
        std::int64_t Line = 0;            // of the entry after the step
        double FromLocal = 0, ToLocal = 0;  // the stamps before and after it
    };
    std::vector<ClockStep> ClockSteps;
    // Data logs read in another zone than the one told, because the
    // recordings of the same swings show the offset their stamps were
    // written with: what was done, in a sentence each.
    std::vector<std::string> ZoneNotes;
};

// Lines longer than this are unreadable, and are not kept in memory.
inline constexpr std::size_t MaxLogLineLength = 4096;
// How many unreadable lines LogData names.
inline constexpr std::size_t RejectedExamples = 5;
// Two swings closer than one exchange cycle are the same swing, seen by
// two inputs.
inline constexpr double SameSwing_s = 0.1;
// A stamp more than this before the one above it, in the hour the clocks
// repeat, is the repeated hour's second pass.
inline constexpr double ClockBackStep_s = 600;
// Stamps in the repeated hour that run on, without a gap longer than this,
// into a stamp that the zone places on its own are its second pass.
inline constexpr double ContinuityGap_s = 60;
// A step back between two entries of one file of an hour, give or take
// this, is the clocks changing; forward, an hour and less than
// ContinuityGap_s between two entries with no operator line between them.
inline constexpr double HourStepSlack_s = 600;
// The same swing in a data log and in a recording: the log's stamp and the
// recording's time are read from the clocks in the same cycle.
inline constexpr double SameStamp_s = 0.02;

// The date a data log's name gives it (YY-MM-DD_HHMM.log, as the panel
// names its logs; a folder before it): days since 1970-01-01, or nothing.
std::optional<std::int64_t> DateOfLogName(std::string_view path);

// Called now and then while reading, with the bytes read so far and the size
// of all regular files together.
using LoadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The size of the regular files among the paths (what the data logs among
// them will take to read; a pipe counts 0).
std::uint64_t InputBytes(const std::vector<std::string>& paths);

// A swing of a recording, replayed at full precision.
struct RecordedSwing {
    std::int64_t UtcUs = 0;
    std::uint16_t Status = 0;
    std::uint16_t TPassCenter = 0;
    std::int32_t TPassCenterDiff = 0;
    std::uint16_t Amplitude_mm = 0;
    double Short_mm = 0;
    double Angle_deg = 0;
    double AvFactor = 0;  // the averaging weight in force, 0..1
};

// A recording's swing as the report takes it, at full precision; none when
// it has no angle.
std::optional<SwingEntry> SwingOfRecording(const RecordedSwing& swing);
// An operator line "** Talk On" (without its stamp).
bool IsTalkOnLine(std::string_view text);

struct LoadOptions {
    // The zone the data logs were written in: their stamps are its local
    // time. UTC unless told.
    TimeZoneRules Zone;
    LoadProgress Progress;
    // The size of all data logs (for the progress and to reserve room for
    // their swings at once).
    std::uint64_t TotalBytes = 0;
};

// Gathers the inputs one by one, then gives them in time order.
class LogLoader {
public:
    explicit LogLoader(LoadOptions options);

    // Reads data logs ("-": standard input, which may be a pipe), a few at
    // once. One that cannot be read at all (missing, a folder, a FIFO or a
    // device, which never end, or no line with a stamp) is skipped and named
    // in LogData::Skipped; nothing of it is kept. A read that fails part way
    // keeps the lines before it and names the line there too.
    void ReadDataLogs(const std::vector<std::string>& paths);
    // One data log; raises ReportError when it is skipped.
    void ReadDataLog(const std::string& path);

    // A recording's swings and operator lines, as they are replayed. Read
    // recordings before data logs: the logs' room is set aside at once.
    int BeginRecording(const std::string& path);
    void AddSwing(int input, const RecordedSwing& swing);
    void AddOperatorLine(int input, double utc, std::string_view text);

    // An input left out; Message names it.
    void Skip(const std::string& path, const std::string& message);

    // The swings in time order; the same swing from two inputs (within
    // SameSwing_s) once, at full precision where one of them has it. The
    // inputs are listed in Given's order when it names them (they may have
    // been read in another).
    LogData Finish(const std::vector<std::string>& given = {});

private:
    LoadOptions options_;
    LogData data_;
    std::uint64_t done_ = 0;
};

// Raises ReportError naming the first input skipped when no input could be
// read at all.
void NeedSomeInput(const LogData& data);

// Reads every data log. An input that cannot be read is skipped and named
// in LogData::Skipped; when nothing is left, raises ReportError naming the
// first. A line that cannot be parsed is counted, not fatal. A stamp written
// as the day turned (date of the old day, time of the new one) is put on the
// new day.
LogData LoadDataLogs(const std::vector<std::string>& paths, const LoadProgress& progress = {});
LogData LoadDataLogs(const std::vector<std::string>& paths, LoadOptions options);

}  // namespace vantorel
