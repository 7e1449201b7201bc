// The status page in a real browser: vantorel --headless --http against
// bobsim, the page loaded in headless Chromium, and what it shows while the
// controller answers, once it is silent, while it has never been heard, and
// while the panel hangs (stopped with SIGSTOP, then continued): which
// figures are not current, the panel lost and found again. Also the --http
// option's errors: a bad value, a multicast or broadcast address (exit 2)
// and an address in use (exit 1), each named; and the wildcard address,
// said to be open to every network with the addresses it can be reached at.
// The program is copied into a folder of the test's own, as its program
// folder.
#include "chromium_page.h"
#include "sim_process.h"
#include "support/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Loopback addresses of these tests' own: bobsim on the controller's port
// 8888 at the first, the status page at the second. The test that starts
// with a controller never heard has a controller address no other test
// answers at, as tests run side by side.
constexpr const char* ControllerAddress = "127.0.0.65";
constexpr const char* PageAddress = "127.0.0.66";
constexpr const char* UnheardControllerAddress = "127.0.0.67";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A port free at the moment on the address: bound with port 0 and let go.
std::uint16_t FreePort(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The text of the element with this id in a dumped DOM (its markup inside,
// for elements holding others).
std::string ElementText(const std::string& dom, const std::string& id) {
    const std::regex re("id=\"" + id + "\"[^>]*>([^<]*)<");
    std::smatch m;
    return std::regex_search(dom, m, re) ? m[1].str() : "(no element " + id + ")";
}

class StatusPageInBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantorel-http-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        program = dir / "vantorel";
        fs::copy_file(VANTOREL_PATH, program);
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGCONT);  // when a failed check left it stopped
            ::kill(pid, SIGTERM);
            Wait();
        }
        fs::remove_all(dir);
    }

    // Starts the program in the test's folder, standard error to a file.
    void Start(const std::vector<std::string>& args) {
        std::vector<std::string> all = {program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {std::string("VANTOREL_ARDUINO_IP=") + controller, "PATH=/usr/bin:/bin",
                                        "TZ=UTC"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Errors() const { return ReadAll(dir / "stderr.txt"); }

    // Until the status JSON says `state` (true) or a minute has gone.
    bool WaitForLinkState(std::uint16_t port, const std::string& state) {
        for (int i = 0; i < 600; ++i) {
            try {
                const HttpReply r = HttpRequest(PageAddress, port, "GET", "/api/status");
                if (r.Body.find("\"state\":\"" + state + "\"") != std::string::npos) return true;
            } catch (const std::exception&) {
                // Not listening yet.
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The page as headless Chromium has it after some seconds of its own
    // time (the page polls once a second), from a fresh profile.
    std::string LoadInBrowser(const std::string& url, const std::string& name) {
        const fs::path profile = dir / ("chromium-" + name);
        const fs::path dom = dir / (name + ".html");
        const std::string command =
            "timeout 180 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
            "--disable-background-networking --disable-component-update --disable-sync --disable-extensions "
            "--user-data-dir=" + profile.string() + " --virtual-time-budget=5000 --dump-dom " + url + " > " +
            dom.string() + " 2> " + (dir / (name + ".err")).string();
        const int rc = std::system(command.c_str());
        EXPECT_EQ(rc, 0) << ReadAll(dir / (name + ".err"));
        return ReadAll(dom);
    }

    fs::path dir, program;
    pid_t pid = -1;
    std::string controller = ControllerAddress;
};

bool HaveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// What a page shows, read in it as it is now.
std::string Text(ChromiumPage& page, const std::string& id) {
    const nlohmann::json t = page.Evaluate("document.getElementById('" + id + "').textContent");
    return t.is_string() ? t.get<std::string>() : "(no element " + id + ")";
}
std::string TextIs(const std::string& id, const std::string& text) {
    return "document.getElementById('" + id + "').textContent === " + nlohmann::json(text).dump();
}
// A figure shown as not current: struck through (itself or what holds it)
// and greyed (in the colour of the figures' names).
bool Stale(ChromiumPage& page, const std::string& id) {
    return page.Evaluate("(() => { const e = document.getElementById('" + id +
                         "'); const grey = getComputedStyle(document.querySelector('.figures dt')).color;"
                         " let struck = false;"
                         " for (let x = e; x && x !== document.body; x = x.parentElement)"
                         "   struck = struck || getComputedStyle(x).textDecorationLine.includes('line-through');"
                         " return struck && getComputedStyle(e).color === grey; })()") == true;
}
// The compass's swing shown as not current: greyed and dashed.
bool CompassStale(ChromiumPage& page) {
    return page.Evaluate("(() => { const a = getComputedStyle(document.getElementById('axis'));"
                         " const grey = getComputedStyle(document.querySelector('.figures dt')).color;"
                         " return a.strokeDasharray !== 'none' && a.stroke === grey; })()") == true;
}

TEST_F(StatusPageInBrowser, ShowsTheFiguresWhileTheControllerAnswersAndStaleOnceItIsSilent) {
    if (!HaveChromium())
        GTEST_SKIP() << "chromium is not installed (Debian's chromium package; scripts/setup installs it)";
    SimProcess sim({"--port", "8888", "--earth-rate-scale", "60", "--params", (dir / "eeprom.txt").string()},
                   ControllerAddress);
    const std::uint16_t port = FreePort(PageAddress);
    ASSERT_NE(port, 0);
    const std::string at = std::string(PageAddress) + ":" + std::to_string(port);
    Start({"--headless", "--http", at});
    ASSERT_TRUE(WaitForLinkState(port, "answering")) << Errors();
    EXPECT_NE(Errors().find("status page at http://" + at + "/"), std::string::npos) << Errors();

    const std::string url = "http://" + at + "/";
    const std::string live = LoadInBrowser(url, "live");
    EXPECT_EQ(ElementText(live, "link-state"), "Controller answers") << live;
    EXPECT_NE(live.find("<body class=\"answering\">"), std::string::npos);
    EXPECT_EQ(ElementText(live, "set-point"), "230");
    EXPECT_TRUE(std::regex_match(ElementText(live, "amplitude"), std::regex("2[0-9][0-9]")))
        << ElementText(live, "amplitude");
    EXPECT_TRUE(std::regex_match(ElementText(live, "battery"), std::regex("1[0-9]\\.[0-9][0-9]")))
        << ElementText(live, "battery");
    EXPECT_TRUE(std::regex_match(ElementText(live, "supply"), std::regex("[0-9]+\\.[0-9][0-9]")));
    EXPECT_TRUE(std::regex_match(ElementText(live, "n-status"), std::regex("[1-9][0-9]*")));
    EXPECT_EQ(ElementText(live, "controller"), ControllerAddress);
    EXPECT_EQ(ElementText(live, "drive-min"), "10");
    EXPECT_EQ(ElementText(live, "drive-max"), "40");
    EXPECT_NE(live.find("Talk On</li>"), std::string::npos) << "the last events";
    // No estimate in the panel's snapshot: a dash and why.
    EXPECT_EQ(ElementText(live, "rate"), "-");
    EXPECT_NE(ElementText(live, "rate-note").find("No estimate yet"), std::string::npos);

    // The controller goes away: the page says the figures are stale.
    sim.Stop();
    ASSERT_TRUE(WaitForLinkState(port, "silent"));
    const std::string silent = LoadInBrowser(url, "silent");
    EXPECT_EQ(ElementText(silent, "link-state"), "STALE: no reply from the controller") << silent;
    EXPECT_NE(silent.find("<body class=\"silent controller-stale\">"), std::string::npos);
    EXPECT_NE(silent.find("No reply from controller</li>"), std::string::npos);

    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Errors();
}

// Followed in real time: a controller never heard, then answering; the
// panel hung (SIGSTOP) until the page shows it lost, with the time of its
// last good answer and every figure struck through; continued (SIGCONT),
// found again by itself; the controller gone, only its figures (the drive
// width in use, the compass's swing among them) shown as not current.
TEST_F(StatusPageInBrowser, MarksWhatIsNotCurrentAndLosesAndFindsAHungPanel) {
    if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed (Debian's chromium package; scripts/setup installs it)";
    controller = UnheardControllerAddress;
    const std::uint16_t port = FreePort(PageAddress);
    ASSERT_NE(port, 0);
    const std::string at = std::string(PageAddress) + ":" + std::to_string(port);
    Start({"--headless", "--http", at});
    ASSERT_TRUE(WaitForLinkState(port, "silent")) << Errors();
    ChromiumPage page("http://" + at + "/", dir / "chromium-profile", dir / "chromium.err");

    // Never heard: said in plain words; nothing of it to be stale.
    ASSERT_TRUE(page.WaitFor(TextIs("link-state", "No reply from the controller"), 60)) << Text(page, "link-state");
    EXPECT_EQ(Text(page, "link-note"), "it has not answered since the panel started");
    EXPECT_EQ(Text(page, "amplitude"), "-");
    EXPECT_FALSE(Stale(page, "set-point"));

    SimProcess sim({"--port", "8888", "--earth-rate-scale", "60", "--params", (dir / "eeprom.txt").string()},
                   controller);
    ASSERT_TRUE(page.WaitFor(TextIs("link-state", "Controller answers"), 60)) << Text(page, "link-state");
    const std::string inUse = Text(page, "drive-in-use");
    EXPECT_TRUE(inUse == "Between the limits" || inUse == "Minimum in use" || inUse == "Maximum in use") << inUse;
    for (const char* id : {"amplitude", "battery", "drive-in-use", "set-point", "n-status"})
        EXPECT_FALSE(Stale(page, id)) << id;
    EXPECT_FALSE(CompassStale(page));

    // The panel hangs: the page's requests are given up, and it says so.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(page.WaitFor("document.body.classList.contains('lost')", 60)) << Text(page, "link-state");
    EXPECT_EQ(Text(page, "link-state"), "LOST: no answer from the panel");
    const std::string note = Text(page, "link-note");
    EXPECT_NE(note.find("last good answer at " + Text(page, "updated") + ", the figures are of then"),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("no answer within 3 s"), std::string::npos) << note;
    for (const char* id : {"amplitude", "battery", "drive-in-use", "set-point", "n-status", "drive-min"})
        EXPECT_TRUE(Stale(page, id)) << id;
    EXPECT_TRUE(CompassStale(page));

    // Continued: found again without a reload.
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(page.WaitFor(TextIs("link-state", "Controller answers"), 60)) << Text(page, "link-state");
    EXPECT_EQ(Text(page, "link-note"), "");
    for (const char* id : {"amplitude", "drive-in-use", "set-point", "n-status"}) EXPECT_FALSE(Stale(page, id)) << id;
    EXPECT_FALSE(CompassStale(page));

    // The controller goes: its figures are the last it sent; the panel's
    // own (the set point, the limits, the counts) are current.
    sim.Stop();
    ASSERT_TRUE(page.WaitFor(TextIs("link-state", "STALE: no reply from the controller"), 60))
        << Text(page, "link-state");
    EXPECT_EQ(Text(page, "link-note"), "the figures are the last it sent");
    for (const char* id : {"amplitude", "battery", "supply", "drive-in-use", "angle"}) EXPECT_TRUE(Stale(page, id)) << id;
    EXPECT_TRUE(CompassStale(page));
    for (const char* id : {"set-point", "drive-min", "n-commands", "controller"}) EXPECT_FALSE(Stale(page, id)) << id;

    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(), 0) << Errors();
}

TEST_F(StatusPageInBrowser, ABadValueOrAnAddressInUseIsRefusedNamingIt) {
    for (const char* bad : {"localhost:8080", "70000", "127.0.0.1:", "x", "224.0.0.1:8080", "255.255.255.255:8080"}) {
        Start({"--headless", "--http", bad});
        EXPECT_EQ(Wait(), 2) << bad;
        EXPECT_NE(Errors().find(std::string("'") + bad + "'"), std::string::npos) << Errors();
    }
    EXPECT_NE(Errors().find("255.255.255.255 is a broadcast address, which no client can connect to"),
              std::string::npos)
        << Errors();
    // The address is held by another socket: the run does not start, and
    // writes nothing.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, PageAddress, &a.sin_addr);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t n = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &n);
    const std::string at = std::string(PageAddress) + ":" + std::to_string(ntohs(a.sin_port));
    Start({"--headless", "--http", at});
    EXPECT_EQ(Wait(), 1);
    ::close(holder);
    EXPECT_NE(Errors().find(at), std::string::npos) << Errors();
    EXPECT_NE(Errors().find("Address already in use"), std::string::npos) << Errors();
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_TRUE(e.path().filename() == "vantorel" || e.path().filename() == "stderr.txt") << e.path();
}

// On the wildcard address the page is open to every network: the run says
// so on standard error and in the event log, with the addresses it can be
// reached at (loopback's among them).
TEST_F(StatusPageInBrowser, AWildcardAddressSaysThePageIsOpenToEveryNetworkAndWhere) {
    const std::uint16_t port = FreePort("0.0.0.0");
    ASSERT_NE(port, 0);
    const std::string p = std::to_string(port);
    Start({"--headless", "--http", "0.0.0.0:" + p, "--duration", "1"});
    EXPECT_EQ(Wait(), 0) << Errors();
    const std::string said = "The status page on 0.0.0.0:" + p + " is open to every network";
    EXPECT_NE(Errors().find("vantorel: " + said), std::string::npos) << Errors();
    EXPECT_NE(Errors().find("http://127.0.0.1:" + p + "/"), std::string::npos) << Errors();
    std::string events;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".event") events += ReadAll(e.path());
    EXPECT_NE(events.find(said), std::string::npos) << events;
    EXPECT_NE(events.find("http://127.0.0.1:" + p + "/"), std::string::npos) << events;
}

}  // namespace
