/*
 * Plays a recording back through the exchange in the controller's place. The port reads one record
 * ahead: a receive returns the next status datagram and hands other records to the source on the
 * way, and a command ends the cycle when the exchange sends. The source turns those records into
 * settings, analysis state and bus events on the attached exchange, so the exchange must be
 * attached before the port reads. Port and source point at each other, so both must live while
 * either is in use. After each cycle the source checks whether the recording has ended, and then
 * ends the talking.
 */
#include "panel/u_replay.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vantorel {

// The callback keeps this port's address, so the port must not be moved or copied. The source
// holds it by pointer, and handing that pointer on leaves the port where it is.
TReplayPort::TReplayPort(const std::string& Path, TReplayTarget& Target) : reader_(Path), target_(Target) {
    reader_.OnSkipped = [this](const SkippedStretch& s) { target_.ReplaySkipped(s); };
}

// Makes next_ hold the record that comes next and says whether there is one. A caller takes the
// record by clearing haveNext_; until then further calls return the same one. Once the reader has
// no more, finished_ stays set and the reader is not asked again.
bool TReplayPort::Peek() {
    // What the reader reports while it reads (a skipped stretch) may ask
    // for the time again: it is the time so far, and nothing more is read.
    if (!haveNext_ && !finished_ && !reading_) {
        reading_ = true;
        try {
            haveNext_ = reader_.Next(next_);
        } catch (...) {
            // Left set after an exception, this flag would keep each later call from reading, and
            // the replay would neither go on nor finish.
            reading_ = false;
            throw;
        }
        reading_ = false;
        if (!haveNext_) finished_ = true;
    }
    return haveNext_;
}

// With nothing ahead, at the end or when asked from within a read, this is the time of the record
// last taken, 0 before the first.
std::int64_t TReplayPort::NextTimeUs() { return Peek() ? next_.TimeUs : time_; }

// For the records settings, status, status, command, the first call hands on the settings and
// returns the first datagram, the second returns the second, and the third returns -1. The wait
// time is not used: a replay never waits here.
int TReplayPort::Receive(LinkState& Link, int) {
    while (Peek()) {
        // The command stays in next_ for Send, so further receives in this cycle also return -1.
        if (next_.Kind == RecordKind::Command) break;
        if (next_.Kind == RecordKind::Status) {
            // Copied out, not moved: the next record reuses its buffer.
            haveNext_ = false;
            time_ = next_.TimeUs;
            // A recorded datagram longer than ReceiveLimit is cut to it, and the length returned
            // is what was copied.
            const std::size_t n = std::min(next_.Bytes.size(), static_cast<std::size_t>(ReceiveLimit));
            std::copy_n(next_.Bytes.begin(), n, Link.InMessage.begin());
            // Told before the datagram is returned, so a parameter action still waiting comes out
            // ahead of what the datagram sets off.
            target_.ReplayReceived();
            return static_cast<int>(n);
        }
        // Moved out: what it sets off may read the next record.
        RecordedItem item = std::move(next_);
        // The record counts as taken, and the time is set to its own, before it is handed on: the
        // target then sees this record's time, and a look ahead reads the following one.
        haveNext_ = false;
        time_ = item.TimeUs;
        target_.ReplayRecord(item);
    }
    target_.ReplayReceived();
    return -1;
}

// Only a command that is next in line is taken and counted. If a status record is still waiting,
// it stays for the next receive and no cycle is added.
void TReplayPort::Send(LinkState&) {
    if (Peek() && next_.Kind == RecordKind::Command) {
        time_ = next_.TimeUs;
        haveNext_ = false;
        ++cycles_;
    }
    // Looks ahead, so the end is known as soon as the last cycle is done.
    Peek();
}

