// A flood on the link's socket while the program talks: valid status
// datagrams, random bytes and random lengths, half from the controller's
// address and half from a stranger's. Every tick must send its command,
// nothing from the stranger may be decoded, never more than 32 decodes per
// cycle, and the logs keep their form. How the beat and memory fare is
// printed; scripts/measure compares them with a floor.
#include "app_fixture.h"
#include "support/udp_peer.h"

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

using namespace vantorel;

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

class FloodTest : public AppTest {
protected:
    // The real UDP link, to a controller on loopback.
    void BeforeFormCreate() override {
        setup.Panel.Port.reset();
        port = nullptr;
        setup.Panel.ControllerPort = controller.PortText();
    }
    UdpPeer controller{"127.0.0.1"};
};

TEST_F(FloodTest, TheExchangeHoldsUnderAFlood) {
    const LinkState& Link = Panel().Link();
    const ControllerStatus& Controller = Panel().Controller();
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);

    // The controller side records when each command arrives.
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> arrivals;
    std::mutex arrivalsMutex;
    std::atomic<std::uint16_t> linkPort{0};
    std::thread listener([&] {
        while (!stop) {
            auto d = controller.Receive(50);
            if (!d) continue;
            const auto arrived = Clock::now();
            linkPort = controller.LastSenderPort();
            if (d->size() != 30) ADD_FAILURE() << "command of " << d->size() << " bytes";
            std::lock_guard lock(arrivalsMutex);
            arrivals.push_back(arrived);
        }
    });

    // After every tick: never more than a cycle's share of decodes, never a
    // stranger's.
    int ticks = 0, strangerDecoded = 0, overDecodes = 0;
    std::uint8_t lastIn = Link.InCount, lastOut = Link.OutCount;
    QObject::connect(form->TimerSend(), &QTimer::timeout, form, [&] {
        ++ticks;
        if (Controller.FirmwareVersionNumber == StrangerMark) ++strangerDecoded;
        const int in = static_cast<std::uint8_t>(Link.InCount - lastIn);
        const int out = static_cast<std::uint8_t>(Link.OutCount - lastOut);
        if (in > MaxDecodesPerCycle || out != 1) ++overDecodes;
        lastIn = Link.InCount;
        lastOut = Link.OutCount;
    });

    form->TimerSend()->start();
    ASSERT_TRUE(RunUntil([&] { return linkPort.load() != 0; })) << "no command came";

    // Two hundred ticks under the flood, however long a loaded machine
    // takes for them.
    std::atomic<long> sentOwn{0}, sentStranger{0};
    std::thread own(Flood, "127.0.0.1", false, linkPort.load(), std::ref(stop), std::ref(sentOwn), 1u);
    std::thread stranger(Flood, "127.0.0.2", true, linkPort.load(), std::ref(stop), std::ref(sentStranger), 2u);
    const auto floodStart = Clock::now();
    const int ticksBefore = ticks;
    RunUntil([&] { return ticks - ticksBefore >= 50; }, 300000);
    const long rssEarly = ResidentKiB();
    const bool enough = RunUntil([&] { return ticks - ticksBefore >= 200; }, 300000);
    const long rssLate = ResidentKiB();
    stop = true;
    own.join();
    stranger.join();
    listener.join();
    form->TimerSend()->stop();

    std::vector<double> gaps;
    {
        std::lock_guard lock(arrivalsMutex);
        for (std::size_t i = 1; i < arrivals.size(); ++i)
            if (arrivals[i - 1] >= floodStart)
                gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    }
    ASSERT_FALSE(gaps.empty());
    std::sort(gaps.begin(), gaps.end());
    const double p99 = gaps[gaps.size() * 99 / 100];
    const double worst = gaps.back();
    std::printf("flood: %ld datagrams from the controller's address, %ld from a stranger; %zu commands, "
                "median %.1f ms, p99 %.1f ms, max %.1f ms; %d decoded; RSS %ld -> %ld KiB\n",
                sentOwn.load(), sentStranger.load(), gaps.size() + 1, gaps[gaps.size() / 2], p99, worst,
                static_cast<int>(Link.InCount), rssEarly, rssLate);
    // Behaviour only: how close the beat stays to 100 ms, and how memory
    // fares, depend on the machine and are measured by scripts/measure
    // against a floor (leaks by the sanitized suite). Here every tick under
    // the flood sent its one command and decoded no stranger.
    EXPECT_TRUE(enough) << "the ticks stopped under the flood";
    EXPECT_GT(sentOwn.load(), 0);
    EXPECT_GT(sentStranger.load(), 0);
    EXPECT_EQ(strangerDecoded, 0);
    EXPECT_EQ(overDecodes, 0) << "a tick sent no command, or decoded more than a cycle may";
    EXPECT_GT(Link.ForeignDropped, 0u);

    const std::regex stamp(R"(^\d\d-\d\d-\d\d_\d\d:\d\d:\d\d~[ \d]{2}\d)");
    for (const auto& path : {DataLogPath(), EventLogPath()}) {
        const auto lines = FileLines(path);
        EXPECT_GT(lines.size(), 5u) << path;
        for (const auto& line : lines) ASSERT_TRUE(std::regex_search(line, stamp)) << path << ": " << line;
    }
}

}  // namespace
