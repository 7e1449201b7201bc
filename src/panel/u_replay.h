// Replay: a recording played back through the same panel, in place of the
// controller. Each recorded command closes one recorded exchange cycle; the
// status datagrams before it are what that cycle received. The operator's
// data-log lines, the settings and the analysis state come back where they
// stood. Nothing is sent anywhere.
#pragma once

#include "u_link_port.h"
#include "u_recorded_state.h"
#include "u_recording.h"
#include "u_swing_record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a replay puts back into the panel besides the datagrams.
class TReplayTarget {
public:
    virtual void ReplayLine(std::int64_t UtcUs, const std::string& Line) = 0;
    virtual void ReplayEvent(std::int64_t UtcUs, const std::string& Notice) = 0;
    virtual void ReplaySettings(const RecordedSettings& Settings) = 0;
    virtual void ReplaySnapshot(const AnalysisSnapshot& Snapshot) = 0;
    // A damaged stretch of the recording was skipped.
    virtual void ReplaySkipped(const SkippedStretch& Stretch) = 0;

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
    std::int64_t time_ = 0;
    int cycles_ = 0;
};

// The folder a replay of Path writes its logs into: beside the recording,
// named after it ("X.rec" gives "X.replay/"), never the live logs' folder;
// in the user's data folder ("replays/X.replay/") when the recording's
// folder cannot be written.
std::string ReplayFolder(const std::string& Path);

// Replays a recording window-less and as fast as it goes into Folder (empty:
// ReplayFolder(Path)); returns the data logs it wrote. Errors on the way go
// to Report.
std::vector<std::string> ReplayToDataLogs(const std::string& Path, const std::string& Folder,
                                          const std::function<void(const std::string&)>& Report);

// Replays a recording window-less and as fast as it goes, writing no file:
// every completed swing at full precision goes to OnSwing and every
// operator line of the data log ("** Talk On", comments) to OnLine, with
// its recorded time (UTC microseconds). Errors on the way go to Report.
// Raises InOutError when the file cannot be read or is no recording.
void ReplaySwings(const std::string& Path, const std::function<void(const SwingRecord&)>& OnSwing,
                  const std::function<void(std::int64_t UtcUs, const std::string& Line)>& OnLine,
                  const std::function<void(const std::string&)>& Report);
