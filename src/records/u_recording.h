// The recording: every status datagram received and every command sent while
// talking, with its time (UTC, microseconds), and what the analysis reads
// from the operator, so that a replay computes the same figures. A compact
// binary file beside the data log (docs/recording.md describes it). A record
// torn by a crash, or damaged, is skipped on reading, never fatal.
#pragma once

#include "u_files.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class RecordKind : std::uint8_t {
    Status = 'S',    // a status datagram from the controller (any length)
    Command = 'C',   // a command datagram sent
    Settings = 'O',  // what the analysis reads from the operator (opaque)
    LogLine = 'L',   // an operator's line in the data log
    Snapshot = 'A',  // the analysis state when the file starts (opaque)
};

struct RecordedItem {
    RecordKind Kind = RecordKind::Status;
    std::int64_t TimeUs = 0;  // UTC, microseconds since 1970
    std::vector<std::uint8_t> Bytes;  // datagram, settings or snapshot bytes, line text
};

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

// Reads a recording record by record. A torn or damaged record is counted
// and skipped; after one, reading goes on from the next key record.
class TRecordingReader {
public:
    // Raises InOutError when the file cannot be read or is no recording.
    explicit TRecordingReader(const std::string& Path);
    // The next record; false at the end.
    bool Next(RecordedItem& Item);
    // Records skipped for damage so far (a torn end counts one).
    int Skipped() const { return skipped_; }
    const std::string& Path() const { return path_; }

private:
    bool Fill(std::size_t need);

    std::string path_;
    FileDescriptor file_;
    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool synced_ = true;
    int skipped_ = 0;
    std::int64_t time_ = 0;
    std::vector<std::uint8_t> lastStatus_;
    std::vector<std::uint8_t> lastCommand_;
};

// UTC now, in microseconds since 1970.
std::int64_t UtcMicroseconds();
