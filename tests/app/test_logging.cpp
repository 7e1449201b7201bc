// The data log, the event log and the memo listing of centre passes.
#include "app_fixture.h"
#include "udp_peer.h"

#include "u_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string Header =
    "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle";

// Start-up at 4 September 2023, 09:05:07.042, with a parameter file whose
// values have from one to five digits.
class LogTest : public AppTest {
protected:
    void BeforeFormCreate() override {
        SetClockSource([this] { return now; });
        // File order: TStartLookForCenter, TMissedCenter, TStartLookForRim_1,
        // TMissedRim_1, TStartLookForRim_2, TMissedRim_2, TMinDriveWidth,
        // TMaxDriveWidth, TMidDrive, RimCoilRadius_mm, SetPoint_Amplitude_mm.
        WriteWholeFile(exeDir + "Parameters.txt", "1\n22\n333\n4444\n55555\n65535\n7\n255\n9\n10\n999\n");
    }

    // The parameter block of the file above, as the event log shows it:
    // labels of 23 characters, then "%6d" or "%4d".
    static std::vector<std::string> ParameterBlock() {
        return {
            "Changed Settings",
            "TStartLookCenter:      " + std::string("     1"),
            "TMissedCenter:         " + std::string("    22"),
            "TStartLookRim_1:       " + std::string("   333"),
            "TMissedRim_1:          " + std::string("  4444"),
            "TStartLookRim_2:       " + std::string(" 55555"),
            "TMissedRim_2:          " + std::string(" 65535"),
            "RimCoilRadius:         " + std::string("  10"),
            "SetPoint_Amplitude_mm: " + std::string(" 999"),
            "TMidDrive:             " + std::string("     9"),
            "MaxDriveWidth:         " + std::string(" 255"),
            "MinDriveWidth:         " + std::string("   7"),
            "****************************************",
        };
    }

    // Controller values that fill every integer field of a data entry.
    void FillController() {
        Controller.Status = 65535;
        Controller.TPassCenter = 12345;
        Controller.TPassCenterDiff = -4321;
        Controller.APeakCenter = 255;
        Controller.TPassRim_1 = 54321;
        Controller.APeakRim_1 = 7;
        Controller.TPassRim_2 = 0;
        Controller.APeakRim_2 = 128;
        Controller.AmplitudeFromRim_mm = 1234;
    }
    // The entry for those values: " *%6d, " then "%8d, " "%8d, " "%4d, "
    // "%8d, " "%4d, " "%8d, " "%4d, " "%6d, " (amplitude x 10) and the two
    // rounded swing figures in "%5d, ".
    std::string Entry(const std::string& diff, const std::string& shortAxis, const std::string& angle) {
        return std::string(" * 65535, ") + "   12345, " + diff + ", " + " 255, " + "   54321, " + "   7, " +
               "       0, " + " 128, " + " 12340, " + shortAxis + ", " + angle + ", ";
    }
    std::string LastDataEntry() const { return Entries(DataLog(), false).back(); }
    std::string LastEventEntry() const { return Entries(EventLog(), true).back(); }

    // Makes every data-log line fail from now on and returns the error code
    // the failure must carry: a folder without write permission, or, where
    // permissions do not bind (root), a folder that does not exist.
    int BlockDataLog() {
        std::filesystem::remove(DataLogPath());
        ::chmod(dir.c_str(), 0555);
        if (::access(dir.c_str(), W_OK) != 0) return EACCES;
        ::chmod(dir.c_str(), 0755);
        Logs.LogFileName = "no-such-folder/" + Logs.LogFileName;
        return ENOENT;
    }

    ClockReading now{2023, 9, 4, 9, 5, 7, 42};
    const std::string stamp = "23-09-04_09:05:07~ 42";
    const std::string base = "23-09-04_0905";
};

// Runs of characters other than blanks and commas: [first, last] columns.
std::vector<std::pair<std::size_t, std::size_t>> Words(const std::string& s) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == ' ' || s[i] == ',') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != ',') ++j;
        out.emplace_back(i, j - 1);
        i = j;
    }
    return out;
}

// ------------------------------------------------------ pairs of files

