#include "panel/u_http.h"

#include "panel/u_status_page.h"
#include "records/u_errors.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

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

// An address as IPv4 (host byte order) when it is one, or IPv4 mapped into
// IPv6.
std::optional<std::uint32_t> AsIPv4(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) == 1) return ntohl(a.s_addr);
    in6_addr a6{};
    if (::inet_pton(AF_INET6, text.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6)) {
        std::uint32_t v;
        std::memcpy(&v, &a6.s6_addr[12], sizeof v);
        return ntohl(v);
    }
    return std::nullopt;
}

// Calls each(family, address, broadcast address or null) for every
// interface address that is up.
template <class Each>
void ForEachInterfaceAddress(Each&& each) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        const int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        const bool broadcast = (i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && family == AF_INET;
        each(family, i->ifa_addr, broadcast ? i->ifa_broadaddr : nullptr);
    }
    ::freeifaddrs(list);
}

// Why no client can connect to an address (a multicast or broadcast one);
// empty for any other.
std::string WhyNoClientCanConnect(const std::string& address) {
    if (const std::optional<std::uint32_t> v4 = AsIPv4(address)) {
        const std::uint32_t h = *v4;
        if ((h >> 28) == 0xE) return "a multicast address";
        if (h == 0xFFFFFFFFu || ((h >> 24) == 127 && (h & 0x00FFFFFFu) == 0x00FFFFFFu)) return "a broadcast address";
        bool broadcast = false;
        ForEachInterfaceAddress([&](int, const sockaddr*, const sockaddr* b) {
            if (b && ntohl(reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr) == h) broadcast = true;
        });
        return broadcast ? "the broadcast address of a network of this machine" : "";
    }
    in6_addr a{};
    if (::inet_pton(AF_INET6, address.c_str(), &a) == 1 && IN6_IS_ADDR_MULTICAST(&a)) return "a multicast address";
    return {};
}

std::string AddressText(int family, const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw = family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr)
                                         : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
    ::inet_ntop(family, raw, text, sizeof text);
    return text;
}

}  // namespace

bool HttpEndpoint::IsLoopback() const {
    if (const std::optional<std::uint32_t> v4 = AsIPv4(Address)) return (*v4 >> 24) == 127;
    in6_addr a{};
    return ::inet_pton(AF_INET6, Address.c_str(), &a) == 1 && IN6_IS_ADDR_LOOPBACK(&a);
}

bool HttpEndpoint::IsWildcard() const {
    in_addr a{};
    if (::inet_pton(AF_INET, Address.c_str(), &a) == 1) return a.s_addr == htonl(INADDR_ANY);
    in6_addr a6{};
    return ::inet_pton(AF_INET6, Address.c_str(), &a6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&a6);
}

std::vector<std::string> ReachableAt(const HttpEndpoint& Listening) {
    std::vector<std::string> out;
    const int wanted = Listening.Address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    ForEachInterfaceAddress([&](int family, const sockaddr* a, const sockaddr*) {
        if (family != wanted) return;
        if (family == AF_INET6 && IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr)) return;
        const std::string url = "http://" + HttpEndpoint{AddressText(family, a), Listening.Port}.Text() + "/";
        if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(url);
    });
    return out;
}

std::string OpenToEveryNetworkNotice(const HttpEndpoint& Listening) {
    if (!Listening.IsWildcard()) return {};
    std::string text = "The status page on " + Listening.Text() +
                       " is open to every network: whoever reaches this machine can read it; it can be reached at";
    const std::vector<std::string> at = ReachableAt(Listening);
    if (at.empty()) text += " no address of this machine's interfaces";
    for (std::size_t i = 0; i < at.size(); ++i) text += (i ? ", " : " ") + at[i];
    return text;
}

