// What the status page shows of a panel in a known state: the snapshot
// taken from its read-only views, as JSON and as metrics (checked by
// promtool when it is there), through a talk that is off, waiting,
// answering and silent; the swing's figures from the simulated controller;
// the estimate's part; the last events; the --http value (the addresses no
// client can connect to, the wildcard's notice).
#include "core_fixture.h"
#include "panel/u_http.h"
#include "panel/u_status.h"
#include "support/sim_controller.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace vantorel;

namespace {

using Json = nlohmann::json;

// The first table pairs each accepted text with the address and port it must give; a bare number
// such as 8080 gets 127.0.0.1. The second holds texts that must throw RangeError with the text
// itself in the message, so that whoever typed the value sees what was refused.
TEST(HttpEndpointValue, PortAloneIsLoopbackAndEveryOtherFormIsRefusedNamingIt) {
    const struct {
        const char* text;
        const char* address;
        int port;
    } good[] = {{"8080", "127.0.0.1", 8080},          {"1", "127.0.0.1", 1},
                {"127.0.0.5:65535", "127.0.0.5", 65535}, {"0.0.0.0:80", "0.0.0.0", 80},
                {"[::1]:9100", "::1", 9100}};
    for (const auto& g : good) {
        const HttpEndpoint e = ParseHttpEndpoint(g.text);
        EXPECT_EQ(e.Address, g.address) << g.text;
        EXPECT_EQ(e.Port, g.port) << g.text;
    }
    // Text() writes the form that ParseHttpEndpoint takes: brackets go back around an IPv6
    // address, which Address holds without them, and the loopback address filled in for a bare
    // port is spelt out.
    EXPECT_EQ(ParseHttpEndpoint("[::1]:9100").Text(), "[::1]:9100");
    EXPECT_EQ(ParseHttpEndpoint("9100").Text(), "127.0.0.1:9100");
    // Each text breaks one rule of the form. 0 and 65536 lie just outside the ports 1 to 65535,
    // and 99999999999 does not even fit 32 bits. A host name is not looked up. The sign in +80,
    // the space before 8080 and the x in 80x are things a lenient number parser would let through.
    // ::1:80 needs brackets to tell address from port, and brackets may not hold an IPv4 address.
    for (const char* bad : {"", "0", "65536", "99999999999", "http", "localhost:8080", "127.0.0.1:", ":8080",
                            "127.0.0.1:80x", "127.0.0.1:-1", "127.0.0.1:+80", "1.2.3:80", "[::1]", "::1:80",
                            " 8080", "127.0.0.1:0", "300.0.0.1:80", "[127.0.0.1]:80"}) {
        // ADD_FAILURE notes a value that was wrongly taken and lets the loop go on to the next
        // one. Only RangeError is caught, so an exception of another type also fails the test.
        try {
            ParseHttpEndpoint(bad);
            ADD_FAILURE() << "taken: '" << bad << "'";
        } catch (const RangeError& e) {
            // The value is looked for with its quotes, since a short one such as 0 could otherwise
            // turn up by chance elsewhere in the message.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos) << e.what();
        }
    }
}

// No client can connect to a multicast or broadcast address: refused,
// naming the value and why. The wildcard addresses are taken, and a run on
// one says it is open to every network and where it can be reached.
TEST(HttpEndpointValue, MulticastAndBroadcastAreRefusedAndTheWildcardIsSaid) {
    const struct {
        const char* text;
        const char* why;
    } refused[] = {{"224.0.0.1:8080", "multicast"},        {"239.255.255.250:80", "multicast"},
                   {"255.255.255.255:80", "broadcast"},    {"127.255.255.255:80", "broadcast"},
                   {"[ff02::1]:80", "multicast"},          {"[::ffff:224.0.0.1]:80", "multicast"}};
    for (const auto& r : refused) {
        try {
            ParseHttpEndpoint(r.text);
            ADD_FAILURE() << "taken: '" << r.text << "'";
        } catch (const RangeError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(std::string("'") + r.text + "'"), std::string::npos) << what;
            EXPECT_NE(what.find(r.why), std::string::npos) << what;
            EXPECT_NE(what.find("no client can connect"), std::string::npos) << what;
        }
    }
    // The broadcast address of a network of this machine, when it has one.
    ifaddrs* list = nullptr;
    // The list is allocated by getifaddrs and given back with freeifaddrs below. Leaving the test
    // here on failure leaks nothing, as there is no list yet.
    ASSERT_EQ(::getifaddrs(&list), 0);
    std::string broadcast;
    // An interface may have no address, so ifa_addr is tested before its family is read, and
    // ifa_broadaddr holds a broadcast address only when IFF_BROADCAST is set. With several matches
    // the last one is kept.
    for (const ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            (i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
            // INET_ADDRSTRLEN has room for the longest dotted address, 15 characters, and its
            // terminating null.
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr, text, sizeof text);
            broadcast = text;
        }
    ::freeifaddrs(list);
    // A machine with no such interface, as in a container with loopback alone, passes without this
    // check.
    if (!broadcast.empty()) {
        // Such an address cannot be told by its digits: whether one ending in .255 is a broadcast
        // address depends on the netmask of the network it belongs to.
        EXPECT_THROW(ParseHttpEndpoint(broadcast + ":8080"), RangeError) << broadcast;
    }

