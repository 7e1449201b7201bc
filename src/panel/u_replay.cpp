#include "u_replay.h"

#include "u_errors.h"
#include "u_memory_view.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

TReplayPort::TReplayPort(const std::string& Path, TPanel& Panel) : reader_(Path), panel_(Panel) {}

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
            case RecordKind::LogLine: {
                const std::string line(item.Bytes.begin(), item.Bytes.end());
                if (OnLine) OnLine(item.TimeUs, line);
                panel_.AddToLog(line);
                break;
            }
            case RecordKind::Settings:
                panel_.ApplySettings(RecordedSettings::Decode(item.Bytes));
                break;
            case RecordKind::Snapshot:
                panel_.RestoreAnalysis(item.Bytes);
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
}

std::string ReplayFolder(const std::string& Path) {
    std::string base = Path;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".rec") == 0) base.resize(base.size() - 4);
    return base + ".replay/";
}

TReplayPort& PrepareReplay(TPanel& Panel, const std::string& Path, std::string Folder) {
    const std::string folder = Folder.empty() ? ReplayFolder(Path) : (Folder.back() == '/' ? Folder : Folder + "/");
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw InOutError(errno, "cannot make " + folder);
    auto port = std::make_unique<TReplayPort>(Path, Panel);
    TReplayPort& replay = *port;
    Panel.Port = std::move(port);
    Panel.RecordingOn = false;
    Panel.Paths.DataDir = folder;
    // The recording's own time, for the logs' names and stamps.
    replay.NextTimeUs();
    Panel.Clock.Source = [&replay] { return LocalReading(replay.TimeUs() ? replay.TimeUs() : replay.NextTimeUs()); };
    Panel.UtcClock = [&replay] { return replay.TimeUs(); };
    return replay;
}

void BeginReplay(TPanel& Panel) {
    Panel.Compass.Init(&Panel.View.CompassCanvas(), CompassLeft, CompassTop, CompassSize);
    Panel.View.SetChecked(TCheck::CbxTalk, true);
    Panel.Flags.Talk = true;
}

std::vector<std::string> ReplayToDataLogs(const std::string& Path, const std::string& Folder,
                                          const std::function<void(const std::string&)>& Report) {
    TMemoryView view;
    view.OnError = Report;
    TPanel panel(view);
    TReplayPort& port = PrepareReplay(panel, Path, Folder);
    panel.FormCreate(panel.Paths.DataDir);
    BeginReplay(panel);
    std::vector<std::string> logs{panel.Logs.LogFileName};
    while (!port.Finished()) {
        try {
            panel.TimerSendTimer();
        } catch (const std::exception& e) {
            Report(e.what());
        }
        if (panel.Logs.LogFileName != logs.back()) logs.push_back(panel.Logs.LogFileName);
    }
    return logs;
}

void ReplaySwings(const std::string& Path, const std::function<void(const SwingRecord&)>& OnSwing,
                  const std::function<void(std::int64_t UtcUs, const std::string& Line)>& OnLine,
                  const std::function<void(const std::string&)>& Report) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vantorel-replay-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw InOutError(errno, "cannot make a folder to replay " + Path + " into");
    struct Remove {
        std::string folder;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } remove{pattern};
    TMemoryView view;
    view.OnError = Report;
    TPanel panel(view);
    panel.OnSwing = OnSwing;
    TReplayPort& port = PrepareReplay(panel, Path, pattern);
    port.OnLine = OnLine;
    panel.FormCreate(panel.Paths.DataDir);
    BeginReplay(panel);
    while (!port.Finished()) {
        try {
            panel.TimerSendTimer();
        } catch (const std::exception& e) {
            Report(e.what());
        }
    }
}
