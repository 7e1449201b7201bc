// Status datagrams of any content, and the operator's settings around them,
// through the decoder, the displays, the time display and the analysis.
// The first 31 bytes land in the receive buffer as a receive would put them
// (a shorter datagram keeps the older bytes); the next byte picks the
// operator's check boxes, the rest is typed into the averaging box.
#include "u_calc.h"
#include "u_compass.h"
#include "u_errors.h"
#include "u_flags.h"
#include "u_logging.h"
#include "u_main.h"
#include "u_messages.h"

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TFrmMain* Window() {
    static TFrmMain* form = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_status";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        // Start-up writes its first log lines before they can be sent
        // nowhere: give them a folder of their own.
        char pattern[] = "/tmp/vantorel-fuzz-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir || ::chdir(dir) != 0) std::abort();
        ExeDirOverride = std::string(dir) + "/";
        TFrmMain* f = CreateMainWindow();
        f->TimerSend->stop();
        Compass->Init(&f->SurfaceCanvas(), 510, 3, 330);
        return f;
    }();
    // Nothing is kept: every log line goes nowhere.
    Logs.LogFileName = "/dev/null";
    Logs.EventLogFileName = "/dev/null";
    return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFrmMain* form = Window();
    const std::size_t datagram = size < 31 ? size : 31;
    Link.InMessage[0] = 0;
    if (datagram > 0) std::memcpy(Link.InMessage.data(), data, datagram);
    if (size > 31) {
        const std::uint8_t pick = data[31];
        Flags.Persistence = pick & 1;
        Flags.CalibrateHallSensors = pick & 2;
        Flags.Enlarge = pick & 4;
        Flags.PlotRim_1 = pick & 8;
        Flags.PlotRim_2 = pick & 16;
        Flags.ShowOnMemo = pick & 32;
        const std::string text(reinterpret_cast<const char*>(data) + 32, size - 32);
        form->TbxAverageFactor_Percent->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
    } else {
        form->TbxAverageFactor_Percent->setText(QStringLiteral("20"));
    }
    if (Link.InMessage[0] == InMessageSize) {
        try {
            ProcessInMessage();
        } catch (const RangeError&) {
            // A weight far outside 0..100 % drives the averages past what a
            // pixel can hold: reported as a range error, as it should be.
        }
    }
    if (form->Memo->document()->blockCount() > 1000) form->Memo->clear();
    return 0;
}
