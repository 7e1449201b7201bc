// vantorel-report as the operator runs it: the command line and its exit
// status, the summary on standard output, errors on standard error, the
// plots as PNG and SVG, and the progress bar for large input.
#include "run_program.h"
#include "synthetic_log.h"
#include "u_report_summary.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> PlotNames = {"report-angle",    "report-angle",   "report-residuals",
                                            "report-residuals", "report-ellipse", "report-ellipse"};

class ReportProgram : public InTempFolder {
protected:
    // The data logs' stamps are read in this system's time zone: UTC here,
    // unless the test says another.
    ProgramRun Report(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), REPORT_PATH);
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("TZ=", 0) == 0; }))
            env.push_back("TZ=UTC");
        return RunProgram(args, dir, env);
    }
    std::string Log(const std::string& name, const std::vector<std::string>& lines) {
        WriteLines(dir + "/" + name, lines);
        return dir + "/" + name;
    }
    std::string AGoodLog() {
        SyntheticRun run;
        run.Rate_DegPerHour = -670.6;
        run.Swings = 60;
        run.Noise_deg = 0.5;
        return Log("23-09-04_1000.log", run.Lines());
    }
    static bool HasDecimalLocale() {
        const bool has = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        std::setlocale(LC_ALL, "C");
        return has;
    }
};

TEST_F(ReportProgram, ABadCommandLineIsRefusedWithStatus2) {
    const std::string log = AGoodLog();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--bogus", log}, "Unknown option 'bogus'"},
        {{log, "--latitude"}, "Missing value after '--latitude'"},
        {{"--latitude", "91", log}, "--latitude: '91' is not a latitude in -90..90 degrees"},
        {{"--latitude", "48,5", log}, "--latitude: '48,5' is not a latitude"},
        {{"--latitude", "nan", log}, "--latitude: 'nan' is not a latitude"},
        {{"--length", "0", log}, "--length: '0' is not a length above 0"},
        {{"--length", "-4", log}, "--length: '-4' is not a length above 0"},
        {{"--from", "23-09-04", log}, "--from: '23-09-04' is not a time YY-MM-DD_HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS]"},
        {{"--to", "2023-09-04 11:00", log}, "--to: '2023-09-04 11:00' is not a time"},
        {{"--from", "23-09-04_11:00", "--to", "2023-09-04T10:00", log}, "--from must be before --to"},
        {{"--latitude", "48"}, "no data log given"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Report(c.args);
        EXPECT_EQ(run.Status, 2) << c.message;
        EXPECT_NE(run.Err.find("vantorel-report: " + c.message), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("Try 'vantorel-report --help'."), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "") << c.message;
    }
    EXPECT_FALSE(fs::exists(dir + "/report-angle.png")) << "nothing was drawn";
}

TEST_F(ReportProgram, HelpListsTheOptions) {
    const ProgramRun run = Report({"--help"});
    EXPECT_EQ(run.Status, 0);
    for (const char* option : {"--latitude <DEG>", "--length <M>", "--from <T>", "--to <T>", "-o, --output <DIR>",
                               "--help", "FILE..."})
        EXPECT_NE(run.Out.find(option), std::string::npos) << option << " in\n" << run.Out;
    EXPECT_NE(run.Out.find("Exit status: 0 done, 1 input that cannot be read or no swing to report on,\n2 a bad"),
              std::string::npos);
}

// Input it cannot read, or nothing to report on: status 1 and a message
// naming the file and line where there is one. An input it cannot read
// among others is skipped, with a line that says so.
TEST_F(ReportProgram, UnreadableInputOrNoSwingGivesStatus1) {
    const std::string log = AGoodLog();
    const std::string notes = Log("notes.txt", {"shopping list", "milk"});
    const std::string noAngles = Log("nan.log", {TestEntry(TestStart, "nan"), TestEntry(TestStart + 4, "nan")});
    fs::create_directory(dir + "/folder");
    WriteLines(dir + "/a-file", {"x"});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{dir + "/missing.log"}, dir + "/missing.log: cannot open: No such file or directory"},
        {{notes}, notes + ":1: not a data log"},
        {{dir + "/folder"}, dir + "/folder: is a folder, not a data log"},
        {{notes, dir + "/folder"}, notes + ":1: not a data log: no line starts with a time stamp YY-MM-DD_HH:MM:SS~mmm; "
                                   "and 1 more inputs could not be read; nothing left to report on"},
        {{noAngles}, "no swing with a precession angle in the files"},
        {{"--from", "23-09-05_00:00", log},
         "no swing with a precession angle between 2023-09-05 00:00:00 and the end (UTC; the inputs run from "
         "2023-09-04 10:00:00 to 2023-09-04 10:03:56)"},
        {{"-o", dir + "/a-file/plots", log}, dir + "/a-file/plots: cannot make the output folder"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = Report(c.args);
        EXPECT_EQ(run.Status, 1) << c.message;
        EXPECT_NE(run.Err.find("vantorel-report: " + c.message), std::string::npos) << run.Err;
        EXPECT_EQ(run.Out, "") << c.message;
    }

    const Case skipped[] = {
        {{log, dir + "/missing.log"}, dir + "/missing.log: cannot open: No such file or directory"},
        {{notes, log}, notes + ":1: not a data log"},
        {{dir + "/folder", log}, dir + "/folder: is a folder, not a data log"},
    };
    for (const Case& c : skipped) {
        const ProgramRun run = Report(c.args);
        EXPECT_EQ(run.Status, 0) << c.message << "\n" << run.Err;
        EXPECT_NE(run.Err.find("vantorel-report: skipped " + c.message), std::string::npos) << run.Err;
        EXPECT_NE(run.Out.find("\n  files             1 (23-09-04_1000.log)\n  skipped           1 ("), std::string::npos)
            << run.Out;
    }
}

