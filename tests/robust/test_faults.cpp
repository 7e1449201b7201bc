// Faults around a running program: logs that cannot be written, files that
// vanish, a full disk, bad parameter files at start.
#include "app_fixture.h"
#include "udp_peer.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <sys/mount.h>

#include <atomic>
#include <thread>

namespace {

// A controller that answers every command with a status datagram; every
// fifth reports a centre pass in the marked half swing and a missed pass.
class Responder {
public:
    Responder() : thread_([this] { Run(); }) {}
    // Run looks at stop_ again as soon as its current Receive returns, so the join is short.
    // Without the join, destroying a running std::thread would end the whole process.
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    std::string PortText() const { return peer_.PortText(); }
    int Commands() const { return commands_; }

private:
    void Run() {
        int k = 0;
        while (!stop_) {
            auto d = peer_.Receive(50);
            // A receive that brings nothing only leads back to the stop_ check.
            if (!d) continue;
            // Counted before the answer goes out, so Commands() can be one ahead of the answers
            // sent.
            ++commands_;
            StatusDatagram s;
            // k is raised first: commands 1 to 4 get 0x0008, command 5 gets 0x000F.
            s.Status = (++k % 5 == 0) ? (0x0001 | 0x0002 | 0x0004 | 0x0008) : 0x0008;
            // Wraps at 16 bits: k = 327 gives 65400, k = 328 gives 65600 - 65536 = 64.
            s.TPassCenter = static_cast<std::uint16_t>(k * 200);
            s.North = 140;
            s.South = 120;
            peer_.SendTo(peer_.LastSenderPort(), s.Bytes());
        }
    }
    UdpPeer peer_{"127.0.0.1"};
    std::atomic<bool> stop_{false};
    std::atomic<int> commands_{0};
    // Keep this last: members are initialised in order, and Run uses peer_, stop_ and commands_
    // from its first moment.
    std::thread thread_;
};

class FaultTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Link.ArduinoPort = responder.PortText();
    }
    void TearDown() override {
        // The timer stops first, so no new tick can run while events are processed below. The
        // responder is a member and still answers until the fixture is destroyed.
        form->TimerSend->stop();
        if (ErrorReport.Dialog) ErrorReport.Dialog->close();
        QCoreApplication::processEvents();
        AppTest::TearDown();
    }
    void Talk() {
        form->CbxTalk->setChecked(true);
        form->TimerSend->start();
    }
    // Counts visible message boxes of the whole application, not just ErrorReport.Dialog, so a
    // second stacked one would show up.
    static int OpenErrorDialogs() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
        return n;
    }

    Responder responder;
};

TEST_F(FaultTest, AnUnwritableDataLogIsShownOnceAndTheCycleGoesOn) {
    ErrorReport.Sink = nullptr;  // the real dialog, on the shown window
    form->show();
    Talk();
    RunFor(300);
    Logs.LogFileName = dir + "/gone/data.log";  // a folder that is not there
    // Starting points, so that the wait below measures only growth after the path was changed.
    const auto eventLines = EventLog().size();
    const int commandsBefore = responder.Commands();
    // Cycles whose data line fails end before their command; the others send.
    // The event log goes on: the missed passes reported before each failure.
    EXPECT_TRUE(RunUntil([&] {
        return responder.Commands() - commandsBefore >= 20 && ErrorReport.SinceOpened >= 2 &&
               EventLog().size() > eventLines + 4;
    }));
    ASSERT_NE(ErrorReport.Dialog, nullptr);
    EXPECT_EQ(OpenErrorDialogs(), 1);
    EXPECT_NE(ErrorReport.FirstText.find("gone/data.log"), std::string::npos);
    EXPECT_GE(ErrorReport.SinceOpened, 2);  // later failures are counted, not stacked
}

TEST_F(FaultTest, DeletedLogFilesComeBackWithTheirNextLine) {
    Talk();
    RunFor(1200);
    ASSERT_TRUE(std::filesystem::exists(DataLogPath()));
    std::filesystem::remove(DataLogPath());
    // remove returns false for a file that does not exist instead of throwing, so the event log
    // needs no check beforehand.
    std::filesystem::remove(EventLogPath());
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(DataLogPath()) && std::filesystem::exists(EventLogPath()); }));
    const auto data = Entries(DataLog(), false);
    const auto events = Entries(EventLog(), true);
    // These must be ASSERTs: front() on an empty container is undefined.
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(events.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(data.front().rfind(" *", 0), 0u) << data.front();  // a data entry, no version or header
    EXPECT_EQ(events.front(), "Center Pass Missed");
    EXPECT_TRUE(errors.empty());
}

TEST_F(FaultTest, AFullDiskIsReportedAndTheOtherLogGoesOn) {
    const std::string mountPoint = dir + "/small";
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    // Created only after the mount succeeded, so a skipped test unmounts nothing. The destructor
    // also runs when an ASSERT leaves the test early, and MNT_DETACH works even while a file there
    // is still open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    {  // fill it
        std::ofstream filler(mountPoint + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // 64 blocks make 256 KiB, far more than the 16 KiB available. The flush sends each block
        // to the file system at once, so the stream fails and the loop ends when the space is
        // gone.
        for (int i = 0; i < 64 && filler; ++i) filler << block << std::flush;
    }
    Talk();
    RunFor(300);
    const int commandsBefore = responder.Commands();
    Logs.LogFileName = mountPoint + "/data.log";
    // Any fifteen commands in a row include three whose answer reports a missed pass, which gives
    // the event log something to write.
    EXPECT_TRUE(RunUntil([&] { return !errors.empty() && responder.Commands() - commandsBefore >= 15; }));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("No space left on device"), std::string::npos) << errors.front();
    EXPECT_FALSE(EventLog().empty());
}

struct BadStartFile {
    const char* name;
    std::function<void(const std::string&)> make;
    bool reported;
};

class BadParameterFiles : public AppTest, public ::testing::WithParamInterface<BadStartFile> {
    // The path is joined without a separator, so exeDir has to end with one.
    void BeforeFormCreate() override { GetParam().make(exeDir + "Parameters.txt"); }
};

TEST_P(BadParameterFiles, AreReportedAndTheSetIsNeverSilentlyZeroed) {
    // One bad file gives exactly one report, however many values it spoils.
    EXPECT_EQ(errors.size(), GetParam().reported ? 1u : 0u);
    // Whatever the file, nothing reads as 0 without being written as 0.
    for (std::uint32_t v : {static_cast<std::uint32_t>(Parameters.TMissedCenter),
                            static_cast<std::uint32_t>(Parameters.SetPoint_Amplitude_mm),
                            static_cast<std::uint32_t>(Parameters.TMaxDriveWidth)})
        EXPECT_NE(v, 0u);
    // The boxes show the set in force.
    EXPECT_EQ(FIVal(Text(form->TbxSetPoint_Amplitude_mm)), Parameters.SetPoint_Amplitude_mm);
    EXPECT_EQ(FIVal(Text(form->TbxTMissedCenter)), Parameters.TMissedCenter);
    EXPECT_FALSE(Logs.LogFileName.empty());
}

// The binary content needs its explicit length of 8 because it contains zero bytes. Its literal is
// split after \x7f, since the E of ELF is a hex digit and would be read as part of the escape.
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
                         // Eleven non-zero values, then 10 MiB of blanks: trailing space alone is
                         // no error.
                         WriteWholeFile(p, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" + std::string(10 << 20, ' '));
                     },
                     false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here, and names must stay unique
        // after the replacement: "ten megabytes of junk" becomes ten_megabytes_of_junk.
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace
