/*
 * Sorts the given paths into recordings and data logs, feeds both to one loader and returns what
 * it gathered. LoadInputs asks LooksLikeRecording about each path but "-", replays the recordings
 * through ReadRecording, then hands over the data logs in one call. A recording is registered with
 * the loader at its first swing or operator line, and its later records carry that index. One
 * refused with a ReportError is skipped, and the others are still read.
 */
#include "app/report/u_report_inputs.h"

#include "records/u_errors.h"
#include "records/u_recording.h"
#include "panel/u_panel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vantorel {
namespace {

// An error of the panel's core about Path, without its "I/O error N
// (...): " head, naming the file once.
std::string Plain(const std::exception& e, const std::string& path) {
    std::string what = e.what();
    if (dynamic_cast<const InOutError*>(&e)) {
        // Cuts up to the first "): ", three characters long. If the remainder is "/d/a.rec not
        // found", the test below makes it "/d/a.rec: not found" instead of naming the path twice.
        const auto head = what.find("): ");
        if (head != std::string::npos) what = what.substr(head + 3);
    }
    if (what.rfind(path + " ", 0) == 0) return path + ":" + what.substr(path.size());
    return path + ": " + what;
}

void ReadRecording(LogLoader& loader, const std::string& path, const std::function<void(const std::string&)>& note) {
    // Refused before the replay opens it: what never ends, and what holds
    // nothing.
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0) throw ReportError(path + ": cannot open: " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw ReportError(path + ": is a folder, not a recording");
    if (!S_ISREG(st.st_mode)) throw ReportError(path + ": is not a regular file, not a recording");
    if (st.st_size == 0) throw ReportError(path + ": is empty: no recording in it (written on a full disk?)");
    int input = -1;
    std::int64_t swings = 0;
    try {
        ReplaySwings(
            path,
            [&](const SwingRecord& s) {
                if (input < 0) input = loader.BeginRecording(path);
                ++swings;
                loader.AddSwing(input, RecordedSwing{s.UtcUs, s.Status, s.TPassCenter, s.TPassCenterDiff,
                                                     s.AmplitudeFromRim_mm, s.EllipseShortAxis_mm,
                                                     s.PrecessionAngle_Degrees, s.AvFactor});
            },
            [&](std::int64_t utcUs, const std::string& line) {
                if (input < 0) input = loader.BeginRecording(path);
                loader.AddOperatorLine(input, static_cast<double>(utcUs) / 1e6, line);
            },
            [&](const std::string& message) { note(path + ": " + message); });
    } catch (const std::exception& e) {
        // Nothing has reached the loader yet, so the whole file can still be refused.
        if (input < 0) throw ReportError(Plain(e, path));
        // What came before the failure is whole: it stays, and the rest is
        // said to be missing.
        note(Plain(e, path) + " (after " + std::to_string(swings) + " swings, which are used)");
    }
    // A replay that ended well without a swing or a line still counts as an input that was read.
    if (input < 0) input = loader.BeginRecording(path);
}

}  // namespace

bool LooksLikeRecording(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".rec") == 0) return true;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    char head[sizeof RecordingMagic - 1] = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Only a regular file is read, so no bytes are taken from a pipe that the log reader may want.
    // A file shorter than the mark fails the length test.
    const bool mark = regular && ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head) &&
                      std::memcmp(head, RecordingMagic, sizeof head) == 0;
    ::close(fd);
    return mark;
}

LogData LoadInputs(const std::vector<std::string>& paths, LoadOptions options,
                   const std::function<void(const std::string&)>& note) {
    std::vector<std::string> logs;
    std::vector<bool> recording(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Decided once and kept, so that both passes over the paths agree even if a file changes
        // meanwhile.
        recording[i] = paths[i] != "-" && LooksLikeRecording(paths[i]);
        if (!recording[i]) logs.push_back(paths[i]);
    }
    if (options.TotalBytes == 0) options.TotalBytes = InputBytes(logs);
    // The recordings first: the data logs then set aside their room at once.
    LogLoader loader(std::move(options));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!recording[i]) continue;
        try {
            ReadRecording(loader, paths[i], note);
        } catch (const ReportError& e) {
            loader.Skip(paths[i], e.what());
        }
    }
    loader.ReadDataLogs(logs);
    // Gets the paths in the order given, although the recordings were read first.
    LogData data = loader.Finish(paths);
    NeedSomeInput(data);
    return data;
}

}  // namespace vantorel
