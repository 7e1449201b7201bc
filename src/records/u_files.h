// Files the panel opens: only regular files, never waiting. A FIFO, a device
// or a folder under a file's name is refused at once instead of blocking the
// exchange, and nothing reads more than it needs.
#pragma once

#include <stdexcept>
#include <string>

// Opens Path with Flags (O_CREAT files get mode 0644), refusing anything but
// a regular file; the descriptor is blocking again when returned. Raises
// InOutError naming the path.
int OpenRegularFile(const std::string& Path, int Flags);

struct FileHead {
    std::string Text;       // the first bytes of the file
    bool Truncated = false;  // the file holds more than that
};

// Reads at most Limit bytes of the regular file at Path.
FileHead ReadFileHead(const std::string& Path, std::size_t Limit);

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

// Makes Folder (and nothing above it) when it is missing; refuses a name
// that is a symbolic link or anything but a folder, so that what is written
// into it lands where it was meant to. Raises InOutError naming the folder.
void MakeOwnFolder(const std::string& Folder);

// An exclusive lock on a folder, held while the object lives: a second
// program that asks for the same folder is refused.
class FolderLock {
public:
    // Takes the lock file Folder + LockFileName, writing this process's id
    // into it. Raises InOutError when the file cannot be used, and
    // FolderInUse when another process holds it.
    explicit FolderLock(const std::string& Folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    static constexpr const char* LockFileName = ".vantorel.lock";

private:
    int fd_;
};

class FolderInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
