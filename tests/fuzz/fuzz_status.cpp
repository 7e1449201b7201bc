// Status datagrams of any content, and the operator's settings around them,
// through the decoder, the displays, the time display and the analysis, on
// the panel's core with its window-less view.
// The first 31 bytes land in the receive buffer as a receive would put them
// (a shorter datagram keeps the older bytes); the next byte picks the
// operator's check boxes, the rest is typed into the averaging box.
#include "u_errors.h"
#include "u_memory_view.h"
#include "u_panel.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Core {
    Core() {
        // The logs and the recording in a folder of their own (only regular
        // files are written), emptied now and then.
        char pattern[] = "/tmp/vantorel-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        dir = made;
        ::setenv(RecordingVariable, "off", 1);
        panel.Paths.DataDir = dir + "/";
        panel.FormCreate(dir);
        panel.Compass.Init(&view.CompassCanvas(), 510, 3, 330);
    }
    void EmptyTheLogsNowAndThen() {
        if (++runs % 10000 != 0) return;
        for (const std::string& log : {panel.Logs.LogFileName, panel.Logs.EventLogFileName})
            (void)::truncate(log.c_str(), 0);
    }
    std::string dir;
    long runs = 0;
    TMemoryView view;
    TPanel panel{view};
};

Core& TheCore() {
    static Core core;
    return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Core& core = TheCore();
    TPanel& panel = core.panel;
    const std::size_t datagram = size < 31 ? size : 31;
    panel.Link.InMessage[0] = 0;
    if (datagram > 0) std::memcpy(panel.Link.InMessage.data(), data, datagram);
    if (size > 31) {
        const std::uint8_t pick = data[31];
        panel.Flags.Persistence = pick & 1;
        panel.Flags.CalibrateHallSensors = pick & 2;
        panel.Flags.Enlarge = pick & 4;
        panel.Flags.PlotRim_1 = pick & 8;
        panel.Flags.PlotRim_2 = pick & 16;
        panel.Flags.ShowOnMemo = pick & 32;
        core.view.SetBoxText(TBox::TbxAverageFactor_Percent,
                             std::string(reinterpret_cast<const char*>(data) + 32, size - 32));
    } else {
        core.view.SetBoxText(TBox::TbxAverageFactor_Percent, "20");
    }
    if (panel.Link.InMessage[0] == InMessageSize) {
        try {
            panel.ProcessInMessage();
        } catch (const RangeError&) {
            // A weight far outside 0..100 % drives the averages past what a
            // pixel can hold: reported as a range error, as it should be.
        }
    }
    core.EmptyTheLogsNowAndThen();
    return 0;
}
