#include "report/u_report_data.h"

#include "report/u_large_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

namespace vantorel {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

bool Digit(char c) { return c >= '0' && c <= '9'; }

int TwoDigits(const char* s) {
    if (!Digit(s[0]) || !Digit(s[1])) return -1;
    return (s[0] - '0') * 10 + (s[1] - '0');
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && LeapYear(y) ? 29 : days[m - 1];
}

// The date of the stamp last read, so that the lines of a day compute it
// once.
struct StampCache {
    char Date[8] = {};
    bool Valid = false;
    double DaySeconds = 0;
};

// The stamp YY-MM-DD_HH:MM:SS~mmm at the start of a line, as civil seconds.
std::optional<double> ReadStamp(std::string_view line, StampCache& cache) {
    if (line.size() < 21) return std::nullopt;
    const char* s = line.data();
    if (!cache.Valid || std::memcmp(s, cache.Date, 8) != 0) {
        if (s[2] != '-' || s[5] != '-') return std::nullopt;
        const int yy = TwoDigits(s), month = TwoDigits(s + 3), day = TwoDigits(s + 6);
        if (yy < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(2000 + yy, month)) return std::nullopt;
        std::memcpy(cache.Date, s, 8);
        cache.Valid = true;
        cache.DaySeconds = static_cast<double>(DaysOf(2000 + yy, month, day)) * 86400.0;
    }
    if (s[8] != '_' || s[11] != ':' || s[14] != ':' || s[17] != '~') return std::nullopt;
    const int hour = TwoDigits(s + 9), minute = TwoDigits(s + 12), second = TwoDigits(s + 15);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    // Milliseconds: blanks, then at least one digit.
    int ms = 0;
    bool digits = false;
    for (std::size_t i = 18; i < 21; ++i) {
        if (s[i] == ' ' && !digits) continue;
        if (!Digit(s[i])) return std::nullopt;
        digits = true;
        ms = ms * 10 + (s[i] - '0');
    }
    if (!digits) return std::nullopt;
    return cache.DaySeconds + hour * 3600.0 + minute * 60.0 + second + ms / 1000.0;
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
    if (t == "nan") return NaN;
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

// A swing whose centre pass has no reference (TPCenter 0) while the one
// before had (TDiff negative): the controller's first after a restart.
bool RestartOf(std::int64_t tPassCenter, std::int64_t tPassCenterDiff) { return tPassCenter == 0 && tPassCenterDiff < 0; }

ParsedLine Entry(double time, std::uint16_t status, std::int64_t tPassCenter, std::int64_t tPassCenterDiff,
                 std::int64_t arim, double shortAxis, double angle) {
    ParsedLine p;
    p.Kind = std::isfinite(angle) ? LineKind::Swing : LineKind::NoAngle;
    p.Time = time;
    p.Swing.Time = time;
    p.Swing.Angle_deg = static_cast<float>(angle);
    p.Swing.Amplitude_mm = static_cast<float>(static_cast<double>(arim) / 10.0);
    p.Swing.Short_mm = static_cast<float>(shortAxis);
    p.Swing.Status = status;
    if (RestartOf(tPassCenter, tPassCenterDiff)) p.Swing.Flags |= SwingEntry::Restart;
    return p;
}

// A data entry, every case of it: what is wrong with it when it cannot be
// read.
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
    return Entry(time, static_cast<std::uint16_t>(whole[0]), whole[1], whole[2], whole[8], *shortAxis, *angle);
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// One field of an entry as the panel writes it: blanks, a whole number of
// at most 18 digits, blanks, a comma. The position after the comma, or
// nothing.
const char* WholeField(const char* p, const char* end, std::int64_t& value) {
    while (p < end && Blank(*p)) ++p;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    std::int64_t v = 0;
    while (p < end && Digit(*p) && p - digits < 18) v = v * 10 + (*p++ - '0');
    if (p == digits) return nullptr;
    while (p < end && Blank(*p)) ++p;
    if (p >= end || *p != ',') return nullptr;
    value = negative ? -v : v;
    return p + 1;
}

// The common entry, all eleven fields whole numbers in range, read in one
// pass; anything else is left to ParseEntry.
bool QuickEntry(double time, std::string_view body, ParsedLine& out) {
    const char* p = body.data();
    const char* end = p + body.size();
    std::int64_t v[FieldCount];
    for (std::size_t i = 0; i < FieldCount; ++i) {
        p = WholeField(p, end, v[i]);
        if (!p) return false;
    }
    while (p < end && Blank(*p)) ++p;
    if (p != end) return false;
    if (v[0] < 0 || v[0] > 65535 || v[8] < 0 || v[8] > 655350 || v[10] < -180 || v[10] > 180) return false;
    out = Entry(time, static_cast<std::uint16_t>(v[0]), v[1], v[2], v[8], static_cast<double>(v[9]),
                static_cast<double>(v[10]));
    return true;
}

ParsedLine ParseLine(std::string_view line, StampCache& cache) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || (Blank(line.front()) && Trim(line).empty())) return {};
    const auto time = ReadStamp(line, cache);
    if (!time) return Unreadable(std::nullopt, "no time stamp YY-MM-DD_HH:MM:SS~mmm at the start");
    const std::string_view rest = line.substr(21);
    if (rest.starts_with(" *")) {
        ParsedLine p;
        if (QuickEntry(*time, rest.substr(2), p)) return p;
        return ParseEntry(*time, rest.substr(2));
    }
    if (rest.starts_with("**")) {
        ParsedLine p;
        p.Kind = LineKind::Operator;
        p.Time = time;
        p.TalkOn = IsTalkOnLine(rest);
        return p;
    }
    return Unreadable(time, "neither an operator line (**) nor a data entry ( *)");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ > 2) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

