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

void TLineAppender::LetGo() {
    if (fd_ < 0) return;
    ::close(fd_);  // nothing of it is lost: every line was written whole before
    fd_ = -1;
    path_.clear();
}

void TLineAppender::Append(const std::string& Path, std::string_view Line) {
    std::string text(Line);
    text += '\n';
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
    // A write that fails part way (a full disk) is cut back to where the
    // line began (the size the look-up or the open gave), and the file is
    // let go: the next line opens it anew.
    try {
        WriteAll(fd_, text, Path);
    } catch (const WriteFailure& e) {
        if (e.Written() > 0) (void)::ftruncate(fd_, st.st_size);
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
