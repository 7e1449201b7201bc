// The program against bobsim: the real window offscreen, talking over
// loopback to the simulated controller for a few minutes of swinging with an
// exaggerated Earth rate, checked against the simulator's truth file.
#include "app_fixture.h"
#include "sim_process.h"

#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

struct Truth {
    double t, angle, longAxis, shortAxis, amplitude;
    bool marked;
};

std::vector<Truth> ReadTruth(const std::string& path) {
    std::vector<Truth> out;
    for (const auto& line : FileLines(path)) {
        if (line.empty() || line[0] == '#') continue;
        Truth t{};
        int marked = 0;
        std::istringstream in(line);
        in >> t.t >> t.angle >> t.longAxis >> t.shortAxis >> t.amplitude >> marked;
        t.marked = marked != 0;
        out.push_back(t);
    }
    return out;
}

// What the panel showed at the centre pass opening a marked half swing.
struct Seen {
    double t, angle, short_mm;
    std::uint16_t amplitude;
};

double AngleDifference(double a, double b) { return std::remainder(a - b, 360.0); }

class EndToEnd : public AppTest {
protected:
    void TalkTo(const SimProcess& sim) {
        Link.ArduinoIP = "127.0.0.1";
        Link.ArduinoPort = std::to_string(sim.Port());
        form->CbxTalk->setChecked(true);
        form->TimerSend->start();
    }
};