TEST_F(LogTest, StartUpNamesBothFilesAfterDateAndTime) {
    EXPECT_EQ(Logs.LogFileName, base + ".log");
    EXPECT_EQ(Logs.EventLogFileName, exeDir + base + ".event");
    EXPECT_EQ(Text(form->TbxLogFileName), base);
    // The data log in the working folder, the event log in the program's.
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + base + ".log"));
    EXPECT_TRUE(std::filesystem::exists(exeDir + base + ".event"));
    EXPECT_FALSE(std::filesystem::exists(exeDir + base + ".log"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + base + ".event"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogTest, DataLogOpensWithVersionAndColumnHeader) {
    const std::vector<std::string> expected = {stamp + "** v 2023-09-04", stamp + Header};
    EXPECT_EQ(DataLog(), expected);
    EXPECT_EQ(DataLog().at(1).size(), 21u + 90u);
    EXPECT_EQ(ReadWholeFile(DataLogPath()).back(), '\n');
}

TEST_F(LogTest, EventLogOpensWithVersionAndTheParameterBlockReadAtStartUp) {
    std::vector<std::string> expected = {stamp + ": ** v 2023-09-04"};
    for (const std::string& e : ParameterBlock()) expected.push_back(stamp + ": " + e);
    EXPECT_EQ(EventLog(), expected);
}

TEST_F(LogTest, EveryLineCarriesTheStampOfItsOwnWriting) {
    // A clock that moves on by a millisecond at every reading.
    auto readings = std::make_shared<int>(0);
    SetClockSource([readings, start = now] {
        ClockReading c = start;
        c.Millisecond = static_cast<std::uint16_t>(100 + (*readings)++);
        return c;
    });
    NewLogFileNames();
    SetBoxText(form->TbxComment, "a comment");
    form->ButtEnterComment->click();
    LogData();
    const std::regex stampPattern(R"(\d\d-\d\d-\d\d_\d\d:\d\d:\d\d~[ \d][ \d]\d)");
    for (bool eventLog : {false, true}) {
        SCOPED_TRACE(eventLog ? "event log" : "data log");
        const auto lines = eventLog ? EventLog() : DataLog();
        std::string previous;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            ASSERT_GE(l.size(), 21u);
            EXPECT_TRUE(std::regex_match(l.substr(0, 21), stampPattern)) << l;
            if (eventLog) {
                EXPECT_EQ(l.substr(21, 2), ": ") << l;
            }
            // The lines written under the moving clock: one stamp each.
            if (i >= (eventLog ? 14u : 2u)) {
                EXPECT_GT(l.substr(0, 21), previous) << l;
                EXPECT_EQ(l.substr(0, 18), "23-09-04_09:05:07~");
            }
            previous = l.substr(0, 21);
        }
    }
}

TEST_F(LogTest, TwoStartsInOneMinuteContinueTheSameFiles) {
    now.Second = 59;
    form->ButtNewFileName->click();
    EXPECT_EQ(Logs.LogFileName, base + ".log");
    EXPECT_EQ(Logs.EventLogFileName, exeDir + base + ".event");
    const std::string later = "23-09-04_09:05:59~ 42";
    const std::vector<std::string> data = {stamp + "** v 2023-09-04", stamp + Header, later + "** v 2023-09-04",
                                           later + Header};
    EXPECT_EQ(DataLog(), data);
    std::vector<std::string> events = {stamp + ": ** v 2023-09-04"};
    for (const std::string& e : ParameterBlock()) events.push_back(stamp + ": " + e);
    events.push_back(later + ": ** v 2023-09-04");
    for (const std::string& e : ParameterBlock()) events.push_back(later + ": " + e);
    EXPECT_EQ(EventLog(), events);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogTest, ANewDayStartsANewPairAtTheNextCycle) {
    Tick();  // the first cycle notes the day
    EXPECT_EQ(Logs.LogFileName, base + ".log");
    const std::string oldData = ReadWholeFile(DataLogPath());
    const std::string oldEvents = ReadWholeFile(EventLogPath());
    now = ClockReading{2023, 9, 5, 0, 0, 0, 7};
    Tick();
    EXPECT_EQ(Logs.LogFileName, "23-09-05_0000.log");
    EXPECT_EQ(Logs.EventLogFileName, exeDir + "23-09-05_0000.event");
    EXPECT_EQ(Text(form->TbxLogFileName), "23-09-05_0000");
    const std::string s = "23-09-05_00:00:00~  7";
    const std::vector<std::string> data = {s + "** v 2023-09-04", s + Header};
    EXPECT_EQ(DataLog(), data);
    ASSERT_EQ(EventLog().size(), 14u);
    EXPECT_EQ(EventLog().front(), s + ": ** v 2023-09-04");
    EXPECT_EQ(EventLog().back(), s + ": ****************************************");
    // The previous pair is left as it was.
    EXPECT_EQ(ReadWholeFile(dir + "/" + base + ".log"), oldData);
    EXPECT_EQ(ReadWholeFile(exeDir + base + ".event"), oldEvents);
    // Later cycles of the same day keep the pair.
    now.Second = 1;
    Tick();
    EXPECT_EQ(DataLog().size(), 2u);
    EXPECT_EQ(Logs.LogFileName, "23-09-05_0000.log");
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogTest, ADeletedLogComesBackWithItsNextLineOnly) {
    std::filesystem::remove(DataLogPath());
    std::filesystem::remove(EventLogPath());
    form->ButtReSync->click();
    EXPECT_EQ(DataLog(), std::vector<std::string>{stamp + "** ForceResync"});
    EXPECT_EQ(EventLog(), std::vector<std::string>{stamp + ": ForceResync"});
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogTest, LinesAppendToWhatTheFilesHold) {
    WriteWholeFile(DataLogPath(), "kept\n");
    form->ButtReSync->click();
    EXPECT_EQ(DataLog(), (std::vector<std::string>{"kept", stamp + "** ForceResync"}));
}