std::optional<std::int64_t> DateOfLogName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // YY-MM-DD_HHMM.log
    if (name.size() != 17 || name.substr(13) != ".log" || name[2] != '-' || name[5] != '-' || name[8] != '_')
        return std::nullopt;
    for (std::size_t i : {9u, 10u, 11u, 12u})
        if (!Digit(name[i])) return std::nullopt;
    const int yy = TwoDigits(name.data()), month = TwoDigits(name.data() + 3), day = TwoDigits(name.data() + 6);
    if (yy < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(2000 + yy, month)) return std::nullopt;
    return DaysOf(2000 + yy, month, day);
}

ParsedLine ParseLogLine(std::string_view line) {
    StampCache cache;
    return ParseLine(line, cache);
}

std::uint64_t InputBytes(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const auto& p : paths) {
        struct stat st{};
        if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

LogLoader::LogLoader(LoadOptions options) : options_(std::move(options)) { data_.TimeZone = options_.Zone.Name(); }

namespace {

// Where the swings of one data log go: a stretch of the common list set
// aside for it (a data entry takes at least 112 bytes of the file, so the
// stretch holds them all), and a list of its own for any beyond.
class SwingSink {
public:
    SwingSink(SwingEntry* room, std::size_t capacity) : room_(room), capacity_(capacity) {}
    void Add(const SwingEntry& s) {
        if (used_ < capacity_)
            room_[used_++] = s;
        else
            beyond_.push_back(s);
    }
    std::size_t Used() const { return used_; }
    const std::vector<SwingEntry>& Beyond() const { return beyond_; }

private:
    SwingEntry* room_;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::vector<SwingEntry> beyond_;
};

// The lines of one data log on their way into LogData: each stamp placed
// in UTC through the zone, in file order across the hour the clocks repeat.
class DataLogReader {
public:
    // Counts and lists go to Data, the swings to Swings.
    DataLogReader(LogData& data, SwingSink& swings, const TimeZoneRules& zone, int file, const std::string& path)
        : data_(data), swings_(swings), zone_(zone), file_(file), path_(path), fileDay_(DateOfLogName(path)) {}

    void Take(std::string_view text) {
        ++lineNumber_;
        ParsedLine p = tooLong_ ? Unreadable(std::nullopt, "line longer than " + std::to_string(MaxLogLineLength) +
                                                               " bytes")
                                : ParseLine(text, stamps_);
        tooLong_ = false;
        if (!p.Time) {
            Commit(p, lineNumber_, NaN);
            return;
        }
        anyStamp_ = true;
        // The panel starts a new data log on a new day: a line of another
        // date than the file's own (a digit gone wrong) is not placed.
        if (fileDay_) {
            const double day = std::floor(*p.Time / 86400);
            if (day != static_cast<double>(*fileDay_)) {
                ++data_.ForeignDates;
                Reject(lineNumber_, NaN,
                       "the date " + FormatTime(*p.Time).substr(0, 8) + " is not the file's, " +
                           FormatTime(static_cast<double>(*fileDay_) * 86400).substr(0, 8) + " (its name)");
                return;
            }
        }
        // The date and the time of a stamp are read one after the other: as
        // the day turns, the old day's date can meet the new day's first
        // second.
        double local = *p.Time;
        if (previousLocal_ && local < *previousLocal_ - 86000 && std::fmod(local, 86400.0) < 1.0) local += 86400;
        previousLocal_ = local;
        Place(std::move(p), local);
    }

    // At the end of the file: stamps still waiting for the clocks to go back
    // cannot be placed.
    void End() {
        for (Waiting& w : waiting_) Unplaced(w.Line, w.Local, "falls in the hour repeated when the clocks went back, "
                                                            "and the file does not show which of the two it is");
        waiting_.clear();
    }

    std::int64_t LineNumber() const { return lineNumber_; }
    bool AnyStamp() const { return anyStamp_; }
    std::int64_t FirstUnreadable() const { return firstUnreadable_; }
    void MarkTooLong() { tooLong_ = true; }

private:
    struct Waiting {
        ParsedLine Parsed;
        std::int64_t Line;
        double Local;
        double First, Second;
    };

    void Place(ParsedLine p, double local) {
        if (!(local >= placing_.Lo && local < placing_.Hi) || placing_.Count != 1) placing_ = zone_.Place(local);
        if (placing_.Count == 1) {
            const double utc = local - placing_.FirstOffset_s;
            // Out of the repeated hour with stamps still waiting: the file
            // began in it and never showed the clocks going back. When they
            // run on into this stamp without a gap, they were its second
            // pass; else which pass they were is not known.
            if (!waiting_.empty() && RunsInto(utc)) {
                for (Waiting& w : waiting_) Commit(w.Parsed, w.Line, w.Second);
                data_.PlacedByContinuity += static_cast<std::int64_t>(waiting_.size());
                waiting_.clear();
            }
            End();
            lastUtc_ = utc;
            Commit(p, lineNumber_, *lastUtc_);
            return;
        }
        if (placing_.Count == 0) {
            Unplaced(lineNumber_, local, "does not exist in " + zone_.Name() + ": the clocks went forward over it");
            return;
        }
        const double first = placing_.First, second = placing_.Second;
        if (lastUtc_) {
            // File order: the first pass until the clocks go back.
            lastUtc_ = first >= *lastUtc_ - ClockBackStep_s ? first : second;
            Commit(p, lineNumber_, *lastUtc_);
            return;
        }
        if (!waiting_.empty() && local < waiting_.back().Local - ClockBackStep_s) {
            // The clocks went back: what waited was the first pass.
            for (Waiting& w : waiting_) Commit(w.Parsed, w.Line, w.First);
            waiting_.clear();
            lastUtc_ = second;
            Commit(p, lineNumber_, second);
            return;
        }
        waiting_.push_back({std::move(p), lineNumber_, local, first, second});
    }

    // Whether the waiting stamps, as the repeated hour's second pass, run on
    // into a stamp at Utc without a gap longer than ContinuityGap_s.
    bool RunsInto(double utc) const {
        for (std::size_t k = 0; k < waiting_.size(); ++k) {
            const double next = k + 1 < waiting_.size() ? waiting_[k + 1].Second : utc;
            if (next < waiting_[k].Second || next - waiting_[k].Second > ContinuityGap_s) return false;
        }
        return true;
    }

    // A step of about an hour between two entries that the zone did not
    // explain (their UTC times are an hour apart, or step back by one),
    // forward only when no operator line came between: the panel was not
    // stopped and started again.
    void NoteStep(std::int64_t line, double utc, bool entry) {
        if (!entry) {
            operatorSince_ = true;
            return;
        }
        if (lastEntryUtc_) {
            const double step = utc - *lastEntryUtc_;
            // Forward, the swings run on across the step: an hour and a
            // swing. A gap of about an hour (the controller silent) is told
            // apart by that.
            const bool back = std::abs(step + 3600) < HourStepSlack_s;
            const bool forward = step > 3600 && step < 3600 + ContinuityGap_s && !operatorSince_;
            if (back || forward)
                data_.ClockSteps.push_back({path_, line, zone_.LocalOf(*lastEntryUtc_), zone_.LocalOf(utc)});
        }
        lastEntryUtc_ = utc;
        operatorSince_ = false;
    }

    void Unplaced(std::int64_t line, double local, const std::string& why) {
        ++data_.UnplacedStamps;
        Reject(line, NaN, "the stamp " + FormatTime(local) + " " + why);
    }

    void Reject(std::int64_t line, double utc, const std::string& reason) {
        ++data_.UnreadableLines;
        data_.UnreadableTimes.push_back(utc);
        if (firstUnreadable_ == 0) firstUnreadable_ = line;
        if (data_.FirstRejected.size() < RejectedExamples) data_.FirstRejected.push_back({path_, line, reason});
    }

    void Commit(ParsedLine& p, std::int64_t line, double utc) {
        switch (p.Kind) {
            case LineKind::Empty: break;
            case LineKind::Operator:
                ++data_.OperatorLines;
                if (p.TalkOn) data_.TalkOn.push_back(utc);
                NoteStep(line, utc, false);
                break;
            case LineKind::NoAngle:
                ++data_.NoAngleEntries;
                data_.NoAngleTimes.push_back(utc);
                NoteStep(line, utc, true);
                break;
            case LineKind::Swing:
                NoteStep(line, utc, true);
                p.Swing.Time = utc;
                p.Swing.File = file_;
                p.Swing.Line = static_cast<std::int32_t>(std::min<std::int64_t>(line, INT32_MAX));
                swings_.Add(p.Swing);
                break;
            case LineKind::Unreadable: Reject(line, utc, p.Reason); break;
        }
    }

    LogData& data_;
    SwingSink& swings_;
    const TimeZoneRules& zone_;
    int file_;
    const std::string& path_;
    StampCache stamps_;
    TimeZoneRules::Placing placing_{0, 0, 0, 0, -1, 0};
    std::optional<double> previousLocal_;
    std::optional<double> lastUtc_;
    std::vector<Waiting> waiting_;
    std::optional<std::int64_t> fileDay_;
    std::optional<double> lastEntryUtc_;
    bool operatorSince_ = false;
    std::int64_t lineNumber_ = 0;
    std::int64_t firstUnreadable_ = 0;
    bool anyStamp_ = false;
    bool tooLong_ = false;
};

}  // namespace

namespace {

// What one data log gave, until its place among the inputs is known.
struct FileResult {
    LogData Counts;            // its counts and lists (no swings)
    std::int64_t Lines = 0;
    std::size_t Room = 0;      // its stretch of the common list: where, how long
    std::size_t Capacity = 0;
    std::size_t Used = 0;
    std::vector<SwingEntry> Beyond;
    std::string Skip;          // why it could not be read at all
    std::string Failure;       // a read that failed part way
};

// Progress shared by the readers: bytes read so far, told now and then.
class SharedProgress {
public:
    SharedProgress(const LoadProgress& progress, std::uint64_t total, std::uint64_t done)
        : progress_(progress), total_(total), done_(done) {}
    void Add(std::uint64_t bytes) {
        const std::uint64_t done = done_ += bytes;
        if (!progress_) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        progress_(done, std::max(total_, done));
    }
    std::uint64_t Done() const { return done_; }

private:
    const LoadProgress& progress_;
    std::uint64_t total_;
    std::atomic<std::uint64_t> done_;
    std::mutex mutex_;
};

void ReadOneDataLog(const std::string& path, const TimeZoneRules& zone, int input, SwingEntry* room,
                    FileResult& result, SharedProgress& progress) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? std::string("standard input") : path;
    int fd = 0;
    if (!standardInput) {
        // Non-blocking, so that a FIFO without a writer is refused at once
        // rather than waited on.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) throw ReportError(path + ": cannot open: " + std::strerror(errno));
    }
    const Descriptor guard(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) throw ReportError(name + ": cannot open: " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ReportError(name + ": is a folder, not a data log");
    // A device or a FIFO may never end (/dev/zero, a FIFO nobody writes to);
    // only standard input may be a pipe.
    if (!S_ISREG(st.st_mode) && !(standardInput && S_ISFIFO(st.st_mode)))
        throw ReportError(name + ": is " + KindOf(st.st_mode) + ", not a data log");
    if (!standardInput) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            throw ReportError(path + ": cannot open: " + std::strerror(errno));
    }

    SwingSink sink(room, result.Capacity);
    DataLogReader reader(result.Counts, sink, zone, input, name);
    std::vector<char> buffer(1 << 20);
    std::string carried;  // a line across two reads
    bool carriedTooLong = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            result.Failure =
                name + ":" + std::to_string(reader.LineNumber() + 1) + ": cannot read: " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        const char* p = buffer.data();
        const char* end = p + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl : end;
            const std::size_t length = static_cast<std::size_t>(stop - p);
            if (nl && carried.empty() && !carriedTooLong) {
                if (length > MaxLogLineLength) reader.MarkTooLong();
                reader.Take(std::string_view(p, std::min(length, MaxLogLineLength)));
            } else {
                const std::size_t room2 = MaxLogLineLength - std::min(MaxLogLineLength, carried.size());
                carriedTooLong = carriedTooLong || length > room2;
                carried.append(p, std::min(length, room2));
                if (nl) {
                    if (carriedTooLong) reader.MarkTooLong();
                    reader.Take(carried);
                    carried.clear();
                    carriedTooLong = false;
                }
            }
            p = nl ? nl + 1 : end;
        }
        progress.Add(static_cast<std::uint64_t>(n));
    }
    if (result.Failure.empty() && (!carried.empty() || carriedTooLong)) {
        if (carriedTooLong) reader.MarkTooLong();
        reader.Take(carried);
    }
    reader.End();
    if (!reader.AnyStamp() && reader.FirstUnreadable() > 0)
        throw ReportError(name + ":" + std::to_string(reader.FirstUnreadable()) +
                          ": not a data log: no line starts with a time stamp YY-MM-DD_HH:MM:SS~mmm");
    result.Lines = reader.LineNumber();
    result.Used = sink.Used();
    result.Beyond = sink.Beyond();
}

}  // namespace

