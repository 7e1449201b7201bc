// The program itself, window-less, against bobsim: vantorel --headless talks,
// logs and records; SIGTERM ends it with its last lines complete; a replay of
// its recording writes the same data entries. The executable is copied into
// a folder of the test's own, which it then takes as the program's folder.
#include "sim_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// bobsim listens on a loopback address of each test's own, on the
// controller's port 8888, which the program always talks to; no other test
// uses these addresses.
constexpr const char* ControllerAddress = "127.0.0.61";
constexpr const char* SecondControllerAddress = "127.0.0.62";

std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Entries(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(21));
    return out;
}

fs::path OnlyFile(const fs::path& folder, const std::string& extension) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == extension) {
            EXPECT_TRUE(found.empty()) << "more than one " << extension;
            found = e.path();
        }
    return found;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantorel-headless-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        program = dir / "vantorel";
        fs::copy_file(VANTOREL_PATH, program);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts the program in the test's folder; returns its process id.
    pid_t Start(const std::vector<std::string>& args, bool quiet = false, const char* controller = ControllerAddress,
                const std::vector<std::string>& moreEnv = {}) {
        std::vector<std::string> all = {program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {std::string("VANTOREL_ARDUINO_IP=") + controller, "PATH=/usr/bin:/bin",
                                        "TZ=UTC"};
        env.insert(env.end(), moreEnv.begin(), moreEnv.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, quiet ? "/dev/null" : (dir / "stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

    fs::path dir, program;
};

TEST_F(Headless, HelpVersionAndBadOptionsOpenNothingAndWriteNothing) {
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(ReadAll(dir / "stdout.txt").rfind("vantorel ", 0), 0u);
    EXPECT_EQ(Run({"--help"}), 0);
    const std::string help = ReadAll(dir / "stdout.txt");
    for (const char* option : {"--headless", "--duration", "--replay", "--speed", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--no-such-option"}, {"--duration", "5"}, {"--headless", "--duration", "x"}, {"stray"}})
        EXPECT_EQ(Wait(Start(bad, true)), 2) << bad.front();
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"stderr.txt", "stdout.txt", "vantorel"})) << "no log, no lock, no parameters";
}

// A damaged site settings file ends a window-less start (a service manager
// shows why), naming the file and the line, before anything is written.
TEST_F(Headless, ADamagedSiteFileEndsTheStartNamingTheFileAndTheLine) {
    fs::create_directories(dir / "config/vantorel");
    const fs::path site = dir / "config/vantorel/site.conf";
    std::ofstream(site) << "Latitude = 48\nLength = -1\n";
    const std::vector<std::string> config = {"XDG_CONFIG_HOME=" + (dir / "config").string()};
    EXPECT_EQ(Wait(Start({"--headless", "--duration", "5"}, false, ControllerAddress, config)), 1);
    const std::string err = ReadAll(dir / "stderr.txt");
    EXPECT_NE(err.find(site.string() + ", line 2: '-1' is not a length above 0 and up to 1000 m"), std::string::npos)
        << err;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".log") << "nothing written: " << e.path();
}

// A latitude or a length that is no number in range ends the command line
// with status 2, naming the option, the text and what it must be, before
// anything opens a window or a file; with the window and without it alike.
TEST_F(Headless, ALatitudeOrLengthOutOfRangeEndsTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"--latitude", "91"}, "vantorel: --latitude: '91' is not a latitude in -90..90 degrees, north positive\n"},
        {{"--headless", "--latitude", "48,5"}, "--latitude: '48,5' is not a latitude in -90..90 degrees"},
        {{"--latitude", "-90.01"}, "--latitude: '-90.01' is not a latitude"},
        {{"--length", "0"}, "--length: '0' is not a length above 0 and up to 1000 m"},
        {{"--headless", "--length", "12 m"}, "--length: '12 m' is not a length above 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Wait(Start(c.args)), 2) << c.args.back();
        const std::string said = ReadAll(dir / "stderr.txt");
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"stderr.txt", "stdout.txt", "vantorel"})) << "nothing opened or written";
}

