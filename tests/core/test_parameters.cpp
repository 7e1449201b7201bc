// The parameter set: the eleven boxes, Parameters.txt read at start-up and
// written by Change Parameters and Defaults.
#include "core_fixture.h"
#include "records/u_numstrings.h"
#include "records/u_version.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>

using namespace vantorel;

namespace {

constexpr const char* DefaultFile = "18000\n22000\n4000\n5500\n15000\n17000\n10\n40\n700\n150\n230\n";

std::array<std::uint32_t, 11> InParameterOrder(const ParameterSet& p) {
    return {p.TStartLookForCenter, p.TMissedCenter, p.TStartLookForRim_1, p.TMissedRim_1, p.TStartLookForRim_2,
            p.TMissedRim_2,        p.TMinDriveWidth, p.TMaxDriveWidth,     p.TMidDrive,    p.RimCoilRadius_mm,
            p.SetPoint_Amplitude_mm};
}

class ParametersTest : public CoreRun {
protected:
    std::string ParameterFile() const { return exeDir + "Parameters.txt"; }
    // A new panel that finds this file (none: no file) at start-up.
    void StartWithFile(const std::optional<std::string>& text,
                       const std::function<void(TPanelOptions&)>& change = {}) {
        panel.reset();
        std::filesystem::remove(ParameterFile());
        if (text) WriteWholeFile(ParameterFile(), *text);
        Start(change);
    }
};

// A parameter file in the program's folder at start-up.
class ParameterFileAtStart : public ParametersTest {
    void BeforeStart() override { WriteWholeFile(ParameterFile(), "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"); }
};

TEST_F(ParameterFileAtStart, DefaultsWriteTheElevenLinesAndShowTheBoxes) {
    ASSERT_EQ(panel->Parameters().TMidDrive, 9);
    const auto d = DataLog().size(), e = EventLog().size();
    panel->ButtSetDefaultParametersClick();
    EXPECT_EQ(ReadWholeFile(ParameterFile()), DefaultFile);
    EXPECT_EQ(panel->Parameters(), DefaultParameters);
    const std::vector<std::pair<TBox, const char*>> boxes = {
        {TBox::TbxTStartLookForCenter, " 18000"}, {TBox::TbxTMissedCenter, " 22000"},
        {TBox::TbxTStartLookForRim_1, "  4000"},  {TBox::TbxTMissedRim_1, "  5500"},
        {TBox::TbxTStartLookForRim_2, " 15000"},  {TBox::TbxTMissedRim_2, " 17000"},
        {TBox::TbxTMinDriveWidth, "  10"},        {TBox::TbxMaxDriveWidth, "  40"},
        {TBox::TbxTDrivePosition, "   700"},      {TBox::TbxRimCoilRadius_mm, " 150"},
        {TBox::TbxSetPoint_Amplitude_mm, " 230"}};
    for (const auto& [box, text] : boxes) EXPECT_EQ(Box(box), text) << BoxName(box);
    EXPECT_TRUE(view.Errors.empty());
    // "Defaults" writes no log line and asks for no store.
    EXPECT_FALSE(panel->Flags().StoreInEEPROM);
    EXPECT_EQ(DataLog().size(), d);
    EXPECT_EQ(EventLog().size(), e);
}

TEST_F(ParameterFileAtStart, IsReadIntoTheSetAndTheBoxes) {
    EXPECT_EQ(panel->Parameters(), (ParameterSet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(Box(TBox::TbxTDrivePosition), "     9");
    EXPECT_EQ(Box(TBox::TbxMaxDriveWidth), "   8");
    // The first parameter block of the event log carries the file's values.
    const auto entries = Entries(EventLog(), true);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[2], "TStartLookCenter:           1");
    EXPECT_TRUE(view.Errors.empty());
}

// Read from the file at start-up and shown in the boxes, taken back from
// the boxes by Change Parameters and written to the file, read by the next
// start: the same set at every step.
TEST_F(ParametersTest, BoxesAndFileRoundTrip) {
    const ParameterSet set{1, 65535, 0, 99, 12345, 54321, 255, 0, 7, 65534, 3};
    std::string text;
    for (std::uint32_t v : InParameterOrder(set)) text += std::to_string(v) + "\n";
    StartWithFile(text + "\n");
    ASSERT_EQ(panel->Parameters(), set);
    panel->ChangeParameters(ParameterTextsOf(view));
    EXPECT_EQ(panel->Parameters(), set);
    EXPECT_EQ(ReadWholeFile(ParameterFile()), text);
    panel.reset();
    Start();
    EXPECT_EQ(panel->Parameters(), set);
    EXPECT_TRUE(view.Errors.empty());
}

TEST_F(ParametersTest, FileReadingRules) {
    struct FileCase {
        const char* name;
        std::string text;
        ParameterSet expected;
    };
    const ParameterSet d = DefaultParameters;
    ParameterSet firstIs1 = d;
    firstIs1.TStartLookForCenter = 1;
    const std::vector<FileCase> cases = {
        {"line feeds", DefaultFile, d},
        {"CR LF", "18000\r\n22000\r\n4000\r\n5500\r\n15000\r\n17000\r\n10\r\n40\r\n700\r\n150\r\n230\r\n", d},
        {"CR only", "18000\r22000\r4000\r5500\r15000\r17000\r10\r40\r700\r150\r230\r", d},
        {"empty first line", std::string("\n") + DefaultFile, d},
        {"blanks and tabs", " \t18000\n\t22000\n  4000\n5500\n15000\n17000\n10\n40\n700\n150\n230", d},
        {"rest of line ignored", "1 22000\n22000 junk\n4000\n5500\n15000\n17000\n10\n40\n700\n150\n230\n", firstIs1},
        {"trailing lines ignored", std::string(DefaultFile) + "garbage\n", d},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithFile(c.text);
        EXPECT_EQ(panel->Parameters(), c.expected);
        EXPECT_EQ(Box(TBox::TbxTStartLookForCenter), c.expected == firstIs1 ? "     1" : " 18000");
        EXPECT_TRUE(view.Errors.empty());
    }
}

// Values before the bad one are taken, the later ones keep the set in force
// (the defaults at start-up); a start-up that needs the file whole ends with
// the error.
TEST_F(ParametersTest, BadFilesStopWithAClearErrorAndKeepTheRest) {
    struct BadFileCase {
        const char* name;
        std::string text;
        bool rangeError;  // else an input/output error
        int valuesTaken;  // leading parameters that took the file's values (1, 2, 3...)
    };
    const std::vector<BadFileCase> cases = {
        {"letters", "1\nabc\n", false, 1},
        {"minus sign", "-5\n", false, 0},
        {"plus sign", "+5\n", false, 0},
        {"digits then letters", "1\n2\n12x\n", false, 2},
        {"binary", std::string("1\n\x01\x02\xff\n", 6), false, 1},
        {"16-bit overflow", "65536\n", true, 0},
        {"8-bit overflow", "1\n2\n3\n4\n5\n6\n256\n", true, 6},
        {"huge number", "1\n99999999999999999999999999\n", true, 1},
        {"empty file", "", false, 0},
        {"cut short", "1\n2\n3\n", false, 3},
        {"only blanks", " \n\t\r\n", false, 0},
    };
    const auto defaults = InParameterOrder(DefaultParameters);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool threwRange = false, threwIO = false;
        try {
            StartWithFile(c.text, [](TPanelOptions& o) { o.ParameterFileMustBeWhole = true; });
        } catch (const RangeError& e) {
            threwRange = true;
            EXPECT_NE(std::string(e.what()).find(ParameterFile()), std::string::npos) << e.what();
        } catch (const InOutError& e) {
            threwIO = true;
            EXPECT_NE(e.Code(), 0);
            EXPECT_NE(std::string(e.what()).find(ParameterFile()), std::string::npos) << e.what();
        }
        EXPECT_EQ(threwRange, c.rangeError);
        EXPECT_EQ(threwIO, !c.rangeError);
        const auto inForce = InParameterOrder(panel->Parameters());
        for (std::size_t i = 0; i < 11; ++i) {
            if (static_cast<int>(i) < c.valuesTaken)
                EXPECT_EQ(inForce[i], i + 1) << "parameter " << i;
            else
                EXPECT_EQ(inForce[i], defaults[i]) << "parameter " << i;
        }
        // The boxes are not filled from a file read in part.
        EXPECT_EQ(Box(TBox::TbxTStartLookForCenter), " 18000");
    }
}

// A damaged file at the start of a run with a window: the error names the
// file and line and says which values are in force instead; the event log,
// whose head lists the set, keeps the error right after it.
TEST_F(ParametersTest, ADamagedFileAtStartSaysWhatIsInForceAndTheEventLogKeepsIt) {
    StartWithFile("1\n2\nabc\n");
    ASSERT_EQ(view.Errors.size(), 1u);
    const std::string& said = view.Errors[0];
    EXPECT_NE(said.find(ParameterFile() + " line 3: invalid numeric input \"abc\" for TStartLookForRim_1; "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("; in force instead (the file's values before the damage, the defaults from there on): "
                        "StartLook Center 1, Missed Center 2, StartLook Rim_1 4000, Missed Rim_1 5500, StartLook "
                        "Rim_2 15000, Missed Rim_2 17000, Min 10, Max 40, Pos 700, Radius 150, Set_ticks 230. "
                        "Change Parameters writes them to the file"),
              std::string::npos)
        << said;
    // This run's head is the log's last one.
    const std::vector<std::string> log = Entries(EventLog(), true);
    const auto start = std::find(log.rbegin(), log.rend(), std::string("** ") + VersionString).base();
    const auto head = std::find(start, log.end(), "****************************************");
    ASSERT_NE(head, log.end()) << "the head's parameter block";
    EXPECT_NE(std::find(start, head, "TStartLookCenter:           1"), head) << "the head lists the set in force";
    ASSERT_NE(head + 1, log.end());
    const std::string error = said.substr(0, said.find("; in force instead"));
    EXPECT_EQ(*(head + 1), Cut255("Damaged parameter file at start, the values above are in force: " + error));
    EXPECT_NE(error.find(ParameterFile() + " line 3"), std::string::npos) << error;
}

TEST_F(ParametersTest, AFolderNamedLikeTheFileIsAnInputOutputError) {
    panel.reset();
    std::filesystem::create_directory(ParameterFile());
    try {
        Start([](TPanelOptions& o) { o.ParameterFileMustBeWhole = true; });
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), EISDIR);
    }
    EXPECT_EQ(panel->Parameters(), DefaultParameters);
    // Writing there fails the same way, and the set is unchanged.
    EXPECT_THROW(panel->ButtSetDefaultParametersClick(), InOutError);
    EXPECT_EQ(panel->Parameters(), DefaultParameters);
}

