// The status page's HTTP server on loopback: what it serves, that it changes
// nothing (other methods 405, unknown paths 404, a GET or HEAD with a body
// 400), that it answers only requests addressed to loopback (421), and that
// it stays bounded: a huge request line or header is refused, idle
// connections of one client leave room for the others, a full house empties
// as its connections time out, a slow client is closed, a request that
// trickles in is closed at its deadline, a drip on every place leaves a
// normal client served, and snapshots published while it serves are read
// whole.
#include "panel/u_http.h"
#include "panel/u_status.h"
#include "records/u_errors.h"
#include "support/http_client.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vantorel;

namespace {

// A snapshot with a few known figures.
std::shared_ptr<const StatusSnapshot> KnownSnapshot(std::uint16_t amplitude = 231) {
    auto s = std::make_shared<StatusSnapshot>();
    s->UtcUs = 1'693'821'600'000'000;
    s->Taken = std::chrono::steady_clock::now();
    s->Link = LinkPhase::Answering;
    s->ControllerAddress = "127.0.0.1";
    s->Known = true;
    s->Amplitude_mm = amplitude;
    s->SetPoint_mm = 230;
    s->StatusDatagrams = amplitude;
    s->Events = {{s->UtcUs, "Talk On"}};
    return s;
}

class Server : public ::testing::Test {
protected:
    // A server on 127.0.0.1 at a port the system chooses.
    void Serve(const HttpLimits& limits = {}, bool publish = true) {
        if (publish) board.Publish(KnownSnapshot());
        server = std::make_unique<TStatusServer>(HttpEndpoint{"127.0.0.1", 0}, board, limits);
        port = server->Listening().Port;
        ASSERT_NE(port, 0);
    }
    HttpReply Get(const std::string& path, const std::string& from = "127.0.0.1") {
        return HttpRequest("127.0.0.1", port, "GET", path, from);
    }

    TStatusBoard board;
    std::unique_ptr<TStatusServer> server;
    std::uint16_t port = 0;
};

TEST_F(Server, ServesThePageWithEveryAssetFromItselfTheJsonAndTheMetrics) {
    Serve();
    const HttpReply page = Get("/");
    ASSERT_EQ(page.Status, 200);
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.Body.find("<title>"), std::string::npos);
    EXPECT_NE(page.Header("content-security-policy").find("default-src 'none'"), std::string::npos);
    EXPECT_EQ(page.Header("cache-control"), "no-store");

    // Everything the page loads is served here: no outside link.
    std::set<std::string> assets;
    const std::regex ref(R"re((?:src|href)="([^"]*)")re");
    for (auto it = std::sregex_iterator(page.Body.begin(), page.Body.end(), ref); it != std::sregex_iterator(); ++it)
        assets.insert((*it)[1]);
    EXPECT_EQ(assets, (std::set<std::string>{"/icon.svg", "/status.css", "/status.js"}));
    for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
             {"/status.css", "text/css; charset=utf-8"},
             {"/status.js", "text/javascript; charset=utf-8"},
             {"/icon.svg", "image/svg+xml"}}) {
        const HttpReply r = Get(path);
        EXPECT_EQ(r.Status, 200) << path;
        EXPECT_EQ(r.Header("content-type"), type) << path;
        EXPECT_FALSE(r.Body.empty()) << path;
        EXPECT_EQ(r.Body.find("https://"), std::string::npos) << path;
    }
    EXPECT_EQ(page.Body.find("http"), std::string::npos) << "no address of another site";
    EXPECT_NE(Get("/status.js").Body.find("\"/api/status\""), std::string::npos) << "the page asks this server";

    const HttpReply json = Get("/api/status");
    ASSERT_EQ(json.Status, 200);
    EXPECT_EQ(json.Header("content-type"), "application/json");
    const auto j = nlohmann::json::parse(json.Body);
    EXPECT_EQ(j["controller"]["amplitude_mm"], 231);
    EXPECT_EQ(j["link"]["state"], "answering");
    EXPECT_EQ(j["events"][0]["notice"], "Talk On");
    EXPECT_GE(j["age_s"].get<double>(), 0);

