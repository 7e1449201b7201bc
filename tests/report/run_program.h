// Runs vantorel-report (or any program) as a child process with its
// standard output and error caught, and checks the images it writes.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

struct ProgramRun {
    int Status = -1;  // the exit status; -1 when it did not exit normally
    std::string Out, Err;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program started as a child process: its standard output and error go
// to files in Folder; standard input is /dev/null, or a pipe that Input is
// written into and then closed.
class StartedProgram {
public:
    StartedProgram(const std::vector<std::string>& args, const std::string& folder,
                   const std::vector<std::string>& env = {}, const std::optional<std::string>& input = std::nullopt)
        : folder_(folder) {
        const std::string out = folder + "/.stdout", err = folder + "/.stderr";
        int pipeEnds[2] = {-1, -1};
        if (input && ::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        else
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& mine : env)
                replaced |= entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
            if (!replaced) environment.push_back(entry);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        std::vector<std::string> argCopy = args, envCopy = environment;
        for (auto& a : argCopy) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envCopy) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (input) {
            ::close(pipeEnds[0]);
            for (std::size_t done = 0; rc == 0 && done < input->size();) {
                const ssize_t n = ::write(pipeEnds[1], input->data() + done, input->size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(pipeEnds[1]);
        }
        if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    }
    ~StartedProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits for the end; a program still running after Timeout seconds is
    // killed (and has no exit status). Signal: the signal that ended it.
    ProgramRun Wait(double timeoutSeconds = 600, int* signal = nullptr) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        ProgramRun run;
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (signal) *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.Out = ReadText(folder_ + "/.stdout");
        run.Err = ReadText(folder_ + "/.stderr");
        return run;
    }

private:
    std::string folder_;
    pid_t pid_ = -1;
};

// Runs Args[0] with the arguments after it in Folder, its environment that
// of this process with Env ("NAME=value") on top, and waits for it.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& folder,
                             const std::vector<std::string>& env = {},
                             const std::optional<std::string>& input = std::nullopt, double timeoutSeconds = 600) {
    StartedProgram program(args, folder, env, input);
    return program.Wait(timeoutSeconds);
}

inline void NeedGuiApplication() {
    static int argc = 1;
    static char name[] = "vantorel-report-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// A PNG of the given size that shows more than a blank page.
inline std::string CheckPng(const std::string& path, int width, int height) {
    NeedGuiApplication();
    const QImage image(QString::fromStdString(path), "PNG");
    if (image.isNull()) return path + " is not a PNG image";
    if (image.width() != width || image.height() != height)
        return path + " is " + std::to_string(image.width()) + " x " + std::to_string(image.height());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    if (colours.size() < 10) return path + " has " + std::to_string(colours.size()) + " colours only";
    return "";
}

// An SVG image of the given size (its view box) that draws something.
inline std::string CheckSvg(const std::string& path, int width, int height) {
    NeedGuiApplication();
    QSvgRenderer svg(QString::fromStdString(path));
    if (!svg.isValid()) return path + " is not an SVG image";
    if (svg.viewBoxF() != QRectF(0, 0, width, height))
        return path + " shows " + std::to_string(svg.viewBoxF().width()) + " x " + std::to_string(svg.viewBoxF().height());
    QImage image(width / 4, height / 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        svg.render(&painter);
    }
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    if (colours.size() < 10) return path + " draws " + std::to_string(colours.size()) + " colours only";
    return "";
}
