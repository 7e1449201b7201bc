// Damaged copies of a real recording (150 s of the panel talking to bobsim's
// simulator, in simulated time), replayed window-less and compared with the
// replay of the whole file: the data log of a damaged copy holds exactly the
// whole replay's entries less those inside the stretches reported as
// skipped, nothing that never happened, and the run says what it lost. A
// replay writes only into a real folder of its own, never through a planted
// link, makes nothing for an input that is no recording, and cleans what it
// writes of an operator's line.
#include "support/file_text.h"
#include "core_fixture.h"
#include "support/recording_bytes.h"
#include "support/sim_controller.h"
#include "temp_folder.h"
#include "records/u_errors.h"
#include "panel/u_headless.h"
#include "panel/u_panel.h"
#include "records/u_recording.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include <pthread.h>
#include <signal.h>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

struct Replayed {
    std::vector<std::string> Data;    // the data log's lines, stamps and all
    std::vector<std::string> Events;  // the event log's entries
    ReplayState State;
    std::vector<std::string> Errors;
    std::uint64_t LinesLost = 0;
    std::string DataPath;
};

// Replays a recording window-less, as fast as it goes, into Folder.
Replayed Replay(const std::string& path, const std::string& folder) {
    Replayed out;
    TPanelOptions o;
    o.ReplayPath = path;
    o.ReplayOutput = folder;
    o.OnError = [&](const std::string& e) { out.Errors.push_back(e); };
    TPanel panel(std::move(o));
    panel.FormCreate();
    while (!panel.Replay().Finished) panel.TimerSendTimer();
    out.Data = FileLines(panel.Logs().LogFileName);
    out.Events = Entries(FileLines(panel.Logs().EventLogFileName), true);
    out.State = panel.Replay();
    out.LinesLost = panel.LinesLost();
    out.DataPath = panel.Logs().LogFileName;
    return out;
}

// 150 s of the panel talking to the simulated controller, recorded into
// Folder; returns the recording's path and the live data log's lines.
std::pair<std::string, std::vector<std::string>> RecordARun(const std::string& folder) {
    SimController sim(SimController::Config(20, 48, 15, 0.5, 30));
    ClockReading now{2026, 12, 16, 11, 50, 37, 68};
    std::int64_t utc = 1'797'421'837'068'000;  // 2026-12-16 11:50:37.068 UTC
    TPanelOptions o;
    o.Folders.ExeDir = folder;
    o.Folders.DataDir = folder;
    o.ControllerAddress = "127.0.0.1";
    auto port = std::make_unique<TMemoryPort>();
    sim.Attach(*port);
    o.Port = std::move(port);
    o.LocalClock = [&] { return now; };
    o.UtcClock = [&] { return utc; };
    TPanel panel(std::move(o));
    panel.FormCreate();
    panel.SetCheck(TCheck::CbxTalk, true);
    for (int i = 0; i < 1500; ++i) {
        now = AddMilliseconds(now, 100);
        utc += 100'000;
        panel.TimerSendTimer();
    }
    panel.SetCheck(TCheck::CbxTalk, false);
    std::string recording = panel.Logs().LogFileName;
    recording.replace(recording.size() - 4, 4, ".rec");
    return {recording, FileLines(panel.Logs().LogFileName)};
}

// The data-log stamp of a recorded time.
std::string Stamp(std::int64_t us) {
    TClock at;
    at.Source = [us] { return LocalReading(us); };
    return at.DateTimeStamp();
}

class ReplayDamage : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        fs::create_directory(dir + "/live");
        const auto [recorded, liveLog] = RecordARun(dir + "/live/");
        live = liveLog;
        whole = ReadWholeFile(recorded);
        records = Walk(whole);
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].Tag == 'K') keys.push_back(i);
        ASSERT_GE(keys.size(), 4u);
        wholePath = dir + "/whole.rec";
        WriteWholeFile(wholePath, whole);
        undamaged = Replay(wholePath, dir + "/whole.replay");
        ASSERT_EQ(undamaged.State.Skipped, 0);
        ASSERT_EQ(undamaged.State.Cycles, 1500);
        // The replay of the whole recording writes the live run's entries.
        ASSERT_EQ(Entries(undamaged.Data, false), Entries(live, false));
    }
    // The first record of a tag at or after record `from`.
    std::size_t After(std::size_t from, char tag) const {
        for (std::size_t i = from; i < records.size(); ++i)
            if (records[i].Tag == tag) return i;
        ADD_FAILURE() << "no record '" << tag << "' after " << from;
        return from;
    }

    std::vector<std::string> live;
    std::string whole, wholePath;
    std::vector<Framed> records;
    std::vector<std::size_t> keys;
    Replayed undamaged;
};

