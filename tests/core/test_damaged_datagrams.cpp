// Only a whole status datagram is decoded: 31 bytes whose first byte is 30.
// Any other datagram from the controller (shorter, longer, empty, or of a
// status's length with another first byte) is counted as damaged, decoded
// from nothing (neither its own bytes nor what an earlier receive left), is
// no reply, and the event log says so once per run of them. A recording
// keeps such datagrams as they came and its replay takes them the same way.
#include "core_fixture.h"

#include <algorithm>

using namespace vantorel;

namespace {

// A datagram from the controller that is not a status datagram.
struct Damaged {
    const char* What;
    std::vector<std::uint8_t> Bytes;
    const char* Said;  // the event log's notice when it begins a run
};

// A status of other figures than the one decoded before it, for the damaged
// datagrams to be made of: whatever of them were decoded would show.
StatusDatagram Other() {
    StatusDatagram d = StatusDatagram::At(StatusBit::GeneralError | StatusBit::MissedCenter, 999, 50, -50);
    d.Firmware = 99;
    d.Amplitude = 999;
    d.Battery_mV = 9999;
    return d;
}

std::vector<Damaged> DamagedDatagrams() {
    std::vector<std::uint8_t> five = Other().Bytes();
    five.resize(5);
    std::vector<std::uint8_t> longer = Other().Bytes();
    longer.resize(200, 30);
    std::vector<std::uint8_t> thirtyTwo = Other().Bytes();
    thirtyTwo.push_back(0);
    std::vector<std::uint8_t> otherFirst = Other().Bytes();
    otherFirst[0] = 12;
    return {
        {"one byte, 30", {30}, "Damaged datagram from the controller (1 byte, first byte 30; a status has 31 bytes, "
                               "first byte 30): not decoded"},
        {"five bytes", five, "Damaged datagram from the controller (5 bytes, first byte 30; a status has 31 bytes, "
                             "first byte 30): not decoded"},
        {"200 bytes", longer, "Damaged datagram from the controller (more than 31 bytes, first byte 30; a status has "
                              "31 bytes, first byte 30): not decoded"},
        {"32 bytes", thirtyTwo, "Damaged datagram from the controller (more than 31 bytes, first byte 30; a status "
                                "has 31 bytes, first byte 30): not decoded"},
        {"31 bytes, first byte 12", otherFirst, "Damaged datagram from the controller (31 bytes, first byte 12; a "
                                                "status has 31 bytes, first byte 30): not decoded"},
        {"empty", {}, "Damaged datagram from the controller (empty; a status has 31 bytes, first byte 30): not "
                      "decoded"},
    };
}

class DamagedRun : public CoreRun {
protected:
    void SetUp() override {
        CoreRun::SetUp();
        Talk();
        good.Firmware = 107;
        good.Amplitude = 231;
        good.Battery_mV = 12600;
        Cycle({good});
        ASSERT_EQ(panel->Counters().StatusDatagrams, 1u);
    }
    void Deliver(const std::vector<std::uint8_t>& bytes) {
        port->Deliver(bytes);
        Cycle();
    }
    int Said(const std::string& notice) const {
        const auto events = Entries(EventLog(), true);
        return static_cast<int>(std::count(events.begin(), events.end(), notice));
    }

    StatusDatagram good = StatusDatagram::At(StatusBit::HaveSync, 20000, 0, 0);
};

TEST_F(DamagedRun, AreCountedNeverDecodedAndSaidOncePerRun) {
    const std::vector<Damaged> damaged = DamagedDatagrams();
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        const Damaged& d = damaged[i];
        SCOPED_TRACE(d.What);
        const PanelCounters before = panel->Counters();
        const std::uint8_t inCount = panel->Link().InCount;
        Deliver(d.Bytes);
        // Nothing of it is decoded, nor of the buffer an earlier receive
        // filled: the controller's figures are the good status's.
        const ControllerStatus& c = panel->Controller();
        EXPECT_EQ(c.FirmwareVersionNumber, 107);
        EXPECT_EQ(c.Status, StatusBit::HaveSync);
        EXPECT_EQ(c.AmplitudeFromRim_mm, 231);
        EXPECT_EQ(c.BatteryVoltage_mV, 12600);
        EXPECT_EQ(Box(TBox::TbxFirmwareVersion), "   107");
        EXPECT_EQ(panel->Link().InCount, inCount);
        EXPECT_EQ(panel->Counters().StatusDatagrams, before.StatusDatagrams);
        EXPECT_EQ(panel->Counters().MissedCenter, before.MissedCenter) << "no missed pass of a damaged datagram";
        EXPECT_EQ(panel->Counters().OtherDatagrams, before.OtherDatagrams + 1);
        // A run of them: said when it begins, only counted after.
        EXPECT_EQ(Said(d.Said), i == 0 ? 1 : 0);
    }
    EXPECT_EQ(Said(damaged[0].Said), 1);
    EXPECT_EQ(std::count(view.Memo.begin(), view.Memo.end(), damaged[0].Said), 1) << "and in the memo";

