// Typed items: their stream records across versions, their profile values,
// and the font image they share with older files.

#include <gtest/gtest.h>

#include <cstring>

#include "support/TestSupport.h"
#include "platform/LogFont.h"
#include "platform/Profile.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertyItems.h"

namespace property_items_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the item alone, so the record starts with the type letter. The id in front of it, as seen
// in a registry stream, is not part of it.
Bytes Record(const CPropertyItem& item)
{
    CEnfWriteStream stream;
    item.WriteStream(stream);
    return stream.Bytes();
}

// Reads a record into the item from a stream of the given version; answers
// the bytes left unread.
int ReadRecord(CPropertyItem& item, Bytes bytes, uint16_t version)
{
    // The bytes are moved into the stream, so the count of unread bytes has to come from the
    // stream itself.
    CEnfReadStream stream(std::move(bytes), version);
    item.ReadStream(stream);
    return stream.Remaining();
}

// The fields differ enough for a mixed-up order to show. The face name has ten bytes in UTF-8 but
// nine in code page 1252, so a missing conversion changes its length too.
LOGFONT SampleFont()
{
    LOGFONT font;
    font.lfHeight = -16;
    font.lfWidth = 7;
    // Four different bytes reveal the byte order: the little-endian image must hold them as 4, 3,
    // 2, 1.
    font.lfEscapement = 0x01020304;
    font.lfOrientation = 0;
    font.lfWeight = 700;
    font.lfItalic = 1;
    font.lfUnderline = 0;
    font.lfStrikeOut = 1;
    font.lfCharSet = 2;
    font.lfOutPrecision = 3;
    font.lfClipPrecision = 4;
    font.lfQuality = 5;
    font.lfPitchAndFamily = 6;
    font.lfFaceName = "Caf\xC3\xA9 Sans"; // "Café Sans"
    return font;
}

} // namespace

TEST(PropertyItemRecords, AreTheTypeByteAndABigEndianValue)
{
    CPropertyItem_int negative(nullptr, 1, -2);
    CPropertyItem_dword colour(nullptr, 2, 0x00804020);
    CPropertyItem_bool on(nullptr, 3, true);
    CPropertyItem_string text(nullptr, 4, "\xC3\xA9t\xC3\xA9");
    CPropertyItem_filepath path(nullptr, 5, "a");
    CPropertyItem_command command(nullptr, 6, 33212);

    EXPECT_EQ(Record(negative), (Bytes{'i', 0xFF, 0xFF, 0xFF, 0xFE}));
    EXPECT_EQ(Record(colour), (Bytes{'2', 0x00, 0x80, 0x40, 0x20}));
    EXPECT_EQ(Record(on), (Bytes{'b', 0x01}));
    // After the type letter come the encoding byte 3 and a two-byte length. The length counts
    // bytes, not characters: three characters with two accented letters make 5.
    EXPECT_EQ(Record(text), (Bytes{'s', 3, 0, 5, 0xC3, 0xA9, 't', 0xC3, 0xA9}));
    EXPECT_EQ(Record(path), (Bytes{'p', 3, 0, 1, 'a'}));
    // A command item has no value and writes nothing, not even a type letter.
    EXPECT_TRUE(Record(command).empty());
}

TEST(PropertyItemRecords, DoublesAreRoundedHundredths)
{
    struct Case {
        double value;
        // The expected hundredths. For 4.35 and 1.15 the product with 100 falls just below the
        // whole number, so truncation would give 434 and 114.
        uint32_t stored;
    } cases[] = {{4.3, 430}, {4.35, 435}, {1.15, 115}, {0.07, 7}, {0.0, 0}};
    for (const Case& c : cases) {
        CPropertyItem_double item(nullptr, 49, c.value);
        const Bytes record = Record(item);
        ASSERT_EQ(record.size(), 5u);
        EXPECT_EQ(record[0], 'd');
        // Puts the big-endian bytes together by hand, to check the stored form independently of
        // the reader. The top byte is widened to unsigned first, so shifting it by 24 cannot reach
        // the sign bit of an int.
        const uint32_t stored =
            (uint32_t{record[1]} << 24) | (record[2] << 16) | (record[3] << 8) | record[4];
        EXPECT_EQ(stored, c.stored) << c.value;

        // Starts at -1.0, a value none of the cases has, so a read that did nothing would be
        // noticed even for 0.0.
        CPropertyItem_double back(nullptr, 49, -1.0);
        ReadRecord(back, record, kNewestEnfVersion);
        EXPECT_DOUBLE_EQ(back.GetValue(), c.stored / 100.0);
    }
}

