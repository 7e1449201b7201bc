#include "u_recording.h"

#include "u_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// The file: the magic line "VTREC1\n", then records
//   0xA5, tag, payload length (varint), payload, CRC-16 of tag..payload
// Tags: 'K' key (payload: time, 8 bytes little-endian), and for every record
// kind a payload that starts with the time since the previous record
// (zigzag varint, microseconds):
//   'S' status datagram whole, 's' status as the bytes changed since the
//   previous one (a 4-byte mask, then those bytes), 'C' command whole,
//   'c' the same command as the previous one, 'O' settings, 'L' a data-log
//   line, 'A' the analysis snapshot.
// A key record comes first in a file and at least every RecordsPerKey
// records; after it the first status and command are whole.
namespace {

constexpr std::uint8_t Sync = 0xA5;
constexpr std::size_t StatusBytes = 31;
constexpr std::size_t MagicLength = sizeof RecordingMagic - 1;

std::uint16_t Crc16(const std::uint8_t* p, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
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
    std::string body;
    body += tag;
    PutVarint(body, payload.size());
    body += payload;
    const std::uint16_t crc = Crc16(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    out += static_cast<char>(Sync);
    out += body;
    out += static_cast<char>(crc & 0xFF);
    out += static_cast<char>(crc >> 8);
}

}  // namespace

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
    Append(out);
    lastTime_ = TimeUs;
    ++sinceKey_;
    if (Kind == RecordKind::Status) lastStatus_ = bytes;
    if (Kind == RecordKind::Command) lastCommand_ = bytes;
}

void TRecordingWriter::Append(const std::string& record) {
    if (!file_) {
        auto fd = std::make_unique<FileDescriptor>(OpenRegularFile(path_, O_RDWR | O_APPEND | O_CREAT));
        struct stat st {};
        if (::fstat(fd->Get(), &st) != 0) throw InOutError(errno, "cannot open " + path_);
        if (st.st_size == 0) {
            if (::write(fd->Get(), RecordingMagic, MagicLength) != static_cast<ssize_t>(MagicLength)) {
                const int code = errno ? errno : EIO;
                (void)::ftruncate(fd->Get(), 0);
                throw InOutError(code, "cannot write " + path_);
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
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(file_->Get(), record.data() + done, record.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            // Whole or not at all; the next record starts with a key again.
            if (done > 0) (void)::ftruncate(file_->Get(), static_cast<off_t>(size_));
            keyDue_ = true;
            throw InOutError(code, "cannot write " + path_);
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += record.size();
}

TRecordingReader::TRecordingReader(const std::string& Path)
    : path_(Path), file_(OpenRegularFile(Path, O_RDONLY)) {
    if (!Fill(MagicLength) || std::memcmp(buf_.data(), RecordingMagic, MagicLength) != 0)
        throw InOutError(EINVAL, Path + " is no recording (it does not start with VTREC1)");
    pos_ = MagicLength;
}

bool TRecordingReader::Fill(std::size_t need) {
    while (buf_.size() - pos_ < need && !eof_) {
        if (pos_ > (1u << 16)) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
            pos_ = 0;
        }
        const std::size_t old = buf_.size();
        buf_.resize(old + (1u << 16));
        const ssize_t n = ::read(file_.Get(), buf_.data() + old, 1u << 16);
        if (n < 0 && errno == EINTR) {
            buf_.resize(old);
            continue;
        }
        if (n < 0) throw InOutError(errno, "cannot read " + path_);
        buf_.resize(old + static_cast<std::size_t>(n));
        if (n == 0) eof_ = true;
    }
    return buf_.size() - pos_ >= need;
}

bool TRecordingReader::Next(RecordedItem& Item) {
    for (;;) {
        if (!Fill(1)) return false;
        if (buf_[pos_] != Sync) {  // damage: look for the next record
            ++pos_;
            continue;
        }
        Fill(16);
        const std::uint8_t* start = buf_.data() + pos_ + 1;
        const std::uint8_t* end = buf_.data() + buf_.size();
        const std::uint8_t* p = start + 1;
        std::uint64_t length = 0;
        if (start >= end || !GetVarint(p, end, length) || length > (1u << 20)) {
            if (eof_ && buf_.size() - pos_ < 16) {  // a torn end
                ++skipped_;
                return false;
            }
            ++skipped_;
            synced_ = false;
            ++pos_;
            continue;
        }
        const std::size_t header = static_cast<std::size_t>(p - (buf_.data() + pos_));
        const std::size_t total = header + static_cast<std::size_t>(length) + 2;
        if (!Fill(total)) {  // the file ends inside the record: torn by a crash
            ++skipped_;
            return false;
        }
        const std::uint8_t* body = buf_.data() + pos_ + 1;
        const std::size_t bodyLength = total - 3;
        const std::uint16_t crc = static_cast<std::uint16_t>(body[bodyLength] | (body[bodyLength + 1] << 8));
        if (Crc16(body, bodyLength) != crc) {
            ++skipped_;
            synced_ = false;
            ++pos_;
            continue;
        }
        const char tag = static_cast<char>(body[0]);
        const std::uint8_t* payload = buf_.data() + pos_ + header;
        const std::uint8_t* payloadEnd = payload + length;
        pos_ += total;

        if (tag == 'K') {
            if (length != 8) continue;
            std::uint64_t t = 0;
            for (int i = 0; i < 8; ++i) t |= static_cast<std::uint64_t>(payload[i]) << (8 * i);
            time_ = static_cast<std::int64_t>(t);
            synced_ = true;
            lastStatus_.clear();
            lastCommand_.clear();
            continue;
        }
        if (!synced_) continue;  // what follows damage waits for a key
        std::uint64_t dt = 0;
        const std::uint8_t* q = payload;
        if (!GetVarint(q, payloadEnd, dt)) continue;
        time_ += UnZigZag(dt);
        Item.TimeUs = time_;
        Item.Bytes.assign(q, payloadEnd);
        switch (tag) {
            case 'S':
                Item.Kind = RecordKind::Status;
                lastStatus_ = Item.Bytes;
                return true;
            case 's': {
                if (lastStatus_.size() != StatusBytes || Item.Bytes.size() < 4) continue;
                std::uint32_t mask = 0;
                for (int i = 0; i < 4; ++i) mask |= static_cast<std::uint32_t>(Item.Bytes[i]) << (8 * i);
                std::vector<std::uint8_t> bytes = lastStatus_;
                std::size_t k = 4;
                for (std::size_t i = 0; i < StatusBytes; ++i)
                    if (mask & (1u << i)) {
                        if (k >= Item.Bytes.size()) break;
                        bytes[i] = Item.Bytes[k++];
                    }
                Item.Kind = RecordKind::Status;
                Item.Bytes = bytes;
                lastStatus_ = bytes;
                return true;
            }
            case 'C':
                Item.Kind = RecordKind::Command;
                lastCommand_ = Item.Bytes;
                return true;
            case 'c':
                if (lastCommand_.empty()) continue;
                Item.Kind = RecordKind::Command;
                Item.Bytes = lastCommand_;
                return true;
            case 'O': Item.Kind = RecordKind::Settings; return true;
            case 'L': Item.Kind = RecordKind::LogLine; return true;
            case 'A': Item.Kind = RecordKind::Snapshot; return true;
            default: continue;  // a kind this reader does not know
        }
    }
}
