// The page-layout list: its defaults, the "pages.mvp" file in both forms,
// damaged files and the replacement save.

#include <gtest/gtest.h>

#include <cstdlib>

#include "dialogs/layout/PageLayoutList.h"
#include "score/stream/EnfStream.h"
#include "support/TestSupport.h"

namespace {

// The order matters, because the expected values below are filled in by position.
struct Margins {
    int32_t top, bottom, left, right;
};

// The three offsets differ in size and one is negative, so a swapped field or a lost sign shows up
// when layouts are compared.
CPageFormat Custom(const std::string& name)
{
    CPageFormat layout;
    layout.paperKind = kPaperCustom;
    layout.orientation = kPortrait;
    layout.name = name;
    layout.leftOffset = 11;
    layout.rightOffset = -12;
    layout.topOffset = 13;
    return layout;
}

// Points XDG_DATA_HOME at a temporary folder so that Load and Save work there and not on the
// user's own list. The environment belongs to the whole process, so TearDown has to put it back
// for the tests that follow.
class PageLayoutFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. An
        // empty m_previous stands for a variable that was not set, and TearDown then removes it.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_previous = old;
        setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (!m_previous.empty())
            setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    CTempFolder m_home;
    std::string m_previous;
};

} // namespace

TEST(PageLayoutListTest, DefaultsComeInTheirOrderWithTheirMargins)
{
    PageLayoutList list;
    list.ResetToDefaults();
    // Two orientations, three papers and four placements make 24. The index is group * 4 + place,
    // so 17 is group 4, place 1: Letter, landscape, centered.
    ASSERT_EQ(list.Count(), 24);
    const int32_t kinds[] = {kPaperA4, kPaperLetter, kPaperLegal};
    // The sizes are in units of 360 to the millimetre, or 9144 to the inch: A4 is 210 * 360 =
    // 75600 wide, Letter 8.5 * 9144 = 77724.
    const int32_t widths[] = {75600, 77724, 77724};
    const int32_t heights[] = {106920, 100584, 128016};
    for (int group = 0; group < 6; ++group) {
        const bool landscape = group >= 3;
        const int paper = group % 3;
        const bool legal = kinds[paper] == kPaperLegal;
        // The margins are 0.75 inch (6858), with 2.5 inches on top of the header page and 1.5
        // inches (13716) on one side of the last two. Legal has that wide side the other way round
        // from A4 and Letter.
        const Margins expected[4] = {
            {22860, 6858, 6858, 6858},
            {6858, 6858, 6858, 6858},
            legal ? Margins{6858, 6858, 13716, 6858} : Margins{6858, 6858, 6858, 13716},
            legal ? Margins{6858, 6858, 6858, 13716} : Margins{6858, 6858, 13716, 6858},
        };
        const char* names[] = {"Default Header Page", "Default Centered", "Default Left", "Default Right"};
        for (int place = 0; place < 4; ++place) {
            SCOPED_TRACE(group * 4 + place);
            const CPageFormat& layout = list.At(group * 4 + place);
            EXPECT_EQ(layout.paperKind, kinds[paper]);
            EXPECT_EQ(layout.orientation, landscape ? kLandscape : kPortrait);
            // Landscape swaps the paper's width and height, but the margins stay on their named
            // sides and are not turned with it.
            EXPECT_EQ(layout.paperWidth, landscape ? heights[paper] : widths[paper]);
            EXPECT_EQ(layout.paperHeight, landscape ? widths[paper] : heights[paper]);
            EXPECT_EQ(layout.topMargin, expected[place].top);
            EXPECT_EQ(layout.bottomMargin, expected[place].bottom);
            EXPECT_EQ(layout.leftMargin, expected[place].left);
            EXPECT_EQ(layout.rightMargin, expected[place].right);
            EXPECT_EQ(layout.templateSlot, 5);
            EXPECT_EQ(layout.topOffset, 0);
            EXPECT_EQ(layout.name, names[place]);
        }
    }
}

TEST(PageLayoutListTest, FileRoundTripsByteForByte)
{
    PageLayoutList list;
    list.ResetToDefaults();
    // The name holds a two-byte UTF-8 character, so the round trip also covers text beyond ASCII.
    ASSERT_TRUE(list.Append(Custom("Mine \xc3\xa9")));
    const std::vector<uint8_t> bytes = list.WriteBytes();
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 11);
    // The header is an encoding byte, a 16-bit length with the high byte first, and the seven
    // characters of the version. The number of layouts follows in one byte: 24 defaults and the
    // added one.
    EXPECT_EQ(head, (std::vector<uint8_t>{3, 0, 7, 'V', 'E', 'R', ' ', '0', '0', '8', 25}));
    PageLayoutList read;
    read.ReadBytes(bytes);
    ASSERT_EQ(read.Count(), 25);
    EXPECT_EQ(read.At(24), list.At(24));
    // Writing the list again must give the same bytes, which would reveal a lost field even if the
    // comparison of layouts did not look at it.
    EXPECT_EQ(read.WriteBytes(), bytes);
}

