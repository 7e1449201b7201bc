// bobsim as a child process on a loopback port, for end-to-end tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

// Runs bobsim as a child whose standard output comes back through a pipe. The constructor returns
// only once the child has printed its listening line, so Port() is usable from then on. Stop()
// signals and reaps the child, and the destructor calls it too.
extern char** environ;

class SimProcess {
public:
    // Starts bobsim with args (plus --bind Address, a loopback address) and
    // waits for the line that names its port.
    explicit SimProcess(std::vector<std::string> args, const std::string& Address = "127.0.0.1") {
        args.insert(args.begin(), {BOBSIM_PATH, "--bind", Address});
        int out[2];
        // Both pipe ends close on exec; the copy made by dup2 as descriptor 1 doesn't inherit that
        // flag, so the child keeps only its output.
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        // These pointers go into the strings of args, which must stay unchanged until the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, BOBSIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start bobsim");
        const std::string marker = "listening on " + Address + ":";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text_.find('\n', text_.find(marker)) == std::string::npos || text_.find(marker) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("bobsim did not start: " + text_);
            pollfd p{out_, POLLIN, 0};
            // A quiet 100 ms leads back to the deadline check.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("bobsim ended: " + text_);
            text_.append(buf, static_cast<std::size_t>(n));
        }
        const auto at = text_.find(marker) + marker.size();
        port_ = std::stoi(text_.substr(at));
        started_ = std::chrono::steady_clock::now();
    }
    ~SimProcess() { Stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    int Port() const { return port_; }
    double SecondsRunning() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }
    // SIGTERM (a clean stop) or SIGKILL; returns the exit status.
    int Stop(int sig = SIGTERM) {
        // Makes a repeated Stop harmless: kill with pid -1 would signal every process the user may
        // signal.
        if (pid_ <= 0) return status_;
        ::kill(pid_, sig);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        ::close(out_);
        // The raw wait status, not an exit code: death by SIGKILL gives 9, exit(1) gives 256.
        status_ = st;
        return st;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
    int status_ = 0;
    std::string text_;
    std::chrono::steady_clock::time_point started_;
};