// ----------------------------------------------------------- data entries

TEST_F(LogTest, ADataEntryFillsTheColumnsOfTheHeader) {
    struct Row {
        double shortAxis, angle;
        const char *shortField, *angleField;
    };
    // Rounded to the nearest integer, halves to the even neighbour.
    const Row rows[] = {
        {12.5, -179.5, "   12", " -180"},
        {13.5, 0.49999999999999994, "   14", "    0"},
        {-2.5, 179.6, "   -2", "  180"},
        {-0.4, 2.5, "    0", "    2"},
    };
    FillController();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.shortAxis << " " << r.angle);
        Swing.EllipseShortAxis_mm = r.shortAxis;
        Swing.PrecessionAngle_Degrees = r.angle;
        LogData();
        const std::string e = LastDataEntry();
        EXPECT_EQ(e, Entry("   -4321", r.shortField, r.angleField));
        EXPECT_EQ(e.size(), 90u);
        EXPECT_EQ(DataLog().back().substr(0, 21), stamp);
        // Each number ends under its word of the header.
        const auto numbers = Words(e);
        const auto words = Words(Header);
        ASSERT_EQ(numbers.size(), 12u);  // "*" and eleven fields
        ASSERT_EQ(words.size(), 12u);    // "**" and eleven names
        for (std::size_t i = 1; i < 12; ++i) {
            EXPECT_GE(numbers[i].second, words[i].first) << Header.substr(words[i].first);
            EXPECT_LE(numbers[i].second, words[i].second) << Header.substr(words[i].first);
        }
    }
    EXPECT_EQ(Logs.LogStr, LastDataEntry());
}

TEST_F(LogTest, AWiderNumberShiftsTheRestOfTheLineAndIsNeverCut) {
    struct Row {
        std::int32_t diff;
        const char* field;
    };
    const Row rows[] = {{-65535, "  -65535"}, {123456789, "123456789"}, {-2147483647 - 1, "-2147483648"}};
    FillController();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        Controller.TPassCenterDiff = r.diff;
        LogData();
        const std::string e = LastDataEntry();
        EXPECT_EQ(e, Entry(r.field, "    0", "    0"));
        EXPECT_EQ(e.size(), 90u + std::max<std::size_t>(std::strlen(r.field), 8) - 8);
    }
    // The largest amplitude, 65535 mm, is 655350 and just fills its field.
    Controller.TPassCenterDiff = -4321;
    Controller.AmplitudeFromRim_mm = 65535;
    LogData();
    EXPECT_EQ(LastDataEntry().size(), 90u);
    EXPECT_EQ(LastDataEntry().substr(62), " 128, 655350,     0,     0, ");
}

TEST_F(LogTest, SwingFiguresThatAreNoNumbersKeepTheirColumns) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double shortAxis, angle;
        const char *shortField, *angleField;
    };
    const Row rows[] = {
        {std::nan(""), 45.0, "  nan", "   45"},
        {inf, -inf, "  inf", " -inf"},
        {1e300, -1e19, "  inf", " -inf"},  // beyond 64 bits
        {9223372036854775808.0, -9223372036854777856.0, "  inf", " -inf"},  // 2^63 and just below -2^63
    };
    FillController();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.shortAxis << " " << r.angle);
        Swing.EllipseShortAxis_mm = r.shortAxis;
        Swing.PrecessionAngle_Degrees = r.angle;
        EXPECT_NO_THROW(LogData());
        EXPECT_EQ(LastDataEntry(), Entry("   -4321", r.shortField, r.angleField));
    }
    // The edges of 64 bits still fit, and are written in full.
    Swing.EllipseShortAxis_mm = 9223372036854774784.0;  // largest double below 2^63
    Swing.PrecessionAngle_Degrees = -9223372036854775808.0;
    LogData();
    EXPECT_EQ(LastDataEntry(), Entry("   -4321", "9223372036854774784", "-9223372036854775808"));
    EXPECT_TRUE(errors.empty());
}

