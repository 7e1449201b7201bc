// The program as a person meets it on a real X server: Xvfb on a display
// number of its own, with no window manager (a kiosk session started with
// xinit) and, where openbox is installed, with one. An error found at
// start-up (a damaged Parameters.txt) must open its dialog on the window in
// both; on a 1024 x 768 screen the window must fit. The executable is copied
// into a folder of the test's own, which it takes as its program folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
    return {};
}

// A child process; stopped (SIGTERM, then SIGKILL) when it goes out of scope.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd = -1,
          int toFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, toFd);
        std::vector<std::string> a = args, e = env;
        std::vector<char*> argv, envp;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : e) envp.push_back(s.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, a[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool Started() const { return pid_ > 0; }
    bool Running() {
        if (pid_ <= 0) return false;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Runs a command and returns what it printed (standard output).
std::string Output(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::string text;
    {
        Child c(args, env, out[1], 1);
        ::close(out[1]);
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        ::close(out[0]);
        while (c.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

class StartupDialog : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb = FindProgram("Xvfb");
        xdotool = FindProgram("xdotool");
        xwininfo = FindProgram("xwininfo");
        xprop = FindProgram("xprop");
        if (xvfb.empty() || xdotool.empty() || xwininfo.empty() || xprop.empty())
            GTEST_SKIP() << "Xvfb, xdotool, xwininfo and xprop are needed (scripts/setup installs xvfb, xdotool "
                            "and x11-utils)";
        char pattern[] = "/tmp/vantorel-xvfb-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::copy_file(VANTOREL_PATH, dir + "/vantorel");
    }
    void TearDown() override {
        program.reset();
        wm.reset();
        server.reset();
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Starts Xvfb on a free display number, which it picks and tells.
    void StartServer(const std::string& size) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        server = std::make_unique<Child>(
            std::vector<std::string>{xvfb, "-displayfd", "3", "-screen", "0", size + "x24", "-nolisten", "tcp"},
            std::vector<std::string>{}, fds[1], 3);
        ::close(fds[1]);
        ASSERT_TRUE(server->Started());
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&p, 1, 200) <= 0) continue;
            char buf[32];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb told no display number";
        display = ":" + number.substr(0, number.find('\n'));
    }

    std::vector<std::string> Env() const {
        return {"DISPLAY=" + display, "PATH=/usr/bin:/bin", "HOME=" + dir, "XDG_RUNTIME_DIR=" + dir,
                "QT_QPA_PLATFORM=xcb", "VANTOREL_ARDUINO_IP=127.0.0.1", "LC_ALL=C.UTF-8"};
    }

    void StartWindowManager() {
        wm = std::make_unique<Child>(std::vector<std::string>{FindProgram("openbox")}, Env());
        ASSERT_TRUE(wm->Started());
        // It is there once it names itself on the root window.
        for (int i = 0; i < 100; ++i) {
            if (Output({xprop, "-root", "_NET_SUPPORTING_WM_CHECK"}, Env()).find("window id") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "openbox did not start";
    }

    void StartProgram() {
        program = std::make_unique<Child>(std::vector<std::string>{dir + "/vantorel"}, Env());
        ASSERT_TRUE(program->Started());
    }

    // The visible windows whose name is exactly name, waiting up to 30 s
    // for one.
    std::vector<std::string> VisibleWindows(const std::string& name) {
        for (int i = 0; i < 300; ++i) {
            std::vector<std::string> ids;
            std::istringstream out(Output({xdotool, "search", "--onlyvisible", "--name", "^" + name + "$"}, Env()));
            for (std::string id; out >> id;) ids.push_back(id);
            if (!ids.empty()) return ids;
            if (!program->Running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    std::string Info(const std::string& id) { return Output({xwininfo, "-id", id}, Env()); }

    // Whether no visible window is named exactly name within about ms.
    bool Gone(const std::string& name, int ms = 10000) {
        for (int i = 0; i < ms / 100; ++i) {
            if (Output({xdotool, "search", "--onlyvisible", "--name", "^" + name + "$"}, Env()).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The window that has the keyboard, as xdotool names it (a decimal id).
    std::string Focused() {
        std::string id = Output({xdotool, "getwindowfocus", "-f"}, Env());
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // Waits up to ms for the keyboard to go to window id.
    bool FocusGoesTo(const std::string& id, int ms = 10000) {
        for (int i = 0; i < ms / 100; ++i) {
            if (Focused() == id) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {xdotool, "key", "--delay", "50"};
        args.insert(args.end(), keys.begin(), keys.end());
        Output(args, Env());
    }
    void Type(const std::string& text) { Output({xdotool, "type", "--delay", "50", text}, Env()); }

    struct Geometry {
        int X = -1, Y = -1, Width = -1, Height = -1;
    };
    Geometry Place(const std::string& id) {
        const std::string info = Info(id);
        return {Field(info, "Absolute upper-left X:"), Field(info, "Absolute upper-left Y:"), Field(info, "Width: "),
                Field(info, "Height: ")};
    }
    // Clicks "Precession..." on the main window (group "Hall Sensors" at
    // (535, 386), the button at (108, 99) in it, 96 x 22) and returns the
    // Precession window.
    std::string OpenPrecession(const std::string& main) {
        const Geometry g = Place(main);
        Output({xdotool, "mousemove", std::to_string(g.X + 535 + 108 + 48), std::to_string(g.Y + 386 + 99 + 11),
                "click", "1"},
               Env());
        const std::vector<std::string> ids = VisibleWindows("Vantorel - Precession");
        return ids.size() == 1 ? ids[0] : std::string();
    }

    static int Field(const std::string& info, const std::string& label) {
        const auto at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    }

    // The dialog of the damaged file: shown, on top, belonging to the window.
    void ExpectTheDialogOnTheWindow(bool checkStacking) {
        std::ofstream(dir + "/Parameters.txt") << "18000\n4000\n";  // cut short
        StartProgram();
        const std::vector<std::string> windows = VisibleWindows("Vantorel v 2023-09-04");
        ASSERT_EQ(windows.size(), 1u) << "the main window";
        const std::vector<std::string> dialogs = VisibleWindows("Vantorel");
        ASSERT_EQ(dialogs.size(), 1u) << "no start-up dialog on display " << display;
        const std::string info = Info(dialogs[0]);
        EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;
        EXPECT_GT(Field(info, "Width: "), 100);
        const std::string transient = Output({xprop, "-id", dialogs[0], "WM_TRANSIENT_FOR"}, Env());
        const unsigned long owner = std::stoul(windows[0]);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(transient, m, std::regex("window id # (0x[0-9a-f]+)"))) << transient;
        EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), owner) << "the dialog belongs to the main window";
        if (checkStacking) {
            // Without a window manager both are children of the root window;
            // xwininfo lists them top-most first.
            const std::string tree = Output({xwininfo, "-root", "-children"}, Env());
            std::ostringstream hexDialog, hexWindow;
            hexDialog << "0x" << std::hex << std::stoul(dialogs[0]) << " ";
            hexWindow << "0x" << std::hex << owner << " ";
            const auto d = tree.find(hexDialog.str()), w = tree.find(hexWindow.str());
            ASSERT_NE(d, std::string::npos) << tree;
            ASSERT_NE(w, std::string::npos) << tree;
            EXPECT_LT(d, w) << "the dialog is above the window:\n" << tree;
        }
    }

    std::string xvfb, xdotool, xwininfo, xprop, dir, display;
    std::unique_ptr<Child> server, wm, program;
};

TEST_F(StartupDialog, AppearsWithoutAWindowManager) {
    StartServer("1280x1024");
    ExpectTheDialogOnTheWindow(true);
}

TEST_F(StartupDialog, AppearsWithAWindowManager) {
    if (FindProgram("openbox").empty()) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    StartServer("1280x1024");
    StartWindowManager();
    ExpectTheDialogOnTheWindow(false);
}

// On a 1024 x 768 screen without a window manager the whole window is on the
// screen (the page scrolls inside it).
TEST_F(StartupDialog, TheWindowFitsA1024x768Screen) {
    StartServer("1024x768");
    StartProgram();
    const std::vector<std::string> windows = VisibleWindows("Vantorel v 2023-09-04");
    ASSERT_EQ(windows.size(), 1u);
    const std::string info = Info(windows[0]);
    const int x = Field(info, "Absolute upper-left X:"), y = Field(info, "Absolute upper-left Y:");
    const int w = Field(info, "Width: "), h = Field(info, "Height: ");
    EXPECT_GE(x, 0) << info;
    EXPECT_GE(y, 0) << info;
    EXPECT_LE(x + w, 1024) << info;
    EXPECT_LE(y + h, 768) << info;
}

// On a bare X server (a kiosk) the start-up dialog of a damaged file
// appears, takes the keyboard and, answered with Return, gives it back to
// the main window; started again on the same server, the panel shows the
// dialog again and ends with the keyboard again.
TEST_F(StartupDialog, AfterTheDialogTheMainWindowHasTheKeyboardAlsoWhenStartedAgain) {
    StartServer("1280x1024");
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::ofstream(dir + "/Parameters.txt") << "18000\n4000\n";  // cut short
        StartProgram();
        const std::vector<std::string> windows = VisibleWindows("Vantorel v 2023-09-04");
        ASSERT_EQ(windows.size(), 1u) << "the main window";
        const std::vector<std::string> dialogs = VisibleWindows("Vantorel");
        ASSERT_EQ(dialogs.size(), 1u) << "no start-up dialog";
        EXPECT_TRUE(FocusGoesTo(dialogs[0])) << "the dialog has the keyboard, not " << Focused();
        Keys({"Return"});
        EXPECT_TRUE(Gone("Vantorel")) << "Return answers the dialog";
        EXPECT_TRUE(FocusGoesTo(windows[0])) << "the main window has the keyboard, not " << Focused();
        EXPECT_TRUE(program->Running()) << "Go on goes on";
        program->Stop();
        ASSERT_TRUE(Gone("Vantorel v 2023-09-04"));
    }
}

// The Precession window, with and without a window manager: it opens
// beside the main window where the screen has room, else above the main
// window's controls, and on the screen. A
// text refused in its Latitude box is said in the window, where Return and
// Esc reach it: no dialog opens, nothing is saved, the program goes on; Esc
// puts the value in force back and leaves the window open.
class PrecessionWindowX : public StartupDialog, public ::testing::WithParamInterface<bool> {};

TEST_P(PrecessionWindowX, OpensBesideTheWindowAndSaysARefusalItself) {
    const bool withWindowManager = GetParam();
    if (withWindowManager && FindProgram("openbox").empty()) GTEST_SKIP() << "openbox is not installed";
    for (const std::string size : {"1920x1080", "1280x720"}) {
        SCOPED_TRACE(size);
        StartServer(size);
        if (withWindowManager) StartWindowManager();
        StartProgram();
        const std::vector<std::string> windows = VisibleWindows("Vantorel v 2023-09-04");
        ASSERT_EQ(windows.size(), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string precession = OpenPrecession(windows[0]);
        ASSERT_FALSE(precession.empty()) << "the Precession window did not open";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const Geometry m = Place(windows[0]), p = Place(precession);
        const int screenWidth = std::stoi(size), screenHeight = std::stoi(size.substr(size.find('x') + 1));
        EXPECT_GE(p.X, 0);
        EXPECT_GE(p.Y, 0);
        EXPECT_LE(p.X + p.Width, screenWidth) << "on the screen";
        EXPECT_LE(p.Y + p.Height, screenHeight) << "on the screen";
        // Beside the main window on the large screen; on the small one at
        // least above its controls (the Time Display's group and below,
        // 336 pixels down its page), over its displays.
        const bool apart = p.X + p.Width <= m.X || m.X + m.Width <= p.X;
        if (size == "1920x1080")
            EXPECT_TRUE(apart) << "beside the main window: " << p.X << "+" << p.Width << " and " << m.X << "+"
                               << m.Width;
        else
            EXPECT_TRUE(apart || p.Y + p.Height <= m.Y + 336)
                << "over the main window's controls: " << p.Y << "+" << p.Height << " and " << m.Y;

        // The Latitude box has the keyboard when the window opens.
        ASSERT_TRUE(FocusGoesTo(precession)) << "the Precession window has the keyboard, not " << Focused();
        Keys({"ctrl+a"});
        Type("abc");
        Keys({"Return"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_TRUE(Gone("Vantorel", 1000)) << "no dialog";
        EXPECT_TRUE(program->Running());
        EXPECT_EQ(Focused(), precession) << "the keyboard stays in the window";
        Keys({"ctrl+a"});
        Type("30");
        Keys({"Escape", "Tab"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_FALSE(fs::exists(dir + "/.config/vantorel/site.conf")) << "Esc saved nothing";
        EXPECT_EQ(VisibleWindows("Vantorel - Precession").size(), 1u) << "Esc in a box closes nothing";
        // From the Length box to the span, where Esc closes the window.
        Keys({"Tab", "Escape"});
        EXPECT_TRUE(Gone("Vantorel - Precession")) << "Esc outside the boxes closes the window";
        EXPECT_TRUE(program->Running());
        program.reset();
        wm.reset();
        server.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWindowManager, PrecessionWindowX, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "WithOpenbox" : "Bare");
                         });

}  // namespace
