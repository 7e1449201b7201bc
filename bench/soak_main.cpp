// The program itself, offscreen, talking to a controller on loopback for a
// given time: prints its CPU time per second of run and its resident memory
// after the warm-up and at the end. scripts/measure runs it against bobsim.
//   vantorel_soak --seconds N --port P [--memo]
#include "app/u_main.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vantorel;

namespace {

// The second field of statm counts resident pages, so it is scaled by the page size: 25000 pages
// of 4096 bytes give 25000 * 4 = 100000 KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// User and system time of all threads since the process began, so a caller measures a stretch of
// the run by subtracting two readings.
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    int seconds = 60;
    std::string port = "8888";
    bool memo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value fails this test and ends in the usage text.
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--port" && i + 1 < argc)
            port = argv[++i];
        else if (a == "--memo")
            memo = true;
        else {
            std::fprintf(stderr, "usage: vantorel_soak [--seconds N] [--port P] [--memo]\n");
            return 2;
        }
    }
    // The quit timer must fire well after the warm-up timer, which takes the starting readings.
    // Text that atoi cannot read gives 0 and so also runs for 10 s.
    if (seconds < 10) seconds = 10;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform while this is constructed, so the variable has to be set before; the 0
    // above keeps a platform the caller has already chosen.
    QApplication app(argc, argv);
    const TempDir temp("soak");
    const std::string dir = temp.Path();
    WindowSetup setup;
    setup.Panel.Folders.ExeDir = dir + "/";
    setup.Panel.Folders.DataDir = setup.Panel.Folders.ExeDir;
    setup.Panel.ControllerAddress = "127.0.0.1";  // loopback only
    setup.Panel.ControllerPort = port;
    TFrmMain* form = CreateMainWindow(std::move(setup));
    const LinkState& Link = form->Panel().Link();
    form->CheckBox(TCheck::CbxMemo)->setChecked(memo);
    form->CheckBox(TCheck::CbxTalk)->setChecked(true);

    constexpr int warmUpSeconds = 5;
    long rssStart = 0;
    double cpuStart = 0;
    auto wallStart = std::chrono::steady_clock::now();
    // Start-up costs stay out of the figures, as all three baselines are taken here. The lambda
    // writes to locals of main, which outlive app.exec().
    QTimer::singleShot(warmUpSeconds * 1000, [&] {
        rssStart = ResidentKiB();
        cpuStart = CpuSeconds();
        wallStart = std::chrono::steady_clock::now();
    });
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    // Covers only the time after the warm-up: about 55 s for --seconds 60, where 1.1 s of CPU time
    // would print as 2.00 %.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    const long rssEnd = ResidentKiB();
    std::printf("soak: %d s talking to 127.0.0.1:%s, memo %s\n", seconds, port.c_str(), memo ? "on" : "off");
    std::printf("soak: CPU %.3f s over %.1f s = %.2f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
    std::printf("soak: resident memory %ld KiB after %d s, %ld KiB at the end (%+ld KiB)\n", rssStart, warmUpSeconds,
                rssEnd, rssEnd - rssStart);
    std::printf("soak: commands sent (mod 256) %d, status datagrams decoded (mod 256) %d\n",
                static_cast<int>(Link.OutCount), static_cast<int>(Link.InCount));
    // Widgets must be gone before the QApplication is destroyed at the end of main. Link was
    // obtained through the form, so its counts are printed first.
    delete form;
    return 0;
}
