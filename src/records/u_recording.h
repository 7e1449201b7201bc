// The recording: every status datagram received and every command sent while
// talking, with its time (UTC, microseconds), and what the analysis reads
// from the operator, so that a replay computes the same figures. A compact
// binary file beside the data log (docs/recording.md describes it). A record
// torn by a crash, or damaged, is skipped on reading and said, never fatal.
#pragma once

#include "records/u_files.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

enum class RecordKind : std::uint8_t {
    Status = 'S',    // a status datagram from the controller (any length)
    Command = 'C',   // a command datagram sent
    Settings = 'O',  // what the analysis reads from the operator (opaque)
    Snapshot = 'A',  // the analysis state when the file starts (opaque)
    Action = 'P',    // an operator's action with its arguments (opaque)
    ClockStep = 'W', // a step of the wall clock: 8 bytes, the step in microseconds
    Gap = 'G',       // the recording could not be written from a time on: 8 bytes, that time (UTC, us), and why
    // Older writers: an operator's line in the data log, and an operator's
    // notice of the event log that has no data-log line, as text.
    LogLine = 'L',
    Event = 'E',
};

struct RecordedItem {
    RecordKind Kind = RecordKind::Status;
    std::int64_t TimeUs = 0;  // UTC, microseconds since 1970
    std::vector<std::uint8_t> Bytes;  // datagram, settings or snapshot bytes, line text
    std::uint64_t Offset = 0;  // where its record starts in the file, in bytes (when read)
};

// A stretch of a recording that the reader skipped for damage: from the
// first record it could not take up to the next key record, or to the end of
// the file when no good key follows.
struct SkippedStretch {
    std::uint64_t Offset = 0;  // the stretch's first byte in the file
    std::uint64_t Bytes = 0;   // its length
    // The last good time before it (UTC, microseconds since 1970): the time
    // of the last record taken, or of the key before it; 0 when the damage
    // comes before any good key.
    std::int64_t FromUs = 0;
    // The time of the key record that ends it; 0 when the file ends in it.
    std::int64_t ToUs = 0;
    // Exchange cycles lost in it (each closed by a command). With both times
    // known: the 100 ms cycles between them, less the cycle that the last
    // good record closed when it was a command; never fewer than the intact
    // command records found inside the stretch, which alone count when a
    // time is missing. An estimate where the exchange was paused in between.
    std::int64_t LostCycles = 0;
    // The most cycles its bytes can have held (each closed by a command
    // record, 6 bytes at the least). Where the times say more, the rest of
    // the span is a pause of the recording (PauseUs), not lost cycles; where
    // a time is missing, LostCycles is a lower bound.
    std::int64_t MostCycles = 0;
    std::int64_t PauseUs = 0;
    bool AtEnd = false;  // the file ends in it: no good key follows (a torn end)
    bool LowerBound() const { return AtEnd || FromUs == 0; }
};

// The times a key record, and so every record, can carry: from 2000-01-01
// UTC to a year after the file was last changed (or after now, when that is
// later). Anything else is damage.
struct RecordedTimeBounds {
    std::int64_t EarliestUs = 0;
    std::int64_t LatestUs = 0;
    bool Holds(std::int64_t TimeUs) const { return TimeUs >= EarliestUs && TimeUs <= LatestUs; }
};
inline constexpr std::int64_t RecordedTimeFloorUs = 946'684'800'000'000;  // 2000-01-01 00:00 UTC
inline constexpr std::int64_t RecordedTimeAheadUs = 366LL * 86'400'000'000;  // a year and a day
// The exchange cycle's period, for the cycles a skipped stretch lost.
inline constexpr std::int64_t RecordedCycleUs = 100'000;
// The fewest bytes a cycle takes in a recording: its command, repeated ('c':
// start, tag, length, a one-byte time, CRC).
inline constexpr std::uint64_t FewestCycleBytes = 6;

// The CRC-16 of a record (CCITT, start 0xFFFF) over tag, length and payload.
std::uint16_t RecordCrc16(const std::uint8_t* Bytes, std::size_t Length);

inline constexpr const char RecordingMagic[] = "VTREC1\n";
// A key record (full time, full datagrams after it) at least this often.
inline constexpr int RecordsPerKey = 600;

