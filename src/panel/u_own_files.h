// The files a replay has made in its folder, listed in the folder itself
// (".vantorel-replay", a name a line): a later replay into the same folder
// empties them and writes them afresh, and never writes over or into any
// other file, whatever its name.
#pragma once

#include <set>
#include <string>

namespace vantorel {

class TOwnFiles {
public:
    static constexpr const char* ListName = ".vantorel-replay";

    // Folder ends in "/"; its list is read when there is one.
    explicit TOwnFiles(std::string Folder);
    // Empties every listed file; one that is no longer a regular file is
    // not ours any more and leaves the list.
    void EmptyAll();
    // Takes Path (a file in the folder) for writing: listed already, or new
    // and listed from now on. Raises InOutError naming it when something of
    // that name is there that a replay did not make: it is left as it is.
    void Claim(const std::string& Path);
    // Whether Path is a listed file of the folder.
    bool Owns(const std::string& Path) const;

private:
    void WriteList();

    std::string folder_;
    std::set<std::string> names_;
};

}  // namespace vantorel
