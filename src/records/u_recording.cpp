#include "records/u_recording.h"

#include "records/u_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vantorel {

// The file: the magic line "VTREC1\n", then records
//   0xA5, tag, payload length (varint), payload, CRC-16 of tag..payload
// Tags: 'K' key (payload: time, 8 bytes little-endian), and for every record
// kind a payload that starts with the time since the previous record
// (zigzag varint, microseconds):
//   'S' status datagram whole, 's' status as the bytes changed since the
//   previous one (a 4-byte mask, then those bytes), 'C' command whole,
//   'c' the same command as the previous one, 'O' settings, 'P' an
//   operator's action, 'W' a step of the wall clock, 'G' a gap in the
//   recording, 'A' the analysis snapshot; older writers kept the operator's data-log lines ('L') and
//   event-log notices ('E') as text.
// A key record comes first in a file and at least every RecordsPerKey
// records; after it the first status and command are whole.
namespace {

constexpr std::uint8_t Sync = 0xA5;
constexpr std::size_t StatusBytes = 31;
constexpr std::size_t MagicLength = sizeof RecordingMagic - 1;

// A payload longer than this is no record: the writer refuses it, the
// reader takes its length for damage.
constexpr std::uint64_t MaxPayload = 1u << 16;
// Sync, tag and the longest varint of a length.
constexpr std::size_t MaxHeader = 2 + 10;

// The CRC-16 (CCITT, polynomial 0x1021) a byte at a time.
constexpr std::array<std::uint16_t, 256> CrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        auto crc = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}();

// The longest payload each kind of record can have; a length beyond it is
// damage. A key's is exactly 8.
std::uint64_t MaxPayloadOf(char tag) {
    switch (tag) {
        case 'K': return 8;
        case 'c': return 10;           // the time alone
        case 's': return 10 + 4 + 31;  // the time, the mask, the changed bytes
        case 'S':
        case 'C': return 10 + 255;     // the time and a datagram
        default: return MaxPayload;
    }
}

bool IsKnownTag(char tag) {
    switch (tag) {
        case 'K':
        case 'S':
        case 's':
        case 'C':
        case 'c':
        case 'O':
        case 'L':
        case 'A':
        case 'E':
        case 'P':
        case 'W':
        case 'G': return true;
        default: return false;
    }
}

void PutVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

bool GetVarint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p >= end) return false;
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

std::uint64_t ZigZag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t UnZigZag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

void Frame(std::string& out, char tag, const std::string& payload) {
    if (payload.size() > MaxPayload)
        throw RangeError("a record of " + std::to_string(payload.size()) + " bytes is longer than a recording takes (" +
                         std::to_string(MaxPayload) + ")");
    std::string body;
    body += tag;
    PutVarint(body, payload.size());
    body += payload;
    const std::uint16_t crc = RecordCrc16(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    out += static_cast<char>(Sync);
    out += body;
    out += static_cast<char>(crc & 0xFF);
    out += static_cast<char>(crc >> 8);
}

}  // namespace

std::uint16_t RecordCrc16(const std::uint8_t* Bytes, std::size_t Length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < Length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ CrcTable[((crc >> 8) ^ Bytes[i]) & 0xFF]);
    return crc;
}

std::int64_t UtcMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void TRecordingWriter::Start(const std::string& Path) {
    Stop();
    path_ = Path;
}

void TRecordingWriter::Stop() {
    file_.reset();
    path_.clear();
    size_ = 0;
    keyDue_ = true;
    sinceKey_ = 0;
    lastStatus_.clear();
    lastCommand_.clear();
}

void TRecordingWriter::Key(std::int64_t TimeUs, std::string& out) {
    std::string payload;
    for (int i = 0; i < 8; ++i) payload += static_cast<char>((static_cast<std::uint64_t>(TimeUs) >> (8 * i)) & 0xFF);
    Frame(out, 'K', payload);
    lastTime_ = TimeUs;
    sinceKey_ = 0;
    keyDue_ = false;
    lastStatus_.clear();
    lastCommand_.clear();
}

void TRecordingWriter::Write(RecordKind Kind, std::int64_t TimeUs, std::string_view Text) {
    Write(Kind, TimeUs,
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()));
}

