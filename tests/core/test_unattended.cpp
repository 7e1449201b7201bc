// The window-less logger runs for weeks: a full disk, a deleted recording
// or a wall clock that steps must never stop the exchange, and each is said
// in the logs once it can be. The panel here has the window-less run's own
// options, on the in-process link.
#include "core_fixture.h"
#include "panel/u_headless.h"
#include "records/u_recording.h"

#include <sys/mount.h>

#include <algorithm>
#include <cstring>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

class Unattended : public CoreRun {
protected:
    void BeforeStart() override {
        startAtSetUp = false;
        MountSmallDisk();
    }
    void TearDown() override {
        CoreRun::TearDown();
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    }

    // The window-less run's options, on the in-process link and the test's
    // clocks, its files on a small disk of their own when one can be had.
    // HoldLogCycles: log lines may wait this many cycles to be written
    // together (a replay as fast as it goes).
    void StartWindowLess(int holdLogCycles = 0) {
        Start([this, holdLogCycles](TPanelOptions& o) {
            TPanelOptions h;
            h.Folders.ExeDir = mounted ? disk + "/" : exeDir;
            h.Folders.DataDir = mounted ? disk + "/" : dir + "/";
            h.ControllerAddress = "127.0.0.1";
            TPanelOptions w = HeadlessPanelOptions(std::move(h));
            w.OnError = [this](const std::string& e) { stderrLines.push_back(e); };
            w.Port = std::move(o.Port);
            w.LocalClock = o.LocalClock;
            w.UtcClock = o.UtcClock;
            w.MonotonicClock = [this] { return monotonic; };
            w.HoldLogCycles = holdLogCycles;
            o = std::move(w);
        });
    }
    void Step(std::int64_t ms) { Advance(ms), monotonic += ms * 1000; }
    // One cycle with the controller answering: a swing every 4 s, each
    // with its data-log line.
    void Exchange() {
        const bool pass = ++cycles % 40 == 0;
        port->Deliver(At(pass ? 0x000D : 0x0008, static_cast<std::uint16_t>(cycles), 0, 0).Bytes());
        Step(100);
        panel->TimerSendTimer();
    }

    void MountSmallDisk() {
        disk = dir + "/disk";
        fs::create_directory(disk);
        mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted) why = std::strerror(errno);
    }
    // Fills the disk to the last byte; returns the filler's path.
    std::string FillDisk() {
        const std::string filler = disk + "/filler";
        std::ofstream out(filler, std::ios::binary);
        const std::string block(1024, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
        std::ofstream small(filler + "-bytes", std::ios::binary);
        for (int i = 0; i < 4096 && small.put('x') && small.flush(); ++i) {
        }
        return filler;
    }

    std::string disk, why;
    bool mounted = false;
    std::int64_t monotonic = 5'000'000'000;
    int cycles = 0;
    std::vector<std::string> stderrLines;
};

class UnattendedHoldingLines : public Unattended, public ::testing::WithParamInterface<int> {};