namespace {

// "UTC", "UTC+01:00", "UTC-05:30": a zone of one fixed offset.
std::string NameOfOffset(int offset_s) {
    if (offset_s == 0) return "UTC";
    const int minutes = std::abs(offset_s) / 60;
    const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return std::string("UTC") + (offset_s < 0 ? "-" : "+") + two(minutes / 60) + ":" + two(minutes % 60);
}

// The recordings' swings, as the data logs' are matched against them.
class RecordedTimes {
public:
    explicit RecordedTimes(std::span<const SwingEntry> swings) {
        for (const SwingEntry& s : swings)
            if (s.IsPrecise()) times_.push_back(s.Time);
        std::sort(times_.begin(), times_.end());
    }
    bool Empty() const { return times_.empty(); }
    // The recorded swing at Time, within SameStamp_s.
    std::optional<double> At(double time) const {
        const auto after = std::lower_bound(times_.begin(), times_.end(), time - SameStamp_s);
        if (after != times_.end() && *after <= time + SameStamp_s) return *after;
        return std::nullopt;
    }

private:
    std::vector<double> times_;
};

// The offset from UTC that a data log's stamps were written with, when the
// recordings hold its swings elsewhere than the zone it was read in put
// them: a whole number of quarter hours away (zones differ by those), for
// most of its swings that lie within the recordings and for few at any
// other offset. Nothing when the zone was right or no recording tells.
std::optional<int> OffsetFromRecordings(const std::vector<double>& logTimes, const RecordedTimes& recorded,
                                        const TimeZoneRules& zone) {
    constexpr int Quarters = 14 * 4;  // zones lie within 14 hours of UTC
    std::vector<int> matches(2 * Quarters + 1);
    for (int k = -Quarters; k <= Quarters; ++k)
        for (double t : logTimes) matches[static_cast<std::size_t>(k + Quarters)] += recorded.At(t - 900.0 * k).has_value();
    const auto best = std::max_element(matches.begin(), matches.end());
    const int shift = static_cast<int>(best - matches.begin()) - Quarters;
    int others = 0;
    for (std::size_t k = 0; k < matches.size(); ++k)
        if (&matches[k] != &*best) others = std::max(others, matches[k]);
    if (shift == 0 || *best < 10 || *best < 4 * others) return std::nullopt;
    // The offset the stamps were written with: their local time less the
    // recording's UTC, to the minute, as most of them say.
    std::vector<int> offsets;
    for (double t : logTimes)
        if (const std::optional<double> r = recorded.At(t - 900.0 * shift))
            offsets.push_back(static_cast<int>(std::lround((zone.LocalOf(t) - *r) / 60)) * 60);
    std::sort(offsets.begin(), offsets.end());
    int mode = offsets.front(), run = 0, longest = 0;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        run = k > 0 && offsets[k] == offsets[k - 1] ? run + 1 : 1;
        if (run > longest) {
            longest = run;
            mode = offsets[k];
        }
    }
    return mode;
}

}  // namespace

void LogLoader::ReadDataLog(const std::string& path) {
    const std::size_t skipped = data_.Skipped.size();
    ReadDataLogs({path});
    if (data_.Skipped.size() > skipped) {
        const std::string message = data_.Skipped.back().Message;
        data_.Skipped.pop_back();
        throw ReportError(message);
    }
}

void LogLoader::ReadDataLogs(const std::vector<std::string>& paths) {
    std::vector<FileResult> results(paths.size());
    // Each file's stretch of the common list: one entry for every 112 bytes
    // it holds, which is as many as it can have.
    std::size_t room = data_.Swings.size();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat st{};
        const bool regular = paths[i] != "-" && ::stat(paths[i].c_str(), &st) == 0 && S_ISREG(st.st_mode);
        results[i].Room = room;
        results[i].Capacity = regular ? static_cast<std::size_t>(st.st_size) / 112 + 1 : 0;
        room += results[i].Capacity;
    }
    const std::size_t first = data_.Swings.size();
    const std::size_t threads =
        std::min<std::size_t>({paths.size(), std::max(1u, std::thread::hardware_concurrency()), 4});
    PopulateLarge(data_.Swings, room - first, static_cast<unsigned>(threads));
    data_.Swings.resize(room);

    // The files are read by a few threads at once, each taking the next
    // file not yet taken; their results are put together in input order.
    SharedProgress progress(options_.Progress, options_.TotalBytes, done_);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            try {
                ReadOneDataLog(paths[i], options_.Zone, static_cast<int>(i), data_.Swings.data() + results[i].Room,
                               results[i], progress);
            } catch (const ReportError& e) {
                results[i].Skip = e.what();
            } catch (const std::bad_alloc&) {
                results[i].Skip = paths[i] + ": too large to hold in memory";
            }
        }
    };
    {
        // Fewer threads when no more can be had: whoever runs takes the
        // files left.
        std::vector<std::jthread> helpers;  // joined on the way out, however it is left
        try {
            for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }
    done_ = progress.Done();

    // Recordings hold UTC. A data log whose swings a recording holds an
    // offset away from where the zone put its stamps was written in another
    // zone: it is read again in the offset the recording shows.
    const RecordedTimes recorded(std::span<const SwingEntry>(data_.Swings.data(), first));
    for (std::size_t i = 0; i < paths.size() && !recorded.Empty(); ++i) {
        FileResult& r = results[i];
        if (!r.Skip.empty() || paths[i] == "-" || r.Used + r.Beyond.size() == 0) continue;
        std::vector<double> times;
        const std::size_t all = r.Used + r.Beyond.size(), stride = std::max<std::size_t>(1, all / 2000);
        for (std::size_t k = 0; k < all; k += stride)
            times.push_back(k < r.Used ? data_.Swings[r.Room + k].Time : r.Beyond[k - r.Used].Time);
        const std::optional<int> offset = OffsetFromRecordings(times, recorded, options_.Zone);
        if (!offset) continue;
        const TimeZoneRules fixed(NameOfOffset(*offset), *offset, {});
        FileResult again;
        again.Room = r.Room;
        again.Capacity = r.Capacity;
        const LoadProgress none;
        SharedProgress quiet(none, 0, 0);
        try {
            ReadOneDataLog(paths[i], fixed, static_cast<int>(i), data_.Swings.data() + r.Room, again, quiet);
        } catch (const ReportError&) {
            continue;  // it was read once; what it gave stands
        }
        const double moved = times.front() - (again.Used > 0 ? data_.Swings[r.Room].Time : times.front());
        r = std::move(again);
        const auto slash = paths[i].find_last_of('/');
        data_.ZoneNotes.push_back(
            (slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1)) + ": a recording holds its swings " +
            FormatDuration(std::abs(moved)) + (moved > 0 ? " earlier" : " later") + " than " + options_.Zone.Name() +
            " puts its stamps: read as local time of " + fixed.Name() + ", the offset the recording shows");
    }

    // Each file's swings moved up to close the gaps, numbered with its
    // place among the inputs read; those beyond a file's stretch after all.
    std::size_t write = first;
    std::vector<int> inputOf(paths.size(), -1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        FileResult& r = results[i];
        if (!r.Skip.empty()) {
            data_.Skipped.push_back({paths[i], r.Skip});
            continue;
        }
        const int input = static_cast<int>(data_.Files.size());
        inputOf[i] = input;
        data_.Files.push_back(paths[i]);
        data_.IsRecording.push_back(false);
        for (std::size_t k = 0; k < r.Used; ++k) {
            data_.Swings[write] = data_.Swings[r.Room + k];
            data_.Swings[write++].File = input;
        }
        const LogData& c = r.Counts;
        data_.Lines += r.Lines;
        data_.OperatorLines += c.OperatorLines;
        data_.UnreadableLines += c.UnreadableLines;
        data_.UnplacedStamps += c.UnplacedStamps;
        data_.ForeignDates += c.ForeignDates;
        data_.PlacedByContinuity += c.PlacedByContinuity;
        data_.ClockSteps.insert(data_.ClockSteps.end(), c.ClockSteps.begin(), c.ClockSteps.end());
        data_.NoAngleEntries += c.NoAngleEntries;
        data_.NoAngleTimes.insert(data_.NoAngleTimes.end(), c.NoAngleTimes.begin(), c.NoAngleTimes.end());
        data_.UnreadableTimes.insert(data_.UnreadableTimes.end(), c.UnreadableTimes.begin(), c.UnreadableTimes.end());
        for (const RejectedLine& line : c.FirstRejected)
            if (data_.FirstRejected.size() < RejectedExamples) data_.FirstRejected.push_back(line);
        data_.TalkOn.insert(data_.TalkOn.end(), c.TalkOn.begin(), c.TalkOn.end());
        if (!r.Failure.empty()) data_.Skipped.push_back({paths[i], r.Failure + " (the lines before it are used)"});
    }
    data_.Swings.resize(write);
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (SwingEntry s : results[i].Beyond) {
            s.File = inputOf[i];
            data_.Swings.push_back(s);
        }
}

int LogLoader::BeginRecording(const std::string& path) {
    data_.Files.push_back(path);
    data_.IsRecording.push_back(true);
    return static_cast<int>(data_.Files.size()) - 1;
}

std::optional<SwingEntry> SwingOfRecording(const RecordedSwing& r) {
    if (!std::isfinite(r.Angle_deg)) return std::nullopt;
    SwingEntry s;
    s.Time = static_cast<double>(r.UtcUs) / 1e6;
    s.Angle_deg = static_cast<float>(r.Angle_deg);
    s.Short_mm = static_cast<float>(r.Short_mm);
    s.Amplitude_mm = static_cast<float>(r.Amplitude_mm);
    s.Status = r.Status;
    s.Weight_Percent = static_cast<std::uint8_t>(std::clamp(std::lround(r.AvFactor * 100), 0L, 100L));
    s.Flags = SwingEntry::Precise;
    if (RestartOf(r.TPassCenter, r.TPassCenterDiff)) s.Flags |= SwingEntry::Restart;
    return s;
}

bool IsTalkOnLine(std::string_view text) { return text.starts_with("** Talk On") && Trim(text.substr(10)).empty(); }

void LogLoader::AddSwing(int input, const RecordedSwing& r) {
    std::optional<SwingEntry> s = SwingOfRecording(r);
    if (!s) {
        const double time = static_cast<double>(r.UtcUs) / 1e6;
        ++data_.NoAngleEntries;
        data_.NoAngleTimes.push_back(time);
        return;
    }
    s->File = input;
    data_.Swings.push_back(*s);
}

