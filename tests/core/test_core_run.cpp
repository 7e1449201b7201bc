// The panel's core driven through a whole talking run with the window-less
// view and the in-process link: start talking, status datagrams with centre
// passes and a measured half swing, a parameter change, stop talking.
#include "core_fixture.h"
#include "link/u_memory_port.h"
#include "panel/u_parameters.h"

#include <fcntl.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>

using namespace vantorel;

namespace {

TEST_F(CoreRun, AWholeTalkingRunWithoutAWindow) {
    EXPECT_EQ(view.Title, "Vantorel v 2023-09-04");
    EXPECT_EQ(view.BoxText(TBox::TbxLogFileName), "23-09-04_1000");
    EXPECT_EQ(view.BoxText(TBox::TbxTDrivePosition), "   700");

    // Talk: the first command asks the controller to store the parameters.
    Talk();
    ASSERT_TRUE(view.Checked(TCheck::CbxTalk));
    const auto first = Cycle();
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(Word(first, 0), 16384 + 2048);  // store + drive enabled
    EXPECT_EQ(Word(first, 2), 18000);
    EXPECT_EQ(Word(first, 18), 700);
    EXPECT_EQ(first[20], 40);
    EXPECT_EQ(first[21], 10);
    EXPECT_EQ(view.BoxText(TBox::TbxOutMessageCount), "  1");
    EXPECT_EQ(view.BoxText(TBox::TbxInMessageLength), "  0");

    // Centre pass opening a marked half swing, out to the far point at 0.3
    // east and back, a centre pass of the other half, and the centre pass
    // opening the next marked half swing, 0.1 north of the centre.
    const StatusDatagram swing[] = {
        At(0x000D, 1000, 0, 0), At(0x000C, 1500, 0, 30), At(0x000C, 1500, 0, 20),
        At(0x0009, 3000, 0, 0), At(0x000D, 5000, 10, 0),
    };
    for (const StatusDatagram& s : swing) {
        const auto command = Cycle({s});
        EXPECT_EQ(Word(command, 0), 2048) << "the store request went out once";
    }
    EXPECT_EQ(view.BoxText(TBox::TbxInMessageCount), "  5");
    EXPECT_EQ(view.BoxText(TBox::TbxStatus), "    13");
    EXPECT_EQ(view.BoxText(TBox::TbxTPassCenter), "  5000");
    EXPECT_EQ(view.BoxText(TBox::TbxPosNS), "0.100");
    EXPECT_EQ(view.BoxText(TBox::TbxPosEW), "0.000");
    EXPECT_EQ(view.BoxText(TBox::TbxFarestEW), "0.040");  // a fifth of the far point, averaged
    EXPECT_EQ(view.BoxText(TBox::TbxPrecessionAngle), "  0.0");
    EXPECT_EQ(view.BoxText(TBox::TbxEllipseLongAxis), "0.300");
    EXPECT_EQ(view.BoxText(TBox::TbxEllipseRatio_Percent), "-6.67");
    EXPECT_EQ(view.BoxText(TBox::TbxEllipseShortAxis), "-15.33");
    EXPECT_EQ(view.Lamp(TLamp::LblStatusCenterSeen), clRed);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusGeneralError), clLime);

    // A parameter change: the next command carries it, the file keeps it.
    view.SetBoxText(TBox::TbxTDrivePosition, "750");
    panel->ChangeParameters(ParameterTextsOf(view));
    const auto changed = Cycle();
    EXPECT_EQ(Word(changed, 0), 16384 + 2048);
    EXPECT_EQ(Word(changed, 18), 750);
    EXPECT_EQ(FileLines(dir + "/exe/Parameters.txt")[8], "750");

    // Stop talking: nothing more is sent.
    Talk(false);
    EXPECT_TRUE(Cycle().empty());
    EXPECT_FALSE(port->IsOpen());

    const auto data = Entries(FileLines(dir + "/23-09-04_1000.log"), false);
    const std::vector<std::string> expected = {
        "** v 2023-09-04",
        ColumnHeader,
        "** Talk On",
        // The first marked centre pass logs the figures before any swing.
        " *    13,     1000,     1000,  180,        0,    0,        0,    0,   2300,     0,     0, ",
        " *    13,     5000,     2000,  180,        0,    0,        0,    0,   2300,   -15,     0, ",
        "** Changed Parameters",
        "** Talk Off",
    };
    EXPECT_EQ(data, expected);
    const PanelCounters& counted = panel->Counters();
    EXPECT_EQ(counted.StatusDatagrams, 5u);
    EXPECT_EQ(counted.Commands, 7u);
    EXPECT_EQ(counted.Swings, 2u);
    EXPECT_EQ(counted.MissedCenter + counted.MissedRim_1 + counted.MissedRim_2, 0u);
    const auto events = Entries(FileLines(dir + "/exe/23-09-04_1000.event"), true);
    ASSERT_GE(events.size(), 4u);
    // After Talk Off, the live precession estimate: two swings give none.
    EXPECT_EQ(events[events.size() - 2], "Talk Off");
    EXPECT_EQ(events.back(), "Precession: no rate over the last 1 h yet (the running average settles, swing 2 of 21 left out)");
    EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();
}

}  // namespace

