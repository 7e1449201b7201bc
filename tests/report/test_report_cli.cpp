// vantorel-report as the operator runs it: the command line and its exit
// status, the summary on standard output, errors on standard error, the
// plots as PNG and SVG, and the progress bar for large input.
#include "report_program.h"
#include "support/virtual_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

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
                               "--time-zone <ZONE>", "--average <PERCENT>", "--help", "FILE..."})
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
    EXPECT_NE(run.Out.find("\n  settling          42 swings left out while the running average settled: 21 after the "
                           "Talk On at 2023-09-04 09:59:59, 21 after the Talk On at 2023-09-04 10:17:56\n"),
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
    EXPECT_NE(run.Out.find("counterclockwise seen from above (15.041069 deg/h x sin -33.500 deg: 360 deg in a sidereal day of 86164.0905 s)"), std::string::npos);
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

namespace {

// How many pixels of a PNG are within a few levels of a colour.
int PixelsOf(const QImage& image, QColor colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12 &&
                 std::abs(c.blue() - colour.blue()) < 12;
        }
    return n;
}

// A month of swings, a swing every 20 s, turning at Foucault's and Airy's
// rate: the plots a paper can take. The fitted, Foucault's and Foucault +
// Airy's lines all show over the band of swings; axes read as plain
// numbers and UTC dates; degree and plus-minus signs; the ellipse in two
// panels; the rate day by day; no SVG over 2 MB.
TEST_F(ReportProgram, AMonthOfLogsMakesPlotsAPaperCanTake) {
    SyntheticRun run;
    run.Period_s = 20.06;
    run.Swings = static_cast<int>(30 * 86400 / run.Period_s);
    run.Rate_DegPerHour = FoucaultRate_DegPerHour(48) + AiryRate_DegPerHour(230, 2, 4);
    run.Noise_deg = 0.8;
    run.ShortMean_mm = 2;
    run.ShortNoise_mm = 0.7;
    // A file a day, as the panel writes them.
    std::vector<std::string> args = {"--latitude", "48", "--length", "4", "-o", "plots"};
    std::vector<std::string> day;
    const auto flush = [&] {
        args.push_back(Log(day.front().substr(0, 8) + (args.size() == 6 ? "_1000.log" : "_0000.log"), day));
        day.clear();
    };
    for (const std::string& line : run.Lines()) {
        if (!day.empty() && day.front().substr(0, 8) != line.substr(0, 8)) flush();
        day.push_back(line);
    }
    flush();
    const ProgramRun r = Report(args);
    ASSERT_EQ(r.Status, 0) << r.Err;

    for (const char* name : {"report-angle", "report-residuals", "report-ellipse", "report-daily"}) {
        const std::string base = dir + "/plots/" + name;
        EXPECT_EQ(CheckPng(base + ".png", 1200, 700), "");
        EXPECT_EQ(CheckSvg(base + ".svg", 1200, 700), "");
        EXPECT_LE(fs::file_size(base + ".svg"), 2'000'000u) << name;
        const std::string svg = ReadText(base + ".svg");
        // The texts drawn (between > and <), not the path data.
        EXPECT_FALSE(std::regex_search(svg, std::regex(">[-+.0-9 ]*[0-9]e[-+][0-9]+[^<]*<"))) << name << ": exponent form";
        EXPECT_EQ(svg.find(">-0<"), std::string::npos) << name;
        EXPECT_TRUE(std::regex_search(svg, std::regex(">2023-09-(0[4-9]|[1-3][0-9])<"))) << name << ": no UTC dates";
        EXPECT_NE(svg.find("time (UTC)"), std::string::npos) << name;
    }
    // Every text in a family a browser finds, the generic one last.
    const std::string angle = ReadText(dir + "/plots/report-angle.svg");
    EXPECT_NE(angle.find("font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\""), std::string::npos);
    EXPECT_FALSE(std::regex_search(angle, std::regex("font-family=\"[^\"]*Sans Serif"))) << "Qt's family name";
    // The angle less Foucault's line: the swings lie level with it, the
    // fitted line and Foucault + Airy's part from it with their bands.
    EXPECT_NE(angle.find(">angle less Foucault's line (\u00b0)<"), std::string::npos);
    EXPECT_NE(angle.find("bands: \u00b1 the errors of the fit and of Airy's rate"), std::string::npos);
    EXPECT_NE(angle.find(">swings, column means \u00b1 error<"), std::string::npos);
    EXPECT_TRUE(std::regex_search(angle, std::regex(">fit -7\\.\\d+ \u00b1 0\\.\\d+ \u00b0/h<"))) << "fit with its error";
    EXPECT_NE(angle.find(">Foucault -11.1"), std::string::npos);
    EXPECT_NE(angle.find(">Foucault + Airy -7.6"), std::string::npos);
    EXPECT_EQ(angle.find("deg/h"), std::string::npos);
    EXPECT_EQ(angle.find("+/-"), std::string::npos);

    // The lines over the band of swings (a month of them is a line of its
    // own at this scale): each colour shows along its line. The swings
    // show in the residuals.
    const QImage image(QString::fromStdString(dir + "/plots/report-angle.png"), "PNG");
    EXPECT_GT(PixelsOf(image, QColor(0, 125, 60)), 1000) << "the fitted line";
    EXPECT_GT(PixelsOf(image, QColor(235, 125, 0)), 300) << "Foucault's line";
    EXPECT_GT(PixelsOf(image, QColor(130, 40, 170)), 300) << "Foucault + Airy's line";
    const QImage residuals(QString::fromStdString(dir + "/plots/report-residuals.png"), "PNG");
    EXPECT_GT(PixelsOf(residuals, QColor(40, 90, 180)), 3000) << "the means of the swings and their bars";

    // The ellipse's two quantities in two panels, each with its own axes.
    const std::string ellipse = ReadText(dir + "/plots/report-ellipse.svg");
    EXPECT_NE(ellipse.find(">amplitude (mm)<"), std::string::npos);
    EXPECT_NE(ellipse.find(">short semi-axis (mm)<"), std::string::npos);
    EXPECT_TRUE(std::regex_search(ellipse, std::regex(">short semi-axis: its running mean over \\d+ swings, and the mean "
                                                      "Airy's rate takes \\(dashed\\), \\+2\\.0\\d* \u00b1 0\\.0\\d+ mm<")))
        << "the running mean beside the one Airy's rate takes";
    std::size_t axes = 0;
    for (std::size_t at = ellipse.find(">time (UTC)<"); at != std::string::npos; at = ellipse.find(">time (UTC)<", at + 1))
        ++axes;
    EXPECT_EQ(axes, 2u);

    // Day by day: a table in the summary and a file, a day a line.
    EXPECT_NE(r.Out.find("\nDay by day (UTC)\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\n  2023-09-15 "), std::string::npos) << r.Out;
    const std::string csv = ReadText(dir + "/plots/report-daily.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 31);
    EXPECT_EQ(csv.rfind("day,swings,covered_s,partial,rate_deg_per_h,std_error_deg_per_h,expected_deg_per_h\n2023-09-04,",
                        0),
              0u)
        << csv;
    EXPECT_NE(r.Out.find("report-daily.png"), std::string::npos);
    // The first and the last day are partial; the day rates' chi-square
    // against the fit is given.
    EXPECT_NE(r.Out.find("(partial: "), std::string::npos) << r.Out;
    EXPECT_TRUE(std::regex_search(r.Out, std::regex("\n  chi-square of the day rates against the fitted rate: \\d+\\.\\d on 30 "
                                                    "degrees of freedom\n")))
        << r.Out;
    const std::string daily = ReadText(dir + "/plots/report-daily.svg");
    EXPECT_NE(daily.find(">rate of a partial day (less than 95 % of it with swings)<"), std::string::npos);
    EXPECT_TRUE(std::regex_search(daily, std::regex("\u03c7\u00b2 \\d+\\.\\d on 30 degrees of freedom against the fit")));
}

// A plot is written whole under its name, never through a symbolic link
// planted there.
TEST_F(ReportProgram, APlotReplacesALinkInItsPlace) {
    const std::string target = dir + "/precious.txt";
    WriteLines(target, {"keep me"});
    fs::create_directory(dir + "/out");
    fs::create_symlink(target, dir + "/out/report-angle.png");
    const ProgramRun r = Report({"-o", "out", AGoodLog()});
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(ReadText(target), "keep me\n");
    EXPECT_FALSE(fs::is_symlink(dir + "/out/report-angle.png"));
    EXPECT_EQ(CheckPng(dir + "/out/report-angle.png", 1200, 700), "");
    for (const auto& e : fs::directory_iterator(dir + "/out"))
        EXPECT_EQ(e.path().filename().string().find(".png."), std::string::npos) << "a temporary file left: " << e.path();
}

// The panel's core talks to the simulator (a 4 m pendulum at 48 degrees
// north, the Earth turned 60 times faster) for 300 s of simulated time, and
// the report measures the rate from its data log alone, told where to start:
// within 2 % of the simulator's true rate, in the same sense, and plainly at
// odds with the real Earth's rate; the plots are images.
//
// How long: the panel's angle is a running average (20 % a swing) that takes
// some twenty swings (80 s) to settle after Talk On; whole-degree angles then
// need some 200 s of swings for a standard error near 0.5 %.
TEST_F(ReportProgram, TheRateFromThePanelsLogMatchesTheSimulatorsTruth) {
    VirtualRunOptions o;
    o.Seconds = 300;
    const VirtualRun run = RunVirtualPanel(dir + "/panel", o);
    ASSERT_EQ(run.Errors, 0);
    constexpr double SettleSeconds = 80;
    std::string from = FormatUtc(static_cast<double>(run.StartUs) / 1e6 + SettleSeconds);
    from[10] = 'T';

    const ProgramRun report =
        Report({"--latitude", "48", "--length", "4", "--from", from, "-o", dir + "/plots", run.DataLog});
    ASSERT_EQ(report.Status, 0) << report.Err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report.Out, m,
                                  std::regex(R"(\n  measured rate +([-+]\d+\.\d+) \+/- (\d+\.\d+) deg/h, (\w+) seen)")))
        << report.Out;
    const double measured = std::stod(m[1]);
    const double truth = run.TrueRate(SettleSeconds);
    // 60 x 15.041 x sin 48 = 670.6 deg/h clockwise, less a few of Airy's.
    EXPECT_LT(truth, -600);
    EXPECT_GT(truth, -700);
    EXPECT_LT(std::abs(measured - truth), 0.02 * std::abs(truth)) << measured << " against " << truth;
    EXPECT_EQ(std::string(m[3]), "clockwise");
    // Against the real Earth's rate the report says plainly that it is off.
    EXPECT_NE(report.Out.find("\nThe rate disagrees: measured"), std::string::npos) << report.Out;

    for (const char* plot : {"report-angle", "report-residuals", "report-ellipse"}) {
        EXPECT_EQ(CheckPng(dir + "/plots/" + plot + ".png", 1200, 700), "");
        EXPECT_EQ(CheckSvg(dir + "/plots/" + plot + ".svg", 1200, 700), "");
    }
}

}  // namespace
