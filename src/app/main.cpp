// Vantorel: monitor and control panel for an electromagnetically driven
// Foucault pendulum.
//   vantorel                       the window
//   vantorel --replay FILE         the window, replaying a recording
//   vantorel --headless            no display: talks, logs and records
//   vantorel --headless --replay FILE --speed 0
//   vantorel [--headless] --http [ADDRESS:]PORT   with the status page and metrics
#include "app/u_main.h"
#include "panel/u_headless.h"
#include "panel/u_http.h"
#include "records/u_files.h"
#include "records/u_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QStyleFactory>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

namespace vantorel {
namespace {

// What the command line asks for: the panel's options it gives (the run's
// length, the replay, its output and pace, the status page) and the site's
// figures that override the site settings for this run.
struct CommandLine {
    bool headless = false;
    TPanelOptions options;
    std::optional<double> latitude, length;
};

// Parses the command line; exits with 0 after --help or --version and with 2
// on an error, before anything opens a window or a file.
CommandLine Parse(int argc, char* argv[]) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Monitor and control panel of an electromagnetically driven Foucault pendulum.\n"
        "The controller's address is the setting VANTOREL_ARDUINO_IP (default 127.0.0.1);\n"
        "VANTOREL_RECORDING=off switches the recording off."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Shows the version."));
    const QCommandLineOption headless(QStringLiteral("headless"),
                                      QStringLiteral("Runs without a display: talks to the controller and writes the "
                                                     "logs and the recording, until SIGTERM or --duration."));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("With --headless: stops after S seconds."),
                                      QStringLiteral("S"));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Replays the recording FILE instead of talking, sending nothing; its logs go to a folder of "
                       "their own beside it (FILE.replay, or in the user's data folder when that cannot be written). "
                       "In the window the replay is read-only: unticking Talk pauses it, ticking it goes on. "
                       "Window-less, the exit status is 0 when the whole recording was replayed into whole logs, "
                       "5 when a signal stopped it before its end, 4 when its logs could not be written whole, "
                       "3 when damaged stretches of it were skipped (each is reported)."),
        QStringLiteral("FILE"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("With --replay: the folder the replay writes its logs into."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption speed(QStringLiteral("speed"),
                                   QStringLiteral("With --replay: K times the recorded pace (default 1); 0 is as fast "
                                                  "as possible."),
                                   QStringLiteral("K"));
    const QCommandLineOption http(QStringLiteral("http"),
                                  QStringLiteral("Serves a read-only status page, its JSON (/api/status) and Prometheus "
                                                 "metrics (/metrics) at ADDRESS:PORT; a PORT alone listens on "
                                                 "127.0.0.1 only, and 0.0.0.0 or [::] on every network (said when "
                                                 "it starts). A multicast or broadcast address is refused. Off "
                                                 "unless given."),
                                  QStringLiteral("ADDRESS:PORT"));
    const QCommandLineOption latitude(
        QStringLiteral("latitude"),
        QStringLiteral("The pendulum's latitude in degrees, north positive (-90..90), for Foucault's rate in the live "
                       "precession estimate. Overrides the site settings (site.conf in the user's configuration "
                       "folder, ~/.config/vantorel) for this run."),
        QStringLiteral("DEG"));
    const QCommandLineOption length(QStringLiteral("length"),
                                    QStringLiteral("The pendulum's length in metres (above 0, up to 1000), for "
                                                   "Airy's rate of the measured ellipse. Overrides the site settings "
                                                   "for this run."),
                                    QStringLiteral("M"));
    parser.addOptions({help, version, headless, duration, replay, output, speed, http, latitude, length});
    const auto fail = [&](const QString& text) {
        std::fprintf(stderr, "vantorel: %s\nTry 'vantorel --help'.\n", text.toLocal8Bit().constData());
        std::exit(2);
    };
    if (!parser.parse(args)) fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("vantorel")).toLocal8Bit().constData(), stdout);
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::printf("vantorel %s\n", VersionNumber);
        std::exit(0);
    }
    CommandLine c;
    c.headless = parser.isSet(headless);
    bool ok = true;
    TPanelOptions& o = c.options;
    if (parser.isSet(duration)) {
        o.DurationS = parser.value(duration).toDouble(&ok);
        if (!ok || !(o.DurationS > 0)) fail(QStringLiteral("--duration takes a number of seconds above 0"));
        if (!c.headless) fail(QStringLiteral("--duration goes with --headless"));
    }
    if (parser.isSet(replay)) o.ReplayPath = parser.value(replay).toLocal8Bit().toStdString();
    if (parser.isSet(output)) {
        o.ReplayOutput = parser.value(output).toLocal8Bit().toStdString();
        if (o.ReplayOutput.empty()) fail(QStringLiteral("--output takes a folder"));
        if (o.ReplayPath.empty()) fail(QStringLiteral("--output goes with --replay"));
    }
    if (parser.isSet(speed)) {
        o.Speed = parser.value(speed).toDouble(&ok);
        if (!ok || !(o.Speed >= 0)) fail(QStringLiteral("--speed takes a number 0 or above"));
        if (o.ReplayPath.empty()) fail(QStringLiteral("--speed goes with --replay"));
    }
    if (parser.isSet(http)) {
        const QString value = parser.value(http);
        try {
            o.Http = ParseHttpEndpoint(value.toLocal8Bit().toStdString());
        } catch (const std::exception& e) {
            fail(QStringLiteral("--http: %1").arg(QString::fromLocal8Bit(e.what())));
        }
    }
    if (parser.isSet(latitude)) {
        c.latitude = ParseLatitude(parser.value(latitude).toStdString());
        if (!c.latitude)
            fail(QStringLiteral("--latitude: '%1' is not %2").arg(parser.value(latitude), QString::fromUtf8(LatitudeRange)));
    }
    if (parser.isSet(length)) {
        c.length = ParseLength(parser.value(length).toStdString());
        if (!c.length)
            fail(QStringLiteral("--length: '%1' is not %2").arg(parser.value(length), QString::fromUtf8(LengthRange)));
    }
    return c;
}