namespace {

// Change Parameters checks all eleven boxes first: one bad box changes
// nothing and sends nothing, and the error names every bad box as the
// operator sees it, with its range and what stays in force. The refused
// boxes stay marked until they hold a good value.
TEST_F(CoreRun, ARefusedParameterChangeChangesNothing) {
    Talk();
    Cycle();
    view.SetBoxText(TBox::TbxTMinDriveWidth, "20");
    view.SetBoxText(TBox::TbxMaxDriveWidth, "300");
    view.SetBoxText(TBox::TbxTMissedCenter, "70000");
    try {
        panel->ChangeParameters(ParameterTextsOf(view));
        FAIL() << "no error";
    } catch (const RangeError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Parameters, Max: \"300\" is not a whole number in 0..255; 40 stays in force"),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find("Parameters, Missed Center: \"70000\" is not a whole number in 0..65535; 22000 stays "
                            "in force"),
                  std::string::npos)
            << what;
        EXPECT_EQ(what.find("Parameters, Min"), std::string::npos) << what;
        EXPECT_EQ(what.find("Tbx"), std::string::npos) << "no code names: " << what;
    }
    EXPECT_EQ(panel->Parameters(), DefaultParameters);
    EXPECT_FALSE(std::filesystem::exists(dir + "/exe/Parameters.txt"));
    const auto next = Cycle();
    EXPECT_EQ(Word(next, 0), 2048) << "no store request";
    EXPECT_EQ(next[21], 10) << "the minimum width in force is still sent";
    EXPECT_TRUE(view.Marked(TBox::TbxMaxDriveWidth));
    EXPECT_TRUE(view.Marked(TBox::TbxTMissedCenter));
    EXPECT_FALSE(view.Marked(TBox::TbxTMinDriveWidth));

    // A box that holds a good value again loses its mark when editing ends;
    // one still bad keeps it.
    view.SetBoxText(TBox::TbxMaxDriveWidth, "45");
    panel->BoxEdited(TBox::TbxMaxDriveWidth, view.BoxText(TBox::TbxMaxDriveWidth));
    view.SetBoxText(TBox::TbxTMissedCenter, "22x00");
    panel->BoxEdited(TBox::TbxTMissedCenter, view.BoxText(TBox::TbxTMissedCenter));
    EXPECT_FALSE(view.Marked(TBox::TbxMaxDriveWidth));
    EXPECT_TRUE(view.Marked(TBox::TbxTMissedCenter));
    EXPECT_EQ(panel->Parameters(), DefaultParameters) << "editing alone changes nothing";
    view.SetBoxText(TBox::TbxTMissedCenter, "23000");
    panel->ChangeParameters(ParameterTextsOf(view));
    EXPECT_FALSE(view.Marked(TBox::TbxTMissedCenter));
    EXPECT_EQ(panel->Parameters().TMissedCenter, 23000);
    EXPECT_EQ(panel->Parameters().TMaxDriveWidth, 45);
}

