// What an operator meets, as the core decides it: lamps that claim nothing
// while nothing is known, figures that cannot be computed yet, a reply that
// counts whatever its handling does, a failed start that leaves no dangling
// line, settings taken only when editing ends, and a window-less run that
// will not start on a damaged parameter file.
#include "core_fixture.h"

#include <algorithm>
#include <cmath>

using namespace vantorel;

namespace {

const TLamp DecodedLamps[] = {
    TLamp::LblStatusCenterSeen,    TLamp::LblStatusCenterMissed,   TLamp::LblStatusHalfSwing,
    TLamp::LblStatusHaveSync,      TLamp::LblStatusSeenRim_1,      TLamp::LblStatusMissedRim_1,
    TLamp::LblStatusSeenRim_2,     TLamp::LblStatusMissedRim_2,    TLamp::LblStatusMinDriveLevel,
    TLamp::LblStatusMaxDriveLevel, TLamp::LblStatusDidResetMyself, TLamp::LblStatusDidReSyncMySelf,
    TLamp::LblStatusGeneralError};

int LampsOf(const TMemoryView& view, TColor color) {
    return static_cast<int>(std::count_if(std::begin(DecodedLamps), std::end(DecodedLamps),
                                          [&](TLamp l) { return view.Lamp(l) == color; }));
}

// Until a status has come since Talk On, and while the values are stale, the
// lamps are grey: neither "set" nor "all clear". The next status brings
// them back.
TEST_F(CoreRun, LampsAreGreyWhileNothingIsKnownOfTheController) {
    const int n = static_cast<int>(std::size(DecodedLamps));
    EXPECT_EQ(LampsOf(view, clLime), n) << "before Talk, as the window starts";
    Talk();
    EXPECT_EQ(LampsOf(view, clGray), n);
    Cycle();
    EXPECT_EQ(LampsOf(view, clGray), n) << "no reply yet";
    Cycle({At(0x0008, 0, 0, 0)});  // sync only
    EXPECT_EQ(view.Lamp(TLamp::LblStatusHaveSync), clRed);
    EXPECT_EQ(LampsOf(view, clLime), n - 1);
    for (int i = 0; i < SilentAfterCycles; ++i) Cycle();
    ASSERT_TRUE(view.Stale);
    EXPECT_EQ(LampsOf(view, clGray), n) << "stale";
    Cycle({At(0x0000, 0, 0, 0)});
    EXPECT_FALSE(view.Stale);
    EXPECT_EQ(LampsOf(view, clLime), n);
    EXPECT_EQ(view.Lamp(TLamp::LblStatusBit10), clLime) << "a lamp not in use is never recoloured";
}

// A figure that cannot be computed yet (the ratio before the first far
// point gives a long axis) shows as "-", not inf or nan.
TEST_F(CoreRun, AFigureThatCannotBeComputedYetShowsAsADash) {
    Talk();
    Cycle({At(0x000D, 1000, 10, 0)});  // a centre pass opening the marked half swing, before any far point
    EXPECT_EQ(Box(TBox::TbxEllipseRatio_Percent), "    -");
    // Out to the far point and the next opening pass: the ratio is a number.
    for (const StatusDatagram& s : {At(0x000C, 1000, 0, 30), At(0x000C, 1000, 0, 20), At(0x0009, 3000, 0, 0),
                                    At(0x000D, 5000, 10, 0)})
        Cycle({s});
    const std::string ratio = Box(TBox::TbxEllipseRatio_Percent);
    EXPECT_NE(ratio.find('.'), std::string::npos) << ratio;
    EXPECT_TRUE(std::isfinite(std::stod(ratio))) << ratio;
    // The data log's entries keep numbers in every field, as ever.
    for (const std::string& e : Entries(DataLog(), false)) {
        if (e.rfind(" *", 0) == 0) {
            EXPECT_EQ(e.find(" -, "), std::string::npos) << e;
        }
    }
}

// A reply is a status datagram received, whatever its handling does after:
// a data log that cannot be written fails every swing's cycle, but the
// controller is not called silent.
TEST_F(CoreRun, AReplyCountsEvenWhenItsHandlingFails) {
    Talk();
    Cycle();
    // A folder where the data log is: its lines cannot be written.
    std::filesystem::remove(DataLogPath());
    std::filesystem::create_directory(DataLogPath());
    int failed = 0;
    for (int i = 0; i < 3 * SilentAfterCycles; ++i) {
        try {
            Cycle({At(0x000D, static_cast<std::uint16_t>(1000 * i), 0, 0)});  // a data line every cycle
        } catch (const InOutError&) {
            ++failed;
        }
    }
    EXPECT_EQ(failed, 3 * SilentAfterCycles) << "every data line failed";
    EXPECT_FALSE(view.Stale);
    const auto events = Entries(EventLog(), true);
    EXPECT_EQ(std::count(events.begin(), events.end(), "No reply from controller"), 0);
}

// A start that fails after "** Talk On" reached the data log closes it with
// "** Talk Off": no dangling Talk On.
TEST_F(CoreRun, AFailedStartLeavesNoDanglingTalkOn) {
    std::filesystem::remove_all(exeDir);  // the event log cannot be written
    EXPECT_THROW(Talk(), InOutError);
    EXPECT_FALSE(panel->Checked(TCheck::CbxTalk));
    const auto data = Entries(DataLog(), false);
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(data[data.size() - 2], "** Talk On");
    EXPECT_EQ(data.back(), "** Talk Off");
}

// Average % and Scale take a new text when editing ends: while the operator
// types, the last good value stays in force silently; a bad text at the end
// is reported once, naming the box as the operator sees it, and the box
// stays marked until it holds a good value.
TEST_F(CoreRun, AverageAndScaleAreTakenWhenEditingEnds) {
    for (const char* typed : {"3", "30", "300", "", "-", "-5"}) view.SetBoxText(TBox::TbxAverageFactor_Percent, typed);
    EXPECT_DOUBLE_EQ(panel->Settings().AvFactor, 0.2) << "nothing taken while typing";
    EXPECT_TRUE(view.Errors.empty());
    panel->BoxEdited(TBox::TbxAverageFactor_Percent, view.BoxText(TBox::TbxAverageFactor_Percent));
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_EQ(view.Errors[0], "Hall Sensors, Average %: \"-5\" is outside 0..100; 20 stays in force");
    EXPECT_DOUBLE_EQ(panel->Settings().AvFactor, 0.2);
    EXPECT_TRUE(view.Marked(TBox::TbxAverageFactor_Percent));
    view.SetBoxText(TBox::TbxAverageFactor_Percent, "50");
    panel->BoxEdited(TBox::TbxAverageFactor_Percent, view.BoxText(TBox::TbxAverageFactor_Percent));
    EXPECT_DOUBLE_EQ(panel->Settings().AvFactor, 0.5);
    EXPECT_FALSE(view.Marked(TBox::TbxAverageFactor_Percent));

    view.SetBoxText(TBox::TbxCompassScale, "2000000");
    panel->BoxEdited(TBox::TbxCompassScale, view.BoxText(TBox::TbxCompassScale));
    ASSERT_EQ(view.Errors.size(), 2u);
    EXPECT_EQ(view.Errors[1], "Compass, Scale: \"2000000\" is outside -1000000..1000000; 450 stays in force");
    EXPECT_EQ(panel->CompassScale(), 450);
    view.SetBoxText(TBox::TbxCompassScale, "-300");
    panel->BoxEdited(TBox::TbxCompassScale, view.BoxText(TBox::TbxCompassScale));
    EXPECT_EQ(panel->CompassScale(), -300);
    EXPECT_EQ(view.Errors.size(), 2u);
}

// A text that is not wholly a whole number in range is refused, never read
// as 0: the box is marked, the error names the box and the value in force,
// and nothing changes. Blanks around the number and a sign before it (a
// negative weight is out of range) are taken.
TEST_F(CoreRun, AverageAndScaleRefuseEveryTextThatIsNoWholeNumber) {
    Edit(TBox::TbxAverageFactor_Percent, "35");
    Edit(TBox::TbxCompassScale, "-300");
    ASSERT_TRUE(view.Errors.empty());
    const char* const noNumbers[] = {"", " ", "abc", "12abc", "1e2", "0x10", "5%", "- 5", "+", "--5", "3.5", "1 2"};
    for (const char* text : noNumbers) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        view.Errors.clear();
        Edit(TBox::TbxAverageFactor_Percent, text);
        Edit(TBox::TbxCompassScale, text);
        ASSERT_EQ(view.Errors.size(), 2u);
        EXPECT_EQ(view.Errors[0],
                  std::string("Hall Sensors, Average %: \"") + text + "\" is not a whole number in 0..100; 35 stays in force");
        EXPECT_EQ(view.Errors[1], std::string("Compass, Scale: \"") + text +
                                      "\" is not a whole number in -1000000..1000000; -300 stays in force");
        EXPECT_DOUBLE_EQ(panel->Settings().AvFactor, 0.35);
        EXPECT_EQ(panel->CompassScale(), -300);
        EXPECT_TRUE(view.Marked(TBox::TbxAverageFactor_Percent));
        EXPECT_TRUE(view.Marked(TBox::TbxCompassScale));
    }
    const struct {
        TBox box;
        const char* text;
        double average;
        int scale;
    } taken[] = {{TBox::TbxAverageFactor_Percent, " 75\t", 0.75, -300},
                 {TBox::TbxAverageFactor_Percent, "+0", 0, -300},
                 {TBox::TbxAverageFactor_Percent, "100", 1, -300},
                 {TBox::TbxCompassScale, "+1000000", 1, 1000000},
                 {TBox::TbxCompassScale, " -7 ", 1, -7}};
    view.Errors.clear();
    for (const auto& t : taken) {
        SCOPED_TRACE(t.text);
        Edit(t.box, t.text);
        EXPECT_DOUBLE_EQ(panel->Settings().AvFactor, t.average);
        EXPECT_EQ(panel->CompassScale(), t.scale);
        EXPECT_FALSE(view.Marked(t.box));
    }
    EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();
    // What the recording keeps is the text in force, never a refused one.
    Edit(TBox::TbxAverageFactor_Percent, "");
    EXPECT_EQ(panel->State().AverageText, "100");
}