// "/data/X.rec" gives "/data/X.replay/". A path without a slash is checked against the current
// folder, and a path without the ".rec" ending just gets ".replay/" added.
std::string ReplayFolder(const std::string& Path) {
    std::string base = Path;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".rec") == 0) base.resize(base.size() - 4);
    const std::size_t slash = base.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : base.substr(0, slash + 1);
    if (::access(parent.c_str(), W_OK) == 0) return base + ".replay/";
    const std::string folder = UserDataFolder("cannot write beside " + Path) + "replays/";
    // Only the "replays/" folder is made here; the folder returned is left for its user to make.
    MakeOwnFolder(folder, 0700);
    return folder + base.substr(slash == std::string::npos ? 0 : slash + 1) + ".replay/";
}

// ---------------------------------------------------------------- source

TReplaySource::TReplaySource(const std::string& Path)
    : owned_(std::make_unique<TReplayPort>(Path, static_cast<TReplayTarget&>(*this))), port_(owned_.get()) {
    // If the file's status cannot be read, fileUs_ stays 0. The nanoseconds are divided by 1000 to
    // give the microseconds used for record times.
    struct stat s {};
    if (::stat(Path.c_str(), &s) == 0)
        fileUs_ = static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000 + s.st_mtim.tv_nsec / 1000;
}

// Gives the port away once; a second call returns null. port_ still points at it, so the new owner
// must keep it as long as this source is asked for its time, state or path.
std::unique_ptr<TLinkPort> TReplaySource::TakePort() { return std::move(owned_); }

// Before any record with a time, the file's own time: never 1970.
std::int64_t TReplaySource::TimeUs() {
    // A time of 0 stands for no record taken yet. The look ahead may read the first record, but
    // leaves it in place for the exchange.
    if (const std::int64_t t = port_->TimeUs() ? port_->TimeUs() : port_->NextTimeUs()) return t;
    return fileUs_;
}

ReplayState TReplaySource::State() {
    ReplayState r;
    r.Active = true;
    r.Finished = port_->Finished();
    r.Cycles = port_->Cycles();
    r.Stopped = stopped_;
    r.Skipped = port_->Skipped() + refused_;
    r.Gaps = gaps_;
    r.LostCycles = port_->LostCycles();
    r.NextUs = port_->NextTimeUs();
    return r;
}

void TReplaySource::Begin() {
    // The recording brings back its own talk lines and settings.
    exchange_->Bus().Emit(TalkingChanged{true, exchange_->State()});
    exchange_->SetTalkingQuietly(true);
}

// A replay pauses and goes on; its own lines say Talk On and Off where the
// live run did. Its end stays the end.
void TReplaySource::Pause(bool Paused) { exchange_->SetTalkingQuietly(!Paused && !ended_); }

// Does its work once: ended_ is set first, which also keeps Pause from starting the talking again.
// A parameter action still waiting is written now, since no settings record can follow it.
void TReplaySource::AfterCycle() {
    if (ended_ || !port_->Finished()) return;
    ended_ = true;
    if (parametersPending_) WritePendingParameters();
    exchange_->SetTalkingQuietly(false);
    const ReplayState r = State();
    std::string text = "End of recording: " + std::to_string(r.Cycles) + " cycles replayed, " +
                       std::to_string(r.LostCycles) + " lost in " + std::to_string(r.Skipped) + " damaged stretches";
    if (r.Gaps > 0) text += ", and " + std::to_string(r.Gaps) + (r.Gaps == 1 ? " gap" : " gaps") + " in the recording";
    exchange_->Bus().Emit(Notice{exchange_->UtcNow(), text, true});
}

// After the recording's end, or after an earlier stop, nothing more happens, so the event log gets
// one closing line and not two.
void TReplaySource::Stop(const std::string& Why) {
    if (ended_) return;
    ended_ = stopped_ = true;
    exchange_->SetTalkingQuietly(false);
    // The recording's cycles: its commands, counted afresh.
    std::int64_t total = 0;
    try {
        // A second reader goes through the whole file, so the replay keeps its place. It has no
        // OnSkipped handler here, so damaged stretches are not said again. If the file cannot be
        // read, the total is shown as "?".
        TRecordingReader all(port_->Path());
        for (RecordedItem item; all.Next(item);) total += item.Kind == RecordKind::Command;
    } catch (const std::exception&) {
        total = -1;
    }
    const ReplayState r = State();
    exchange_->Bus().Emit(Notice{exchange_->UtcNow(),
                                 "Replay stopped by " + Why + " after " + std::to_string(r.Cycles) + " of " +
                                     (total < 0 ? std::string("?") : std::to_string(total)) +
                                     " cycles, at the recorded time " + Stamp(TimeUs()),
                                 true});
}