    const HttpReply metrics = Get("/metrics");
    ASSERT_EQ(metrics.Status, 200);
    EXPECT_EQ(metrics.Header("content-type"), MetricsContentType);
    EXPECT_NE(metrics.Body.find("\nvantorel_amplitude_meters 0.231\n"), std::string::npos) << metrics.Body;

    // HEAD: the same head, no body.
    for (const char* path : {"/", "/metrics"}) {
        const HttpReply head = HttpRequest("127.0.0.1", port, "HEAD", path);
        EXPECT_EQ(head.Status, 200) << path;
        EXPECT_EQ(head.Header("content-type"), Get(path).Header("content-type")) << path;
        EXPECT_EQ(head.Body, "") << path;
    }
    EXPECT_EQ(HttpRequest("127.0.0.1", port, "HEAD", "/").Header("content-length"), std::to_string(page.Body.size()));

    // A new snapshot is what the next request sees.
    board.Publish(KnownSnapshot(199));
    EXPECT_EQ(nlohmann::json::parse(Get("/api/status").Body)["controller"]["amplitude_mm"], 199);
}

TEST_F(Server, AConnectionIsKeptForTheNextRequest) {
    Serve();
    HttpClient c("127.0.0.1", port);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const HttpReply r = c.Read();
        EXPECT_EQ(r.Status, 200) << "request " << i;
        EXPECT_NE(r.Body.find("vantorel_amplitude_meters"), std::string::npos);
    }
}

TEST_F(Server, ChangesNothingOtherMethodsAre405AndUnknownPaths404) {
    Serve();
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
        for (const char* path : {"/", "/api/status", "/metrics", "/nowhere"}) {
            const HttpReply r = HttpRequest("127.0.0.1", port, method, path);
            EXPECT_EQ(r.Status, 405) << method << " " << path;
            EXPECT_EQ(r.Header("allow"), "GET, HEAD") << method << " " << path;
        }
    // With a body: refused before it is read.
    HttpClient c("127.0.0.1", port);
    c.Send("POST /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world");
    EXPECT_EQ(c.Read().Status, 405);
    for (const char* path : {"/nowhere", "/api", "/api/status/", "/metrics/x", "/../status.js", "/index.html"})
        EXPECT_EQ(Get(path).Status, 404) << path;
    EXPECT_EQ(Get("/metrics").Status, 200) << "still serving";
}

// A GET or HEAD that says a body follows gets a clear 400, whatever the
// body's way (a length, chunks); a length of 0 is no body.
TEST_F(Server, AGetOrHeadWithABodyGets400) {
    Serve();
    const struct {
        const char* method;
        const char* headers;
        const char* body;
        int status;
    } cases[] = {
        {"GET", "Content-Length: 5\r\n", "hello", 400},
        {"HEAD", "Content-Length: 5\r\n", "hello", 400},
        {"GET", "Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", 400},
        {"GET", "Content-Length: 0\r\n", "", 200},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " " + k.headers);
        HttpClient c("127.0.0.1", port);
        c.Send(std::string(k.method) + " /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + k.headers + "\r\n" + k.body);
        const HttpReply r = c.Read(std::string(k.method) == "HEAD" && k.status == 200);
        EXPECT_EQ(r.Status, k.status) << r.Raw;
        if (k.status == 400) {
            EXPECT_EQ(r.Body, std::string(k.method) == "HEAD" ? "" : "A GET or HEAD carries no body.\n");
        }
    }
    EXPECT_EQ(Get("/metrics").Status, 200) << "still serving";
}

