// The files bobsim reads and writes (the EEPROM file, the truth file) are
// regular files only. A FIFO, a device or a directory given by mistake is
// refused at once, without blocking on it and without reading it without end.
// Error texts name the file and, for a failed call, the system's reason.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bobsim {

enum class ReadStatus { Ok, Missing, Failed };

// Reads the whole of a regular file of at most maxBytes bytes into text.
// Missing when the path does not exist; Failed, with error set, when it is not
// a regular file, is larger than maxBytes or cannot be read.
ReadStatus ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& error);

// A regular file written from the start, created when missing. Writes go
// straight to the file (no buffer), so what was written is there even if the
// program is killed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens path for writing and empties it. Refuses, with error set, anything
    // that exists and is not a regular file; such a file is left as it was.
    bool Open(const std::string& path, std::string& error);
    // Writes all of data; false with error set when the system refuses.
    bool Write(std::string_view data, std::string& error);
    // Closes the file; false with error set when closing reports a failure.
    bool Close(std::string& error);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace bobsim
