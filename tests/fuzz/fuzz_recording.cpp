// The recording reader on any bytes after the magic line: it ends, raises
// nothing but InOutError, and what it says holds together: every record it
// returns lies outside the stretches it reports, in the file's order, with a
// time it takes as possible; the stretches lie in order inside the file and
// add up to its totals.
#include "records/u_errors.h"
#include "records/u_recording.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace vantorel;

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz.rec", MFD_CLOEXEC);
    if (fd < 0) return 0;
    const std::size_t magic = std::strlen(RecordingMagic);
    const std::string bytes = std::string(RecordingMagic) + std::string(reinterpret_cast<const char*>(data), size);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::close(fd);
        return 0;
    }
    try {
        TRecordingReader reader("/proc/self/fd/" + std::to_string(fd));
        std::uint64_t stretchesSeen = 0, lastOffset = 0;
        bool first = true;
        reader.OnSkipped = [&](const SkippedStretch&) { ++stretchesSeen; };
        for (RecordedItem item; reader.Next(item);) {
            Check(first || item.Offset > lastOffset);
            Check(item.Offset >= magic && item.Offset < bytes.size());
            Check(reader.TimeBounds().Holds(item.TimeUs));
            for (const SkippedStretch& s : reader.Stretches()) Check(item.Offset >= s.Offset + s.Bytes);
            first = false;
            lastOffset = item.Offset;
        }
        Check(stretchesSeen == reader.Stretches().size());
        std::uint64_t end = magic, total = 0;
        std::int64_t lost = 0;
        for (const SkippedStretch& s : reader.Stretches()) {
            Check(s.Offset >= end && s.Bytes > 0 && s.Offset + s.Bytes <= bytes.size());
            Check(s.LostCycles >= 0);
            Check(s.AtEnd == (s.ToUs == 0) && (!s.AtEnd || s.Offset + s.Bytes == bytes.size()));
            end = s.Offset + s.Bytes;
            total += s.Bytes;
            lost += s.LostCycles;
        }
        Check(total == reader.SkippedBytes() && lost == reader.LostCycles());
    } catch (const InOutError&) {
    }
    ::close(fd);
    return 0;
}
