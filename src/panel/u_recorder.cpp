#include "panel/u_recorder.h"

#include <exception>
#include <span>

namespace vantorel {

TRecorder::TRecorder(TEventBus& Bus, std::string DataDir, std::function<std::int64_t()> UtcClock)
    : bus_(Bus), dataDir_(std::move(DataDir)), utcClock_(std::move(UtcClock)) {}

void TRecorder::Record(const PanelState& State, const std::function<void()>& Body) {
    if (recording_.Path().empty()) return;
    if (failed_ && --retryIn_ > 0) return;
    try {
        // Every key record is followed by the analysis state and the
        // settings in force, so that a reader who starts there after damage
        // or a gap goes on exactly as the live panel did.
        if (recording_.KeyDue()) {
            recording_.Write(RecordKind::Snapshot, utcClock_(), SnapshotOf(State).Encode());
            RecordedSettings now = SettingsOf(State);
            recording_.Write(RecordKind::Settings, utcClock_(), now.Encode());
            lastSettings_ = std::move(now);
            settingsRecorded_ = true;
        }
        if (failed_) {
            std::string gap;
            for (int i = 0; i < 8; ++i)
                gap += static_cast<char>((static_cast<std::uint64_t>(failedSinceUs_) >> (8 * i)) & 0xFF);
            recording_.Write(RecordKind::Gap, utcClock_(), gap + failedWhy_);
        }
        Body();
    } catch (const std::exception& e) {
        // Said once, in the event log too; the exchange goes on, and the
        // recording is tried again now and then.
        retryIn_ = RecordingRetryCalls;
        if (failed_) return;
        failed_ = true;
        failedSinceUs_ = utcClock_();
        failedWhy_ = e.what();
        try {
            bus_.Emit(Problem{std::string("Recording stopped: ") + e.what(), true});
        } catch (const std::exception&) {
            // The event log fails too: the problem was said before it.
        }
        return;
    }
    if (!failed_) return;
    failed_ = false;
    bus_.Emit(Notice{utcClock_(), "Recording written again: " + recording_.Path()});
}

void TRecorder::RecordSettingsIfChanged(const PanelState& State) {
    if (recording_.Path().empty()) return;
    RecordedSettings now = SettingsOf(State);
    if (settingsRecorded_ && now == lastSettings_) return;
    Record(State, [&] {
        if (settingsRecorded_ && now == lastSettings_) return;  // the key's state had them
        recording_.Write(RecordKind::Settings, utcClock_(), now.Encode());
        lastSettings_ = std::move(now);
        settingsRecorded_ = true;
    });
}

// The recording starts and rotates with the data log, from the analysis
// state of this moment and the settings in force.
void TRecorder::OnNewFiles(const NewFiles& e) {
    failed_ = false;
    settingsRecorded_ = false;
    recording_.Start(dataDir_ + e.Base + ".rec");
    // The file starts with a key, the analysis state and the settings.
    Record(e.State, [] {});
}

void TRecorder::OnCycleStart(const CycleStart& e) {
    if (!e.State.Flags.Talk) return;
    // A recording deleted while in use comes back, like the logs.
    if (recording_.Lost())
        bus_.Emit(Notice{e.UtcUs,
                         "Recording " + recording_.Path() +
                             " was deleted while in use: what it held is lost, and it starts again",
                         true, true});
    RecordSettingsIfChanged(e.State);
}

void TRecorder::OnReceived(const Received& e) {
    if (e.Got < 0) return;
    const std::span<const std::uint8_t> datagram(e.State.Link.InMessage.data(), static_cast<std::size_t>(e.Got));
    Record(e.State, [&] { recording_.Write(RecordKind::Status, utcClock_(), datagram); });
}

void TRecorder::OnCommandSent(const CommandSent& e) {
    Record(e.State, [&] { recording_.Write(RecordKind::Command, utcClock_(), e.State.Link.OutMessage); });
}

void TRecorder::OnActionTaken(const ActionTaken& e) {
    // A replay's parameter block shows the set the settings hold from here.
    if (e.Action.What == OperatorAction::Kind::ChangedParameters) RecordSettingsIfChanged(e.State);
    Record(e.State, [&] { recording_.Write(RecordKind::Action, utcClock_(), e.Action.Encode()); });
}

void TRecorder::OnClockStepped(const ClockStepped& e) {
    std::uint8_t bytes[8];
    const auto step = static_cast<std::uint64_t>(e.StepUs);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>((step >> (8 * i)) & 0xFF);
    Record(e.State,
           [&] { recording_.Write(RecordKind::ClockStep, utcClock_(), std::span<const std::uint8_t>(bytes)); });
}

}  // namespace vantorel
