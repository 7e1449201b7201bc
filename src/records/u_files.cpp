/*
 * Opens, reads, replaces, empties and locks files on raw POSIX descriptors, and turns failed calls
 * into exceptions that carry errno. Reading, emptying and locking go through OpenRegularFile,
 * which hands out regular files alone; ReplaceFileWhole instead fills a temporary beside the
 * target and renames it. FileDescriptor owns a descriptor while work is under way, so a throw
 * closes it. FolderLock keeps its descriptor for life, because the lock lasts only as long as
 * that.
 */
#include "records/u_files.h"

#include "records/u_errors.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace vantorel {
namespace {

bool OpensToWrite(int Flags) {
    // O_RDONLY combined with O_CREAT, O_TRUNC or O_APPEND counts as writing too, so the link rule
    // covers it.
    return (Flags & O_ACCMODE) != O_RDONLY || (Flags & (O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

// lstat judges the name itself, not its target. It may change errno, so callers save the code they
// want to report first.
bool IsSymbolicLink(const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

int OpenRegularFile(const std::string& Path, int Flags) {
    // Non-blocking, so that opening a FIFO returns at once. A file to be
    // written is never reached through a link in its own name: another user
    // who can write the folder could otherwise make us write over any file
    // we may write.
    const bool writing = OpensToWrite(Flags);
    // The mode 0644, less the umask, matters only when O_CREAT makes the file.
    const int fd = ::open(Path.c_str(), Flags | O_NONBLOCK | O_CLOEXEC | (writing ? O_NOFOLLOW : 0), 0644);
    if (fd < 0) {
        const int code = errno;
        // ELOOP can also come from a loop of links among the parent folders, so the last name is
        // checked before it is blamed.
        if (writing && code == ELOOP && IsSymbolicLink(Path))
            throw InOutError(code, "cannot write " + Path + ": it is a symbolic link, and files are never written through one");
        throw InOutError(code, "cannot open " + Path);
    }
    // The checks below ask the open descriptor, not the path, so they judge the very file that was
    // opened even if the name changes meanwhile.
    FileDescriptor guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw InOutError(errno, "cannot open " + Path);
    if (S_ISDIR(st.st_mode)) throw InOutError(EISDIR, "cannot open " + Path);
    if (!S_ISREG(st.st_mode)) throw InOutError(EINVAL, "cannot open " + Path + ": not a regular file");
    // O_NONBLOCK served the open alone. It is cleared with the other flags kept, so callers get an
    // ordinary blocking descriptor.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw InOutError(errno, "cannot open " + Path);
    return guard.Release();
}

// One write may take fewer bytes than offered. Of 10 bytes, if the first call takes 6, the next
// offers the 4 from offset 6; should that fail, WriteFailure is given 6 as the count already
// written.
void WriteAll(int Fd, std::string_view Bytes, const std::string& Path) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteFailure(errno, "cannot write " + Path, done);
        }
        // A regular file takes at least one byte or says why not; a write of
        // none would loop for ever.
        if (n == 0) throw WriteFailure(EIO, "cannot write " + Path, done);
        done += static_cast<std::size_t>(n);
    }
}

// Readers of Path find the old contents or the new, never a half: the temporary lies in the same
// folder, so the rename swaps it in as one step.
void ReplaceFileWhole(const std::string& Path, std::string_view Bytes, mode_t Mode) {
    std::string temporary = Path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));  // O_EXCL: never through a link
    if (fd.Get() < 0) throw InOutError(errno, "cannot write " + Path);
    try {
        // mkstemp creates the file readable by its owner only; fchmod sets Mode exactly, whatever
        // the umask.
        if (::fchmod(fd.Get(), Mode) != 0) throw InOutError(errno, "cannot write " + Path);
        WriteAll(fd.Get(), Bytes, Path);
        // Flushed before the rename, so that a crash does not leave Path naming a file whose bytes
        // never reached the disk.
        if (::fsync(fd.Get()) != 0) throw InOutError(errno, "cannot write " + Path);
        fd.Close(Path);
        if (::rename(temporary.c_str(), Path.c_str()) != 0) throw InOutError(errno, "cannot write " + Path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

std::string ReadFileTail(const std::string& Path, std::size_t Limit) {
    FileDescriptor fd(OpenRegularFile(Path, O_RDONLY));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw InOutError(errno, "cannot read " + Path);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // With 1000 bytes and a Limit of 300, reading starts at 700; a shorter file is read from 0.
    // The cut may fall inside a line.
    const std::uint64_t from = size > Limit ? size - Limit : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd.Get(), text.data() + done, text.size() - done, static_cast<off_t>(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw InOutError(errno, "cannot read " + Path);
        // The file has shrunk since fstat; the text is trimmed to what was read.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

FileHead ReadFileHead(const std::string& Path, std::size_t Limit) {
    FileDescriptor fd(OpenRegularFile(Path, O_RDONLY));
    FileHead head;
    // One byte beyond Limit tells a full head from a cut one. With Limit 100, a file of 100 bytes
    // is whole; one of 101 is marked Truncated and trimmed to 100.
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
    // Forgotten before closing, so that a throw here does not make the destructor close the same
    // number again, by then perhaps another file's.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) throw InOutError(errno, "cannot close " + Path);
}

// With 0, 1 or 2 closed, a file opened later would take that number and receive what is meant for
// the standard streams.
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
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // counts as cut and is doubled.
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<std::size_t>(n));
            const std::size_t slash = path.rfind('/');
            if (path.empty() || path[0] != '/' || slash == std::string::npos)
                throw InOutError(ENOENT, "cannot find the program's folder: /proc/self/exe names \"" + path + "\"");
            // The slash stays: "/opt/x/prog" gives "/opt/x/".
            return path.substr(0, slash + 1);
        }
        buf.resize(buf.size() * 2);
    }
}

void EmptyFile(const std::string& Path) {
    int fd = -1;
    try {
        fd = OpenRegularFile(Path, O_WRONLY);
    } catch (const InOutError& e) {
        // A missing file counts as empty already and is not created.
        if (e.Code() == ENOENT) return;
        throw;
    }
    FileDescriptor file(fd);
    if (::ftruncate(file.Get(), 0) != 0) throw InOutError(errno, "cannot empty " + Path);
    file.Close(Path);
}

void MakeOwnFolder(const std::string& Path, mode_t Mode) {
    // Without trailing slashes: "link/" would be followed to its target.
    std::string path = Path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) throw InOutError(ENOENT, "cannot make a folder without a name");
    // An existing name is no error yet; the checks below decide. Mode applies only to a folder
    // made here.
    if (::mkdir(path.c_str(), Mode) != 0 && errno != EEXIST) throw InOutError(errno, "cannot make the folder " + Path);
    // Whatever stands under the name now is judged through a descriptor of
    // its own, opened without following a link.
    const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        // Asked before ENOTDIR, since a link opened with these flags can report that code as well.
        if (IsSymbolicLink(path))
            throw InOutError(ELOOP, "cannot write into " + Path + ": it is a symbolic link, not a folder of its own");
        if (code == ENOTDIR) throw InOutError(ENOTDIR, "cannot write into " + Path + ": it is not a folder");
        throw InOutError(code, "cannot open the folder " + Path);
    }
    const FileDescriptor folder(fd);
    struct stat st {};
    if (::fstat(folder.Get(), &st) != 0) throw InOutError(errno, "cannot open the folder " + Path);
    if (!S_ISDIR(st.st_mode)) throw InOutError(ENOTDIR, "cannot write into " + Path + ": it is not a folder");
    if (st.st_uid != ::geteuid())
        throw InOutError(EPERM, "cannot write into " + Path + ": the folder belongs to another user (uid " +
                                    std::to_string(st.st_uid) + ")");
    // Mode 0777 is refused but 01777 passes: the sticky bit keeps other users from removing or
    // renaming files they do not own.
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)
        throw InOutError(EPERM, "cannot write into " + Path + ": any user may write into the folder");
}

