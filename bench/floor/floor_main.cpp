// The floor for scripts/measure: the least a Qt Widgets program can do for
// the 100 ms exchange with the controller, so that the real program's figures
// under a real X server have something to be compared with. One window, one
// label; every 100 ms (precise timer) it takes the waiting 31-byte status
// datagram, waiting at most 10 ms, sends a 30-byte command (command word 0,
// everything else zero) to ADDRESS:PORT and shows counters and the bytes
// received. Only loopback peers.
//   vantorel_floor --address 127.0.0.3 [--port 8888]
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kStatusSize = 31;
constexpr int kCommandSize = 30;
constexpr int kReceiveWaitMs = 10;

struct Peer {
    int socket = -1;
    sockaddr_in address{};
};

int Usage(const char* message) {
    std::fprintf(stderr, "vantorel_floor: %s\nusage: vantorel_floor --address 127.x.y.z [--port 8888]\n", message);
    return 2;
}

// The waiting datagram from the peer, or 0 bytes when none comes within
// kReceiveWaitMs. Datagrams from anywhere else are dropped.
int Receive(const Peer& peer, std::array<std::uint8_t, kStatusSize>& buf) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReceiveWaitMs);
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(peer.socket, buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0 && from.sin_addr.s_addr == peer.address.sin_addr.s_addr) return static_cast<int>(n);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        if (n < 0) {
            pollfd p{peer.socket, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    std::string address;
    long port = 8888;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--address") && i + 1 < args.size())
            address = args[++i].toStdString();
        else if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            port = std::strtol(args[++i].toUtf8().constData(), nullptr, 10);
        else
            return Usage("unknown option");
    }
    Peer peer;
    peer.address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &peer.address.sin_addr) != 1)
        return Usage("--address: a dotted IPv4 address is needed");
    if ((ntohl(peer.address.sin_addr.s_addr) >> 24) != 127) return Usage("--address: only 127.0.0.0/8 is allowed");
    if (port <= 0 || port > 65535) return Usage("--port: 1..65535");
    peer.address.sin_port = htons(static_cast<std::uint16_t>(port));
    peer.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (peer.socket < 0) return Usage("cannot open a UDP socket");

    QWidget window;
    window.setWindowTitle(QStringLiteral("Measuring floor"));
    auto* label = new QLabel(&window);
    label->setMinimumWidth(700);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);

    unsigned long ticks = 0, received = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        std::array<std::uint8_t, kStatusSize> in{};
        const int n = Receive(peer, in);
        if (n == kStatusSize) ++received;
        const std::array<std::uint8_t, kCommandSize> out{};  // command word 0
        ::sendto(peer.socket, out.data(), out.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&peer.address),
                 sizeof peer.address);
        QString bytes;
        for (int i = 0; i < n; ++i) bytes += QString::asprintf("%02X ", in[static_cast<std::size_t>(i)]);
        label->setText(QString::asprintf("tick %lu, status datagrams %lu, last %d bytes:\n", ticks, received, n) +
                       bytes);
    });
    timer.start();
    window.show();
    const int rc = app.exec();
    ::close(peer.socket);
    return rc;
}
