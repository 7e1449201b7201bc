// Replay: a recording as a source of the running panel's events, in place of
// the controller. Each recorded command closes one recorded exchange cycle;
// the status datagrams before it are what that cycle received, and go
// through the same decoding and analysis as live ones. The operator's
// actions, the wall clock's steps, the settings and the analysis state come
// back where they stood. Nothing is sent anywhere.
#pragma once

#include "link/u_link_port.h"
#include "panel/u_exchange.h"
#include "panel/u_recorded_state.h"
#include "records/u_recording.h"

#include <cstdint>
#include <string>

namespace vantorel {

// What a replay puts back besides the datagrams.
class TReplayTarget {
public:
    virtual void ReplayRecord(const RecordedItem& Item) = 0;
    // A damaged stretch of the recording was skipped.
    virtual void ReplaySkipped(const SkippedStretch& Stretch) = 0;
    // A receive of the cycle is done with the records before its datagram.
    virtual void ReplayReceived() = 0;

protected:
    ~TReplayTarget() = default;
};

class TReplayPort : public TLinkPort {
public:
    // Opens the recording; raises InOutError when it cannot be read or is no
    // recording.
    TReplayPort(const std::string& Path, TReplayTarget& Target);

    void Open(LinkState&) override {}
    void Close(LinkState&) override {}
    // The next recorded status datagram of this cycle; -1 once the cycle's
    // command (or the end) is reached.
    int Receive(LinkState& Link, int WaitMs) override;
    // Takes the recorded command that closed the cycle.
    void Send(LinkState& Link) override;

    bool Finished() const { return finished_; }
    // The time of the record last taken, and of the next one (UTC, us).
    std::int64_t TimeUs() const { return time_; }
    std::int64_t NextTimeUs();
    int Cycles() const { return cycles_; }
    // Damaged stretches skipped so far, and the cycles lost in them.
    int Skipped() const { return reader_.Skipped(); }
    std::int64_t LostCycles() const { return reader_.LostCycles(); }
    const std::string& Path() const { return reader_.Path(); }

private:
    bool Peek();

    TRecordingReader reader_;
    TReplayTarget& target_;
    RecordedItem next_;
    bool haveNext_ = false;
    bool finished_ = false;
    bool reading_ = false;  // the reader is reading the next record
    std::int64_t time_ = 0;
    int cycles_ = 0;
};

// A replay's progress.
struct ReplayState {
    bool Active = false;    // the panel replays a recording
    bool Finished = false;  // its end is reached
    int Cycles = 0;         // exchange cycles replayed
    bool Stopped = false;   // stopped before its end
    int Skipped = 0;        // damaged stretches and records skipped
    int Gaps = 0;           // gaps the recording says it has
    std::int64_t LostCycles = 0;  // cycles lost in them
    std::int64_t NextUs = 0;  // the next record's time (UTC, us)
};

// The source: it reads the recording through its port (which the exchange
// receives from and sends to) and hands on what else the recording holds.
// An operator's line or notice that the panel cannot have written, and an
// action that cannot be read, are damage: skipped and said.
class TReplaySource final : private TReplayTarget {
public:
    explicit TReplaySource(const std::string& Path);
    // The port, for the exchange to own; the source keeps using it.
    std::unique_ptr<TLinkPort> TakePort();
    // The exchange that replays: what the recording puts back goes to it
    // and its bus.
    void Attach(TExchange& Exchange) { exchange_ = &Exchange; }
    // Talking to the recording starts; Paused: the operator unticked Talk.
    void Begin();
    void Pause(bool Paused);
    // After a cycle: at the recording's end the talking ends, with the
    // counts.
    void AfterCycle();
    // Stopped before its end (Why: "SIGTERM"): the event log's last line
    // says where, in cycles done of the recording's and its time.
    void Stop(const std::string& Why);

    ReplayState State();
    bool Finished() const { return port_->Finished(); }
    const std::string& Path() const { return port_->Path(); }
    // The recording's clock: the time of the record last taken (before the
    // first, of the next one).
    std::int64_t TimeUs();

private:
    void ReplayRecord(const RecordedItem& Item) override;
    void ReplaySkipped(const SkippedStretch& Stretch) override;
    void ReplayReceived() override;
    void Act(std::int64_t UtcUs, const OperatorAction& Action);
    void Refuse(const RecordedItem& Item, const std::string& What);
    void WritePendingParameters();
    static std::string Stamp(std::int64_t Us);

    std::unique_ptr<TReplayPort> owned_;
    TReplayPort* port_;
    TExchange* exchange_ = nullptr;
    bool ended_ = false;
    bool stopped_ = false;
    // An older recording's "** Changed Parameters": its action waits for the
    // settings after it.
    bool parametersPending_ = false;
    std::int64_t parametersUs_ = 0;
    int refused_ = 0;  // records skipped for what they hold
    int gaps_ = 0;     // gaps the recording says it has
    std::int64_t fileUs_ = 0;  // the file's modification time (UTC, us)
};

// The folder a replay of Path writes its logs into: beside the recording,
// named after it ("X.rec" gives "X.replay/"), never the live logs' folder;
// in the user's data folder ("replays/X.replay/") when the recording's
// folder cannot be written.
std::string ReplayFolder(const std::string& Path);

}  // namespace vantorel