// On loopback, only a request addressed to this machine over loopback is
// answered: another Host (a name that a web page rebound to 127.0.0.1) gets
// 421, whatever the method or path. A request without a Host (HTTP/1.0) is
// served.
TEST_F(Server, OnLoopbackARequestForAnotherHostGets421) {
    Serve();
    const std::string p = std::to_string(port);
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1", 200},      {"127.0.0.1:" + p, 200},          {"localhost", 200},
        {"LocalHost:" + p, 200}, {"127.1.2.3:99", 200},            {"[::1]", 200},
        {"[::1]:" + p, 200},     {"[::ffff:127.0.0.1]:" + p, 200}, {"evil.example", 421},
        {"evil.example:" + p, 421}, {"localhost.evil.example", 421}, {"127.0.0.1.evil.example", 421},
        {"10.0.0.1:" + p, 421},  {"[::2]:" + p, 421},              {"2130706433", 421},
        {"localhost:80x", 421},  {"", 421},
    };
    for (const auto& k : cases)
        for (const char* path : {"/", "/api/status", "/metrics"}) {
            HttpClient c("127.0.0.1", port);
            c.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: " + k.host + "\r\nConnection: close\r\n\r\n");
            const HttpReply r = c.Read();
            EXPECT_EQ(r.Status, k.status) << "Host: " << k.host << " " << path;
            if (k.status == 421) {
                EXPECT_EQ(r.Body.find("vantorel"), std::string::npos) << "no figure: " << r.Body;
            }
        }
    HttpClient post("127.0.0.1", port);
    post.Send("POST /metrics HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.Read().Status, 421);
    HttpClient old("127.0.0.1", port);
    old.Send("GET /metrics HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.Read().Status, 200);
}

TEST_F(Server, BeforeTheFirstSnapshotTheFiguresAre503AndThePageIsThere) {
    Serve({}, false);
    EXPECT_EQ(Get("/metrics").Status, 503);
    EXPECT_EQ(Get("/api/status").Status, 503);
    EXPECT_EQ(Get("/").Status, 200);
    board.Publish(KnownSnapshot());
    EXPECT_EQ(Get("/metrics").Status, 200);
}

TEST_F(Server, AHugeRequestLineOrHeaderIsRefusedAndTheServerGoesOn) {
    HttpLimits limits;
    limits.ConnectionMemory = 32768;
    Serve(limits);
    const std::string huge(200000, 'a');
    for (const std::string& request :
         {"GET /" + huge + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
          "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + huge + "\r\n\r\n",
          "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n" + [] {
              std::string many;
              for (int i = 0; i < 5000; ++i) many += "X-" + std::to_string(i) + ": y\r\n";
              return many;
          }() + "\r\n"}) {
        HttpClient c("127.0.0.1", port);
        c.Send(request);  // the server may close before it is all sent
        const HttpReply r = c.Read();
        EXPECT_TRUE(r.Status == 0 || r.Status == 400 || r.Status == 413 || r.Status == 414 || r.Status == 431)
            << r.Status << " for a request of " << request.size() << " bytes";
        EXPECT_TRUE(c.ClosedWithin(30)) << "the connection is closed";
        EXPECT_EQ(Get("/metrics").Status, 200);
    }
}

TEST_F(Server, IdleConnectionsOfOneClientLeaveRoomForOthers) {
    HttpLimits limits;
    limits.Connections = 16;
    limits.PerAddress = 4;
    limits.IdleTimeout_s = 60;
    Serve(limits);
    std::vector<std::unique_ptr<HttpClient>> idle;
    for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<HttpClient>("127.0.0.1", port, "127.0.0.1"));
    // Half a request on each: they hold what they were given.
    for (auto& c : idle) c->Send("GET /met");
    int answered = 0;
    for (int i = 0; i < 5; ++i) answered += Get("/metrics", "127.0.0.2").Status == 200;
    EXPECT_EQ(answered, 5) << "another client is served while one holds all it may";
    // The client holding all it may gets no more.
    EXPECT_NE(Get("/metrics", "127.0.0.1").Status, 200);
}

TEST_F(Server, AFullHouseOfIdleConnectionsEmptiesAsTheyTimeOut) {
    HttpLimits limits;
    limits.Connections = 8;
    limits.PerAddress = 2;
    limits.IdleTimeout_s = 2;
    Serve(limits);
    std::vector<std::unique_ptr<HttpClient>> idle;
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 2; ++i)
            idle.push_back(std::make_unique<HttpClient>("127.0.0.1", port, "127.0.0." + std::to_string(11 + a)));
    // Each of them is closed by the server after the idle time, without a
    // word from the client.
    for (auto& c : idle) EXPECT_TRUE(c->ClosedWithin(60));
    EXPECT_EQ(Get("/metrics", "127.0.0.20").Status, 200);
}

