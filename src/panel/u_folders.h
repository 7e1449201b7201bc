// Where the panel keeps its files: the program's folder (Parameters.txt, the
// event log) and the data log's folder, or the user's data folder when the
// program's cannot be written.
#pragma once

#include <string>

namespace vantorel {

struct AppPaths {
    std::string ExeDir;             // the program's folder, with trailing '/'
    std::string ParameterFileName;  // ExeDir + "Parameters.txt"
    // Where the data log and the recording go: empty for the working
    // directory, else a folder with trailing '/'.
    std::string DataDir;
    // The files left the program's folder for the user's (it could not be
    // written): the event log says where each one is.
    bool Relocated = false;
};

// Where an installed program keeps its files. When the program's folder can
// be written (a build folder, an unpacked tree), Parameters.txt and the
// event log stay beside the executable and the data log and the recording go
// to the working directory, unless that is the home folder itself: then
// they go to the user's data folder, as below. Otherwise Parameters.txt and the event
// log go to $XDG_DATA_HOME/vantorel (default ~/.local/share/vantorel), made
// when missing, and the data log and the recording to the working directory
// when that is a folder of the user's choosing: not when it cannot be
// written, and not when it is the home folder itself, where a program
// started from the desktop's menu runs (its logs and 20 MB a day of
// recordings do not belong loose in the home folder). Then they go to the
// same folder as the event log. Raises InOutError when no folder can be had.
AppPaths ChooseFolders(const std::string& ProgramFolder);

// The user's data folder, $XDG_DATA_HOME/vantorel/ (default
// ~/.local/share/vantorel/), made private to the user when missing. Raises
// InOutError, saying Why a folder was looked for, when none can be had.
std::string UserDataFolder(const std::string& Why);

}  // namespace vantorel
