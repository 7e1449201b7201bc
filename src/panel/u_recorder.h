// The recording beside the data log: every status datagram received and
// every command sent while talking, with its time, the operator's actions
// with their arguments, the wall clock's steps, and after every key record
// the analysis state and the settings in force, so that a replay gives the
// live run's entries. It starts and rotates with the data log. A failure is
// said once (in the event log too) and stops it; it is tried again every
// RecordingRetryCalls records, and the exchange goes on meanwhile. When it
// is written again, its first key is followed by the state, the settings
// and the gap: since when it failed, and why.
#pragma once

#include "panel/u_events.h"
#include "panel/u_folders.h"
#include "records/u_recording.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vantorel {

// A recording that cannot be written is tried again after this many records
// (some ten seconds of talking).
inline constexpr int RecordingRetryCalls = 200;

class TRecorder final : public TSubscriber {
public:
    // DataDir: where the recording goes beside the data log ("" or a folder
    // ending in "/"); UtcClock: the records' times.
    TRecorder(TEventBus& Bus, std::string DataDir, std::function<std::int64_t()> UtcClock);

    const std::string& Path() const { return recording_.Path(); }

    void OnNewFiles(const NewFiles& e) override;
    void OnCycleStart(const CycleStart& e) override;
    void OnReceived(const Received& e) override;
    void OnCommandSent(const CommandSent& e) override;
    void OnActionTaken(const ActionTaken& e) override;
    void OnClockStepped(const ClockStepped& e) override;

private:
    // A record's body, after the state when a key record is due (and after
    // the gap when the recording failed before).
    void Record(const PanelState& State, const std::function<void()>& Body);
    void RecordSettingsIfChanged(const PanelState& State);

    TEventBus& bus_;
    std::string dataDir_;
    std::function<std::int64_t()> utcClock_;
    TRecordingWriter recording_;
    bool failed_ = false;
    int retryIn_ = 0;
    // Since when the recording could not be written, and why.
    std::int64_t failedSinceUs_ = 0;
    std::string failedWhy_;
    RecordedSettings lastSettings_;
    bool settingsRecorded_ = false;
};

}  // namespace vantorel
