// The recording file: what goes in comes out, compactly; a torn or damaged
// record is skipped, never fatal.
#include "records/u_errors.h"
#include "records/u_recording.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Status(int k) {
    // A status datagram as a swing makes it: the Hall bytes move every
    // sample, a pass now and then, the rest stays.
    std::vector<std::uint8_t> d(31, 0);
    d[0] = 30;
    d[1] = 107;
    d[3] = k % 20 == 0 ? 13 : 12;
    d[5] = static_cast<std::uint8_t>(k / 20);
    d[11] = 230;
    d[14] = 180;
    const double x = std::sin(k * 0.157), y = std::cos(k * 0.157) * 0.05;
    d[18] = static_cast<std::uint8_t>(128 + 100 * y);
    d[19] = static_cast<std::uint8_t>(128 - 100 * y);
    d[20] = static_cast<std::uint8_t>(128 + 100 * x);
    d[21] = static_cast<std::uint8_t>(128 - 100 * x);
    d[22] = 189;
    return d;
}

std::vector<std::uint8_t> Command(bool store) {
    std::vector<std::uint8_t> c(30, 0);
    c[1] = store ? 0x48 : 0x08;
    c[2] = 0x50;
    return c;
}

class RecordingTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        path = dir + "/run.rec";
    }

    // Writes `cycles` exchange cycles: a status and a command each, with an
    // operator's line and a settings record at the start.
    std::vector<RecordedItem> WriteRun(int cycles, std::int64_t t0 = 1'700'000'000'000'000) {
        TRecordingWriter w;
        w.Start(path);
        std::vector<RecordedItem> written;
        const auto put = [&](RecordKind kind, std::int64_t t, std::vector<std::uint8_t> bytes) {
            w.Write(kind, t, bytes);
            written.push_back({kind, t, std::move(bytes)});
        };
        put(RecordKind::Snapshot, t0, {1, 2, 3});
        put(RecordKind::Settings, t0, {9, 8, 7});
        const std::string line = "** Talk On";
        put(RecordKind::LogLine, t0 + 5, std::vector<std::uint8_t>(line.begin(), line.end()));
        for (int k = 0; k < cycles; ++k) {
            const std::int64_t t = t0 + std::int64_t{100'000} * k + 1'000 + (k % 7) * 13;
            put(RecordKind::Status, t, Status(k));
            put(RecordKind::Command, t + 200, Command(k == 0));
        }
        return written;
    }

    std::vector<RecordedItem> ReadAll(int* skipped = nullptr) {
        TRecordingReader r(path);
        std::vector<RecordedItem> items;
        for (RecordedItem item; r.Next(item);) items.push_back(item);
        if (skipped) *skipped = r.Skipped();
        return items;
    }

    static void ExpectSame(const std::vector<RecordedItem>& got, const std::vector<RecordedItem>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Kind, want[i].Kind) << "record " << i;
            EXPECT_EQ(got[i].TimeUs, want[i].TimeUs) << "record " << i;
            EXPECT_EQ(got[i].Bytes, want[i].Bytes) << "record " << i;
        }
    }

    std::string path;
};

TEST_F(RecordingTest, WhatGoesInComesOutInOrderWithItsTimes) {
    const auto written = WriteRun(2000);  // more than three keys' worth
    int skipped = -1;
    ExpectSame(ReadAll(&skipped), written);
    EXPECT_EQ(skipped, 0);
    // Datagrams of any length, an empty one too, and a clock that steps back.
    TRecordingWriter w;
    w.Start(path = dir + "/odd.rec");
    constexpr std::int64_t t0 = 1'693'821'600'000'000;  // 2023-09-04 10:00 UTC
    const std::vector<RecordedItem> odd = {
        {RecordKind::Status, t0 + 5'000'000, {}},
        {RecordKind::Status, t0 + 4'000'000, {30, 1, 2}},
        {RecordKind::Status, t0 + 4'100'000, std::vector<std::uint8_t>(31, 0xFF)},
        {RecordKind::Command, t0 + 4'100'001, std::vector<std::uint8_t>(30, 0)},
    };
    for (const auto& i : odd) w.Write(i.Kind, i.TimeUs, i.Bytes);
    ExpectSame(ReadAll(), odd);
}

TEST_F(RecordingTest, ADayOfTalkingTakesLessThan40MB) {
    // An hour of cycles; a day is 24 of them.
    constexpr int HourOfCycles = 36000;
    WriteRun(HourOfCycles);
    const auto perHour = fs::file_size(path);
    std::printf("recording: %ju bytes an hour, %.1f MB a day, %.1f bytes a cycle\n",
                static_cast<std::uintmax_t>(perHour), perHour * 24 / 1e6, static_cast<double>(perHour) / HourOfCycles);
    EXPECT_LT(perHour * 24, 40'000'000u);
}

TEST_F(RecordingTest, ATornEndIsSkipped) {
    const auto written = WriteRun(50);
    const auto size = fs::file_size(path);
    for (std::uintmax_t cut : {std::uintmax_t{1}, std::uintmax_t{2}, std::uintmax_t{4}}) {  // within the last record
        SCOPED_TRACE(cut);
        fs::copy_file(path, path + ".whole", fs::copy_options::overwrite_existing);
        fs::resize_file(path, size - cut);
        int skipped = 0;
        const auto got = ReadAll(&skipped);
        EXPECT_EQ(skipped, 1);
        ExpectSame(got, std::vector<RecordedItem>(written.begin(), written.end() - 1));
        fs::copy_file(path + ".whole", path, fs::copy_options::overwrite_existing);
    }
}

TEST_F(RecordingTest, ADamagedRecordIsSkippedAndReadingGoesOnFromTheNextKey) {
    const auto written = WriteRun(1500);
    {  // damage one byte in the middle of the first key's stretch
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3000);
        char c = 0;
        f.seekg(3000);
        f.get(c);
        f.seekp(3000);
        f.put(static_cast<char>(c ^ 0x5A));
    }
    int skipped = 0;
    const auto got = ReadAll(&skipped);
    EXPECT_GE(skipped, 1);
    // Everything read is as written, in order; what was lost lies between
    // the damage and the next key.
    ASSERT_GT(got.size(), written.size() / 2);
    EXPECT_LT(got.size(), written.size());
    std::size_t w = 0;
    for (const auto& item : got) {
        while (w < written.size() && (written[w].TimeUs != item.TimeUs || written[w].Kind != item.Kind)) ++w;
        ASSERT_LT(w, written.size()) << "a record that was never written";
        EXPECT_EQ(item.Bytes, written[w].Bytes);
        ++w;
    }
    EXPECT_EQ(got.back().TimeUs, written.back().TimeUs) << "the end is read again";
}

TEST_F(RecordingTest, FilesThatAreNoRecordingAreRefused) {
    std::ofstream(path) << "18000\n22000\n";
    EXPECT_THROW(TRecordingReader{path}, InOutError);
    TRecordingWriter w;
    w.Start(path);
    EXPECT_THROW(w.Write(RecordKind::LogLine, 1, std::string_view("x")), InOutError);
    EXPECT_EQ(fs::file_size(path), 12u) << "nothing appended to a foreign file";
    EXPECT_THROW(TRecordingReader{dir}, InOutError);
    EXPECT_THROW(TRecordingReader{dir + "/none.rec"}, InOutError);
    // A writer without a file writes nothing.
    TRecordingWriter idle;
    EXPECT_NO_THROW(idle.Write(RecordKind::LogLine, 1, std::string_view("x")));
}

}  // namespace