// --------------------------------------------------------------- comments

TEST_F(LogTest, CommentsGoToBothLogsCutTo255Characters) {
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += static_cast<char>('a' + i % 26);
    std::string accents;
    for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // 300 characters, 600 bytes of UTF-8
    struct Row {
        const char* name;
        std::string comment, data, event;
    };
    const Row rows[] = {
        {"empty", "", "** ", ""},
        {"short", "bob restarted", "** bob restarted", "bob restarted"},
        {"300 letters", letters, "** " + letters.substr(0, 252), letters.substr(0, 255)},
        // The cut counts characters and never splits one.
        {"300 accents", accents, "** " + accents.substr(0, 2 * 252), accents.substr(0, 2 * 255)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        form->TbxComment->setText(QString::fromUtf8(r.comment.data(), static_cast<qsizetype>(r.comment.size())));
        form->ButtEnterComment->click();
        EXPECT_EQ(LastDataEntry(), r.data);
        EXPECT_EQ(LastEventEntry(), r.event);
        EXPECT_EQ(DataLog().back(), stamp + r.data);
        EXPECT_EQ(EventLog().back(), stamp + ": " + r.event);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogTest, MessagesAreCutTo255ButPathsAreNot) {
    AddToLog(std::string(300, 'x'));
    AddToEventLog(std::string(300, 'y'));
    EXPECT_EQ(LastDataEntry(), std::string(255, 'x'));
    EXPECT_EQ(LastEventEntry(), std::string(255, 'y'));

    // A program folder whose path is longer than 255 characters.
    const std::string deep = exeDir + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    std::filesystem::create_directories(deep);
    Paths.ExeDir = deep;
    NewLogFileNames();
    EXPECT_EQ(Logs.EventLogFileName, deep + base + ".event");
    EXPECT_GT(Logs.EventLogFileName.size(), 255u);
    const auto lines = FileLines(deep + base + ".event");
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines.front(), stamp + ": ** v 2023-09-04");
    EXPECT_TRUE(errors.empty());
}

// ------------------------------------------------------------- failures

TEST_F(LogTest, ALineThatCannotBeWrittenRaisesInOutErrorWithTheSystemCode) {
    const int code = BlockDataLog();
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"AddToLog", [this] { AddToLog("** lost"); }}, {"LogData", [this] { LogData(); }}, {"LogIDs", [this] { LogIDs(); }}};
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        try {
            write();
            ADD_FAILURE() << "no error";
        } catch (const InOutError& e) {
            EXPECT_EQ(e.Code(), code);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(DataLogPath()));
    // The event log lives elsewhere and still takes its lines.
    EXPECT_NO_THROW(AddToEventLog("still written"));
    EXPECT_EQ(LastEventEntry(), "still written");
}

TEST_F(LogTest, AHandlerReportsTheFailedLineAndTheProgramGoesOn) {
    const int code = BlockDataLog();
    form->ButtReSync->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::strerror(code)), std::string::npos) << errors[0];
    EXPECT_TRUE(Flags.ForceResync);                   // the step before the line keeps its effect
    EXPECT_NE(LastEventEntry(), "ForceResync");       // the handler ended at the failed line
    form->ButtClear->click();                         // writes to the event log only
    EXPECT_EQ(LastEventEntry(), "ClearCompass Click");
    EXPECT_EQ(errors.size(), 1u);
    form->ButtReSync->click();  // every failing line is reported anew
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(LogTest, AFailedStartOfAPairLeavesItsLaterStepsUndone) {
    // A folder where the next data log would be: no user can append to it.
    now.Minute = 6;
    std::filesystem::create_directory(dir + "/23-09-04_0906.log");
    form->ButtNewFileName->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::strerror(EISDIR)), std::string::npos) << errors[0];
    // The names were taken before the first line...
    EXPECT_EQ(Text(form->TbxLogFileName), "23-09-04_0906");
    EXPECT_EQ(Logs.LogFileName, "23-09-04_0906.log");
    EXPECT_EQ(Logs.EventLogFileName, exeDir + "23-09-04_0906.event");
    // ...which failed, so the event log of the pair was never begun.
    EXPECT_FALSE(std::filesystem::exists(Logs.EventLogFileName));
}

