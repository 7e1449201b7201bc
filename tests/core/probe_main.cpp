// Prints the program's folder as the panel finds it, for the test that puts
// this program in a folder whose name is not UTF-8.
#include "records/u_files.h"

#include <cstdio>

using namespace vantorel;

int main() {
    const std::string folder = ProgramFolder();
    std::fwrite(folder.data(), 1, folder.size(), stdout);
    return 0;
}
