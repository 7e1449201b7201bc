// A panel's core with the window-less view and the in-process link, in a
// folder of the test's own: no window, no socket. The controller is what
// the test queues on the port (or a script it sets); the clocks are the
// test's, and every cycle moves them on by 100 ms.
#pragma once

#include "link/u_memory_port.h"
#include "panel/u_memory_view.h"
#include "panel/u_panel.h"
#include "records/u_errors.h"
#include "records/u_files.h"
#include "support/file_text.h"
#include "support/status_datagram.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace vantorel;

// A clock reading moved on by ms milliseconds, across days and months.
inline ClockReading AddMilliseconds(const ClockReading& c, std::int64_t ms) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year{c.Year}, month{c.Month}, std::chrono::day{c.Day}};
    const auto t = day + hours{c.Hour} + minutes{c.Minute} + seconds{c.Second} + milliseconds{c.Millisecond} +
                   milliseconds{ms};
    const sys_days d = floor<days>(t);
    const year_month_day ymd{d};
    const hh_mm_ss hms{floor<milliseconds>(t - d)};
    return ClockReading{static_cast<std::uint16_t>(static_cast<int>(ymd.year())),
                        static_cast<std::uint16_t>(static_cast<unsigned>(ymd.month())),
                        static_cast<std::uint16_t>(static_cast<unsigned>(ymd.day())),
                        static_cast<std::uint16_t>(hms.hours().count()),
                        static_cast<std::uint16_t>(hms.minutes().count()),
                        static_cast<std::uint16_t>(hms.seconds().count()),
                        static_cast<std::uint16_t>(hms.subseconds().count())};
}

class CoreRun : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        exeDir = dir + "/exe/";
        std::filesystem::create_directory(exeDir);
        BeforeStart();
        if (startAtSetUp) Start();
    }
    void TearDown() override {
        panel.reset();
        InTempFolder::TearDown();
    }

    // Runs before the panel is made (a parameter file, options...).
    virtual void BeforeStart() {}

    // The options every core test starts from: the test's folders, the
    // memory view and port, the test's clocks, loopback as the controller.
    TPanelOptions Options() {
        TPanelOptions o;
        o.Folders.ExeDir = exeDir;
        o.Folders.DataDir = dir + "/";
        o.View = &view;
        o.ControllerAddress = "127.0.0.1";
        auto p = std::make_unique<TMemoryPort>();
        port = p.get();
        o.Port = std::move(p);
        o.LocalClock = [this] { return now; };
        o.UtcClock = [this] { return utc; };
        return o;
    }
    // Makes the panel with Options() as Change left them and runs start-up.
    void Start(const std::function<void(TPanelOptions&)>& Change = {}) {
        TPanelOptions o = Options();
        if (Change) Change(o);
        panel = std::make_unique<TPanel>(std::move(o));
        panel->FormCreate();
    }

    void Talk(bool on = true) { panel->SetCheck(TCheck::CbxTalk, on); }

    // Moves both clocks on.
    void Advance(std::int64_t ms) {
        now = AddMilliseconds(now, ms);
        utc += ms * 1000;
    }
    // One exchange cycle 100 ms after the last, with these status datagrams
    // waiting; returns the command it sent (empty when it sent none).
    std::vector<std::uint8_t> Cycle(std::initializer_list<StatusDatagram> statuses = {}) {
        for (const StatusDatagram& s : statuses) port->Deliver(s.Bytes());
        Advance(100);
        const std::size_t before = port->Sent().size();
        panel->TimerSendTimer();
        if (port->Sent().size() == before) return {};
        const auto& c = port->Sent().back();
        return std::vector<std::uint8_t>(c.begin(), c.end());
    }
    static StatusDatagram At(std::uint16_t status, std::uint16_t tPassCenter, int ns, int ew) {
        return StatusDatagram::At(status, tPassCenter, ns, ew);
    }

    std::string DataLogPath() const { return panel->Logs().LogFileName; }
    std::string EventLogPath() const { return panel->Logs().EventLogFileName; }
    std::vector<std::string> DataLog() const { return FileLines(DataLogPath()); }
    std::vector<std::string> EventLog() const { return FileLines(EventLogPath()); }
    std::string Box(TBox box) const { return view.BoxText(box); }
    // The operator types a text into a box the panel takes when editing ends
    // (Average %, Scale) and leaves it.
    void Edit(TBox box, std::string_view text) {
        view.SetBoxText(box, text);
        panel->BoxEdited(box, view.BoxText(box));
    }

    // The window's surface as the memory view keeps it, where the compass
    // draws; a pixel at compass point (x, y), x right and y up from the
    // compass's centre as it is now.
    TBufferCanvas& Surface() { return dynamic_cast<TBufferCanvas&>(view.CompassCanvas()); }
    TColor CompassPixel(int x, int y) {
        return Surface().Pixel(panel->Compass().C_Center_X + x, panel->Compass().C_Center_Y - y);
    }
    // Whether the outline of the square of half-edge `half` around compass
    // point (x, y) is all in colour.
    bool SquareOutline(int x, int y, int half, TColor colour) {
        for (int i = -half; i <= half; ++i)
            for (const auto& [px, py] : {std::pair{x + i, y - half}, std::pair{x + i, y + half},
                                         std::pair{x - half, y + i}, std::pair{x + half, y + i}})
                if (CompassPixel(px, py) != colour) return false;
        return true;
    }
    // Whether the whole square of half-edge `half` around (x, y) is in colour.
    bool FilledSquare(int x, int y, int half, TColor colour) {
        for (int i = -half; i <= half; ++i)
            for (int j = -half; j <= half; ++j)
                if (CompassPixel(x + i, y + j) != colour) return false;
        return true;
    }
    // Whether a circle of radius r around (x, y) is drawn in colour: its
    // east, north, west and south ends, where every circle passes exactly.
    bool Circle(int x, int y, int r, TColor colour) {
        return CompassPixel(x + r, y) == colour && CompassPixel(x, y + r) == colour &&
               CompassPixel(x - r, y) == colour && CompassPixel(x, y - r) == colour;
    }

    std::string exeDir;
    bool startAtSetUp = true;
    ClockReading now{2023, 9, 4, 10, 0, 0, 0};
    std::int64_t utc = 1'693'821'600'000'000;  // 2023-09-04 10:00 UTC
    TMemoryView view;
    TMemoryPort* port = nullptr;
    std::unique_ptr<TPanel> panel;
};
