// Damaged copies of a real recording (150 s of the panel talking to bobsim,
// tests/data/talking-150s.rec): whatever the damage, what is read from the
// copy is exactly what is read from the whole file less the records inside
// the stretch the reader reports, and the stretch runs from the damaged
// record to the next good key record (or the end of the file), not a byte
// further.
#include "records/u_errors.h"
#include "records/u_recording.h"

#include "support/recording_bytes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

struct Reading {
    std::vector<RecordedItem> Items;
    std::vector<SkippedStretch> Stretches;
    std::vector<std::size_t> ItemsAtReport;  // items read when each stretch was reported
    std::uint64_t SkippedBytes = 0;
    std::int64_t LostCycles = 0;
};

Reading Read(const std::string& path) {
    Reading out;
    TRecordingReader r(path);
    r.OnSkipped = [&](const SkippedStretch& s) {
        out.Stretches.push_back(s);
        out.ItemsAtReport.push_back(out.Items.size());
    };
    for (RecordedItem item; r.Next(item);) out.Items.push_back(item);
    EXPECT_EQ(r.Stretches().size(), out.Stretches.size()) << "every stretch reported once";
    EXPECT_EQ(r.Skipped(), static_cast<int>(out.Stretches.size()));
    out.SkippedBytes = r.SkippedBytes();
    out.LostCycles = r.LostCycles();
    return out;
}

bool IsCommand(const RecordedItem& i) { return i.Kind == RecordKind::Command; }

// A place hit by damage: the record whose bytes were changed first (or the
// end of the file for bytes added there), and the first byte after the
// changed ones.
struct Hit {
    std::uint64_t Offset = 0;
    std::uint64_t End = 0;
};

class DamagedRecording : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        whole = ReadWholeFile(RECORDING_SAMPLE);
        ASSERT_GT(whole.size(), 30'000u);
        records = Walk(whole);
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].Tag == 'K') keys.push_back(i);
        ASSERT_GE(keys.size(), 5u) << "the sample has a key every 600 records";
        wholePath = dir + "/whole.rec";
        WriteWholeFile(wholePath, whole);
        undamaged = Read(wholePath);
        ASSERT_TRUE(undamaged.Stretches.empty());
        ASSERT_EQ(std::count_if(undamaged.Items.begin(), undamaged.Items.end(), IsCommand), 1501)
            << "the sample's 150 s of cycles";
    }

    // The index of the n-th record of kind `tag` after record `from`.
    std::size_t After(std::size_t from, const std::string& tags, int n = 1) const {
        for (std::size_t i = from + 1; i < records.size(); ++i)
            if (tags.find(records[i].Tag) != std::string::npos && --n == 0) return i;
        ADD_FAILURE() << "no such record";
        return from;
    }
    Hit At(std::size_t record, std::uint64_t end = 0) const {
        return {records[record].Offset, end ? end : records[record].Offset + 1};
    }

    // The stretch a hit must give: from its record to the first key that
    // starts at or after the damage's end, or to the end of the file.
    struct Expected {
        std::uint64_t Offset, End;
        std::int64_t FromUs, ToUs;
        bool AtEnd;
    };
    Expected Expect(const Hit& h, std::uint64_t size) const {
        Expected e{h.Offset, size, 0, 0, true};
        for (const std::size_t k : keys)
            if (records[k].Offset >= h.End && records[k].Offset + records[k].Total <= size) {
                e.End = records[k].Offset;
                e.ToUs = records[k].KeyUs;
                e.AtEnd = false;
                break;
            }
        // The last good time before it: of the last record or key there.
        std::uint64_t lastAt = 0;
        for (const RecordedItem& i : undamaged.Items)
            if (i.Offset < h.Offset && i.Offset >= lastAt) {
                lastAt = i.Offset;
                e.FromUs = i.TimeUs;
            }
        for (const std::size_t k : keys)
            if (records[k].Offset < h.Offset && records[k].Offset >= lastAt) {
                lastAt = records[k].Offset;
                e.FromUs = records[k].KeyUs;
            }
        return e;
    }

    // Sets the time of key `k` in `b`, with a good CRC.
    void SetKeyTime(std::string& b, std::size_t k, std::int64_t us) const {
        const std::string key = Record('K', Le64(us));
        ASSERT_EQ(key.size(), records[k].Total);
        b.replace(records[k].Offset, key.size(), key);
    }

    std::string whole, wholePath;
    std::vector<Framed> records;
    std::vector<std::size_t> keys;
    Reading undamaged;
};