TEST_F(ReplayDamage, AReplayTakesNothingThatNeverHappenedAndSaysWhatItLost) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"a status record's first byte set to 0",
         [&](std::string& b) { b[records[After(keys[1] + 100, 's')].Offset] = 0; }},
        {"4096 zero bytes from a record",
         [&](std::string& b) {
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(records[After(keys[2] + 10, 's')].Offset), 4096,
                         '\0');
         }},
        {"a length claiming more than the file holds, with keys after it",
         [&](std::string& b) {
             const std::size_t r = After(keys[1] + 20, 's');
             b.replace(records[r].Offset + 2, 3, Varint(1u << 20));
         }},
        {"a bit flipped in a command's CRC",
         [&](std::string& b) {
             const std::size_t r = After(keys[2] + 300, 'c');
             const std::size_t at = records[r].Offset + records[r].Total - 1;
             b[at] = static_cast<char>(Byte(b, at) ^ 0x10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        c.damage(bytes);
        const std::string path = dir + "/damaged.rec";
        WriteWholeFile(path, bytes);
        // Where the reader says the damage is.
        std::vector<SkippedStretch> stretches;
        {
            TRecordingReader reader(path);
            for (RecordedItem item; reader.Next(item);) {
            }
            stretches = reader.Stretches();
        }
        ASSERT_FALSE(stretches.empty());
        const Replayed damaged = Replay(path, dir + "/damaged.replay");

        // Exactly the whole replay's lines less those stamped inside a
        // skipped stretch (the cycles between its last good time and its
        // key).
        std::vector<std::string> expected;
        for (const std::string& line : undamaged.Data) {
            const std::string stamp = line.substr(0, 21);
            const bool lost = std::any_of(stretches.begin(), stretches.end(), [&](const SkippedStretch& s) {
                return stamp > Stamp(s.FromUs) && (s.AtEnd || stamp < Stamp(s.ToUs));
            });
            if (!lost) expected.push_back(line);
        }
        EXPECT_LT(expected.size(), undamaged.Data.size()) << "the damage cost entries";
        EXPECT_EQ(damaged.Data, expected);
        for (const std::string& line : damaged.Data)
            EXPECT_EQ(std::count(undamaged.Data.begin(), undamaged.Data.end(), line), 1) << "never happened: " << line;

        // Said once each, where it is and what it cost, and counted.
        EXPECT_EQ(damaged.State.Skipped, static_cast<int>(stretches.size()));
        std::int64_t lost = 0;
        for (const SkippedStretch& s : stretches) {
            lost += s.LostCycles;
            const std::string said = "Damaged recording skipped at byte " + std::to_string(s.Offset) + " (";
            EXPECT_EQ(std::count_if(damaged.Events.begin(), damaged.Events.end(),
                                    [&](const std::string& e) { return e.rfind(said, 0) == 0; }),
                      1)
                << said;
            EXPECT_EQ(std::count_if(damaged.Errors.begin(), damaged.Errors.end(),
                                    [&](const std::string& e) { return e.rfind(said, 0) == 0; }),
                      1)
                << "on standard error too: " << said;
        }
        EXPECT_GT(lost, 0);
        EXPECT_EQ(damaged.State.LostCycles, lost);
        EXPECT_EQ(damaged.State.Cycles + lost, undamaged.State.Cycles);
        EXPECT_EQ(damaged.Events.back(), "End of recording: " + std::to_string(damaged.State.Cycles) +
                                             " cycles replayed, " + std::to_string(lost) + " lost in " +
                                             std::to_string(stretches.size()) + " damaged stretches");
    }
}

// A second replay of the same recording gives the same logs, not the first
// ones twice; the live run's events come back, and the event log says first
// which file it replays.
TEST_F(ReplayDamage, ASecondReplayGivesTheSameLogs) {
    const Replayed again = Replay(wholePath, dir + "/whole.replay");
    EXPECT_EQ(again.Data, undamaged.Data);
    EXPECT_EQ(again.Events, undamaged.Events);
    ASSERT_GE(undamaged.Events.size(), 2u);
    EXPECT_EQ(undamaged.Events[1], "Replay of " + wholePath);
    for (const char* event : {"Talk On", "Talk Off"})
        EXPECT_EQ(std::count(undamaged.Events.begin(), undamaged.Events.end(), event), 1) << event;
}

// Operator's records that the live panel cannot have written are damage:
// each is said where it is, counted as skipped, and nothing of it reaches a
// log, so that it can forge no swing and no notice. An older recording's
// clean comment line comes back in both logs.
TEST_F(ReplayDamage, OperatorRecordsThePanelCannotHaveWrittenAreSaidAndReachNoLog) {
    const std::size_t r = After(keys[1] + 10, 'c');  // after a command: between two cycles
    const std::string swing = " *    13,     1000,     1000,  180,        0,    0,        0,    0,   2300,     0,    0, ";
    struct Case {
        const char* name;
        char tag;
        std::string payload;  // after the time
        bool refused;
    };
    const Case cases[] = {
        {"a swing's entry as a line", 'L', swing, true},
        {"a line with a line feed, NUL and escape", 'L', std::string("** note\n") + swing + std::string("\0\x1b[31m", 6),
         true},
        {"a notice other than the compass's clearing", 'E', "Talk On", true},
        {"an action of no kind", 'P', std::string("\x7f", 1), true},
        {"a comment action with a line feed", 'P', std::string(1, '\x07') + "note\nforged", true},
        {"an older recording's clean comment", 'L', "** an older comment", false},
        {"a comment action", 'P', std::string(1, '\x07') + "a new comment", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = whole;
        bytes.insert(records[r].Offset + records[r].Total, Record(c.tag, Varint(0) + c.payload));
        const std::string path = dir + "/forged.rec";
        WriteWholeFile(path, bytes);
        const Replayed replayed = Replay(path, dir + "/forged.replay");
        if (!c.refused) {
            EXPECT_EQ(replayed.State.Skipped, 0);
            EXPECT_EQ(replayed.Data.size(), undamaged.Data.size() + 1);
            EXPECT_EQ(replayed.Events.size(), undamaged.Events.size() + 1);
            continue;
        }
        EXPECT_EQ(replayed.State.Skipped, 1) << "said as damage";
        EXPECT_EQ(Entries(replayed.Data, false), Entries(undamaged.Data, false)) << "no line of it";
        ASSERT_EQ(replayed.Errors.size(), 1u);
        EXPECT_NE(replayed.Errors[0].find("Damaged recording skipped at byte " +
                                          std::to_string(records[r].Offset + records[r].Total)),
                  std::string::npos)
            << replayed.Errors[0];
        const auto said = std::count(replayed.Events.begin(), replayed.Events.end(), replayed.Errors[0]);
        EXPECT_EQ(said, 1) << "the event log says it too";
        EXPECT_EQ(replayed.Events.size(), undamaged.Events.size() + 1) << "and nothing else of it";
    }
}

// A replay never writes through a link planted where it writes: the folder
// must be a real folder, the lock file and the logs in it are opened so that
// a link is refused. Nothing else is written.
TEST_F(ReplayDamage, APlantedLinkIsRefusedAndItsTargetLeftAlone) {
    const std::string target = dir + "/victim";
    WriteWholeFile(target, "keep me\n");
    fs::create_directory(dir + "/elsewhere");
    struct Case {
        const char* what;
        std::function<void(const std::string& folder)> plant;
    };
    const Case cases[] = {
        {"the folder a link to another", [&](const std::string& f) { fs::create_directory_symlink(dir + "/elsewhere", f); }},
        {"the lock file a link",
         [&](const std::string& f) {
             fs::create_directory(f);
             fs::create_symlink(target, f + "/.vantorel.lock");
         }},
        {"the event log a link",
         [&](const std::string& f) {
             fs::create_directory(f);
             const std::string name = undamaged.Data[0].substr(0, 8) + "_" + undamaged.Data[0].substr(9, 2) +
                                      undamaged.Data[0].substr(12, 2) + ".event";
             fs::create_symlink(target, f + "/" + name);
         }},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir + "/planted" + std::to_string(k++) + ".replay";
        c.plant(folder);
        std::vector<std::string> errors;
        TPanelOptions o;
        o.ReplayPath = wholePath;
        o.ReplayOutput = folder;
        o.OnError = [&](const std::string& e) { errors.push_back(e); };
        bool refused = false;
        try {
            TPanel panel(std::move(o));
            panel.FormCreate();
            for (int i = 0; i < 50 && !panel.Replay().Finished; ++i) {
                try {
                    panel.TimerSendTimer();
                } catch (const InOutError&) {
                    refused = true;
                }
            }
        } catch (const InOutError& e) {
            refused = true;
            EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
        }
        EXPECT_TRUE(refused || !errors.empty()) << "the link was not noticed";
        EXPECT_EQ(ReadWholeFile(target), "keep me\n");
        EXPECT_TRUE(fs::is_empty(dir + "/elsewhere"));
    }
}

// An input that is no recording is refused before anything is made.
TEST_F(ReplayDamage, ARefusedInputMakesNothing) {
    fs::create_directory(dir + "/folder.rec");
    WriteWholeFile(dir + "/picture.rec", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'));
    for (const std::string& input : {dir + "/missing.rec", dir + "/folder.rec", dir + "/picture.rec",
                                     std::string("/dev/zero")}) {
        SCOPED_TRACE(input);
        const std::string folder = dir + "/out-" + fs::path(input).filename().string() + ".replay";
        TPanelOptions o;
        o.ReplayPath = input;
        o.ReplayOutput = folder;
        TPanel panel(std::move(o));
        EXPECT_THROW(panel.FormCreate(), InOutError);
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_FALSE(fs::exists("/dev/zero.replay"));
}

}  // namespace

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace

// A replay pointed at the live run's folder writes over and into none of
// its files: the live logs of the same names are refused, named and left as
// they are, and the replay says its logs are not whole. Into a folder of
// its own, a second replay writes its own files afresh.
TEST_F(ReplayDamage, AReplayNeverWritesIntoAFileItDidNotMake) {
    const std::string liveLog = dir + "/live/" + fs::path(undamaged.DataPath).filename().string();
    ASSERT_TRUE(fs::exists(liveLog)) << liveLog;
    const std::string before = ReadWholeFile(liveLog);
    const Replayed over = Replay(wholePath, dir + "/live");
    EXPECT_EQ(ReadWholeFile(liveLog), before) << "the live data log is left as it was";
    EXPECT_TRUE(Has(over.Errors, liveLog + " is not a file a replay made: it is left as it is"))
        << over.Errors.size() << " errors; the replay wrote " << over.DataPath;
    EXPECT_GT(over.LinesLost, 0u) << "the replay's logs are not whole";

    const Replayed again = Replay(wholePath, dir + "/whole.replay");
    EXPECT_EQ(again.LinesLost, 0u);
    EXPECT_EQ(again.Data, undamaged.Data) << "its own files afresh";
}

// Damage before the first key is said like every other stretch, in the
// event log too, with no false error; a recording with no time at all
// names and stamps its replay after the file's own time, never 1970.
TEST_F(ReplayDamage, DamageBeforeTheFirstKeyAndARecordingWithoutTimes) {
    std::string bytes = whole;
    bytes.insert(7, "junk!");
    WriteWholeFile(dir + "/early.rec", bytes);
    const Replayed early = Replay(dir + "/early.rec", dir + "/early.replay");
    EXPECT_TRUE(Has(early.Events, "Damaged recording skipped at byte 7 (5 bytes")) << early.Events.size();
    EXPECT_FALSE(Has(early.Errors, "cannot"));
    EXPECT_EQ(Entries(early.Data, false), Entries(undamaged.Data, false));

    const std::string bare = dir + "/bare.rec";
    WriteWholeFile(bare, whole.substr(0, 7));
    const std::int64_t mtimeUs = 1'797'400'000'000'000;  // 2026-12-16 05:46:40 UTC
    const timespec times[2] = {{mtimeUs / 1'000'000, 0}, {mtimeUs / 1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bare.c_str(), times, 0), 0);
    const Replayed none = Replay(bare, dir + "/bare.replay");
    TClock at;
    at.Source = [&] { return LocalReading(mtimeUs); };
    EXPECT_EQ(fs::path(none.DataPath).stem().string(), at.DateTimeStamp2());
    ASSERT_FALSE(none.Data.empty());
    EXPECT_EQ(none.Data[0].substr(0, 21), at.DateTimeStamp());
}

// Where a count of lost cycles is a bound, it says so: a torn end lost at
// least what it shows and at most what its bytes can hold; two recordings
// joined give a pause, not a million lost cycles.
TEST_F(ReplayDamage, LostCyclesAreSaidAsBoundsAndPausesAsPauses) {
    // Damage after the last key: no key follows, the stretch runs to the
    // end, and only the commands found intact in it are certain.
    std::string damaged = whole;
    damaged[records[After(keys.back() + 5, 's')].Offset] = 0;
    WriteWholeFile(dir + "/torn.rec", damaged);
    const Replayed torn = Replay(dir + "/torn.rec", dir + "/torn.replay");
    EXPECT_TRUE(Has(torn.Events, "to the end of the file): at least ")) << torn.Events.back();

    // The second recording starts an hour after the first ends.
    std::string second = whole;
    const std::int64_t hour = 3'600'000'000;
    const std::int64_t shift = 150'000'000 + hour;
    for (std::size_t k : keys) {
        const auto key = static_cast<std::uint64_t>(records[k].KeyUs + shift);
        std::string payload;
        for (int i = 0; i < 8; ++i) payload += static_cast<char>((key >> (8 * i)) & 0xFF);
        second.replace(records[k].Offset, records[k].Total, Record('K', payload));
    }
    WriteWholeFile(dir + "/joined.rec", whole + second);
    const Replayed joined = Replay(dir + "/joined.rec", dir + "/joined.replay");
    ASSERT_EQ(joined.State.Skipped, 1);
    EXPECT_TRUE(Has(joined.Events, "a pause of the recording (")) << joined.Events.back();
    EXPECT_LE(joined.State.LostCycles, 2) << "no more than its 7 bytes can hold";
}

// A window-less replay's exit status tells the truth (and its logs are
// whole): logs it could not write whole give their own status, and so does a replay stopped by a
// signal, whose event log ends saying where it stopped.
TEST_F(ReplayDamage, AWindowLessReplaySaysInItsExitStatusWhatItCouldNotDo) {
    const auto run = [&](const std::string& folder, double speed) {
        TPanelOptions o;
        o.ReplayPath = wholePath;
        o.ReplayOutput = folder;
        o.Speed = speed;
        return RunHeadless(std::move(o));
    };
    // The entries of the event log a replay wrote into folder.
    const auto events = [](const std::string& folder) {
        std::string event;
        for (const auto& f : fs::directory_iterator(folder))
            if (f.path().extension() == ".event") event = f.path();
        return Entries(FileLines(event), true);
    };
    EXPECT_EQ(run(dir + "/whole.replay", 0), 0);
    // As fast as it goes, its lines are written some cycles at a time: the
    // files are those a replay writing each line at once gives.
    const Replayed each = Replay(wholePath, dir + "/each.replay");
    const std::string name = fs::path(each.DataPath).filename().string();
    EXPECT_EQ(FileLines(dir + "/whole.replay/" + name), each.Data);
    EXPECT_EQ(Entries(FileLines(dir + "/whole.replay/" + fs::path(name).replace_extension(".event").string()), true),
              each.Events);
    EXPECT_GT(each.Data.size(), 30u);
    // Into the live run's folder: its logs are not the replay's own.
    EXPECT_EQ(run(dir + "/live", 0), ReplayLogsIncomplete);

    // Stopped by SIGTERM a moment after it starts, at the recorded pace.
    const pthread_t self = ::pthread_self();
    std::thread stopper([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::pthread_kill(self, SIGTERM);
    });
    const int status = run(dir + "/stopped.replay", 1);
    stopper.join();
    EXPECT_EQ(status, ReplayStopped);
    const auto stopped = events(dir + "/stopped.replay");
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.back().rfind("Replay stopped by SIGTERM after ", 0), 0u) << stopped.back();
    EXPECT_NE(stopped.back().find(" of 1500 cycles, at the recorded time 26-12-16_11:5"), std::string::npos)
        << stopped.back();

    // As fast as it goes, the stop signals are looked for now and then, not
    // after every cycle: one that waits when the replay starts still stops
    // it before its end.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
    ASSERT_EQ(::pthread_kill(self, SIGTERM), 0);
    EXPECT_EQ(run(dir + "/fast-stopped.replay", 0), ReplayStopped);
    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGTERM)) << "the signal was taken";
    const auto fast = events(dir + "/fast-stopped.replay");
    ASSERT_FALSE(fast.empty());
    EXPECT_EQ(fast.back().rfind("Replay stopped by SIGTERM after ", 0), 0u) << fast.back();
    EXPECT_EQ(fast.back().find(" after 1500 of "), std::string::npos) << "stopped before its end: " << fast.back();
}
