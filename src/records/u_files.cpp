#include "u_files.h"

#include "u_errors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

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

void MakeStandardDescriptorsValid() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor: this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::string ProgramFolder() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) throw InOutError(errno, "cannot find the program's folder from /proc/self/exe");
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            if (path.empty() || path[0] != '/' || slash == std::string::npos)
                throw InOutError(ENOENT, "cannot find the program's folder: /proc/self/exe names \"" + path + "\"");
            return path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

void MakeOwnFolder(const std::string& Folder) {
    std::string name = Folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (::mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) throw InOutError(errno, "cannot make " + Folder);
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        throw InOutError(code, Folder + (code == ELOOP || code == ENOTDIR ? " is no folder of its own (a link or a file)"
                                                                          : " cannot be opened"));
    }
    ::close(fd);
}

FolderLock::FolderLock(const std::string& Folder) : fd_(-1) {
    const std::string path = Folder + LockFileName;
    FileDescriptor fd(OpenRegularFile(path, O_RDWR | O_CREAT));
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) throw InOutError(errno, "cannot lock " + path);
        char text[32] = {};
        const ssize_t n = ::pread(fd.Get(), text, sizeof text - 1, 0);
        std::string pid = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        throw FolderInUse("Another Vantorel" + (pid.empty() ? std::string() : " (process " + pid + ")") +
                          " is running from " + Folder +
                          ": only one may talk to the controller and write these logs. Close it first.");
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.Get(), 0) != 0 || ::pwrite(fd.Get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        throw InOutError(errno, "cannot write " + path);
    fd_ = fd.Release();
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}
