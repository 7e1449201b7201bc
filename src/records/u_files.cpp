#include "u_files.h"

#include "u_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int OpenRegularFile(const std::string& Path, int Flags) {
    // Non-blocking, so that opening a FIFO returns at once.
    const int fd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) throw InOutError(errno, "cannot open " + Path);
    FileDescriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw InOutError(errno, "cannot open " + Path);
    if (S_ISDIR(st.st_mode)) throw InOutError(EISDIR, "cannot open " + Path);
    if (!S_ISREG(st.st_mode)) throw InOutError(EINVAL, "cannot open " + Path + ": not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw InOutError(errno, "cannot open " + Path);
    return guard.Release();
}

FileHead ReadFileHead(const std::string& Path, std::size_t Limit) {
    FileDescriptor fd(OpenRegularFile(Path, O_RDONLY));
    FileHead head;
    head.Text.resize(Limit + 1);
    std::size_t got = 0;
    while (got < Limit + 1) {
        const ssize_t n = ::read(fd.Get(), head.Text.data() + got, Limit + 1 - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw InOutError(errno, "cannot read " + Path);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.Truncated = got > Limit;
    head.Text.resize(head.Truncated ? Limit : got);
    fd.Close(Path);
    return head;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void FileDescriptor::Close(const std::string& Path) {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) throw InOutError(errno, "cannot close " + Path);
}