TEST(PropertyItemRecords, NumbersOfOlderStreamsHoldOneByte)
{
    // The type byte is not checked: the item reads by its own type.
    struct Case {
        // Versions 527 and 528 are the two sides of the change: the same bytes give 255 with three
        // left over, then the full 0xFFAABBCC with none left.
        uint16_t version;
        Bytes bytes;
        int32_t intValue;
        int leftOver;
    } cases[] = {
        {527, {'i', 0xFF, 0xAA, 0xBB, 0xCC}, 255, 3},
        {528, {'i', 0xFF, 0xAA, 0xBB, 0xCC}, static_cast<int32_t>(0xFFAABBCC), 0},
        {585, {'x', 0x00, 0x00, 0x01, 0x00}, 256, 0},
    };
    for (const Case& c : cases) {
        CPropertyItem_int item(nullptr, 50, 0);
        EXPECT_EQ(ReadRecord(item, c.bytes, c.version), c.leftOver) << c.version;
        EXPECT_EQ(item.GetValue(), c.intValue) << c.version;
    }

    CPropertyItem_double oldDouble(nullptr, 49, 0.0);
    // The narrow form applies to doubles as well: the single byte 250 means 2.50, and 0xEE is left
    // unread.
    EXPECT_EQ(ReadRecord(oldDouble, {'d', 250, 0xEE}, 527), 1);
    EXPECT_DOUBLE_EQ(oldDouble.GetValue(), 2.5);
}

TEST(PropertyItemRecords, StringsBeforeEncodingBytesAreCodePage1252)
{
    CPropertyItem_string item(nullptr, 8213, "");
    // Version 582 has no encoding byte, so the length 3 follows the type letter directly. The byte
    // 0xE9 is é in code page 1252 and becomes the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(ReadRecord(item, {'s', 0, 3, 'C', 0xE9, 'x'}, 582), 0);
    EXPECT_EQ(item.GetValue(), "C\xC3\xA9x");
}

TEST(PropertyItemRecords, FontRoundTripsThroughItsRecord)
{
    CPropertyItem_font written(nullptr, 7, SampleFont());
    const Bytes record = Record(written);
    // Type, 5 numbers, 8 bytes, then a string record of the face name.
    ASSERT_EQ(record.size(), 1u + 20 + 8 + 3 + 10);
    EXPECT_EQ(record[0], 'f');
    // The height of -16 as a big-endian two's complement number. The profile image holds the same
    // field little-endian.
    EXPECT_EQ((Bytes(record.begin() + 1, record.begin() + 5)), (Bytes{0xFF, 0xFF, 0xFF, 0xF0}));

    CPropertyItem_font read(nullptr, 7, DefaultLogFont());
    EXPECT_EQ(ReadRecord(read, record, kNewestEnfVersion), 0);
    EXPECT_EQ(read.GetValue(), SampleFont());
}

TEST(PropertyItemRecords, FontOfOlderStreamsIsABlobOfItsImage)
{
    const LogFontImage image = LogFontToImage(SampleFont());
    // The blob declares 64 bytes, four more than the image. The reader must consume the surplus
    // without using it, or the next record would start at the wrong place.
    Bytes record{'f', 0, 64};
    record.insert(record.end(), image.begin(), image.end());
    record.insert(record.end(), {0xAA, 0xBB, 0xCC, 0xDD}); // blob bytes past the image
    // This byte lies beyond the declared length, so it is the one byte that must remain unread.
    record.push_back(0x99);

    CPropertyItem_font read(nullptr, 7, DefaultLogFont());
    EXPECT_EQ(ReadRecord(read, record, 525), 1);
    EXPECT_EQ(read.GetValue(), SampleFont());

    // A short blob fills only the fields it covers.
    CPropertyItem_font partial(nullptr, 7, DefaultLogFont());
    // Four bytes cover only the height: 0x20 little-endian is 32. All later fields keep what the
    // item held before.
    EXPECT_EQ(ReadRecord(partial, {'f', 0, 4, 0x20, 0, 0, 0}, 525), 0);
    LOGFONT expected = DefaultLogFont();
    expected.lfHeight = 32;
    EXPECT_EQ(partial.GetValue(), expected);
}

