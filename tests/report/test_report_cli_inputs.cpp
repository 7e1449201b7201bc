// vantorel-report on what it is given: a run folder with the data log and
// its recording, an empty recording, inputs that never end, a data log on
// a pipe, logs written in another time zone, and a signal while it
// replays a recording.
#include "report_program.h"
#include "records/u_recording.h"
#include "support/virtual_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

class ReportInputs : public ReportProgram {
protected:
    // The panel's core against the simulator, in simulated time: Folder/run
    // holds the data log and the recording.
    VirtualRun Panel(const std::string& name, const VirtualRunOptions& o = {}) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        VirtualRun run = RunVirtualPanel(dir + "/" + name, o);
        EXPECT_EQ(run.Errors, 0);
        return run;
    }
    static std::vector<std::string> Folder(const std::string& folder) {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    }
};

// What `vantorel-report run/*` gives: the data log and its recording, each
// swing once at full precision, each input under its own name, an empty
// recording beside them skipped with a line that says so.
TEST_F(ReportInputs, ARunFolderWithItsRecording) {
    VirtualRunOptions o;
    o.Seconds = 150;
    const VirtualRun run = Panel("a", o);
    WriteLines(dir + "/a/run/26-12-11_1443.rec", {});
    fs::resize_file(dir + "/a/run/26-12-11_1443.rec", 0);
    std::vector<std::string> args = {"--latitude", "48"};
    for (const std::string& f : Folder(dir + "/a/run")) args.push_back(f);
    const ProgramRun report = Report(args);
    ASSERT_EQ(report.Status, 0) << report.Err;
    EXPECT_NE(report.Out.find("\n  files             2 (26-12-11_1440.log, 26-12-11_1440.rec)\n"), std::string::npos)
        << report.Out;
    EXPECT_NE(report.Out.find("\n  skipped           1 (26-12-11_1443.rec), unreadable: see above\n"),
              std::string::npos)
        << report.Out;
    EXPECT_NE(report.Err.find("vantorel-report: skipped " + dir +
                              "/a/run/26-12-11_1443.rec: is empty: no recording in it (written on a full disk?)\n"),
              std::string::npos)
        << report.Err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report.Out, m, std::regex(R"(\n  not counted       (\d+) duplicates)"))) << report.Out;
    EXPECT_GE(std::stoi(m[1]), 35);
    EXPECT_NE(report.Out.find(", all at full precision from recordings\n"), std::string::npos) << report.Out;
    EXPECT_NE(report.Out.find("\n  settling          21 swings left out"), std::string::npos) << report.Out;
    ASSERT_TRUE(std::regex_search(report.Out, m, std::regex(R"(\n  measured rate +(-\d+\.\d+) \+/- (\d+\.\d+) deg/h)")))
        << report.Out;
    const double truth = run.TrueRate(0);
    EXPECT_LT(std::abs(std::stod(m[1]) - truth), 0.02 * std::abs(truth)) << m[1] << " against " << truth;

    // Only the empty recording: nothing to report on.
    const ProgramRun alone = Report({dir + "/a/run/26-12-11_1443.rec"});
    EXPECT_EQ(alone.Status, 1);
    EXPECT_NE(alone.Err.find("vantorel-report: " + dir + "/a/run/26-12-11_1443.rec: is empty"), std::string::npos)
        << alone.Err;
}

// Inputs that never end are refused at once, as the panel refuses them:
// devices and a FIFO nobody writes to. Among other inputs they are
// skipped; a data log on standard input, a pipe, is read.
TEST_F(ReportInputs, InputsThatNeverEndAreRefusedAndAPipeIsRead) {
    const std::string log = AGoodLog();
    const std::string fifo = dir + "/fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {"/dev/zero", "/dev/zero: is a character device, not a data log"},
        {"/dev/urandom", "/dev/urandom: is a character device, not a data log"},
        {fifo, fifo + ": is a FIFO, not a data log"},
    };
    for (const Case& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const ProgramRun alone = RunProgram({REPORT_PATH, c.path}, dir, WithZone({}), std::nullopt, 120);
        EXPECT_EQ(alone.Status, 1) << c.path << " was waited on or read";
        EXPECT_NE(alone.Err.find("vantorel-report: " + c.message), std::string::npos) << alone.Err;
        const ProgramRun among = Report({c.path, log});
        EXPECT_EQ(among.Status, 0) << among.Err;
        EXPECT_NE(among.Err.find("vantorel-report: skipped " + c.message), std::string::npos) << among.Err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(100)) << c.path;
    }

    const ProgramRun piped = Report({"--latitude", "48", "-"}, {}, ReadText(log));
    EXPECT_EQ(piped.Status, 0) << piped.Err;
    EXPECT_NE(piped.Out.find("\n  files             1 (standard input)\n"), std::string::npos) << piped.Out;
    EXPECT_NE(piped.Out.find("\n  swings used       39\n"), std::string::npos) << piped.Out;
}

// Two days of logs written in Berlin across the change from summer time:
// read in that zone (the system's, or told) the rate is Foucault's; read
// as UTC it is not. A local time on the command line that the zone
// repeats, or an unknown zone, is a bad command line.
TEST_F(ReportInputs, LogsAreReadInTheZoneTheyWereWrittenIn) {
    SyntheticRun run;
    run.BerlinTime = true;
    run.Rate_DegPerHour = FoucaultRate_DegPerHour(48);
    run.Noise_deg = 0.8;
    run.Start = *ParseTimeArgument("2026-10-24T01:00");
    run.Swings = static_cast<int>(48 * 3600 / run.Period_s);
    // A file a local day, as the panel writes them.
    std::vector<std::vector<std::string>> days;
    for (const std::string& line : run.Lines()) {
        if (days.empty() || days.back().front().substr(0, 8) != line.substr(0, 8)) days.emplace_back();
        days.back().push_back(line);
    }
    ASSERT_EQ(days.size(), 3u);
    std::vector<std::string> logs;
    for (const auto& day : days)
        logs.push_back(Log(day.front().substr(0, 8) + (logs.empty() ? "_0300.log" : "_0000.log"), day));
    const auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), logs.begin(), logs.end());
        return args;
    };
    const std::string& log = logs.front();

    const auto rateOf = [](const ProgramRun& r) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.Out, m, std::regex(R"(\n  measured rate +(-\d+\.\d+) \+/- (\d+\.\d+) deg/h)")))
            << r.Out << r.Err;
        return m.size() > 2 ? std::pair(std::stod(m[1]), std::stod(m[2])) : std::pair(0.0, 1.0);
    };
    for (const auto& [args, env] :
         {std::pair<std::vector<std::string>, std::vector<std::string>>{with({"--latitude", "48"}),
                                                                        {"TZ=Europe/Berlin"}},
          std::pair<std::vector<std::string>, std::vector<std::string>>{
              with({"--latitude", "48", "--time-zone", "Europe/Berlin"}), {"TZ=UTC"}}}) {
        const ProgramRun r = Report(args, env);
        ASSERT_EQ(r.Status, 0) << r.Err;
        const auto [rate, error] = rateOf(r);
        EXPECT_LT(std::abs(rate - run.Rate_DegPerHour), 4 * error) << r.Out;
        EXPECT_NE(r.Out.find("  times             UTC; the data logs' stamps read as local time of Europe/Berlin\n"),
                  std::string::npos)
            << r.Out;
        EXPECT_EQ(r.Out.find("The rate disagrees"), std::string::npos) << r.Out;
    }
    // As UTC, the repeated hour lies over the hour before it.
    const ProgramRun asUtc = Report(with({"--latitude", "48", "--time-zone", "UTC"}));
    ASSERT_EQ(asUtc.Status, 0) << asUtc.Err;
    EXPECT_NE(asUtc.Out.find("The rate disagrees"), std::string::npos) << asUtc.Out;

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case bad[] = {
        {{"--time-zone", "Mars/Olympus", log}, "--time-zone: 'Mars/Olympus' is not a time zone this system knows"},
        {{"--time-zone", "Europe/Berlin", "--from", "26-10-25_02:30", log},
         "--from: '26-10-25_02:30' falls in the hour Europe/Berlin repeats when the clocks go back"},
        {{"--average", "0", log}, "--average: '0' is not a weight above 0 and up to 100 %"},
        {{"--average", "101", log}, "--average: '101' is not a weight"},
    };
    for (const Case& c : bad) {
        const ProgramRun r = Report(c.args);
        EXPECT_EQ(r.Status, 2) << c.message;
        EXPECT_NE(r.Err.find("vantorel-report: " + c.message), std::string::npos) << r.Err;
    }
    const ProgramRun utcFrom =
        Report(with({"--time-zone", "Europe/Berlin", "--from", "26-10-25_02:30Z", "--average", "50"}));
    EXPECT_EQ(utcFrom.Status, 0) << utcFrom.Err;
    EXPECT_NE(utcFrom.Out.find("\n  fit span          2026-10-25 02:30:0"), std::string::npos) << utcFrom.Out;
    const ProgramRun fifty = Report(with({"--average", "50"}));
    EXPECT_NE(fifty.Out.find("\n  settling          7 swings left out"), std::string::npos) << fifty.Out;
}

