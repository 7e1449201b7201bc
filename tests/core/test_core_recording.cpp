// The panel records what it receives and sends, and a replay of the
// recording through a fresh panel computes the same data log.
#include "core_fixture.h"
#include "panel/u_replay.h"
#include "records/u_numstrings.h"
#include "records/u_recording.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdlib>

using namespace vantorel;

namespace {

std::vector<RecordedItem> ReadRecording(const std::string& path) {
    TRecordingReader r(path);
    std::vector<RecordedItem> items;
    for (RecordedItem item; r.Next(item);) items.push_back(item);
    EXPECT_EQ(r.Skipped(), 0);
    return items;
}

std::string Text(const RecordedItem& i) { return std::string(i.Bytes.begin(), i.Bytes.end()); }

class RecordingRun : public CoreRun {
protected:
    // Talk, a swing's worth of statuses, a parameter change, more swings,
    // stop; returns the statuses sent and the commands received.
    void TalkingRun(std::vector<std::vector<std::uint8_t>>& statuses, std::vector<std::vector<std::uint8_t>>& commands) {
        Talk();
        commands.push_back(Cycle());
        for (int round = 0; round < 3; ++round) {
            if (round == 1) {
                view.SetBoxText(TBox::TbxTDrivePosition, "750");
                view.SetBoxText(TBox::TbxAverageFactor_Percent, "50");
                panel->BoxEdited(TBox::TbxAverageFactor_Percent, view.BoxText(TBox::TbxAverageFactor_Percent));
                panel->ChangeParameters(ParameterTextsOf(view));
            }
            const StatusDatagram swing[] = {
                At(0x000D, static_cast<std::uint16_t>(1000 + round), 0, 0), At(0x000C, 1500, 3, 30),
                At(0x000C, 1500, 2, 20),                                     At(0x0009, 3000, 0, 0),
                At(0x000D, static_cast<std::uint16_t>(5000 + round), 10, 2),
            };
            for (const StatusDatagram& s : swing) {
                statuses.push_back(s.Bytes());
                commands.push_back(Cycle({s}));
            }
        }
        Talk(false);
    }
    std::string RecordingPath() const { return dir + "/23-09-04_1000.rec"; }
};

TEST_F(RecordingRun, TheRecordingKeepsWhatCameWhatWentAndWhatTheOperatorSet) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    const auto items = ReadRecording(RecordingPath());
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().Kind, RecordKind::Snapshot) << "a file starts from the analysis state";
    std::vector<std::vector<std::uint8_t>> gotStatuses, gotCommands;
    std::vector<std::string> lines, events;
    std::vector<RecordedSettings> settings;
    std::int64_t last = 0;
    for (const auto& i : items) {
        EXPECT_GE(i.TimeUs, last) << "in time order";
        last = i.TimeUs;
        switch (i.Kind) {
            case RecordKind::Status: gotStatuses.push_back(i.Bytes); break;
            case RecordKind::Command: gotCommands.push_back(i.Bytes); break;
            case RecordKind::Action: {
                // The operator's actions as typed records, with the lines
                // they write.
                const OperatorAction a = OperatorAction::Decode(i.Bytes);
                if (const auto line = DataLogLineOf(a))
                    lines.push_back(*line);
                else
                    events.push_back(EventLogLinesOf(a).at(0));
                break;
            }
            case RecordKind::Settings: settings.push_back(RecordedSettings::Decode(i.Bytes)); break;
            case RecordKind::Snapshot: break;
            case RecordKind::ClockStep: ADD_FAILURE() << "no step of the clock in this run"; break;
            case RecordKind::Gap: ADD_FAILURE() << "no gap in this run"; break;
            case RecordKind::LogLine:
            case RecordKind::Event: ADD_FAILURE() << "a line as text: " << Text(i); break;
        }
    }
    EXPECT_EQ(events, std::vector<std::string>{"ClearCompass Click"}) << "the clearing at Talk On";
    EXPECT_EQ(gotStatuses, statuses);
    EXPECT_EQ(gotCommands, commands);
    EXPECT_EQ(lines, (std::vector<std::string>{"** Talk On", "** Changed Parameters", "** Talk Off"}));
    ASSERT_EQ(settings.size(), 2u) << "once at the start, once when they changed";
    EXPECT_EQ(settings[0].Parameters.TMidDrive, 700);
    EXPECT_EQ(settings[0].AverageFactor_Percent, "20");
    EXPECT_EQ(settings[1].Parameters.TMidDrive, 750);
    EXPECT_EQ(settings[1].AverageFactor_Percent, "50");
}

