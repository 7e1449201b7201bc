// Nothing a file or a folder does can hang the panel or tear a line: only
// regular files are opened, never waiting; the parameter file is read no
// further than its eleven values need; a line is in a log, and a record in
// the recording, whole or not at all; no file or folder we write is reached
// through a symbolic link planted in its place.
#include "panel/u_memory_view.h"
#include "panel/u_panel.h"
#include "panel/u_parameters.h"
#include "records/u_errors.h"
#include "records/u_files.h"
#include "records/u_logging.h"
#include "records/u_recording.h"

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
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace vantorel;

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

// A log kept open between its lines goes by its path as a log opened for
// every line does: whatever is done to the file between two lines (deleted,
// moved away, replaced by a link, a folder, a FIFO or another file, made
// read-only), the second line ends up where AppendLine puts it, or fails as
// it fails, and the file moved away keeps the first line only.
TEST_F(FileTest, ALogKeptOpenGoesByItsPathAsALogOpenedForEveryLine) {
    struct Case {
        const char* what;
        std::function<void(const std::string& Path)> change;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}},
        {"deleted", [](const std::string& p) { fs::remove(p); }},
        {"moved away", [](const std::string& p) { fs::rename(p, p + ".old"); }},
        {"replaced by a link to a file",
         [this](const std::string& p) {
             WriteAll(p + ".victim", "precious\n");
             fs::remove(p);
             fs::create_symlink(p + ".victim", p);
         }},
        {"replaced by a folder",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_directory(p);
         }},
        {"replaced by a FIFO",
         [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         }},
        {"replaced by another file",
         [](const std::string& p) {
             WriteAll(p + ".new", "another\n");
             fs::rename(p + ".new", p);
         }},
        {"made read-only", [](const std::string& p) { fs::permissions(p, fs::perms::owner_read); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = dir + "/kept" + std::to_string(n) + ".log";
        const std::string opened = dir + "/opened" + std::to_string(n) + ".log";
        ++n;
        TLineAppender appender;
        appender.Append(kept, "first");
        AppendLine(opened, "first");
        c.change(kept);
        c.change(opened);
        std::string keptError = "none", openedError = "none";
        try {
            appender.Append(kept, "second");
        } catch (const InOutError& e) {
            keptError = e.what();
        }
        try {
            AppendLine(opened, "second");
        } catch (const InOutError& e) {
            openedError = e.what();
        }
        // The same outcome, the file's own name in the error.
        const auto unnamed = [](std::string text, const std::string& path) {
            if (const std::size_t at = text.find(path); at != std::string::npos) text.replace(at, path.size(), "FILE");
            return text;
        };
        EXPECT_EQ(unnamed(keptError, kept), unnamed(openedError, opened));
        const auto content = [](const std::string& p) {
            return fs::is_regular_file(fs::symlink_status(p)) ? ReadAll(p) : std::string("(not a file)");
        };
        EXPECT_EQ(content(kept), content(opened));
        EXPECT_EQ(fs::exists(kept + ".old") ? ReadAll(kept + ".old") : "",
                  fs::exists(opened + ".old") ? ReadAll(opened + ".old") : "");
        if (fs::exists(kept + ".victim")) {
            EXPECT_EQ(ReadAll(kept + ".victim"), "precious\n");
        }
        // After any failure, the path made writable again takes the next line.
        if (keptError != "none") {
            fs::remove_all(kept);
            appender.Append(kept, "third");
            EXPECT_EQ(ReadAll(kept), "third\n");
        }
    }
    // Lines to another path go there, the first file left whole.
    TLineAppender appender;
    appender.Append(dir + "/a.log", "one");
    appender.Append(dir + "/b.log", "two");
    appender.Append(dir + "/a.log", "three");
    EXPECT_EQ(ReadAll(dir + "/a.log"), "one\nthree\n");
    EXPECT_EQ(ReadAll(dir + "/b.log"), "two\n");
}

