// Files the panel opens: only regular files, never waiting. A FIFO, a device
// or a folder under a file's name is refused at once instead of blocking the
// exchange, and nothing reads more than it needs.
#pragma once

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