TEST_F(RecordingRun, AReplayWritesTheSameDataEntriesInAFolderOfItsOwn) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    const auto live = Entries(DataLog(), false);

    TMemoryView replayView;
    TPanelOptions o;
    o.View = &replayView;
    o.ReplayPath = RecordingPath();
    TPanel replay(std::move(o));
    replay.FormCreate();
    int cycles = 0;
    while (!replay.Replay().Finished && cycles < 1000) {
        replay.TimerSendTimer();
        ++cycles;
    }
    EXPECT_TRUE(replay.Replay().Finished);
    EXPECT_EQ(replay.Replay().Cycles, static_cast<int>(commands.size()));
    EXPECT_EQ(replay.Logs().LogFileName.rfind(dir + "/23-09-04_1000.replay/", 0), 0u) << replay.Logs().LogFileName;
    EXPECT_EQ(Entries(FileLines(replay.Logs().LogFileName), false), live);
    // The event log holds the same events, from Talk On on, and says first
    // that it is a replay of which file.
    const auto from = [](std::vector<std::string> e) {
        return std::vector<std::string>(std::find(e.begin(), e.end(), "Talk On"), e.end());
    };
    const auto replayed = Entries(FileLines(replay.Logs().EventLogFileName), true);
    ASSERT_GE(replayed.size(), 2u);
    EXPECT_EQ(replayed[1], "Replay of " + RecordingPath());
    auto expected = from(Entries(EventLog(), true));
    expected.push_back("End of recording: " + std::to_string(commands.size()) +
                       " cycles replayed, 0 lost in 0 damaged stretches");
    EXPECT_EQ(from(replayed), expected);
    EXPECT_EQ(replayView.BoxText(TBox::TbxTDrivePosition), "   750");
    EXPECT_EQ(replay.Link().Socket, -1) << "a replay opens no socket";
    EXPECT_FALSE(replayView.Checked(TCheck::CbxTalk)) << "the end of the recording ends the talking";
    EXPECT_FALSE(std::filesystem::exists(ReplayFolder(RecordingPath()) + "23-09-04_1000.rec"))
        << "a replay records nothing";
    EXPECT_TRUE(replayView.Errors.empty()) << replayView.Errors.front();
}

TEST_F(RecordingRun, ReplayedSwingsCarryTheLoggedFiguresAtFullPrecisionAndLeaveNoFile) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    std::vector<std::string> logged;
    for (const std::string& e : Entries(DataLog(), false))
        if (e.rfind(" *", 0) == 0) logged.push_back(e);

    std::vector<SwingRecord> swings;
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    ReplaySwings(
        RecordingPath(), [&](const SwingRecord& s) { swings.push_back(s); },
        [&](std::int64_t, const std::string& line) { lines.push_back(line); },
        [&](const std::string& e) { errors.push_back(e); });

    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(lines, (std::vector<std::string>{"** Talk On", "** Changed Parameters", "** Talk Off"}));
    ASSERT_EQ(swings.size(), logged.size());
    ASSERT_FALSE(swings.empty());
    for (std::size_t i = 0; i < swings.size(); ++i) {
        // The angle and the short axis the log rounds to whole units.
        const SwingRecord& s = swings[i];
        const std::string angle = logged[i].substr(logged[i].size() - 7, 5);
        EXPECT_EQ(std::stoi(angle), static_cast<int>(std::nearbyint(s.PrecessionAngle_Degrees))) << logged[i];
        EXPECT_EQ(logged[i].substr(2, 6), FmtInt(s.Status, 6));
    }
    EXPECT_DOUBLE_EQ(swings.back().AvFactor, 0.5) << "the weight set during the run";
    EXPECT_FALSE(std::filesystem::exists(ReplayFolder(RecordingPath()))) << "nothing is left behind";
}

// A folder where the recording should be: it cannot be written.
class RecordingBlocked : public RecordingRun {
    void BeforeStart() override { std::filesystem::create_directory(RecordingPath()); }
};

