// Faults around a talking panel: logs that cannot be written, files that
// vanish, a full disk, bad parameter files at start.
#include "core_fixture.h"

#include "records/u_numstrings.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

using namespace vantorel;

namespace {

class FaultTest : public CoreRun {
protected:
    // A controller that answers every command with a status datagram for
    // the next cycle; every fifth reports a centre pass in the marked half
    // swing (a data entry) and a missed centre pass (an event-log notice).
    void Respond() {
        port->Controller = [k = 0](const TMemoryPort::Command&, TMemoryPort& p) mutable {
            StatusDatagram s;
            s.Status = (++k % 5 == 0) ? (0x0001 | 0x0002 | 0x0004 | 0x0008) : 0x0008;
            s.TPassCenter = static_cast<std::uint16_t>(k * 200);
            s.North = 140;
            s.South = 120;
            p.Deliver(s.Bytes());
        };
    }
    // Runs n cycles as the timer does, each error ending its own cycle only;
    // returns the errors.
    std::vector<std::string> RunCycles(int n) {
        std::vector<std::string> errors;
        for (int i = 0; i < n; ++i) {
            try {
                Cycle();
            } catch (const std::exception& e) {
                errors.push_back(e.what());
            }
        }
        return errors;
    }
    int Count(const std::vector<std::string>& entries, const std::string& what) const {
        return static_cast<int>(std::count(entries.begin(), entries.end(), what));
    }
};

// Cycles whose data line fails end before their command; the others send.
// The event log goes on: the missed pass reported before each failure.
TEST_F(FaultTest, AnUnwritableDataLogFailsOnlyTheCyclesWithADataLine) {
    Respond();
    Talk();
    EXPECT_TRUE(RunCycles(3).empty());
    std::filesystem::remove(DataLogPath());
    std::filesystem::create_directory(DataLogPath());
    const int missedBefore = Count(Entries(EventLog(), true), "Center Pass Missed");
    const auto sentBefore = port->Sent().size();
    constexpr int Cycles = 40;
    const auto errors = RunCycles(Cycles);
    ASSERT_GE(errors.size(), 3u);
    for (const std::string& e : errors) EXPECT_NE(e.find(DataLogPath()), std::string::npos) << e;
    EXPECT_EQ(port->Sent().size() - sentBefore, Cycles - errors.size()) << "every other cycle sent its command";
    EXPECT_EQ(Count(Entries(EventLog(), true), "Center Pass Missed") - missedBefore, static_cast<int>(errors.size()));
    EXPECT_FALSE(panel->Link().ControllerSilent) << "the failing cycles had their replies";
}

TEST_F(FaultTest, DeletedLogFilesComeBackWithTheirNextLine) {
    Respond();
    Talk();
    EXPECT_TRUE(RunCycles(12).empty());
    ASSERT_TRUE(std::filesystem::exists(DataLogPath()));
    std::filesystem::remove(DataLogPath());
    std::filesystem::remove(EventLogPath());
    int cycles = 0;
    while (!(std::filesystem::exists(DataLogPath()) && std::filesystem::exists(EventLogPath())) && cycles < 50) {
        Cycle();
        ++cycles;
    }
    const auto data = Entries(DataLog(), false);
    const auto events = Entries(EventLog(), true);
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(data.front().rfind(" *", 0), 0u) << data.front();  // a data entry, no version or header
    EXPECT_EQ(events.front(), "Center Pass Missed");
    EXPECT_TRUE(view.Errors.empty());
}

// The data log on a small disk that fills up while the panel talks: its
// lines fail with the system's reason, the event log (elsewhere) and the
// exchange go on.
TEST_F(FaultTest, AFullDiskIsReportedAndTheOtherLogGoesOn) {
    const std::string mountPoint = dir + "/small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    panel.reset();
    Start([&](TPanelOptions& o) {
        o.Folders.DataDir = mountPoint;
        o.Recording = false;
    });
    ASSERT_EQ(DataLogPath().rfind(mountPoint, 0), 0u);
    Respond();
    Talk();
    EXPECT_TRUE(RunCycles(3).empty());
    {  // fill it
        std::ofstream filler(mountPoint + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
    }
    // A new pair of files a minute later: the new data log finds no room.
    Advance(60000);
    try {
        panel->ButtNewFileNameClick();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), ENOSPC) << e.what();
    }
    const auto eventLines = EventLog().size();
    const auto sentBefore = port->Sent().size();
    const auto errors = RunCycles(30);
    ASSERT_FALSE(errors.empty());
    for (const std::string& e : errors) EXPECT_NE(e.find("No space left on device"), std::string::npos) << e;
    EXPECT_GT(EventLog().size(), eventLines) << "the event log goes on";
    EXPECT_EQ(port->Sent().size() - sentBefore, 30 - errors.size());
    EXPECT_GE(port->Sent().size() - sentBefore, 15u);
}

struct BadStartFile {
    const char* name;
    std::function<void(const std::string&)> make;
    bool reported;
};

class BadParameterFiles : public CoreRun, public ::testing::WithParamInterface<BadStartFile> {
    void BeforeStart() override { GetParam().make(exeDir + "Parameters.txt"); }
};

TEST_P(BadParameterFiles, AreReportedAndTheSetIsNeverSilentlyZeroed) {
    EXPECT_EQ(view.Errors.size(), GetParam().reported ? 1u : 0u);
    const ParameterSet& p = panel->Parameters();
    // Whatever the file, nothing reads as 0 without being written as 0.
    for (std::uint32_t v : {static_cast<std::uint32_t>(p.TMissedCenter),
                            static_cast<std::uint32_t>(p.SetPoint_Amplitude_mm),
                            static_cast<std::uint32_t>(p.TMaxDriveWidth)})
        EXPECT_NE(v, 0u);
    // The boxes show the set in force.
    EXPECT_EQ(FIVal(Box(TBox::TbxSetPoint_Amplitude_mm)), p.SetPoint_Amplitude_mm);
    EXPECT_EQ(FIVal(Box(TBox::TbxTMissedCenter)), p.TMissedCenter);
    EXPECT_FALSE(panel->Logs().LogFileName.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadParameterFiles,
    ::testing::Values(
        BadStartFile{"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, true},
        BadStartFile{"empty", [](const std::string& p) { WriteWholeFile(p, ""); }, true},
        BadStartFile{"truncated", [](const std::string& p) { WriteWholeFile(p, "18000\n22000\n40"); }, true},
        BadStartFile{"binary", [](const std::string& p) { WriteWholeFile(p, std::string("\x7f" "ELF\x02\x01\0\0", 8)); },
                     true},
        BadStartFile{"ten megabytes of junk",
                     [](const std::string& p) { WriteWholeFile(p, std::string(10 << 20, 'q')); }, true},
        BadStartFile{"ten megabytes after the values",
                     [](const std::string& p) {
                         WriteWholeFile(p, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" + std::string(10 << 20, ' '));
                     },
                     false}),
    [](const auto& p) {
        std::string n = p.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace
