// The whole way, in real time: bobsim swings a 4 m pendulum at 48 degrees
// north with the Earth turned 60 times faster, the panel's core (no window)
// talks to it over loopback every 100 ms and writes its data log and
// recording, and vantorel-report measures the precession rate from them.
// The rate must match the simulator's true rate, fitted to the angles of
// its truth file, within 2 %, in the same sense.
#include "run_program.h"
#include "sim_process.h"
#include "panel/u_memory_view.h"
#include "support/temp_dir.h"
#include "support/true_rate.h"
#include "panel/u_panel.h"
#include "report/u_report_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

// The simulator's true rate in degrees per hour: a straight line through
// the angles of the marked half swings from Since on, unwrapped.
double TrueRate(const std::string& truthPath, double since, int& used) {
    TrueRateFit fit;
    std::istringstream in(ReadText(truthPath));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double time = 0, a = 0, longAxis = 0, shortAxis = 0, amplitude = 0;
        int marked = 0;
        fields >> time >> a >> longAxis >> shortAxis >> amplitude >> marked;
        if (marked && time >= since) fit.Add(time, a);
    }
    used = static_cast<int>(fit.Count());
    return fit.RatePerHour();
}

// Talks to bobsim for Seconds in Dir/run (the working folder, where the
// data log and the recording go); returns the data log's path and the
// simulator's time at Talk On.
struct PanelRun {
    std::string Log;
    double TalkOnSim = 0;
};
PanelRun TalkToBobsim(const std::string& dir, SimProcess& sim, double seconds) {
    PanelRun run;
    fs::create_directories(dir + "/run");
    fs::create_directories(dir + "/exe");
    {
        TMemoryView view;
        TPanelOptions o;
        o.Folders.ExeDir = dir + "/exe/";
        o.Folders.DataDir = dir + "/run/";
        o.View = &view;
        o.ControllerAddress = "127.0.0.1";
        o.ControllerPort = std::to_string(sim.Port());
        TPanel panel(std::move(o));
        panel.FormCreate();
        panel.SetCheck(TCheck::CbxTalk, true);
        EXPECT_TRUE(view.Checked(TCheck::CbxTalk));
        run.TalkOnSim = sim.SecondsRunning();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
            panel.TimerSendTimer();
        }
        panel.SetCheck(TCheck::CbxTalk, false);
        run.Log = panel.Logs().LogFileName;
        EXPECT_TRUE(view.Errors.empty()) << view.Errors.front();
    }
    return run;
}

// A scientist's first try: 150 s of talking, then the report on everything
// in the run folder with nothing but the latitude. It leaves out the
// swings while the panel's average settles after Talk On, counts each
// swing of the data log and its recording once at full precision, and
// finds the true rate within 2 %, or within three of its own standard
// errors where they are wider: on a loaded machine (the sanitizers) the
// panel's cycles come late, its swings scatter more and an outlier or two
// is left out, and the report's error says so.
TEST(ReportEndToEnd, ARunFolderWithNoOptionsGivesTheTrueRate) {
    char pattern[] = "/tmp/vantorel-report-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string truthPath = dir + "/truth.txt";
    SimProcess sim({"--port", "0", "--earth-rate-scale", "60", "--latitude", "48", "--truth", truthPath, "--params",
                    dir + "/eeprom.txt"});
    const PanelRun run = TalkToBobsim(dir, sim, 150);
    sim.Stop();

    std::vector<std::string> args = {REPORT_PATH, "--latitude", "48"};
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir + "/run")) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << "the data log and its recording";
    const ProgramRun report = RunProgram(args, dir, {"TZ=UTC"});
    std::printf("vantorel-report --latitude 48 run/*\n%s%s", report.Out.c_str(), report.Err.c_str());
    ASSERT_EQ(report.Status, 0) << report.Err;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(report.Out, m,
                                  std::regex(R"(\n  measured rate +([-+]\d+\.\d+) \+/- (\d+\.\d+) deg/h, (\w+) seen)")))
        << report.Out;
    const double measured = std::stod(m[1]), stdError = std::stod(m[2]);
    int truthSwings = 0;
    const double truth = TrueRate(truthPath, run.TalkOnSim, truthSwings);
    std::printf("measured %.2f deg/h, true %.2f deg/h (%d marked half swings): %+.2f %% in size\n", measured, truth,
                truthSwings, 100 * (std::abs(measured) - std::abs(truth)) / std::abs(truth));
    EXPECT_LT(std::abs(measured - truth), std::max(0.02 * std::abs(truth), 3 * stdError))
        << measured << " +/- " << stdError << " against " << truth;
    EXPECT_EQ(std::string(m[3]), "clockwise");
    const std::string log = fs::path(run.Log).filename().string();
    const std::string rec = log.substr(0, log.size() - 4) + ".rec";
    EXPECT_NE(report.Out.find("\n  files             2 (" + log + ", " + rec + ")\n"), std::string::npos) << report.Out;
    EXPECT_NE(report.Out.find("\n  settling          21 swings left out while the running average settled: 21 after "
                              "the Talk On at "),
              std::string::npos)
        << report.Out;
    EXPECT_NE(report.Out.find(", all at full precision from recordings\n"), std::string::npos) << report.Out;
    ASSERT_TRUE(std::regex_search(report.Out, m, std::regex(R"(\n  swings used       (\d+)[,\n])"))) << report.Out;
    const int used = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(report.Out, m, std::regex(R"(\n  swings rejected   \d+ \(.*, (\d+) outliers?\)\n)")))
        << report.Out;
    const int outliers = std::stoi(m[1]);
    ASSERT_TRUE(std::regex_search(report.Out, m, std::regex(R"(\n  not counted       (\d+) duplicates)"))) << report.Out;
    EXPECT_EQ(std::stoi(m[1]), used + outliers + 21) << "every swing of the log is also in the recording";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
