/*
 * Checks how the eleven operating parameters travel between the global set, the edit boxes and the
 * parameter file, and what stays behind when a value is bad. Tests start from a form built by the
 * shared fixture, put values into one of the three places, call the conversion or click the
 * button, and compare the others. One order of parameters runs through it all: file line, array
 * index and table index agree. Two further fixtures put a file in place before the form exists, so
 * that start-up itself does the reading.
 */
#include "app_fixture.h"

namespace {

// Serves both as input for the reader and as the exact text the writer has to produce, so a change
// of order, line ending or number format shows up here.
constexpr const char* DefaultFile = "18000\n22000\n4000\n5500\n15000\n17000\n10\n40\n700\n150\n230\n";

class ParametersTest : public AppTest {};

TEST_F(ParametersTest, DefaultsWriteTheElevenLinesAndShowTheBoxes) {
    // Moved off its default of 700 first, so the comparison below proves that the click resets the
    // set.
    Parameters.TMidDrive = 1;
    form->ButtSetDefaultParameters->click();
    EXPECT_EQ(ReadWholeFile(Paths.ParameterFileName), DefaultFile);
    EXPECT_EQ(Parameters, DefaultParameters);
    // Numbers are padded on the left: to six characters for the times, to four for the two drive
    // widths, the radius and the amplitude. So 4000 shows with two leading blanks and 10 also with
    // two.
    const std::vector<std::pair<QLineEdit*, const char*>> boxes = {
        {form->TbxTStartLookForCenter, " 18000"}, {form->TbxTMissedCenter, " 22000"},
        {form->TbxTStartLookForRim_1, "  4000"},  {form->TbxTMissedRim_1, "  5500"},
        {form->TbxTStartLookForRim_2, " 15000"},  {form->TbxTMissedRim_2, " 17000"},
        {form->TbxTMinDriveWidth, "  10"},        {form->TbxMaxDriveWidth, "  40"},
        {form->TbxTDrivePosition, "   700"},      {form->TbxRimCoilRadius_mm, " 150"},
        {form->TbxSetPoint_Amplitude_mm, " 230"}};
    for (const auto& [box, text] : boxes) EXPECT_EQ(Text(box), text);
    EXPECT_TRUE(errors.empty());
    // "Defaults" writes no log line and asks for no store.
    EXPECT_FALSE(Flags.StoreInEEPROM);
}

TEST_F(ParametersTest, BoxesAndFileRoundTrip) {
    // Mixes 0 with the upper limits 65535 and 255. Apart from the two zeros no value occurs twice,
    // so fields swapped on the way would be noticed.
    const ParameterSet set{1, 65535, 0, 99, 12345, 54321, 255, 0, 7, 65534, 3};
    Parameters = set;
    WriteParametersToTextBoxes();
    // Overwritten before each read, so the values compared have to come back out of the boxes, and
    // later out of the file.
    Parameters = ParameterSet{};
    ReadParametersFromTextBoxes();
    EXPECT_EQ(Parameters, set);
    WriteParametersToFile();
    Parameters = ParameterSet{};
    ReadParametersFromFile();
    EXPECT_EQ(Parameters, set);
}

struct FileCase {
    const char* name;
    std::string text;
    ParameterSet expected;
};

TEST_F(ParametersTest, FileReadingRules) {
    const ParameterSet d = DefaultParameters;
    ParameterSet firstIs1 = d;
    firstIs1.TStartLookForCenter = 1;
    // A number ends at a blank and the rest of its line is dropped: "1 22000" gives 1, and the
    // second parameter comes from the next line. An empty line is skipped rather than read as 0,
    // and the last number needs no line end.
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
        // Zeroed so that each expected value must come from this case's file and not from the case
        // before.
        Parameters = ParameterSet{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        WriteWholeFile(Paths.ParameterFileName, c.text);
        ReadParametersFromFile();
        EXPECT_EQ(Parameters, c.expected) << c.name;
        // A successful read also refreshes the boxes; a failed one does not, as the bad-file test
        // checks.
        EXPECT_EQ(Text(form->TbxTStartLookForCenter), c.expected == firstIs1 ? "     1" : " 18000") << c.name;
    }
}

// Gives the set as an array, so a test can address a parameter by its file line counted from 0.
// Widening to 32 bits lets the 8-bit and 16-bit fields be compared alike.
std::array<std::uint32_t, 11> InParameterOrder(const ParameterSet& p) {
    return {p.TStartLookForCenter, p.TMissedCenter, p.TStartLookForRim_1, p.TMissedRim_1, p.TStartLookForRim_2,
            p.TMissedRim_2,        p.TMinDriveWidth, p.TMaxDriveWidth,     p.TMidDrive,    p.RimCoilRadius_mm,
            p.SetPoint_Amplitude_mm};
}

struct BadFileCase {
    const char* name;
    std::string text;
    bool rangeError;  // else an input/output error
    int valuesTaken;  // leading parameters that took the file's values
};

TEST_F(ParametersTest, BadFilesStopWithAClearErrorAndKeepTheRest) {
    // Values are stored as they are read, with no rollback. With 1 to 6 followed by 256, six
    // parameters are taken and the seventh, an 8-bit one, stops the read. "12x" is refused whole
    // instead of giving 12, and running out of lines counts as an input/output error.
    const std::vector<BadFileCase> cases = {
        {"letters", "18000\nabc\n", false, 1},
        {"minus sign", "-5\n", false, 0},
        {"plus sign", "+5\n", false, 0},
        {"digits then letters", "18000\n22000\n12x\n", false, 2},
        {"binary", std::string("18000\n\x01\x02\xff\n", 10), false, 1},
        {"16-bit overflow", "65536\n", true, 0},
        {"8-bit overflow", "1\n2\n3\n4\n5\n6\n256\n", true, 6},
        {"huge number", "1\n99999999999999999999999999\n", true, 1},
        {"empty file", "", false, 0},
        {"cut short", "1\n2\n3\n", false, 3},
        {"only blanks", " \n\t\r\n", false, 0},
    };
    for (const auto& c : cases) {
        // No file in the table holds a 9, so a 9 afterwards means the parameter was not touched.
        const ParameterSet before{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        Parameters = before;
        SetBoxText(form->TbxTStartLookForCenter, "untouched");
        WriteWholeFile(Paths.ParameterFileName, c.text);
        // Exactly one flag must end up set, so a read that wrongly succeeds fails the check too.
        bool threwRange = false, threwIO = false;
        try {
            ReadParametersFromFile();
        } catch (const RangeError&) {
            threwRange = true;
        } catch (const InOutError& e) {
            threwIO = true;
            EXPECT_NE(e.Code(), 0) << c.name;
        }
        EXPECT_EQ(threwRange, c.rangeError) << c.name;
        EXPECT_EQ(threwIO, !c.rangeError) << c.name;
        const auto now = InParameterOrder(Parameters);
        for (int i = 0; i < 11; ++i) {
            if (i < c.valuesTaken)
                EXPECT_NE(now[static_cast<std::size_t>(i)], 9u) << c.name << " parameter " << i;
            else
                EXPECT_EQ(now[static_cast<std::size_t>(i)], 9u) << c.name << " parameter " << i;
        }
        EXPECT_EQ(Text(form->TbxTStartLookForCenter), "untouched") << c.name;  // boxes not refreshed
    }
}

TEST_F(ParametersTest, AFolderNamedLikeTheFileIsAnInputOutputError) {
    // A directory can be opened for reading on Linux, but reading from it fails with EISDIR, so
    // the error has to come from the read being checked.
    std::filesystem::create_directory(Paths.ParameterFileName);
    try {
        ReadParametersFromFile();
        FAIL() << "no error";
    } catch (const InOutError& e) {
        EXPECT_EQ(e.Code(), EISDIR);
    }
    EXPECT_EQ(Parameters, DefaultParameters);
    // Writing there fails the same way, and the set is unchanged.
    EXPECT_THROW(WriteParametersToFile(), InOutError);
    EXPECT_EQ(Parameters, DefaultParameters);
}

TEST_F(ParametersTest, AMissingFileChangesNothingAndSaysNothing) {
    // Differs from the default, so a silent fall back to the defaults would be caught as well.
    Parameters.TMidDrive = 5;
    ReadParametersFromFile();
    EXPECT_EQ(Parameters.TMidDrive, 5);
}

TEST_F(ParametersTest, ALongFileReadsItsFirstElevenValues) {
    std::string text = DefaultFile;
    // Ten megabytes of letters without a line end: taken as a twelfth value they would raise an
    // error, so the reader has to stop after the eleventh.
    text += std::string(10 * 1024 * 1024, 'x');
    WriteWholeFile(Paths.ParameterFileName, text);
    Parameters = ParameterSet{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ReadParametersFromFile();
    EXPECT_EQ(Parameters, DefaultParameters);
}

struct BoxCase {
    QLineEdit* TFrmMain::*box;
    const char* text;
    bool error;
    std::uint32_t stored;  // when no error: the value taken
    int index;             // position in parameter order
};

TEST_F(ParametersTest, ChangeParametersTakesTheBoxesOrStopsAtTheFirstBadOne) {
    // Out-of-range numbers are errors and do not wrap, so "-1" never becomes 255. Text that is no
    // number counts as 0, and a leading $ marks hexadecimal: "$FF" is stored as 255.
    const std::vector<BoxCase> cases = {
        {&TFrmMain::TbxTMinDriveWidth, "256", true, 0, 6},
        {&TFrmMain::TbxMaxDriveWidth, "-1", true, 0, 7},
        {&TFrmMain::TbxTMissedCenter, "65536", true, 0, 1},
        {&TFrmMain::TbxTMissedRim_2, "-3", true, 0, 5},
        {&TFrmMain::TbxTStartLookForRim_1, "99999999999", true, 0, 2},
        {&TFrmMain::TbxTStartLookForCenter, "", false, 0, 0},  // an empty box is 0, and 0 is sent
        {&TFrmMain::TbxTStartLookForCenter, "abc", false, 0, 0},
        {&TFrmMain::TbxTDrivePosition, "$FF", false, 255, 8},
        {&TFrmMain::TbxTMinDriveWidth, "255", false, 255, 6},
    };
    for (const auto& c : cases) {
        Parameters = DefaultParameters;
        WriteParametersToTextBoxes();
        // Removed so that its presence after the click tells whether this case wrote it.
        std::filesystem::remove(Paths.ParameterFileName);
        SetBoxText(form->TbxSetPoint_Amplitude_mm, "99");  // the last box, after every bad one
        SetBoxText(form->*c.box, c.text);
        Flags.StoreInEEPROM = false;
        // The error list grows from case to case, so only the increase counts.
        const std::size_t errorsBefore = errors.size();
        form->ButtChangeParameters->click();
        const auto now = InParameterOrder(Parameters);
        if (c.error) {
            EXPECT_EQ(errors.size(), errorsBefore + 1) << c.text;
            EXPECT_FALSE(std::filesystem::exists(Paths.ParameterFileName)) << c.text;
            EXPECT_FALSE(Flags.StoreInEEPROM);
            EXPECT_EQ(Parameters.SetPoint_Amplitude_mm, 230) << c.text;  // later ones keep their values
            EXPECT_EQ(now[static_cast<std::size_t>(c.index)], InParameterOrder(DefaultParameters)[static_cast<std::size_t>(c.index)]);
        } else {
            EXPECT_EQ(errors.size(), errorsBefore) << c.text;
            EXPECT_EQ(now[static_cast<std::size_t>(c.index)], c.stored) << c.text;
            EXPECT_EQ(Parameters.SetPoint_Amplitude_mm, 99);
            EXPECT_TRUE(Flags.StoreInEEPROM);
            // The file gets the converted decimal number, 255 for "$FF", while the box still shows
            // what was typed.
            EXPECT_EQ(FileLines(Paths.ParameterFileName)[static_cast<std::size_t>(c.index)], std::to_string(c.stored));
            EXPECT_EQ(Text(form->*c.box), c.text);  // the boxes keep the operator's text
        }
    }
}

// A parameter file in the executable's folder at start-up.
class ParameterFileAtStart : public AppTest {
    // Runs before the form is created, so the file is already there when start-up looks for it.
    void BeforeFormCreate() override {
        WriteWholeFile(exeDir + "Parameters.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    }
};

TEST_F(ParameterFileAtStart, IsReadIntoTheSetAndTheBoxes) {
    EXPECT_EQ(Parameters, (ParameterSet{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(Text(form->TbxTDrivePosition), "     9");
    EXPECT_EQ(Text(form->TbxMaxDriveWidth), "   8");
    // The first parameter block of the event log carries the file's values.
    const auto entries = Entries(EventLog(), true);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[2], "TStartLookCenter:           1");
}

class BadParameterFileAtStart : public AppTest {
    void BeforeFormCreate() override { WriteWholeFile(exeDir + "Parameters.txt", "1\n2\nthree\n"); }
};

// The third line is bad, so the set ends up mixed: 1 and 2 from the file, 4000 and the rest from
// the defaults. As a failed read leaves the boxes alone, start-up has to fill them separately, and
// they must show that mixture.
TEST_F(BadParameterFileAtStart, IsReportedAndStartUpGoesOnShowingWhatIsInForce) {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("invalid numeric input"), std::string::npos);
    EXPECT_EQ(Parameters.TStartLookForCenter, 1);
    EXPECT_EQ(Parameters.TStartLookForRim_1, 4000);
    EXPECT_EQ(Text(form->TbxTStartLookForCenter), "     1");
    EXPECT_EQ(Text(form->TbxTStartLookForRim_1), "  4000");
    EXPECT_FALSE(Logs.LogFileName.empty());  // the logs were started all the same
    EXPECT_EQ(Text(form->TbxArduinoIP), "127.0.0.1");  // and start-up went on to the end
    EXPECT_TRUE(Flags.Persistence);
}

}  // namespace
