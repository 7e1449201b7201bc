// The program against bobsim: the real window offscreen, talking over
// loopback to the simulated controller in a process of its own, in real
// time. (The swing itself is checked against the simulator's truth on the
// core, with the simulator in the test's process: tests/core.)
#include "app_fixture.h"
#include "sim_process.h"

#include <QEventLoop>
#include <QTimer>

#include <string>
#include <vector>

using namespace vantorel;

namespace {

// The window over the real UDP link to a bobsim of the test's own.
class EndToEnd : public AppTest {
protected:
    void BeforeFormCreate() override {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", "0", "--params", dir + "/eeprom.txt"});
        setup.Panel.Port.reset();
        port = nullptr;
        setup.Panel.ControllerPort = std::to_string(sim->Port());
    }
    void TalkToSim() {
        form->CheckBox(TCheck::CbxTalk)->setChecked(true);
        form->TimerSend()->start();
    }
    std::unique_ptr<SimProcess> sim;
};

TEST_F(EndToEnd, AControllerKilledAndRestartedIsPickedUpAgain) {
    const LinkState& Link = Panel().Link();
    const int simPort = sim->Port();
    TalkToSim();
    EXPECT_TRUE(RunUntil([&] { return Link.InCount > 40; }));
    sim->Stop(SIGKILL);
    RunFor(300);  // a reply already on its way may still arrive

    const std::uint8_t outBefore = Link.OutCount;
    const std::uint8_t inAtKill = Link.InCount;
    // The program keeps sending, and nothing is decoded.
    EXPECT_TRUE(RunUntil([&] { return static_cast<std::uint8_t>(Link.OutCount - outBefore) >= 15; }));
    EXPECT_EQ(Link.InCount, inAtKill);

    sim = std::make_unique<SimProcess>(std::vector<std::string>{"--port", std::to_string(simPort), "--params",
                                                                dir + "/eeprom.txt"});
    const auto linesBefore = DataLog().size();
    // Decoding resumes and swings are logged after the restart.
    EXPECT_TRUE(RunUntil([&] {
        return static_cast<std::uint8_t>(Link.InCount - inAtKill) >= 60 && DataLog().size() > linesBefore;
    }));
    EXPECT_TRUE(errors.empty());
}

}  // namespace