// Two days given the later first, an hour's gap between them, a torn line
// and some wild swings: the rate, its error, the rows of the summary, the
// rejected line named on standard error, six images in a folder made for
// them. In a locale with a decimal comma, numbers still use a dot.
TEST_F(ReportProgram, AReportOnTwoFilesWithAGap) {
    SyntheticRun first;
    first.Rate_DegPerHour = FoucaultRate_DegPerHour(48) * 60;
    first.Swings = 120;
    first.Noise_deg = 0.8;
    first.OutlierEvery = 40;
    SyntheticRun second = first;
    second.Seed = 7;
    second.Start = first.TimeOf(first.Swings - 1) + 600;
    second.Angle0_deg = first.AngleAt(second.Start);
    std::vector<std::string> lines = first.Lines();
    lines[3 + 6] = lines[3 + 6].substr(0, 50);  // line 10
    const std::string a = Log("23-09-04_1000.log", lines);
    const std::string b = Log("23-09-04_1019.log", second.Lines());

    std::vector<std::string> env;
    if (HasDecimalLocale()) env = {"LC_ALL=de_DE.UTF-8"};
    const ProgramRun run = Report({"--latitude", "48", "--length", "4", "-o", "plots/new", b, a}, env);
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::printf("%s", run.Out.c_str());

    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.Out, m, std::regex(R"(\n  measured rate +(-\d+\.\d+) \+/- (\d+\.\d+) deg/h, clockwise seen from above\n)")))
        << run.Out;
    const double rate = std::stod(m[1]), error = std::stod(m[2]);
    EXPECT_LT(std::abs(rate - first.Rate_DegPerHour), 4 * error) << rate << " +/- " << error;
    EXPECT_LT(error, 0.01 * std::abs(first.Rate_DegPerHour));
    EXPECT_NE(run.Out.find("\n  files             2 (23-09-04_1019.log, 23-09-04_1000.log)\n"), std::string::npos);
    EXPECT_NE(run.Out.find("\n  span covered      2023-09-04 10:00:00 .. 2023-09-04 10:25:54 (25 min 55 s), 1 gap over 1 min 00 s (10 min 00 s in all)\n"),
              std::string::npos)
        << run.Out;
    // 240 swings, one torn; the first 21 after each Talk On are left out
    // (two of the planted outliers among them), four outliers rejected.
    EXPECT_NE(run.Out.find("\n  swings rejected   5 (1 unreadable line, 0 entries without an angle, 4 outliers)\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\n  settling          42 swings left out while the running average settled after 2 Talk Ons, 21 at each\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("\n  swings used       193\n"), std::string::npos);
    EXPECT_NE(run.Out.find("The rate disagrees: measured " + std::string(m[1])), std::string::npos)
        << "60 times Earth's rate is not Foucault's";
    EXPECT_FALSE(std::regex_search(run.Out, std::regex(R"(\d,\d)"))) << run.Out;
    EXPECT_NE(run.Err.find("vantorel-report: " + a + ":10: rejected: torn data entry"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("100 %"), std::string::npos) << "no progress bar for a small input";

    std::string plots = "\n  plots             ";
    for (std::size_t i = 0; i < PlotNames.size(); ++i) {
        const std::string path = "plots/new/" + PlotNames[i] + (i % 2 ? ".svg" : ".png");
        plots += (i ? " " : "") + path;
        EXPECT_EQ(i % 2 ? CheckSvg(dir + "/" + path, 1200, 700) : CheckPng(dir + "/" + path, 1200, 700), "");
    }
    EXPECT_NE(run.Out.find(plots + "\n"), std::string::npos) << run.Out;
}

TEST_F(ReportProgram, PlotsGoToTheCurrentFolderByDefault) {
    const ProgramRun run = Report({"--latitude", "-33.5", AGoodLog()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    for (std::size_t i = 0; i < PlotNames.size(); ++i) {
        const std::string path = dir + "/" + PlotNames[i] + (i % 2 ? ".svg" : ".png");
        EXPECT_GT(fs::file_size(path), 1000u) << path;
    }
    EXPECT_NE(run.Out.find("Foucault's rate   +8.3"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("counterclockwise seen from above (15.041 deg/h x sin -33.500 deg)"), std::string::npos);
    EXPECT_NE(run.Out.find("Airy's rate       not computed: give --length"), std::string::npos);
}

// Input above some 50,000 lines shows a bar on standard error while it is
// read; not a terminal here, so a line at every tenth.
TEST_F(ReportProgram, ALargeInputShowsProgress) {
    SyntheticRun run;
    run.Rate_DegPerHour = -11.178;
    run.Swings = static_cast<int>(ProgressThresholdBytes / 100);
    run.Noise_deg = 0.8;
    const std::string log = Log("big.log", run.Lines());
    ASSERT_GT(fs::file_size(log), ProgressThresholdBytes);
    const ProgramRun big = Report({"--latitude", "48", log});
    ASSERT_EQ(big.Status, 0) << big.Err;
    int bars = 0;
    std::istringstream lines(big.Err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) == 0 && line.find(" %  ") != std::string::npos) ++bars;
        EXPECT_EQ(line.find('\r'), std::string::npos) << "redrawn in place only on a terminal";
    }
    EXPECT_GE(bars, 3) << big.Err;
    EXPECT_NE(big.Err.find("[########################################] 100 %"), std::string::npos) << big.Err;
    // Every swing read, but those of the running average's settling after
    // Talk On.
    EXPECT_NE(big.Out.find("swings used       " + std::to_string(run.Swings - SettleSwings(0.2)) + "\n"),
              std::string::npos)
        << big.Out;
}

}  // namespace
