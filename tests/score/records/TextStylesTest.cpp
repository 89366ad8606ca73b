/*
 * Checks the text-style table, CETextStyleMgr, in memory and as it is stored in a score stream. A
 * new table starts with five standard styles, so styles added by a test begin at index 5, and the
 * expected indexes build on that. Written and ReadBack turn a table into bytes and back; ReadBack
 * also requires the stream to be used up. Other tests write the bytes by hand to reach overlong
 * texts, older string storage and damaged data.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "score/records/TextStyles.h"
#include "score/stream/EnfStream.h"

namespace text_styles_test {

namespace {

tagETextStyle MakeStyle(std::string name, int32_t height, uint8_t italic = 0)
{
    tagETextStyle style;
    style.name = std::move(name);
    style.font = DefaultLogFont();
    style.font.lfHeight = height;
    style.font.lfItalic = italic;
    style.colour = 0x00123456;
    return style;
}

std::vector<uint8_t> Written(const CETextStyleMgr& table)
{
    CEnfWriteStream out;
    table.WriteStyles(out);
    return out.Bytes();
}

// The version decides how strings are decoded, so bytes laid out for an older file need that
// version passed in.
CETextStyleMgr ReadBack(std::vector<uint8_t> bytes, uint16_t version = kNewestEnfVersion)
{
    CEnfReadStream in(std::move(bytes), version);
    CETextStyleMgr table;
    table.ReadStyles(in);
    EXPECT_TRUE(in.AtEnd());
    return table;
}

} // namespace

TEST(TextStyles, NewTableHoldsTheFiveStandardStyles)
{
    struct Expected {
        const char* name;
        int32_t height;
        int32_t weight;
        uint8_t italic;
        uint32_t colour;
    };
    // Three of the names begin with a space, which is part of the name and must be kept.
    const Expected expected[] = {
        {"Default", -16, 0, 0, 0},
        {"Lyric", -13, 0, 0, 0x00FF0000},
        {" Title", -32, 700, 1, 0},
        {" Composer", -18, 700, 1, 0},
        {" Part names", -12, 700, 1, 0},
    };
    const CETextStyleMgr table;
    ASSERT_EQ(table.GetSize(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const tagETextStyle& style = table.GetAt(i);
        EXPECT_EQ(style.name, expected[i].name);
        EXPECT_EQ(style.font.lfHeight, expected[i].height);
        EXPECT_EQ(style.font.lfWeight, expected[i].weight);
        EXPECT_EQ(style.font.lfItalic, expected[i].italic);
        EXPECT_EQ(style.colour, expected[i].colour);
        EXPECT_EQ(style.font.lfFaceName, "Times New Roman");
        EXPECT_EQ(style.font.lfCharSet, 1);
        EXPECT_EQ(style.font.lfWidth, 0);
        EXPECT_EQ(style.extra, 0u);
    }
}

TEST(TextStyles, RecognitionStylesComeAfterTheStandardOnes)
{
    CETextStyleMgr table;
    // Style 0 has size 16, yet it is never answered.
    EXPECT_EQ(table.FindRecognitionStyle(16, false), -1);
    const int upright = table.AddRecognitionStyle(16, false);
    const int italic = table.AddRecognitionStyle(16, true);
    EXPECT_EQ(upright, 5);
    EXPECT_EQ(italic, 6);
    // Both styles get the same name, so the name cannot tell them apart; the lookup has to compare
    // the italic flag as well.
    EXPECT_EQ(table.GetAt(italic).name, "Recognition 16");
    EXPECT_EQ(table.GetAt(upright).name, "Recognition 16");
    EXPECT_EQ(table.GetAt(italic).font.lfItalic, 1);
    EXPECT_EQ(table.GetAt(italic).font.lfFaceName, "Times New Roman");
    EXPECT_EQ(table.FindRecognitionStyle(16, false), upright);
    EXPECT_EQ(table.FindRecognitionStyle(16, true), italic);
    EXPECT_EQ(table.FindRecognitionStyle(20, false), -1);
}

TEST(TextStyles, EqualityIgnoresBoldnessAndImportReusesEqualStyles)
{
    tagETextStyle plain = MakeStyle("Tempo", -14);
    tagETextStyle bold = plain;
    bold.font.lfWeight = 700;
    // Strike-out is left out of the comparison along with weight, so these two styles still count
    // as equal.
    bold.font.lfStrikeOut = 1;
    EXPECT_TRUE(EqualTextStyles(plain, bold));
    // The plus sign turns each lambda into a function pointer. Lambdas have types of their own,
    // and the list needs a single one.
    for (auto change : {+[](tagETextStyle& s) { s.extra = 1; },
                        +[](tagETextStyle& s) { s.font.lfWidth = 3; },
                        +[](tagETextStyle& s) { s.font.lfUnderline = 1; },
                        +[](tagETextStyle& s) { s.name = "tempo"; },
                        +[](tagETextStyle& s) { s.font.lfFaceName = "Arial"; }}) {
        tagETextStyle other = plain;
        change(other);
        EXPECT_FALSE(EqualTextStyles(plain, other));
    }

    CETextStyleMgr target;
    const int existing = target.AddStyle(plain);
    CETextStyleMgr source;
    source.AddStyle(bold);
    source.AddStyle(MakeStyle("Rehearsal", -20));
    // Index 5 of the source is the bold style. It equals the plain one already in the target, so
    // that index comes back and the table stays at six styles.
    EXPECT_EQ(target.ImportStyle(source, 5), existing);
    EXPECT_EQ(target.GetSize(), 6);

    std::vector<int> indexMap;
    target.MergeStyles(source, indexMap);
    // Entry i tells where source style i ended up. The five standard styles and "Tempo" are found
    // again at 0 to 5, and only "Rehearsal" is appended, at 6.
    EXPECT_EQ(indexMap, (std::vector<int>{0, 1, 2, 3, 4, existing, 6}));
    EXPECT_EQ(target.GetAt(6).name, "Rehearsal");
    // The source has seven styles, so 6 is its last valid index.
    EXPECT_THROW(target.ImportStyle(source, 7), std::out_of_range);
}

TEST(TextStyles, SetStyleGrowsTheTableAndBadIndexesThrow)
{
    CETextStyleMgr table;
    // Writing at index 8 extends the table from five to nine entries; the gap at 5 to 7 is filled
    // with default-made styles.
    table.SetStyle(8, MakeStyle("Far", -9));
    ASSERT_EQ(table.GetSize(), 9);
    EXPECT_EQ(table.GetAt(7), tagETextStyle());
    EXPECT_EQ(table.GetAt(8).name, "Far");
    EXPECT_THROW(table.GetAt(9), std::out_of_range);
    EXPECT_THROW(table.GetAt(-1), std::out_of_range);
    // Only indexes past the end make the table grow. A negative one throws, as it does in GetAt.
    EXPECT_THROW(table.SetStyle(-1, tagETextStyle()), std::out_of_range);
    CETextStyleMgr empty;
    // Unlike SetStyle, the two calls below do not grow an empty table but throw.
    empty.SetSize(0);
    EXPECT_THROW(empty.AddRecognitionStyle(12, false), std::out_of_range);
    EXPECT_THROW(empty.SetDefaultStyles(), std::out_of_range);
}

TEST(TextStyles, RecordRoundTripsByteIdentical)
{
    CETextStyleMgr table;
    // The note sign has no form in code page 1252, so this name survives only if the newest
    // version stores strings in a wider encoding.
    tagETextStyle style = MakeStyle("Überschrift ♪", -21, 1);
    style.font.lfWeight = 400;
    style.font.lfQuality = 5;
    style.font.lfPitchAndFamily = 0x22;
    style.extra = 0xDEADBEEF;
    table.AddStyle(style);
    table.AddRecognitionStyle(11, true);

    const std::vector<uint8_t> bytes = Written(table);
    const CETextStyleMgr back = ReadBack(bytes);
    EXPECT_EQ(back, table);
    // Comparing bytes as well covers fields that a comparison of styles might pass over, as
    // EqualTextStyles does with weight.
    EXPECT_EQ(Written(back), bytes);
}

TEST(TextStyles, ReadReplacesTheTableAndCutsLongTexts)
{
    CEnfWriteStream out;
    // The layout is a count, then for each style the name, five 32-bit font values, eight single
    // bytes, the face name, the colour and the extra value.
    out.WriteU32(1);
    out.WriteString(std::string(80, 'n'));
    for (int i = 0; i < 5; ++i)
        out.WriteI32(-7);
    for (int i = 0; i < 8; ++i)
        out.WriteU8(0);
    out.WriteString(std::string(40, 'f'));
    out.WriteU32(0xFF);
    out.WriteU32(0);
    const CETextStyleMgr table = ReadBack(out.Bytes());
    // One style, not six: reading drops the five standard styles of the new table.
    ASSERT_EQ(table.GetSize(), 1);
    // Long texts are cut to 63 and 31 characters, but their bytes must be consumed in full, or the
    // fields after them would be read from the wrong place.
    EXPECT_EQ(table.GetAt(0).name, std::string(63, 'n'));
    EXPECT_EQ(table.GetAt(0).font.lfFaceName, std::string(31, 'f'));
    EXPECT_EQ(table.GetAt(0).colour, 0xFFu);
}

TEST(TextStyles, ReadsStringsOfFilesBeforeEncodedStrings)
{
    // Before version 583 a string is a 16-bit length and code-page-1252 bytes.
    CEnfWriteStream out;
    out.WriteU32(1);
    const std::string name = "Caf\xE9";
    out.WriteU16(static_cast<uint32_t>(name.size()));
    out.WriteBytes(name.data(), name.size());
    // Each value equals its position, so a field read out of order shows. The weight is the fifth
    // 32-bit value and becomes 4; the pitch and family is the eighth byte and becomes 7.
    for (int i = 0; i < 5; ++i)
        out.WriteI32(i);
    for (int i = 0; i < 8; ++i)
        out.WriteU8(static_cast<uint32_t>(i));
    out.WriteU16(5);
    out.WriteBytes("Arial", 5);
    out.WriteU32(1);
    out.WriteU32(2);
    const CETextStyleMgr table = ReadBack(out.Bytes(), kFirstVersionWithStringEncoding - 1);
    ASSERT_EQ(table.GetSize(), 1);
    const tagETextStyle& style = table.GetAt(0);
    // The single byte 0xE9 becomes the two UTF-8 bytes of é, so the text in memory is longer than
    // the stored one.
    EXPECT_EQ(style.name, "Café");
    EXPECT_EQ(style.font.lfWeight, 4);
    EXPECT_EQ(style.font.lfPitchAndFamily, 7);
    EXPECT_EQ(style.font.lfFaceName, "Arial");
    EXPECT_EQ(style.extra, 2u);
}

TEST(TextStyles, DamagedRecordsFailAsCorrupt)
{
    CETextStyleMgr table;
    table.AddRecognitionStyle(10, false);
    const std::vector<uint8_t> bytes = Written(table);
    // Starts at 0, so an empty stream that lacks even the count must fail too.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        CEnfReadStream in(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), kNewestEnfVersion);
        CETextStyleMgr target;
        EXPECT_THROW(target.ReadStyles(in), CCorruptFileError) << "cut at " << cut;
    }
    // A count far beyond the data is refused before anything is made.
    CEnfReadStream huge(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, kNewestEnfVersion);
    EXPECT_THROW(table.ReadStyles(huge), CCorruptFileError);
}

}  // namespace text_styles_test
