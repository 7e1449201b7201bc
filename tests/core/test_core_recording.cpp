// The panel records what it receives and sends, and a replay of the
// recording through a fresh panel computes the same data log.
#include "core_fixture.h"
#include "u_numstrings.h"
#include "u_recording.h"
#include "u_replay.h"

#include <cmath>
#include <cstdlib>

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
        panel.SetCheck(TCheck::CbxTalk, true);
        commands.push_back(Cycle(nullptr));
        for (int round = 0; round < 3; ++round) {
            if (round == 1) {
                view.SetBoxText(TBox::TbxTDrivePosition, "750");
                view.SetBoxText(TBox::TbxAverageFactor_Percent, "50");
                panel.ButtChangeParametersClick();
            }
            const StatusDatagram swing[] = {
                At(0x000D, static_cast<std::uint16_t>(1000 + round), 0, 0), At(0x000C, 1500, 3, 30),
                At(0x000C, 1500, 2, 20),                                     At(0x0009, 3000, 0, 0),
                At(0x000D, static_cast<std::uint16_t>(5000 + round), 10, 2),
            };
            for (const StatusDatagram& s : swing) {
                statuses.push_back(s.Bytes());
                commands.push_back(Cycle(&s));
            }
        }
        panel.SetCheck(TCheck::CbxTalk, false);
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
    std::vector<std::string> lines;
    std::vector<RecordedSettings> settings;
    std::int64_t last = 0;
    for (const auto& i : items) {
        EXPECT_GE(i.TimeUs, last) << "in time order";
        last = i.TimeUs;
        switch (i.Kind) {
            case RecordKind::Status: gotStatuses.push_back(i.Bytes); break;
            case RecordKind::Command: gotCommands.push_back(i.Bytes); break;
            case RecordKind::LogLine: lines.push_back(Text(i)); break;
            case RecordKind::Settings: settings.push_back(RecordedSettings::Decode(i.Bytes)); break;
            case RecordKind::Snapshot: break;
        }
    }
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
    const auto live = Entries(Lines(panel.Logs.LogFileName), false);

    TMemoryView replayView;
    TPanel replay(replayView);
    TReplayPort& port = PrepareReplay(replay, RecordingPath());
    replay.FormCreate(ReplayFolder(RecordingPath()));
    BeginReplay(replay);
    int cycles = 0;
    while (!port.Finished() && cycles < 1000) {
        replay.TimerSendTimer();
        ++cycles;
    }
    EXPECT_TRUE(port.Finished());
    EXPECT_EQ(port.Cycles(), static_cast<int>(commands.size()));
    EXPECT_EQ(replay.Logs.LogFileName.rfind(dir + "/23-09-04_1000.replay/", 0), 0u) << replay.Logs.LogFileName;
    EXPECT_EQ(Entries(Lines(replay.Logs.LogFileName), false), live);
    EXPECT_EQ(replayView.BoxText(TBox::TbxTDrivePosition), "   750");
    EXPECT_EQ(replay.Link.Socket, -1) << "a replay opens no socket";
    EXPECT_FALSE(std::filesystem::exists(ReplayFolder(RecordingPath()) + "23-09-04_1000.rec"))
        << "a replay records nothing";
    EXPECT_TRUE(replayView.Errors.empty()) << replayView.Errors.front();
}

TEST_F(RecordingRun, ReplayedSwingsCarryTheLoggedFiguresAtFullPrecisionAndLeaveNoFile) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    std::vector<std::string> logged;
    for (const std::string& e : Entries(Lines(panel.Logs.LogFileName), false))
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

TEST_F(RecordingRun, AFailedRecordingIsReportedOnceAndTheExchangeGoesOn) {
    panel.Recording.Start(dir + "/no-such-folder/x.rec");
    panel.SetCheck(TCheck::CbxTalk, true);
    for (int i = 0; i < 5; ++i) {
        const StatusDatagram s = At(0x0008, 0, 0, 0);
        EXPECT_EQ(Cycle(i == 0 ? nullptr : &s).size(), 30u) << "commands keep going out";
    }
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find("Recording stopped"), std::string::npos) << view.Errors[0];
    EXPECT_NE(view.Errors[0].find("no-such-folder"), std::string::npos) << view.Errors[0];
    EXPECT_EQ(panel.Link.InCount, 4);
}

class RecordingOff : public RecordingRun {
    void BeforeFormCreate() override { ::setenv(RecordingVariable, "off", 1); }
    void TearDown() override {
        ::unsetenv(RecordingVariable);
        RecordingRun::TearDown();
    }
};

TEST_F(RecordingOff, NothingIsRecordedWhenSwitchedOff) {
    std::vector<std::vector<std::uint8_t>> statuses, commands;
    TalkingRun(statuses, commands);
    EXPECT_FALSE(std::filesystem::exists(RecordingPath()));
    const auto data = Entries(Lines(panel.Logs.LogFileName), false);
    EXPECT_EQ(std::count_if(data.begin(), data.end(), [](const std::string& e) { return e.rfind(" *", 0) == 0; }), 6)
        << "the data log as ever: a line per marked centre pass";
    EXPECT_EQ(data.back(), "** Talk Off");
    EXPECT_TRUE(view.Errors.empty());
}

}  // namespace