bool IsLoopbackHost(std::string_view Host) {
    std::string name(Host);
    // The port, when there is one: digits after the last colon (after the
    // bracket of an IPv6 address).
    const std::size_t colon = name.rfind(':');
    const std::size_t bracket = name.rfind(']');
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const std::string port = name.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return false;
        name.resize(colon);
    }
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        in6_addr a{};
        if (::inet_pton(AF_INET6, name.c_str(), &a) != 1) return false;
        return HttpEndpoint{name, 0}.IsLoopback();
    }
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch); });
    if (lower == "localhost") return true;
    in_addr a{};
    return ::inet_pton(AF_INET, name.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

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
    if (const std::string why = WhyNoClientCanConnect(e.Address); !why.empty())
        throw RangeError("'" + Text + "': " + e.Address + " is " + why + ", which no client can connect to");
    return e;
}

// The server's state, shared by its polling thread (libmicrohttpd's) and its
// watch over the requests' deadline.
struct TStatusServer::State {
    using Clock = std::chrono::steady_clock;

    explicit State(const TStatusBoard& OfBoard) : Board(OfBoard) {}

    const TStatusBoard& Board;
    HttpLimits Limits;
    bool LoopbackOnly = false;  // listening on loopback: Host must be loopback's
    MHD_Daemon* Daemon = nullptr;

    // Each open connection: its socket, and while it waits for a whole
    // request, since when. A connection's socket stays open while it is
    // here (libmicrohttpd says a connection is closed before it closes its
    // socket), so the watch may shut it down under the lock.
    struct Connection {
        int Fd = -1;
        bool Waiting = true;
        bool Closing = false;  // shut down by the watch or to make room
        Clock::time_point Since;
    };
    std::mutex Lock;
    std::unordered_map<MHD_Connection*, Connection> Connections;
    unsigned WaitingNow = 0;
    bool Stopping = false;
    std::condition_variable Stop;
    std::thread Watch;

    // A connection is closed by ending its socket both ways: its thread sees
    // the end at once and closes it. Under the lock.
    void Close(Connection& c) {
        if (c.Closing) return;
        c.Closing = true;
        if (c.Waiting) --WaitingNow;
        ::shutdown(c.Fd, SHUT_RDWR);
    }
    void Opened(MHD_Connection* mc) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(mc, MHD_CONNECTION_INFO_CONNECTION_FD);
        std::lock_guard lock(Lock);
        Connections[mc] = Connection{info ? info->connect_fd : -1, true, false, Clock::now()};
        ++WaitingNow;
        if (WaitingNow <= Limits.Waiting) return;
        // Too many wait for their requests: the one that has waited longest
        // goes, so that a client sending whole requests finds a place.
        Connection* oldest = nullptr;
        for (auto& [key, c] : Connections)
            if (c.Waiting && !c.Closing && c.Fd >= 0 && (!oldest || c.Since < oldest->Since)) oldest = &c;
        if (oldest) Close(*oldest);
    }
    void Closed(MHD_Connection* mc) {
        std::lock_guard lock(Lock);
        const auto it = Connections.find(mc);
        if (it == Connections.end()) return;
        if (it->second.Waiting && !it->second.Closing) --WaitingNow;
        Connections.erase(it);
    }
    // Its request came whole (Whole), or its answer went out and it waits
    // for the next one.
    void Request(MHD_Connection* mc, bool Whole) {
        std::lock_guard lock(Lock);
        const auto it = Connections.find(mc);
        if (it == Connections.end() || it->second.Closing || it->second.Waiting == !Whole) return;
        it->second.Waiting = !Whole;
        it->second.Since = Clock::now();
        if (Whole)
            --WaitingNow;
        else
            ++WaitingNow;
    }
    // Closes, until stopped, every connection whose request is not whole by
    // its deadline.
    void WatchTheDeadline() {
        const auto deadline = std::chrono::seconds(Limits.RequestDeadline_s);
        const auto every = std::clamp<Clock::duration>(deadline / 8, std::chrono::milliseconds(50),
                                                       std::chrono::milliseconds(500));
        std::unique_lock lock(Lock);
        while (!Stop.wait_for(lock, every, [this] { return Stopping; })) {
            const auto now = Clock::now();
            for (auto& [key, c] : Connections)
                if (c.Waiting && !c.Closing && c.Fd >= 0 && now - c.Since >= deadline) Close(c);
        }
    }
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