// With the disk full from the start, the logger talks anyway: every command
// goes out, the failures are said on standard error once, and once there is
// room the head lines of the logs come first, then the operator's lines with
// the time they happened (Talk On), then the lines of the moment, and the
// recording starts again with the state, the settings and its gap. The same
// when the log lines wait some cycles to be written together: those that
// fail together are said once, the swings' lost, the operator's kept.
TEST_P(UnattendedHoldingLines, AFullDiskAtStartNeverStopsTheExchange) {
    if (!mounted) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << why;
    const std::string filler = FillDisk();
    StartWindowLess(GetParam());
    const ClockReading talkedAt = now;
    EXPECT_NO_THROW(Talk());
    EXPECT_TRUE(panel->Flags().Talk);
    for (int i = 0; i < 50; ++i) EXPECT_NO_THROW(Exchange());
    EXPECT_EQ(port->Sent().size(), 50u) << "a command every cycle";
    const auto said = [&](const char* what) {
        return std::count_if(stderrLines.begin(), stderrLines.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(said("The data log cannot be written"), 1);
    EXPECT_EQ(said("The event log cannot be written"), 1);
    EXPECT_EQ(said("Recording stopped"), 1);

    // Room again.
    fs::remove(filler);
    fs::remove(filler + "-bytes");
    for (int i = 0; i < RecordingRetryCalls; ++i) Exchange();
    panel->WriteLogsOut();
    EXPECT_GT(panel->LinesLost(), 0u) << "the swings' lines while the disk was full";
    const auto data = Entries(DataLog(), false);
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(data[0], "** v 2023-09-04") << "the head lines first";
    EXPECT_EQ(data[1], ColumnHeader);
    EXPECT_EQ(data[2], "** Talk On") << "then the operator's line that waited";
    TClock then;
    then.Source = [talkedAt] { return talkedAt; };
    EXPECT_EQ(DataLog()[2].substr(0, 21), then.DateTimeStamp()) << "with the time it happened";
    EXPECT_EQ(data[3].rfind(" *", 0), 0u) << "then the swings of the moment";
    const auto events = Entries(EventLog(), true);
    ASSERT_GE(events.size(), 17u);
    EXPECT_EQ(events[0], "** v 2023-09-04");
    EXPECT_EQ(events[1], "Changed Settings");
    EXPECT_EQ(events[13], std::string(40, '*'));
    EXPECT_EQ(events[14], "Talk On");
    EXPECT_EQ(events[15], "ClearCompass Click");
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const std::string& e) { return e.rfind("The data log ", 0) == 0 &&
                                                             e.find("is written again") != std::string::npos; }),
              events.end());
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const std::string& e) { return e.rfind("Recording written again", 0) == 0; }),
              events.end())
        << "the recording starts again once it can be written";
    // What the recording holds from then on reads back whole, from the
    // state, the settings and the gap it had.
    std::string recording = DataLogPath();
    recording.replace(recording.size() - 4, 4, ".rec");
    TRecordingReader reader(recording);
    std::vector<RecordedItem> items;
    for (RecordedItem item; reader.Next(item);) items.push_back(item);
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].Kind, RecordKind::Snapshot);
    EXPECT_EQ(items[1].Kind, RecordKind::Settings);
    ASSERT_EQ(items[2].Kind, RecordKind::Gap);
    const std::string reason(items[2].Bytes.begin() + 8, items[2].Bytes.end());
    EXPECT_NE(reason.find("No space left on device"), std::string::npos) << reason;
    EXPECT_GT(std::count_if(items.begin(), items.end(), [](const RecordedItem& i) { return i.Kind == RecordKind::Status; }),
              0);
    EXPECT_EQ(reader.Skipped(), 0);

    // Its replay gives the live run's swings from the gap on, and says the
    // gap.
    Talk(false);
    const auto liveSwings = [](const std::vector<std::string>& entries) {
        std::vector<std::string> swings;
        for (const std::string& e : entries)
            if (e.rfind(" *", 0) == 0) swings.push_back(e);
        return swings;
    };
    TPanelOptions r;
    r.ReplayPath = recording;
    r.ReplayOutput = dir + "/gap.replay";
    std::vector<std::string> replayErrors;
    r.OnError = [&](const std::string& e) { replayErrors.push_back(e); };
    TPanel replay(std::move(r));
    replay.FormCreate();
    while (!replay.Replay().Finished) replay.TimerSendTimer();
    EXPECT_EQ(liveSwings(Entries(FileLines(replay.Logs().LogFileName), false)), liveSwings(Entries(DataLog(), false)));
    EXPECT_EQ(replay.Replay().Gaps, 1);
    const auto replayed = Entries(FileLines(replay.Logs().EventLogFileName), true);
    EXPECT_NE(std::find_if(replayed.begin(), replayed.end(),
                           [](const std::string& e) {
                               return e.rfind("The recording has a gap from ", 0) == 0 &&
                                      e.find("No space left on device") != std::string::npos;
                           }),
              replayed.end());
    EXPECT_NE(std::find_if(replayErrors.begin(), replayErrors.end(),
                           [](const std::string& e) { return e.rfind("The recording has a gap from ", 0) == 0; }),
              replayErrors.end())
        << "said on standard error too";
}
INSTANTIATE_TEST_SUITE_P(EachLineOrTogether, UnattendedHoldingLines, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == 0 ? std::string("EachLineAtOnce")
                                                 : "Every" + std::to_string(i.param) + "Cycles";
                         });

// A recording deleted while the logger runs comes back like the logs, and
// the loss is said.
TEST_F(Unattended, ADeletedRecordingComesBackAndTheLossIsSaid) {
    StartWindowLess();
    Talk();
    for (int i = 0; i < 20; ++i) Exchange();
    std::string recording = DataLogPath();
    recording.replace(recording.size() - 4, 4, ".rec");
    ASSERT_TRUE(fs::exists(recording));
    fs::remove(recording);
    for (int i = 0; i < 20; ++i) Exchange();
    ASSERT_TRUE(fs::exists(recording)) << "it came back";
    EXPECT_EQ(std::count_if(stderrLines.begin(), stderrLines.end(),
                            [](const std::string& l) { return l.find("was deleted while in use") != std::string::npos; }),
              1)
        << "said on standard error too";
    const auto events = Entries(EventLog(), true);
    EXPECT_EQ(std::count(events.begin(), events.end(),
                         "Recording " + recording + " was deleted while in use: what it held is lost, and it starts "
                                                    "again"),
              1);
    // The new file starts with a key and the state, and replays.
    TRecordingReader reader(recording);
    RecordedItem first;
    ASSERT_TRUE(reader.Next(first));
    EXPECT_EQ(first.Kind, RecordKind::Snapshot);
    int statuses = 0;
    for (RecordedItem item; reader.Next(item);) statuses += item.Kind == RecordKind::Status;
    EXPECT_GE(statuses, 19);
    EXPECT_EQ(reader.Skipped(), 0);
}

