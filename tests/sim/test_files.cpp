// The files bobsim reads and writes: regular files only, reads bounded, write
// failures told.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bobsim/files.h"
#include "bobsim/param_store.h"
#include "bobsim/simulator.h"

using namespace bobsim;
namespace fs = std::filesystem;

namespace {

// Exercises the bounded reader, the output file, the loading and saving of parameters and the
// simulator's store report against regular files, FIFOs, directories, devices and oversized files.
// The fixture gives each test a scratch directory of its own, and its helpers create an entry
// there and hand back the path. The tests then look at the returned outcome, the error text and
// what a refusal left behind, both in the caller's output and on disk. SetUp has to run before a
// helper is used, since the helpers build their paths on dir_.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps runs at the same time apart, and the test name keeps the tests of
        // one run apart.
        dir_ = fs::temp_directory_path() /
               ("bobsim-files-" + std::to_string(::getpid()) + "-" + info->name());
        // Process ids are reused, so an earlier run that died could have left this directory
        // behind; mkfifo would then fail on the old entry.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Fifo(const std::string& name) const {
        const std::string p = Path(name);
        // mkfifo only creates the entry and does not open it, so nothing can block here. The check
        // is EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0) << std::strerror(errno);
        return p;
    }
    std::string Directory(const std::string& name) const {
        const std::string p = Path(name);
        fs::create_directory(p);
        return p;
    }
    std::string File(const std::string& name, const std::string& content) const {
        const std::string p = Path(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the content can be read by the time the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // A file of the given size that takes no room on the disk.
    std::string Sparse(const std::string& name, off_t size) const {
        const std::string p = Path(name);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        // Extending an empty file this way leaves a hole: the size is reported in full and the
        // bytes read as zeros.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return p;
    }

    fs::path dir_;
};

// Reads with a plain stream instead of ReadRegularFile, so the checks do not lean on the code
// under test. A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A valid EEPROM file padded with a comment to exactly `size` bytes.
std::string ParamsTextOfSize(const ControllerParams& p, std::size_t size) {
    const std::string body = FormatParams(p);
    const std::size_t pad = size - body.size();  // at least 2: "#" and "\n"
    // With a pad of 10 this is "#", eight "x" and a newline, ten bytes in all. A pad of 0 or 1
    // would wrap pad - 2 round to a huge unsigned count.
    return "#" + std::string(pad - 2, 'x') + "\n" + body;
}

}  // namespace

TEST_F(FilesTest, ReadRefusesWhatIsNotARegularFileWithoutBlocking) {
    // A FIFO with no writer would block an ordinary open(); the devices would
    // give zeros or nothing for ever.
    const std::vector<std::string> paths = {Fifo("fifo"), Directory("dir"), "/dev/zero", "/dev/null"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string text = "unchanged", error;
        EXPECT_EQ(ReadRegularFile(path, 1024, text, error), ReadStatus::Failed);
        // /dev/null reads as empty, so a size limit alone would let it pass as an empty file; the
        // refusal has to come from the type.
        EXPECT_EQ(error, path + " is not a regular file");
        EXPECT_EQ(text, "unchanged");
    }
}