TEST(PageLayoutListTest, OldFormReadsNamesWithoutEncodingAndNoSideOffsets)
{
    // Both header forms of "VER 007": a bare length, and with an encoding byte.
    for (bool encodedHeader : {false, true}) {
        SCOPED_TRACE(encodedHeader);
        CEnfWriteStream stream;
        if (encodedHeader)
            stream.WriteU8(3);
        stream.WriteU16(7);
        stream.WriteBytes("VER 007", 7);
        stream.WriteU8(1);
        // The record starts with the paper width (80000) and height, then the four margins, of
        // which the right one (4) comes last.
        for (int32_t value : {80000, 90000, 1, 2, 3, 4})
            stream.WriteI32(value);
        stream.WriteU8(kPaperCustom);
        stream.WriteU8(kLandscape);
        // The name has a bare 16-bit length and no encoding byte. Its single byte e9 must come out
        // as the two UTF-8 bytes c3 a9.
        stream.WriteU16(4);
        stream.WriteBytes("Caf\xe9", 4); // code page 1252
        stream.WriteU8(5);
        // This form ends with two offsets, top and bottom. The left and right ones are not in the
        // file and must read as zero.
        stream.WriteI32(21);
        stream.WriteI32(22);
        PageLayoutList list;
        list.ReadBytes(stream.Bytes());
        ASSERT_EQ(list.Count(), 1);
        const CPageFormat& layout = list.At(0);
        EXPECT_EQ(layout.paperWidth, 80000);
        EXPECT_EQ(layout.rightMargin, 4);
        EXPECT_EQ(layout.orientation, kLandscape);
        EXPECT_EQ(layout.name, "Caf\xc3\xa9");
        EXPECT_EQ(layout.topOffset, 21);
        EXPECT_EQ(layout.bottomOffset, 22);
        EXPECT_EQ(layout.leftOffset, 0);
        EXPECT_EQ(layout.rightOffset, 0);
    }
}

TEST(PageLayoutListTest, UnknownHeaderOrDamagedFile)
{
    PageLayoutList defaults;
    defaults.ResetToDefaults();
    PageLayoutList list;
    // An unknown version gives the defaults. The count of 0 after the header is not used, or the
    // list would be empty.
    list.ReadBytes({3, 0, 7, 'V', 'E', 'R', ' ', '0', '0', '9', 0});
    EXPECT_EQ(list.Layouts(), defaults.Layouts());
    list.ReadBytes({});
    EXPECT_EQ(list.Layouts(), defaults.Layouts());
    // The length claims 200 characters but one follows, so reading has to stop at the end of the
    // data.
    list.ReadBytes({3, 0, 200, 'V'});
    EXPECT_EQ(list.Layouts(), defaults.Layouts());

    // Cut inside the third record: the two whole ones stay, the count is not trusted.
    PageLayoutList firstTwo;
    firstTwo.ResetToDefaults();
    CEnfWriteStream cut;
    cut.WriteString("VER 008");
    cut.WriteU8(255);
    for (int i = 0; i < 3; ++i)
        firstTwo.At(i).Write(cut);
    std::vector<uint8_t> cutBytes = cut.Bytes();
    // Three bytes less leave the third record incomplete. The reader drops it, and the two whole
    // ones replace the 24 defaults the list held before.
    cutBytes.resize(cutBytes.size() - 3);
    list.ReadBytes(cutBytes);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.At(1), firstTwo.At(1));
}

TEST(PageLayoutListTest, RemoveTakesEveryCopyAndTheListStopsAt255)
{
    PageLayoutList list;
    list.ResetToDefaults();
    const CPageFormat mine = Custom("Mine");
    list.Append(mine);
    // A copy of the first default goes between the two equal layouts, giving 27 entries. Removing
    // both copies of "Mine" leaves 25, with that duplicate still at the end.
    list.Append(list.At(0));
    list.Append(mine);
    EXPECT_EQ(list.RemoveAllEqual(mine), 2);
    EXPECT_EQ(list.Count(), 25);
    // A label is the name followed by paper and orientation. Letter portrait is group 1 and
    // centered is place 1, hence 5. With duplicates the lowest index wins, so the next lookup
    // gives 0 and not 24.
    EXPECT_EQ(list.FindByLabel("Default Centered (Letter, Portrait)", nullptr), 5);
    EXPECT_EQ(list.FindByLabel("Default Header Page (A4, Portrait)", nullptr), 0);
    EXPECT_EQ(list.FindByLabel("nothing", nullptr), -1);
    // The assertion ends the test if Append refuses too early; otherwise the loop would not
    // finish.
    while (list.Count() < PageLayoutList::kMaxLayouts)
        ASSERT_TRUE(list.Append(mine));
    EXPECT_FALSE(list.Append(mine));
    // The count sits at offset 10, behind three header bytes and seven characters. It is a single
    // byte, so 255 is the most the file can state.
    EXPECT_EQ(list.WriteBytes()[10], 255);
}

TEST_F(PageLayoutFileTest, LoadWithoutFileGivesDefaultsAndSaveKeepsTheList)
{
    PageLayoutList list;
    list.Load();
    EXPECT_EQ(list.Count(), 24);
    // Load must have created the folder even though there was no file to read; Save then writes
    // into it.
    EXPECT_TRUE(std::filesystem::is_directory(GetPageLayoutListPath(false).parent_path()));
    list.Append(Custom("Saved"));
    ASSERT_TRUE(list.Save());
    PageLayoutList again;
    again.Load();
    EXPECT_EQ(again.Layouts(), list.Layouts());
    EXPECT_EQ(ReadFileBytes(GetPageLayoutListPath(false).string()), list.WriteBytes());
}
