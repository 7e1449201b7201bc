// The data-log loader: stamps and times, one line of a log, and whole logs
// in any order with gaps, overlaps, torn lines and garbage.
#include "report/u_report_data.h"
#include "report/u_report_summary.h"
#include "synthetic_log.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

// Seconds between two stamps, as the loader reads them.
double Between(const std::string& a, const std::string& b) { return *ParseLogStamp(b) - *ParseLogStamp(a); }

TEST(LogStamp, ReadsTheStampsThePanelWrites) {
    struct Case {
        const char* stamp;
        std::optional<double> secondsAfterRef;  // after 23-09-04_10:00:00~  0; nothing: not a stamp
    };
    const Case cases[] = {
        {"23-09-04_10:00:00~  0", 0},
        {"23-09-04_10:00:00~  5", 0.005},
        {"23-09-04_10:00:00~ 45", 0.045},
        {"23-09-04_10:00:00~100", 0.1},
        {"23-09-04_10:01:02~999", 62.999},
        {"23-09-05_00:00:00~  0", 14 * 3600},
        {"23-10-01_10:00:00~  0", 27 * 86400},
        {"23-09-04_10:00:00~ 5 ", std::nullopt},  // a blank after a digit
        {"23-09-04_10:00:00~   ", std::nullopt},  // no digit
        {"23-09-04 10:00:00~100", std::nullopt},
        {"23-13-04_10:00:00~100", std::nullopt},
        {"23-02-29_10:00:00~100", std::nullopt},  // 2023 is no leap year
        {"23-09-31_10:00:00~100", std::nullopt},
        {"23-09-04_24:00:00~100", std::nullopt},
        {"23-09-04_10:60:00~100", std::nullopt},
        {"2a-09-04_10:00:00~100", std::nullopt},
        {"23-09-04_10:00:00~10", std::nullopt},  // cut short
    };
    const double ref = *ParseLogStamp("23-09-04_10:00:00~  0");
    for (const Case& c : cases) {
        const auto t = ParseLogStamp(c.stamp);
        ASSERT_EQ(t.has_value(), c.secondsAfterRef.has_value()) << c.stamp;
        if (t) {
            EXPECT_NEAR(*t - ref, *c.secondsAfterRef, 1e-6) << c.stamp;
        }
    }
    // Across a leap day, a year and the turn of a month.
    EXPECT_EQ(Between("24-02-28_12:00:00~  0", "24-03-01_12:00:00~  0"), 2 * 86400.0);
    EXPECT_EQ(Between("23-02-28_12:00:00~  0", "23-03-01_12:00:00~  0"), 1 * 86400.0);
    EXPECT_EQ(Between("23-12-31_23:59:59~  0", "24-01-01_00:00:00~  0"), 1.0);
    EXPECT_EQ(Between("23-09-04_10:00:00~  0", "24-09-04_10:00:00~  0"), 366 * 86400.0);
}

TEST(LogStamp, TimesGoBackToTheirText) {
    for (const char* stamp : {"23-09-04_10:00:00~  0", "24-02-29_23:59:59~999", "00-01-01_00:00:00~  0",
                              "99-12-31_12:34:56~  7"}) {
        const auto t = ParseLogStamp(stamp);
        ASSERT_TRUE(t) << stamp;
        std::string expected(stamp, 17);
        expected[8] = ' ';
        EXPECT_EQ(FormatTime(*t), expected);
    }
}

