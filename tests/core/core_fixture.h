// A panel's core with the window-less view in a temporary folder, talking to
// a UDP peer on loopback that stands in for the controller.
#pragma once

#include "app/udp_peer.h"
#include "u_errors.h"
#include "u_files.h"
#include "u_memory_view.h"
#include "u_panel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>



inline std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The entries of a log without their stamps (and the event log's ": ").
inline std::vector<std::string> Entries(const std::vector<std::string>& lines, bool eventLog) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.substr(eventLog ? 23 : 21));
    return out;
}

inline std::uint16_t Word(const std::vector<std::uint8_t>& d, int at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

class CoreRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantorel-core-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        std::filesystem::create_directory(dir + "/exe");
        ::unsetenv(ArduinoIPVariable);
        panel.Clock.Source = [this] { return now; };
        BeforeFormCreate();
        panel.FormCreate(dir + "/exe");
        // Every test talks to loopback only, and sets so explicitly.
        panel.Link.ArduinoIP = "127.0.0.1";
        panel.Link.ArduinoPort = controller.PortText();
    }
    virtual void BeforeFormCreate() {}
    void TearDown() override {
        std::filesystem::current_path(oldCwd);
        std::filesystem::remove_all(dir);
    }

    // One cycle in which the controller's status is already waiting; returns
    // the command the cycle sent.
    std::vector<std::uint8_t> Cycle(const StatusDatagram* status) {
        if (status) controller.SendTo(LinkPort(), status->Bytes());
        now.Millisecond = static_cast<std::uint16_t>((now.Millisecond + 100) % 1000);
        panel.TimerSendTimer();
        auto command = controller.Receive(2000);
        EXPECT_TRUE(command.has_value()) << "no command";
        return command.value_or(std::vector<std::uint8_t>{});
    }
    std::uint16_t LinkPort() const { return static_cast<std::uint16_t>(::LinkLocalPort(panel.Link)); }

    // A status word and Hall readings whose opposite pairs sum to 200, so a
    // position in hundredths is exact (130 vs 70 reads 0.3).
    static StatusDatagram At(std::uint16_t status, std::uint16_t tPassCenter, int ns, int ew) {
        StatusDatagram d;
        d.Firmware = 7;
        d.Status = status;
        d.TPassCenter = tPassCenter;
        d.APeakCenter = 180;
        d.Amplitude = 230;
        d.North = static_cast<std::uint8_t>(100 + ns);
        d.South = static_cast<std::uint8_t>(100 - ns);
        d.East = static_cast<std::uint8_t>(100 + ew);
        d.West = static_cast<std::uint8_t>(100 - ew);
        return d;
    }

    std::string dir;
    std::filesystem::path oldCwd;
    ClockReading now{2023, 9, 4, 10, 0, 0, 0};
    UdpPeer controller{"127.0.0.1"};
    TMemoryView view;
    TPanel panel{view};
};

