// A fresh program state and main window per test, in a temporary folder that
// serves as the working directory (data log) and the executable's folder
// (event log, Parameters.txt). The exchange timer is stopped: tests run the
// cycle themselves with Tick().
#pragma once

#include "u_calc.h"
#include "u_numstrings.h"
#include "u_errors.h"
#include "u_compass.h"
#include "u_flags.h"
#include "u_guard.h"
#include "u_lingraph.h"
#include "u_logging.h"
#include "u_main.h"
#include "u_messages.h"
#include "u_parameters.h"
#include "u_timestrings.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "vantorel-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        return a;
    }();
    return *app;
}

// Puts every module's state back to how the program starts.
inline void ResetProgramState() {
    if (Link.Socket >= 0) ::close(Link.Socket);
    Parameters = DefaultParameters;
    Flags = OperatorFlags{};
    Link = LinkState{};
    Controller = ControllerStatus{};
    Swing = SwingFigures{};
    Logs = LogFiles{};
    LinGraph = LinGraphState{};
    DayPassedMemory = DayPassedState{};
    Paths = AppPaths{};
    ErrorReport = ErrorReportState{};
    Compass.reset();
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApplication();
        char pattern[] = "/tmp/vantorel-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        exeDir = dir + "/exe/";
        std::filesystem::create_directories(exeDir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        ::unsetenv(ArduinoIPVariable);
        ResetProgramState();
        ExeDirOverride = exeDir;
        ErrorReport.Sink = [this](const std::string& text) { errors.push_back(text); };
        BeforeFormCreate();
        form = CreateMainWindow();
        form->TimerSend->stop();
        // Every test talks to loopback only, and sets so explicitly.
        Link.ArduinoIP = "127.0.0.1";
    }

    void TearDown() override {
        delete form;
        form = nullptr;
        ResetProgramState();
        ExeDirOverride.clear();
        SetClockSource({});
        std::filesystem::current_path(oldCwd);
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::permissions(exeDir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    // Runs before the window is created (a parameter file, a clock...).
    virtual void BeforeFormCreate() {}

    void Tick() { form->TimerSendTimer(form->TimerSend); }

    // Runs the event loop (and with it a started exchange timer) for ms.
    static void RunFor(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Clears the compass the way the operator does, so the analysis can draw.
    void InitCompass() { Compass->Init(&form->SurfaceCanvas(), 510, 3, 330); }

    std::string DataLogPath() const { return dir + "/" + Logs.LogFileName; }
    std::string EventLogPath() const { return Logs.EventLogFileName; }
    std::vector<std::string> DataLog() const { return FileLines(DataLogPath()); }
    std::vector<std::string> EventLog() const { return FileLines(EventLogPath()); }

    // The entries of a log, without their stamps (and the event log's ": ").
    static std::vector<std::string> Entries(const std::vector<std::string>& lines, bool eventLog) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l.size() >= 21 ? l.substr(eventLog ? 23 : 21) : l);
        return out;
    }

    static std::string Text(const QLineEdit* box) { return BoxText(box); }

    TFrmMain* form = nullptr;
    std::string dir, exeDir;
    std::filesystem::path oldCwd;
    std::vector<std::string> errors;
};