// Whether every line of every log in the folders is stamped no earlier than
// the line before it.
::testing::AssertionResult StampsNeverGoBack(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
        for (const auto& f : fs::directory_iterator(folder)) {
            const std::string ext = f.path().extension();
            if (ext != ".log" && ext != ".event") continue;
            std::string last;
            for (const std::string& line : FileLines(f.path())) {
                const std::string stamp = line.substr(0, 21);
                if (stamp < last) return ::testing::AssertionFailure() << f.path() << ": " << stamp << " after " << last;
                last = stamp;
            }
        }
    return ::testing::AssertionSuccess();
}

// A step of the wall clock back (8 s, 40 s, an hour) is said in both logs it
// leaves, at the time of their last line, and starts new files that say it
// too: no file gets a line stamped earlier than its last; the swings go on
// in the new data log.
TEST_F(Unattended, AWallClockStepBackStartsNewFilesThatSayIt) {
    const std::int64_t steps_s[] = {8, 40, 3600};
    int hour = 10;
    for (const std::int64_t back : steps_s) {
        SCOPED_TRACE(back);
        panel.reset();
        now = {2023, 9, 4, static_cast<std::uint16_t>(hour), 30, 0, 0};
        hour += 3;
        StartWindowLess();
        Talk();
        for (int i = 0; i < 100; ++i) Exchange();
        const std::string oldData = DataLogPath(), oldEvents = EventLogPath();
        const std::string oldBase = fs::path(oldData).stem();
        Advance(-back * 1000);  // the wall clock alone: the monotonic one goes on
        for (int i = 0; i < 100; ++i) Exchange();
        const std::string said = "The wall clock stepped by -" + std::to_string(back) + ".";
        EXPECT_EQ(Entries(FileLines(oldEvents), true).back().rfind(said, 0), 0u);
        EXPECT_EQ(Entries(FileLines(oldData), false).back().rfind("** " + said, 0), 0u);
        EXPECT_NE(DataLogPath(), oldData) << "new files";
        const auto events = Entries(EventLog(), true);
        EXPECT_NE(std::find(events.begin(), events.end(),
                            "The wall clock stepped back by " + std::to_string(back) + ".0 s: these files follow " +
                                oldBase),
                  events.end());
        const auto data = Entries(DataLog(), false);
        EXPECT_GE(std::count_if(data.begin(), data.end(), [](const std::string& e) { return e.rfind(" *", 0) == 0; }),
                  2)
            << "the swings go on in the new file";
        EXPECT_TRUE(StampsNeverGoBack({fs::path(DataLogPath()).parent_path(), fs::path(EventLogPath()).parent_path()}));
        // Room on the small disk for the next step: the recordings are not
        // what this looks at.
        for (const auto& f : fs::directory_iterator(fs::path(DataLogPath()).parent_path()))
            if (f.path().extension() == ".rec") fs::remove(f.path());
    }
}

// A step forward is said in both logs, in the same files; a step back across
// midnight never appends into the files of the later time.
TEST_F(Unattended, AWallClockStepIsSaidAndNeverAppendsIntoALaterFile) {
    now = {2023, 9, 4, 23, 59, 30, 50};
    StartWindowLess();
    Talk();
    for (int i = 0; i < 400; ++i) Exchange();  // over midnight: 00:00:10
    const std::string laterLog = DataLogPath();
    EXPECT_NE(laterLog.find("23-09-05_0000"), std::string::npos) << laterLog;

    // An hour back, as NTP may set it: 23:00 of the day before.
    Advance(-3'600'000);
    Exchange();
    for (int i = 0; i < 50; ++i) Exchange();
    const auto laterLines = FileLines(laterLog);
    EXPECT_EQ(Entries(laterLines, false).back().rfind("** The wall clock stepped by -3600.", 0), 0u);
    // Ten minutes forward.
    Advance(600'000);
    Exchange();
    const auto events = Entries(EventLog(), true);
    EXPECT_NE(std::find_if(events.begin(), events.end(),
                           [](const std::string& e) { return e.rfind("The wall clock stepped by 600.", 0) == 0; }),
              events.end());
    const auto data = Entries(DataLog(), false);
    EXPECT_NE(std::find_if(data.begin(), data.end(),
                           [](const std::string& e) { return e.rfind("** The wall clock stepped by 600.", 0) == 0; }),
              data.end());

    // On to just before midnight, and over it again: the files of 00:00
    // were written after this midnight; new ones are started.
    Advance(49 * 60'000 + 40'000 + 7);
    Exchange();
    for (int i = 0; i < 200; ++i) Exchange();
    EXPECT_EQ(FileLines(laterLog), laterLines) << "nothing appended into the later file";
    EXPECT_NE(DataLogPath(), laterLog);
    EXPECT_NE(DataLogPath().find("23-09-05_0000_2.log"), std::string::npos) << DataLogPath();
    EXPECT_TRUE(StampsNeverGoBack({fs::path(DataLogPath()).parent_path(), fs::path(EventLogPath()).parent_path()}));
    // The exchange never stopped.
    EXPECT_EQ(port->Sent().size(), 400u + 51u + 1u + 1u + 200u);
}

}  // namespace
