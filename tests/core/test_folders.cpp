// Where the panel keeps its files: beside a program whose folder can be
// written, else in the user's data folder; the data log and the recording in
// the working directory, unless that is the home folder itself (a program
// started from the desktop's menu, or a copy built by hand started there) or
// cannot be written.
#include "panel/u_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

// A temporary home with a data folder setting, a working directory and a
// program folder of the test's own; the environment and the working
// directory are put back afterwards.
class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantorel-folders-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        home = root + "/home";
        fs::create_directories(home);
        fs::create_directories(root + "/work");
        fs::create_directories(root + "/program");
        oldCwd = fs::current_path();
        Keep("HOME");
        Keep("XDG_DATA_HOME");
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        fs::current_path(oldCwd);
        for (const auto& [name, value] : kept) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::permissions(root + "/work", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    void Keep(const char* name) {
        const char* v = std::getenv(name);
        kept.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }

    std::string root, home;
    fs::path oldCwd;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

// A folder that cannot be written: one that is not there (root writes into
// any folder that is).
constexpr const char* Unwritable = "/nonexistent/vantorel/bin";

// A program whose folder can be written (built or unpacked by hand) keeps
// Parameters.txt and the event log beside it; its data log and recording go
// to the working directory, or to the user's data folder when that is the
// home folder itself, by any path that names it.
TEST_F(FoldersTest, AWritableProgramFolderKeepsItsFilesButNotLooseInTheHomeFolder) {
    const std::string data = home + "/.local/share/vantorel/";
    fs::create_directory_symlink(home, root + "/link-to-home");
    const std::pair<std::string, std::string> cases[] = {
        {root + "/work", ""},
        {home, data},
        {root + "/link-to-home", data},
        {home + "/.local", ""},  // below the home folder is a choice
    };
    for (const auto& [cwd, dataDir] : cases) {
        fs::current_path(cwd);
        const AppPaths p = ChooseFolders(root + "/program");
        EXPECT_EQ(p.ExeDir, root + "/program/") << cwd;
        EXPECT_EQ(p.DataDir, dataDir) << cwd;
        EXPECT_FALSE(p.Relocated) << cwd;
        if (!dataDir.empty()) {
            EXPECT_TRUE(fs::is_directory(dataDir)) << "made when missing";
        }
    }
}

// An installed program: Parameters.txt and the event log in the data
// folder; the data log where it was started, unless that is the home folder,
// by any path that names it.
TEST_F(FoldersTest, AnInstalledProgramStartedInTheHomeFolderKeepsItsLogsInTheDataFolder) {
    const std::string data = home + "/.local/share/vantorel/";
    fs::create_directory_symlink(home, root + "/link-to-home");
    struct Case {
        std::string cwd;
        std::string dataDir;
    };
    const Case cases[] = {
        {root + "/work", ""},           // a folder of the user's choosing
        {home, data},                   // the menu's working directory
        {root + "/link-to-home", data}, // the same folder by another name
        {home + "/.local", ""},         // below the home folder is a choice
    };
    for (const Case& c : cases) {
        fs::current_path(c.cwd);
        const AppPaths p = ChooseFolders(Unwritable);
        EXPECT_EQ(p.ExeDir, data) << c.cwd;
        EXPECT_EQ(p.DataDir, c.dataDir) << c.cwd;
        EXPECT_TRUE(p.Relocated);
        EXPECT_TRUE(fs::is_directory(data));
        struct stat st{};
        ASSERT_EQ(::stat(data.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << "private to the user";
    }
}

TEST_F(FoldersTest, TheDataFolderSettingIsTakenAndTheHomeFolderStillKnown) {
    ::setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    fs::current_path(home);
    const AppPaths p = ChooseFolders(Unwritable);
    EXPECT_EQ(p.ExeDir, root + "/xdg/vantorel/");
    EXPECT_EQ(p.DataDir, root + "/xdg/vantorel/");
}

TEST_F(FoldersTest, AWorkingDirectoryThatCannotBeWrittenSendsTheLogsToTheDataFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    fs::permissions(root + "/work", fs::perms::owner_read | fs::perms::owner_exec);
    fs::current_path(root + "/work");
    EXPECT_EQ(ChooseFolders(Unwritable).DataDir, home + "/.local/share/vantorel/");
}

}  // namespace