void LogLoader::AddOperatorLine(int, double utc, std::string_view text) {
    ++data_.OperatorLines;
    if (IsTalkOnLine(text)) data_.TalkOn.push_back(utc);
}

void LogLoader::Skip(const std::string& path, const std::string& message) { data_.Skipped.push_back({path, message}); }

namespace {

// Where each of Paths stands in Given (a path given twice takes its
// places in turn); those not in it go last, in their own order.
std::vector<std::size_t> PlacesIn(const std::vector<std::string>& given, const std::vector<std::string>& paths) {
    std::vector<bool> taken(given.size());
    std::vector<std::size_t> place(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        place[i] = given.size() + i;
        for (std::size_t k = 0; k < given.size(); ++k)
            if (!taken[k] && given[k] == paths[i]) {
                taken[k] = true;
                place[i] = k;
                break;
            }
    }
    return place;
}

}  // namespace

LogData LogLoader::Finish(const std::vector<std::string>& given) {
    // The inputs in the order given, and each swing's input number with them.
    const std::vector<std::size_t> place = PlacesIn(given, data_.Files);
    std::vector<std::size_t> order(data_.Files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return place[a] < place[b]; });
    std::vector<int> renumber(order.size());
    std::vector<std::string> files;
    std::vector<bool> recording;
    for (std::size_t k = 0; k < order.size(); ++k) {
        renumber[order[k]] = static_cast<int>(k);
        files.push_back(data_.Files[order[k]]);
        recording.push_back(data_.IsRecording[order[k]]);
    }
    data_.Files = std::move(files);
    data_.IsRecording = std::move(recording);
    const std::vector<std::size_t> skippedPlace = [&] {
        std::vector<std::string> paths;
        for (const SkippedInput& s : data_.Skipped) paths.push_back(s.Path);
        return PlacesIn(given, paths);
    }();
    std::vector<std::size_t> skippedOrder(data_.Skipped.size());
    for (std::size_t i = 0; i < skippedOrder.size(); ++i) skippedOrder[i] = i;
    std::stable_sort(skippedOrder.begin(), skippedOrder.end(),
                     [&](std::size_t a, std::size_t b) { return skippedPlace[a] < skippedPlace[b]; });
    std::vector<SkippedInput> skipped;
    for (std::size_t i : skippedOrder) skipped.push_back(data_.Skipped[i]);
    data_.Skipped = std::move(skipped);

    std::vector<SwingEntry>& swings = data_.Swings;
    bool renumbered = false;
    for (std::size_t k = 0; k < renumber.size(); ++k) renumbered = renumbered || renumber[k] != static_cast<int>(k);
    if (renumbered)
        for (SwingEntry& s : swings) s.File = renumber[static_cast<std::size_t>(s.File)];

    const auto before = [](const SwingEntry& a, const SwingEntry& b) {
        if (a.Time != b.Time) return a.Time < b.Time;
        if (a.File != b.File) return a.File < b.File;
        return a.Line < b.Line;
    };
    // Logs given in time order are in order already.
    if (!std::is_sorted(swings.begin(), swings.end(), before)) std::sort(swings.begin(), swings.end(), before);
    // The same swing from two inputs: the one at full precision, else the
    // first input's.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < swings.size(); ++i) {
        if (kept > 0 && swings[i].Time - swings[kept - 1].Time < SameSwing_s) {
            ++data_.Duplicates;
            SwingEntry& k = swings[kept - 1];
            if (swings[i].IsPrecise() && !k.IsPrecise()) k = swings[i];
            continue;
        }
        swings[kept++] = swings[i];
    }
    swings.resize(kept);
    // A Talk On seen by a recording and by its data log is one.
    std::vector<double>& talk = data_.TalkOn;
    std::sort(talk.begin(), talk.end());
    talk.erase(std::unique(talk.begin(), talk.end(), [](double a, double b) { return b - a < 1.0; }), talk.end());
    return std::move(data_);
}

LogData LoadDataLogs(const std::vector<std::string>& paths, const LoadProgress& progress) {
    LoadOptions options;
    options.Progress = progress;
    return LoadDataLogs(paths, std::move(options));
}

LogData LoadDataLogs(const std::vector<std::string>& paths, LoadOptions options) {
    if (options.TotalBytes == 0) options.TotalBytes = InputBytes(paths);
    LogLoader loader(std::move(options));
    loader.ReadDataLogs(paths);
    LogData data = loader.Finish();
    NeedSomeInput(data);
    return data;
}

void NeedSomeInput(const LogData& data) {
    if (!data.Files.empty() || data.Skipped.empty()) return;
    throw ReportError(data.Skipped.front().Message +
                      (data.Skipped.size() > 1
                           ? "; and " + std::to_string(data.Skipped.size() - 1) + " more inputs could not be read"
                           : std::string()) +
                      "; nothing left to report on");
}

}  // namespace vantorel
