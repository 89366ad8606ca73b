/*
 * Checks the instrument table in its two stored forms, the template text and the binary score
 * record. Helpers build template text line by line, so that a test can break one detail at a time,
 * while whole tables are written and read back for comparison. A default table is filled from the
 * user's template file if that can be read and from the built-in entries otherwise, so the tests
 * depend on the user folder of the fixture. The table holds at most 256 entries, and the limit is
 * tested in parsing, merging and reading.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "score/records/InstrumentTable.h"
#include "score/stream/EnfStream.h"
#include "dialogs/instruments/UserDataFixture.h"

namespace {

// A quoted text field as the writer pads it: the text, "\0" and dots up to
// `width` characters after the quote.
std::string Field(const std::string& text, std::size_t width)
{
    // The backslash and the digit 0 are two visible characters here, not a zero byte, and take 2
    // of the width. The text may have at most width - 2 characters, or the unsigned subtraction
    // wraps. "A" in 27 gets 24 dots.
    return "\"" + text + "\\0" + std::string(width - text.size() - 2, '.') + "\"";
}

// A well-formed entry line.
std::string Line(int index)
{
    // Both text fields have the widths the parser expects, 27 and 13. Of the four numbers after
    // them the first is the program, the second the transposition and the fourth the colour.
    return "  " + std::to_string(index) + ", " + Field("A", 27) + ", " + Field("B", 13)
           + ", 1, 2, 0, 3, \"\\000\", \"\\000\", 0,\n";
}

// Template text of `count` entries "Inst<i>" with abbreviation "I<i>".
std::string TemplateText(int count, const char* lineEnd = "\n")
{
    // The header holds the count, the instrument name set 0 and the drum name set 7. The numbers
    // of an entry follow from its index: entry 2 gets program 2, transposition -2 and colour 2000.
    std::string text = std::to_string(count) + ", 0, 7," + lineEnd;
    for (int i = 0; i < count; ++i)
        text += "  " + std::to_string(i) + ", " + Field("Inst" + std::to_string(i), 27) + ", "
                + Field("I" + std::to_string(i), 13) + ", " + std::to_string(i % 128) + ", -"
                + std::to_string(i % 5) + ", 0, " + std::to_string(i * 1000)
                + ", \"\\000\", \"\\000\", 0," + lineEnd;
    return text;
}

std::vector<uint8_t> Written(const CInstrumentTable& table)
{
    CEnfWriteStream out;
    table.WriteToScore(out);
    return out.Bytes();
}

class InstrumentTable : public UserDataTest {};

} // namespace

TEST_F(InstrumentTable, NewTableIsTheBuiltInTable)
{
    // Gives the 69 built-in entries because no user template file has been saved in this test.
    const CInstrumentTable table;
    ASSERT_EQ(table.GetCount(), 69);
    EXPECT_EQ(table.GetInstrumentNameSet(), 0);
    EXPECT_EQ(table.GetDrumNameSet(), 7);
    struct Row {
        int index;
        const char* name;
        const char* abbreviation;
        int program;
        int transposition;
        int32_t colour;
    };
    const Row rows[] = {
        {0, "PianoR", "PiaR", 0, 0, 0},
        {9, "Nylon Guitar", "GuitNyl", 24, -12, 6291456},
        {26, "Sop. Clarinet (Eb)", "SopCla", 71, 15, 54528},
        {43, "Contrabass Trombone", "CntTrbn", 57, -12, 4210943},
        {64, "Mezzo-Soprano", "MezSop", 53, -12, 14680288},
        {68, "Drum", "Drum", 118, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const InstrumentTableEntry& entry = table.Entry(row.index);
        EXPECT_EQ(entry.id, row.index);
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.abbreviation, row.abbreviation);
        EXPECT_EQ(entry.program, row.program);
        EXPECT_EQ(entry.transposition, row.transposition);
        EXPECT_EQ(entry.colour, row.colour);
        EXPECT_EQ(entry.percussion, 0);
    }
}

TEST_F(InstrumentTable, TemplateTextHasTheWriterLineFormat)
{
    const std::string text = CInstrumentTable().FormatTemplateText();
    // The inner search finds the end of the header and the outer one the end of entry 0, so
    // exactly the first two lines are compared.
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "69, 0, 7,\n"
              "          0, \"PianoR\\0...................\", \"PiaR\\0.......\",   0,   0, 0,   0, "
              "\"\\000\", \"\\000\", 0,\n");
    // Entry 10 on: nine blanks, as "%3d" follows eight.
    EXPECT_NE(text.find("\n         10, \"Jazz Guitar\\0"), std::string::npos);
    EXPECT_NE(text.find("\"GuitNyl\\0....\",  24, -12, 0, 6291456,"), std::string::npos);
}

TEST_F(InstrumentTable, ParseReplacesTheEntriesOverTheCurrentTable)
{
    CInstrumentTable table;
    // Set before parsing to show that entries are overwritten field by field and not created anew.
    table.Entry(1).percussion = 1;
    ASSERT_TRUE(table.ParseTemplateText(TemplateText(3)));
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.Entry(2).name, "Inst2");
    EXPECT_EQ(table.Entry(2).abbreviation, "I2");
    EXPECT_EQ(table.Entry(2).transposition, -2);
    EXPECT_EQ(table.Entry(2).colour, 2000);
    EXPECT_EQ(table.Entry(1).percussion, 1); // kept: not part of the text

    CInstrumentTable grown;
    // Grows past the 69 built-in entries. The added ones take their index as id and have no
    // percussion mark.
    ASSERT_TRUE(grown.ParseTemplateText(TemplateText(100)));
    EXPECT_EQ(grown.GetCount(), 100);
    EXPECT_EQ(grown.Entry(99).name, "Inst99");
    EXPECT_EQ(grown.Entry(99).id, 99);
    EXPECT_EQ(grown.Entry(99).percussion, 0);
    EXPECT_EQ(grown.Entry(99).program, 99);
}

TEST_F(InstrumentTable, LineEndsAndHeaderQuirks)
{
    // A lone carriage return has to end a line as well, not only the two forms with a line feed.
    for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
        CInstrumentTable table;
        EXPECT_TRUE(table.ParseTemplateText(TemplateText(4, lineEnd)));
        EXPECT_EQ(table.GetCount(), 4);
        EXPECT_EQ(table.Entry(3).name, "Inst3");
        EXPECT_EQ(table.GetDrumNameSet(), 7);
    }
    // Without its comma the drum name set loses its last character.
    std::string text = TemplateText(2);
    text.replace(0, text.find('\n'), "2, 3, 9");
    CInstrumentTable table;
    ASSERT_TRUE(table.ParseTemplateText(text));
    EXPECT_EQ(table.GetInstrumentNameSet(), 3);
    // The 9 is the character that gets lost, and a number without digits reads as 0.
    EXPECT_EQ(table.GetDrumNameSet(), 0);
}

TEST_F(InstrumentTable, TextFieldsAreCutAndReadBack)
{
    CInstrumentTable table;
    table.SetInstrumentTableEntryName(0, std::string(30, 'x'));
    table.SetInstrumentShortName(0, "Abbreviation too long");
    table.SetInstrumentTableEntryName(1, "Oboe");
    table.SetInstrumentTableEntryName(2, "Flûte à bec");
    // The limits come from the field widths less the two characters of the end mark: 27 - 2 = 25
    // for names and 13 - 2 = 11 for abbreviations. At full length no dots are left, as the
    // searches below show.
    EXPECT_EQ(table.Entry(0).name.size(), 25u);
    EXPECT_EQ(table.Entry(0).abbreviation, "Abbreviatio");

    const std::string text = table.FormatTemplateText();
    EXPECT_NE(text.find("\"" + std::string(25, 'x') + "\\0\""), std::string::npos);
    EXPECT_NE(text.find("\"Abbreviatio\\0\""), std::string::npos);
    EXPECT_NE(text.find("\xFBte \xE0 bec"), std::string::npos); // code page 1252 in the file

    CInstrumentTable back;
    // Emptied first, so that each entry compared below was filled from the text and not left over
    // from the built-in table.
    back.SetCount(0);
    ASSERT_TRUE(back.ParseTemplateText(text));
    EXPECT_EQ(back, table);
    EXPECT_EQ(back.Entry(1).name, "Oboe");
    EXPECT_EQ(back.Entry(2).name, "Flûte à bec");
}

TEST_F(InstrumentTable, MalformedTextFailsWithoutHarm)
{
    // An array, so that sizeof counts the zero byte inside it; a pointer would lead to a string
    // cut off there. The 1 taken off further down is the closing zero.
    static constexpr char kBinary[] = "1,\0\xFF\"\\\x01,,,\"\\";
    const std::string good = TemplateText(3);
    const std::string line1 = good.substr(good.find('\n') + 1);
    struct Case {
        const char* what;
        std::string text;
    };
    // Each text has one fault. In "index out of order" the third line carries 3 where 2 is due, in
    // "missing lines" the header promises five entries and one follows, and 257 is one more than
    // the table can hold.
    const Case cases[] = {
        {"empty", ""},
        {"count 0", "0, 0, 7,\n"},
        {"negative count", "-4, 0, 7,\n" + line1},
        {"no header numbers", "abc\n" + line1},
        {"index out of order", "3, 0, 7,\n" + Line(0) + Line(1) + Line(3)},
        {"missing lines", "5, 0, 7,\n" + Line(0)},
        {"no quote", "1, 0, 7,\n  0, A, B, 1, 2, 0, 3,\n"},
        {"no backslash", "1, 0, 7,\n  0, \"A\", \"B\", 1, 2, 0, 3,\n"},
        {"backslash too far", "1, 0, 7,\n  0, \"" + std::string(40, 'a') + "\\0\", \"B\\0\", 1,2,0,3,\n"},
        {"no abbreviation", "1, 0, 7,\n  0, \"A\\0\",\n"},
        {"missing numbers", "1, 0, 7,\n  0, " + Field("A", 27) + ", " + Field("B", 13) + ", 1, 2\n"},
        {"binary", std::string(kBinary, sizeof kBinary - 1)},
        {"too many", TemplateText(257)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInstrumentTable table;
        EXPECT_FALSE(table.ParseTemplateText(c.text));
        // A failed parse may have changed the table already. Only a count within the limits is
        // promised, so callers must not expect the old entries.
        EXPECT_GE(table.GetCount(), 0);
        EXPECT_LE(table.GetCount(), CInstrumentTable::kMaxEntries);
    }
    // The counterpart to the cases above: lines of the same make with the right indexes do load.
    EXPECT_TRUE(CInstrumentTable().ParseTemplateText("3, 0, 7,\n" + Line(0) + Line(1) + Line(2)));
    // Numbers without digits read as 0, large ones saturate.
    CInstrumentTable table;
    // "x" and "zz" become 0. The transposition is held to 16 bits and the colour to 32, so each
    // stops at its own maximum instead of wrapping.
    ASSERT_TRUE(table.ParseTemplateText("1, x, 7,\n  0, " + Field("A", 27) + ", " + Field("B", 13)
                                        + ", zz, 99999999, 0, 99999999999,\n"));
    EXPECT_EQ(table.GetInstrumentNameSet(), 0);
    EXPECT_EQ(table.Entry(0).program, 0);
    EXPECT_EQ(table.Entry(0).transposition, INT16_MAX);
    EXPECT_EQ(table.Entry(0).colour, INT32_MAX);
}

TEST_F(InstrumentTable, AddingAndMerging)
{
    CInstrumentTable table;
    CInstrumentTable other;
    // Only the id differs now, 40 instead of 5. AddEntry doesn't compare ids, so it returns the
    // existing entry and adds nothing.
    other.Entry(5).id = 40;
    EXPECT_EQ(table.AddEntry(other, 5), 5); // equal but for the id
    EXPECT_EQ(table.GetCount(), 69);
    EXPECT_EQ(table.FindByName("Viola"), 51);
    EXPECT_EQ(table.FindByName("viola"), -1);
    EXPECT_EQ(table.FindByProgramAndName("Viola", 41), 51);
    // The name matches but the program doesn't; both must.
    EXPECT_EQ(table.FindByProgramAndName("Viola", 40), -1);

    // Leaves a single free place out of 256 for the merge below.
    while (table.GetCount() < 255)
        table.AddDefaultEntry();
    EXPECT_EQ(table.Entry(254).name, "Piano");
    EXPECT_EQ(table.Entry(254).id, 254);
    EXPECT_EQ(table.Entry(254).colour, 0);

    CInstrumentTable source;
    source.SetCount(2);
    source.SetInstrumentTableEntryName(0, "New one");
    source.SetInstrumentTableEntryName(1, "New two");
    std::vector<int> indexMap;
    table.MergeFrom(source, indexMap);
    // The map gives the new index of each source entry. "New one" takes the last place, 255, and
    // "New two" finds the table full and gets -1, which must not be used as an index.
    EXPECT_EQ(indexMap, (std::vector<int>{255, -1}));
    EXPECT_EQ(table.GetCount(), 256);
    EXPECT_EQ(table.Entry(255).id, 255);
    // A full table refuses another entry with -1, and the getters below answer an index out of
    // range with an empty text.
    EXPECT_EQ(table.AddDefaultEntry(), -1);
    EXPECT_EQ(table.GetInstrumentTableEntryName(256), "");
    EXPECT_EQ(table.GetInstrumentShortName(-1), "");
}

TEST_F(InstrumentTable, ScoreRecordRoundTripsByteIdentical)
{
    CInstrumentTable table;
    table.Entry(68).percussion = 1;
    table.Entry(68).program = 36;
    // The note sign doesn't exist in code page 1252, so the score record has to keep more than the
    // template text can.
    table.SetInstrumentTableEntryName(3, "Cembalo ♪");
    table.SetNameSets(2, 9);
    const std::vector<uint8_t> bytes = Written(table);

    CEnfReadStream in(bytes, kNewestEnfVersion);
    CInstrumentTable back;
    // Both sets start with values unlike the written ones: 2 must come from the record, while 11
    // must survive the reading.
    back.SetNameSets(0, 11);
    back.ReadFromScore(in);
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(back.GetInstrumentNameSet(), 2);
    EXPECT_EQ(back.GetDrumNameSet(), 11); // not part of the record
    back.SetNameSets(2, 9);
    EXPECT_EQ(back, table);
    EXPECT_EQ(Written(back), bytes);
}

TEST_F(InstrumentTable, ReadsOlderRecordsAndOddCounts)
{
    // Builds a record by hand in the layout of a given version. Older ones lack the encoding byte
    // before each text or carry four extra bytes after the program, so the reader must follow the
    // version to stay in step.
    const auto record = [](uint16_t version, int16_t count) {
        CEnfWriteStream out;
        out.WriteU16(static_cast<uint16_t>(count));
        out.WriteU16(1);
        for (int i = 0; i < std::max<int>(0, count); ++i) {
            // The top bit of the id field marks percussion and the rest is the id, so 0x8003 reads
            // as id 3 with percussion 1.
            out.WriteU16(i == 0 ? 0x8003 : static_cast<uint32_t>(i));
            for (const char* text : {"Snare", "Sn"}) {
                if (version >= kFirstVersionWithStringEncoding)
                    out.WriteU8(1);
                out.WriteU16(static_cast<uint32_t>(std::strlen(text)));
                out.WriteBytes(text, std::strlen(text));
            }
            out.WriteU16(38);
            if (version < kFirstVersionWithoutInstrumentPadding)
                out.WriteU32(0xFFFFFFFF);
            out.WriteU16(static_cast<uint16_t>(-3));
            out.WriteI32(255);
        }
        // A marker after the record. Reading it back intact shows that the reader stopped exactly
        // at the record's end.
        out.WriteU32(0xA5A5A5A5);
        return out.Bytes();
    };
    for (uint16_t version : {uint16_t{275}, uint16_t{276}, uint16_t{582}, kNewestEnfVersion}) {
        SCOPED_TRACE(version);
        CEnfReadStream in(record(version, 2), version);
        CInstrumentTable table;
        table.ReadFromScore(in);
        EXPECT_EQ(in.ReadU32(), 0xA5A5A5A5u);
        ASSERT_EQ(table.GetCount(), 2);
        EXPECT_EQ(table.Entry(0).id, 3);
        EXPECT_EQ(table.Entry(0).percussion, 1);
        EXPECT_EQ(table.Entry(1).percussion, 0);
        EXPECT_EQ(table.Entry(1).name, "Snare");
        EXPECT_EQ(table.Entry(1).transposition, -3);
        EXPECT_EQ(table.Entry(1).colour, 255);
    }
    {
        // A negative count reads as no entries. The record holds none either, so the marker
        // follows directly after the header.
        CEnfReadStream in(record(kNewestEnfVersion, -5), kNewestEnfVersion);
        CInstrumentTable table;
        table.ReadFromScore(in);
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(in.ReadU32(), 0xA5A5A5A5u);
    }
    {
        // More than 256 entries: the rest is read past and dropped.
        CEnfReadStream in(record(kNewestEnfVersion, 300), kNewestEnfVersion);
        CInstrumentTable table;
        table.ReadFromScore(in);
        EXPECT_EQ(table.GetCount(), 256);
        EXPECT_EQ(in.ReadU32(), 0xA5A5A5A5u);
    }
}

TEST_F(InstrumentTable, TruncatedRecordsFailAsCorrupt)
{
    const std::vector<uint8_t> bytes = Written(CInstrumentTable());
    // Cuts the record at every length short of the whole; each must throw.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CEnfReadStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), kNewestEnfVersion);
        CInstrumentTable table;
        EXPECT_THROW(table.ReadFromScore(in), CCorruptFileError) << "cut at " << cut;
    }
}

TEST_F(InstrumentTable, TemplateFilesAndTheUserTemplates)
{
    CInstrumentTable table;
    table.SetCount(3);
    table.SetInstrumentTableEntryName(2, "Kazoo");
    // Fails because the folder doesn't exist until the fixture is asked for it in the next
    // statement. The order of these lines is therefore part of the test.
    ASSERT_TRUE(SaveUserInstrumentTemplates(table) == false); // no user folder yet
    const auto folder = UserFolder();
    ASSERT_TRUE(SaveUserInstrumentTemplates(table));
    EXPECT_TRUE(std::filesystem::exists(folder / "instemp.def"));

    // The default constructor now picks up the saved file, so even a plain new table has three
    // entries.
    const CInstrumentTable fromUser;
    EXPECT_EQ(fromUser.GetCount(), 3);
    EXPECT_EQ(fromUser.Entry(2).name, "Kazoo");

    CInstrumentTable other;
    EXPECT_FALSE(other.LoadTemplateFile((folder / "missing.def").string()));
    // A missing file leaves the table as it was, with the three entries it got from the user file
    // on construction.
    EXPECT_EQ(other.GetCount(), 3);
    // A damaged user file falls back to the built-in table.
    std::ofstream(folder / "instemp.def") << "0, 0, 7,\n";
    EXPECT_EQ(CInstrumentTable().GetCount(), 69);
}
