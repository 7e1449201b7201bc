// Nothing a file or a folder does can hang the panel or tear a line: only
// regular files are opened, never waiting; the parameter file is read no
// further than its eleven values need; a line is in a log whole or not at
// all.
#include "u_errors.h"
#include "u_files.h"
#include "u_logging.h"
#include "u_memory_view.h"
#include "u_panel.h"
#include "u_parameters.h"

#include "support/file_text.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }
void WriteAll(const std::string& path, const std::string& text) { WriteWholeFile(path, text); }

class FileTest : public InTempFolder {
protected:
    std::string Fifo(const std::string& name) {
        const std::string path = dir + "/" + name;
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return path;
    }
};

constexpr const char* Defaults = "18000\n22000\n4000\n5500\n15000\n17000\n10\n40\n700\n150\n230\n";

TEST_F(FileTest, TheParameterFileIsOnlyARegularFileAndOnlyItsHeadIsRead) {
    const std::string sparse = dir + "/sparse.txt";
    {  // 3 GiB that take no room: zeros after the eleven values
        WriteAll(sparse, Defaults);
        ASSERT_EQ(::truncate(sparse.c_str(), 3LL << 30), 0);
    }
    const std::string zeros = dir + "/zeros.txt";
    ASSERT_EQ(::symlink("/dev/zero", zeros.c_str()), 0);
    const std::string hugeZeros = dir + "/huge.txt";
    {
        WriteAll(hugeZeros, "");
        ASSERT_EQ(::truncate(hugeZeros.c_str(), 3LL << 30), 0);
    }
    const std::string longLine = dir + "/long.txt";
    WriteAll(longLine, "18000" + std::string(10000, ' ') + "\n22000\n");
    struct Case {
        const char* what;
        std::string path;
        const char* error;  // empty: read without error
    };
    const Case cases[] = {
        {"a FIFO", Fifo("Parameters.txt"), "not a regular file"},
        {"a link to /dev/zero", zeros, "not a regular file"},
        {"a folder", dir, "Is a directory"},
        {"3 GiB of zeros", hugeZeros, "invalid numeric input"},
        {"a line longer than the head", longLine, "do not end within its first"},
        {"the values, then 3 GiB of zeros", sparse, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSet set{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        if (*c.error == '\0') {
            EXPECT_NO_THROW(ReadParametersFromFile(c.path, set));
            EXPECT_EQ(set, DefaultParameters);
            continue;
        }
        try {
            ReadParametersFromFile(c.path, set);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.path), std::string::npos) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        }
    }
    // No file at all is no error: the set stays.
    ParameterSet set{};
    EXPECT_NO_THROW(ReadParametersFromFile(dir + "/none.txt", set));
    EXPECT_EQ(set, DefaultParameters);
    EXPECT_THROW(WriteParametersToFile(Fifo("out.txt"), set), InOutError);
}

TEST_F(FileTest, AParameterFifoAtStartIsReportedAndStartUpGoesOnWithTheDefaults) {
    Fifo("Parameters.txt");
    TMemoryView view;
    {
        TPanelOptions o;
        o.Folders.ExeDir = dir;
        o.Folders.DataDir = dir;
        o.View = &view;
        o.ControllerAddress = "127.0.0.1";
        TPanel panel(std::move(o));
        panel.FormCreate();
        EXPECT_EQ(panel.Parameters(), DefaultParameters);
        EXPECT_FALSE(panel.Logs().LogFileName.empty());
        EXPECT_EQ(view.BoxText(TBox::TbxArduinoIP), "127.0.0.1");
    }
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find("not a regular file"), std::string::npos) << view.Errors[0];
}

TEST_F(FileTest, ALogLineToAFifoFailsAtOnceWithOrWithoutAReader) {
    const std::string fifo = Fifo("26-12-16_0000.log");
    // No reader: the open itself fails at once.
    EXPECT_THROW(AppendLine(fifo, "line"), InOutError);
    // A reader: opened, then refused for what it is.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    try {
        AppendLine(fifo, "line");
        ADD_FAILURE() << "no error";
    } catch (const InOutError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
    char buf[16];
    EXPECT_LE(::read(reader, buf, sizeof buf), 0) << "nothing was written into it";
    ::close(reader);
    EXPECT_THROW(AppendLine("/dev/null", "line"), InOutError);
}

// A full disk in the middle of a line: the file is cut back to where the
// line began, so the next line does not stick to half of it.
TEST_F(FileTest, ALineIsInTheLogWholeOrNotAtAll) {
    const std::string mount = dir + "/small";
    fs::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    const std::string log = mount + "/data.log";
    const std::string first = std::string(4000, 'a');
    AppendLine(log, first);
    {  // fill the rest, leaving the log's block part empty
        std::ofstream filler(mount + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    const std::string tooLong(3000, 'b');  // 96 bytes fit, the rest does not
    try {
        AppendLine(log, tooLong);
        ADD_FAILURE() << "the disk was not full";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), ENOSPC) << e.what();
    }
    EXPECT_EQ(ReadAll(log), first + "\n") << "no half line";
    AppendLine(log, "short");
    EXPECT_EQ(ReadAll(log), first + "\nshort\n");
}

}  // namespace
