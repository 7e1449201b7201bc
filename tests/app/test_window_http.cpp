// The window with --http: the status page's server runs beside it, fed after
// every cycle of the window's timer; an address it cannot have ends start-up
// with an error naming it.
#include "app_fixture.h"
#include "panel/u_http.h"
#include "support/http_client.h"

#include <cerrno>

using namespace vantorel;

namespace {

class WindowWithStatusPage : public AppTest {
protected:
    // Port 0 lets the system pick a free port, so the tests never depend on a fixed one being
    // free; the number actually bound is read back through Listening().
    void BeforeFormCreate() override { setup.Panel.Http = HttpEndpoint{"127.0.0.1", 0}; }
    HttpReply Get(const std::string& path) {
        return HttpRequest("127.0.0.1", form->StatusServer()->Listening().Port, "GET", path);
    }
};

TEST_F(WindowWithStatusPage, ServesWhatTheWindowShowsAfterEachCycle) {
    // Fatal on purpose: the lines below and Get() dereference this pointer.
    ASSERT_NE(form->StatusServer(), nullptr);
    EXPECT_NE(form->StatusServer()->Listening().Port, 0);
    EXPECT_NE(Get("/api/status").Body.find("\"state\":\"off\""), std::string::npos) << "published at start-up";

    form->CheckBox(TCheck::CbxTalk)->setChecked(true);
    StatusDatagram d = StatusDatagram::At(StatusBit::HaveSync, 20000, 0, 0);
    d.Amplitude = 217;
    Tick({d});
    const std::string json = Get("/api/status").Body;
    EXPECT_NE(json.find("\"state\":\"answering\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"amplitude_mm\":217"), std::string::npos) << json;
    EXPECT_NE(json.find("\"notice\":\"Talk On\""), std::string::npos) << json;
    EXPECT_EQ(Text(form->Box(TBox::TbxAmplitudeFromRim_mm)), "217") << "the window shows the same";
    // The metric is in metres, so 217 mm reads 217 / 1000 = 0.217. The newlines on both sides pin
    // the whole line, so a longer name or value cannot match.
    EXPECT_NE(Get("/metrics").Body.find("\nvantorel_amplitude_meters 0.217\n"), std::string::npos);
    EXPECT_EQ(HttpRequest("127.0.0.1", form->StatusServer()->Listening().Port, "POST", "/").Status, 405);
}

TEST_F(WindowWithStatusPage, AnAddressInUseEndsStartUpNamingIt) {
    const std::uint16_t taken = form->StatusServer()->Listening().Port;
    // A folder of its own, so the emptiness check at the end sees only what the second window
    // wrote.
    TempDir other("other");
    WindowSetup s;
    s.Panel.Folders.ExeDir = other.Path() + "/";
    s.Panel.Folders.DataDir = other.Path() + "/";
    s.ErrorSink = [this](const std::string& text) { errors.push_back(text); };
    s.Panel.ControllerAddress = "127.0.0.1";
    s.Panel.Port = std::make_unique<TMemoryPort>();
    // The fixture's window still listens on this port, so the second bind has to fail.
    s.Panel.Http = HttpEndpoint{"127.0.0.1", taken};
    TFrmMain second(std::move(s));
    try {
        second.FormCreate();
        // FAIL() records the failure and returns; it throws nothing that the handler below could
        // swallow.
        FAIL() << "a second server on the same port";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), EADDRINUSE);
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(taken)), std::string::npos) << e.what();
    }
    // Start-up has to fail before it creates any file in either folder, since both point here.
    EXPECT_TRUE(std::filesystem::is_empty(other.Path())) << "nothing written";
    EXPECT_EQ(Get("/metrics").Status, 200) << "the first window's server goes on";
}

}  // namespace