    // Loopback and wildcard exclude each other, and an ordinary address is neither. Parsing does
    // not ask that the address belong to this machine, so the last two rows can be any unicast
    // addresses.
    const struct {
        const char* text;
        bool loopback, wildcard;
    } kinds[] = {{"127.0.0.5:80", true, false}, {"[::1]:80", true, false},  {"0.0.0.0:80", false, true},
                 {"[::]:80", false, true},      {"10.1.2.3:80", false, false}, {"[2001:db8::1]:80", false, false}};
    for (const auto& k : kinds) {
        const HttpEndpoint e = ParseHttpEndpoint(k.text);
        EXPECT_EQ(e.IsLoopback(), k.loopback) << k.text;
        EXPECT_EQ(e.IsWildcard(), k.wildcard) << k.text;
        // Only a wildcard has a notice; for a loopback or ordinary address the text is empty.
        EXPECT_EQ(OpenToEveryNetworkNotice(e).empty(), !k.wildcard) << k.text;
    }
    const std::string open = OpenToEveryNetworkNotice(ParseHttpEndpoint("0.0.0.0:8080"));
    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the rest of the text.
    EXPECT_EQ(open.rfind("The status page on 0.0.0.0:8080 is open to every network", 0), 0u) << open;
    EXPECT_NE(open.find("http://127.0.0.1:8080/"), std::string::npos) << "loopback is one of the addresses: " << open;
    const std::vector<std::string> at = ReachableAt(ParseHttpEndpoint("0.0.0.0:8080"));
    // How many addresses there are depends on the machine, so each one listed is checked instead
    // of a fixed number.
    for (const std::string& url : at) {
        EXPECT_NE(open.find(url), std::string::npos) << url;
        EXPECT_EQ(url.find(':'), 4u) << "IPv4 only: " << url;
    }
    // In a URL an IPv6 address stands in brackets, so the text right after the scheme shows the
    // family.
    for (const std::string& url : ReachableAt(ParseHttpEndpoint("[::]:8080")))
        EXPECT_EQ(url.rfind("http://[", 0), 0u) << "IPv6 only: " << url;
}