TEST(TimeArgument, TakesBothFormsWithOrWithoutSeconds) {
    const double ref = *ParseLogStamp("23-09-04_10:05:00~  0");
    struct Case {
        const char* text;
        std::optional<double> after;
    };
    const Case cases[] = {
        {"23-09-04_10:05", 0},
        {"23-09-04_10:05:30", 30},
        {"2023-09-04T10:05", 0},
        {"2023-09-04T10:05:30", 30},
        {"2023-09-04 10:05", std::nullopt},
        {"23-09-04_10", std::nullopt},
        {"23-09-04_10:05:", std::nullopt},
        {"23-09-04_10:05:3", std::nullopt},
        {"2023-9-4T10:05", std::nullopt},
        {"2023-09-04T10:05Z", std::nullopt},
        {"23-09-04_25:00", std::nullopt},
        {"2023-02-29T10:00", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto t = ParseTimeArgument(c.text);
        ASSERT_EQ(t.has_value(), c.after.has_value()) << c.text;
        if (t) {
            EXPECT_EQ(*t - ref, *c.after) << c.text;
        }
    }
}

TEST(LogLine, ReadsEachKindOfLine) {
    const std::string stamp = "23-09-04_10:00:00~100";
    const std::string entry = " *    13,     5000,     2000,  180,        0,    0,        0,    0,   2300,   -15,     7, ";
    std::string withNul = stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,     0,     1, ";
    withNul[withNul.find("2300") + 2] = '\0';
    struct Case {
        std::string what, line;
        LineKind kind;
        std::string reason;  // part of it, for unreadable lines
    };
    const Case cases[] = {
        {"the example entry", stamp + entry, LineKind::Swing, ""},
        {"with a carriage return", stamp + entry + "\r", LineKind::Swing, ""},
        {"version", stamp + "** v 2023-09-04", LineKind::Operator, ""},
        {"comment", stamp + "** a comment, with commas", LineKind::Operator, ""},
        {"empty", "", LineKind::Empty, ""},
        {"blanks", "   \t", LineKind::Empty, ""},
        {"angle nan", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,   nan,   nan, ", LineKind::NoAngle, ""},
        {"angle -inf", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,     3,  -inf, ", LineKind::NoAngle, ""},
        {"short inf", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,   inf,    12, ", LineKind::Swing, ""},
        {"angle at the wrap", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,     0,  -180, ", LineKind::Swing, ""},
        {"torn in a field", stamp + entry.substr(0, 60), LineKind::Unreadable, "torn data entry: 6 of 11"},
        {"torn after a comma", stamp + entry.substr(0, entry.size() - 8), LineKind::Unreadable, "torn data entry: 10 of 11"},
        {"two lines run together", stamp + entry + stamp + entry, LineKind::Unreadable, "fields"},
        {"angle out of range", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,     0,   181, ", LineKind::Unreadable, "Angle is out of range"},
        {"angle not a number", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,   2300,     0,   1.5, ", LineKind::Unreadable, "Angle"},
        {"status out of range", stamp + " * 70000,  1,  1,  1,  1,  1,  1,  1,   2300,     0,     1, ", LineKind::Unreadable, "Stat"},
        {"negative amplitude", stamp + " *    13,  1,  1,  1,  1,  1,  1,  1,    -10,     0,     1, ", LineKind::Unreadable, "ARim"},
        {"a letter in a field", stamp + " *    13,  1,  x,  1,  1,  1,  1,  1,   2300,     0,     1, ", LineKind::Unreadable, "TDiff"},
        {"a NUL in a field", withNul, LineKind::Unreadable, "ARim"},
        {"no stamp", entry, LineKind::Unreadable, "no time stamp"},
        {"a stamp alone", stamp, LineKind::Unreadable, "neither"},
        {"garbage after a stamp", stamp + " hello", LineKind::Unreadable, "neither"},
        {"binary", std::string("\x89PNG\r\n\x1a\n", 8), LineKind::Unreadable, "no time stamp"},
    };
    for (const Case& c : cases) {
        const ParsedLine p = ParseLogLine(c.line);
        EXPECT_EQ(p.Kind, c.kind) << c.what << ": " << p.Reason;
        if (c.kind == LineKind::Unreadable) {
            EXPECT_NE(p.Reason.find(c.reason), std::string::npos) << c.what << ": " << p.Reason;
        }
    }

    const ParsedLine p = ParseLogLine(stamp + entry);
    EXPECT_EQ(p.Swing.Time, *ParseLogStamp(stamp));
    EXPECT_EQ(p.Swing.Status, 13);
    EXPECT_EQ(p.Swing.Amplitude_mm, 230.0);
    EXPECT_EQ(p.Swing.Short_mm, -15.0);
    EXPECT_EQ(p.Swing.Angle_deg, 7.0);
    EXPECT_TRUE(std::isinf(ParseLogLine(cases[8].line).Swing.Short_mm));
}

// The controller's first swing after a restart has no reference pass:
// TPCenter 0, and a TDiff that falls back by the whole half period. At its
// first start after power-up the TDiff is 0.
TEST(LogLine, TellsTheSwingAfterAControllerRestart) {
    const std::string stamp = "23-09-04_10:00:00~100";
    struct Case {
        const char* entry;
        bool restart;
    };
    const Case cases[] = {
        {" *  4109,        0,   -20069,  179,        0,    0,        0,    0,      0,     0,   -24, ", true},
        {" *    13,        0,        0,  179,        0,    0,        0,    0,      0,     0,     0, ", false},
        {" *    13,    20069,       -1,  179,     4539,  177,    15528,  177,   2300,     2,   -23, ", false},
        {" *  4109,        0,   -20069,  179,        0,    0,        0,    0,      0,     0,   -24,  ", true},
        {" *  4109,  0,   -20069,  179,  0, 0, 0, 0, 0, nan,   -24, ", true},  // read the long way
    };
    for (const Case& c : cases) {
        const ParsedLine p = ParseLogLine(stamp + c.entry);
        ASSERT_EQ(p.Kind, LineKind::Swing) << c.entry << p.Reason;
        EXPECT_EQ(p.Swing.IsRestart(), c.restart) << c.entry;
    }
}

class LoadLogs : public InTempFolder {
protected:
    std::string Write(const std::string& name, const std::vector<std::string>& lines) {
        WriteLines(dir + "/" + name, lines);
        return dir + "/" + name;
    }
};

// Two days given the later first, a gap between them, and a copy of the
// first day's last swings at the head of the second (a file put together
// by hand, not named by the panel: its lines may be of any date): one
// time-ordered run of swings, each once.
TEST_F(LoadLogs, FilesInAnyOrderWithAGapAndAnOverlap) {
    SyntheticRun day1;
    day1.Swings = 50;
    SyntheticRun day2 = day1;
    day2.Start = day1.Start + 86400 + 3600;
    std::vector<std::string> second = day2.Lines();
    const std::vector<std::string> first = day1.Lines();
    second.insert(second.begin(), first.end() - 5, first.end());  // overlap: the same five swings again
    const std::string b = Write("23-09-05 with the end of the day before.log", second);
    const std::string a = Write("23-09-04_1000.log", first);

    std::vector<std::uint64_t> seen;
    const LogData data = LoadDataLogs({b, a}, [&](std::uint64_t done, std::uint64_t total) {
        seen.push_back(done);
        EXPECT_LE(done, total);
    });
    EXPECT_EQ(data.Files, (std::vector<std::string>{b, a}));
    ASSERT_EQ(data.Swings.size(), 100u);
    EXPECT_EQ(data.Duplicates, 5);
    EXPECT_EQ(data.Lines, 50 + 3 + 55 + 3);
    EXPECT_EQ(data.OperatorLines, 6);
    for (std::size_t i = 1; i < data.Swings.size(); ++i) EXPECT_LT(data.Swings[i - 1].Time, data.Swings[i].Time) << i;
    EXPECT_EQ(data.Swings.front().File, 1);
    EXPECT_EQ(data.Swings.front().Line, 4);
    EXPECT_EQ(data.Swings.back().File, 0);
    EXPECT_NEAR(data.Swings[50].Time - data.Swings[49].Time, 86400 + 3600 - 49 * day1.Period_s, 1e-3);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), fs::file_size(a) + fs::file_size(b));
}

// Torn lines, garbage and entries without an angle are counted, named and
// passed over; the swings around them are all there.
TEST_F(LoadLogs, UnreadableLinesAreCountedNotFatal) {
    SyntheticRun run;
    run.Swings = 20;
    std::vector<std::string> lines = run.Lines();
    lines[5] = lines[5].substr(0, 70);                       // torn (line 6)
    lines.insert(lines.begin() + 10, "\x01\x02 garbage");    // line 11
    lines.insert(lines.begin() + 12, TestEntry(run.TimeOf(8) + 1, "nan", "nan"));
    lines.insert(lines.begin() + 14, std::string(MaxLogLineLength + 10, '7'));  // line 15
    lines.push_back(lines[7].substr(0, 40));                 // torn last line, no line feed
    const std::string path = dir + "/x.log";
    {
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < lines.size(); ++i) out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
    }
    const LogData data = LoadDataLogs({path});
    EXPECT_EQ(data.Swings.size(), 19u);
    EXPECT_EQ(data.UnreadableLines, 4);
    EXPECT_EQ(data.NoAngleEntries, 1);
    ASSERT_EQ(data.NoAngleTimes.size(), 1u);
    ASSERT_EQ(data.UnreadableTimes.size(), 4u);
    EXPECT_FALSE(std::isnan(data.UnreadableTimes[0])) << "the torn line keeps its stamp";
    EXPECT_TRUE(std::isnan(data.UnreadableTimes[1])) << "garbage has none";
    ASSERT_EQ(data.FirstRejected.size(), 4u);
    EXPECT_EQ(data.FirstRejected[0].File, path);
    EXPECT_EQ(data.FirstRejected[0].Line, 6);
    EXPECT_EQ(data.FirstRejected[1].Line, 11);
    EXPECT_EQ(data.FirstRejected[2].Line, 15);
    EXPECT_NE(data.FirstRejected[2].Reason.find("longer than"), std::string::npos);
    EXPECT_EQ(data.FirstRejected[3].Line, static_cast<std::int64_t>(lines.size()));
}

// An input that cannot be read is skipped and named; the others are read.
// Alone, it is an error naming the file.
TEST_F(LoadLogs, InputItCannotReadIsSkippedAndNamed) {
    SyntheticRun run;
    run.Swings = 3;
    const std::string good = Write("good.log", run.Lines());
    const std::string binary = Write("picture.png", {std::string("\x89PNG\r", 5), std::string("\x1a\x00\x00", 3)});
    const std::string words = Write("notes.txt", {"", "shopping list", "milk"});
    fs::create_directory(dir + "/folder");
    struct Case {
        std::string path, expected;
    };
    const Case cases[] = {
        {dir + "/missing.log", dir + "/missing.log: cannot open: No such file or directory"},
        {dir + "/folder", dir + "/folder: is a folder, not a data log"},
        {binary, binary + ":1: not a data log"},
        {words, words + ":2: not a data log"},
        {"/dev/zero", "/dev/zero: is a character device, not a data log"},
    };
    for (const Case& c : cases) {
        const LogData data = LoadDataLogs({good, c.path});
        EXPECT_EQ(data.Files, std::vector<std::string>{good}) << c.path;
        EXPECT_EQ(data.Swings.size(), 3u) << c.path;
        EXPECT_EQ(data.Lines, 6) << c.path << ": nothing of the skipped input is counted";
        EXPECT_EQ(data.UnreadableLines, 0) << c.path;
        ASSERT_EQ(data.Skipped.size(), 1u) << c.path;
        EXPECT_EQ(data.Skipped[0].Path, c.path);
        EXPECT_EQ(data.Skipped[0].Message.rfind(c.expected, 0), 0u) << data.Skipped[0].Message;
        try {
            LoadDataLogs({c.path});
            ADD_FAILURE() << c.path << " was read";
        } catch (const ReportError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find("nothing left to report on"), std::string::npos) << e.what();
        }
    }
    // An empty file is no error: it has nothing to say.
    const std::string empty = Write("empty.log", {});
    EXPECT_EQ(LoadDataLogs({good, empty}).Swings.size(), 3u);
}

// The date and the time of a stamp are two readings: as the day turns, the
// old date can meet the new day's first second. That line belongs to the
// new day.
TEST_F(LoadLogs, AStampTornAtMidnightGoesToTheNewDay) {
    const double late = *ParseLogStamp("23-09-04_23:59:58~  0");
    const std::string path = Write("night.log", {
        TestEntry(TestStart + 14 * 3600 - 2, "10"),                      // 23:59:58
        "23-09-04_00:00:00~  2" + TestEntry(0, "10").substr(21),        // old date, new time
        TestEntry(TestStart + 14 * 3600 + 2, "10"),                      // 00:00:02 of the 5th
    });
    const LogData data = LoadDataLogs({path});
    ASSERT_EQ(data.Swings.size(), 3u);
    EXPECT_EQ(data.Swings[0].Time, late);
    EXPECT_NEAR(data.Swings[1].Time - late, 2.002, 1e-6);
    EXPECT_EQ(data.Swings[1].Line, 2);
    EXPECT_NEAR(data.Swings[2].Time - late, 4, 1e-6);
}

}  // namespace

namespace {

// The panel starts a new data log every day: a line of another date in a
// log that its name dates (a digit gone wrong, a month later) is refused
// and named, and stretches nothing.
TEST_F(LoadLogs, ALineOfAnotherDateThanItsFileIsRefused) {
    SyntheticRun run;
    run.Swings = 40;
    std::vector<std::string> lines = run.Lines();
    lines[20].replace(3, 2, "10");  // 23-09-04 -> 23-10-04
    const std::string path = Write("23-09-04_1000.log", lines);
    const LogData data = LoadDataLogs({path});
    EXPECT_EQ(data.Swings.size(), 39u);
    EXPECT_EQ(data.ForeignDates, 1);
    EXPECT_EQ(data.UnreadableLines, 1);
    ASSERT_EQ(data.FirstRejected.size(), 1u);
    EXPECT_EQ(data.FirstRejected[0].Line, 21);
    EXPECT_EQ(data.FirstRejected[0].Reason, "the date 23-10-04 is not the file's, 23-09-04 (its name)");
    EXPECT_LT(data.Swings.back().Time - data.Swings.front().Time, 200);
    ReportOptions options;
    const std::string text = FormatSummary(data, AnalyseLogs(data, options), options);
    EXPECT_NE(text.find("(1 unreadable line (1 of them with a date not their file's), "), std::string::npos) << text;

    // Named otherwise, a log says nothing of its date.
    const LogData renamed = LoadDataLogs({Write("made by hand.log", lines)});
    EXPECT_EQ(renamed.ForeignDates, 0);
    EXPECT_EQ(renamed.Swings.size(), 40u);
    EXPECT_FALSE(DateOfLogName("made by hand.log"));
    EXPECT_EQ(DateOfLogName("run/23-09-04_1000.log"), DaysOf(2023, 9, 4));
    EXPECT_FALSE(DateOfLogName("23-13-04_1000.log"));
    EXPECT_FALSE(DateOfLogName("23-09-04_1000.rec"));
}

}  // namespace
