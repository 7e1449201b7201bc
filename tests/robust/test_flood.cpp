// A flood on the link's socket while the program talks: valid status
// datagrams, random bytes and random lengths, half from the controller's
// address and half from a stranger's. Commands must keep coming, nothing
// from the stranger may be decoded, never more than 32 decodes per cycle,
// memory stays flat and the logs keep their form.
#include "app_fixture.h"
#include "udp_peer.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint16_t StrangerMark = 0xDEAD;  // firmware number only a stranger sends

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The flood comes from outside in real life; here it shares the machine, so
// its threads yield the processor to the program.
void LowerThisThreadsPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19); }

void Flood(const char* from, bool stranger, std::uint16_t port, std::atomic<bool>& stop, std::atomic<long>& sent,
           unsigned seed) {
    LowerThisThreadsPriority();
    UdpPeer peer{from};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> kind(0, 2), length(0, 1500), byte(0, 255);
    std::vector<std::uint8_t> d;
    while (!stop.load(std::memory_order_relaxed)) {
        switch (kind(rng)) {
            case 0: {  // a valid status datagram with random fields
                StatusDatagram s;
                s.Status = static_cast<std::uint16_t>(byte(rng) | (byte(rng) << 8));
                s.TPassCenter = static_cast<std::uint16_t>(byte(rng) << 8);
                s.North = static_cast<std::uint8_t>(byte(rng));
                s.South = static_cast<std::uint8_t>(byte(rng));
                s.East = static_cast<std::uint8_t>(byte(rng));
                s.West = static_cast<std::uint8_t>(byte(rng));
                d = s.Bytes();
                break;
            }
            case 1:  // random bytes of a status datagram's length
                d.assign(31, 0);
                for (auto& b : d) b = static_cast<std::uint8_t>(byte(rng));
                d[0] = 30;
                break;
            default:  // random bytes, random length
                d.assign(static_cast<std::size_t>(length(rng)), 0);
                for (auto& b : d) b = static_cast<std::uint8_t>(byte(rng));
                break;
        }
        if (d.size() >= 3) {
            if (stranger) {
                d[1] = StrangerMark & 0xFF;
                d[2] = StrangerMark >> 8;
            } else if (d[1] == (StrangerMark & 0xFF) && d[2] == (StrangerMark >> 8)) {
                d[2] = 0;
            }
        }
        try {
            peer.SendTo(port, d);
            ++sent;
        } catch (const std::exception&) {
            std::this_thread::yield();  // the socket's buffer is full
        }
    }
}

class FloodTest : public AppTest {};

TEST_F(FloodTest, TheExchangeHoldsUnderAFlood) {
    UdpPeer controller{"127.0.0.1"};
    Link.ArduinoPort = controller.PortText();
    form->CbxTalk->setChecked(true);

    // The controller side records when each command arrives.
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> arrivals;
    std::mutex arrivalsMutex;
    std::atomic<std::uint16_t> linkPort{0};
    std::thread listener([&] {
        while (!stop) {
            auto d = controller.Receive(50);
            if (!d) continue;
            const auto now = Clock::now();
            linkPort = controller.LastSenderPort();
            if (d->size() != 30) ADD_FAILURE() << "command of " << d->size() << " bytes";
            std::lock_guard lock(arrivalsMutex);
            arrivals.push_back(now);
        }
    });

    // After every tick: never more than a cycle's share of decodes, never a
    // stranger's.
    int ticks = 0, strangerDecoded = 0, overDecodes = 0;
    std::uint8_t lastIn = Link.InCount, lastOut = Link.OutCount;
    QObject::connect(form->TimerSend, &QTimer::timeout, form, [&] {
        ++ticks;
        if (Controller.FirmwareVersionNumber == StrangerMark) ++strangerDecoded;
        const int in = static_cast<std::uint8_t>(Link.InCount - lastIn);
        const int out = static_cast<std::uint8_t>(Link.OutCount - lastOut);
        if (in > MaxDecodesPerCycle || out != 1) ++overDecodes;
        lastIn = Link.InCount;
        lastOut = Link.OutCount;
    });

    form->TimerSend->start();
    RunFor(500);
    ASSERT_NE(linkPort.load(), 0) << "no command came";

    std::atomic<long> sentOwn{0}, sentStranger{0};
    std::thread own(Flood, "127.0.0.1", false, linkPort.load(), std::ref(stop), std::ref(sentOwn), 1u);
    std::thread stranger(Flood, "127.0.0.2", true, linkPort.load(), std::ref(stop), std::ref(sentStranger), 2u);
    const auto floodStart = Clock::now();
    RunFor(5000);
    const long rssEarly = ResidentKiB();
    RunFor(15000);
    const long rssLate = ResidentKiB();
    stop = true;
    own.join();
    stranger.join();
    listener.join();
    form->TimerSend->stop();

    std::vector<double> gaps;
    {
        std::lock_guard lock(arrivalsMutex);
        for (std::size_t i = 1; i < arrivals.size(); ++i)
            if (arrivals[i - 1] >= floodStart)
                gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    ASSERT_GT(gaps.size(), 150u);
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps[gaps.size() * 99 / 100];
    const double worst = gaps.back();
    std::printf("flood: %ld datagrams from the controller's address, %ld from a stranger; %zu commands, "
                "median %.1f ms, p99 %.1f ms, max %.1f ms; %d decoded; RSS %ld -> %ld KiB\n",
                sentOwn.load(), sentStranger.load(), gaps.size() + 1, gaps[gaps.size() / 2], p99, worst,
                static_cast<int>(Link.InCount), rssEarly, rssLate);
    // Behaviour only: how close the beat stays to 100 ms depends on the
    // machine and is measured by scripts/measure against a floor. Here the
    // commands must keep coming, with no second missing.
    EXPECT_GT(sentOwn.load() + sentStranger.load(), 1000);
    EXPECT_LT(worst, 1000.0) << "a second without a command";
    EXPECT_EQ(strangerDecoded, 0);
    EXPECT_EQ(overDecodes, 0);
    EXPECT_GT(Link.ForeignDropped, 0u);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine: resident memory
    // says nothing about leaks there (its leak checker does).
#else
    EXPECT_LT(rssLate - rssEarly, 4 * 1024) << "resident memory grew";
#endif
    EXPECT_GT(ticks, 20) << "fewer than one tick a second";

    const std::regex stamp(R"(^\d\d-\d\d-\d\d_\d\d:\d\d:\d\d~[ \d]{2}\d)");
    for (const auto& path : {DataLogPath(), EventLogPath()}) {
        const auto lines = FileLines(path);
        EXPECT_GT(lines.size(), 5u) << path;
        for (const auto& line : lines) ASSERT_TRUE(std::regex_search(line, stamp)) << path << ": " << line;
    }
}

}  // namespace
