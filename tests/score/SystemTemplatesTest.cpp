/*
 * Checks how system templates are read from text, looked up by key and spread over a staff table.
 * Most tests build their text with Template and parse it through ReadText; the loading tests go
 * through a folder or a data file instead. Reading comes first, and FillSystemTemplateStaves then
 * combines one template of the set with a paper number. Damaged text must not spoil what was read
 * before it: whole templates stay, and a broken one is dropped.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "score/SystemTemplates.h"
#include "support/TestSupport.h"
#include "support/TestPaths.h"

namespace {

std::string Template(const std::string& key, int staves, const std::string& tab = "-", const std::string& perc = "-")
{
    // The header holds key, file, two system counts, staves, measures per system and two flags.
    // Each staff line holds two line spacings, the staff template, two spacings below, the
    // bracketing in hex and two values. For k = 2 the line reads 102 92 2 302 282 00FF80 3 -2. The
    // second number of each pair is for paper 1.
    std::ostringstream out;
    out << key << " " << key << ".enf 6 7 " << staves << " 4 " << tab << " " << perc << "\n";
    for (int k = 0; k < staves; ++k)
        out << "  " << 100 + k << " " << 90 + k << " " << k << " " << 300 + k << " " << 280 + k << " 00FF80 " << k + 1
            << " " << -k << "\n";
    return out.str();
}

SystemTemplateSet ReadText(const std::string& text)
{
    SystemTemplateSet set;
    std::istringstream in(text);
    set.Read(in);
    return set;
}

TEST(SystemTemplates, CountToken)
{
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += Template("K" + std::to_string(i), 1);
    // The leading count is an upper bound and is itself limited to 20. Zero, a negative number or
    // a word gives an empty set, even though valid templates follow.
    EXPECT_EQ(ReadText("25 " + many).Count(), 20);
    EXPECT_EQ(ReadText("19 " + many).Count(), 19);
    EXPECT_EQ(ReadText("20 " + many).Count(), 20);
    EXPECT_EQ(ReadText("0 " + many).Count(), 0);
    EXPECT_EQ(ReadText("-3 " + many).Count(), 0);
    EXPECT_EQ(ReadText("x " + many).Count(), 0);
}

TEST(SystemTemplates, HexTokens)
{
    struct Case {
        const char* token;
        int value;
    };
    // Six digits are needed, and the last four make the value: 123456 gives 0x3456 = 13398. Tokens
    // of four or seven digits give 0. A character that is no hex digit counts as 0 in its place,
    // so 12345G gives 0x3450 = 13392.
    for (const Case c : {Case{"00FF80", 65408}, Case{"123456", 13398}, Case{"FF80", 0}, Case{"12345G", 13392},
                         Case{"0000ff", 255}, Case{"1234567", 0}}) {
        EXPECT_EQ(ParseTemplateHex(c.token), c.value) << c.token;
    }
}

TEST(SystemTemplates, FlagsAndKeys)
{
    // Only the exact letters T and P switch a flag on. The second "A" takes a slot although its
    // key is a duplicate, which puts "D" at index 4, and "D" shows that a template without staves
    // is accepted.
    const SystemTemplateSet set = ReadText("5 " + Template("A", 1, "T", "P") + Template("B", 1, "t", "p") +
                                           Template("C", 1, "TAB", "PERC") + Template("A", 2) + Template("D", 0));
    ASSERT_EQ(set.Count(), 5);
    EXPECT_TRUE(set.At(0).tablature);
    EXPECT_TRUE(set.At(0).percussion);
    for (int i : {1, 2}) {
        EXPECT_FALSE(set.At(i).tablature);
        EXPECT_FALSE(set.At(i).percussion);
    }
    // With a duplicate key the first entry wins, and the comparison respects case.
    EXPECT_EQ(set.FindByKey("A"), 0);
    EXPECT_EQ(set.FindByKey("D"), 4);
    EXPECT_EQ(set.FindByKey("a"), -1);
    EXPECT_EQ(set.FindByKey("Z"), -1);
}

TEST(SystemTemplates, FillTakesTheTemplateThenDefaults)
{
    const SystemTemplateSet set = ReadText("1 " + Template("V", 3));
    for (int paper : {0, 1, 2, 3, 4}) {
        SystemStaffTable table;
        ASSERT_EQ(FillSystemTemplateStaves(table, set, 0, paper), 1);
        // Only paper 1 picks the second number of each pair: spacing 92 = 90 + 2 instead of 102 =
        // 100 + 2. Every other number tried uses the first.
        const bool a4 = paper == 1;
        EXPECT_EQ(table.systemCount, a4 ? 7 : 6) << paper;
        EXPECT_EQ(table.staffCount, 3);
        EXPECT_EQ(table.measuresPerSystem, 4);
        EXPECT_EQ(table.entries[2].lineSpacing, a4 ? 92 : 102) << paper;
        EXPECT_EQ(table.entries[2].spacingBelow, a4 ? 282 : 302) << paper;
        EXPECT_EQ(table.entries[2].staffTemplate, 2);
        EXPECT_EQ(table.entries[2].bracketing, 65408);
        EXPECT_EQ(table.entries[2].valueA, 3);
        EXPECT_EQ(table.entries[2].valueB, -2);
        // The template has three staves, so entry 3 is the first one filled with defaults, and 99
        // shows that the filling goes far beyond the template.
        for (int k : {3, 99}) {
            const SystemStaffEntry& e = table.entries[size_t(k)];
            EXPECT_EQ(e.lineSpacing, 100);
            EXPECT_EQ(e.staffTemplate, 0);
            EXPECT_EQ(e.spacingBelow, 200);
            EXPECT_EQ(e.bracketing, 0);
            EXPECT_EQ(e.valueA, 1);
            EXPECT_EQ(e.valueB, 0);
        }
    }
    SystemStaffTable table;
    table.Reset();
    EXPECT_EQ(table.staffCount, 1);
    EXPECT_EQ(table.measuresPerSystem, 3);
    // Slot 5 does not exist in a set of one. The counts must stay as Reset left them.
    FillSystemTemplateStaves(table, set, 5, 0);
    EXPECT_EQ(table.staffCount, 1) << "an unloaded slot fills defaults only";
}

TEST(SystemTemplates, DamagedFilesKeepWholeTemplates)
{
    const std::string whole = Template("A", 2);
    // The header takes 20 characters, so 40 ends just after the first digit of the first staff's
    // hex token. Template B is incomplete and only A counts.
    const std::string cut = Template("B", 3).substr(0, 40);
    EXPECT_EQ(ReadText("3 " + whole + cut).Count(), 1);
    EXPECT_EQ(ReadText("3 " + whole + "B B.enf 1 1 two 4 - - ").Count(), 1);
    // A negative staff count ends the reading, so the valid template behind it is not taken. A
    // count that is too large, as in the next case, costs only that template.
    EXPECT_EQ(ReadText("3 " + whole + "B B.enf 1 1 -1 4 - - " + whole).Count(), 1);
    // 33 staves: passed over; the template after it is read.
    const SystemTemplateSet set = ReadText("3 " + whole + Template("BIG", 33) + Template("C", 32));
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.At(1).key, "C");
    EXPECT_EQ(set.At(1).staffCount, 32);
    // 99999999999 does not fit into a 32-bit int, so the only template fails and nothing is left.
    EXPECT_EQ(ReadText("1 A A.enf 1 1 1 4 - - 100 90 0 99999999999 280 00FF80 1 0").Count(), 0);
}

TEST(SystemTemplates, LoadsFromTheFolder)
{
    CTempFolder folder;
    SystemTemplateSet set;
    set.Load(folder.Path().string());
    // A folder without the file gives an empty set and no exception; the same set can then be
    // loaded again.
    EXPECT_EQ(set.Count(), 0);
    const std::string text = "1 " + Template("IDR_ST_SYSTEM_PIANO", 2);
    WriteFileBytes(folder.File("SysTempl.dat"), std::vector<uint8_t>(text.begin(), text.end()));
    set.Load(folder.Path().string());
    EXPECT_EQ(set.Count(), 1);
    // The file name is kept as text. No such .enf file exists in the folder, so loading does not
    // depend on it.
    EXPECT_EQ(set.At(0).file, "IDR_ST_SYSTEM_PIANO.enf");
}

} // namespace

namespace {

TEST(SystemTemplates, TheProgramsFileServesTheEighteenSystemTypes)
{
    SystemTemplateSet set;
    set.Read((TestDataDir() + "/SysTempl.dat"));
    ASSERT_EQ(set.Count(), 18);
    struct Line {
        const char* key;
        int index;
        int staves;
    };
    // The positions matter as much as the keys, since a template can be picked by its index alone,
    // as the fill with index 1 below does.
    for (const Line line : {Line{"IDR_ST_SYSTEM_SOLO_PART", 0, 1}, Line{"IDR_ST_SYSTEM_PIANO", 1, 2},
                            Line{"IDR_ST_SYSTEM_VOCAL_PIANO", 2, 3}, Line{"IDR_ST_SYSTEM_QUARTET", 12, 4},
                            Line{"IDR_ST_SYSTEM_ORCHESTRA", 15, 16}, Line{"IDR_ST_SYSTEM_DRUM", 16, 1}}) {
        EXPECT_EQ(set.FindByKey(line.key), line.index) << line.key;
        EXPECT_EQ(set.At(line.index).staffCount, line.staves) << line.key;
    }
    EXPECT_TRUE(set.At(4).tablature);
    EXPECT_TRUE(set.At(16).percussion);
    SystemStaffTable table;
    FillSystemTemplateStaves(table, set, 1, 0);
    EXPECT_EQ(table.entries[0].lineSpacing, 50);
    EXPECT_EQ(table.entries[0].spacingBelow, 317);
    EXPECT_EQ(table.entries[1].spacingBelow, 400);
    EXPECT_EQ(table.entries[1].staffTemplate, 1);
}

} // namespace