TEST_F(DamagedRecording, EveryDamageLosesExactlyUpToTheNextKeyAndIsReportedWithItsPlace) {
    constexpr std::int64_t In1972 = 93'815'940'000'000;  // 1972-12-21 19:59 UTC
    constexpr std::int64_t ThreeYears = 3 * 365LL * 86'400'000'000;
    struct Case {
        const char* what;
        // Damages the copy and says where; no hits: nothing is lost.
        std::function<std::vector<Hit>(std::string&)> damage;
    };
    const Case cases[] = {
        {"a status record's first byte set to 0",
         [&](std::string& b) {
             const std::size_t r = After(keys[1], "s", 100);
             b[records[r].Offset] = 0;
             return std::vector{At(r)};
         }},
        {"a command record's first byte flipped",
         [&](std::string& b) {
             const std::size_t r = After(keys[2], "c", 50);
             b[records[r].Offset] = static_cast<char>(Byte(b, records[r].Offset) ^ 0xFF);
             return std::vector{At(r)};
         }},
        {"4096 zero bytes from a status record, over a key",
         [&](std::string& b) {
             const std::size_t r = After(keys[3] - 250, "s");
             EXPECT_LT(records[r].Offset + 4096, records[keys[4]].Offset);
             EXPECT_GT(records[r].Offset + 4096, records[keys[3]].Offset) << "the key inside is lost too";
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(records[r].Offset), 4096, '\0');
             return std::vector{At(r, records[r].Offset + 4096)};
         }},
        {"the first record after a key zeroed",
         [&](std::string& b) {
             const std::size_t r = keys[2] + 1;
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(records[r].Offset), records[r].Total, '\0');
             return std::vector{At(r, records[r].Offset + records[r].Total)};
         }},
        {"a status record's length claiming 1 MiB",
         [&](std::string& b) {
             const std::size_t r = After(keys[3], "s", 40);
             b.replace(records[r].Offset + 2, 3, Varint(1u << 20));
             return std::vector{At(r, records[r].Offset + 5)};
         }},
        {"an operator line's length running past the end, a key after it",
         [&](std::string& b) {
             const std::size_t r = After(0, "L");
             EXPECT_LT(records[r].Offset, records[keys[1]].Offset);
             const std::string length = Varint(60'000);
             EXPECT_GT(records[r].Offset + 60'000, b.size());
             b.replace(records[r].Offset + 2, length.size(), length);
             return std::vector{At(r, records[r].Offset + 2 + length.size())};
         }},
        {"a status length running past the end, no key after it",
         [&](std::string& b) {
             const std::size_t r = After(keys.back(), "S");
             const std::string length = Varint(200);
             EXPECT_GT(records[r].Offset + 200, b.size());
             b.replace(records[r].Offset + 2, length.size(), length);
             return std::vector{At(r, records[r].Offset + 2 + length.size())};
         }},
        {"a flipped bit in a command's CRC",
         [&](std::string& b) {
             const std::size_t r = After(keys[2], "c", 300);
             const std::uint64_t crcAt = records[r].Offset + records[r].Total - 1;
             b[crcAt] = static_cast<char>(Byte(b, crcAt) ^ 0x10);
             return std::vector{At(r, crcAt + 1)};
         }},
        {"a flipped bit in a status's changed bytes",
         [&](std::string& b) {
             const std::size_t r = After(keys[1], "s", 7);
             const std::uint64_t at = records[r].Offset + records[r].Header + 2;
             b[at] = static_cast<char>(Byte(b, at) ^ 0x01);
             return std::vector{At(r, at + 1)};
         }},
        {"a key's time in 1972 with a good CRC",
         [&](std::string& b) {
             SetKeyTime(b, keys[2], In1972);
             return std::vector{At(keys[2], records[keys[2]].Offset + records[keys[2]].Total)};
         }},
        {"the first key's time in 1972 with a good CRC",
         [&](std::string& b) {
             SetKeyTime(b, keys[0], In1972);
             return std::vector{At(keys[0], records[keys[0]].Offset + records[keys[0]].Total)};
         }},
        {"a key's time three years ahead of the file",
         [&](std::string& b) {
             SetKeyTime(b, keys[3], records[keys[3]].KeyUs + ThreeYears);
             return std::vector{At(keys[3], records[keys[3]].Offset + records[keys[3]].Total)};
         }},
        {"a cut inside the last record",
         [&](std::string& b) {
             const std::size_t r = records.size() - 1;
             b.resize(b.size() - 3);
             return std::vector{At(r, b.size())};
         }},
        {"a cut inside a record in the middle",
         [&](std::string& b) {
             const std::size_t r = After(keys[2], "s", 10);
             b.resize(records[r].Offset + 4);
             return std::vector{At(r, b.size())};
         }},
        {"a cut between two records",
         [&](std::string& b) {
             b.resize(records[After(keys[2], "s", 10)].Offset);
             return std::vector<Hit>{};
         }},
        {"4096 zero bytes after the end",
         [&](std::string& b) {
             const Hit h{b.size(), b.size() + 4096};
             b.append(4096, '\0');
             return std::vector{h};
         }},
        {"two damaged stretches",
         [&](std::string& b) {
             const std::size_t r1 = After(keys[1], "c", 20), r2 = After(keys[3], "s", 20);
             b[records[r1].Offset] = 0;
             const std::uint64_t crcAt = records[r2].Offset + records[r2].Total - 2;
             b[crcAt] = static_cast<char>(Byte(b, crcAt) ^ 0x80);
             return std::vector{At(r1), At(r2, crcAt + 1)};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        const std::vector<Hit> hits = c.damage(bytes);
        if (HasFatalFailure()) return;
        const std::string path = dir + "/damaged.rec";
        WriteWholeFile(path, bytes);
        const Reading got = Read(path);

        // The stretches, where the damage lies: from the damaged record to
        // the next good key, and said once each, before the record after it.
        ASSERT_EQ(got.Stretches.size(), hits.size());
        std::uint64_t bytesSkipped = 0;
        std::int64_t cyclesLost = 0;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            SCOPED_TRACE("stretch " + std::to_string(i));
            const Expected e = Expect(hits[i], bytes.size());
            const SkippedStretch& s = got.Stretches[i];
            EXPECT_EQ(s.Offset, e.Offset);
            EXPECT_EQ(s.Offset + s.Bytes, e.End);
            EXPECT_EQ(s.AtEnd, e.AtEnd);
            EXPECT_EQ(s.FromUs, e.FromUs);
            EXPECT_EQ(s.ToUs, e.ToUs);
            bytesSkipped += s.Bytes;
            cyclesLost += s.LostCycles;
            std::size_t before = 0;
            for (const RecordedItem& item : got.Items) before += item.Offset < s.Offset;
            EXPECT_EQ(got.ItemsAtReport[i], before) << "reported before the record after it";

            // The cycles lost: each command of the whole file inside it.
            const auto lost = std::count_if(undamaged.Items.begin(), undamaged.Items.end(), [&](const RecordedItem& item) {
                return IsCommand(item) && item.Offset >= s.Offset && item.Offset < s.Offset + s.Bytes;
            });
            if (s.FromUs != 0 && !s.AtEnd) {
                // Measured by the time between: exact at the sample's steady
                // pace of one cycle in 100 ms.
                EXPECT_EQ(s.LostCycles, lost);
            } else {  // no time to measure by: the intact commands, a certain count
                EXPECT_LE(s.LostCycles, lost);
                EXPECT_GE(s.LostCycles, lost - 1);
            }
        }
        EXPECT_EQ(got.SkippedBytes, bytesSkipped);
        EXPECT_EQ(got.LostCycles, cyclesLost);

        // Exactly the whole file's records less those inside the stretches
        // (and those a cut took away): nothing invented, nothing else lost.
        std::vector<RecordedItem> want;
        for (const RecordedItem& item : undamaged.Items) {
            const bool inside = std::any_of(got.Stretches.begin(), got.Stretches.end(), [&](const SkippedStretch& s) {
                return item.Offset >= s.Offset && item.Offset < s.Offset + s.Bytes;
            });
            if (!inside && item.Offset < bytes.size()) want.push_back(item);
        }
        ASSERT_EQ(got.Items.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got.Items[i].Offset, want[i].Offset) << "record " << i;
            EXPECT_EQ(got.Items[i].Kind, want[i].Kind) << "record " << i;
            EXPECT_EQ(got.Items[i].TimeUs, want[i].TimeUs) << "record " << i;
            EXPECT_EQ(got.Items[i].Bytes, want[i].Bytes) << "record " << i;
        }
    }
}