void TRecordingWriter::Write(RecordKind Kind, std::int64_t TimeUs, std::span<const std::uint8_t> Bytes) {
    if (path_.empty()) return;
    std::string out;
    if (keyDue_ || sinceKey_ >= RecordsPerKey) Key(TimeUs, out);
    std::string payload;
    PutVarint(payload, ZigZag(TimeUs - lastTime_));
    char tag = static_cast<char>(Kind);
    const std::vector<std::uint8_t> bytes(Bytes.begin(), Bytes.end());
    if (Kind == RecordKind::Status && bytes.size() == StatusBytes && lastStatus_.size() == StatusBytes) {
        std::uint32_t mask = 0;
        std::string changed;
        for (std::size_t i = 0; i < StatusBytes; ++i)
            if (bytes[i] != lastStatus_[i]) {
                mask |= 1u << i;
                changed += static_cast<char>(bytes[i]);
            }
        if (changed.size() + 4 < StatusBytes) {
            tag = 's';
            for (int i = 0; i < 4; ++i) payload += static_cast<char>((mask >> (8 * i)) & 0xFF);
            payload += changed;
        }
    } else if (Kind == RecordKind::Command && !lastCommand_.empty() && bytes == lastCommand_) {
        tag = 'c';
    }
    if (tag == static_cast<char>(Kind)) payload.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    Frame(out, tag, payload);
    try {
        Append(out);
    } catch (...) {
        // Whatever failed, the next record that gets in starts with a key.
        keyDue_ = true;
        throw;
    }
    lastTime_ = TimeUs;
    ++sinceKey_;
    if (Kind == RecordKind::Status) lastStatus_ = bytes;
    if (Kind == RecordKind::Command) lastCommand_ = bytes;
}

bool TRecordingWriter::Lost() {
    if (!file_) return false;
    struct stat open {}, named {};
    const bool gone = ::fstat(file_->Get(), &open) != 0 || open.st_nlink == 0 ||
                      ::lstat(path_.c_str(), &named) != 0 || named.st_dev != open.st_dev ||
                      named.st_ino != open.st_ino;
    if (!gone) return false;
    file_.reset();
    keyDue_ = true;
    return true;
}

void TRecordingWriter::Append(const std::string& record) {
    if (!file_) {
        // Never through a link planted under the recording's name.
        auto fd = std::make_unique<FileDescriptor>(OpenRegularFile(path_, O_RDWR | O_APPEND | O_CREAT));
        struct stat st {};
        if (::fstat(fd->Get(), &st) != 0) throw InOutError(errno, "cannot open " + path_);
        if (st.st_size == 0) {
            try {
                WriteAll(fd->Get(), std::string_view(RecordingMagic, MagicLength), path_);
            } catch (const WriteFailure&) {
                (void)::ftruncate(fd->Get(), 0);
                throw;
            }
        } else {
            char head[MagicLength] = {};
            if (::pread(fd->Get(), head, MagicLength, 0) != static_cast<ssize_t>(MagicLength) ||
                std::memcmp(head, RecordingMagic, MagicLength) != 0)
                throw InOutError(EINVAL, "cannot append to " + path_ + ": it is no recording");
        }
        file_ = std::move(fd);
        size_ = static_cast<std::uint64_t>(st.st_size == 0 ? MagicLength : st.st_size);
    }
    try {
        WriteAll(file_->Get(), record, path_);
    } catch (const WriteFailure& e) {
        // Whole or not at all; the next record starts with a key again.
        if (e.Written() > 0) (void)::ftruncate(file_->Get(), static_cast<off_t>(size_));
        keyDue_ = true;
        throw;
    }
    size_ += record.size();
}
struct TRecordingReader::Frame {
    bool Good = false;  // a whole record with a good CRC starts here
    char Tag = 0;
    std::size_t Header = 0;  // sync, tag and length
    std::size_t Length = 0;  // payload
    std::size_t Total = 0;   // the whole record with its CRC
};

TRecordingReader::TRecordingReader(const std::string& Path)
    : path_(Path), file_(OpenRegularFile(Path, O_RDONLY)) {
    struct stat st {};
    if (::fstat(file_.Get(), &st) != 0) throw InOutError(errno, "cannot read " + Path);
    bounds_.EarliestUs = RecordedTimeFloorUs;
    // A year after the later of the file's last change and now: a file whose
    // modification time was set back (an archive's fixed stamp) still reads.
    const std::int64_t changedUs = static_cast<std::int64_t>(st.st_mtime) * 1'000'000;
    bounds_.LatestUs = std::max({changedUs, UtcMicroseconds(), RecordedTimeFloorUs}) + RecordedTimeAheadUs;
    if (!Fill(MagicLength) || std::memcmp(buf_.data(), RecordingMagic, MagicLength) != 0)
        throw InOutError(EINVAL, Path + " is no recording (it does not start with VTREC1)");
    pos_ = MagicLength;
}

