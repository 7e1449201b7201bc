// A small HTTP/1.1 client for tests, on loopback: raw requests from a
// loopback address of the test's choice, the reply read until the server
// closes (or until a whole reply with its Content-Length is in), and
// helpers for idle and slow connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

struct HttpReply {
    int Status = 0;  // 0: no status line (the connection was closed first)
    std::map<std::string, std::string> Headers;  // names in lower case
    std::string Body;
    std::string Raw;

    std::string Header(const std::string& name) const {
        const auto it = Headers.find(name);
        return it == Headers.end() ? std::string() : it->second;
    }
};

class HttpClient {
public:
    // A connection from the address `from` (port chosen by the system) to
    // address:port. Throws when it cannot connect.
    HttpClient(const std::string& address, std::uint16_t port, const std::string& from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1) throw std::runtime_error("from address");
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("bind " + from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) throw std::runtime_error("address");
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("connect " + address + ":" + std::to_string(port));
    }
    ~HttpClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends text; false when the server has closed the connection.
    bool Send(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads one reply: until the server closes, or until the head and
    // Content-Length bytes of body (none after a HEAD) are in; at most
    // `seconds`.
    HttpReply Read(bool head = false, double seconds = 30) {
        HttpReply r;
        const auto deadline = Deadline(seconds);
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = std::string::npos;
        while (std::chrono::steady_clock::now() < deadline) {
            if (headEnd == std::string::npos && (headEnd = r.Raw.find("\r\n\r\n")) != std::string::npos) {
                Parse(r, headEnd);
                const std::string length = r.Header("content-length");
                wanted = head ? headEnd + 4 : length.empty() ? std::string::npos : headEnd + 4 + std::stoul(length);
            }
            if (wanted != std::string::npos && r.Raw.size() >= wanted) break;
            const int n = Receive(r.Raw, deadline);
            if (n <= 0) break;
        }
        if (headEnd == std::string::npos && (headEnd = r.Raw.find("\r\n\r\n")) != std::string::npos) Parse(r, headEnd);
        if (headEnd != std::string::npos) r.Body = r.Raw.substr(headEnd + 4);
        return r;
    }

    // Whether the server closes the connection within `seconds`, whatever
    // it sends before.
    bool ClosedWithin(double seconds) {
        const auto deadline = Deadline(seconds);
        std::string ignored;
        while (std::chrono::steady_clock::now() < deadline) {
            const int n = Receive(ignored, deadline);
            if (n == 0 || n < -1) return true;
        }
        return false;
    }

    int Fd() const { return fd_; }

private:
    static std::chrono::steady_clock::time_point Deadline(double seconds) {
        return std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }
    // Appends what comes within the deadline: >0 bytes read, 0 closed, -1
    // nothing yet, -2 an error (a reset counts as closed).
    int Receive(std::string& into, std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(left.count(), 200)))) <= 0)
            return -1;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) return -2;
        into.append(buf, static_cast<std::size_t>(n));
        return static_cast<int>(n);
    }
    static void Parse(HttpReply& r, std::size_t headEnd) {
        const std::string head = r.Raw.substr(0, headEnd);
        std::size_t at = head.find("\r\n");
        const std::string status = head.substr(0, at);
        if (status.rfind("HTTP/1.", 0) == 0 && status.size() >= 12) r.Status = std::stoi(status.substr(9, 3));
        while (at != std::string::npos && at < head.size()) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                r.Headers[name] = value;
            }
            at = next;
        }
    }

    int fd_ = -1;
};

// One request on a connection of its own: METHOD path, closing after.
inline HttpReply HttpRequest(const std::string& address, std::uint16_t port, const std::string& method,
                             const std::string& path, const std::string& from = "127.0.0.1") {
    HttpClient c(address, port, from);
    c.Send(method + " " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n");
    return c.Read(method == "HEAD");
}