// Whether the request says a body follows.
bool HasBody(MHD_Connection* c) {
    const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr ||
           (length != nullptr && std::string_view(length) != "0");
}

MHD_Result Answer(void* cls, MHD_Connection* c, const char* url, const char* method, const char* /*version*/,
                  const char* /*upload*/, std::size_t* uploadSize, void** request) {
    auto& state = *static_cast<TStatusServer::State*>(cls);
    const std::string_view m = method;
    // The first call sees the request line and headers: the request is
    // whole. What is refused is answered at once, before any body is read
    // (and the connection is closed after).
    if (*request == nullptr) {
        state.Request(c, true);
        if (state.LoopbackOnly) {
            const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
            if (host && !IsLoopbackHost(host))
                return Send(c, MHD_HTTP_MISDIRECTED_REQUEST,
                            "This page answers only requests to localhost or a loopback address.\n", TextType, true);
        }
        if (m != MHD_HTTP_METHOD_GET && m != MHD_HTTP_METHOD_HEAD)
            return Send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD: this server changes nothing.\n", TextType,
                        true, "GET, HEAD");
        if (HasBody(c)) return Send(c, MHD_HTTP_BAD_REQUEST, "A GET or HEAD carries no body.\n", TextType, true);
        // A GET or HEAD is answered on the next call, once the request is
        // all in, so that the connection can be kept for the next request.
        *request = c;
        return MHD_YES;
    }
    if (*uploadSize != 0) return MHD_NO;  // no body was announced: nothing to answer but a close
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

void ConnectionNotice(void* cls, MHD_Connection* c, void** /*socketContext*/, MHD_ConnectionNotificationCode code) {
    auto& state = *static_cast<TStatusServer::State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        state.Opened(c);
    else
        state.Closed(c);
}

void RequestDone(void* cls, MHD_Connection* c, void** /*request*/, MHD_RequestTerminationCode /*why*/) {
    static_cast<TStatusServer::State*>(cls)->Request(c, false);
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
    : state_(std::make_unique<State>(Board)), listening_(Where) {
    const bool v6 = IsNumericAddress(Where.Address, AF_INET6);
    if (!v6 && !IsNumericAddress(Where.Address, AF_INET))
        throw RangeError("the status page's address '" + Where.Address + "' is not a numeric address");
    state_->Limits = Limits;
    state_->LoopbackOnly = Where.IsLoopback();
    const int fd = Listen(Where, v6);
    listening_.Port = BoundPort(fd);
    // One polling thread (epoll) for every connection; the thread that
    // starts it is never called back.
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ITC;
    if (v6) flags |= MHD_USE_IPv6;
    State* s = state_.get();
    s->Daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Answer, s, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        Limits.Connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, Limits.PerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        Limits.IdleTimeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, Limits.ConnectionMemory,
        MHD_OPTION_NOTIFY_CONNECTION, &ConnectionNotice, s, MHD_OPTION_NOTIFY_COMPLETED, &RequestDone, s,
        MHD_OPTION_END);
    if (!s->Daemon) {
        ::close(fd);
        throw RangeError("the status page's server on " + Where.Text() + " did not start");
    }
    s->Watch = std::thread([s] { s->WatchTheDeadline(); });
}

TStatusServer::~TStatusServer() {
    {
        std::lock_guard lock(state_->Lock);
        state_->Stopping = true;
    }
    state_->Stop.notify_all();
    if (state_->Watch.joinable()) state_->Watch.join();
    if (state_->Daemon) MHD_stop_daemon(state_->Daemon);
}

}  // namespace vantorel