class TRecordingWriter {
public:
    // The file the next record goes to; it is created with the first one. A
    // new path starts a new file (the data log's rotation).
    void Start(const std::string& Path);
    // Stops writing until the next Start.
    void Stop();
    const std::string& Path() const { return path_; }
    // The next record starts with a key record: what a reader needs to
    // begin there (the state the file's first records give) belongs right
    // after it.
    bool KeyDue() const { return !path_.empty() && (keyDue_ || sinceKey_ >= RecordsPerKey); }
    // Whether the file written into was deleted (or renamed away) since it
    // was opened: then it is let go, and the next record starts a new file
    // under the name, with a key. True once for each such loss.
    bool Lost();

    // Appends one record; raises InOutError. A record is in the file whole
    // or not at all.
    void Write(RecordKind Kind, std::int64_t TimeUs, std::span<const std::uint8_t> Bytes);
    void Write(RecordKind Kind, std::int64_t TimeUs, std::string_view Text);

private:
    void Append(const std::string& record);
    void Key(std::int64_t TimeUs, std::string& out);

    std::string path_;
    std::unique_ptr<FileDescriptor> file_;
    std::uint64_t size_ = 0;
    std::int64_t lastTime_ = 0;
    int sinceKey_ = 0;
    bool keyDue_ = true;
    std::vector<std::uint8_t> lastStatus_;
    std::vector<std::uint8_t> lastCommand_;
};

// Reads a recording record by record. After damage of any kind (a byte
// that starts no record, a length that cannot be, a CRC that fails, a
// record that runs past the end of the file, a record the writer cannot have
// written, a time that cannot be right) it takes nothing until the next good
// key record, and reports the stretch it skipped, once. So every record it
// returns is one that was written, with its time.
class TRecordingReader {
public:
    // Raises InOutError when the file cannot be read or is no recording.
    explicit TRecordingReader(const std::string& Path);
    // The next record; false at the end. Raises InOutError when reading fails.
    bool Next(RecordedItem& Item);
    const std::string& Path() const { return path_; }

    // Called once for every skipped stretch, as soon as its end is found:
    // before the record after it is returned, or before Next says the end.
    std::function<void(const SkippedStretch&)> OnSkipped;
    // The stretches skipped so far, in the file's order, and their totals.
    const std::vector<SkippedStretch>& Stretches() const { return stretches_; }
    int Skipped() const { return static_cast<int>(stretches_.size()); }
    std::uint64_t SkippedBytes() const { return skippedBytes_; }
    std::int64_t LostCycles() const { return lostCycles_; }
    // The times taken as possible for this file.
    const RecordedTimeBounds& TimeBounds() const { return bounds_; }

private:
    struct Frame;
    enum class Outcome { Taken, Passed, Damage };
    // Whether need bytes are there from pos_, reading more when they are not.
    bool Fill(std::size_t need) { return buf_.size() - pos_ >= need || ReadMore(need); }
    bool ReadMore(std::size_t need);
    Frame Parse();
    Outcome Take(const Frame& F, RecordedItem& Item);
    void BeginStretch(std::uint64_t At);
    void EndStretch(std::uint64_t At, std::int64_t KeyUs, bool AtEnd);

    std::string path_;
    FileDescriptor file_;
    RecordedTimeBounds bounds_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;     // the next byte to look at, in buf_
    std::uint64_t base_ = 0;  // the file offset of buf_[0]
    bool eof_ = false;
    bool synced_ = false;     // a good key came and no damage since
    std::int64_t time_ = 0;   // the time of the last record taken or key
    bool lastClosedCycle_ = false;  // the last record taken was a command
    std::vector<std::uint8_t> lastStatus_;
    std::vector<std::uint8_t> lastCommand_;
    SkippedStretch open_;        // the stretch being skipped, while not synced
    bool inStretch_ = false;
    std::int64_t intactCommands_ = 0;  // good command records inside it
    std::vector<SkippedStretch> stretches_;
    std::uint64_t skippedBytes_ = 0;
    std::int64_t lostCycles_ = 0;
};

// UTC now, in microseconds since 1970.
std::int64_t UtcMicroseconds();

}  // namespace vantorel