// Every file the program writes (the lock file, the logs, the recording,
// the parameter file) refuses a symbolic link planted under its name, to a
// file or to nowhere: the link's target is left as it was, nothing is made
// where it points, and the error names the file. A real file in its place is
// written as ever.
TEST_F(FileTest, AFileWeWriteNeverFollowsALinkPlantedInItsPlace) {
    const std::string victim = dir + "/victim.txt";
    const std::string nowhere = dir + "/nowhere.txt";
    struct Case {
        const char* what;
        std::string name;
        std::function<void(const std::string& Path)> write;
    };
    const Case cases[] = {
        {"the lock file", FolderLock::LockFileName, [&](const std::string&) { const FolderLock lock(dir + "/"); }},
        {"a data log", "26-12-16_0000.log", [](const std::string& p) { AppendLine(p, "** Talk On"); }},
        {"an event log", "26-12-16_0000.event", [](const std::string& p) { AppendLine(p, "Talk On"); }},
        {"the recording", "26-12-16_0000.rec",
         [](const std::string& p) {
             TRecordingWriter w;
             w.Start(p);
             w.Write(RecordKind::LogLine, UtcMicroseconds(), std::string_view("** Talk On"));
         }},
        {"the parameter file", "Parameters.txt", [](const std::string& p) { WriteParametersToFile(p, DefaultParameters); }},
    };
    for (const Case& c : cases) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", a link to nowhere" : ", a link to a file"));
            WriteAll(victim, "precious\n");
            const std::string path = dir + "/" + c.name;
            ASSERT_EQ(::symlink((dangling ? nowhere : victim).c_str(), path.c_str()), 0);
            try {
                c.write(path);
                ADD_FAILURE() << "the link was followed";
            } catch (const InOutError& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(path), std::string::npos) << what;
                EXPECT_NE(what.find("symbolic link"), std::string::npos) << what;
            }
            EXPECT_EQ(ReadAll(victim), "precious\n");
            EXPECT_FALSE(fs::exists(nowhere));
            EXPECT_TRUE(fs::is_symlink(path)) << "the link itself is left alone";
            fs::remove(path);
            EXPECT_NO_THROW(c.write(path));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            fs::remove(path);
        }
    }
    // Reading follows links as ever: a recording or a parameter file given
    // through one is read.
    const std::string recording = dir + "/real.rec";
    {
        TRecordingWriter w;
        w.Start(recording);
        w.Write(RecordKind::LogLine, UtcMicroseconds(), std::string_view("** Talk On"));
    }
    ASSERT_EQ(::symlink(recording.c_str(), (dir + "/linked.rec").c_str()), 0);
    TRecordingReader r(dir + "/linked.rec");
    RecordedItem item;
    EXPECT_TRUE(r.Next(item));
    WriteAll(dir + "/real.txt", Defaults);
    ASSERT_EQ(::symlink((dir + "/real.txt").c_str(), (dir + "/linked.txt").c_str()), 0);
    EXPECT_EQ(ReadFileHead(dir + "/linked.txt", 100).Text, Defaults);
}

