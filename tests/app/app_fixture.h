// A fresh main window, and with it a fresh panel, per test, in a temporary
// folder that serves as the working directory (data log) and the program's
// folder (event log, Parameters.txt). The exchange timer is stopped: tests
// run the cycle themselves with Tick(). The fixture names the panel's state
// and operations as the panel does (Link, Controller, ProcessInMessage ...).
#pragma once

#include "u_errors.h"
#include "u_guard.h"
#include "u_main.h"
#include "u_numstrings.h"
#include "u_panel.h"

#include <QApplication>
#include <QElapsedTimer>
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

inline std::string MakeTempDir() {
    char pattern[] = "/tmp/vantorel-test-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

class AppTest : public ::testing::Test {
protected:
    AppTest()
        : dir((TestApplication(), MakeTempDir())),
          exeDir(dir + "/exe/"),
          form(new TFrmMain(TestSetup())),
          panel(&form->Panel()),
          Link(panel->Link),
          Controller(panel->Controller),
          Swing(panel->Swing),
          Flags(panel->Flags),
          Parameters(panel->Parameters),
          Logs(panel->Logs),
          LinGraph(panel->LinGraph),
          Compass(panel->Compass),
          Paths(panel->Paths),
          ErrorReport(form->Guard) {}

    // The test's folder, and its error texts collected instead of dialogs.
    WindowSetup TestSetup() {
        WindowSetup setup;
        setup.ExeDir = exeDir;
        setup.ErrorSink = [this](const std::string& text) { errors.push_back(text); };
        return setup;
    }

    void SetUp() override {
        std::filesystem::create_directories(exeDir);
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        ::unsetenv(ArduinoIPVariable);
        BeforeFormCreate();
        form->FormCreate();
        // Every test talks to loopback only, and sets so explicitly.
        Link.ArduinoIP = "127.0.0.1";
    }

    void TearDown() override {
        delete form;
        form = nullptr;
        std::filesystem::current_path(oldCwd);
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::permissions(exeDir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }

    // Runs before FormCreate (a parameter file, a clock...).
    virtual void BeforeFormCreate() {}

    void Tick() { form->TimerSendTimer(); }

public:
    // Runs the event loop (and with it a started exchange timer) for ms.
    static void RunFor(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Runs the event loop until done() holds, at most maxMs. Tests wait for
    // behaviour this way instead of counting what a fixed time brought: a
    // loaded machine takes longer, never fails the test for it. Returns
    // whether done() holds.
    static bool RunUntil(const std::function<bool()>& done, int maxMs = 60000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() >= maxMs) return done();
            RunFor(20);
        }
        return true;
    }

protected:
    // Clears the compass the way the operator does, so the analysis can draw.
    void InitCompass() { Compass.Init(&form->SurfaceCanvas(), 510, 3, 330); }

    // The panel's operations, as the window calls them.
    void SetClockSource(std::function<ClockReading()> source) { panel->Clock.Source = std::move(source); }
    void Guarded(const std::function<void()>& body) { form->Guarded(body); }
    void ProcessInMessage() { panel->ProcessInMessage(); }
    void PrepareOutMessage() { panel->PrepareOutMessage(); }
    void ProcessHallData() { panel->ProcessHallData(); }
    void SendAndReceiveMessage() { panel->SendAndReceiveMessage(); }
    void StartTalking() { panel->StartTalking(); }
    void StopTalking() { panel->StopTalking(); }
    int ReceiveFromController() { return ::ReceiveFromController(Link); }
    int LinkLocalPort() const { return ::LinkLocalPort(Link); }
    void AddToLog(std::string_view text) { panel->AddToLog(text); }
    void AddToEventLog(std::string_view text) { panel->AddToEventLog(text); }
    void NewLogFileNames() { panel->NewLogFileNames(); }
    void LogData() { panel->LogData(); }
    void LogIDs() { panel->LogIDs(); }
    std::string ComposeDataEntry() const { return panel->ComposeDataEntry(); }
    void WriteParametersToEventLog() { panel->WriteParametersToEventLog(); }
    void WriteParametersToTextBoxes() { ::WriteParametersToTextBoxes(*form, Parameters); }
    void ReadParametersFromTextBoxes() { ::ReadParametersFromTextBoxes(*form, Parameters); }
    void WriteParametersToFile() { ::WriteParametersToFile(Paths.ParameterFileName, Parameters); }
    void ReadParametersFromFile() {
        ::ReadParametersFromFile(Paths.ParameterFileName, Parameters);
        WriteParametersToTextBoxes();
    }
    void LinGraph_Update(const LinGraphSample& sample) { ::LinGraph_Update(LinGraph, sample); }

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

    std::string dir, exeDir;
    std::filesystem::path oldCwd;
    std::vector<std::string> errors;
    TFrmMain* form;
    TPanel* panel;
    LinkState& Link;
    ControllerStatus& Controller;
    SwingFigures& Swing;
    OperatorFlags& Flags;
    ParameterSet& Parameters;
    LogFiles& Logs;
    LinGraphState& LinGraph;
    TCompass& Compass;
    AppPaths& Paths;
    TErrorGuard& ErrorReport;
};