// Change Parameters while the controller is silent: the store request goes
// out and may be lost, so it goes again with the first command after the
// controller answers, and the event log says so. Once only: the command
// after that carries none.
TEST_F(CoreRun, AStoreRequestMadeWhileTheControllerIsSilentIsSentAgainWhenItAnswers) {
    const auto stores = [](const std::vector<std::uint8_t>& command) {
        return command.size() >= 2 && (Word(command, 0) & CommandBit::StoreInEEPROM) != 0;
    };
    Talk();
    EXPECT_TRUE(stores(Cycle({StatusDatagram{}}))) << "Talk On asks for it";
    EXPECT_FALSE(stores(Cycle({StatusDatagram{}})));
    for (int i = 0; i < SilentAfterCycles; ++i) Cycle();
    ASSERT_TRUE(panel->Link().ControllerSilent);
    view.SetBoxText(TBox::TbxSetPoint_Amplitude_mm, "240");
    panel->ChangeParameters(ParameterTextsOf(view));
    EXPECT_TRUE(stores(Cycle())) << "sent at once, into the silence";
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(stores(Cycle()));
    EXPECT_TRUE(stores(Cycle({StatusDatagram{}}))) << "sent again once the controller answers";
    EXPECT_FALSE(stores(Cycle({StatusDatagram{}})));
    const std::vector<std::string> log = Entries(EventLog(), true);
    const auto again = std::find(log.begin(), log.end(), "Controller answers again");
    ASSERT_NE(again, log.end());
    ASSERT_NE(again + 1, log.end());
    EXPECT_EQ(*(again + 1), "Store request sent again: it was sent while the controller did not answer");

    // A store request made while the controller answers is not sent again.
    panel->ChangeParameters(ParameterTextsOf(view));
    EXPECT_TRUE(stores(Cycle({StatusDatagram{}})));
    for (int i = 0; i < SilentAfterCycles + 2; ++i) Cycle();
    EXPECT_FALSE(stores(Cycle({StatusDatagram{}})));
}

