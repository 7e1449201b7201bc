#include "u_logging.h"

#include "u_errors.h"
#include "u_numstrings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void AppendLine(const std::string& Path, std::string_view Line) {
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw InOutError(errno, "cannot open " + Path);
    std::string text(Line);
    text += '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            throw InOutError(code, "cannot write " + Path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw InOutError(errno, "cannot close " + Path);
}

void AddToLog(const LogFiles& Logs, const TClock& Clock, std::string_view LogString) {
    AppendLine(Logs.LogFileName, Clock.DateTimeStamp() + Cut255(LogString));
}

void AddToEventLog(const LogFiles& Logs, const TClock& Clock, std::string_view EventMessage) {
    AppendLine(Logs.EventLogFileName, Clock.DateTimeStamp() + ": " + Cut255(EventMessage));
}