// A replay for the report writes no file: a whole run, or one ended by
// SIGINT, SIGTERM or SIGHUP at any moment, leaves no temporary file (and
// nothing beside the recording).
TEST_F(ReportInputs, ASignalLeavesNoTemporaryFiles) {
    // A long recording: statuses and commands, written as the panel does.
    const std::string recording = dir + "/long.rec";
    {
        TRecordingWriter writer;
        writer.Start(recording);
        std::vector<std::uint8_t> status(31, 0), command(30, 0);
        status[0] = 30;
        status[1] = 107;
        for (int k = 0; k < 400'000; ++k) {
            const std::int64_t t = 1'797'000'000'000'000 + std::int64_t{100'000} * k;
            status[18] = static_cast<std::uint8_t>(128 + k % 50);
            writer.Write(RecordKind::Status, t, status);
            writer.Write(RecordKind::Command, t + 500, command);
        }
    }
    // Qt keeps its runtime folder in the temporary folder when the session
    // names none: the session's own is elsewhere.
    const std::string runtime = dir + "/runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    {
        const std::string tmp = dir + "/tmp-whole";
        fs::create_directory(tmp);
        StartedProgram program({REPORT_PATH, recording, "-o", dir + "/plots"}, dir,
                               WithZone({"TMPDIR=" + tmp, "XDG_RUNTIME_DIR=" + runtime}));
        int by = 0;
        program.Wait(120, &by);
        EXPECT_EQ(by, 0);
        EXPECT_TRUE(fs::is_empty(tmp)) << "left in " << tmp;
    }
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string tmp = dir + "/tmp" + std::to_string(signal);
        fs::create_directory(tmp);
        StartedProgram program({REPORT_PATH, recording, "-o", dir + "/plots"}, dir,
                               WithZone({"TMPDIR=" + tmp, "XDG_RUNTIME_DIR=" + runtime}));
        ::kill(program.Pid(), signal);
        int by = 0;
        const ProgramRun run = program.Wait(120, &by);
        EXPECT_EQ(by, signal) << run.Err;
        EXPECT_TRUE(fs::is_empty(tmp)) << "left in " << tmp;
        EXPECT_FALSE(fs::exists(dir + "/long.replay"));
        EXPECT_FALSE(fs::exists(dir + "/plots"));
    }
}

}  // namespace