TEST_F(Server, ASlowClientIsClosedWhenItStopsSending) {
    HttpLimits limits;
    limits.IdleTimeout_s = 1;
    Serve(limits);
    HttpClient slow("127.0.0.1", port);
    slow.Send("GET /metrics HTTP/1.1\r\nHo");
    HttpClient silent("127.0.0.1", port);
    EXPECT_TRUE(slow.ClosedWithin(60));
    EXPECT_TRUE(silent.ClosedWithin(60));
    EXPECT_FALSE(slow.Send("st: x\r\n\r\n") && slow.Read().Status == 200) << "the rest of its request comes too late";
    EXPECT_EQ(Get("/metrics").Status, 200);
}

// A request must come whole within its deadline: one that trickles in a
// byte at a time (each byte would keep an idle timeout from ending it) is
// closed, and so is a kept connection whose next request does not come.
TEST_F(Server, ARequestThatTricklesInIsClosedAtItsDeadline) {
    HttpLimits limits;
    limits.IdleTimeout_s = 600;
    limits.RequestDeadline_s = 1;
    Serve(limits);
    HttpClient drip("127.0.0.1", port);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(4000, 'a');
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i)
        closed = !drip.Send(request.substr(i, 1)) || drip.ClosedWithin(0.1);
    EXPECT_TRUE(closed) << "the drip was never closed";

    HttpClient kept("127.0.0.1", port);
    ASSERT_TRUE(kept.Send("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(kept.Read().Status, 200);
    EXPECT_TRUE(kept.ClosedWithin(60)) << "no next request";
    EXPECT_EQ(Get("/metrics").Status, 200);
}

// Every place taken by clients that send a byte of their request now and
// then, and open a new connection whenever one is closed: a normal client
// is served all the same, each time.
TEST_F(Server, ANormalClientIsServedWhileADripHoldsEveryPlace) {
    HttpLimits limits;
    limits.Connections = 16;
    limits.PerAddress = 4;
    limits.Waiting = 12;
    limits.IdleTimeout_s = 600;
    limits.RequestDeadline_s = 2;
    Serve(limits);
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::thread dripper([&] {
        std::vector<std::unique_ptr<HttpClient>> drips(16);
        while (!stop) {
            for (std::size_t i = 0; i < drips.size(); ++i) {
                auto& d = drips[i];
                if (d && !d->ClosedWithin(0.01) && d->Send("a")) continue;
                try {
                    d = std::make_unique<HttpClient>("127.0.0.1", port, "127.0.0." + std::to_string(11 + i / 4));
                    d->Send("GET /metrics HTTP/1.1\r\nX-Slow: ");
                    ++opened;
                } catch (const std::exception&) {
                    d.reset();
                }
            }
        }
    });
    while (opened < 16) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A client that tries again, as any does, a few times at most: on a
    // loaded machine one attempt may meet every place taken for a moment.
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        bool ok = false;
        for (int attempt = 0; attempt < 3 && !ok; ++attempt) ok = Get("/metrics", "127.0.0.50").Status == 200;
        served += ok;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    dripper.join();
    EXPECT_EQ(served, 20);
    EXPECT_GT(opened, 16) << "the drip's connections were closed and opened again";
}

TEST_F(Server, AnAddressInUseIsAnErrorNamingIt) {
    Serve();
    try {
        TStatusServer second(HttpEndpoint{"127.0.0.1", port}, board);
        FAIL() << "a second server on the same port";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), EADDRINUSE);
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
    }
    EXPECT_EQ(Get("/metrics").Status, 200) << "the first one goes on";
}

TEST_F(Server, SnapshotsPublishedWhileItServesAreReadWhole) {
    Serve();
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        for (std::uint16_t i = 0; !stop; i = static_cast<std::uint16_t>((i + 1) % 1000)) board.Publish(KnownSnapshot(i));
    });
    int whole = 0;
    for (int i = 0; i < 40; ++i) {
        const HttpReply r = Get("/api/status");
        const auto j = nlohmann::json::parse(r.Body, nullptr, false);
        // The amplitude and the datagram count were published together.
        whole += r.Status == 200 && !j.is_discarded() &&
                 j["controller"]["amplitude_mm"] == j["counters"]["status_datagrams"];
    }
    stop = true;
    publisher.join();
    EXPECT_EQ(whole, 40);
}

}  // namespace
