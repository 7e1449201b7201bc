// The data log, the event log and the memo listing of centre passes.
#include "core_fixture.h"

#include "records/u_recording.h"
#include "panel/u_recorded_state.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <regex>

using namespace vantorel;

namespace {

const std::string Header =
    "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle";

// Start-up at 4 September 2023, 09:05:07.042, with a parameter file whose
// values have from one to five digits.
class LogTest : public CoreRun {
protected:
    void BeforeStart() override {
        now = ClockReading{2023, 9, 4, 9, 5, 7, 42};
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

    // A status datagram that fills every integer field of a data entry; no
    // centre pass, so the analysis keeps the figures it had.
    static StatusDatagram Filled(std::uint16_t amplitude = 1234) {
        StatusDatagram s;
        s.Status = 0xFFFE;
        s.TPassCenter = 12345;
        s.APeakCenter = 255;
        s.TPassRim_1 = 54321;
        s.APeakRim_1 = 7;
        s.TPassRim_2 = 0;
        s.APeakRim_2 = 128;
        s.Amplitude = amplitude;
        return s;
    }
    // The entry for those values: " *%6d, " then "%8d, " "%8d, " "%4d, "
    // "%8d, " "%4d, " "%8d, " "%4d, " "%6d, " (amplitude x 10) and the two
    // rounded swing figures in "%5d, ".
    static std::string Entry(const std::string& diff, const std::string& shortAxis, const std::string& angle) {
        return std::string(" * 65534, ") + "   12345, " + diff + ", " + " 255, " + "   54321, " + "   7, " +
               "       0, " + " 128, " + " 12340, " + shortAxis + ", " + angle + ", ";
    }

    // The data entry of a panel whose analysis holds these figures: a
    // recording that starts from them (the way a recording carries the
    // analysis from one file to the next), replayed for one cycle that
    // receives Filled().
    std::string EntryWith(double shortAxis_mm, double angle_degrees, std::int32_t diff = -4321,
                          std::uint16_t amplitude = 1234) {
        AnalysisSnapshot a;
        a.Swing.FoundFarest = true;  // this half swing's far point and
        a.Swing.HaveFirst = true;    // centre-pass point are taken
        a.Swing.EllipseShortAxis_mm = shortAxis_mm;
        a.Swing.PrecessionAngle_Degrees = angle_degrees;
        a.TPassCenterDiff = diff;
        const std::string path = dir + "/figures-" + std::to_string(++recordings) + ".rec";
        {
            TRecordingWriter w;
            w.Start(path);
            w.Write(RecordKind::Snapshot, utc, a.Encode());
            w.Write(RecordKind::Status, utc + 1000, Filled(amplitude).Bytes());
            const std::array<std::uint8_t, OutMessageSize> command{};
            w.Write(RecordKind::Command, utc + 2000, command);
        }
        std::vector<std::string> errors;
        TPanelOptions o;
        o.ReplayPath = path;
        o.WriteFiles = false;
        o.OnError = [&](const std::string& e) { errors.push_back(e); };
        TPanel replay(std::move(o));
        replay.FormCreate();
        if (!localeAfterStart.empty()) std::setlocale(LC_ALL, localeAfterStart.c_str());
        replay.TimerSendTimer();
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(replay.Controller().TPassCenter, 12345);
        return replay.ComposeDataEntry();
    }

    std::string LastDataEntry() const { return Entries(DataLog(), false).back(); }
    std::string LastEventEntry() const { return Entries(EventLog(), true).back(); }

    // A folder where the data log should be: every data-log line fails
    // from now on, with this error code.
    int BlockDataLog() {
        std::filesystem::remove(DataLogPath());
        std::filesystem::create_directory(DataLogPath());
        return EISDIR;
    }

    const std::string stamp = "23-09-04_09:05:07~ 42";
    const std::string base = "23-09-04_0905";
    std::string localeAfterStart;
    int recordings = 0;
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
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/" + base + ".log");
    EXPECT_EQ(panel->Logs().EventLogFileName, exeDir + base + ".event");
    EXPECT_EQ(Box(TBox::TbxLogFileName), base);
    // The data log in the data folder, the event log in the program's.
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + base + ".log"));
    EXPECT_TRUE(std::filesystem::exists(exeDir + base + ".event"));
    EXPECT_FALSE(std::filesystem::exists(exeDir + base + ".log"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + base + ".event"));
    EXPECT_TRUE(view.Errors.empty());
}

