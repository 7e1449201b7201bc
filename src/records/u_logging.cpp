#include "records/u_logging.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantorel {

void AppendLine(const std::string& Path, std::string_view Line) {
    FileDescriptor fd(OpenRegularFile(Path, O_WRONLY | O_APPEND | O_CREAT));
    std::string text(Line);
    text += '\n';
    // A line is in the file whole or not at all: a write that fails part way
    // (a full disk) is cut back to where the line began.
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0) throw InOutError(errno, "cannot write " + Path);
    try {
        WriteAll(fd.Get(), text, Path);
    } catch (const WriteFailure& e) {
        if (e.Written() > 0) (void)::ftruncate(fd.Get(), before.st_size);
        throw;
    }
    fd.Close(Path);
}

void AddToLog(const LogFiles& Logs, const TClock& Clock, std::string_view LogString) {
    AppendLine(Logs.LogFileName, Clock.DateTimeStamp() + Cut255(LogString));
}

void AddToEventLog(const LogFiles& Logs, const TClock& Clock, std::string_view EventMessage) {
    AppendLine(Logs.EventLogFileName, Clock.DateTimeStamp() + ": " + Cut255(EventMessage));
}

}  // namespace vantorel
