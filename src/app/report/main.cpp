// vantorel-report: the precession rate from the panel's data logs and
// recordings, compared with Foucault's and Airy's, as a summary table on
// standard output and plots in a folder.
//
// Exit status: 0 done, 1 input that cannot be read or no swing to report
// on, 2 a bad command line.
#include "app/report/u_report_inputs.h"
#include "app/plots/u_plots.h"
#include "app/report/u_report_plots.h"
#include "records/u_files.h"
#include "records/u_version.h"
#include "report/u_report_summary.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimeZone>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <chrono>
#include <thread>

namespace vantorel {
namespace {

constexpr const char* Program = "vantorel-report";

// Written by length, so a NUL inside the text does not cut it short. The flush shows a bar that
// has no newline yet and keeps both streams in step when they share a terminal.
void Print(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

// A type of its own, so that main can tell a bad command line (exit status 2) from other failures
// (1).
class BadCommandLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

double Number(const QCommandLineParser& parser, const QString& name, double low, double high, bool lowIncluded,
              const std::string& what) {
    const QString text = parser.value(name);
    bool ok = false;
    const double v = text.toDouble(&ok);  // "." as separator whatever the locale
    if (!ok || !std::isfinite(v) || v > high || v < low || (!lowIncluded && v == low))
        throw BadCommandLine("--" + name.toStdString() + ": '" + text.toStdString() + "' is not " + what);
    return v;
}

// A time that does not parse is a mistake on the command line, not bad input: the ReportError is
// thrown again as BadCommandLine, so the exit status is 2.
double Time(const QCommandLineParser& parser, const QString& name, const TimeZoneRules& zone) {
    try {
        return ParseTimeOption(parser.value(name).toStdString(), zone);
    } catch (const ReportError& e) {
        throw BadCommandLine("--" + name.toStdString() + ": " + e.what());
    }
}

// The rules of a time zone over the years a data log's stamp can name
// (2000 to 2099), from the system's time-zone data.
TimeZoneRules RulesOf(const QTimeZone& zone) {
    // A year of margin at either end keeps a stamp on 1 January 2000 or 31 December 2099 inside
    // the range whatever its offset from UTC.
    const QDateTime from(QDate(1999, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to(QDate(2101, 1, 1), QTime(0, 0), QTimeZone::utc());
    std::vector<ZoneTransition> transitions;
    for (const QTimeZone::OffsetData& t : zone.transitions(from, to))
        transitions.push_back({static_cast<double>(t.atUtc.toSecsSinceEpoch()), t.offsetFromUtc});
    // The offset at the start holds until the first transition; for a zone without transitions,
    // such as UTC, it holds throughout.
    return TimeZoneRules(zone.id().toStdString(), zone.offsetFromUtc(from), std::move(transitions));
}

TimeZoneRules Zone(const QCommandLineParser& parser) {
    if (!parser.isSet("time-zone")) return RulesOf(QTimeZone::systemTimeZone());
    const QString name = parser.value("time-zone");
    const QTimeZone zone(name.toUtf8());
    if (!zone.isValid())
        throw BadCommandLine("--time-zone: '" + name.toStdString() +
                             "' is not a time zone this system knows (a name such as Europe/Berlin, or UTC)");
    return RulesOf(zone);
}

// Reading progress on standard error: a bar redrawn in place on a terminal,
// a line at every tenth otherwise.
class Progress {
public:
    explicit Progress(bool terminal) : terminal_(terminal) {}
    void operator()(std::uint64_t done, std::uint64_t total) {
        const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
        // shown_ starts at -1, and -1 / 10 is 0, so without a terminal nothing is printed below 10
        // %: 7 is silent, 10 prints, 19 is silent, 20 prints. A terminal gets a redraw for each
        // new whole percent, 0 included.
        if (terminal_ ? percent == shown_ : percent / 10 == shown_ / 10) return;
        shown_ = percent;
        Print(stderr, terminal_ ? "\r" + ProgressBar(done, total) : ProgressBar(done, total) + "\n");
    }
    // Ends the bar's line, which "\r" keeps open, so that the next message starts on a fresh one.
    // If no bar was drawn, nothing is printed.
    ~Progress() {
        if (terminal_ && shown_ >= 0) Print(stderr, "\n");
    }

private:
    bool terminal_;
    int shown_ = -1;
};

// Checks the options before it reads an input, so a typing mistake costs no long load. Returns 0
// when done and for help and version; failures leave as exceptions, which main turns into the exit
// status.
int Run(QApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads Vantorel data logs and recordings (one or many days, in any order) and\n"
        "reports the precession rate of the swing with its standard error, against\n"
        "Foucault's rate at the latitude and Airy's rate of the measured ellipse. Writes\n"
        "a summary on standard output and the plots report-angle, report-residuals,\n"
        "report-ellipse and, for more than a day, report-daily (PNG and SVG, and the\n"
        "daily rates as report-daily.csv) into the output folder. Rates are in degrees\n"
        "per hour, positive counterclockwise seen from above; times are UTC.\n"
        "After each Talk On and each gap the swings are left out until the panel's\n"
        "running average has settled (--from sets the start by hand).\n"
        "Exit status: 0 done, 1 input that cannot be read or no swing to report on,\n"
        "2 a bad command line.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"latitude", "Latitude of the pendulum in degrees, north positive (-90..90).", "DEG"});
    parser.addOption({"length", "Length of the pendulum in metres, for Airy's rate.", "M"});
    parser.addOption({"from", "Fit only swings from this time: YY-MM-DD_HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS] "
                              "in the data logs' time zone, or UTC with Z at the end.",
                      "T"});
    parser.addOption({"to", "Fit only swings up to this time (same forms as --from).", "T"});
    parser.addOption({"time-zone", "The time zone the data logs were written in, such as Europe/Berlin "
                                   "(default: this system's). Recordings keep UTC.",
                      "ZONE"});
    parser.addOption({"average", "The panel's Average % while the data logs were written, for the settling "
                                 "after Talk On (default 20; recordings say their own).",
                      "PERCENT"});
    parser.addOption({{"o", "output"}, "Folder for the plots (made when missing; default: the current folder).", "DIR"});
    parser.addPositionalArgument("FILE", "Data logs YY-MM-DD_HHMM.log and recordings YY-MM-DD_HHMM.rec written by "
                                         "the panel; - reads a data log from standard input.",
                                 "FILE...");

    // Unlike process, parse neither prints nor exits by itself: errors reach main as exceptions,
    // and help and version are answered below even when no FILE is given.
    if (!parser.parse(app.arguments())) throw BadCommandLine(parser.errorText().toStdString());
    if (parser.isSet("help")) {
        Print(stdout, parser.helpText().toStdString());
        return 0;
    }
    if (parser.isSet("version")) {
        Print(stdout, std::string(Program) + " " + app.applicationVersion().toStdString() + "\n");
        return 0;
    }

    ReportOptions options;
    if (parser.isSet("latitude"))
        options.Latitude_deg = Number(parser, "latitude", -90, 90, true, "a latitude in -90..90 degrees");
    if (parser.isSet("length"))
        options.Length_m = Number(parser, "length", 0, 1000, false, "a length above 0 and up to 1000 m");
    // Given in percent, kept as a fraction: 20 becomes 0.2.
    if (parser.isSet("average"))
        options.AverageWeight = Number(parser, "average", 0, 100, false, "a weight above 0 and up to 100 %") / 100;
    LoadOptions load;
    // Has to come before --from and --to, since a time without Z is read in this zone.
    load.Zone = Zone(parser);
    if (parser.isSet("from")) options.From = Time(parser, "from", load.Zone);
    if (parser.isSet("to")) options.To = Time(parser, "to", load.Zone);
    if (options.From && options.To && *options.From >= *options.To)
        throw BadCommandLine("--from must be before --to");
    const QStringList names = parser.positionalArguments();
    if (names.isEmpty()) throw BadCommandLine("no data log given");
    std::vector<std::string> paths;
    for (const QString& n : names) paths.push_back(QFile::encodeName(n).toStdString());
    const QString output = parser.isSet("output") ? parser.value("output") : QStringLiteral(".");

    // Declared outside the if because the progress callback holds a reference to it: it must live
    // until LoadInputs returns.
    std::optional<Progress> bar;
    std::vector<std::string> logs;
    // Only data logs count towards the bar. "-" means standard input and must not be probed as a
    // file name.
    for (const std::string& p : paths)
        if (p != "-" && !LooksLikeRecording(p)) logs.push_back(p);
    load.TotalBytes = InputBytes(logs);
    if (load.TotalBytes > ProgressThresholdBytes) {
        bar.emplace(::isatty(2) == 1);
        load.Progress = [&bar](std::uint64_t done, std::uint64_t total) { (*bar)(done, total); };
    }
    LogData data = LoadInputs(paths, std::move(load), [](const std::string& note) {
        Print(stderr, std::string(Program) + ": " + note + "\n");
    });
    // Destroying the bar ends its line before the messages below are printed.
    bar.reset();
    for (const SkippedInput& s : data.Skipped) Print(stderr, std::string(Program) + ": skipped " + s.Message + "\n");
    for (const RejectedLine& r : data.FirstRejected)
        Print(stderr, std::string(Program) + ": " + r.File + ":" + std::to_string(r.Line) + ": rejected: " + r.Reason +
                          "\n");
    // FirstRejected can hold fewer lines than were rejected; the rest are only counted. With 25
    // unreadable and 10 listed, this says "15 more lines rejected".
    if (data.UnreadableLines > static_cast<std::int64_t>(data.FirstRejected.size()))
        Print(stderr, std::string(Program) + ": " +
                          std::to_string(data.UnreadableLines - static_cast<std::int64_t>(data.FirstRejected.size())) +
                          " more lines rejected\n");

    const ReportResult result = AnalyseLogs(std::move(data), options);

    // mkpath also succeeds when the folder exists. It comes after the analysis, so a run that
    // fails earlier makes no folder.
    if (!QDir().mkpath(output))
        throw ReportError(QFile::encodeName(output).toStdString() + ": cannot make the output folder");
    // The plots come before the summary, which names them; if one cannot be written, no summary is
    // printed.
    const std::vector<std::string> plots = WriteReportPlots(result, QFile::encodeName(output).toStdString());
    std::string written;
    for (const std::string& p : plots) written += (written.empty() ? "" : " ") + p;
    Print(stdout, FormatSummary(data, result, options, {{"plots", written}}));
    return 0;
}

// Qt's notes go to standard error as usual, but for the one about a
// missing runtime folder, which a window-less run does not need.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Debug and info messages are dropped as well; warnings and worse get through. After a fatal
    // message Qt aborts once this handler returns.
    if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    Print(stderr, text.toStdString() + "\n");
}

}  // namespace
}  // namespace vantorel

// The order counts: the platform choice must be in the environment and the message handler
// installed before QApplication is constructed, because the constructor reads the one and may
// already use the other. The name and version are set before Run, which prints the version on
// request.
int main(int argc, char** argv) {
    using namespace vantorel;
    MakeStandardDescriptorsValid();
    // The report opens no window: it draws offscreen unless told otherwise,
    // so it runs where no display is (or a stale one is named).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QtMessage);
    QApplication app(argc, argv);
    // The plots' texts in the one family that the SVGs name.
    QApplication::setFont(plot::PlotFont(QApplication::font()));
    QCoreApplication::setApplicationName(Program);
    QCoreApplication::setApplicationVersion(VersionNumber);
    try {
        // The BadCommandLine handler has to stay first: the type derives from std::exception, so
        // the general handler would otherwise take it and return 1.
        return Run(app);
    } catch (const BadCommandLine& e) {
        Print(stderr, std::string(Program) + ": " + e.what() + "\nTry '" + Program + " --help'.\n");
        return 2;
    } catch (const std::exception& e) {
        Print(stderr, std::string(Program) + ": " + e.what() + "\n");
        return 1;
    }
}