    // A status ends the run; the next damaged one is said again.
    Cycle({good});
    EXPECT_EQ(panel->Counters().StatusDatagrams, 2u);
    Deliver(damaged[2].Bytes);
    Deliver(damaged[2].Bytes);
    EXPECT_EQ(Said(damaged[2].Said), 1);
    Cycle({good});
    Deliver(damaged[2].Bytes);
    EXPECT_EQ(Said(damaged[2].Said), 2);
    EXPECT_EQ(panel->Counters().OtherDatagrams, damaged.size() + 3);
}

TEST_F(DamagedRun, AreNoReplyAndNewLogsSayARunAgain) {
    // Only damaged datagrams for a second: the controller is silent.
    for (int i = 0; i < SilentAfterCycles; ++i) Deliver({30});
    EXPECT_TRUE(panel->Link().ControllerSilent);
    EXPECT_EQ(Said("No reply from controller"), 1);
    EXPECT_EQ(Said(DamagedDatagrams()[0].Said), 1);

    // A new pair of logs (a minute later, so of another name) starts the
    // saying afresh, within the same run.
    const std::string first = EventLogPath();
    Advance(60000);
    panel->ButtNewFileNameClick();
    ASSERT_NE(EventLogPath(), first);
    Deliver({30});
    Deliver({30});
    EXPECT_EQ(Said(DamagedDatagrams()[0].Said), 1) << "in the new event log";
    Cycle({good});
    EXPECT_FALSE(panel->Link().ControllerSilent);
}

// The recording keeps the damaged datagrams as they came (a longer one as
// its first 32 bytes, enough to show it is longer) and a replay takes them
// as the live run did: the same counts, the same figures, the same notices.
TEST_F(DamagedRun, AReplayOfTheirRecordingTakesThemTheSameWay) {
    for (const Damaged& d : DamagedDatagrams()) {
        Deliver(d.Bytes);
        Cycle({good});
    }
    Talk(false);
    const PanelCounters live = panel->Counters();
    const std::string recording = panel->Logs().LogFileName.substr(0, panel->Logs().LogFileName.size() - 4) + ".rec";
    const auto from = [](std::vector<std::string> e) {
        return std::vector<std::string>(std::find(e.begin(), e.end(), "Talk On"), e.end());
    };
    const auto liveEvents = from(Entries(EventLog(), true));

    TMemoryView replayView;
    TPanelOptions o;
    o.View = &replayView;
    o.ReplayPath = recording;
    TPanel replay(std::move(o));
    replay.FormCreate();
    for (int cycles = 0; !replay.Replay().Finished && cycles < 1000; ++cycles) replay.TimerSendTimer();
    ASSERT_TRUE(replay.Replay().Finished);
    EXPECT_EQ(replay.Counters().StatusDatagrams, live.StatusDatagrams);
    EXPECT_EQ(replay.Counters().OtherDatagrams, live.OtherDatagrams);
    EXPECT_EQ(replay.Controller().FirmwareVersionNumber, 107);
    auto replayed = from(Entries(FileLines(replay.Logs().EventLogFileName), true));
    ASSERT_FALSE(replayed.empty());
    replayed.pop_back();  // the end of the recording
    EXPECT_EQ(replayed, liveEvents);
    for (const Damaged& d : DamagedDatagrams())
        EXPECT_GE(std::count(replayed.begin(), replayed.end(), d.Said), 1) << d.What;
}

}  // namespace