// What an operator may type into a parameter box: the whole text must be a
// whole number in range (blanks around it allowed). Anything else changes
// nothing, sends no store request and writes no file: it never reads as 0.
TEST_F(CoreRun, ChangeParametersTakesOnlyWholeNumbers) {
    Talk();
    Cycle();
    struct Case {
        const char* text;
        std::optional<std::uint16_t> taken;
    };
    const Case cases[] = {{"17x00", std::nullopt}, {"", std::nullopt},      {"18,000", std::nullopt},
                          {"$4650", std::nullopt}, {"-5", std::nullopt},    {"1.5e4", std::nullopt},
                          {"22000 ", 22000},       {" \t17500", 17500}, {"65535", 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        const ParameterSet before = panel->Parameters();
        std::filesystem::remove(exeDir + "Parameters.txt");
        view.SetBoxText(TBox::TbxTStartLookForCenter, c.text);
        if (c.taken) {
            EXPECT_NO_THROW(panel->ChangeParameters(ParameterTextsOf(view)));
            EXPECT_EQ(panel->Parameters().TStartLookForCenter, *c.taken);
            EXPECT_EQ(FileLines(exeDir + "Parameters.txt")[0], std::to_string(*c.taken));
            EXPECT_EQ(Word(Cycle(), 0), 16384 + 2048) << "stored";
        } else {
            try {
                panel->ChangeParameters(ParameterTextsOf(view));
                ADD_FAILURE() << "taken";
            } catch (const RangeError& e) {
                EXPECT_NE(std::string(e.what()).find("Parameters, StartLook Center"), std::string::npos) << e.what();
            }
            EXPECT_EQ(panel->Parameters(), before);
            EXPECT_FALSE(std::filesystem::exists(exeDir + "Parameters.txt"));
            const auto command = Cycle();
            EXPECT_EQ(Word(command, 0), 2048) << "no store request";
            EXPECT_EQ(Word(command, 2), before.TStartLookForCenter) << "the value in force is sent";
        }
    }
}

// Talk shows the truth: a start that fails leaves it unticked and sends
// nothing.
TEST_F(CoreRun, AFailedStartLeavesTalkUnticked) {
    // The event log cannot be written: its folder is gone.
    std::filesystem::remove_all(exeDir);
    EXPECT_THROW(Talk(), InOutError);
    EXPECT_FALSE(view.Checked(TCheck::CbxTalk));
    EXPECT_FALSE(panel->Checked(TCheck::CbxTalk));
    EXPECT_FALSE(panel->Flags().Talk);
    EXPECT_FALSE(port->IsOpen());
    EXPECT_TRUE(Cycle().empty()) << "nothing is sent";
}

// A second without a status datagram marks the values stale, with one line
// in the event log and the memo; the first datagram after it clears the mark
// with one line.
TEST_F(CoreRun, ASilentControllerIsNotedOnceEachWay) {
    Talk();
    Cycle();
    const StatusDatagram s = At(0x0008, 0, 0, 0);
    Cycle({s});
    for (int i = 1; i < SilentAfterCycles; ++i) Cycle();
    EXPECT_FALSE(view.Stale) << "not before a second";
    Cycle();
    EXPECT_TRUE(view.Stale);
    for (int i = 0; i < 30; ++i) Cycle();
    Cycle({s});
    EXPECT_FALSE(view.Stale);
    const auto events = Entries(EventLog(), true);
    EXPECT_EQ(std::count(events.begin(), events.end(), "No reply from controller"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Controller answers again"), 1);
    const std::vector<std::string> memo(view.Memo.begin(), view.Memo.end());
    EXPECT_EQ(memo, (std::vector<std::string>{"No reply from controller", "Controller answers again"}));
    // Stopping while silent takes the mark away.
    for (int i = 0; i < SilentAfterCycles; ++i) Cycle();
    EXPECT_TRUE(view.Stale);
    Talk(false);
    EXPECT_FALSE(view.Stale);
}

TEST(MemoryView, KeepsTheLatestMemoLines) {
    TMemoryView view;
    for (int i = 0; i < MemoLineLimit + 5; ++i) view.AppendMemoLine(std::to_string(i));
    EXPECT_EQ(view.Memo.size(), static_cast<std::size_t>(MemoLineLimit));
    EXPECT_EQ(view.Memo.front(), "5");
    EXPECT_EQ(view.Memo.back(), std::to_string(MemoLineLimit + 4));
}

}  // namespace

namespace {

TEST(CommentText, BlanksWhatWouldSplitForgeOrTurnALine) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"plain UTF-8 stays", "Pr\xc3\xbc" "fung \xe2\x82\xac 5", "Pr\xc3\xbc" "fung \xe2\x82\xac 5"},
        {"C0 and DEL", "a\nb\rc\x01" "d\x7f" "e", "a b c d e"},
        {"NEL and the other C1 controls", "a\xc2\x85" "b\xc2\x80" "c\xc2\x9f" "d", "a b c d"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a b c"},
        {"bidirectional overrides and embeddings", "a\xe2\x80\xae" "b\xe2\x80\xaa" "c\xe2\x80\xac" "d", "a b c d"},
        {"isolates and marks", "a\xe2\x81\xa6" "b\xe2\x81\xa9" "c\xe2\x80\x8f" "d\xd8\x9c" "e", "a b c d e"},
        {"neighbours that are ordinary", "\xc2\xa0\xe2\x80\x94\xe2\x80\xa7", "\xc2\xa0\xe2\x80\x94\xe2\x80\xa7"},
        {"a cut sequence at the end stays", "a\xe2\x80", "a\xe2\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(BlankControlCharacters(c.in), c.out) << c.what;
}

TEST(ControllerAddress, OnlyOneHostIsTaken) {
    for (const char* host : {"127.0.0.1", "127.0.0.5", "127.1.2.3", "1.2.3.4", "223.255.255.254"})
        EXPECT_TRUE(IsHostAddress(host)) << host;
    for (const char* not_one : {"0.0.0.0", "0.1.2.3", "255.255.255.255", "127.255.255.255", "127.0.0.0",
                                "224.0.0.1", "239.255.255.250", "240.0.0.1", "localhost", "", "1.2.3"})
        EXPECT_FALSE(IsHostAddress(not_one)) << not_one;
}

// The program's folder is one panel's: a second panel there is refused,
// naming the first, and nothing of it is written.
TEST_F(CoreRun, ASecondPanelInTheSameFolderIsRefused) {
    TMemoryView other;
    TPanelOptions o = Options();
    o.View = &other;
    TPanel second(std::move(o));
    try {
        second.FormCreate();
        FAIL() << "the second panel started";
    } catch (const FolderInUse& e) {
        EXPECT_NE(std::string(e.what()).find("process " + std::to_string(::getpid())), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(exeDir), std::string::npos) << e.what();
    }
    EXPECT_TRUE(second.Logs().LogFileName.empty());
    EXPECT_TRUE(other.Errors.empty());
}

// Descriptors 0 to 2 are made valid before anything opens a file.
TEST(StandardDescriptors, AClosedOneBecomesDevNull) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(0);
        ::close(2);
        MakeStandardDescriptorsValid();
        char target[64] = {};
        const bool in = ::readlink("/proc/self/fd/0", target, sizeof target - 1) > 0 &&
                        std::string(target) == "/dev/null";
        std::fill(std::begin(target), std::end(target), '\0');
        const bool err = ::readlink("/proc/self/fd/2", target, sizeof target - 1) > 0 &&
                         std::string(target) == "/dev/null";
        const int fd = ::open("/dev/null", O_RDONLY);
        ::_exit(in && err && fd > 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The program's folder is found byte for byte, also when its name is not
// UTF-8.
TEST(ProgramFolderOf, AFolderWhoseNameIsNotUtf8) {
    const TempDir temp("folder");
    const std::string folder = temp.Path() + "/Pr\xfc" "fung/";
    std::filesystem::create_directory(folder);
    const std::string probe = folder + "probe";
    std::filesystem::copy_file(PROGRAM_FOLDER_PROBE, probe);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::execl(probe.c_str(), probe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(printed, folder);
}

// Other senders' datagrams before each reply, 300 a cycle: every reply is
// decoded, and once a minute of cycles the event log says how many were
// dropped (the UDP link's dropping itself is tested with real sockets).
TEST_F(CoreRun, RepliesGetThroughAStrangersFloodAndTheDropsAreCountedOnceAMinute) {
    Talk();
    Cycle();
    const std::uint8_t before = panel->Link().InCount;
    constexpr int Cycles = 50;
    for (int k = 0; k < Cycles; ++k) {
        port->DeliverForeign(300);
        Cycle({At(0x0008, static_cast<std::uint16_t>(k), 0, 0)});
    }
    EXPECT_EQ(static_cast<std::uint8_t>(panel->Link().InCount - before), Cycles) << "every reply decoded";
    EXPECT_EQ(panel->Link().ForeignDropped, 300u * Cycles);
    const auto dropped = [&] {
        const auto events = Entries(EventLog(), true);
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("Dropped ", 0) == 0; });
    };
    EXPECT_EQ(dropped(), 0) << "not before a minute";
    while (panel->Link().CyclesSinceForeignReport != 0) Cycle();
    EXPECT_EQ(Entries(EventLog(), true).back(), "Dropped 15000 datagrams from other senders in the last minute");
    // A quiet minute says nothing.
    for (int i = 0; i < ForeignReportCycles; ++i) Cycle();
    EXPECT_EQ(dropped(), 1);
}

}  // namespace
