#include "u_replay.h"

#include "u_panel.h"

#include <unistd.h>

TReplayPort::TReplayPort(const std::string& Path, TReplayTarget& Target) : reader_(Path), target_(Target) {
    reader_.OnSkipped = [this](const SkippedStretch& s) { target_.ReplaySkipped(s); };
}

bool TReplayPort::Peek() {
    if (!haveNext_ && !finished_) {
        haveNext_ = reader_.Next(next_);
        if (!haveNext_) finished_ = true;
    }
    return haveNext_;
}

std::int64_t TReplayPort::NextTimeUs() { return Peek() ? next_.TimeUs : time_; }

int TReplayPort::Receive(LinkState& Link, int) {
    while (Peek()) {
        if (next_.Kind == RecordKind::Command) return -1;
        RecordedItem item = std::move(next_);
        haveNext_ = false;
        time_ = item.TimeUs;
        switch (item.Kind) {
            case RecordKind::Status: {
                const std::size_t n = std::min(item.Bytes.size(), static_cast<std::size_t>(ReceiveLength));
                std::copy_n(item.Bytes.begin(), n, Link.InMessage.begin());
                return static_cast<int>(n);
            }
            case RecordKind::LogLine:
                target_.ReplayLine(item.TimeUs, std::string(item.Bytes.begin(), item.Bytes.end()));
                break;
            case RecordKind::Settings:
                target_.ReplaySettings(RecordedSettings::Decode(item.Bytes));
                break;
            case RecordKind::Snapshot:
                target_.ReplaySnapshot(AnalysisSnapshot::Decode(item.Bytes));
                break;
            case RecordKind::Event:
                target_.ReplayEvent(item.TimeUs, std::string(item.Bytes.begin(), item.Bytes.end()));
                break;
            case RecordKind::Command:
                break;
        }
    }
    return -1;
}

void TReplayPort::Send(LinkState&) {
    if (Peek() && next_.Kind == RecordKind::Command) {
        time_ = next_.TimeUs;
        haveNext_ = false;
        ++cycles_;
    }
    // Looks ahead, so the end is known as soon as the last cycle is done.
    Peek();
}

std::string ReplayFolder(const std::string& Path) {
    std::string base = Path;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".rec") == 0) base.resize(base.size() - 4);
    const std::size_t slash = base.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : base.substr(0, slash + 1);
    if (::access(parent.c_str(), W_OK) == 0) return base + ".replay/";
    const std::string folder = UserDataFolder("cannot write beside " + Path) + "replays/";
    MakeOwnFolder(folder, 0700);
    return folder + base.substr(slash == std::string::npos ? 0 : slash + 1) + ".replay/";
}

namespace {

// Runs a replay window-less to its end; errors of a cycle go to Report and
// the replay goes on.
void RunToEnd(TPanel& Panel, const std::function<void(const std::string&)>& Report) {
    while (!Panel.Replay().Finished) {
        try {
            Panel.TimerSendTimer();
        } catch (const std::exception& e) {
            Report(e.what());
        }
    }
}

}  // namespace

std::vector<std::string> ReplayToDataLogs(const std::string& Path, const std::string& Folder,
                                          const std::function<void(const std::string&)>& Report) {
    TPanelOptions o;
    o.OnError = Report;
    o.ReplayPath = Path;
    o.ReplayOutput = Folder;
    TPanel panel(std::move(o));
    panel.FormCreate();
    std::vector<std::string> logs{panel.Logs().LogFileName};
    while (!panel.Replay().Finished) {
        try {
            panel.TimerSendTimer();
        } catch (const std::exception& e) {
            Report(e.what());
        }
        if (panel.Logs().LogFileName != logs.back()) logs.push_back(panel.Logs().LogFileName);
    }
    return logs;
}

void ReplaySwings(const std::string& Path, const std::function<void(const SwingRecord&)>& OnSwing,
                  const std::function<void(std::int64_t UtcUs, const std::string& Line)>& OnLine,
                  const std::function<void(const std::string&)>& Report) {
    TPanelOptions o;
    o.OnError = Report;
    o.ReplayPath = Path;
    o.WriteFiles = false;
    o.OnSwing = OnSwing;
    o.OnLine = OnLine;
    TPanel panel(std::move(o));
    panel.FormCreate();
    RunToEnd(panel, Report);
}
