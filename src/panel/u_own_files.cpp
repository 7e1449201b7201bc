/*
 * Keeps a set of file names in step with a list file in the same folder, and uses it to decide
 * which files may be emptied or written. The constructor loads the list, EmptyAll clears the files
 * on it, and Claim adds a name before its caller writes the file. Paths are matched as text
 * against the folder's prefix, so callers must spell the folder as it was given here.
 */
#include "panel/u_own_files.h"

#include "records/u_errors.h"
#include "records/u_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace vantorel {

TOwnFiles::TOwnFiles(std::string Folder) : folder_(std::move(Folder)) {
    std::string text;
    try {
        text = ReadFileHead(folder_ + ListName, 1 << 20).Text;
    } catch (const InOutError& e) {
        // No list yet means no owned files; any other read error goes to the caller.
        if (e.Code() != ENOENT) throw;
    }
    std::size_t start = 0;
    // A name counts only once its newline is there, as WriteList ends each one.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = text.substr(start, end - start);
        // Only plain names within the folder.
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
            names_.insert(name);
    }
}

void TOwnFiles::WriteList() {
    std::string text;
    for (const std::string& name : names_) text += name + "\n";
    ReplaceFileWhole(folder_ + ListName, text);
}

void TOwnFiles::EmptyAll() {
    const std::size_t before = names_.size();
    for (auto i = names_.begin(); i != names_.end();) {
        struct stat s {};
        const std::string path = folder_ + *i;
        // lstat looks at a link itself, so a link put under a listed name is dropped from the list
        // and its target is not emptied. A name for which lstat fails goes on to EmptyFile and
        // stays listed.
        if (::lstat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode)) {
            i = names_.erase(i);
            continue;
        }
        EmptyFile(path);
        ++i;
    }
    if (names_.size() != before) WriteList();
}

bool TOwnFiles::Owns(const std::string& Path) const {
    return Path.compare(0, folder_.size(), folder_) == 0 && names_.count(Path.substr(folder_.size())) > 0;
}

void TOwnFiles::Claim(const std::string& Path) {
    // With folder "/r/", "/r/a.log" passes, while "/r/x/a.log" and "/s/a.log" are refused.
    if (Path.compare(0, folder_.size(), folder_) != 0 || Path.find('/', folder_.size()) != std::string::npos)
        throw InOutError(EINVAL, Path + " is not in the replay's folder " + folder_);
    const std::string name = Path.substr(folder_.size());
    if (names_.count(name)) return;
    struct stat s {};
    if (::lstat(Path.c_str(), &s) == 0)
        throw InOutError(EEXIST, Path + " is not a file a replay made: it is left as it is");
    // Listed before the caller creates the file, so a run that breaks off leaves no unlisted file
    // that a later replay would refuse.
    names_.insert(name);
    WriteList();
}

}  // namespace vantorel