// A panel's core on the in-process link whose snapshots go to a board, as
// a front end with --http has it.
class StatusOfPanel : public CoreRun {
protected:
    // Clearing the flag keeps CoreRun::SetUp from starting the panel, so that SetUp below can
    // start it once, with the feed in its options.
    void BeforeStart() override { startAtSetUp = false; }
    void SetUp() override {
        CoreRun::SetUp();
        Start([this](TPanelOptions& o) {
            o.StatusFeed = &feed;
        });
    }
    // The panel's snapshot now, as the front end publishes it.
    std::shared_ptr<const StatusSnapshot> Snapshot() {
        // Publishing goes through the feed into the board, and the board's latest snapshot is then
        // the one just made. Each call takes the panel's state afresh, so a test must call again
        // after a Cycle to see its effect.
        feed.Publish(panel->State());
        return board.Latest();
    }
    // The age is passed in as a fixed 0.25 s, here and for the metrics, so the expected texts do
    // not depend on how fast the test runs.
    Json JsonNow() { return Json::parse(StatusJson(*Snapshot(), 0.25)); }
    std::string MetricsNow() { return StatusMetrics(*Snapshot(), 0.25); }
    // The snapshot as it is now, with an estimate in place of the panel's.
    StatusSnapshot With(std::optional<PrecessionEstimate> e) {
        // This is a copy: the published snapshot is shared and const, and stays as it was.
        StatusSnapshot s = *Snapshot();
        s.Estimate = std::move(e);
        return s;
    }
    // The newline put before the text lets its first line match like the others, and the one after
    // the pattern demands a whole line: "vantorel_talking 1" does not match "vantorel_talking 10".
    static bool HasLine(const std::string& text, const std::string& line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }
    // A sample's name is followed by a space, or by a brace when it has labels. Asking for one of
    // them keeps a longer name with the same beginning from matching, and the line start rules out
    // the # HELP and # TYPE lines.
    static bool HasMetric(const std::string& text, const std::string& name) {
        return ("\n" + text).find("\n" + name + " ") != std::string::npos ||
               ("\n" + text).find("\n" + name + "{") != std::string::npos;
    }

    // The board must be declared before the feed, because members are initialised in this order
    // and the feed is built on the board.
    TStatusBoard board;
    // The feed's clock is the fixture's utc, so times in the output are known in advance.
    TStatusFeed feed{board, [this] { return utc; }};
};

