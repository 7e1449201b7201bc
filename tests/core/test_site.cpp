// The site settings file: what it takes and what it refuses (naming the
// file and the line), where it lives, and that it is written whole and never
// through a link planted in its place.
#include "panel/u_site.h"
#include "records/u_errors.h"
#include "support/file_text.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

using namespace vantorel;

namespace {

namespace fs = std::filesystem;

// Tests that touch the disk build their paths under the base's dir; the path test at the end only
// reads the environment and needs no folder.
class SiteFile : public InTempFolder {};

TEST_F(SiteFile, AMissingFileGivesTheDefaults) {
    // The folder is missing as well as the file, and the read must still return instead of
    // throwing.
    const SiteSettings site = ReadSiteSettings(dir + "/none/site.conf");
    EXPECT_FALSE(site.Latitude_deg);
    EXPECT_FALSE(site.Length_m);
    EXPECT_EQ(site.Span, LiveSpan::Hour);
}

TEST_F(SiteFile, ReadsWhatItCanTakeAndRefusesTheRestNamingTheLine) {
    struct Case {
        std::string text;
        std::optional<double> latitude, length;
        LiveSpan span;
        // When set, only a part of the expected message, so most rows can leave out the file name.
        std::string error;  // empty: taken
    };
    const Case cases[] = {
        {"Latitude = 48.15\nLength = 12.5\nSpan = 6h\n", 48.15, 12.5, LiveSpan::SixHours, ""},
        {"# comment\n\n  Latitude=-33.9  \r\nSpan = talk", -33.9, std::nullopt, LiveSpan::SinceTalkOn, ""},
        {"Latitude = 90\nLength = 1000\n", 90.0, 1000.0, LiveSpan::Hour, ""},
        {"Latitude = 91\n", {}, {}, LiveSpan::Hour, "site.conf, line 1: '91' is not a latitude in -90..90 degrees"},
        {"\nLatitude = 48,5\n", {}, {}, LiveSpan::Hour, "site.conf, line 2: '48,5' is not a latitude"},
        {"Latitude = nan\n", {}, {}, LiveSpan::Hour, "line 1: 'nan' is not a latitude"},
        {"Latitude =\n", {}, {}, LiveSpan::Hour, "line 1: '' is not a latitude"},
        {"Length = 0\n", {}, {}, LiveSpan::Hour, "line 1: '0' is not a length above 0 and up to 1000 m"},
        {"Length = 12 m\n", {}, {}, LiveSpan::Hour, "line 1: '12 m' is not a length"},
        {"Span = 2h\n", {}, {}, LiveSpan::Hour, "line 1: '2h' is not a span: 1h, 6h, 24h or talk"},
        {"Latitude 48\n", {}, {}, LiveSpan::Hour, "line 1: 'Latitude 48' is no Key = value"},
        {"latitude = 48\n", {}, {}, LiveSpan::Hour, "line 1: unknown setting 'latitude' (Latitude, Length, Span)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/site.conf";
        WriteWholeFile(path, c.text);
        if (c.error.empty()) {
            const SiteSettings site = ReadSiteSettings(path);
            EXPECT_EQ(site.Latitude_deg, c.latitude) << c.text;
            EXPECT_EQ(site.Length_m, c.length) << c.text;
            EXPECT_EQ(site.Span, c.span) << c.text;
        } else {
            try {
                ReadSiteSettings(path);
                // Reached only if the read did not throw. Unlike FAIL, this does not return from
                // the test, so the remaining cases still run.
                ADD_FAILURE() << "taken: " << c.text;
            } catch (const RangeError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
                // The row's text holds at most the bare file name; the full path must be in the
                // message too.
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
        }
    }
}

TEST_F(SiteFile, WritesWholeAndReadsBackInAFolderOfItsOwn) {
    // Nothing has made config or vantorel yet, so the write has to create both levels.
    const std::string path = dir + "/config/vantorel/site.conf";
    SiteSettings site;
    site.Latitude_deg = -33.8688;
    site.Length_m = 67;
    site.Span = LiveSpan::Day;
    WriteSiteSettings(path, site);
    EXPECT_EQ(ReadSiteSettings(path), site);
    // Comparing the exact text pins the heading, the key order and the number format, which
    // reading back alone would not show.
    EXPECT_EQ(ReadWholeFile(path),
              "# Vantorel: the pendulum's site and the span of the live precession estimate.\n"
              "Latitude = -33.8688\nLength = 67\nSpan = 24h\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir + "/config/vantorel").c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be access for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Unset values are left out, and read back unset.
    WriteSiteSettings(path, SiteSettings{});
    // This write goes over the first one, so a value surviving from it, such as -33.8688, would
    // show here.
    EXPECT_EQ(ReadSiteSettings(path), SiteSettings{});
    // Nothing is left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir + "/config/vantorel")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(SiteFile, ALinkPlantedInItsPlaceIsReplacedNotFollowed) {
    const std::string target = dir + "/elsewhere.txt";
    WriteWholeFile(target, "precious\n");
    fs::create_directories(dir + "/vantorel");
    ::chmod((dir + "/vantorel").c_str(), 0700);
    const std::string path = dir + "/vantorel/site.conf";
    fs::create_symlink(target, path);
    SiteSettings site;
    site.Latitude_deg = 48;
    WriteSiteSettings(path, site);
    EXPECT_EQ(ReadWholeFile(target), "precious\n");
    // is_symlink looks at the path itself. Reading back 48 would also work through a followed
    // link, so this check and the target's text decide the test.
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(ReadSiteSettings(path).Latitude_deg, 48.0);
}

// A write that fails part way (here: files may not grow beyond a few bytes,
// as on a full disk) leaves the old file whole and nothing beside it.
TEST_F(SiteFile, AFailedWriteLeavesTheOldFileAsItWas) {
    const std::string folder = dir + "/vantorel";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    const std::string path = folder + "/site.conf";
    WriteWholeFile(path, "Latitude = 10\n");
    SiteSettings site;
    site.Latitude_deg = 20;
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Growing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with an error instead.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Copying the old limits keeps the hard one, so the soft one can be raised again afterwards
    // without privileges.
    struct rlimit tiny = old;
    tiny.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Checked only after the limit and the signal handler are restored, as both hold for the whole
    // process.
    bool refused = false;
    try {
        WriteSiteSettings(path, site);
    } catch (const InOutError& e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("cannot write " + path), std::string::npos) << e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(refused);
    // The old text is 14 bytes and the limit 8, so a file rewritten in place could not still
    // match.
    EXPECT_EQ(ReadWholeFile(path), "Latitude = 10\n");
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1) << "no temporary file left";
}

// Where the file lives: the configuration folder XDG names, else ~/.config.
TEST(SitePath, FollowsXdgConfigHomeThenHome) {
    // A null value removes the variable, which is not the same as setting it to an empty text.
    const auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied before the first change, since setenv may invalidate what getenv returned; nullopt
    // remembers that the variable was not set.
    const std::optional<std::string> xdg = oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    const std::optional<std::string> home = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    set("XDG_CONFIG_HOME", "/x/config");
    set("HOME", "/home/op");
    EXPECT_EQ(SiteSettingsPath(), "/x/config/vantorel/site.conf");
    set("XDG_CONFIG_HOME", "relative");
    // A relative XDG_CONFIG_HOME is passed over as if unset, so HOME decides.
    EXPECT_EQ(SiteSettingsPath(), "/home/op/.config/vantorel/site.conf");
    set("XDG_CONFIG_HOME", nullptr);
    set("HOME", nullptr);
    EXPECT_FALSE(SiteSettingsPath()) << "no home, no settings file";
    set("XDG_CONFIG_HOME", xdg ? xdg->c_str() : nullptr);
    set("HOME", home ? home->c_str() : nullptr);
}

}  // namespace