// Without a data folder the data log (and the recording) go to the working
// folder, by a name relative to it.
TEST_F(LogTest, WithoutADataFolderTheDataLogGoesToTheWorkingFolder) {
    panel.reset();
    const std::string work = dir + "/work";
    std::filesystem::create_directory(work);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    Start([](TPanelOptions& o) { o.Folders.DataDir.clear(); });
    std::filesystem::current_path(before);
    EXPECT_EQ(panel->Logs().LogFileName, base + ".log");
    EXPECT_TRUE(std::filesystem::exists(work + "/" + base + ".log"));
    EXPECT_EQ(panel->Logs().EventLogFileName, exeDir + base + ".event");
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
    // A second start in the same minute, with a clock that moves on by a
    // millisecond at every reading: new names (the same files), a comment,
    // Talk, a marked swing with its data entry.
    panel.reset();
    auto readings = std::make_shared<int>(0);
    Start([readings, start = now](TPanelOptions& o) {
        o.LocalClock = [readings, start] {
            ClockReading c = start;
            c.Millisecond = static_cast<std::uint16_t>(100 + (*readings)++);
            return c;
        };
    });
    view.SetBoxText(TBox::TbxComment, "a comment");
    panel->EnterComment(view.BoxText(TBox::TbxComment));
    Talk();
    Cycle({At(0x0005, 100, 0, 0)});
    ASSERT_EQ(Entries(DataLog(), false).back().rfind(" *", 0), 0u) << "a data entry";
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
    panel->ButtNewFileNameClick();
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/" + base + ".log");
    EXPECT_EQ(panel->Logs().EventLogFileName, exeDir + base + ".event");
    const std::string later = "23-09-04_09:05:59~ 42";
    const std::vector<std::string> data = {stamp + "** v 2023-09-04", stamp + Header, later + "** v 2023-09-04",
                                           later + Header};
    EXPECT_EQ(DataLog(), data);
    std::vector<std::string> events = {stamp + ": ** v 2023-09-04"};
    for (const std::string& e : ParameterBlock()) events.push_back(stamp + ": " + e);
    events.push_back(later + ": ** v 2023-09-04");
    for (const std::string& e : ParameterBlock()) events.push_back(later + ": " + e);
    EXPECT_EQ(EventLog(), events);
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(LogTest, ANewDayStartsANewPairAtTheNextCycle) {
    Cycle();  // the first cycle notes the day
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/" + base + ".log");
    const std::string oldData = ReadWholeFile(DataLogPath());
    const std::string oldEvents = ReadWholeFile(EventLogPath());
    now = ClockReading{2023, 9, 4, 23, 59, 59, 907};
    Cycle();  // at 2023-09-05 00:00:00.007
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/23-09-05_0000.log");
    EXPECT_EQ(panel->Logs().EventLogFileName, exeDir + "23-09-05_0000.event");
    EXPECT_EQ(Box(TBox::TbxLogFileName), "23-09-05_0000");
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
    Cycle();
    EXPECT_EQ(DataLog().size(), 2u);
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/23-09-05_0000.log");
    EXPECT_TRUE(view.Errors.empty());
}

// The day is checked at every cycle, talking or not.
TEST_F(LogTest, ANewDayStartsNewLogFilesWhileNotTalking) {
    now = ClockReading{2023, 9, 4, 23, 59, 59, 800};
    Cycle();
    const std::string before = panel->Logs().LogFileName;
    Cycle();  // 2023-09-05 00:00:00.000
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/23-09-05_0000.log");
    EXPECT_NE(panel->Logs().LogFileName, before);
    EXPECT_EQ(Box(TBox::TbxLogFileName), "23-09-05_0000");
    Cycle();
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/23-09-05_0000.log");
    EXPECT_FALSE(panel->Flags().Talk);
}

TEST_F(LogTest, ADeletedLogComesBackWithItsNextLineOnly) {
    std::filesystem::remove(DataLogPath());
    std::filesystem::remove(EventLogPath());
    panel->ButtReSyncClick();
    EXPECT_EQ(DataLog(), std::vector<std::string>{stamp + "** ForceResync"});
    EXPECT_EQ(EventLog(), std::vector<std::string>{stamp + ": ForceResync"});
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(LogTest, LinesAppendToWhatTheFilesHold) {
    WriteWholeFile(DataLogPath(), "kept\n");
    panel->ButtReSyncClick();
    EXPECT_EQ(DataLog(), (std::vector<std::string>{"kept", stamp + "** ForceResync"}));
}

// ----------------------------------------------------------- data entries

TEST_F(LogTest, ADataEntryFillsTheColumnsOfTheHeader) {
    // A live swing: the line written at its marked centre pass is the
    // composed entry with the stamp of its writing.
    Talk();
    Cycle({At(0x0005, 100, 0, 0)});
    const std::string written = DataLog().back();
    EXPECT_EQ(written.substr(21), panel->ComposeDataEntry());
    EXPECT_EQ(panel->Logs().LogStr, written.substr(21));
    EXPECT_EQ(written.substr(0, 21), "23-09-04_09:05:07~142");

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
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.shortAxis << " " << r.angle);
        const std::string e = EntryWith(r.shortAxis, r.angle);
        EXPECT_EQ(e, Entry("   -4321", r.shortField, r.angleField));
        EXPECT_EQ(e.size(), 90u);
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
}

TEST_F(LogTest, AWiderNumberShiftsTheRestOfTheLineAndIsNeverCut) {
    struct Row {
        std::int32_t diff;
        const char* field;
    };
    const Row rows[] = {{-65535, "  -65535"}, {123456789, "123456789"}, {-2147483647 - 1, "-2147483648"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const std::string e = EntryWith(0, 0, r.diff);
        EXPECT_EQ(e, Entry(r.field, "    0", "    0"));
        EXPECT_EQ(e.size(), 90u + std::max<std::size_t>(std::strlen(r.field), 8) - 8);
    }
    // The largest amplitude, 65535 mm, is 655350 and just fills its field.
    const std::string e = EntryWith(0, 0, -4321, 65535);
    EXPECT_EQ(e.size(), 90u);
    EXPECT_EQ(e.substr(62), " 128, 655350,     0,     0, ");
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
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.shortAxis << " " << r.angle);
        EXPECT_EQ(EntryWith(r.shortAxis, r.angle), Entry("   -4321", r.shortField, r.angleField));
    }
    // The edges of 64 bits still fit, and are written in full.
    EXPECT_EQ(EntryWith(9223372036854774784.0, -9223372036854775808.0),  // largest double below 2^63
              Entry("   -4321", "9223372036854774784", "-9223372036854775808"));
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
        view.SetBoxText(TBox::TbxComment, r.comment);
        panel->EnterComment(view.BoxText(TBox::TbxComment));
        EXPECT_EQ(LastDataEntry(), r.data);
        EXPECT_EQ(LastEventEntry(), r.event);
        EXPECT_EQ(DataLog().back(), stamp + r.data);
        EXPECT_EQ(EventLog().back(), stamp + ": " + r.event);
    }
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(LogTest, MessagesAreCutTo255ButPathsAreNot) {
    panel->AddToEventLog(std::string(300, 'y'));
    EXPECT_EQ(LastEventEntry(), std::string(255, 'y'));

    // A program folder whose path is longer than 255 characters.
    const std::string deep = exeDir + std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    std::filesystem::create_directories(deep);
    panel.reset();
    Start([&](TPanelOptions& o) { o.Folders.ExeDir = deep; });
    EXPECT_EQ(panel->Logs().EventLogFileName, deep + base + ".event");
    EXPECT_GT(panel->Logs().EventLogFileName.size(), 255u);
    const auto lines = FileLines(deep + base + ".event");
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines.front(), stamp + ": ** v 2023-09-04");
    EXPECT_EQ(panel->Paths().ParameterFileName, deep + "Parameters.txt");
    EXPECT_TRUE(view.Errors.empty());
}