TEST_F(FilesTest, ReadIsBoundedBySize) {
    struct Case {
        std::string name;
        std::string path;
        ReadStatus status;
        std::string text;  // expected on Ok
    };
    // The limit is inclusive: 1024 bytes are read in full, 1025 are refused.
    const std::string exact(1024, 'a');
    const std::vector<Case> cases = {
        {"exactly the limit", File("exact", exact), ReadStatus::Ok, exact},
        {"empty", File("empty", ""), ReadStatus::Ok, ""},
        {"one byte over", File("over", exact + "b"), ReadStatus::Failed, ""},
        {"sparse 1 GiB", Sparse("sparse", off_t{1} << 30), ReadStatus::Failed, ""},
        {"missing", Path("none"), ReadStatus::Missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "unchanged", error;
        ASSERT_EQ(ReadRegularFile(c.path, exact.size(), text, error), c.status) << error;
        if (c.status == ReadStatus::Ok) {
            EXPECT_EQ(text, c.text);
        } else {
            // Failed and Missing both have to leave the caller's text alone.
            EXPECT_EQ(text, "unchanged");
        }
        if (c.status == ReadStatus::Failed) {
            EXPECT_EQ(error, c.path + " is larger than 1024 bytes");
        }
    }
}

// POSIX makes a non-blocking open for writing fail on a FIFO without a reader and succeed on one
// with a reader. Both FIFOs are tried, since the two paths must end in the same message.
TEST_F(FilesTest, OutputFileRefusesWhatIsNotARegularFileAndLeavesItAlone) {
    const std::string lonely = Fifo("fifo-no-reader");
    const std::string heard = Fifo("fifo-with-reader");
    // With a reader the open succeeds; the type check must still refuse it.
    const int reader = ::open(heard.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    for (const std::string& path :
         {lonely, heard, Directory("dir"), std::string("/dev/null"), std::string("/dev/full")}) {
        SCOPED_TRACE(path);
        OutputFile f;
        std::string error;
        EXPECT_FALSE(f.Open(path, error));
        EXPECT_EQ(error, path + " is not a regular file");
        EXPECT_FALSE(f.IsOpen());
    }
    char byte;
    // A read of 0 means end of file: no byte is waiting and no writer still has the FIFO open. A
    // descriptor left open by the refused Open would give -1 with EAGAIN instead.
    EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(lonely));
    EXPECT_TRUE(fs::is_fifo(heard));

    OutputFile f;
    std::string error;
    // The parent directory does not exist, so here the open itself fails and the message carries
    // the system's reason.
    const std::string nowhere = Path("no-such-dir/truth.txt");
    EXPECT_FALSE(f.Open(nowhere, error));
    EXPECT_EQ(error, "cannot open " + nowhere + ": " + std::strerror(ENOENT));
}

TEST_F(FilesTest, OutputFileCreatesOrEmptiesARegularFile) {
    // Much longer than the 23 bytes written below, so a file that was not emptied would show
    // leftover "z" characters.
    const std::string existing = File("existing", std::string(5000, 'z'));
    const std::string fresh = Path("fresh");
    for (const std::string& path : {existing, fresh}) {
        SCOPED_TRACE(path);
        OutputFile f;
        std::string error;
        ASSERT_TRUE(f.Open(path, error)) << error;
        EXPECT_TRUE(f.Write("first line\n", error)) << error;
        EXPECT_TRUE(f.Write("second line\n", error)) << error;
        // Read back while f is still open, so a buffer flushed only by Close would fail here.
        EXPECT_EQ(Slurp(path), "first line\nsecond line\n") << "written at once, no buffer";
        EXPECT_TRUE(f.Close(error)) << error;
        EXPECT_FALSE(f.IsOpen());
        EXPECT_FALSE(f.Write("late\n", error));
        // The path has to survive Close, since a late Write still names it in its error.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(Slurp(path), "first line\nsecond line\n");
    }
}

TEST_F(FilesTest, ParamsFileLoadRefusesUnusableFilesAndKeepsMalformedContentApart) {
    ControllerParams p;
    // Differs from the default of 700, so a load that merely returned defaults would not compare
    // equal.
    p.TMidDrive = 650;
    struct Case {
        std::string name;
        std::string path;
        LoadResult result;
        std::string reason;
    };
    // 65536 bytes load and 65537 do not. The malformed file can be read but lacks the other
    // parameters, which makes it Invalid and not Unreadable.
    const std::vector<Case> cases = {
        {"at the limit", File("exact.txt", ParamsTextOfSize(p, kMaxParamsFileBytes)), LoadResult::Loaded, ""},
        {"over the limit", File("over.txt", ParamsTextOfSize(p, kMaxParamsFileBytes + 1)), LoadResult::Unreadable,
         "is larger than 65536 bytes"},
        {"huge and sparse", Sparse("huge.txt", off_t{1} << 30), LoadResult::Unreadable, "is larger than 65536 bytes"},
        {"FIFO", Fifo("fifo.txt"), LoadResult::Unreadable, "is not a regular file"},
        {"directory", Directory("dir.txt"), LoadResult::Unreadable, "is not a regular file"},
        {"/dev/zero", "/dev/zero", LoadResult::Unreadable, "is not a regular file"},
        {"malformed", File("bad.txt", "TMidDrive=650\n"), LoadResult::Invalid, "missing"},
        {"missing", Path("none.txt"), LoadResult::Missing, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerParams loaded;
        loaded.TMidDrive = 1;
        std::string error;
        ASSERT_EQ(LoadParamsFile(c.path, loaded, error), c.result) << error;
        if (c.result == LoadResult::Loaded) {
            EXPECT_EQ(loaded, p);
        } else {
            EXPECT_EQ(loaded.TMidDrive, 1) << "nothing taken from a file that was not loaded";
        }
        // Loaded and Missing have an empty reason, so their error text is not checked.
        if (!c.reason.empty()) {
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST_F(FilesTest, ParamsFileStoreReplacesOnlyARegularFile) {
    ControllerParams p;
    p.SetPoint_Amplitude_mm = 210;
    std::string error;

    const std::string fifo = Fifo("fifo.txt");
    const std::string dir = Directory("dir.txt");
    for (const std::string& path : {fifo, dir, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SaveParamsFile(path, p, error));
        EXPECT_EQ(error, path + " is not a regular file");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(dir));
    // A refused target must not leave the temporary neighbour behind either.
    EXPECT_FALSE(fs::exists(fifo + ".tmp"));
    EXPECT_FALSE(fs::exists(dir + ".tmp"));

    // The neighbour written first must be a regular file too.
    const std::string target = File("eeprom.txt", "old contents\n");
    // The neighbour's name is the target's plus ".tmp", so this FIFO stands exactly where the save
    // has to write first.
    const std::string blocker = Fifo("eeprom.txt.tmp");
    EXPECT_FALSE(SaveParamsFile(target, p, error));
    EXPECT_EQ(error, blocker + " is not a regular file");
    // The target is touched only after the neighbour has been written, so a failure there keeps
    // the old contents.
    EXPECT_EQ(Slurp(target), "old contents\n");
    EXPECT_TRUE(fs::is_fifo(blocker));

    // Once that is cleared, the file is replaced and loads back.
    fs::remove(blocker);
    ASSERT_TRUE(SaveParamsFile(target, p, error)) << error;
    ControllerParams loaded;
    ASSERT_EQ(LoadParamsFile(target, loaded, error), LoadResult::Loaded) << error;
    EXPECT_EQ(loaded, p);
    EXPECT_FALSE(fs::exists(blocker));
}

TEST_F(FilesTest, EveryStoreOutcomeReachesTheStoreSink) {
    const std::string fifo = Fifo("eeprom.txt");
    SimConfig cfg;
    cfg.paramsFile = fifo;
    Simulator sim(cfg);
    // One entry for each report, in order: whether the store worked, and the reason if it did not.
    std::vector<std::pair<bool, std::string>> told;
    sim.SetStoreSink([&](bool ok, const std::string& why) { told.emplace_back(ok, why); });

    EXPECT_TRUE(sim.HandleCommand(Command{cmd::kStoreParameters, {}}).Status & st::kGeneralError);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].first);
    EXPECT_EQ(told[0].second, fifo + " is not a regular file");
    // Command word 0 asks for nothing, yet the error flag set by the failed store is still
    // reported.
    EXPECT_TRUE(sim.HandleCommand(Command{0, {}}).Status & st::kGeneralError) << "kept until cleared";
    EXPECT_EQ(told.size(), 1u) << "told only when a store is asked for";

    fs::remove(fifo);
    // One command both clears the kept error and stores again. With the FIFO removed the path is
    // free, so the store creates a regular file there.
    EXPECT_FALSE(sim.HandleCommand(Command{cmd::kStoreParameters | cmd::kClearSelfFlags, {}}).Status &
                 st::kGeneralError);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].first);
    EXPECT_TRUE(told[1].second.empty());
    EXPECT_TRUE(fs::is_regular_file(fifo));
}