bool TRecordingReader::ReadMore(std::size_t need) {
    constexpr std::size_t Chunk = 1u << 16;
    while (buf_.size() - pos_ < need && !eof_) {
        if (pos_ >= Chunk) {  // what has been read goes; offsets stay right through base_
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
            base_ += pos_;
            pos_ = 0;
        }
        const std::size_t old = buf_.size();
        buf_.resize(old + Chunk);
        const ssize_t n = ::read(file_.Get(), buf_.data() + old, Chunk);
        if (n < 0) {
            const int code = errno;
            buf_.resize(old);
            if (code == EINTR) continue;
            throw InOutError(code, "cannot read " + path_);
        }
        buf_.resize(old + static_cast<std::size_t>(n));
        if (n == 0) eof_ = true;
    }
    return buf_.size() - pos_ >= need;
}

// Whether a whole record with a good CRC starts at pos_ (whose byte is there).
TRecordingReader::Frame TRecordingReader::Parse() {
    Frame f;
    if (buf_[pos_] != Sync) return f;
    Fill(MaxHeader);
    const std::uint8_t* start = buf_.data() + pos_;
    const std::uint8_t* end = buf_.data() + buf_.size();
    if (end - start < 2) return f;
    const char tag = static_cast<char>(start[1]);
    const std::uint8_t* p = start + 2;
    std::uint64_t length = 0;
    if (!GetVarint(p, end, length) || length > MaxPayloadOf(tag)) return f;
    f.Tag = tag;
    f.Header = static_cast<std::size_t>(p - start);
    f.Length = static_cast<std::size_t>(length);
    f.Total = f.Header + f.Length + 2;
    if (!Fill(f.Total)) return f;  // it runs past the end of the file
    const std::uint8_t* body = buf_.data() + pos_ + 1;  // Fill may have moved the bytes
    const std::size_t bodyLength = f.Total - 3;
    const auto crc = static_cast<std::uint16_t>(body[bodyLength] | (body[bodyLength + 1] << 8));
    f.Good = RecordCrc16(body, bodyLength) == crc;
    return f;
}

void TRecordingReader::BeginStretch(std::uint64_t At) {
    synced_ = false;
    if (inStretch_) return;
    inStretch_ = true;
    open_ = SkippedStretch{};
    open_.Offset = At;
    open_.FromUs = time_;
    intactCommands_ = 0;
}

void TRecordingReader::EndStretch(std::uint64_t At, std::int64_t KeyUs, bool AtEnd) {
    inStretch_ = false;
    open_.Bytes = At - open_.Offset;
    open_.ToUs = AtEnd ? 0 : KeyUs;
    open_.AtEnd = AtEnd;
    std::int64_t lost = intactCommands_;
    open_.MostCycles = std::max(intactCommands_, static_cast<std::int64_t>(open_.Bytes / FewestCycleBytes));
    if (!AtEnd && open_.FromUs != 0 && KeyUs > open_.FromUs) {
        // The cycles of the span, rounded to the nearest: each closed by a
        // command, of which the last good record may have been the first.
        const std::int64_t cycles = (KeyUs - open_.FromUs + RecordedCycleUs / 2) / RecordedCycleUs;
        lost = std::max(lost, cycles - (lastClosedCycle_ ? 1 : 0));
        // More than its bytes can hold: the rest was a pause (two recordings
        // joined, talking off between them), not lost cycles.
        if (lost > open_.MostCycles) {
            open_.PauseUs = (KeyUs - open_.FromUs) - open_.MostCycles * RecordedCycleUs;
            lost = open_.MostCycles;
        }
    }
    open_.LostCycles = lost;
    stretches_.push_back(open_);
    skippedBytes_ += open_.Bytes;
    lostCycles_ += lost;
    if (OnSkipped) OnSkipped(stretches_.back());
}

