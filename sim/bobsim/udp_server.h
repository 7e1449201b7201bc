// The UDP front end: one socket on a loopback address, every well-formed
// command answered at once with one status datagram to where it came from.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "bobsim/simulator.h"
#include "bobsim/stats.h"

namespace bobsim {

class UdpServer {
public:
    UdpServer() = default;
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    // Binds to bind:port (port 0: any free port). Refuses any address outside
    // 127.0.0.0/8.
    bool Open(const std::string& bind, std::uint16_t port, std::string& error);
    std::uint16_t LocalPort() const { return port_; }

    struct RunOptions {
        double speed = 1.0;                  // simulated seconds per wall second
        std::optional<double> duration_s;    // wall time, then return
        int pollMs = 20;                     // the simulation advances at least this often
    };
    // Serves until stop is set or the duration is over. The simulation is
    // advanced to the present before each command is handled.
    void Serve(Simulator& sim, const std::atomic<bool>& stop, const RunOptions& options);

    const CommandStats& Stats() const { return stats_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    CommandStats stats_;
};

}  // namespace bobsim