// The action goes out with its recorded time but with the exchange's state as it is now, so
// settings that belong to it must be applied before this call.
void TReplaySource::Act(std::int64_t UtcUs, const OperatorAction& Action) {
    exchange_->Bus().Emit(ActionTaken{UtcUs, Action, exchange_->State()});
}

void TReplaySource::WritePendingParameters() {
    // Cleared before the action goes out, so nothing that it sets off can write it a second time.
    parametersPending_ = false;
    OperatorAction a;
    a.What = OperatorAction::Kind::ChangedParameters;
    a.Parameters = exchange_->State().Parameters;
    Act(parametersUs_, a);
}

// The fallback for a parameter line with no settings record after it: before the next datagram, or
// at the cycle's end, it is written with the parameters then in force.
void TReplaySource::ReplayReceived() {
    if (parametersPending_) WritePendingParameters();
}

// A record whose content the panel cannot have written is said, with where
// it is, and nothing of it reaches a log.
void TReplaySource::Refuse(const RecordedItem& Item, const std::string& What) {
    // Kept apart from the reader's own count of damaged stretches; State adds the two.
    ++refused_;
    exchange_->Bus().Emit(Notice{Item.TimeUs,
                                 "Damaged recording skipped at byte " + std::to_string(Item.Offset) + ": " + What,
                                 true, true});
}

