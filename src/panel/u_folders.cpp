#include "panel/u_folders.h"

#include "records/u_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vantorel {
namespace {

// Whether Folder is the user's home folder (the same directory, whatever
// path names it).
bool IsHomeFolder(const char* Folder, const char* Home) {
    if (!Home || Home[0] != '/') return false;
    struct stat here{}, home{};
    if (::stat(Folder, &here) != 0 || ::stat(Home, &home) != 0) return false;
    return here.st_dev == home.st_dev && here.st_ino == home.st_ino;
}

}  // namespace

std::string UserDataFolder(const std::string& Why) {
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        throw InOutError(ENOENT, Why + " and neither XDG_DATA_HOME nor HOME names a folder");
    }
    std::string folder = base;
    if (folder.back() != '/') folder += '/';
    folder += "vantorel/";
    // Made with its parents, private to the user as XDG asks.
    for (std::size_t at = 1; at < folder.size(); ++at) {
        if (folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) throw InOutError(errno, "cannot make " + part);
    }
    return folder;
}

AppPaths ChooseFolders(const std::string& ProgramFolder) {
    AppPaths paths;
    paths.ExeDir = ProgramFolder;
    if (paths.ExeDir.empty() || paths.ExeDir.back() != '/') paths.ExeDir += '/';
    const bool home = IsHomeFolder(".", std::getenv("HOME"));
    if (::access(paths.ExeDir.c_str(), W_OK) == 0) {
        // A copy built or unpacked by hand, started in the home folder: its
        // data log and recording go to the user's data folder all the same.
        if (home) paths.DataDir = UserDataFolder("the working directory is the home folder");
        return paths;
    }
    const std::string folder = UserDataFolder("cannot write " + paths.ExeDir);
    paths.ExeDir = folder;
    paths.Relocated = true;
    paths.DataDir = ::access(".", W_OK) == 0 && !home ? std::string() : folder;
    return paths;
}

}  // namespace vantorel
