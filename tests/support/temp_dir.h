// A folder of a test's or a benchmark's own under the temporary folder,
// removed with everything in it when the object goes. No test framework
// needed, so benchmarks and fuzzers use it too.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// Makes a new folder /tmp/vantorel-<what>-XXXXXX; returns its path.
inline std::string MakeTempDir(const std::string& what = "test") {
    std::string pattern = "/tmp/vantorel-" + what + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

class TempDir {
public:
    explicit TempDir(const std::string& what = "test") : path_(MakeTempDir(what)) {}
    ~TempDir() {
        std::error_code ec;
        // A test may have taken the rights away; give them back to remove it.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
