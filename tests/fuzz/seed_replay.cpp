// Runs a fuzz target's entry once on every file given (folders are walked),
// without the fuzzing engine: the seeds and every crash found so far stay a
// regression test of the ordinary build. Exit status 0 when every input
// ran, 1 when an input could not be read or none was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool RunOne(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int ran = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given = argv[i];
        std::vector<std::filesystem::path> inputs;
        if (std::filesystem::is_directory(given)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(given))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.push_back(given);
        }
        for (const auto& p : inputs) {
            if (!RunOne(p)) return 1;
            ++ran;
        }
    }
    std::printf("%d inputs ran\n", ran);
    return ran > 0 ? 0 : 1;
}
