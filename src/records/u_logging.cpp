#include "records/u_logging.h"

#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_numstrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantorel {

namespace {

// Writes Text (whole lines) at the end of the open file, whole or not at
// all: a write that fails part way (a full disk) is cut back to SizeBefore,
// where the text began.
void WriteWhole(int Fd, std::string_view Text, off_t SizeBefore, const std::string& Path) {
    try {
        WriteAll(Fd, Text, Path);
    } catch (const WriteFailure& e) {
        if (e.Written() > 0) (void)::ftruncate(Fd, SizeBefore);
        throw;
    }
}

// A line as a file holds it.
std::string LineOf(std::string_view Line) {
    std::string text(Line);
    text += '\n';
    return text;
}

}  // namespace

void AppendLine(const std::string& Path, std::string_view Line) {
    FileDescriptor fd(OpenRegularFile(Path, O_WRONLY | O_APPEND | O_CREAT));
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0) throw InOutError(errno, "cannot write " + Path);
    WriteWhole(fd.Get(), LineOf(Line), before.st_size, Path);
    fd.Close(Path);
}

void TLineAppender::LetGo() {
    if (fd_ < 0) return;
    ::close(fd_);  // nothing of it is lost: every line was written whole before
    fd_ = -1;
    path_.clear();
}

void TLineAppender::Append(const std::string& Path, std::string_view Line) { AppendLines(Path, LineOf(Line)); }

void TLineAppender::AppendLines(const std::string& Path, std::string_view Lines) {
    struct stat st {};
    const bool same = fd_ >= 0 && path_ == Path && ::lstat(Path.c_str(), &st) == 0 && st.st_dev == dev_ &&
                      st.st_ino == ino_ && st.st_mode == mode_ && st.st_uid == uid_ && st.st_gid == gid_;
    if (!same) {
        LetGo();
        FileDescriptor fd(OpenRegularFile(Path, O_WRONLY | O_APPEND | O_CREAT));
        if (::fstat(fd.Get(), &st) != 0) throw InOutError(errno, "cannot write " + Path);
        fd_ = fd.Release();
        path_ = Path;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        mode_ = st.st_mode;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
    }
    // The lines begin at the size the look-up or the open gave. A failed
    // write lets the file go: the next line opens it anew.
    try {
        WriteWhole(fd_, Lines, st.st_size, Path);
    } catch (...) {
        LetGo();
        throw;
    }
}

void AddToLog(const LogFiles& Logs, const TClock& Clock, std::string_view LogString) {
    AppendLine(Logs.LogFileName, Clock.DateTimeStamp() + Cut255(LogString));
}

void AddToEventLog(const LogFiles& Logs, const TClock& Clock, std::string_view EventMessage) {
    AppendLine(Logs.EventLogFileName, Clock.DateTimeStamp() + ": " + Cut255(EventMessage));
}

}  // namespace vantorel