TEST_F(LogTest, AFailedDataLineEndsItsCycleBeforeTheCommandIsSent) {
    UdpPeer controller{"127.0.0.1"};
    Link.ArduinoPort = controller.PortText();
    form->CbxTalk->setChecked(true);
    Guarded([&] { Tick(); });
    ASSERT_TRUE(controller.Receive().has_value());
    ASSERT_TRUE(errors.empty());

    const int code = BlockDataLog();
    // A centre pass in the marked half swing (a data line), with a missed
    // Rim_2 pass (an event-log line written before the analysis).
    StatusDatagram s;
    s.Status = 0x0001 | 0x0004 | 0x0080;
    s.TPassCenter = 777;
    controller.SendTo(controller.LastSenderPort(), s.Bytes());
    Guarded([&] { Tick(); });  // as the timer runs it
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::strerror(code)), std::string::npos) << errors[0];
    EXPECT_EQ(Controller.TPassCenter, 777);
    EXPECT_EQ(LastEventEntry(), "Missed Rim_2");
    EXPECT_FALSE(controller.Receive(200).has_value());  // no command in that cycle

    // The next cycle writes no data line and runs to its end.
    Guarded([&] { Tick(); });
    EXPECT_TRUE(controller.Receive().has_value());
    EXPECT_EQ(errors.size(), 1u);
}

// ------------------------------------------------------- locale, memo

// Restores the process locale on leaving a test.
struct LocaleGuard {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ~LocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
};

TEST_F(LogTest, ADecimalCommaLocaleStillWritesPointsAndNoGrouping) {
    LocaleGuard guard;
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "it_IT.UTF-8",
                             "es_ES.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
            comma = true;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";

    InitCompass();
    SetBoxText(form->TbxAverageFactor_Percent, "100");
    Controller.HalfSwing = true;
    const int samples[][4] = {{100, 100, 100, 100}, {100, 100, 130, 70}, {100, 100, 120, 80}};
    for (int i = 0; i < 3; ++i) {
        Controller.SeenCenter = i == 0;
        Controller.AdcHallNorth = static_cast<std::uint8_t>(samples[i][0]);
        Controller.AdcHallSouth = static_cast<std::uint8_t>(samples[i][1]);
        Controller.AdcHallEast = static_cast<std::uint8_t>(samples[i][2]);
        Controller.AdcHallWest = static_cast<std::uint8_t>(samples[i][3]);
        ProcessHallData();
    }
    EXPECT_EQ(Text(form->TbxPosEW), "0.200");
    EXPECT_EQ(Text(form->TbxFarestEW), "0.200");
    EXPECT_EQ(Text(form->TbxEllipseLongAxis), "0.300");
    EXPECT_EQ(Text(form->TbxPrecessionAngle), "  0.0");

    FillController();
    Swing.EllipseShortAxis_mm = 12.5;
    Swing.PrecessionAngle_Degrees = -179.5;
    LogData();
    EXPECT_EQ(LastDataEntry(), Entry("   -4321", "   12", " -180"));
    WriteParametersToEventLog();
    const auto events = Entries(EventLog(), true);
    ASSERT_GE(events.size(), 13u);
    const std::vector<std::string> block(events.end() - 13, events.end());
    EXPECT_EQ(block, ParameterBlock());
}

TEST_F(LogTest, MemoListsCentrePassesOnlyWhenAsked) {
    InitCompass();
    const auto decode = [this](std::uint16_t status, std::uint16_t tPassCenter) {
        StatusDatagram d;
        d.Status = status;
        d.TPassCenter = tPassCenter;
        const auto b = d.Bytes();
        std::copy(b.begin(), b.end(), Link.InMessage.begin());
        ProcessInMessage();
    };
    const auto memoLines = [this] {
        std::vector<std::string> lines;
        for (const QString& l : form->Memo->toPlainText().split(QLatin1Char('\n')))
            if (!l.isEmpty()) lines.push_back(l.toStdString());
        return lines;
    };
    const std::string dataBefore = ReadWholeFile(DataLogPath());
    decode(0x0001, 65000);
    EXPECT_TRUE(memoLines().empty());

    form->CbxMemo->setChecked(true);
    decode(0x0001, 300);   // difference 300 - 65000, wider than its field
    decode(0x0000, 900);   // no centre pass, no line
    decode(0x0001, 1300);
    const std::vector<std::string> expected = {"   300 -64700 ", "  1300  1000 "};
    EXPECT_EQ(memoLines(), expected);
    EXPECT_EQ(form->Memo->textCursor().position(), form->Memo->document()->characterCount() - 1);

    form->CbxMemo->setChecked(false);
    decode(0x0001, 2300);
    EXPECT_EQ(memoLines(), expected);
    EXPECT_EQ(ReadWholeFile(DataLogPath()), dataBefore);  // the memo does not touch the data log
}

}  // namespace
