// The read-only HTTP server of a running panel: the status page, its JSON
// and the Prometheus metrics, served from the last snapshot on a status
// board (libmicrohttpd, one polling thread of its own). Nothing it serves
// changes anything: GET and HEAD only. Idle or slow clients cannot hold it:
// the connections, those of one address, their memory (and so the request
// line and headers) and their idle time are bounded. No Qt.
#pragma once

#include "panel/u_status.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantorel {

// Where the server listens: a numeric IPv4 or IPv6 address and a port.
struct HttpEndpoint {
    std::string Address = "127.0.0.1";
    std::uint16_t Port = 0;  // 0: any free port (tests)

    // "127.0.0.1:8080", "[::1]:8080".
    std::string Text() const;
};

// Reads the value of --http: ADDRESS:PORT, [IPv6]:PORT or PORT alone (then
// 127.0.0.1); the port 1..65535. Raises RangeError naming the value.
HttpEndpoint ParseHttpEndpoint(const std::string& Text);

struct HttpLimits {
    unsigned Connections = 256;         // open at once, in all
    unsigned PerAddress = 32;           // open at once from one client address
    unsigned IdleTimeout_s = 10;        // a connection quiet this long is closed
    std::size_t ConnectionMemory = 32768;  // per connection: request line, headers and reply head
};

// The status page and its assets, served at / (assets beside it), the JSON
// at /api/status, the metrics at /metrics; other paths 404, other methods
// 405 with an Allow header. Before the first snapshot every path answers 503.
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