// The site settings of the user, with the command line's over them. Error:
// why the file could not be used (its settings are then the defaults).
struct SiteReading {
    SiteSettings Site;
    std::string Path;
    std::string Error;
};
SiteReading ReadSite(const CommandLine& line) {
    SiteReading r;
    try {
        r.Path = SiteSettingsPath().value_or("");
        if (!r.Path.empty()) r.Site = ReadSiteSettings(r.Path);
    } catch (const std::exception& e) {
        r.Error = std::string(e.what()) + "; the site settings are not used";
    }
    if (line.latitude) r.Site.Latitude_deg = line.latitude;
    if (line.length) r.Site.Length_m = line.length;
    return r;
}

}  // namespace
}  // namespace vantorel

int main(int argc, char* argv[]) {
    using namespace vantorel;
    // Before anything opens a file: a closed standard error must not become
    // the display connection that error reports are then written into.
    MakeStandardDescriptorsValid();
    CommandLine line = Parse(argc, argv);
    // The settings, read once at start, complete the one options value.
    TPanelOptions& options = line.options;
    if (const char* address = std::getenv(ArduinoIPVariable)) options.ControllerAddress = address;
    options.Recording = RecordingSettingOn(std::getenv(RecordingVariable));
    const SiteReading site = ReadSite(line);
    options.Site = site.Site;
    if (line.headless) {
        // Nobody would see a damaged settings file's error in time.
        if (!site.Error.empty()) {
            std::fprintf(stderr, "vantorel: %s\n", site.Error.c_str());
            return 1;
        }
        try {
            options.Folders = ChooseFolders(ProgramFolder());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vantorel: %s\n", e.what());
            return 1;
        }
        return RunHeadless(std::move(options));
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The icon of every window, dialogs too; the desktop entry the windows
    // belong to.
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("vantorel"));
    // Division by zero and invalid operations give infinities and NaNs.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::unique_ptr<TFrmMain> form;
    try {
        WindowSetup setup;
        setup.Panel = std::move(options);
        setup.SitePath = site.Path;
        setup.SiteError = site.Error;
        form.reset(CreateMainWindow(std::move(setup)));
    } catch (const std::exception& e) {
        // No program folder, another panel running from it, or the status
        // page's address taken: nothing has been written and nothing is
        // sent.
        std::fprintf(stderr, "vantorel: %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Vantorel"), QString::fromUtf8(e.what()));
        return 1;
    }
    if (const TStatusServer* server = form->StatusServer()) {
        std::fprintf(stderr, "vantorel: status page at http://%s/ (JSON at /api/status, metrics at /metrics)\n",
                     server->Listening().Text().c_str());
        if (const std::string open = OpenToEveryNetworkNotice(server->Listening()); !open.empty())
            std::fprintf(stderr, "vantorel: %s\n", open.c_str());
    }
    form->show();
    // Without a window manager (a kiosk session) nothing else gives the
    // window the keyboard: Tab, Enter and the focus frame need it.
    form->activateWindow();
    return app.exec();
}
