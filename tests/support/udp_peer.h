// A UDP peer on a loopback address for link tests: it plays the controller
// (or a stranger) on an ephemeral port.
#pragma once

#include "support/status_datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Owns one bound UDP socket for the life of the object. The constructor binds it and learns its
// port, which a test hands to the code under test; Receive then waits for a datagram and notes the
// sender's port, which the test can pass to SendTo for an answer.
class UdpPeer {
public:
    explicit UdpPeer(const char* address = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // Port 0 lets the system pick a free port, so peers in parallel tests do not collide.
        a.sin_port = 0;
        if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) throw std::runtime_error("address");
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        // The chosen port is known only after bind, so it is read back from the socket here.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }

    // Next datagram, or nothing within timeoutMs. Records the sender.
    std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs = 500) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout (0) and a poll error (negative) both come back as no datagram.
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        // A datagram longer than 2048 bytes is cut to that size by recvfrom.
        std::vector<std::uint8_t> buf(2048);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        lastSenderPort_ = ntohs(from.sin_port);
        // An empty datagram gives an empty vector, which is distinct from nullopt.
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

    // Stays 0 until a first datagram arrives, and a Receive that times out leaves the earlier
    // value.
    std::uint16_t LastSenderPort() const { return lastSenderPort_; }

    // Sends to 127.0.0.1:port.
    void SendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            throw std::runtime_error("sendto");
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t lastSenderPort_ = 0;
};