bool TRecordingReader::Next(RecordedItem& Item) {
    for (;;) {
        if (!Fill(1)) {
            if (inStretch_) EndStretch(base_ + pos_, 0, true);
            return false;
        }
        const std::uint64_t at = base_ + pos_;
        const Frame f = Parse();
        if (!f.Good) {  // no record starts here: look on from the next byte
            BeginStretch(at);
            ++pos_;
            continue;
        }
        const std::uint8_t* payload = buf_.data() + pos_ + f.Header;
        if (f.Tag == 'K') {
            std::uint64_t t = 0;
            for (std::size_t i = 0; i < std::min<std::size_t>(f.Length, 8); ++i) t |= static_cast<std::uint64_t>(payload[i]) << (8 * i);
            const auto keyUs = static_cast<std::int64_t>(t);
            pos_ += f.Total;
            if (f.Length != 8 || !bounds_.Holds(keyUs)) {  // a time that cannot be right: damage
                BeginStretch(at);
                continue;
            }
            if (inStretch_) EndStretch(at, keyUs, false);
            synced_ = true;
            time_ = keyUs;
            lastClosedCycle_ = false;
            lastStatus_.clear();
            lastCommand_.clear();
            continue;
        }
        if (!synced_) {
            // Inside a damaged stretch (or before the first key): a good
            // record of a kind the writer makes is passed whole, so that no
            // bytes of its payload pass for a key; a command among them is a
            // cycle certainly lost.
            BeginStretch(at);
            if (IsKnownTag(f.Tag) && f.Length <= 1024) {
                if (f.Tag == 'C' || f.Tag == 'c') ++intactCommands_;
                pos_ += f.Total;
            } else {
                ++pos_;
            }
            continue;
        }
        const Outcome outcome = Take(f, Item);
        if (outcome == Outcome::Damage) {
            BeginStretch(at);
            if (f.Tag == 'C' || f.Tag == 'c') ++intactCommands_;
        }
        pos_ += f.Total;
        if (outcome != Outcome::Taken) continue;
        Item.Offset = at;
        return true;
    }
}

// Decodes the record at pos_ (whole, its CRC good) into Item: Taken; a kind
// this reader does not know is Passed (its time still counts); a record the
// writer cannot have written (no time, a time that cannot be right, changes
// without the status they change, a repeated command without one before) is
// Damage, and nothing of it is kept.
TRecordingReader::Outcome TRecordingReader::Take(const Frame& F, RecordedItem& Item) {
    const std::uint8_t* payload = buf_.data() + pos_ + F.Header;
    const std::uint8_t* payloadEnd = payload + F.Length;
    std::uint64_t zigzag = 0;
    const std::uint8_t* q = payload;
    if (!GetVarint(q, payloadEnd, zigzag)) return Outcome::Damage;
    const std::int64_t dt = UnZigZag(zigzag);
    const std::int64_t span = bounds_.LatestUs - bounds_.EarliestUs;
    if (dt > span || dt < -span || !bounds_.Holds(time_ + dt)) return Outcome::Damage;
    const std::int64_t t = time_ + dt;
    const auto n = static_cast<std::size_t>(payloadEnd - q);
    RecordKind kind = RecordKind::Status;
    switch (F.Tag) {
        case 'S':
            lastStatus_.assign(q, payloadEnd);
            Item.Bytes = lastStatus_;
            break;
        case 's': {
            if (lastStatus_.size() != StatusBytes || n < 4) return Outcome::Damage;
            std::uint32_t mask = 0;
            for (int i = 0; i < 4; ++i) mask |= static_cast<std::uint32_t>(q[i]) << (8 * i);
            if ((mask >> StatusBytes) != 0 || static_cast<std::size_t>(std::popcount(mask)) != n - 4) return Outcome::Damage;
            const std::uint8_t* changed = q + 4;
            // The changed bytes in the order of their bits, lowest first.
            for (std::uint32_t m = mask; m != 0; m &= m - 1)
                lastStatus_[static_cast<std::size_t>(std::countr_zero(m))] = *changed++;
            Item.Bytes = lastStatus_;
            break;
        }
        case 'C':
            kind = RecordKind::Command;
            lastCommand_.assign(q, payloadEnd);
            Item.Bytes = lastCommand_;
            break;
        case 'c':
            if (lastCommand_.empty() || n != 0) return Outcome::Damage;
            kind = RecordKind::Command;
            Item.Bytes = lastCommand_;
            break;
        case 'O':
        case 'L':
        case 'A':
        case 'E':
        case 'P':
        case 'W':
        case 'G':
            kind = static_cast<RecordKind>(F.Tag);
            Item.Bytes.assign(q, payloadEnd);
            break;
        default:  // a kind this reader does not know: passed, its time kept
            time_ = t;
            return Outcome::Passed;
    }
    time_ = t;
    lastClosedCycle_ = kind == RecordKind::Command;
    Item.Kind = kind;
    Item.TimeUs = t;
    return Outcome::Taken;
}

}  // namespace vantorel