TEST_F(ParametersTest, AMissingFileChangesNothingAndSaysNothing) {
    EXPECT_FALSE(std::filesystem::exists(ParameterFile()));
    EXPECT_EQ(panel->Parameters(), DefaultParameters);
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_FALSE(std::filesystem::exists(ParameterFile())) << "nothing written either";
}

TEST_F(ParametersTest, ALongFileReadsItsFirstElevenValues) {
    StartWithFile("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n" + std::string(10 * 1024 * 1024, 'x'));
    EXPECT_EQ(panel->Parameters(), (ParameterSet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_TRUE(view.Errors.empty());
}

// One box that is no whole number in its field refuses the whole change:
// every box is checked before any is taken, so the set point after it keeps
// its value too. A text that is no number is refused, never read as 0.
TEST_F(ParametersTest, ChangeParametersTakesAllBoxesOrNoneWhenOneIsRefused) {
    struct BoxCase {
        TBox box;
        const char* text;
        bool error;
        std::uint32_t stored;  // when no error: the value taken
        int index;             // position in parameter order
    };
    const std::vector<BoxCase> cases = {
        {TBox::TbxTMinDriveWidth, "256", true, 0, 6},
        {TBox::TbxMaxDriveWidth, "-1", true, 0, 7},
        {TBox::TbxTMissedCenter, "65536", true, 0, 1},
        {TBox::TbxTMissedRim_2, "-3", true, 0, 5},
        {TBox::TbxTStartLookForRim_1, "99999999999", true, 0, 2},
        {TBox::TbxTStartLookForCenter, "", true, 0, 0},
        {TBox::TbxTStartLookForCenter, "abc", true, 0, 0},
        {TBox::TbxTDrivePosition, "$FF", true, 0, 8},
        {TBox::TbxTMinDriveWidth, "255", false, 255, 6},
        {TBox::TbxTDrivePosition, " 0 ", false, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StartWithFile(std::nullopt);
        view.SetBoxText(TBox::TbxSetPoint_Amplitude_mm, "99");  // the last box, after every bad one
        view.SetBoxText(c.box, c.text);
        const auto d = DataLog().size();
        bool refused = false;
        try {
            panel->ChangeParameters(ParameterTextsOf(view));
        } catch (const RangeError& e) {
            refused = true;
            EXPECT_NE(std::string(e.what()).find(BoxCaption(c.box)), std::string::npos) << e.what();
        }
        const auto inForce = InParameterOrder(panel->Parameters());
        EXPECT_EQ(refused, c.error);
        if (c.error) {
            EXPECT_FALSE(std::filesystem::exists(ParameterFile()));
            EXPECT_FALSE(panel->Flags().StoreInEEPROM);
            EXPECT_EQ(panel->Parameters(), DefaultParameters) << "the later boxes are not taken either";
            EXPECT_EQ(DataLog().size(), d);
        } else {
            EXPECT_EQ(inForce[static_cast<std::size_t>(c.index)], c.stored);
            EXPECT_EQ(panel->Parameters().SetPoint_Amplitude_mm, 99);
            EXPECT_TRUE(panel->Flags().StoreInEEPROM);
            EXPECT_EQ(FileLines(ParameterFile())[static_cast<std::size_t>(c.index)], std::to_string(c.stored));
            EXPECT_EQ(Box(c.box), c.text);  // the boxes keep the operator's text
        }
    }
}

class BadParameterFileAtStart : public ParametersTest {
    void BeforeStart() override { WriteWholeFile(ParameterFile(), "1\n2\nthree\n"); }
};

TEST_F(BadParameterFileAtStart, IsReportedAndStartUpGoesOnShowingWhatIsInForce) {
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_NE(view.Errors[0].find("invalid numeric input"), std::string::npos) << view.Errors[0];
    EXPECT_EQ(panel->Parameters().TStartLookForCenter, 1);
    EXPECT_EQ(panel->Parameters().TStartLookForRim_1, 4000);
    EXPECT_EQ(Box(TBox::TbxTStartLookForCenter), "     1");
    EXPECT_EQ(Box(TBox::TbxTStartLookForRim_1), "  4000");
    EXPECT_FALSE(panel->Logs().LogFileName.empty());  // the logs were started all the same
    EXPECT_EQ(Box(TBox::TbxArduinoIP), "127.0.0.1");    // and start-up went on to the end
    EXPECT_TRUE(panel->Checked(TCheck::CbxPersistence));
}

}  // namespace