TEST_F(EndToEnd, TheSwingSeenByThePanelMatchesTheTruth) {
    // Earth turned 20 times faster: about 0.06 degrees a second at 48 degrees
    // north, 7 degrees over the run, while the leaky average (20 % a swing)
    // lags the turning angle by about 1 degree.
    const std::string truthPath = dir + "/truth.txt";
    SimProcess sim({"--port", "0", "--earth-rate-scale", "20", "--latitude", "48", "--ellipse", "15",
                    "--initial-angle", "30", "--truth", truthPath, "--params", dir + "/eeprom.txt"});
    std::vector<Seen> seen;
    std::vector<double> missedAt;
    QObject::connect(form->TimerSend, &QTimer::timeout, form, [&] {
        if (Controller.Status & (0x0002 | 0x0020 | 0x0080)) missedAt.push_back(sim.SecondsRunning());
        if (Controller.SeenCenter && Controller.HalfSwing)
            seen.push_back({sim.SecondsRunning(), Swing.PrecessionAngle_Degrees, Swing.EllipseShortAxis_mm,
                            Controller.AmplitudeFromRim_mm});
    });
    TalkTo(sim);
    constexpr double runSeconds = 110, settledAfter = 40;
    RunFor(static_cast<int>(runSeconds * 1000));
    form->TimerSend->stop();
    sim.Stop();
    EXPECT_TRUE(errors.empty()) << errors.front();

    const auto truth = ReadTruth(truthPath);
    ASSERT_GT(static_cast<double>(truth.size()), runSeconds / 2.006 - 4);  // one line per half swing
    std::vector<Truth> marked;
    for (const auto& t : truth)
        if (t.marked) marked.push_back(t);

    // One data-log line per full swing.
    const auto data = Entries(DataLog(), false);
    int dataLines = 0;
    for (const auto& e : data)
        if (e.rfind(" *", 0) == 0) ++dataLines;
    EXPECT_EQ(static_cast<std::size_t>(dataLines), seen.size());
    const double fullSwings = runSeconds / (2 * 2.006);
    EXPECT_NEAR(dataLines, fullSwings, 3.0);

    // No missed pass once the controller has synchronised (its first half
    // swings may miss the rim windows while it finds the swing).
    const auto events = Entries(EventLog(), true);
    int missedNotices = 0;
    for (const auto& e : events)
        if (e == "Center Pass Missed" || e == "Missed Rim_1" || e == "Missed Rim_2") ++missedNotices;
    EXPECT_EQ(static_cast<std::size_t>(missedNotices), missedAt.size());
    for (double t : missedAt) EXPECT_LT(t, 15.0) << "a missed pass in steady state";

    // The talk lines and the parameter block.
    ASSERT_GE(events.size(), 16u);
    EXPECT_EQ(events[0], "** v 2023-09-04");
    EXPECT_EQ(events[1], "Changed Settings");
    EXPECT_EQ(events[13], std::string(40, '*'));
    EXPECT_NE(std::find(events.begin(), events.end(), "Talk On"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ClearCompass Click"), events.end());

    // Precession angle, short axis and amplitude against the truth of the
    // preceding marked half swing.
    int compared = 0;
    double worstAngle = 0;
    for (const auto& s : seen) {
        if (s.t < settledAfter) continue;
        const Truth* last = nullptr;
        for (const auto& m : marked)
            if (m.t <= s.t) last = &m;
        ASSERT_NE(last, nullptr);
        ++compared;
        const double angleError = AngleDifference(s.angle, last->angle);
        worstAngle = std::max(worstAngle, std::abs(angleError));
        EXPECT_LT(std::abs(angleError), 3.0) << "at " << s.t << " s: panel " << s.angle << ", truth " << last->angle;

        // The short axis: the panel takes the centre-pass point from the
        // first status datagram after the pass, up to one 100 ms cycle late,
        // while the bob runs along the long axis at up to A*pi/H. Its figure
        // is the distance of that (averaged) point, so it lies between the
        // true offset and the offset combined with that run; one 8-bit count
        // of a Hall sensor is about 3 mm on top.
        const double halfPeriod = 2.006;
        const double run = last->amplitude * std::numbers::pi / halfPeriod * 0.1;
        const double quantum = 4.0;
        EXPECT_EQ(std::signbit(s.short_mm), std::signbit(last->shortAxis))
            << "at " << s.t << " s: panel " << s.short_mm << " mm, truth " << last->shortAxis << " mm";
        EXPECT_GE(std::abs(s.short_mm), std::abs(last->shortAxis) - quantum);
        EXPECT_LE(std::abs(s.short_mm), std::hypot(last->shortAxis, run) + quantum);

        EXPECT_NEAR(s.amplitude, 230, 12) << "at " << s.t << " s";
        EXPECT_NEAR(last->amplitude, 230, 12);
    }
    EXPECT_GT(compared, 12);
    // The swing did turn, and the panel followed it.
    EXPECT_GT(std::abs(AngleDifference(marked.back().angle, marked.front().angle)), 4.0);
    std::printf("end-to-end: %d data lines, %zu truth half swings, worst angle error %.2f deg over %d swings\n",
                dataLines, truth.size(), worstAngle, compared);
}

TEST_F(EndToEnd, AControllerKilledAndRestartedIsPickedUpAgain) {
    auto sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", "0", "--params", dir + "/eeprom.txt"});
    const int port = sim->Port();
    TalkTo(*sim);
    EXPECT_TRUE(RunUntil([&] { return Link.InCount > 40; }));
    sim->Stop(SIGKILL);
    RunFor(300);  // a reply already on its way may still arrive

    const std::uint8_t outBefore = Link.OutCount;
    const std::uint8_t inAtKill = Link.InCount;
    // The program keeps sending, and nothing is decoded.
    EXPECT_TRUE(RunUntil([&] { return static_cast<std::uint8_t>(Link.OutCount - outBefore) >= 15; }));
    EXPECT_EQ(Link.InCount, inAtKill);

    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", std::to_string(port), "--params",
                                                                dir + "/eeprom.txt"});
    const auto linesBefore = DataLog().size();
    // Decoding resumes and swings are logged after the restart.
    EXPECT_TRUE(RunUntil([&] {
        return static_cast<std::uint8_t>(Link.InCount - inAtKill) >= 60 && DataLog().size() > linesBefore;
    }));
    EXPECT_TRUE(errors.empty());
}

}  // namespace