TEST(PropertyItemRecords, ARecordPastTheDataIsCorrupt)
{
    CPropertyItem_int item(nullptr, 50, 0);
    // An int of the newest version needs four bytes after its letter, but only two follow.
    EXPECT_THROW(ReadRecord(item, {'i', 0, 0}, kNewestEnfVersion), CCorruptFileError);
    CPropertyItem_string text(nullptr, 8, "");
    // The declared length of 9 exceeds the single byte present. The length has to be checked
    // against the data, not trusted.
    EXPECT_THROW(ReadRecord(text, {'s', 3, 0, 9, 'a'}, kNewestEnfVersion), CCorruptFileError);
    CPropertyItem_font font(nullptr, 9, DefaultLogFont());
    // Being short is allowed for a blob only when its length says so. This one promises 60 bytes
    // and has 2.
    EXPECT_THROW(ReadRecord(font, {'f', 0, 60, 1, 2}, 525), CCorruptFileError);
}

TEST(LogFontImage, IsLittleEndianWithAFaceNameIn1252)
{
    const LogFontImage image = LogFontToImage(SampleFont());
    EXPECT_EQ((Bytes(image.begin(), image.begin() + 4)), (Bytes{0xF0, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((Bytes(image.begin() + 8, image.begin() + 12)), (Bytes{4, 3, 2, 1}));
    // Offsets 20 to 27 hold the single-byte fields in order, from italic 1 to pitch and family 6.
    EXPECT_EQ((Bytes(image.begin() + 20, image.begin() + 28)), (Bytes{1, 0, 1, 2, 3, 4, 5, 6}));
    // Compares ten bytes, the nine of the name in code page 1252 and its terminator. The next
    // check shows that the field is zero beyond it.
    EXPECT_EQ(std::memcmp(image.data() + 28, "Caf\xE9 Sans", 10), 0);
    EXPECT_EQ(image[38], 0);

    LOGFONT back = DefaultLogFont();
    ApplyLogFontImage(back, image.data(), image.size());
    EXPECT_EQ(back, SampleFont());
}

TEST(LogFontImage, FaceNameFitsItsField)
{
    LOGFONT font;
    // The field has 32 bytes including the terminator, so 31 of the 40 letters survive.
    SetLogFontFaceName(font, std::string(40, 'W'));
    EXPECT_EQ(font.lfFaceName, std::string(31, 'W'));

    // A full face field without a terminator still ends inside it.
    LogFontImage image = LogFontToImage(font);
    // Overwrites the terminator too. The reader has to stop at 31 letters by itself instead of
    // searching on past the image.
    std::memset(image.data() + 28, 'Q', 32);
    ApplyLogFontImage(font, image.data(), image.size());
    EXPECT_EQ(font.lfFaceName, std::string(31, 'Q'));
}

TEST(PropertyItemProfile, ValuesAreStoredUnderTheHexadecimalId)
{
    CTempProfile profile;
    CProfile& app = CProfile::App();

    CPropertyItem_bool flag(nullptr, 64, true);
    CPropertyItem_int number(nullptr, 1537, -7);
    CPropertyItem_dword colour(nullptr, 8193, 0xFFFFFFFF);
    CPropertyItem_double length(nullptr, 49, 4.35);
    CPropertyItem_string text(nullptr, 8213, "\xE3\x81\x82");
    for (CPropertyItem* item :
         std::initializer_list<CPropertyItem*>{&flag, &number, &colour, &length, &text})
        item->SaveToProfile();

    EXPECT_EQ(app.GetInt("Settings", "40"), 1);
    EXPECT_EQ(app.GetInt("Settings", "601"), -7);
    // All 32 bits set must come back as a large unsigned number and not as -1.
    EXPECT_EQ(app.GetInt("Settings", "2001"), 0xFFFFFFFF);
    EXPECT_EQ(app.GetInt("Settings", "31"), 435);
    EXPECT_EQ(app.GetString("Settings", "2015"), "\xE3\x81\x82");

    // A second group under the same ids starts from other values, so matching results can only
    // come from the profile.
    CPropertyItem_bool flag2(nullptr, 64, false);
    CPropertyItem_int number2(nullptr, 1537, 0);
    CPropertyItem_dword colour2(nullptr, 8193, 0);
    CPropertyItem_double length2(nullptr, 49, 0.0);
    CPropertyItem_string text2(nullptr, 8213, "");
    for (CPropertyItem* item :
         std::initializer_list<CPropertyItem*>{&flag2, &number2, &colour2, &length2, &text2})
        item->LoadFromProfile(false);
    EXPECT_TRUE(flag2.GetValue());
    EXPECT_EQ(number2.GetValue(), -7);
    EXPECT_EQ(colour2.GetValue(), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(length2.GetValue(), 4.35);
    EXPECT_EQ(text2.GetValue(), "\xE3\x81\x82");
}

TEST(PropertyItemProfile, MissingOrUnreadableValuesGiveTheDefault)
{
    CTempProfile profile;
    // The name 32 is id 50 in hexadecimal, the id of the unreadable item below.
    CProfile::App().WriteProfileString("Settings", "32", "not a number");

    CPropertyItem_int missing(nullptr, 1000, 17);
    // Moves the value away from the default, so that the 17 below shows a real reset and not a
    // value left alone.
    missing.SetValue(3);
    missing.LoadFromProfile(false);
    EXPECT_EQ(missing.GetValue(), 17);

    CPropertyItem_int unreadable(nullptr, 50, 2);
    // True loads into the edit copy and false into the value. The text is no number, so the edit
    // copy gets the default 2.
    unreadable.LoadFromProfile(true);
    EXPECT_EQ(unreadable.GetEdit(), 2);
    EXPECT_EQ(unreadable.GetValue(), 2);

    // A double is read as an unsigned 32-bit number of hundredths.
    CProfile::App().WriteProfileInt("Settings", "31", -1);
    CPropertyItem_double length(nullptr, 49, 4.3);
    length.LoadFromProfile(false);
    // The stored -1 is read as 4294967295 hundredths, which gives 42949672.95.
    EXPECT_DOUBLE_EQ(length.GetValue(), 4294967295 / 100.0);
}

TEST(PropertyItemProfile, FontIsItsSixtyByteImage)
{
    CTempProfile profile;
    CPropertyItem_font font(nullptr, 0x2A, SampleFont());
    font.SaveToProfile();
    // Unlike the other kinds, a font is stored as binary data, in the same little-endian image
    // that older streams carry.
    const auto stored = CProfile::App().GetProfileBinary("Settings", "2a");
    ASSERT_TRUE(stored);
    const LogFontImage image = LogFontToImage(SampleFont());
    EXPECT_EQ(*stored, Bytes(image.begin(), image.end()));

    CPropertyItem_font back(nullptr, 0x2A, DefaultLogFont());
    back.LoadFromProfile(true);
    EXPECT_EQ(back.GetEdit(), SampleFont());
    // Loading into the edit copy leaves the value alone until the two are exchanged.
    EXPECT_EQ(back.GetValue(), DefaultLogFont());
}

TEST(PropertyItemCopies, EditCopyExchangesWithTheValue)
{
    CPropertyItem_bool flag(nullptr, 64, true);
    // The edit copy of a bool is a check state, not a bool, and starts from the default.
    EXPECT_EQ(flag.GetEdit(), 1);
    flag.SetEdit(0);
    // True takes the edit copy over as the value; false, used for the text below, goes the other
    // way.
    flag.ExchangeEdit(true);
    EXPECT_FALSE(flag.GetValue());
    // Resets only the edit copy. The value stays false until the next exchange, so the reset can
    // still be abandoned.
    flag.ResetEditToDefault();
    EXPECT_EQ(flag.GetEdit(), 1);
    EXPECT_FALSE(flag.GetValue());
    flag.SetEdit(5); // any non-zero check state is on
    flag.ExchangeEdit(true);
    EXPECT_TRUE(flag.GetValue());

    CPropertyItem_string text(nullptr, 8337, "d");
    text.SetValue("v");
    text.ExchangeEdit(false);
    EXPECT_EQ(text.GetEdit(), "v");
    // Neither setting the value nor the exchange touches the default, which remains available for
    // a later restore.
    EXPECT_EQ(text.GetDefault(), "d");
}

TEST(PropertyItemCopies, ProfileValueNameIsLowerCaseHexadecimal)
{
    // The name has neither prefix nor padding, so 1537, or 0x601, gives three digits. Profile
    // entries are found by this exact form.
    EXPECT_EQ(ProfileValueName(1537), "601");
    EXPECT_EQ(ProfileValueName(8249), "2039");
    EXPECT_EQ(ProfileValueName(0xABCDEF01), "abcdef01");
}

}  // namespace property_items_test
