// The two log files: the data log (one line per swing, in the working
// directory) and the event log (notices, in the program's folder). Every line
// is appended whole to the file its path names when it is written.
#pragma once

#include "records/u_timestrings.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vantorel {

struct LogFiles {
    std::string LogFileName;       // data log path, empty until the first pair
    std::string EventLogFileName;  // event log path
    std::string LogStr;            // entry last composed for the data log or memo
};

inline constexpr const char* ColumnHeader =
    "**  Stat    TPCenter    TDiff  APC     TPRim1  APR1   TPRim2   APR2   ARim   Short   Angle";

// Appends Line and a line feed to the file at Path (created when missing);
// raises InOutError with the system's error code.
void AppendLine(const std::string& Path, std::string_view Line);

// Appends lines as AppendLine does, keeping the file open from one line to
// the next while its path still names it: before each line the path is
// looked up (never through a link), and the file is opened anew when the
// path names another file or none, or the file's type, mode or owner
// changed. So a log deleted, moved away or replaced while the program runs
// is made again at its next line, and one made unwritable fails at its next
// line, as when every line opens the file; a line costs two system calls,
// not seven.
class TLineAppender {
public:
    TLineAppender() = default;
    ~TLineAppender() { LetGo(); }
    TLineAppender(const TLineAppender&) = delete;
    TLineAppender& operator=(const TLineAppender&) = delete;

    // Appends Line and a line feed to the file at Path (created when
    // missing); raises InOutError with the system's error code. A line is
    // in the file whole or not at all.
    void Append(const std::string& Path, std::string_view Line);
    // Appends Lines, whole lines each ending in a line feed, with one look-up
    // and one write: all of them are in the file, or none.
    void AppendLines(const std::string& Path, std::string_view Lines);
    // Closes the file kept open, if any.
    void LetGo();

private:
    int fd_ = -1;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mode_t mode_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A stamped line in the data log: the stamp, then the text cut to 255.
void AddToLog(const LogFiles& Logs, const TClock& Clock, std::string_view LogString);
// A stamped notice in the event log: the stamp, ": ", the message cut to 255.
void AddToEventLog(const LogFiles& Logs, const TClock& Clock, std::string_view EventMessage);

}  // namespace vantorel
