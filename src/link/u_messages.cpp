#include "link/u_messages.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vantorel {
namespace {

std::uint16_t Word(const std::array<std::uint8_t, 256>& m, int offset) {
    return static_cast<std::uint16_t>(m[offset] | (m[offset + 1] << 8));
}

void PutWord(std::array<std::uint8_t, OutMessageSize>& m, int offset, std::uint16_t v) {
    m[offset] = static_cast<std::uint8_t>(v & 0xFF);
    m[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

bool IsDottedIPv4(const std::string& text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        ++parts;
        if (i == text.size()) return parts == 4;
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

bool IsHostAddress(const std::string& text) {
    in_addr a{};
    if (!IsDottedIPv4(text) || ::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    const std::uint32_t h = ntohl(a.s_addr);
    const std::uint32_t first = h >> 24;
    if (first == 0) return false;                           // "this network", 0.0.0.0 among it
    if (first >= 224) return false;                         // multicast, reserved, 255.255.255.255
    if (first == 127 && (h & 0x00FFFFFFu) == 0x00FFFFFFu) return false;  // loopback's broadcast
    if (first == 127 && (h & 0x00FFFFFFu) == 0) return false;            // loopback's network
    // An interface's broadcast address reaches every host on its network.
    ifaddrs* list = nullptr;
    bool broadcast = false;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr || i->ifa_broadaddr->sa_family != AF_INET)
                continue;
            if (reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr == a.s_addr) broadcast = true;
        }
        ::freeifaddrs(list);
    }
    return !broadcast;
}

void DecodeStatus(const std::array<std::uint8_t, 256>& m, ControllerStatus& c) {
    // Fields, least significant byte first.
    c.FirmwareVersionNumber = Word(m, 1);
    c.Status = Word(m, 3);
    c.TPassCenter = Word(m, 5);
    c.TPassRim_1 = Word(m, 7);
    c.TPassRim_2 = Word(m, 9);
    c.AmplitudeFromRim_mm = Word(m, 11);
    c.AdcCenter = m[13];
    c.APeakCenter = m[14];
    c.AdcRim = m[15];
    c.APeakRim_1 = m[16];
    c.APeakRim_2 = m[17];
    c.AdcHallNorth = m[18];
    c.AdcHallSouth = m[19];
    c.AdcHallEast = m[20];
    c.AdcHallWest = m[21];
    c.AdcV24Raw = m[22];
    c.BatteryVoltage_mV = Word(m, 23);
    c.BatteryCurrent_mA = Word(m, 25);

    // Status bits; a pass seen or missed keeps its lamp lit for a while.
    const auto set = [&](std::uint16_t bit) { return (c.Status & bit) != 0; };
    c.SeenCenter = set(StatusBit::SeenCenter);
    if (set(StatusBit::SeenCenter)) c.SeenCenterCnt = StatusDisplayTime;
    if (set(StatusBit::MissedCenter)) c.MissedCenterCnt = StatusDisplayTime;
    c.HalfSwing = set(StatusBit::HalfSwing);
    c.HaveSync = set(StatusBit::HaveSync);
    c.SeenRim_1 = set(StatusBit::SeenRim_1);
    if (set(StatusBit::SeenRim_1)) c.SeenRimCnt_1 = StatusDisplayTime;
    if (set(StatusBit::MissedRim_1)) c.MissedRimCnt_1 = StatusDisplayTime;
    c.SeenRim_2 = set(StatusBit::SeenRim_2);
    if (set(StatusBit::SeenRim_2)) c.SeenRimCnt_2 = StatusDisplayTime;
    if (set(StatusBit::MissedRim_2)) c.MissedRimCnt_2 = StatusDisplayTime;
    c.UseMinimalDriveWidth = set(StatusBit::UseMinimalDriveWidth);
    c.UseMaximalDriveWidth = set(StatusBit::UseMaximalDriveWidth);
    c.DidResetMyself = set(StatusBit::DidResetMyself);
    c.DidResyncMyself = set(StatusBit::DidResyncMyself);
    c.GeneralError = set(StatusBit::GeneralError);

    c.V24Cal = c.AdcV24Raw * V24PerCount;
}

void CountDownLamps(ControllerStatus& c) {
    for (std::int32_t* counter : {&c.SeenCenterCnt, &c.MissedCenterCnt, &c.SeenRimCnt_1, &c.MissedRimCnt_1,
                                  &c.SeenRimCnt_2, &c.MissedRimCnt_2})
        if (*counter > 0) --*counter;
}

void EncodeCommand(std::array<std::uint8_t, OutMessageSize>& m, std::uint16_t Command, const ParameterSet& p) {
    m.fill(0);
    PutWord(m, 0, Command);
    PutWord(m, 2, p.TStartLookForCenter);
    PutWord(m, 4, p.TMissedCenter);
    PutWord(m, 6, p.TStartLookForRim_1);
    PutWord(m, 8, p.TMissedRim_1);
    PutWord(m, 10, p.TStartLookForRim_2);
    PutWord(m, 12, p.TMissedRim_2);
    PutWord(m, 14, p.RimCoilRadius_mm);
    PutWord(m, 16, p.SetPoint_Amplitude_mm);
    PutWord(m, 18, p.TMidDrive);
    m[20] = p.TMaxDriveWidth;
    m[21] = p.TMinDriveWidth;
}

void CloseLink(LinkState& Link) {
    if (Link.Socket >= 0) ::close(Link.Socket);
    Link.Socket = -1;
}

void OpenLink(LinkState& Link) {
    // A new socket at every start, so every talking period has its own
    // ephemeral port.
    CloseLink(Link);
    Link.Socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Link.Socket >= 0) {
        // As large as the system allows: a burst from other senders must not
        // fill it before the controller's reply arrives.
        const int size = LinkReceiveBuffer;
        (void)::setsockopt(Link.Socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    in_addr addr{};
    const bool addressOk = IsDottedIPv4(Link.ArduinoIP) && ::inet_pton(AF_INET, Link.ArduinoIP.c_str(), &addr) == 1;
    char* end = nullptr;
    const long port = std::strtol(Link.ArduinoPort.c_str(), &end, 10);
    const bool portOk = end && *end == '\0' && !Link.ArduinoPort.empty() && port > 0 && port < 65536;
    Link.PeerValid = addressOk && portOk;
    Link.PeerAddress = addr.s_addr;
    Link.PeerPort = portOk ? htons(static_cast<std::uint16_t>(port)) : 0;
}

int LinkLocalPort(const LinkState& Link) {
    if (Link.Socket < 0) return 0;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(Link.Socket, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohs(local.sin_port);
}

// Takes the oldest waiting datagram from the controller's address, waiting
// at most WaitMs. Datagrams from any other address are dropped and the wait
// goes on. A datagram longer than a status datagram gives its first
// ReceiveLimit bytes, the rest is dropped with it, and its length is
// ReceiveLimit: it is known as longer, never taken for a status. A shorter
// one writes only the bytes it has (the others keep what an earlier receive
// left, which nothing decodes). An empty datagram is taken and writes
// nothing.
int ReceiveFromController(LinkState& Link, int WaitMs) {
    if (Link.Socket < 0) return -1;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WaitMs);
    int foreign = 0;
    for (;;) {
        std::uint8_t buf[ReceiveLimit];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(Link.Socket, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) {
            const bool fromController = fromLen >= sizeof(sockaddr_in) && from.sin_family == AF_INET &&
                                        from.sin_addr.s_addr == Link.PeerAddress && Link.PeerValid;
            if (fromController) {
                if (n > 0) std::memcpy(Link.InMessage.data(), buf, static_cast<std::size_t>(n));
                return static_cast<int>(n);
            }
            ++Link.ForeignDropped;
            // What waits is taken at once; only a flood without end stops it.
            if (++foreign >= MaxForeignPerReceive) return -1;
            continue;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;  // a failed receive looks like a silent controller
        }
        const auto now = Clock::now();
        if (now >= deadline) return -1;
        {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
            timespec ts{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
            pollfd p{Link.Socket, POLLIN, 0};
            ::ppoll(&p, 1, &ts, nullptr);
        }
    }
}

void SendOutMessage(LinkState& Link) {
    if (Link.Socket < 0 || !Link.PeerValid) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Link.PeerAddress;
    to.sin_port = Link.PeerPort;
    // The outcome is not used: a failed send still counts.
    (void)::sendto(Link.Socket, Link.OutMessage.data(), OutMessageSize, MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace vantorel