// ------------------------------------------------------------- failures

// Whatever writes it (a handler, the cycle's data entry, a new pair of
// files), a data-log line that cannot be written raises InOutError with the
// system's code, and the event log, which lives elsewhere, goes on.
TEST_F(LogTest, ALineThatCannotBeWrittenRaisesInOutErrorWithTheSystemCode) {
    Talk();
    Cycle();
    const int code = BlockDataLog();
    const std::pair<const char*, std::function<void()>> writers[] = {
        {"a handler's line", [this] { panel->ButtReSyncClick(); }},
        {"a data entry", [this] { Cycle({At(0x0005, 100, 0, 0)}); }},
        {"the first line of a new pair", [this] { panel->ButtNewFileNameClick(); }}};
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        try {
            write();
            ADD_FAILURE() << "no error";
        } catch (const InOutError& e) {
            EXPECT_EQ(e.Code(), code);
            EXPECT_NE(std::string(e.what()).find(DataLogPath()), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(DataLogPath())) << "nothing written in its place";
    EXPECT_NO_THROW(panel->AddToEventLog("still written"));
    EXPECT_EQ(LastEventEntry(), "still written");
}

TEST_F(LogTest, AHandlerRaisesTheFailedLineAndThePanelGoesOn) {
    const int code = BlockDataLog();
    try {
        panel->ButtReSyncClick();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(code)), std::string::npos) << e.what();
    }
    EXPECT_TRUE(panel->Flags().ForceResync);          // the step before the line keeps its effect
    EXPECT_NE(LastEventEntry(), "ForceResync");        // the handler ended at the failed line
    EXPECT_NO_THROW(panel->ButtClearClick());          // writes to the event log only
    EXPECT_EQ(LastEventEntry(), "ClearCompass Click");
    EXPECT_THROW(panel->ButtReSyncClick(), InOutError);  // every failing line fails anew
}

