// The window replaying a recording: it says so in its title, shows what was
// recorded, writes its logs into a folder of its own and sends nothing.
#include "app_fixture.h"

#include "panel/u_replay.h"
#include "records/u_recording.h"

using namespace vantorel;

namespace {

TEST(ReplayWindow, ShowsTheRecordingInItsOwnFolderAndSaysSo) {
    TestApplication();
    const TempDir temp;
    const std::string dir = temp.Path();
    const std::string recording = dir + "/23-09-04_1000.rec";
    {  // two cycles: the second brings a status with a pass in the marked half
        // The writer lives only in this block, so it is destroyed before the window is given the
        // file to replay.
        TRecordingWriter w;
        w.Start(recording);
        // Record times are in microseconds, so the four records below span 200'000 of them, a
        // fifth of a second.
        const std::int64_t t0 = 1'693'821'600'000'000;  // 2023-09-04 10:00 UTC
        const std::string talk = "** Talk On";
        w.Write(RecordKind::LogLine, t0, talk);
        std::vector<std::uint8_t> command(30, 0);
        w.Write(RecordKind::Command, t0 + 100'000, command);
        StatusDatagram s;
        // 0x000D sets bits 0, 2 and 3. With the East and West values below, the position shown at
        // the end must be (150 - 50) / (150 + 50) = 0.500.
        s.Status = 0x000D;
        s.Firmware = 42;
        s.East = 150;
        s.West = 50;
        w.Write(RecordKind::Status, t0 + 150'000, s.Bytes());
        w.Write(RecordKind::Command, t0 + 200'000, command);
    }
    WindowSetup setup;
    setup.Panel.Folders.ExeDir = dir + "/exe/";
    setup.Panel.ReplayPath = recording;
    setup.Panel.Speed = 0;
    std::vector<std::string> errors;
    // The sink holds a reference to errors, so that vector has to outlive the window; setup itself
    // is moved away below and must not be read afterwards.
    setup.ErrorSink = [&](const std::string& e) { errors.push_back(e); };
    std::filesystem::create_directories(setup.Panel.Folders.ExeDir);
    auto* form = CreateMainWindow(std::move(setup));
    EXPECT_NE(form->windowTitle().toStdString().find("replaying " + recording), std::string::npos)
        << form->windowTitle().toStdString();
    EXPECT_TRUE(form->CheckBox(TCheck::CbxTalk)->isChecked());
    // The send timer also drives the replay, and its stopping is the sign that the recording has
    // run out.
    EXPECT_TRUE(AppTest::RunUntil([&] { return !form->TimerSend()->isActive(); }, 20000)) << "the replay ends";
    EXPECT_NE(form->windowTitle().toStdString().find("replayed " + recording), std::string::npos);
    EXPECT_EQ(BoxText(form->Box(TBox::TbxFirmwareVersion)), "    42");
    EXPECT_EQ(BoxText(form->Box(TBox::TbxPosEW)), "0.500");
    EXPECT_EQ(form->Panel().Link().Socket, -1) << "nothing is sent";
    EXPECT_FALSE(form->CheckBox(TCheck::CbxTalk)->isChecked()) << "the end of the recording ends the talking";
    const std::string folder = ReplayFolder(recording);
    // rfind from position 0 can match only at the very start, so this tests that the path begins
    // with the replay folder.
    EXPECT_EQ(form->Panel().Logs().LogFileName.rfind(folder, 0), 0u);
    EXPECT_EQ(form->Panel().Logs().EventLogFileName.rfind(folder, 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/exe/.vantorel.lock")) << "the live folder is left alone";
    const auto lines = FileLines(form->Panel().Logs().LogFileName);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(21), "** Talk On");
    EXPECT_EQ(lines[0].substr(0, 8), "23-09-04") << "stamped with the recorded time";
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
    delete form;
}

}  // namespace
