// Runs vantorel-report (or any program) as a child process with its
// standard output and error caught, and checks the images it writes.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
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

// Runs Args[0] with the arguments after it in Folder, its environment that
// of this process with Env ("NAME=value") on top.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& folder,
                             const std::vector<std::string>& env = {}) {
    const std::string out = folder + "/.stdout", err = folder + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& mine : env) replaced |= entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    std::vector<std::string> argCopy = args, envCopy = environment;
    for (auto& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProgramRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadText(out);
    run.Err = ReadText(err);
    return run;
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