void TReplaySource::ReplayRecord(const RecordedItem& Item) {
    const auto text = [&] { return std::string(Item.Bytes.begin(), Item.Bytes.end()); };
    // A recorded text as the memo and the event log may show it.
    const auto shown = [&] { return "\"" + Cut255(BlankControlCharacters(text())).substr(0, 60) + "\""; };
    switch (Item.Kind) {
        case RecordKind::Settings: {
            const RecordedSettings settings = RecordedSettings::Decode(Item.Bytes);
            // The settings come first, so a waiting parameter action carries the new values and
            // not the old ones.
            exchange_->ApplySettings(settings);
            if (parametersPending_) WritePendingParameters();
            return;
        }
        case RecordKind::Snapshot: exchange_->ApplySnapshot(AnalysisSnapshot::Decode(Item.Bytes)); return;
        case RecordKind::Action: {
            OperatorAction action;
            try {
                action = OperatorAction::Decode(Item.Bytes);
            } catch (const RangeError& e) {
                Refuse(Item, std::string("an operator's action that cannot be read (") + e.what() + ")");
                return;
            }
            // A comment comes back cleaned as the live panel cleans it.
            if (action.What == OperatorAction::Kind::Comment &&
                action.Text != Cut255(BlankControlCharacters(action.Text))) {
                Refuse(Item, "a comment the panel cannot have written");
                return;
            }
            Act(Item.TimeUs, action);
            return;
        }
        case RecordKind::ClockStep: {
            if (Item.Bytes.size() != 8) {
                Refuse(Item, "a step of the wall clock that is not 8 bytes");
                return;
            }
            std::uint64_t step = 0;
            // The low byte comes first: 40 42 0F 00 00 00 00 00 in hex gives 1,000,000. A step
            // backwards is stored in two's complement, so eight FF bytes give -1.
            for (int i = 0; i < 8; ++i) step |= static_cast<std::uint64_t>(Item.Bytes[static_cast<std::size_t>(i)]) << (8 * i);
            exchange_->ClockStep(Item.TimeUs, static_cast<std::int64_t>(step));
            return;
        }
        case RecordKind::Gap: {
            // The first 8 bytes are the gap's start and the rest is the reason. Exactly 8 bytes is
            // accepted and gives an empty reason.
            if (Item.Bytes.size() < 8) {
                Refuse(Item, "a gap of the recording without its start");
                return;
            }
            std::uint64_t from = 0;
            for (int i = 0; i < 8; ++i) from |= static_cast<std::uint64_t>(Item.Bytes[static_cast<std::size_t>(i)]) << (8 * i);
            const std::string why(Item.Bytes.begin() + 8, Item.Bytes.end());
            ++gaps_;
            exchange_->Bus().Emit(Notice{Item.TimeUs,
                                         "The recording has a gap from " + Stamp(static_cast<std::int64_t>(from)) +
                                             " to " + Stamp(Item.TimeUs) + ": it could not be written (" +
                                             Cut255(BlankControlCharacters(why)) + ")",
                                         true, true});
            return;
        }
        case RecordKind::LogLine: {
            // An older recording's operator line, as the live panel wrote it.
            const std::string line = text();
            const std::optional<OperatorAction> action = ActionOfLine(line);
            // A line must be one that ActionOfLine knows and must also be unchanged by the
            // cleaning; a control character or too great a length refuses it.
            if (!action || line != Cut255(BlankControlCharacters(line))) {
                Refuse(Item, "a data-log line the panel cannot have written, " + shown());
                return;
            }
            // Not sent on yet: for a line at time T followed by a settings record, the action goes
            // out after those settings are applied, still stamped T.
            if (action->What == OperatorAction::Kind::ChangedParameters) {
                // Its parameter block shows the settings after it.
                parametersPending_ = true;
                parametersUs_ = Item.TimeUs;
                return;
            }
            Act(Item.TimeUs, *action);
            return;
        }
        case RecordKind::Event: {
            const std::optional<OperatorAction> action = ActionOfNotice(text());
            if (!action) {
                Refuse(Item, "an event-log notice the panel cannot have written, " + shown());
                return;
            }
            Act(Item.TimeUs, *action);
            return;
        }
        // Receive deals with these two kinds itself and does not pass them on, so there is nothing
        // to do.
        case RecordKind::Status:
        case RecordKind::Command: return;
    }
}

// A recorded time as the logs' stamps give it.
std::string TReplaySource::Stamp(std::int64_t Us) {
    TClock at;
    at.Source = [Us] { return LocalReading(Us); };
    return at.DateTimeStamp();
}

// Every skipped stretch is said once, where it is and what it cost.
void TReplaySource::ReplaySkipped(const SkippedStretch& s) {
    const auto when = [](std::int64_t us) { return Stamp(us); };
    std::string text = "Damaged recording skipped at byte " + std::to_string(s.Offset) + " (" +
                       std::to_string(s.Bytes) + " bytes";
    if (s.FromUs) text += ", after " + when(s.FromUs);
    text += s.AtEnd ? ", to the end of the file" : s.ToUs ? ", up to " + when(s.ToUs) : std::string();
    text += "): ";
    // A known pause is said first and makes the lost cycles an upper limit. Without one, a range
    // is given only when the count is a lower bound and the upper one is larger; otherwise the
    // count stands alone.
    if (s.PauseUs > 0)
        text += "at most " + std::to_string(s.LostCycles) + " cycles lost, the rest of it a pause of the recording (" +
                FmtFixed(static_cast<double>(s.PauseUs) / 1e6, 1, 1) + " s)";
    else if (s.LowerBound() && s.MostCycles > s.LostCycles)
        text += "at least " + std::to_string(s.LostCycles) + " and at most " + std::to_string(s.MostCycles) +
                " cycles lost";
    else
        text += std::to_string(s.LostCycles) + " cycles lost";
    exchange_->Bus().Emit(Notice{exchange_->UtcNow(), text, true, true});
}

}  // namespace vantorel
