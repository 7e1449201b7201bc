// The read-only HTTP server of a running panel: the status page, its JSON
// and the Prometheus metrics, served from the last snapshot on a status
// board (libmicrohttpd, one polling thread of its own). Nothing it serves
// changes anything: GET and HEAD only. Idle or slow clients cannot hold it:
// the connections, those of one address, their memory (and so the request
// line and headers) and their idle time are bounded, a request must come
// whole within a deadline, and connections still waiting for theirs never
// take every place. On loopback it answers only requests addressed to
// loopback (no DNS rebinding). No Qt.
#pragma once

#include "panel/u_status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Where the server listens: a numeric IPv4 or IPv6 address and a port.
struct HttpEndpoint {
    std::string Address = "127.0.0.1";
    std::uint16_t Port = 0;  // 0: any free port (tests)

    // "127.0.0.1:8080", "[::1]:8080".
    std::string Text() const;
    // A loopback address (127.0.0.0/8, ::1): only this machine can connect.
    bool IsLoopback() const;
    // The wildcard address (0.0.0.0, ::): every network can connect.
    bool IsWildcard() const;
};

// Reads the value of --http: ADDRESS:PORT, [IPv6]:PORT or PORT alone (then
// 127.0.0.1); the port 1..65535. A multicast or broadcast address, which no
// client can connect to, is refused. Raises RangeError naming the value and
// why.
HttpEndpoint ParseHttpEndpoint(const std::string& Text);

// Where a server listening on the wildcard address can be reached: the
// addresses of this machine's interfaces that are up, of its family (IPv6
// without the link-local ones, which need an interface's name), as
// "http://ADDRESS:PORT/".
std::vector<std::string> ReachableAt(const HttpEndpoint& Listening);
// What a run says when its page listens on every network (on standard error
// and in the event log): that it is open to every network, and where it can
// be reached. Empty for any other address.
std::string OpenToEveryNetworkNotice(const HttpEndpoint& Listening);

// Whether a Host header names this machine over loopback: "localhost" or a
// loopback address, with or without a port.
bool IsLoopbackHost(std::string_view Host);

struct HttpLimits {
    unsigned Connections = 256;         // open at once, in all
    unsigned PerAddress = 32;           // open at once from one client address
    unsigned IdleTimeout_s = 10;        // a connection quiet this long is closed
    std::size_t ConnectionMemory = 32768;  // per connection: request line, headers and reply head
    // A request (its line and headers) must be whole this long after the
    // connection opened or its previous answer went out, however it
    // trickles in; else the connection is closed.
    unsigned RequestDeadline_s = 5;
    // Connections waiting for a whole request at once, at most; a new one
    // beyond them closes the one that has waited longest. The other places
    // are left to clients that send their requests whole.
    unsigned Waiting = 192;
};

// The status page and its assets, served at / (assets beside it), the JSON
// at /api/status, the metrics at /metrics; other paths 404, other methods
// 405 with an Allow header, a GET or HEAD with a body 400. Before the first
// snapshot the figures answer 503. Listening on loopback, a request whose
// Host is not loopback's gets 421.
class TStatusServer {
public:
    // Listens at once; raises InOutError (with errno, naming the address)
    // when the address cannot be bound, and RangeError when the server
    // cannot start.
    TStatusServer(const HttpEndpoint& Where, const TStatusBoard& Board, const HttpLimits& Limits = {});
    // Stops the thread and closes every connection.
    ~TStatusServer();
    TStatusServer(const TStatusServer&) = delete;
    TStatusServer& operator=(const TStatusServer&) = delete;

    // The address and port it listens on (the port the system chose for 0).
    const HttpEndpoint& Listening() const { return listening_; }

    struct State;

private:
    std::unique_ptr<State> state_;
    HttpEndpoint listening_;
};

}  // namespace vantorel