// Window-less, a parameter file that exists but cannot be read whole ends
// start-up with an error that names the file and line: nothing is sent. A
// missing file still means the defaults.
TEST_F(CoreRun, AWindowLessRunWillNotStartOnADamagedParameterFile) {
    panel.reset();
    struct Case {
        const char* what;
        const char* text;  // nullptr: no file
        const char* named;
    };
    const Case cases[] = {
        {"cut short", "18000\n22000\n4000\n", "line 4"},
        {"a value out of range", "18000\n22000\n4000\n5500\n15000\n17000\n300\n40\n700\n150\n230\n", "line 7"},
        {"missing", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(exeDir + "Parameters.txt");
        if (c.text) WriteWholeFile(exeDir + "Parameters.txt", c.text);
        TPanelOptions o = Options();
        o.View = nullptr;
        std::vector<std::string> reported;
        o.OnError = [&](const std::string& e) { reported.push_back(e); };
        o.ParameterFileMustBeWhole = true;
        TPanel headless(std::move(o));
        if (c.named) {
            try {
                headless.FormCreate();
                ADD_FAILURE() << "started";
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find(exeDir + "Parameters.txt " + c.named), std::string::npos)
                    << e.what();
            }
            EXPECT_TRUE(port->Sent().empty());
        } else {
            headless.FormCreate();
            headless.SetCheck(TCheck::CbxTalk, true);
            headless.TimerSendTimer();
            ASSERT_EQ(port->Sent().size(), 1u);
            EXPECT_EQ(headless.Parameters(), DefaultParameters);
        }
        EXPECT_TRUE(reported.empty()) << reported.front();
    }
}

