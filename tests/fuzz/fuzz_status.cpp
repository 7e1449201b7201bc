// Status datagrams of any content, and the operator's settings around them,
// through the decoder, the displays, the time display and the analysis, on
// the panel's core with its window-less view and the in-process link.
// The first 31 bytes are the datagram as a receive would take it (a
// shorter one is a shorter datagram, damaged and never decoded); the next
// byte picks the operator's check boxes, the rest is typed into the
// averaging box, taken as editing ends.
#include "link/u_memory_port.h"
#include "panel/u_memory_view.h"
#include "panel/u_panel.h"
#include "records/u_errors.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace vantorel;

namespace {

struct Core {
    Core() : dir("fuzz") {
        TPanelOptions o;
        o.Folders.ExeDir = dir.Path();
        o.Folders.DataDir = dir.Path();
        o.View = &view;
        o.ControllerAddress = "127.0.0.1";
        auto p = std::make_unique<TMemoryPort>();
        port = p.get();
        o.Port = std::move(p);
        // The logs in a folder of their own (only regular files are
        // written), emptied now and then.
        o.Recording = false;
        panel = std::make_unique<TPanel>(std::move(o));
        panel->FormCreate();
        panel->SetCheck(TCheck::CbxTalk, true);
    }
    void EmptyTheLogsNowAndThen() {
        if (++runs % 10000 != 0) return;
        for (const std::string& log : {panel->Logs().LogFileName, panel->Logs().EventLogFileName})
            (void)::truncate(log.c_str(), 0);
    }
    TempDir dir;
    long runs = 0;
    TMemoryView view;
    TMemoryPort* port = nullptr;
    std::unique_ptr<TPanel> panel;
};

Core& TheCore() {
    static Core core;
    return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Core& core = TheCore();
    TPanel& panel = *core.panel;
    const std::size_t datagram = size < 31 ? size : 31;
    if (size > 31) {
        const std::uint8_t pick = data[31];
        const std::pair<TCheck, bool> checks[] = {
            {TCheck::CbxPersistence, pick & 1},        {TCheck::CbxCalibrateHallSensors, pick & 2},
            {TCheck::CbxEnlarge, pick & 4},            {TCheck::CbxPlotRim_1, pick & 8},
            {TCheck::CbxPlotRim_2, pick & 16},         {TCheck::CbxMemo, pick & 32}};
        for (const auto& [check, on] : checks) panel.SetCheck(check, on);
        core.view.SetBoxText(TBox::TbxAverageFactor_Percent,
                             std::string(reinterpret_cast<const char*>(data) + 32, size - 32));
    } else {
        core.view.SetBoxText(TBox::TbxAverageFactor_Percent, "20");
    }
    panel.BoxEdited(TBox::TbxAverageFactor_Percent, core.view.BoxText(TBox::TbxAverageFactor_Percent));
    core.port->Deliver(std::vector<std::uint8_t>(data, data + datagram));
    try {
        panel.TimerSendTimer();
    } catch (const RangeError&) {
        // Figures far outside what a pixel can hold are reported as range
        // errors, as they should be.
    }
    core.EmptyTheLogsNowAndThen();
    return 0;
}