// The stages build on one another: counters run on from stage to stage, so a Cycle added or moved
// changes the figures expected further down.
TEST_F(StatusOfPanel, OffWaitingAnsweringAndSilentAsJsonAndMetrics) {
    // Not talking: nothing known of the controller.
    Json j = JsonNow();
    EXPECT_EQ(j["link"]["state"], "off");
    EXPECT_EQ(j["link"]["talking"], false);
    EXPECT_EQ(j["link"]["controller"], "127.0.0.1");
    EXPECT_EQ(j["controller"]["known"], false);
    // Null says the lamps are unknown, which is different from false, a lamp known to be off.
    EXPECT_TRUE(j["controller"]["lamps"].is_null());
    // The set point is the panel's own setting, so it is there before the controller has said
    // anything.
    EXPECT_EQ(j["controller"]["set_point_mm"], 230);
    EXPECT_TRUE(j["swing"]["angle_deg"].is_null()) << "a dash, as the window shows it";
    EXPECT_TRUE(j["precession"].is_null());
    EXPECT_EQ(j["time"], "2023-09-04T10:00:00.000Z");
    EXPECT_EQ(j["mode"], "live");
    std::string m = MetricsNow();
    EXPECT_TRUE(HasLine(m, "vantorel_talking 0"));
    EXPECT_TRUE(HasLine(m, "vantorel_controller_known 0"));
    // Metrics use base units where the JSON keeps millimetres: 230 mm becomes 0.23 m.
    EXPECT_TRUE(HasLine(m, "vantorel_amplitude_setpoint_meters 0.23"));
    EXPECT_TRUE(HasLine(m, "vantorel_snapshot_age_seconds 0.25"));
    EXPECT_FALSE(HasMetric(m, "vantorel_amplitude_meters")) << "no figure before the controller said one";
    EXPECT_FALSE(HasMetric(m, "vantorel_lamp"));

    // Talking, nothing heard yet.
    Talk();
    // A cycle with no datagram to read still sends a command, which is the first of the two
    // counted after the next cycle.
    Cycle();
    j = JsonNow();
    EXPECT_EQ(j["link"]["state"], "waiting");
    EXPECT_EQ(j["link"]["stale"], false);
    EXPECT_TRUE(HasLine(MetricsNow(), "vantorel_talking 1"));

    // A status with known figures: sync, the minimum drive width in use,
    // a missed centre pass.
    StatusDatagram d = At(StatusBit::HaveSync | StatusBit::UseMinimalDriveWidth | StatusBit::MissedCenter, 20000, 0, 0);
    d.Amplitude = 221;
    // The datagram carries millivolts and milliamperes; the output is in volts and amperes, so
    // 12345 becomes 12.345 and 250 becomes 0.25.
    d.Battery_mV = 12345;
    d.Battery_mA = 250;
    // The supply arrives as a raw count, and 200 must come out as 25.390625 V, which a double
    // holds exactly.
    d.V24Raw = 200;
    d.Firmware = 107;
    Cycle({d});
    j = JsonNow();
    EXPECT_EQ(j["link"]["state"], "answering");
    EXPECT_EQ(j["link"]["in_count"], 1);
    // Two commands have gone out, one in the waiting cycle and one in this one, against a single
    // reply.
    EXPECT_EQ(j["link"]["out_count"], 2);
    const Json& c = j["controller"];
    EXPECT_EQ(c["known"], true);
    EXPECT_EQ(c["firmware"], 107);
    EXPECT_EQ(c["amplitude_mm"], 221);
    EXPECT_DOUBLE_EQ(c["battery_v"].get<double>(), 12.345);
    EXPECT_DOUBLE_EQ(c["battery_a"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(c["supply_v"].get<double>(), 25.390625);
    EXPECT_EQ(c["lamps"]["have_sync"], true);
    EXPECT_EQ(c["lamps"]["min_drive_width"], true);
    EXPECT_EQ(c["lamps"]["center_missed"], true);
    EXPECT_EQ(c["lamps"]["general_error"], false);
    // Comparing the number of lamps catches one that has been added to the status but not to the
    // JSON.
    EXPECT_EQ(c["lamps"].size(), StatusLampCount);
    EXPECT_EQ(j["drive"]["in_use"], "min");
    EXPECT_EQ(j["drive"]["min_width"], 10);
    EXPECT_EQ(j["drive"]["max_width"], 40);
    EXPECT_EQ(j["counters"]["status_datagrams"], 1);
    EXPECT_EQ(j["counters"]["commands"], 2);
    EXPECT_EQ(j["counters"]["missed_center"], 1);
    m = MetricsNow();
    // Both bounds of the drive width are written, with 1 on the one in use, and counters are there
    // at 0 before their first event, as rim_1 shows.
    for (const char* line : {"vantorel_controller_known 1", "vantorel_controller_silent 0",
                             "vantorel_amplitude_meters 0.221", "vantorel_battery_volts 12.345",
                             "vantorel_battery_current_amperes 0.25", "vantorel_supply_volts 25.390625",
                             "vantorel_lamp{lamp=\"have_sync\"} 1", "vantorel_lamp{lamp=\"half_swing\"} 0",
                             "vantorel_drive_width_in_use{bound=\"min\"} 1", "vantorel_drive_width_in_use{bound=\"max\"} 0",
                             "vantorel_drive_width_limit{bound=\"max\"} 40", "vantorel_status_datagrams_total 1",
                             "vantorel_commands_total 2", "vantorel_missed_passes_total{pass=\"center\"} 1",
                             "vantorel_missed_passes_total{pass=\"rim_1\"} 0", "vantorel_damaged_datagrams_total 0",
                             "vantorel_foreign_datagrams_total 0", "# TYPE vantorel_status_datagrams_total counter",
                             "# TYPE vantorel_amplitude_meters gauge"})
        EXPECT_TRUE(HasLine(m, line)) << line << "\n" << m;

    // A datagram that is not a whole status is counted as damaged, even one
    // whose first byte says status; nothing of it is decoded.
    port->Deliver(std::vector<std::uint8_t>(12, 7));
    Cycle();
    EXPECT_TRUE(HasLine(MetricsNow(), "vantorel_damaged_datagrams_total 1"));
    // With the 12 bytes before, these three make four damaged datagrams: one byte, five bytes and
    // 200 bytes, so both too short and too long, each starting with the status type 30. Each gets
    // its own Cycle to be read in.
    for (const std::vector<std::uint8_t>& damaged :
         {std::vector<std::uint8_t>{30}, std::vector<std::uint8_t>{30, 0, 0, 0, 0}, std::vector<std::uint8_t>(200, 30)}) {
        port->Deliver(damaged);
        Cycle();
    }
    m = MetricsNow();
    EXPECT_TRUE(HasLine(m, "vantorel_damaged_datagrams_total 4")) << m;
    EXPECT_TRUE(HasLine(m, "vantorel_status_datagrams_total 1")) << m;
    EXPECT_TRUE(HasLine(m, "vantorel_battery_volts 12.345")) << "the last status's, not a left-over's";
    EXPECT_EQ(JsonNow()["counters"]["damaged_datagrams"], 4);

    // A second without a reply: stale, the lamps unknown, the last figures
    // kept and marked.
    for (int i = 0; i < SilentAfterCycles; ++i) Cycle();
    j = JsonNow();
    EXPECT_EQ(j["link"]["state"], "silent");
    EXPECT_EQ(j["link"]["stale"], true);
    EXPECT_TRUE(j["controller"]["lamps"].is_null());
    EXPECT_EQ(j["controller"]["amplitude_mm"], 221);
    EXPECT_EQ(j["events"].back()["notice"], "No reply from controller");
    m = MetricsNow();
    EXPECT_TRUE(HasLine(m, "vantorel_controller_silent 1"));
    // The lamp series vanish while the controller is silent; a 0 would read as a lamp that is off.
    EXPECT_FALSE(HasMetric(m, "vantorel_lamp"));

    // The controller again.
    Cycle({d});
    // One good status is enough to end the silence.
    EXPECT_EQ(JsonNow()["link"]["state"], "answering");
    EXPECT_EQ(JsonNow()["events"].back()["notice"], "Controller answers again");
    Talk(false);
    // Ending the talk shows at once in the next snapshot, without a Cycle in between.
    EXPECT_EQ(JsonNow()["link"]["state"], "off");
}

// The expected values are read from the panel itself, so this checks that its figures reach the
// JSON and the metrics unchanged, not that the measurement is right.
TEST_F(StatusOfPanel, TheSwingOfTheSimulatedControllerAsThePanelMeasuresIt) {
    SimController sim(SimController::Config(60, 48, 3, 0, 30));
    // The simulator is on the port before the talk begins, so it is there for the first command.
    sim.Attach(*port);
    Talk();
    for (int i = 0; i < 900; ++i) Cycle();
    // The test stops here without enough swings, since the angle would still be null and reading
    // it as a number would throw.
    ASSERT_GT(panel->Counters().Swings, 3u);
    const Json j = JsonNow();
    // No Cycle runs after the JSON was made, so the panel's figures still belong to the same
    // moment.
    const SwingFigures& w = panel->Swing();
    EXPECT_DOUBLE_EQ(j["swing"]["angle_deg"].get<double>(), w.PrecessionAngle_Degrees);
    EXPECT_DOUBLE_EQ(j["swing"]["short_axis_mm"].get<double>(), w.EllipseShortAxis_mm);
    EXPECT_DOUBLE_EQ(j["swing"]["long_axis"].get<double>(), w.EllipseLongAxis);
    EXPECT_EQ(j["counters"]["swings"], panel->Counters().Swings);
    EXPECT_EQ(j["controller"]["amplitude_mm"], panel->Controller().AmplitudeFromRim_mm);
    const std::string m = MetricsNow();
    EXPECT_TRUE(HasMetric(m, "vantorel_precession_angle_degrees"));
    EXPECT_TRUE(HasMetric(m, "vantorel_ellipse_short_axis_meters"));
    EXPECT_TRUE(HasLine(m, "vantorel_swings_total " + std::to_string(panel->Counters().Swings)));
}

// After the empty state, the estimate is built by hand and put in through With, so every figure is
// known and single parts can be taken away.
TEST_F(StatusOfPanel, TheEstimateShowsOnceThereIsOne) {
    EXPECT_TRUE(JsonNow()["precession"].is_null()) << "no swing yet, no estimate";
    EXPECT_FALSE(HasMetric(MetricsNow(), "vantorel_precession_rate_degrees_per_hour"));

    PrecessionEstimate e;
    e.Rate_DegPerHour = -11.5;
    e.StdError_DegPerHour = 0.25;
    e.Foucault_DegPerHour = -11.178;
    // This figure is passed on, not worked out again: the rates above differ by 0.322, which over
    // the error of 0.25 would give 1.288, yet 1.25 must appear.
    e.SigmasApart = 1.25;
    e.SwingsUsed = 120;
    e.Span_s = 480;
    Json p = Json::parse(StatusJson(With(e), 0.25))["precession"];
    EXPECT_DOUBLE_EQ(p["rate_deg_h"].get<double>(), -11.5);
    EXPECT_DOUBLE_EQ(p["std_error_deg_h"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(p["foucault_deg_h"].get<double>(), -11.178);
    // The Airy rate has not been set yet, so it is null in the JSON and its metric is left out
    // altogether.
    EXPECT_TRUE(p["airy_deg_h"].is_null());
    EXPECT_DOUBLE_EQ(p["sigmas_apart"].get<double>(), 1.25);
    EXPECT_EQ(p["swings_used"], 120);
    EXPECT_DOUBLE_EQ(p["span_s"].get<double>(), 480);
    std::string m = StatusMetrics(With(e), 0.25);
    for (const char* line : {"vantorel_precession_rate_degrees_per_hour -11.5",
                             "vantorel_precession_rate_stderr_degrees_per_hour 0.25",
                             "vantorel_foucault_rate_degrees_per_hour -11.178", "vantorel_precession_sigmas_apart 1.25",
                             "vantorel_precession_swings_used 120", "vantorel_precession_span_seconds 480"})
        EXPECT_TRUE(HasLine(m, line)) << line;
    EXPECT_FALSE(HasMetric(m, "vantorel_airy_rate_degrees_per_hour")) << "none without the length";

    e.Airy_DegPerHour = 3.5;
    EXPECT_DOUBLE_EQ(Json::parse(StatusJson(With(e), 0.25))["precession"]["airy_deg_h"].get<double>(), 3.5);
    EXPECT_TRUE(HasLine(StatusMetrics(With(e), 0.25), "vantorel_airy_rate_degrees_per_hour 3.5"));

    // Without a latitude there is no Foucault rate to be apart from; with
    // too few swings no standard error.
    e.Foucault_DegPerHour.reset();
    e.SigmasApart.reset();
    // The standard error is a plain number with NaN for none, unlike the optional fields reset
    // above. JSON has no NaN, so it must become null, and its metric is left out like those of the
    // empty fields.
    e.StdError_DegPerHour = std::numeric_limits<double>::quiet_NaN();
    p = Json::parse(StatusJson(With(e), 0.25))["precession"];
    EXPECT_TRUE(p["foucault_deg_h"].is_null());
    EXPECT_TRUE(p["sigmas_apart"].is_null());
    EXPECT_TRUE(p["std_error_deg_h"].is_null());
    m = StatusMetrics(With(e), 0.25);
    EXPECT_TRUE(HasLine(m, "vantorel_precession_rate_degrees_per_hour -11.5"));
    for (const char* name : {"vantorel_foucault_rate_degrees_per_hour", "vantorel_precession_sigmas_apart",
                             "vantorel_precession_rate_stderr_degrees_per_hour"})
        EXPECT_FALSE(HasMetric(m, name)) << name;
}

TEST_F(StatusOfPanel, TheLastTwentyEventsOldestFirstAndTextThatIsNotUtf8StillMakesJson) {
    // Times are in microseconds, so the notices lie one second apart.
    for (int i = 0; i < 25; ++i) feed.NoteEvent(utc + i * 1000000, "notice " + std::to_string(i));
    // The bytes ff and fe never occur in valid UTF-8, and nlohmann's dump throws on such text
    // unless told to replace or ignore it.
    feed.NoteEvent(utc + 25000000, std::string("bad \xff\xfe byte"));
    const Json events = JsonNow()["events"];
    // 26 events went in and 20 are kept, so notices 0 to 5 are gone and notice 6, six seconds
    // after the start, is the oldest. The size is asserted first because the lines below index
    // from both ends.
    ASSERT_EQ(events.size(), TStatusFeed::KeptEvents);
    EXPECT_EQ(events.front()["notice"], "notice 6");
    EXPECT_EQ(events.front()["time"], "2023-09-04T10:00:06.000Z");
    EXPECT_EQ(events[events.size() - 2]["notice"], "notice 24");
    // Only the readable beginning is compared; what becomes of the two bad bytes is left open.
    EXPECT_EQ(events.back()["notice"].get<std::string>().rfind("bad ", 0), 0u);
}

TEST_F(StatusOfPanel, NumbersAreWrittenWithADotWhateverTheLocale) {
    Talk();
    StatusDatagram d = At(StatusBit::HaveSync, 20000, 0, 0);
    d.Battery_mV = 12345;
    Cycle({d});
    // The name is copied into a string because a later setlocale call may overwrite the storage it
    // points to.
    const std::string before = setlocale(LC_ALL, nullptr);
    // A failed setlocale leaves the locale as it was, so skipping here has nothing to restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/setup makes one)";
    // German writes a decimal comma, so locale-bound formatting would give 12,345. Both texts are
    // made under that locale, and the old one is put back before the checks, so a failed check
    // cannot pass it on to later tests.
    const std::string m = MetricsNow();
    const std::string j = StatusJson(*Snapshot(), 0.5);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_TRUE(HasLine(m, "vantorel_battery_volts 12.345")) << m;
    EXPECT_NE(j.find("\"battery_v\":12.345"), std::string::npos) << j;
    EXPECT_NE(j.find("\"age_s\":0.5"), std::string::npos) << j;
}

// promtool's own check of the text format and its naming rules, on the
// metrics of every state: fresh, answering with an estimate, silent.
TEST_F(StatusOfPanel, PromtoolFindsNothingWrongWithTheMetrics) {
    // The shell's own lookup decides whether the tool is there; its absence skips the test instead
    // of failing it.
    if (std::system("command -v promtool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool is not installed (Debian's prometheus package; scripts/setup installs it)";
    std::vector<std::string> texts;
    texts.push_back(MetricsNow());
    Talk();
    Cycle({At(StatusBit::HaveSync | StatusBit::MissedRim_1, 20000, 10, -5)});
    // All the optional rates are set, so that their series are among those checked.
    PrecessionEstimate e;
    e.Rate_DegPerHour = -11.5;
    e.StdError_DegPerHour = 0.25;
    e.Foucault_DegPerHour = -11.178;
    e.Airy_DegPerHour = 0.5;
    e.SigmasApart = 0.3;
    texts.push_back(StatusMetrics(With(e), 0.25));
    for (int i = 0; i < SilentAfterCycles; ++i) Cycle();
    texts.push_back(MetricsNow());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string file = dir + "/metrics-" + std::to_string(i) + ".txt";
        WriteWholeFile(file, texts[i]);
        const std::string out = file + ".out";
        // The order of the redirections matters: 2>&1 comes after the file, so that error output
        // lands in the same file and can be shown on failure.
        const int rc = std::system(("promtool check metrics < " + file + " > " + out + " 2>&1").c_str());
        EXPECT_EQ(rc, 0) << ReadWholeFile(out) << "\n" << texts[i];
        // The output must be empty as well as the exit status 0, so that even a remark without a
        // failing status counts.
        EXPECT_EQ(ReadWholeFile(out), "") << "promtool's remarks on state " << i;
    }
}

}  // namespace