// Whoever follows the run hears every notice of the event log, and the
// counts never wrap: a datagram of another length is counted apart, missed
// passes each by their kind.
TEST_F(CoreRun, NoticesAndCountsReachWhoeverFollowsTheRun) {
    panel.reset();
    std::vector<std::string> notices;
    Start([&](TPanelOptions& o) { o.OnEvent = [&](std::int64_t, const std::string& n) { notices.push_back(n); }; });
    Talk();
    for (int i = 0; i < 300; ++i) Cycle({At(0x0008, 0, 0, 0)});
    std::vector<std::uint8_t> shortOne(31, 0);
    shortOne[0] = 12;
    port->Deliver(shortOne);
    Cycle({At(0x0002 | 0x0080, 0, 0, 0)});
    const PanelCounters& n = panel->Counters();
    EXPECT_EQ(n.StatusDatagrams, 301u) << "beyond the box's 256";
    EXPECT_EQ(n.OtherDatagrams, 1u);
    EXPECT_EQ(n.Commands, 301u);
    EXPECT_EQ(n.MissedCenter, 1u);
    EXPECT_EQ(n.MissedRim_1, 0u);
    EXPECT_EQ(n.MissedRim_2, 1u);
    // The first panel of this test wrote its start into the same minute's
    // event log before.
    const auto logged = Entries(EventLog(), true);
    ASSERT_LE(notices.size(), logged.size());
    EXPECT_EQ(notices, std::vector<std::string>(logged.end() - static_cast<std::ptrdiff_t>(notices.size()), logged.end()));
}

}  // namespace