TEST_F(Headless, TalksLogsRecordsAndAReplayWritesTheSameEntries) {
    SimProcess sim({"--port", "8888", "--earth-rate-scale", "60", "--params", (dir / "eeprom.txt").string()},
                   ControllerAddress);
    const pid_t pid = Start({"--headless"});
    // Until the data log holds a few swings, then SIGTERM.
    fs::path log;
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = fs::path();
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".log") log = e.path();
        int entries = 0;
        if (!log.empty())
            for (const auto& e : Entries(Lines(log))) entries += e.rfind(" *", 0) == 0;
        if (entries >= 6) break;
    }
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0) << "a clean end";
    sim.Stop();

    ASSERT_FALSE(log.empty());
    const std::string text = ReadAll(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line is complete";
    const auto live = Entries(Lines(log));
    EXPECT_EQ(live.front(), "** v 2023-09-04");
    EXPECT_EQ(live[2], "** Talk On");
    EXPECT_EQ(live.back(), "** Talk Off");
    int entries = 0;
    for (const auto& e : live) entries += e.rfind(" *", 0) == 0;
    EXPECT_GE(entries, 6);
    const auto events = Lines(OnlyFile(dir, ".event"));
    ASSERT_GE(events.size(), 2u);
    // The end of the run says the live precession estimate after Talk Off;
    // a few swings give none yet.
    EXPECT_EQ(events[events.size() - 2].substr(23), "Talk Off");
    EXPECT_EQ(events.back().substr(23, 30), "Precession: no rate over the l") << events.back();
    const fs::path recording = OnlyFile(dir, ".rec");
    ASSERT_FALSE(recording.empty());

    // The replay, window-less and as fast as it goes, into a folder of its own.
    EXPECT_EQ(Run({"--headless", "--replay", recording.string(), "--speed", "0"}), 0);
    const fs::path replayFolder = dir / (recording.stem().string() + ".replay");
    ASSERT_TRUE(fs::is_directory(replayFolder));
    const fs::path replayLog = OnlyFile(replayFolder, ".log");
    ASSERT_FALSE(replayLog.empty());
    EXPECT_EQ(Entries(Lines(replayLog)), live) << "every entry after its stamp, as the live run wrote it";
    EXPECT_EQ(ReadAll(log), text) << "the live log is untouched";

    // The report reads the recording as it reads the data log: replayed
    // through the panel's core, the same swings. The run is too short for
    // the running average to settle: the fit starts at Talk On, by hand.
    std::string from;
    for (const auto& line : Lines(log))
        if (from.empty() && line.size() > 23 && line.compare(21, 2, " *") == 0) from = line.substr(0, 17);
    const auto swingsUsed = [&](const fs::path& input) {
        const std::string out = (dir / ("report-" + input.extension().string().substr(1))).string();
        const std::string command = std::string(REPORT_PATH) + " --from " + from + " -o " + out + " " +
                                    input.string() + " > " + out + ".txt 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(out + ".txt");
        // The swings the fit took in: used, and those it found to be
        // outliers (which full precision may judge otherwise than whole
        // degrees on a few swings).
        const auto count = [](const std::string& line, std::size_t at) {
            const std::size_t digits = line.find_first_of("0123456789", at);
            return std::stoi(line.substr(digits, line.find_first_not_of("0123456789", digits) - digits));
        };
        int used = -1, outliers = 0;
        for (const auto& line : Lines(out + ".txt")) {
            if (line.find("swings used") != std::string::npos) used = count(line, 0);
            const std::size_t o = line.find(" outlier");
            if (line.find("swings rejected") != std::string::npos && o != std::string::npos) {
                const std::size_t digits = line.find_last_not_of("0123456789", o - 1) + 1;
                outliers = std::stoi(line.substr(digits, o - digits));
            }
        }
        return used < 0 ? std::string("no 'swings used' line: ") + ReadAll(out + ".txt")
                        : std::to_string(used + outliers);
    };
    const std::string fromLog = swingsUsed(log);
    EXPECT_EQ(swingsUsed(recording), fromLog);
    EXPECT_EQ(fromLog, std::to_string(entries)) << fromLog;
}

TEST_F(Headless, AnotherPanelInTheSameFolderIsRefused) {
    SimProcess sim({"--port", "8888", "--params", (dir / "eeprom.txt").string()}, SecondControllerAddress);
    const pid_t first = Start({"--headless"}, false, SecondControllerAddress);
    for (int i = 0; i < 100 && !fs::exists(dir / ".vantorel.lock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Wait(Start({"--headless", "--duration", "1"}, true, SecondControllerAddress)), 1);
    ::kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Lines(OnlyFile(dir, ".log")).back().substr(21), "** Talk Off") << "one panel's lines only";
}

}  // namespace
