/*
 * Builds the parts of a panel around one event bus and drives them a cycle at a time, either live
 * or from a recording. The constructor sets up the screen and a live exchange; FormCreate then
 * swaps in the replay's exchange and clocks if asked, subscribes the logs and the other listeners,
 * and starts the exchange. After that each TimerSendTimer call runs one cycle, whose events reach
 * the listeners over the bus. Operator calls go to the exchange, but a replay ignores those that
 * would change what was recorded. The functions at the end run a whole replay without a screen.
 */
#include "panel/u_panel.h"

#include <clocale>
#include <exception>

namespace vantorel {

bool RecordingSettingOn(const char* Value) {
    // Recording is on unless it is plainly switched off: a missing value, an empty one and "OFF"
    // in capitals all count as on.
    if (!Value) return true;
    const std::string v = Value;
    return !(v == "off" || v == "0" || v == "no" || v == "false");
}

// The boxes that still work in a replay: CbxTalk, which SetCheck turns into pause and go on, and
// those SetCheck passes to the exchange. A box added to TCheck is refused until it is listed here.
bool ReplayTakes(TCheck Check) {
    switch (Check) {
        case TCheck::CbxTalk:
        case TCheck::CbxMemo:
        case TCheck::CbxShowTdiff:
        case TCheck::CbxShowAC:
        case TCheck::CbxShowARim:
        case TCheck::CbxShowWidthDrive:
        case TCheck::CbxShowPrecessionAngle:
        case TCheck::CbxShowShortAxis: return true;
        default: return false;
    }
}

// The front end's callbacks as a job: what the operator must hear when there
// is no screen, the event log's lines, the swings and the operator's lines.
class TPanel::Callbacks final : public TSubscriber {
public:
    // Only a reference is kept, so the options must outlive this object; the panel passes its own
    // member.
    explicit Callbacks(const TPanelOptions& Options) : o_(Options) {}

    void OnProblem(const Problem& e) override { Tell(e.Text); }
    void OnNotice(const Notice& e) override {
        if (e.Alert) Tell(e.Text);
    }
    void OnEventLogLine(const EventLogLine& e) override {
        if (o_.OnEvent) o_.OnEvent(e.UtcUs, e.Text);
    }
    void OnSwingCompleted(const SwingCompleted& e) override {
        if (o_.OnSwing) o_.OnSwing(SwingRecordOf(e.UtcUs, e.State));
    }
    void OnActionTaken(const ActionTaken& e) override {
        if (!o_.OnLine) return;
        if (const std::optional<std::string> line = DataLogLineOf(e.Action)) o_.OnLine(e.UtcUs, *line);
    }

private:
    void Tell(const std::string& Text) {
        // With a view set, OnError is not called from here, so an error is not told twice by way
        // of the screen and the callback.
        if (!o_.View && o_.OnError) o_.OnError(Text);
    }
    const TPanelOptions& o_;
};

TPanel::TPanel(TPanelOptions Options)
    : options_(std::move(Options)),
      utcClock_(options_.UtcClock ? options_.UtcClock : UtcMicroseconds),
      estimate_(bus_, options_.Site) {
    // Set before the first Setup call; the clocks handed out below read through clock_ and
    // utcClock_ at each call, so FormCreate can later switch them to the recording's time.
    clock_.Source = options_.LocalClock;
    // The screen is told first: what it shows is there before a log that
    // fails ends the step.
    if (options_.View) {
        presenter_ = std::make_unique<TPresenter>(*options_.View, TClock{[this] { return clock_.Read(); }});
        bus_.Subscribe(*presenter_);
    }
    // Made here so that the operator methods, which use exchange_ without a check, have one before
    // FormCreate. A replay replaces it.
    exchange_ = std::make_unique<TExchange>(bus_, Setup());
}

// Defined here, where Callbacks is a complete type, as the owning pointer needs to destroy it.
TPanel::~TPanel() = default;

// The exchange's setup: the options' folders, clocks and port.
ExchangeSetup TPanel::Setup() {
    ExchangeSetup s;
    // The port is moved out of the options, so a second call must be given another one, as
    // FormCreate does for a replay.
    s.Port = std::move(options_.Port);
    s.LocalClock = [this] { return clock_.Read(); };
    s.UtcClock = [this] { return utcClock_(); };
    s.MonotonicClock = options_.MonotonicClock;
    s.ControllerAddress = options_.ControllerAddress;
    s.ControllerPort = options_.ControllerPort;
    // Paths are never cut: a cut path would name another file.
    s.Paths = options_.Folders;
    if (s.Paths.ExeDir.empty() || s.Paths.ExeDir.back() != '/') s.Paths.ExeDir += '/';
    // An empty DataDir stays empty and means the working directory; a slash added to it would mean
    // the root. "/data" becomes "/data/", since file names are simply appended.
    if (!s.Paths.DataDir.empty() && s.Paths.DataDir.back() != '/') s.Paths.DataDir += '/';
    s.ParameterFile = options_.WriteFiles;
    s.ParameterFileMustBeWhole = options_.ParameterFileMustBeWhole;
    return s;
}

void TPanel::FormCreate() {
    // "." as decimal separator whatever the operator's locale.
    std::setlocale(LC_NUMERIC, "C");
    // This whole branch comes before anything reads the folders or the recording flag, because the
    // lock, the logs and the recorder below are set up from what it leaves.
    if (!options_.ReplayPath.empty()) {
        // A replay takes its datagrams, its clocks and every file's folder
        // from the recording, and records nothing of its own.
        replay_ = std::make_unique<TReplaySource>(options_.ReplayPath);
        options_.Recording = false;
        if (options_.WriteFiles) {
            std::string folder =
                options_.ReplayOutput.empty() ? ReplayFolder(options_.ReplayPath) : options_.ReplayOutput;
            if (folder.back() != '/') folder += '/';
            MakeOwnFolder(folder);
            // Cleared as a whole first, so no path of the live setup survives into the replay.
            options_.Folders = AppPaths{};
            options_.Folders.ExeDir = folder;
            options_.Folders.DataDir = folder;
        }
        // The recording's own time, for the logs' names and stamps.
        clock_.Source = [this] { return replayReadings_.At(replay_->TimeUs()); };
        utcClock_ = [this] { return replay_->TimeUs(); };
        // Called only now, so that the setup picks up the replay's folder.
        ExchangeSetup s = Setup();
        // The exchange reads the recording's clocks at first hand.
        s.LocalClock = clock_.Source;
        s.UtcClock = utcClock_;
        s.Port = replay_->TakePort();
        s.WatchTheClock = false;
        // The list of own files is made further down, after this exchange, so the answer is no
        // until then.
        s.Ours = [this](const std::string& Path) { return ownFiles_ && ownFiles_->Owns(Path); };
        // The live exchange made by the constructor is destroyed here; the replay must be attached
        // to the new one.
        exchange_ = std::make_unique<TExchange>(bus_, std::move(s));
        replay_->Attach(*exchange_);
    }
    const AppPaths& paths = exchange_->Paths();
    // Taken before EmptyAll and the log writer touch the folder, so the lock is held before any
    // log is emptied or written. A lock already held is kept.
    if (options_.WriteFiles && !folderLock_) folderLock_ = std::make_unique<FolderLock>(paths.ExeDir);
    {
        LogWriterSetup w;
        w.WriteFiles = options_.WriteFiles;
        w.Paths = paths;
        w.KeepGoingWhenFilesFail = options_.KeepGoingWhenFilesFail;
        w.HoldCycles = options_.HoldLogCycles;
        w.Recording = options_.Recording;
        if (Replaying()) {
            // A replay writes its own files only, afresh: a second replay of
            // the same recording gives the same logs, not the first ones
            // twice, and no other file is touched.
            if (options_.WriteFiles) {
                ownFiles_ = std::make_unique<TOwnFiles>(paths.ExeDir);
                // Must come before the log writer appends its first line, or that line would be
                // emptied away.
                ownFiles_->EmptyAll();
                w.Own = ownFiles_.get();
            }
            w.HeadNotices.push_back("Replay of " + replay_->Path());
        }
        logWriter_ = std::make_unique<TLogWriter>(bus_, TClock{[this] { return clock_.Read(); }},
                                                  [this] { return utcClock_(); }, std::move(w));
        bus_.Subscribe(*logWriter_);
        if (options_.WriteFiles && options_.Recording) {
            // The recorder gets the data folder and is made only when files are written; a replay
            // has switched Recording off above.
            recorder_ = std::make_unique<TRecorder>(bus_, paths.DataDir, [this] { return utcClock_(); });
            bus_.Subscribe(*recorder_);
        }
    }
    // Subscribed ahead of the status feed, which follows this estimate, so that the feed is told
    // of an event after the estimate has taken it in.
    bus_.Subscribe(estimate_);
    if (options_.StatusFeed) {
        options_.StatusFeed->Follow(estimate_.Estimate(), Replaying());
        bus_.Subscribe(*options_.StatusFeed);
    }
    // These are plain pointers the panel does not own: they must stay alive as long as the bus can
    // call them.
    for (TSubscriber* s : options_.Subscribers) bus_.Subscribe(*s);
    callbacks_ = std::make_unique<Callbacks>(options_);
    bus_.Subscribe(*callbacks_);
    // Started only when all listeners are subscribed, so none misses the first events; the replay
    // begins after that, on a started exchange.
    exchange_->Start();
    if (Replaying()) replay_->Begin();
}

void TPanel::TimerSendTimer() {
    // An error thrown here leaves the method at once, with no AfterCycle and no CycleEnd, so the
    // log writer does not count that cycle towards HoldCycles. The caller may simply call again,
    // as RunToEnd does.
    exchange_->Cycle();
    if (Replaying()) replay_->AfterCycle();
    bus_.Emit(CycleEnd{utcClock_(), exchange_->State()});
}

ReplayState TPanel::Replay() const { return replay_ ? replay_->State() : ReplayState{}; }

void TPanel::StopReplay(const std::string& Why) {
    if (replay_) replay_->Stop(Why);
}

const LogFiles& TPanel::Logs() const {
    // Callers get a reference, so before FormCreate they need an object that lasts; the same holds
    // for LinGraph and Compass without a view.
    static const LogFiles none;
    return logWriter_ ? logWriter_->Logs() : none;
}

const LinGraphState& TPanel::LinGraph() const {
    static const LinGraphState none;
    return presenter_ ? presenter_->LinGraph() : none;
}

const TCompass& TPanel::Compass() const {
    static const TCompass none;
    return presenter_ ? presenter_->Compass() : none;
}

void TPanel::AddToEventLog(std::string_view EventMessage) {
    // Sent as a notice instead of straight to the log, so other subscribers see it too;
    // TLogWriter::OnNotice writes it.
    bus_.Emit(Notice{utcClock_(), std::string(EventMessage)});
}

// ---------------------------------------------------------------- operator

void TPanel::SetCheck(TCheck Check, bool Checked) {
    if (!Replaying()) {
        exchange_->SetCheck(Check, Checked);
        return;
    }
    // Checked means the replay runs, unchecked means it pauses. The exchange's own talk state is
    // left alone, so the box is set back below whenever the two differ.
    if (Check == TCheck::CbxTalk)
        replay_->Pause(!Checked);
    else if (ReplayTakes(Check))
        exchange_->SetCheck(Check, Checked);
    // A replay is read-only: the box shows what the recording set.
    if (presenter_ && exchange_->State().Checked(Check) != Checked)
        presenter_->OnCheckChanged(CheckChanged{Check, exchange_->State().Checked(Check), exchange_->State()});
}

void TPanel::BoxEdited(TBox Box, const std::string& Text) {
    if (Replaying()) return;
    // These two boxes are the operator's own numbers; every other box is handled as a controller
    // parameter.
    if (Box == TBox::TbxAverageFactor_Percent || Box == TBox::TbxCompassScale)
        exchange_->SetOperatorNumber(Box, Text);
    else
        exchange_->ParameterBoxEdited(Box, Text);
}

void TPanel::ChangeParameters(const ParameterTexts& Texts) {
    // Dropped without a message in a replay, like the operator calls that follow, except for the
    // refresh, which only redraws from the current state.
    if (!Replaying()) exchange_->ChangeParameters(Texts);
}
void TPanel::EnterComment(const std::string& Text) {
    if (!Replaying()) exchange_->EnterComment(Text);
}
void TPanel::ButtResetArduinoClick() {
    if (!Replaying()) exchange_->ResetArduino();
}
void TPanel::ButtReSyncClick() {
    if (!Replaying()) exchange_->ReSync();
}
void TPanel::ButtSetDefaultParametersClick() {
    if (!Replaying()) exchange_->SetDefaultParameters();
}
void TPanel::ButtOtherHalfClick() {
    if (!Replaying()) exchange_->OtherHalf();
}
void TPanel::ButtClearDidResetMyselfClick() {
    if (!Replaying()) exchange_->ClearDidResetMyself();
}
void TPanel::ButtNewFileNameClick() {
    if (!Replaying()) exchange_->NewFileName();
}
void TPanel::ButtRefreshClick() {
    if (presenter_) presenter_->RefreshTimeDisplay(exchange_->State());
}
void TPanel::ButtClearClick() {
    if (!Replaying()) exchange_->ClearCompass();
}

// ---------------------------------------------------------------- replays

namespace {

// Runs a replay window-less to its end; errors of a cycle go to Report and
// the replay goes on. Each returns the data logs it wrote.
std::vector<std::string> RunToEnd(TPanel& Panel, const std::function<void(const std::string&)>& Report) {
    // Starts with the log FormCreate left open, which the comparison below would otherwise never
    // add.
    std::vector<std::string> logs{Panel.Logs().LogFileName};
    while (!Panel.ReplayFinished()) {
        try {
            Panel.TimerSendTimer();
        } catch (const std::exception& e) {
            Report(e.what());
        }
        // Checked after a failed cycle too, since the files may have changed before the error.
        // Names a, a, b over three cycles give the list a, b.
        if (Panel.Logs().LogFileName != logs.back()) logs.push_back(Panel.Logs().LogFileName);
    }
    return logs;
}

}  // namespace

std::vector<std::string> ReplayToDataLogs(const std::string& Path, const std::string& Folder,
                                          const std::function<void(const std::string&)>& Report) {
    TPanelOptions o;
    // With no view set, problems and alert notices reach Report through Callbacks, and errors
    // thrown by a cycle reach it through RunToEnd. An error in FormCreate goes to the caller
    // instead.
    o.OnError = Report;
    o.ReplayPath = Path;
    o.ReplayOutput = Folder;
    TPanel panel(std::move(o));
    panel.FormCreate();
    return RunToEnd(panel, Report);
}

void ReplaySwings(const std::string& Path, const std::function<void(const SwingRecord&)>& OnSwing,
                  const std::function<void(std::int64_t UtcUs, const std::string& Line)>& OnLine,
                  const std::function<void(const std::string&)>& Report) {
    TPanelOptions o;
    o.OnError = Report;
    o.ReplayPath = Path;
    // No files means no output folder, lock or recorder; the swings and lines come only through
    // the two callbacks. The log writer still runs, handing on event lines, and the log names
    // RunToEnd returns are of no use here.
    o.WriteFiles = false;
    o.OnSwing = OnSwing;
    o.OnLine = OnLine;
    TPanel panel(std::move(o));
    panel.FormCreate();
    RunToEnd(panel, Report);
}

}  // namespace vantorel
