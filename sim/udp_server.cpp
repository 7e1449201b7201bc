/*
 * Answers command datagrams over a loopback UDP socket and keeps the simulation in step with the
 * wall clock. Open binds the socket and must succeed before Serve. Serve then alternates between
 * waiting for input and advancing the simulator, and drains the waiting datagrams in one go. A
 * datagram of the right size from a loopback sender is timed for the statistics and handled at the
 * simulated time at which it is read.
 */
#include "bobsim/udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "bobsim/options.h"

namespace bobsim {
namespace {

bool IsLoopback(const sockaddr_in& a) {
    return a.sin_family == AF_INET && (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

UdpServer::~UdpServer() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpServer::Open(const std::string& bind, std::uint16_t port, std::string& error) {
    std::uint32_t addr = 0;
    if (!ParseLoopbackAddress(bind, addr, error)) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        error = "cannot bind " + bind + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Asks for the bound address, as port 0 lets the system choose the port.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // The old socket is closed only now, so a failed Open leaves it in use.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    port_ = ntohs(sa.sin_port);
    return true;
}

void UdpServer::Serve(Simulator& sim, const std::atomic<bool>& stop, const RunOptions& options) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double simStart = sim.Now();
    auto wall = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    // From simulated time 10 at speed 2, 3 s of wall time lead to 16.
    auto catchUp = [&](double w) { sim.AdvanceTo(simStart + options.speed * w); };

    while (!stop.load()) {
        int timeout = options.pollMs;
        if (options.duration_s) {
            const double left = *options.duration_s - wall();
            if (left <= 0) break;
            // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on a zero timeout.
            timeout = std::min(timeout, static_cast<int>(std::ceil(left * 1e3)));
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        catchUp(wall());
        if (ready <= 0 || !(p.revents & POLLIN)) continue;

        for (;;) {
            std::array<std::uint8_t, 64> buf;
            sockaddr_in src{};
            socklen_t srcLen = sizeof src;
            // MSG_TRUNC returns the datagram's full length even when the buffer is shorter, so an
            // overlong one fails the size test below.
            const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&src), &srcLen);
            if (n < 0) break;  // drained (EAGAIN) or interrupted
            if (static_cast<std::size_t>(n) != kCommandSize || !IsLoopback(src)) {
                stats_.OnDropped();
                continue;
            }
            const double w = wall();
            stats_.OnCommand(w);
            catchUp(w);
            const auto reply = sim.HandleDatagram(std::span<const std::uint8_t>(buf.data(), kCommandSize));
            if (reply) {
                ::sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<const sockaddr*>(&src), srcLen);
            }
        }
    }
}

}  // namespace bobsim
