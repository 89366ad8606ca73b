/*
 * Checks how drum set and tab templates are written to text files in the user data folder and read
 * back. Templates are kept under their display name, while the file holds a stored name with
 * underscores for blanks, since a blank ends the name there. The tests save a set, look at the raw
 * text, load it into a new set and compare; some feed text to the readers directly. The lookups go
 * the other way, from maps or a tuning to a name.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dialogs/instruments/TemplateFiles.h"
#include "UserDataFixture.h"

namespace {

// Opened as binary, so that the raw map bytes come back unchanged.
std::string FileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

CDrumMapSet OddMaps()
{
    CDrumMapSet set;
    // Starts out as zeros, so the places after the eleven bytes below stay 0.
    CDrumMapSet::Map map{};
    // White space and control bytes that a reader skipping blanks would lose.
    const uint8_t bytes[] = {9, 10, 11, 12, 13, 32, 0, 38, 81, 35, 255};
    for (std::size_t i = 0; i < std::size(bytes); ++i)
        map[i] = bytes[i];
    SetDrumMap(set, 2, map);
    return set;
}

TabTemplates ReadTabs(const std::string& text, bool program = false)
{
    TabTemplates templates;
    std::istringstream in(text);
    ReadTabTemplates(templates, in, program);
    return templates;
}

} // namespace

class DrumSetTemplateFile : public UserDataTest {};

TEST_F(DrumSetTemplateFile, WithoutTheFileOnlyTheDefaultIsListed)
{
    DrumSetTemplates templates;
    LoadDrumSetTemplates(templates);
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates.begin()->first, "<default>");
    EXPECT_EQ(templates.begin()->second.maps, CDrumMapSet());

    // A header of other sizes reads the same way.
    WriteText(UserFolder() / "drumset_templates.dat", "0\n4\n25\nKit");
    // A saved file starts with 0, 5 and 25. Here the second number is 4, so "Kit" is not taken
    // over and just the default remains.
    LoadDrumSetTemplates(templates);
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates.begin()->first, "<default>");
}

TEST_F(DrumSetTemplateFile, WrittenAndReadAgainGivesTheSameMapsAndNames)
{
    DrumSetTemplates templates;
    templates["My Kit"] = {StoredTemplateName("My Kit"), OddMaps()};
    templates["Plain"] = {"Plain", CDrumMapSet()};
    SaveDrumSetTemplates(templates);

    const std::string text = FileText(UserFolder() / "drumset_templates.dat");
    // rfind with position 0 can match at the start alone, so this tests the beginning of the text.
    EXPECT_EQ(text.rfind("0\n5\n25\nMy_Kit ", 0), 0u);
    EXPECT_NE(text.back(), '\n');

    DrumSetTemplates read;
    LoadDrumSetTemplates(read);
    // Two and not three: "<default>" is not added when the file supplies templates.
    ASSERT_EQ(read.size(), 2u);
    ASSERT_TRUE(read.count("My Kit"));
    EXPECT_EQ(read["My Kit"].storedName, "My_Kit");
    EXPECT_EQ(read["My Kit"].maps, OddMaps());
    EXPECT_EQ(read["Plain"].maps, CDrumMapSet());
    EXPECT_EQ(FindDrumSetTemplateName(read, OddMaps()), "My Kit");
    CDrumMapSet other;
    other.PlaceKey(5, 0, 60);
    EXPECT_EQ(FindDrumSetTemplateName(read, other), "");
}

TEST_F(DrumSetTemplateFile, ARecordCutShortIsDropped)
{
    DrumSetTemplates templates;
    templates["A"] = {"A", OddMaps()};
    templates["B"] = {"B", CDrumMapSet()};
    std::string text;
    {
        SaveDrumSetTemplates(templates);
        text = FileText(UserFolder() / "drumset_templates.dat");
    }
    // All three cuts fall inside B, the last record, so A stays whole. One missing byte is enough
    // to lose B, because the file has no line end after its last record.
    for (std::size_t cut : {text.size() - 1, text.size() - 120, text.size() - 250}) {
        SCOPED_TRACE(cut);
        std::istringstream in(text.substr(0, cut));
        DrumSetTemplates read;
        ReadDrumSetTemplates(read, in);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read["A"].maps, OddMaps());
    }
}

TEST(TabTemplateFile, ReadsNamesWithBlanksAndSkipsImpossibleCounts)
{
    // The counts 21 and -3 are refused, but reading goes on, as "Uke" after them is found. "Cut"
    // promises six keys, has two and is dropped.
    const TabTemplates read = ReadTabs("Drop_D 6 76 71 67 62 57 50\n"
                                       "Too_many 21 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21\n"
                                       "Negative -3\n"
                                       "Uke 4 69 64 60 67\n"
                                       "Cut 6 76 71");
    ASSERT_EQ(read.size(), 2u);
    const TabTemplate& dropD = read.at("Drop D");
    EXPECT_EQ(dropD.storedName, "Drop_D");
    EXPECT_EQ(dropD.tunings, (std::vector<int>{76, 71, 67, 62, 57, 50}));
    EXPECT_EQ(read.at("Uke").count, 4);

    TabTuning tuning;
    tuning.count = 4;
    // The 99 lies past the count of 4 and must not affect the comparison.
    tuning.key = {69, 64, 60, 67, 99};
    EXPECT_EQ(FindTabTemplateName(read, tuning), "Uke");
    tuning.key[3] = 66;
    EXPECT_EQ(FindTabTemplateName(read, tuning), "");
}

class TabTemplateFiles : public UserDataTest {};

TEST_F(TabTemplateFiles, UserTemplatesReplaceProgramOnesAndOnlyTheyAreWritten)
{
    TabTemplates templates;
    LoadTabTemplates(templates);
    ASSERT_TRUE(templates.count("Guitar Drop D"));
    EXPECT_TRUE(templates["Guitar Drop D"].programTemplate);
    const std::size_t shipped = templates.size();

    // Takes the place of the program's template of the same name. The last value, false, marks it
    // as the user's, and that decides what gets written.
    templates["Guitar Drop D"] = {"Guitar_Drop_D", 1, {40}, false};
    templates["Mine"] = {"Mine", 2, {50, 45}, false};
    SaveTabTemplates(templates);
    EXPECT_EQ(FileText(UserFolder() / "tab_templates.dat"), "Guitar_Drop_D 1 40\nMine 2 50 45\n");

    TabTemplates read;
    LoadTabTemplates(read);
    // "Mine" adds one entry, while "Guitar Drop D" replaces the shipped one and leaves the number
    // alone.
    EXPECT_EQ(read.size(), shipped + 1);
    EXPECT_FALSE(read["Guitar Drop D"].programTemplate);
    EXPECT_EQ(read["Guitar Drop D"].tunings, std::vector<int>{40});
}
