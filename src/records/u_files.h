// Files the panel opens: only regular files, never waiting. A FIFO, a device
// or a folder under a file's name is refused at once instead of blocking the
// exchange, and nothing reads more than it needs.
#pragma once

#include "records/u_errors.h"

#include <sys/types.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel {

// Opens Path with Flags (O_CREAT files get mode 0644), refusing anything but
// a regular file; the descriptor is blocking again when returned. Raises
// InOutError naming the path. A file opened to be written (O_WRONLY, O_RDWR,
// O_CREAT, O_TRUNC or O_APPEND) is never reached through a symbolic link in
// its own name: a link planted there is refused, not followed. Links among
// the folders above it are followed (the user sets those up).
int OpenRegularFile(const std::string& Path, int Flags);

// Writes every byte of Bytes to Fd, going on after short writes and
// interruptions. Raises WriteFailure naming Path when a write fails; the
// bytes written by then are in the file, and the caller decides whether to
// take them back.
void WriteAll(int Fd, std::string_view Bytes, const std::string& Path);

// Replaces the file at Path with Bytes through a temporary file beside it
// and a rename: the file is whole, new or old, never half written, and a
// symbolic link planted under its name is replaced, never followed. Raises
// InOutError naming Path; the old file is then untouched.
void ReplaceFileWhole(const std::string& Path, std::string_view Bytes, mode_t Mode = 0644);

struct FileHead {
    std::string Text;       // the first bytes of the file
    bool Truncated = false;  // the file holds more than that
};

// Reads at most Limit bytes of the regular file at Path.
FileHead ReadFileHead(const std::string& Path, std::size_t Limit);
// Reads the last Limit bytes (or fewer) of the regular file at Path.
std::string ReadFileTail(const std::string& Path, std::size_t Limit);

// Closes a descriptor on every path out of a scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Hands the descriptor out; it is no longer closed here.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; raises InOutError naming Path when the close fails.
    void Close(const std::string& Path);

private:
    int fd_;
};

// Makes descriptors 0, 1 and 2 valid (/dev/null where one is closed), so
// that no file or connection opened later takes their place and receives
// what is meant for standard error. The first thing a program does.
void MakeStandardDescriptorsValid();

// The folder of the running executable, byte for byte as the system names it
// (from /proc/self/exe), with a trailing '/'. Raises InOutError when it
// cannot be found.
std::string ProgramFolder();

// Empties the regular file at Path when there is one (never through a
// symbolic link); nothing when there is none. Raises InOutError.
void EmptyFile(const std::string& Path);

// Makes the folder Path that the program writes into (with Mode, less the
// umask) when it is missing. Refuses, raising InOutError naming it, a name
// that is a symbolic link, anything but a folder, a folder of another user,
// or one that others may write into (without the sticky bit). The check
// holds the folder itself open, so nothing can swap it between the look and
// the answer. Folders above it may be links; a trailing '/' is allowed.
void MakeOwnFolder(const std::string& Path, mode_t Mode = 0755);

// An exclusive lock on a folder, held while the object lives: a second
// program that asks for the same folder is refused.
class FolderLock {
public:
    // Takes the lock file Folder + LockFileName, writing this process's id
    // into it; a symbolic link in the lock file's place is refused. Raises InOutError when the file cannot be used, and
    // FolderInUse when another process holds it.
    explicit FolderLock(const std::string& Folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    static constexpr const char* LockFileName = ".vantorel.lock";

private:
    int fd_;
};

// A write that failed, and how many of its bytes went into the file before.
class WriteFailure : public InOutError {
public:
    WriteFailure(int Code, const std::string& What, std::size_t Written) : InOutError(Code, What), written_(Written) {}
    std::size_t Written() const noexcept { return written_; }

private:
    std::size_t written_;
};

class FolderInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vantorel
