// The load of scripts/measure --http on a panel's status server, on loopback
// only: a steady stream of GET /metrics at a given rate (on a few kept
// connections, as a scraper or a browser keeps them) and a number of idle
// connections that send nothing, reopened whenever the server closes them.
// Prints how many requests were answered and their latency.
//
//   vantorel_http_load --address A --port P [--rate 200] [--idle 100] [--seconds 20]
//   vantorel_http_load --free-port A        prints a port free at the moment on A
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool IsLoopback(const std::string& address) {
    in_addr a{};
    return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// A connection from `from` to address:port; -1 when it cannot be made.
int Connect(const std::string& from, const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One GET /metrics on a kept connection: true when a whole 200 reply came
// within a second.
bool Get(int fd, const std::string& request) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    std::string reply;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::size_t wanted = std::string::npos;
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[16384];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        reply.append(buf, static_cast<std::size_t>(n));
        const auto head = reply.find("\r\n\r\n");
        if (head != std::string::npos && wanted == std::string::npos) {
            const auto at = reply.find("Content-Length: ");
            if (at == std::string::npos || at > head) return false;
            wanted = head + 4 + std::strtoul(reply.c_str() + at + 16, nullptr, 10);
        }
        if (wanted != std::string::npos && reply.size() >= wanted) return reply.rfind("HTTP/1.1 200", 0) == 0;
    }
    return false;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vantorel_http_load --address A --port P [--rate N] [--idle N] [--seconds S]\n"
                 "       vantorel_http_load --free-port A\n(A on loopback, 127.0.0.0/8)\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string address;
    int port = 0, rate = 200, idleCount = 100;
    double seconds = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--free-port" && v) {
            if (!IsLoopback(v)) return Usage();
            // Bound with port 0, the system's choice read back, let go.
            sockaddr_in s{};
            const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            s.sin_family = AF_INET;
            ::inet_pton(AF_INET, v, &s.sin_addr);
            if (::bind(probe, reinterpret_cast<const sockaddr*>(&s), sizeof s) != 0) return 1;
            socklen_t n = sizeof s;
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&s), &n);
            std::printf("%d\n", ntohs(s.sin_port));
            ::close(probe);
            return 0;
        }
        if (!v) return Usage();
        if (a == "--address") address = v;
        else if (a == "--port") port = std::atoi(v);
        else if (a == "--rate") rate = std::atoi(v);
        else if (a == "--idle") idleCount = std::atoi(v);
        else if (a == "--seconds") seconds = std::atof(v);
        else return Usage();
        ++i;
    }
    if (!IsLoopback(address) || port <= 0 || rate <= 0 || idleCount < 0 || !(seconds > 0)) return Usage();

    // The idle connections come from addresses of their own, twenty to an
    // address (fewer than the server allows one address), so that all of
    // them are held; the requests from another.
    const auto idleFrom = [](int i) { return "127.0.0." + std::to_string(20 + i / 20); };
    std::vector<int> idle(static_cast<std::size_t>(idleCount), -1);
    int reopened = 0;
    const auto keepIdle = [&] {
        for (std::size_t i = 0; i < idle.size(); ++i) {
            if (idle[i] >= 0) {
                pollfd p{idle[i], POLLIN, 0};
                if (::poll(&p, 1, 0) == 0) continue;
                ::close(idle[i]);  // closed by the server (timed out) or refused
                idle[i] = -1;
                ++reopened;
            }
            idle[i] = Connect(idleFrom(static_cast<int>(i)), address, port);
        }
    };
    keepIdle();
    reopened = 0;

    const std::string request = "GET /metrics HTTP/1.1\r\nHost: " + address + "\r\n\r\n";
    std::vector<int> kept(4, -1);
    std::vector<double> latencies;
    int ok = 0, failed = 0;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto next = start;
    auto nextIdleCheck = start;
    for (long k = 0; next < end; ++k) {
        std::this_thread::sleep_until(next);
        int& fd = kept[static_cast<std::size_t>(k) % kept.size()];
        if (fd < 0) fd = Connect("127.0.0.9", address, port);
        const auto t0 = Clock::now();
        if (fd >= 0 && Get(fd, request)) {
            ++ok;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        } else {
            ++failed;
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        if (Clock::now() >= nextIdleCheck) {
            keepIdle();
            nextIdleCheck += std::chrono::milliseconds(100);
        }
        next += period;
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    int held = 0;
    for (int fd : idle) held += fd >= 0;
    std::printf("load: %d requests answered, %d failed in %.1f s (%.0f a second); latency median %.2f p99 %.2f max %.2f ms; "
                "%d idle connections held at the end, %d reopened after the server closed them\n",
                ok, failed, took, ok / took, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(latencies, 1.0), held, reopened);
    for (int fd : idle)
        if (fd >= 0) ::close(fd);
    for (int fd : kept)
        if (fd >= 0) ::close(fd);
    return failed > 0 ? 1 : 0;
}
