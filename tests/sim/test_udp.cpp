// The UDP front end on 127.0.0.1, in process and as the real program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bobsim/options.h"
#include "bobsim/param_store.h"
#include "bobsim/protocol.h"
#include "bobsim/simulator.h"
#include "bobsim/udp_server.h"

using namespace bobsim;
namespace fs = std::filesystem;

namespace {

// A panel-side socket on an ephemeral loopback port.
class Client {
public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
    // close-on-exec flag keeps the socket out of programs started by Spawn.
    Client() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Client() { ::close(fd_); }
    std::uint16_t Port() const { return port_; }

    void Send(std::uint16_t serverPort, const std::vector<std::uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(serverPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed ASSERT returns from Send only, so the calling test goes on and normally fails
        // at its next Receive.
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    struct Reply {
        std::vector<std::uint8_t> bytes;
        std::uint16_t fromPort;
    };
    // Gives nothing on timeout as well as on error. Polling first bounds the wait, since recvfrom
    // alone would block.
    std::optional<Reply> Receive(int timeoutMs) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        // Roomier than a status message, so an overlong reply fails the size checks and is not cut
        // down to a length that looks right.
        std::vector<std::uint8_t> buf(256);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return Reply{buf, ntohs(from.sin_port)};
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Encodes the given word with default parameters and copies the fixed-size array into the vector
// that Send takes.
std::vector<std::uint8_t> DefaultCommand(std::uint16_t word = cmd::kDriveEnabled) {
    const auto a = EncodeCommand(Command{word, {}});
    return {a.begin(), a.end()};
}

}  // namespace

TEST(UdpServer, RepliesToEachCommandAtItsSourceAndDropsOtherLengths) {
    Simulator sim(SimConfig{});
    UdpServer server;
    std::string error;
    // Port 0 again leaves the choice to the kernel, so parallel runs do not collide; the tests ask
    // LocalPort for the result.
    ASSERT_TRUE(server.Open("127.0.0.1", 0, error)) << error;
    ASSERT_NE(server.LocalPort(), 0);
    // Shared between the test and the serving thread, hence atomic. Serve holds references to it
    // and to the simulator, so both have to live until the join.
    std::atomic<bool> stop{false};
    std::thread serving([&] { server.Serve(sim, stop, UdpServer::RunOptions{}); });

    Client panel;
    // Sends one command and waits for its answer before the next, so each reply is known to belong
    // to the command just sent.
    for (int i = 0; i < 3; ++i) {
        panel.Send(server.LocalPort(), DefaultCommand());
        const auto reply = panel.Receive(2000);
        ASSERT_TRUE(reply.has_value()) << "command " << i;
        EXPECT_EQ(reply->fromPort, server.LocalPort()) << "the panel drops datagrams from elsewhere";
        ASSERT_EQ(reply->bytes.size(), kStatusSize);
        EXPECT_EQ(reply->bytes[0], 30);
        StatusMessage s;
        ASSERT_TRUE(DecodeStatus(reply->bytes, s));
        EXPECT_EQ(s.FirmwareVersionNumber, kFirmwareVersion);
    }
    // An empty datagram is a real one in UDP and reaches the server, so it counts among the four
    // dropped.
    for (std::size_t size : {29u, 31u, 0u, 100u}) {
        panel.Send(server.LocalPort(), std::vector<std::uint8_t>(size, 0));
    }
    EXPECT_FALSE(panel.Receive(300).has_value()) << "no reply to a malformed datagram";
    // Still serving afterwards.
    panel.Send(server.LocalPort(), DefaultCommand());
    // Datagrams from one loopback socket are queued in order, so this answer also shows that the
    // four malformed ones have been dealt with and the counters are final.
    EXPECT_TRUE(panel.Receive(2000).has_value());

    stop = true;
    // The counters are read only after the thread has ended, so nothing changes them meanwhile.
    serving.join();
    // Three commands in the loop and one afterwards make 4, with 3 intervals between them.
    EXPECT_EQ(server.Stats().Commands(), 4u);
    EXPECT_EQ(server.Stats().Dropped(), 4u);
    EXPECT_EQ(server.Stats().Intervals().count, 3u);
}

// Covers private ranges, the wildcard that would listen on all interfaces, and a public address.
TEST(UdpServer, RefusesNonLoopbackAddresses) {
    for (const char* address : {"10.0.0.1", "192.168.0.10", "0.0.0.0", "203.0.113.7"}) {
        SCOPED_TRACE(address);
        UdpServer server;
        std::string error;
        EXPECT_FALSE(server.Open(address, 0, error));
        EXPECT_NE(error.find("loopback"), std::string::npos) << error;
        // No port means that the refusal came before a socket was left bound.
        EXPECT_EQ(server.LocalPort(), 0);
    }
}

// ---------------------------------------------------------------- the program

namespace {

// A pid of -1 means that the start failed. The two descriptors are the read ends of the program's
// output and belong to the caller, who closes them.
struct Child {
    pid_t pid = -1;
    int out = -1, err = -1;
};

// fileSizeLimit: RLIMIT_FSIZE for the program, with SIGXFSZ ignored, so that
// a write past that size fails with EFBIG like one on a full disk.
Child Spawn(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    // Close-on-exec applies to the pipe ends as created. The copies that dup2 puts on 1 and 2 do
    // not inherit it, so after exec the program holds its outputs and nothing else of the pipes.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    // A failed fork gives -1, which is passed on in Child for the caller to check.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Set between fork and exec, so the limit holds for the program and not for the test
        // process.
        if (fileSizeLimit) {
            struct sigaction ignore {};
            // An ignored signal stays ignored across exec, whereas a handler function would be
            // reset to the default, which kills the process.
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, nullptr);
            const rlimit limit{*fileSizeLimit, *fileSizeLimit};
            // Leaves without running exit handlers or flushing buffers copied from the test
            // process, which would print its pending output twice.
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        std::vector<char*> argv;
        std::string exe = BOBSIM_EXE;
        argv.push_back(exe.data());
        // execv wants pointers to writable characters, so they point into local copies, which have
        // to stay alive and unchanged until the call.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now. With one of them still open, ReadPipe would
    // never see the end of the output and would run into its timeout.
    return Child{pid, out[0], err[0]};
}

// Reads until the pipe closes or the deadline passes; stops early at stopAt.
std::string ReadPipe(int fd, int timeoutMs, const std::string& stopAt = {}) {
    std::string text;
    // One deadline for the whole call: a program that keeps printing in small pieces cannot
    // stretch the wait. The steady clock is not affected by changes of the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                  std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // Poll also wakes up when the other side closes; the read after it then returns 0 and ends
        // the loop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Searches the whole text, so a marker split between two reads is found. Anything that
        // arrived in the same read after the marker is returned too and will not show up in a
        // later call.
        if (!stopAt.empty() && text.find(stopAt) != std::string::npos) break;
    }
    return text;
}

// Returns the exit code, 128 if a signal ended the process, or -1 if it was still running after
// 500 rounds of 10 ms. In that last case it is killed and then waited for, so no zombie remains.
int Wait(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 500; ++i) {  // at most 5 s
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

TEST(BobsimProgram, ServesUntilSigtermThenPrintsStatistics) {
    const fs::path dir = fs::temp_directory_path() / ("bobsim-prog-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path truth = dir / "truth.txt";
    // The duration is a backstop: the test ends the program much earlier by signal, but should the
    // test break off, the program does not run on for ever.
    Child c = Spawn({"--port", "0", "--stats", "--duration", "30", "--speed", "20", "--params",
                     (dir / "eeprom.txt").string(), "--truth", truth.string()});
    ASSERT_GT(c.pid, 0);
    // Waiting for the first line makes sure that the socket is bound before anything is sent, and
    // it is the only way to learn the port the kernel chose.
    const std::string banner = ReadPipe(c.out, 5000, "\n");
    const std::string marker = "listening on 127.0.0.1:";
    const auto at = banner.find(marker);
    ASSERT_NE(at, std::string::npos) << banner;
    // stoi stops at the first character that is not a digit, so the rest of the line does no harm.
    const auto port = static_cast<std::uint16_t>(std::stoi(banner.substr(at + marker.size())));

    Client panel;
    panel.Send(port, DefaultCommand(cmd::kDriveEnabled | cmd::kStoreParameters));
    const auto reply = panel.Receive(3000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->bytes.size(), kStatusSize);
    EXPECT_EQ(reply->fromPort, port);
    panel.Send(port, std::vector<std::uint8_t>(29, 0));
    EXPECT_FALSE(panel.Receive(200).has_value());
    // At 20 times real time a few centre passes have happened by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    ::kill(c.pid, SIGTERM);
    // Reads to the end of the output before waiting for the process, so the statistics are
    // complete and the program cannot stall on a full pipe.
    const std::string rest = ReadPipe(c.out, 5000);
    EXPECT_EQ(Wait(c.pid), 0);
    EXPECT_NE(rest.find("commands received: 1\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("datagrams dropped: 1\n"), std::string::npos) << rest;
    EXPECT_TRUE(fs::exists(dir / "eeprom.txt")) << "store parameters writes the EEPROM file";

    std::ifstream in(truth);
    std::string line;
    int header = 0, data = 0;
    while (std::getline(in, line)) (line.starts_with("#") ? header : data)++;
    EXPECT_GT(header, 0);
    // 600 ms at 20 times real time are 12 s, which hold about five half swings, so two lines are
    // easily reached if the buffered output gets written at exit.
    EXPECT_GE(data, 2) << "flushed on the way out";
    ::close(c.out);
    ::close(c.err);
    fs::remove_all(dir);
}

// Every bad command line must end with code 2 and name the offending option on stderr, while the
// help text is a success and goes to stdout.
TEST(BobsimProgram, ExitCodesForHelpAndBadCommandLines) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string stream;  // "out" or "err"
        std::string text;
    };
    // The first argument serves as the trace label, so no case may have an empty list.
    const std::vector<Case> cases = {
        {{"--help"}, 0, "out", "Usage: bobsim"},
        {{"--bind", "192.168.1.5"}, 2, "err", "--bind"},
        {{"--port", "70000"}, 2, "err", "--port"},
        {{"--latitude"}, 2, "err", "--latitude needs a value"},
        {{"--wobble"}, 2, "err", "unknown option '--wobble'"},
        {{"--truth", "/nonexistent-dir/truth.txt", "--port", "0"}, 2, "err", "--truth"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0]);
        Child c = Spawn(k.args);
        ASSERT_GT(c.pid, 0);
        const std::string out = ReadPipe(c.out, 5000);
        // Stderr waits in its pipe until stdout has closed; the messages are short enough to fit.
        const std::string err = ReadPipe(c.err, 5000);
        EXPECT_EQ(Wait(c.pid), k.code);
        const std::string& text = k.stream == "out" ? out : err;
        EXPECT_NE(text.find(k.text), std::string::npos) << "out: " << out << "\nerr: " << err;
        ::close(c.out);
        ::close(c.err);
    }
}

TEST(BobsimProgram, StopsByItselfAfterTheDuration) {
    const fs::path params = fs::temp_directory_path() / ("bobsim-dur-" + std::to_string(::getpid()) + ".txt");
    const auto t0 = std::chrono::steady_clock::now();
    Child c = Spawn({"--port", "0", "--duration", "0.3", "--params", params.string()});
    ASSERT_GT(c.pid, 0);
    // Returns when the program closes its output, that is, when it ends; the text itself is not
    // needed.
    ReadPipe(c.out, 5000);
    EXPECT_EQ(Wait(c.pid), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound catches a program that quits early, for instance because it failed to start
    // serving.
    EXPECT_GE(took, 0.3);
    EXPECT_LT(took, 30.0) << "it did not stop by itself";
    EXPECT_FALSE(fs::exists(params)) << "nothing stored unless asked";
    ::close(c.out);
    ::close(c.err);
}

// ------------------------------------------------------- the files it is given

namespace {

// Only a guard against a hang: the program is expected to be done long before.
constexpr int kGuardMs = 20000;

// The code is what Wait returned, or -2 if the program could not be started, which keeps that
// apart from the -1 of a process that had to be killed.
struct Finished {
    int code;
    std::string out, err;
};

// Runs bobsim to its end (it must stop by itself) and collects its output.
Finished RunToEnd(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    Child c = Spawn(args, fileSizeLimit);
    if (c.pid <= 0) return {-2, {}, {}};
    Finished f;
    // The reads do the waiting for the program's run, up to the guard time each. Wait allows only
    // 5 s and comes last, when the process is expected to be gone.
    f.out = ReadPipe(c.out, kGuardMs);
    f.err = ReadPipe(c.err, kGuardMs);
    f.code = Wait(c.pid);
    ::close(c.out);
    ::close(c.err);
    return f;
}

// Moves on by one character after each hit, so overlapping matches count separately: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

fs::path FreshDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("bobsim-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

// Offers pipes, devices, directories and an oversized file for both file options; each has to be
// refused before the program listens.
TEST(BobsimProgram, RefusesFilesThatAreNotRegularAtOnce) {
    const fs::path dir = FreshDir("nonregular");
    // Opening a pipe that has no partner normally blocks, so a program that opened it without
    // checking would hang until the guard time.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string subdir = (dir / "subdir").string();
    fs::create_directory(subdir);
    const std::string huge = (dir / "huge.txt").string();
    std::ofstream(huge).close();
    fs::resize_file(huge, std::uintmax_t{1} << 30);  // sparse: no room taken

    struct Case {
        std::string option, path, message;
    };
    // /dev/zero never reaches an end when read, and /dev/full fails on writing. Both exist and can
    // be opened, so only a check of the file type refuses them up front.
    const std::vector<Case> cases = {
        {"--params", fifo, "--params: " + fifo + " is not a regular file"},
        {"--params", "/dev/zero", "--params: /dev/zero is not a regular file"},
        {"--params", subdir, "--params: " + subdir + " is not a regular file"},
        {"--params", huge, "--params: " + huge + " is larger than 65536 bytes"},
        {"--truth", fifo, "--truth: " + fifo + " is not a regular file"},
        {"--truth", "/dev/full", "--truth: /dev/full is not a regular file"},
        {"--truth", subdir, "--truth: " + subdir + " is not a regular file"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.option + " " + k.path);
        // The duration makes a program that wrongly accepts the file stop by itself, so the case
        // fails on its exit code and not by hanging.
        std::vector<std::string> args = {"--port", "0", "--duration", "5", k.option, k.path};
        // Keeps the parameter file inside the test directory, so the truth cases do not depend on
        // whatever lies at the default place.
        if (k.option == "--truth") args.insert(args.end(), {"--params", (dir / "eeprom.txt").string()});
        const Finished f = RunToEnd(args);
        EXPECT_EQ(f.code, kExitUsage) << f.err;
        EXPECT_NE(f.err.find(k.message), std::string::npos) << f.err;
        EXPECT_EQ(f.out.find("listening"), std::string::npos) << "refused before serving: " << f.out;
    }
    // A refusal must leave the objects as they were, neither truncated nor replaced by a new file.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(subdir));
    EXPECT_EQ(fs::file_size(huge), std::uintmax_t{1} << 30);
    fs::remove_all(dir);
}

TEST(BobsimProgram, LoadsTheParamsFileAndFallsBackToDefaultsOnMalformedContent) {
    const fs::path dir = FreshDir("load");
    ControllerParams p;
    p.TMidDrive = 650;
    struct Case {
        std::string name, content, message;
    };
    // The malformed text holds one valid line but lacks the other parameters, so the whole file is
    // ignored and not applied in part.
    const std::vector<Case> cases = {
        {"good", FormatParams(p), "parameters loaded from "},
        {"malformed", "TMidDrive=650\n", "ignoring stored parameters: "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = (dir / (k.name + ".txt")).string();
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the program starts.
        std::ofstream(path) << k.content;
        const Finished f = RunToEnd({"--port", "0", "--duration", "0.3", "--params", path});
        // Zero in both cases: unusable stored parameters cause a message, not a failure.
        EXPECT_EQ(f.code, 0) << f.err;
        EXPECT_NE(f.err.find(k.message + path), std::string::npos) << f.err;
        EXPECT_NE(f.out.find("listening"), std::string::npos) << f.out;
    }
    fs::remove_all(dir);
}

TEST(BobsimProgram, AFailedTruthWriteIsReportedOnceAndSetsTheExitStatus) {
    const fs::path dir = FreshDir("truthfail");
    const std::string truth = (dir / "truth.txt").string();
    // Room for the header and not one line more: every line after it fails.
    const std::string header = FormatTruthHeader();
    // At 20 times real time, 2 s give about 40 s of swinging: some 19 lines.
    const Finished f = RunToEnd({"--port", "0", "--duration", "2", "--speed", "20", "--truth", truth, "--params",
                                 (dir / "eeprom.txt").string(), "--stats"},
                                header.size());
    // The limit applies to regular files and not to pipes, so the program can still report the
    // error and print its statistics.
    EXPECT_EQ(f.code, kExitWriteFailed) << f.err;
    const std::string message = "--truth: cannot write " + truth + ": " + std::strerror(EFBIG);
    // Two counts: the full message appears once, and the option name appears nowhere else, so a
    // differently worded repeat would be caught as well.
    EXPECT_EQ(Count(f.err, message), 1u) << f.err;
    EXPECT_EQ(Count(f.err, "--truth"), 1u) << "reported once, not per line: " << f.err;
    EXPECT_NE(f.out.find("commands received: 0"), std::string::npos) << "ran to its end: " << f.out;
    std::ifstream in(truth);
    std::ostringstream written;
    written << in.rdbuf();
    // The header fills the allowed size exactly, so not even the start of a data line may follow
    // it.
    EXPECT_EQ(written.str(), header);
    fs::remove_all(dir);
}

TEST(BobsimProgram, AFailedStoreIsReportedAndSetsTheExitStatus) {
    const fs::path dir = FreshDir("storefail");
    const std::string params = (dir / "no-such-dir" / "eeprom.txt").string();
    // Runs long enough for three exchanges; the signal below ends it, and the duration only
    // catches a test that broke off.
    Child c = Spawn({"--port", "0", "--duration", "60", "--params", params});
    ASSERT_GT(c.pid, 0);
    const std::string banner = ReadPipe(c.out, kGuardMs, "\n");
    const std::string marker = "listening on 127.0.0.1:";
    const auto at = banner.find(marker);
    ASSERT_NE(at, std::string::npos) << banner;
    const auto port = static_cast<std::uint16_t>(std::stoi(banner.substr(at + marker.size())));

    Client panel;
    // The flag has to be set in each reply, while stderr mentions the reason a single time.
    for (int i = 0; i < 3; ++i) {  // the same failure three times
        SCOPED_TRACE(i);
        panel.Send(port, DefaultCommand(cmd::kDriveEnabled | cmd::kStoreParameters));
        const auto reply = panel.Receive(kGuardMs);
        ASSERT_TRUE(reply.has_value());
        StatusMessage s;
        ASSERT_TRUE(DecodeStatus(reply->bytes, s));
        EXPECT_TRUE(s.Status & st::kGeneralError) << "the controller shows the failed EEPROM write";
    }
    ::kill(c.pid, SIGTERM);
    // Stdout closes when the program ends, so stderr is complete by the time it is read.
    ReadPipe(c.out, kGuardMs);
    const std::string err = ReadPipe(c.err, kGuardMs);
    // The earlier write failure decides the exit code even though the program was stopped by
    // SIGTERM, which otherwise gives 0.
    EXPECT_EQ(Wait(c.pid), kExitWriteFailed) << err;
    // The message names the .tmp file because that is what the store opens first; its directory
    // does not exist, hence ENOENT.
    const std::string message = "--params: cannot store the parameters: cannot open " + params + ".tmp: " +
                                std::strerror(ENOENT);
    EXPECT_EQ(Count(err, message), 1u) << "told once for the same reason: " << err;
    ::close(c.out);
    ::close(c.err);
    fs::remove_all(dir);
}