TEST_F(LogTest, AFailedStartOfAPairLeavesItsLaterStepsUndone) {
    // A folder where the next data log would be: no user can append to it.
    now.Minute = 6;
    std::filesystem::create_directory(dir + "/23-09-04_0906.log");
    try {
        panel->ButtNewFileNameClick();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), EISDIR);
        EXPECT_NE(std::string(e.what()).find(std::strerror(EISDIR)), std::string::npos) << e.what();
    }
    // The names were taken before the first line...
    EXPECT_EQ(Box(TBox::TbxLogFileName), "23-09-04_0906");
    EXPECT_EQ(panel->Logs().LogFileName, dir + "/23-09-04_0906.log");
    EXPECT_EQ(panel->Logs().EventLogFileName, exeDir + "23-09-04_0906.event");
    // ...which failed, so the event log of the pair was never begun.
    EXPECT_FALSE(std::filesystem::exists(panel->Logs().EventLogFileName));
}

TEST_F(LogTest, AFailedDataLineEndsItsCycleBeforeTheCommandIsSent) {
    Talk();
    ASSERT_EQ(Cycle().size(), 30u);
    const int code = BlockDataLog();
    // A centre pass in the marked half swing (a data line), with a missed
    // Rim_2 pass (an event-log line written before the analysis).
    StatusDatagram s;
    s.Status = 0x0001 | 0x0004 | 0x0080;
    s.TPassCenter = 777;
    const auto sent = port->Sent().size();
    try {
        Cycle({s});
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), code);
    }
    EXPECT_EQ(panel->Controller().TPassCenter, 777);
    EXPECT_EQ(LastEventEntry(), "Missed Rim_2");
    EXPECT_EQ(port->Sent().size(), sent) << "no command in that cycle";

    // The next cycle writes no data line and runs to its end.
    EXPECT_EQ(Cycle().size(), 30u);
}

// ------------------------------------------------------- locale, memo

// Restores the process locale on leaving a test.
struct LocaleGuard {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ~LocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
};

TEST_F(LogTest, ADecimalCommaLocaleStillWritesPointsAndNoGrouping) {
    LocaleGuard guard;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "it_IT.UTF-8",
                             "es_ES.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
            localeAfterStart = name;
            break;
        }
    }
    if (localeAfterStart.empty()) GTEST_SKIP() << "no locale with a decimal comma is installed";

    Edit(TBox::TbxAverageFactor_Percent, "100");
    Talk();
    for (const StatusDatagram& s : {At(0x0005, 100, 0, 0), At(0x0004, 0, 0, 30), At(0x0004, 0, 0, 20)}) Cycle({s});
    EXPECT_EQ(Box(TBox::TbxPosEW), "0.200");
    EXPECT_EQ(Box(TBox::TbxFarestEW), "0.200");
    EXPECT_EQ(Box(TBox::TbxEllipseLongAxis), "0.300");
    EXPECT_EQ(Box(TBox::TbxPrecessionAngle), "  0.0");

    EXPECT_EQ(EntryWith(12.5, -179.5), Entry("   -4321", "   12", " -180"));
    panel->ChangeParameters(ParameterTextsOf(view));  // the boxes as they are: the block again
    const auto events = Entries(EventLog(), true);
    ASSERT_GE(events.size(), 13u);
    const std::vector<std::string> block(events.end() - 13, events.end());
    EXPECT_EQ(block, ParameterBlock());
}

TEST_F(LogTest, MemoListsCentrePassesOnlyWhenAsked) {
    Talk();
    const auto decode = [this](std::uint16_t status, std::uint16_t tPassCenter) {
        StatusDatagram d;
        d.Status = status;
        d.TPassCenter = tPassCenter;
        Cycle({d});
    };
    const auto memoLines = [this] { return std::vector<std::string>(view.Memo.begin(), view.Memo.end()); };
    const std::string dataBefore = ReadWholeFile(DataLogPath());
    decode(0x0001, 65000);
    EXPECT_TRUE(memoLines().empty());

    panel->SetCheck(TCheck::CbxMemo, true);
    decode(0x0001, 300);  // difference 300 - 65000, wider than its field
    decode(0x0000, 900);  // no centre pass, no line
    decode(0x0001, 1300);
    const std::vector<std::string> expected = {"   300 -64700 ", "  1300  1000 "};
    EXPECT_EQ(memoLines(), expected);

    panel->SetCheck(TCheck::CbxMemo, false);
    decode(0x0001, 2300);
    EXPECT_EQ(memoLines(), expected);
    EXPECT_EQ(ReadWholeFile(DataLogPath()), dataBefore);  // the memo does not touch the data log
}

}  // namespace