// A folder the program writes into is made when missing and refused when its
// name is a link (to a folder or to nowhere, with or without a trailing
// slash), anything but a folder, another user's folder, or one that anyone
// may write into. Links among the folders above it are the user's own.
TEST_F(FileTest, AFolderOfOurOwnIsMadeOrRefusedWithoutFollowingALink) {
    fs::create_directory(dir + "/elsewhere");
    fs::create_directory(dir + "/real");
    ASSERT_EQ(::symlink((dir + "/real").c_str(), (dir + "/parent-link").c_str()), 0);
    struct Case {
        const char* what;
        std::function<std::string()> prepare;  // gives the name to make
        const char* error;                     // empty: a folder of ours is there after
    };
    const Case cases[] = {
        {"a missing folder", [&] { return dir + "/new.replay"; }, ""},
        {"a missing folder with a trailing slash", [&] { return dir + "/new2.replay/"; }, ""},
        {"a folder of ours already there",
         [&] {
             fs::create_directory(dir + "/mine.replay");
             return dir + "/mine.replay";
         },
         ""},
        {"a folder anyone may write, with the sticky bit (like /tmp)",
         [&] {
             fs::create_directory(dir + "/sticky");
             ::chmod((dir + "/sticky").c_str(), 01777);
             return dir + "/sticky";
         },
         ""},
        {"a folder beneath a linked folder", [&] { return dir + "/parent-link/sub.replay"; }, ""},
        {"a link to a folder",
         [&] {
             ::symlink((dir + "/elsewhere").c_str(), (dir + "/link.replay").c_str());
             return dir + "/link.replay";
         },
         "symbolic link"},
        {"a link to a folder, named with a trailing slash", [&] { return dir + "/link.replay/"; }, "symbolic link"},
        {"a link to nowhere",
         [&] {
             ::symlink((dir + "/nowhere").c_str(), (dir + "/dangling.replay").c_str());
             return dir + "/dangling.replay";
         },
         "symbolic link"},
        {"a regular file",
         [&] {
             WriteAll(dir + "/file.replay", "x");
             return dir + "/file.replay";
         },
         "not a folder"},
        {"a folder anyone may write",
         [&] {
             fs::create_directory(dir + "/open.replay");
             ::chmod((dir + "/open.replay").c_str(), 0777);
             return dir + "/open.replay";
         },
         "any user may write"},
        {"a folder inside a missing one", [&] { return dir + "/none/x.replay"; }, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.prepare();
        if (*c.error == '\0') {
            EXPECT_NO_THROW(MakeOwnFolder(path));
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(path.substr(0, path.find_last_not_of('/') + 1))));
            continue;
        }
        try {
            MakeOwnFolder(path);
            ADD_FAILURE() << "accepted";
        } catch (const InOutError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(fs::is_empty(dir + "/elsewhere")) << "nothing made through the link";
    EXPECT_FALSE(fs::exists(dir + "/nowhere"));
    EXPECT_TRUE(fs::is_directory(dir + "/real/sub.replay"));
    // Another user's folder, where this test may hand one over (as root).
    const std::string theirs = dir + "/theirs.replay";
    fs::create_directory(theirs);
    if (::chown(theirs.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder to another user here";
    try {
        MakeOwnFolder(theirs);
        ADD_FAILURE() << "another user's folder accepted";
    } catch (const InOutError& e) {
        EXPECT_NE(std::string(e.what()).find("another user"), std::string::npos) << e.what();
    }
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

// A full disk in the middle of a record: the recording is cut back to where
// the record began and the next record starts with a key, so that the file
// reads back whole, without damage, once there is room again.
TEST_F(FileTest, ARecordIsInTheRecordingWholeOrNotAtAll) {
    const std::string mount = dir + "/small";
    fs::create_directory(mount);
    if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mount};
    WriteAll(mount + "/filler", std::string(40'000, 'x'));
    const std::string path = mount + "/run.rec";
    TRecordingWriter w;
    w.Start(path);
    const std::int64_t t0 = UtcMicroseconds();
    std::vector<std::string> kept;  // the lines written without an error
    int failures = 0;
    for (int k = 0; k < 400; ++k) {
        if (k == 300) fs::remove(mount + "/filler");  // room again
        const std::string line = "** line " + std::to_string(k) + std::string(static_cast<std::size_t>(100 + k % 37), '.');
        try {
            w.Write(RecordKind::LogLine, t0 + 1'000 * k, line);
            kept.push_back(line);
        } catch (const InOutError& e) {
            EXPECT_EQ(e.Code(), ENOSPC) << e.what();
            ++failures;
        }
    }
    EXPECT_GT(failures, 0) << "the disk was never full";
    TRecordingReader r(path);
    std::vector<std::string> read;
    for (RecordedItem item; r.Next(item);) read.emplace_back(item.Bytes.begin(), item.Bytes.end());
    EXPECT_EQ(read, kept);
    EXPECT_TRUE(r.Stretches().empty()) << "no torn record: " << r.Stretches().front().Offset;
}

}  // namespace
