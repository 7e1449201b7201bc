// A fresh main window, and with it a fresh panel, per test, in a temporary
// folder that serves as the program's folder (event log, Parameters.txt)
// and the data log's. The link is the in-process one (no socket), the
// exchange timer is stopped: tests run the cycle themselves with Tick(), or
// start the timer and run the event loop.
#pragma once

#include "app/u_guard.h"
#include "app/u_main.h"
#include "link/u_memory_port.h"
#include "panel/u_panel.h"
#include "records/u_errors.h"
#include "records/u_numstrings.h"
#include "support/file_text.h"
#include "support/status_datagram.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleFactory>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vantorel;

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

class AppTest : public ::testing::Test {
protected:
    AppTest() : temp((TestApplication(), "test")), dir(temp.Path()), exeDir(dir + "/exe/") {}

    void SetUp() override {
        std::filesystem::create_directories(exeDir);
        setup.Panel.Folders.ExeDir = exeDir;
        setup.Panel.Folders.DataDir = dir + "/";
        setup.ErrorSink = [this](const std::string& text) { errors.push_back(text); };
        // Every test talks to loopback only, and sets so explicitly; the
        // link is in-process.
        setup.Panel.ControllerAddress = "127.0.0.1";
        auto p = std::make_unique<TMemoryPort>();
        port = p.get();
        setup.Panel.Port = std::move(p);
        setup.Panel.LocalClock = [this] { return now; };
        BeforeFormCreate();
        form = new TFrmMain(std::move(setup));
        form->FormCreate();
    }

    void TearDown() override {
        delete form;
        form = nullptr;
    }

    // Runs before the window is made (a parameter file, the setup...).
    virtual void BeforeFormCreate() {}

    // One exchange cycle, 100 ms after the last, with these statuses waiting.
    void Tick(std::initializer_list<StatusDatagram> statuses = {}) {
        for (const StatusDatagram& s : statuses) port->Deliver(s.Bytes());
        now.Millisecond = static_cast<std::uint16_t>((now.Millisecond + 100) % 1000);
        form->TimerSendTimer();
    }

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
    const TPanel& Panel() const { return form->Panel(); }
    void Guarded(const std::function<void()>& body) { form->Guarded(body); }

    std::string DataLogPath() const { return Panel().Logs().LogFileName; }
    std::string EventLogPath() const { return Panel().Logs().EventLogFileName; }
    std::vector<std::string> DataLog() const { return FileLines(DataLogPath()); }
    std::vector<std::string> EventLog() const { return FileLines(EventLogPath()); }

    static std::string Text(const QLineEdit* box) { return BoxText(box); }

    TempDir temp;
    std::string dir, exeDir;
    WindowSetup setup;
    ClockReading now{2023, 9, 4, 10, 0, 0, 0};
    std::vector<std::string> errors;
    TMemoryPort* port = nullptr;
    TFrmMain* form = nullptr;
};