TEST_F(RecordingBlocked, AFailedRecordingIsReportedOnceAndTheExchangeGoesOn) {
    Talk();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((i == 0 ? Cycle() : Cycle({At(0x0008, 0, 0, 0)})).size(), 30u) << "commands keep going out";
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find("Recording stopped"), std::string::npos) << view.Errors[0];
    EXPECT_NE(view.Errors[0].find(RecordingPath()), std::string::npos) << view.Errors[0];
    EXPECT_EQ(panel->Link().InCount, 4);
}

class RecordingOff : public RecordingRun {
    void BeforeStart() override {
        startAtSetUp = false;
        Start([](TPanelOptions& o) { o.Recording = false; });
    }
};

TEST(RecordingSetting, OffNoZeroAndFalseSwitchItOff) {
    EXPECT_TRUE(RecordingSettingOn(nullptr));
    for (const char* on : {"", "on", "1", "yes", "OFF"}) EXPECT_TRUE(RecordingSettingOn(on)) << on;
    for (const char* off : {"off", "0", "no", "false"}) EXPECT_FALSE(RecordingSettingOn(off)) << off;
}

TEST_F(RecordingOff, NothingIsRecordedWhenSwitchedOff) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    EXPECT_FALSE(std::filesystem::exists(RecordingPath()));
    const auto data = Entries(DataLog(), false);
    EXPECT_EQ(std::count_if(data.begin(), data.end(), [](const std::string& e) { return e.rfind(" *", 0) == 0; }), 6)
        << "the data log as ever: a line per marked centre pass";
    EXPECT_EQ(data.back(), "** Talk Off");
    EXPECT_TRUE(view.Errors.empty());
}

}  // namespace

namespace {

// A recording as an older panel wrote it: the operator's actions as the text
// of their data-log lines ('L'), the compass's clearing as an event-log
// notice ('E').
void WriteAsOlderPanel(const std::string& from, const std::string& to) {
    TRecordingWriter w;
    w.Start(to);
    for (const RecordedItem& i : ReadRecording(from)) {
        if (i.Kind != RecordKind::Action) {
            w.Write(i.Kind, i.TimeUs, i.Bytes);
            continue;
        }
        const OperatorAction a = OperatorAction::Decode(i.Bytes);
        if (const auto line = DataLogLineOf(a))
            w.Write(RecordKind::LogLine, i.TimeUs, std::string_view(*line));
        else
            w.Write(RecordKind::Event, i.TimeUs, std::string_view(EventLogLinesOf(a).at(0)));
    }
}

struct ReplayedLogs {
    std::vector<std::string> Data, Events;
};

ReplayedLogs ReplayInto(const std::string& recording, const std::string& folder) {
    TPanelOptions o;
    o.ReplayPath = recording;
    o.ReplayOutput = folder;
    std::vector<std::string> errors;
    o.OnError = [&](const std::string& e) { errors.push_back(e); };
    TPanel replay(std::move(o));
    replay.FormCreate();
    while (!replay.Replay().Finished) replay.TimerSendTimer();
    EXPECT_TRUE(errors.empty()) << errors.front();
    return {Entries(FileLines(replay.Logs().LogFileName), false),
            Entries(FileLines(replay.Logs().EventLogFileName), true)};
}

// The event log's entries from Talk On on, less the replay's own end.
std::vector<std::string> FromTalkOn(std::vector<std::string> e) {
    e.erase(e.begin(), std::find(e.begin(), e.end(), "Talk On"));
    if (!e.empty() && e.back().rfind("End of recording: ", 0) == 0) e.pop_back();
    return e;
}

}  // namespace

