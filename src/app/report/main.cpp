// vantorel-report: the precession rate from the panel's data logs, compared
// with Foucault's and Airy's, as a summary table on standard output and
// plots in a folder.
//
// Exit status: 0 done, 1 input that cannot be read or no swing to report
// on, 2 a bad command line.
#include "u_replay.h"
#include "u_report_plots.h"
#include "u_report_summary.h"
#include "u_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr const char* Program = "vantorel-report";

void Print(std::FILE* to, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}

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

double Time(const QCommandLineParser& parser, const QString& name) {
    const QString text = parser.value(name);
    const auto t = ParseTimeArgument(text.toStdString());
    if (!t)
        throw BadCommandLine("--" + name.toStdString() + ": '" + text.toStdString() +
                             "' is not a time YY-MM-DD_HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS]");
    return *t;
}

// Reading progress on standard error: a bar redrawn in place on a terminal,
// a line at every tenth otherwise.
class Progress {
public:
    explicit Progress(bool terminal) : terminal_(terminal) {}
    void operator()(std::uint64_t done, std::uint64_t total) {
        const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
        if (terminal_ ? percent == shown_ : percent / 10 == shown_ / 10) return;
        shown_ = percent;
        Print(stderr, terminal_ ? "\r" + ProgressBar(done, total) : ProgressBar(done, total) + "\n");
    }
    ~Progress() {
        if (terminal_ && shown_ >= 0) Print(stderr, "\n");
    }

private:
    bool terminal_;
    int shown_ = -1;
};

int Run(QApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Reads Vantorel data logs (one or many days, in any order) and reports the\n"
        "precession rate of the swing with its standard error, against Foucault's rate\n"
        "at the latitude and Airy's rate of the measured ellipse. Writes a summary on\n"
        "standard output and the plots report-angle, report-residuals and report-ellipse\n"
        "(PNG and SVG) into the output folder. Rates are in degrees per hour, positive\n"
        "counterclockwise seen from above.\n"
        "Exit status: 0 done, 1 input that cannot be read or no swing to report on,\n"
        "2 a bad command line.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"latitude", "Latitude of the pendulum in degrees, north positive (-90..90).", "DEG"});
    parser.addOption({"length", "Length of the pendulum in metres, for Airy's rate.", "M"});
    parser.addOption({"from", "Fit only swings from this time: YY-MM-DD_HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS].", "T"});
    parser.addOption({"to", "Fit only swings up to this time (same forms as --from).", "T"});
    parser.addOption({{"o", "output"}, "Folder for the plots (made when missing; default: the current folder).", "DIR"});
    parser.addPositionalArgument("FILE", "Data logs YY-MM-DD_HHMM.log written by the panel.", "FILE...");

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
    if (parser.isSet("from")) options.From = Time(parser, "from");
    if (parser.isSet("to")) options.To = Time(parser, "to");
    if (options.From && options.To && *options.From >= *options.To)
        throw BadCommandLine("--from must be before --to");
    const QStringList names = parser.positionalArguments();
    if (names.isEmpty()) throw BadCommandLine("no data log given");
    // Recordings are replayed through the panel's own core into a folder of
    // the report's, and their data logs read like any other.
    std::vector<std::string> files;
    QTemporaryDir replays;
    int replayed = 0;
    for (const QString& n : names) {
        const std::string path = QFile::encodeName(n).toStdString();
        if (!n.endsWith(QStringLiteral(".rec"))) {
            files.push_back(path);
            continue;
        }
        if (!replays.isValid()) throw ReportError("cannot make a folder to replay " + path + " into");
        const std::string folder = QFile::encodeName(replays.path()).toStdString() + "/" + std::to_string(++replayed);
        const auto logs = ReplayToDataLogs(path, folder, [&path](const std::string& e) {
            Print(stderr, std::string(Program) + ": " + path + ": " + e + "\n");
        });
        files.insert(files.end(), logs.begin(), logs.end());
    }
    const QString output = parser.isSet("output") ? parser.value("output") : QStringLiteral(".");

    LoadProgress progress;
    std::optional<Progress> bar;
    if (InputBytes(files) > ProgressThresholdBytes) {
        bar.emplace(::isatty(2) == 1);
        progress = [&bar](std::uint64_t done, std::uint64_t total) { (*bar)(done, total); };
    }
    const LogData data = LoadDataLogs(files, progress);
    bar.reset();
    for (const RejectedLine& r : data.FirstRejected)
        Print(stderr, std::string(Program) + ": " + r.File + ":" + std::to_string(r.Line) + ": rejected: " + r.Reason +
                          "\n");
    if (data.UnreadableLines > static_cast<std::int64_t>(data.FirstRejected.size()))
        Print(stderr, std::string(Program) + ": " +
                          std::to_string(data.UnreadableLines - static_cast<std::int64_t>(data.FirstRejected.size())) +
                          " more lines rejected\n");

    const ReportResult result = AnalyseLogs(data, options);

    if (!QDir().mkpath(output))
        throw ReportError(QFile::encodeName(output).toStdString() + ": cannot make the output folder");
    const std::vector<std::string> plots = WriteReportPlots(result, QFile::encodeName(output).toStdString());
    std::string written;
    for (const std::string& p : plots) written += (written.empty() ? "" : " ") + p;
    Print(stdout, FormatSummary(data, result, options, {{"plots", written}}));
    return 0;
}

// Qt's notes go to standard error as usual, but for the one about a
// missing runtime folder, which a window-less run does not need.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    Print(stderr, text.toStdString() + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The report opens no window: it draws offscreen unless told otherwise,
    // so it runs where no display is (or a stale one is named).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QtMessage);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(Program);
    QCoreApplication::setApplicationVersion(VersionNumber);
    try {
        return Run(app);
    } catch (const BadCommandLine& e) {
        Print(stderr, std::string(Program) + ": " + e.what() + "\nTry '" + Program + " --help'.\n");
        return 2;
    } catch (const std::exception& e) {
        Print(stderr, std::string(Program) + ": " + e.what() + "\n");
        return 1;
    }
}