// The times are judged against the file's modification time or the present,
// whichever is later: a copy whose modification time was set back (an
// archive's fixed stamp) reads whole.
TEST_F(DamagedRecording, ACopyWithItsModificationTimeSetBackReadsWhole) {
    const std::string path = dir + "/stamped.rec";
    WriteWholeFile(path, whole);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10));
    const Reading got = Read(path);
    EXPECT_TRUE(got.Stretches.empty());
    ASSERT_EQ(got.Items.size(), undamaged.Items.size());
    EXPECT_EQ(got.Items.back().TimeUs, undamaged.Items.back().TimeUs);
}

// Records with good CRCs that the writer cannot have written are damage too:
// the reader takes nothing of them and waits for the next key. A record of
// a kind it does not know is passed, its time kept.
class CraftedRecording : public InTempFolder {};

TEST_F(CraftedRecording, RecordsTheWriterCannotHaveWrittenAreDamage) {
    constexpr std::int64_t T0 = 1'693'821'600'000'000;  // 2023-09-04 10:00 UTC
    const std::string status(31, '\x07');
    const std::string command(30, '\x01');
    const auto timed = [](std::int64_t dt, const std::string& rest) {
        return Varint((static_cast<std::uint64_t>(dt) << 1) ^ static_cast<std::uint64_t>(dt >> 63)) + rest;
    };
    const std::string key = Record('K', Le64(T0));
    const std::string good = Record('S', timed(1'000, status)) + Record('C', timed(2'000, command));
    const std::string next = Record('L', timed(1'000, "** next"));
    const std::string laterKey = Record('K', Le64(T0 + 1'000'000));
    const std::string after = Record('S', timed(1'000, status));
    const auto bytes = [](const char* b, std::size_t n) { return std::string(b, n); };
    struct Case {
        const char* what;
        std::string bad;  // after `good`; then `next` and the later key
        bool damage;
    };
    const Case cases[] = {
        {"changes to a status before any whole one", key + Record('s', timed(100'000, bytes("\x01\0\0\0\x09", 5))), true},
        {"a repeated command before any whole one", key + Record('c', timed(100'000, "")), true},
        {"a repeated command with bytes", Record('c', timed(100'000, "x")), true},
        {"changes whose mask names more bytes than follow", Record('s', timed(100'000, bytes("\x03\0\0\0\x09", 5))), true},
        {"changes to a 32nd byte", Record('s', timed(100'000, bytes("\0\0\0\x80\x09", 5))), true},
        {"a time fifty years on", Record('S', timed(50 * 365LL * 86'400'000'000, status)), true},
        {"a time before 2000", Record('S', timed(-30 * 365LL * 86'400'000'000, status)), true},
        {"a payload without its time", Record('L', "\xFF\xFF"), true},
        {"a key of seven bytes", Record('K', Le64(T0).substr(0, 7)), true},
        {"a record of a kind this reader does not know", Record('Z', timed(5'000, "new")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/crafted.rec";
        const std::string head = std::string(RecordingMagic) + key + good;
        WriteWholeFile(path, head + c.bad + next + laterKey + after);
        std::vector<SkippedStretch> stretches;
        std::vector<RecordedItem> items;
        TRecordingReader r(path);
        r.OnSkipped = [&](const SkippedStretch& s) { stretches.push_back(s); };
        for (RecordedItem item; r.Next(item);) items.push_back(item);
        // The two before, the line after when nothing is damaged, and the
        // status after the later key; nothing of the bad record.
        ASSERT_EQ(items.size(), c.damage ? 3u : 4u);
        EXPECT_EQ(items[0].TimeUs, T0 + 1'000);
        EXPECT_EQ(items[1].TimeUs, T0 + 3'000);
        EXPECT_EQ(items.back().TimeUs, T0 + 1'001'000);
        EXPECT_EQ(items.back().Offset, head.size() + c.bad.size() + next.size() + laterKey.size());
        if (!c.damage) {
            EXPECT_TRUE(stretches.empty());
            EXPECT_EQ(items[2].Kind, RecordKind::LogLine);
            EXPECT_EQ(items[2].TimeUs, T0 + 3'000 + 5'000 + 1'000) << "the unknown record's time counts";
            continue;
        }
        const bool afterKey = c.bad.rfind(key, 0) == 0;
        ASSERT_EQ(stretches.size(), 1u);
        EXPECT_EQ(stretches[0].Offset, head.size() + (afterKey ? key.size() : 0));
        EXPECT_EQ(stretches[0].Offset + stretches[0].Bytes, head.size() + c.bad.size() + next.size());
        EXPECT_EQ(stretches[0].FromUs, afterKey ? T0 : T0 + 3'000);
        EXPECT_EQ(stretches[0].ToUs, T0 + 1'000'000);
        EXPECT_FALSE(stretches[0].AtEnd);
    }
}

// A key record hidden inside an intact operator line does not end a damaged
// stretch: the line is passed whole.
TEST_F(CraftedRecording, AKeyInsideAnOperatorLineIsNoKey) {
    constexpr std::int64_t T0 = 1'693'821'600'000'000;
    const std::string key = Record('K', Le64(T0));
    const std::string forgedKey = Record('K', Le64(T0 + 500'000));
    const std::string forged = forgedKey + Record('L', std::string("\x02", 1) + "** forged");
    const std::string line = Record('L', std::string("\x02", 1) + forged);
    const std::string laterKey = Record('K', Le64(T0 + 1'000'000));
    const std::string after = Record('L', std::string("\x02", 1) + "** after");
    const std::string path = dir + "/forged.rec";
    // A zeroed byte where a record starts, then the line with the forged key.
    WriteWholeFile(path, std::string(RecordingMagic) + key + std::string(1, '\0') + line + laterKey + after);
    TRecordingReader r(path);
    std::vector<std::string> lines;
    for (RecordedItem item; r.Next(item);) lines.emplace_back(item.Bytes.begin(), item.Bytes.end());
    EXPECT_EQ(lines, std::vector<std::string>{"** after"});
    ASSERT_EQ(r.Stretches().size(), 1u);
    EXPECT_EQ(r.Stretches()[0].ToUs, T0 + 1'000'000);
}

}  // namespace