// A comment of 255 characters (some of two bytes) with a parameter change
// and swings around it: the replay of this build's recording writes exactly
// the live run's lines in both logs; the same recording as an older panel
// wrote it gives the same data-log entries, its comment as far as that
// panel kept it.
TEST_F(RecordingRun, LongCommentsAndOlderRecordingsReplayToTheLiveRunsEntries) {
    std::string comment = "Bob cleaned; ";
    while (comment.size() < 255 + 20) comment += "\xC3\xA9t\xC3\xA9 ";  // "été "
    comment = Cut255(comment);
    view.SetBoxText(TBox::TbxComment, comment);
    Talk();
    Cycle();
    panel->EnterComment(comment);
    for (int k = 0; k < 3; ++k)
        for (const StatusDatagram& s : {At(0x000D, static_cast<std::uint16_t>(1000 + k), 0, 0), At(0x000C, 1500, 3, 30),
                                        At(0x0009, 3000, 0, 0), At(0x000D, static_cast<std::uint16_t>(5000 + k), 10, 2)})
            Cycle({s});
    Talk(false);
    const auto liveData = Entries(DataLog(), false);
    const auto liveEvents = FromTalkOn(Entries(EventLog(), true));
    ASSERT_NE(std::find(liveEvents.begin(), liveEvents.end(), comment), liveEvents.end()) << "the whole comment";

    const ReplayedLogs current = ReplayInto(RecordingPath(), dir + "/current.replay");
    EXPECT_EQ(current.Data, liveData);
    EXPECT_EQ(FromTalkOn(current.Events), liveEvents);

    const std::string older = dir + "/older.rec";
    WriteAsOlderPanel(RecordingPath(), older);
    const ReplayedLogs before = ReplayInto(older, dir + "/older.replay");
    EXPECT_EQ(before.Data, liveData);
    std::vector<std::string> expected = liveEvents;
    // An older panel kept the comment as its data-log line, "** " and the
    // comment cut to 255 characters together.
    std::replace(expected.begin(), expected.end(), comment, Cut255("** " + comment).substr(3));
    EXPECT_EQ(FromTalkOn(before.Events), expected);
}

// Nothing but the core: a comment entered with no screen at all goes into
// both logs, cleaned of what would split a line.
TEST(PanelWithoutView, TakesAComment) {
    TempDir dir;
    TPanelOptions o;
    o.Folders.ExeDir = dir.Path() + "/";
    o.Folders.DataDir = dir.Path() + "/";
    o.ControllerAddress = "127.0.0.1";
    o.Port = std::make_unique<TMemoryPort>();
    o.Recording = false;
    TPanel panel(std::move(o));
    panel.FormCreate();
    panel.EnterComment("pendulum restarted\nby hand");
    const auto data = Entries(FileLines(panel.Logs().LogFileName), false);
    const auto events = Entries(FileLines(panel.Logs().EventLogFileName), true);
    EXPECT_EQ(data.back(), "** pendulum restarted by hand");
    EXPECT_EQ(events.back(), "pendulum restarted by hand");
}

namespace {

// An older panel took an emptied Average % as 0 % and recorded the empty
// text. Its replay refuses that text as the live panel now does, once
// however often the recording repeats it, and the weight before it stays:
// the replay computes with what this panel would have had in force.
TEST_F(RecordingRun, AnOlderRecordingsEmptyAverageIsRefusedAndTheWeightBeforeItStays) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    const std::string older = dir + "/older.rec";
    {
        TRecordingWriter w;
        w.Start(older);
        for (const RecordedItem& i : ReadRecording(RecordingPath())) {
            if (i.Kind != RecordKind::Settings) {
                w.Write(i.Kind, i.TimeUs, i.Bytes);
                continue;
            }
            RecordedSettings s = RecordedSettings::Decode(i.Bytes);
            if (s.AverageFactor_Percent != "50") {
                w.Write(i.Kind, i.TimeUs, i.Bytes);
                continue;
            }
            s.AverageFactor_Percent = "";
            for (int twice = 0; twice < 2; ++twice) w.Write(i.Kind, i.TimeUs, s.Encode());
        }
    }
    TMemoryView replayView;
    TPanelOptions o;
    o.View = &replayView;
    o.ReplayPath = older;
    TPanel replay(std::move(o));
    replay.FormCreate();
    while (!replay.Replay().Finished) replay.TimerSendTimer();
    ASSERT_EQ(replayView.Errors.size(), 1u);
    EXPECT_EQ(replayView.Errors[0], "Hall Sensors, Average %: \"\" is not a whole number in 0..100; 20 stays in force");
    EXPECT_DOUBLE_EQ(replay.Settings().AvFactor, 0.2);
    EXPECT_TRUE(replayView.Marked(TBox::TbxAverageFactor_Percent));
    EXPECT_EQ(replay.State().AverageText, "20");
}

}  // namespace