// The lock belongs to the open file, not to its existence, so a file left behind by a dead process
// blocks nobody.
FolderLock::FolderLock(const std::string& Folder) : fd_(-1) {
    const std::string path = Folder + LockFileName;
    FileDescriptor fd(OpenRegularFile(path, O_RDWR | O_CREAT));
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) throw InOutError(errno, "cannot lock " + path);
        char text[32] = {};
        // The holder may not have written its number yet; the message then leaves it out.
        const ssize_t n = ::pread(fd.Get(), text, sizeof text - 1, 0);
        std::string pid = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        throw FolderInUse("Another Vantorel" + (pid.empty() ? std::string() : " (process " + pid + ")") +
                          " is running from " + Folder +
                          ": only one may talk to the controller and write these logs. Close it first.");
    }
    // The process id only tells a second panel whom it met: the lock holds
    // whether or not it could be written (a full disk takes no byte, but
    // must not keep the logger from starting).
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, or "123" written over "45678" would leave an old digit behind.
    if (::ftruncate(fd.Get(), 0) != 0) throw InOutError(errno, "cannot write " + path);
    if (::pwrite(fd.Get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()) && errno != ENOSPC &&
        errno != EDQUOT)
        throw InOutError(errno, "cannot write " + path);
    // Taken over only after the last possible throw; until then the local descriptor would drop
    // the lock.
    fd_ = fd.Release();
}

FolderLock::~FolderLock() {
    // The file itself stays: deleting it could let two processes lock different files under one
    // name.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace vantorel
