#include "panel/u_http.h"

#include "panel/u_status_page.h"
#include "records/u_errors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace vantorel {

std::string HttpEndpoint::Text() const {
    const bool v6 = Address.find(':') != std::string::npos;
    return (v6 ? "[" + Address + "]" : Address) + ":" + std::to_string(Port);
}

namespace {

bool IsNumericAddress(const std::string& text, int family) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(family, text.c_str(), buf) == 1;
}

}  // namespace

HttpEndpoint ParseHttpEndpoint(const std::string& Text) {
    const auto bad = [&] {
        return RangeError("'" + Text + "' is not ADDRESS:PORT or PORT (a numeric address, a port 1..65535)");
    };
    HttpEndpoint e;
    std::string port = Text;
    if (const auto colon = Text.rfind(':'); colon != std::string::npos) {
        std::string address = Text.substr(0, colon);
        port = Text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
            if (!IsNumericAddress(address, AF_INET6)) throw bad();
        } else if (!IsNumericAddress(address, AF_INET)) {
            throw bad();
        }
        e.Address = address;
    }
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || value < 1 || value > 65535)
        throw bad();
    e.Port = static_cast<std::uint16_t>(value);
    return e;
}

struct TStatusServer::State {
    const TStatusBoard& Board;
    MHD_Daemon* Daemon = nullptr;
};

namespace {

// Headers every answer carries: nothing is cached, nothing sniffed, the
// page loads nothing from anywhere else and sends no referrer.
void CommonHeaders(MHD_Response* r) {
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(r, "Content-Security-Policy",
                            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                            "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

MHD_Result Send(MHD_Connection* c, unsigned status, std::string_view body, const char* type, bool persistent,
                const char* allow = nullptr) {
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      persistent ? MHD_RESPMEM_PERSISTENT : MHD_RESPMEM_MUST_COPY);
    if (!r) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    CommonHeaders(r);
    if (allow) MHD_add_response_header(r, MHD_HTTP_HEADER_ALLOW, allow);
    const MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

constexpr const char* TextType = "text/plain; charset=utf-8";

MHD_Result Answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char* /*version*/,
                  const char* /*upload*/, std::size_t* uploadSize, void** request) {
    const auto& state = *static_cast<const TStatusServer::State*>(cls);
    const std::string_view m = method;
    // Answered at once, before any body is read: a body is never wanted
    // (and the connection is closed after).
    if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD)
        return Send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD: this server changes nothing.\n", TextType,
                    true, "GET, HEAD");
    // The first call sees the headers; a GET or HEAD is answered on the
    // next, once the request is whole, so that the connection can be kept
    // for the next request. One that sends a body is refused.
    if (*request == nullptr) {
        *request = c;
        return MHD_YES;
    }
    if (*uploadSize != 0) return Send(c, MHD_HTTP_BAD_REQUEST, "A GET or HEAD carries no body.\n", TextType, true);
    const std::string_view path = url;
    for (const StatusPageFile& f : StatusPageFiles)
        if (path == f.Path) return Send(c, MHD_HTTP_OK, f.Content(), f.ContentType, true);
    const bool json = path == "/api/status";
    if (!json && path != "/metrics") return Send(c, MHD_HTTP_NOT_FOUND, "Not found.\n", TextType, true);

    const std::shared_ptr<const StatusSnapshot> s = state.Board.Latest();
    if (!s) return Send(c, MHD_HTTP_SERVICE_UNAVAILABLE, "No figures yet: the panel is starting.\n", TextType, true);
    const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - s->Taken).count();
    if (json) return Send(c, MHD_HTTP_OK, StatusJson(*s, age), "application/json", false);
    return Send(c, MHD_HTTP_OK, StatusMetrics(*s, age), MetricsContentType, false);
}

// A listening socket on the endpoint, or InOutError naming it.
int Listen(const HttpEndpoint& where, bool v6) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw InOutError(errno, "cannot open a socket for the status page on " + where.Text());
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int rc;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(where.Port);
        ::inet_pton(AF_INET6, where.Address.c_str(), &a.sin6_addr);
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(where.Port);
        ::inet_pton(AF_INET, where.Address.c_str(), &a.sin_addr);
        rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (rc != 0 || ::listen(fd, 64) != 0) {
        const int code = errno;
        ::close(fd);
        throw InOutError(code, "cannot serve the status page on " + where.Text());
    }
    return fd;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port)
                                   : ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
}

}  // namespace

TStatusServer::TStatusServer(const HttpEndpoint& Where, const TStatusBoard& Board, const HttpLimits& Limits)
    : state_(std::make_unique<State>(State{Board})), listening_(Where) {
    const bool v6 = IsNumericAddress(Where.Address, AF_INET6);
    if (!v6 && !IsNumericAddress(Where.Address, AF_INET))
        throw RangeError("the status page's address '" + Where.Address + "' is not a numeric address");
    const int fd = Listen(Where, v6);
    listening_.Port = BoundPort(fd);
    // One polling thread (epoll) for every connection; the thread that
    // starts it is never called back.
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC;
    if (v6) flags |= MHD_USE_IPv6;
    state_->Daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Answer, state_.get(), MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        Limits.Connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, Limits.PerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        Limits.IdleTimeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, Limits.ConnectionMemory, MHD_OPTION_END);
    if (!state_->Daemon) {
        ::close(fd);
        throw RangeError("the status page's server on " + Where.Text() + " did not start");
    }
}

TStatusServer::~TStatusServer() {
    if (state_->Daemon) MHD_stop_daemon(state_->Daemon);
}

}  // namespace vantorel
