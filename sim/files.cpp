#include "bobsim/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace bobsim {
namespace {

std::string NotRegular(const std::string& path) { return path + " is not a regular file"; }

std::string Failure(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// After open() failed with err: the clearer message when the path exists but
// is not a regular file (a FIFO without a reader gives ENXIO, a directory
// EISDIR), otherwise the system's reason.
std::string OpenFailure(const std::string& path, int err) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NotRegular(path);
    return Failure("cannot open", path, err);
}

}  // namespace

ReadStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return ReadStatus::Missing;
        error = OpenFailure(path, errno);
        return ReadStatus::Failed;
    }
    struct stat st {};
    ReadStatus result = ReadStatus::Ok;
    std::string tooLarge = path + " is larger than " + std::to_string(maxBytes) + " bytes";
    if (::fstat(fd, &st) != 0) {
        error = Failure("cannot read", path, errno);
        result = ReadStatus::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        error = NotRegular(path);
        result = ReadStatus::Failed;
    } else if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        error = tooLarge;
        result = ReadStatus::Failed;
    } else {
        // The size may change under us (or be reported as 0, as in /proc):
        // read at most one byte past the limit to tell.
        std::string buf(maxBytes + 1, '\0');
        std::size_t got = 0;
        while (got < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = Failure("cannot read", path, errno);
                result = ReadStatus::Failed;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (result == ReadStatus::Ok && got > maxBytes) {
            error = tooLarge;
            result = ReadStatus::Failed;
        }
        if (result == ReadStatus::Ok) {
            buf.resize(got);
            text = std::move(buf);
        }
    }
    ::close(fd);
    return result;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // No O_TRUNC: the file is emptied only once it is known to be a regular
    // file. O_NONBLOCK: a FIFO without a reader fails at once (ENXIO).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = OpenFailure(path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = Failure("cannot open", path, errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = NotRegular(path);
        ::close(fd);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        error = Failure("cannot empty", path, errno);
        ::close(fd);
        return false;
    }
    // Back to ordinary blocking writes (it makes no difference for a regular
    // file, but says what is meant).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    return true;
}

bool OutputFile::Write(std::string_view data, std::string& error) {
    if (fd_ < 0) {
        error = "cannot write " + path_ + ": the file is not open";
        return false;
    }
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = Failure("cannot write", path_, n < 0 ? errno : EIO);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool OutputFile::Close(std::string& error) {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    // close() is not retried on EINTR: on Linux the descriptor is gone anyway.
    if (::close(fd) != 0) {
        error = Failure("cannot close", path_, errno);
        return false;
    }
    return true;
}

}  // namespace bobsim
