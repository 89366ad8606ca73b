// The personal text-style library file: records, loading from the user's
// file or the program's copy, saving, and damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "score/records/TextStyles.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Gives the font fields values that are mostly distinct and not zero, so that a field lost or
// swapped in the record is likely to show up in a comparison.
tagETextStyle Style(std::string name, int32_t height, uint32_t colour = 0x00102030)
{
    tagETextStyle style;
    style.name = std::move(name);
    style.font = DefaultLogFont();
    style.font.lfHeight = height;
    style.font.lfWidth = 7;
    style.font.lfEscapement = -900;
    style.font.lfOrientation = 450;
    style.font.lfWeight = 700;
    style.font.lfItalic = 1;
    style.font.lfUnderline = 1;
    style.font.lfStrikeOut = 1;
    style.font.lfCharSet = 1;
    style.font.lfOutPrecision = 3;
    style.font.lfClipPrecision = 2;
    style.font.lfQuality = 5;
    style.font.lfPitchAndFamily = 0x22;
    style.font.lfFaceName = "Courier New";
    style.colour = colour;
    style.extra = 0xCAFEF00D;
    return style;
}

// Builds the expected file image: four magic bytes, a four-byte version with its 1 in the last
// byte, then the records back to back. There is no record count, so a reader has to work it out
// from the length.
std::vector<uint8_t> LibraryBytes(const std::vector<tagETextStyle>& styles)
{
    std::vector<uint8_t> bytes = {'M', 'T', 'S', 'L', 0, 0, 0, 1};
    for (const tagETextStyle& style : styles) {
        const TextStyleRecord record = TextStyleToRecord(style);
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

const std::vector<tagETextStyle> kThree = {Style("Tempo", -20), Style("Expression", -14, 0x00FF0000),
                                           Style("Rehearsal", -24)};

// A user data folder and a program folder of their own.
class TextStyleLibrary : public ::testing::Test {
protected:
    // Neither file exists until a test writes it, so each test decides which of the two the
    // library finds.
    fs::path UserFile() const { return user.Path() / CETextStyleLib::kFileName; }
    fs::path ProgramFile() const { return program.Path() / CETextStyleLib::kFileName; }

    CTempFolder user;
    CTempFolder program;
};

} // namespace

TEST(TextStyleRecords, WrittenAndReadBackByteForByte)
{
    const tagETextStyle style = Style("Café au lait", -17);
    const TextStyleRecord record = TextStyleToRecord(style);
    // Name in code page 1252 at 0, then the font image, colour and extra value little-endian.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data())), "Caf\xE9 au lait");
    // -17 is 0xFFFFFFEF, so its lowest byte comes first. The font image starts at 64, right after
    // the 64-byte name.
    EXPECT_EQ(record[64], 0xEF); // lfHeight -17
    // Five 32-bit values, from lfHeight to lfWeight, take the first 20 bytes of the font image.
    EXPECT_EQ(record[64 + 20], 1); // lfItalic
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 64 + 28)), "Courier New");
    // The 32-byte face name ends at 123. The colour 0x00102030 follows with its low byte 0x30, and
    // the extra value 0xCAFEF00D fills 128 to 131, from 0x0D to 0xCA.
    EXPECT_EQ(record[124], 0x30);
    EXPECT_EQ(record[128], 0x0D);
    EXPECT_EQ(record[131], 0xCA);

    const tagETextStyle read = TextStyleFromRecord(record.data());
    EXPECT_EQ(read, style);
    EXPECT_EQ(TextStyleToRecord(read), record);

    // A character without a 1252 form is stored as '?'.
    EXPECT_EQ(TextStyleFromRecord(TextStyleToRecord(Style("Ton \u97F3", -10)).data()).name, "Ton ?");
}

TEST(TextStyleRecords, NamesWithoutTerminatorEndAtTheirFieldsLastByte)
{
    TextStyleRecord record = TextStyleToRecord(Style("", -10));
    // Fills both text fields to the brim, leaving no zero byte. Reading must stop inside the field
    // and give 63 and 31 characters, not run on into the bytes behind it.
    std::memset(record.data(), 'N', 64);
    std::memset(record.data() + 64 + 28, 'F', 32);
    const tagETextStyle read = TextStyleFromRecord(record.data());
    EXPECT_EQ(read.name, std::string(63, 'N'));
    EXPECT_EQ(read.font.lfFaceName, std::string(31, 'F'));
    // A name longer than its field is cut when written.
    const TextStyleRecord cut = TextStyleToRecord(Style(std::string(80, 'x'), -10));
    // Of the 80 characters, 63 are kept in bytes 0 to 62; byte 63 stays zero as the terminator.
    EXPECT_EQ(cut[62], 'x');
    EXPECT_EQ(cut[63], 0);
}

TEST_F(TextStyleLibrary, LoadsWholeRecordsAndReportsACutTailOrABadHeader)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool result;
        int count;
        CETextStyleLib::LoadState state;
    };
    std::vector<uint8_t> cut = LibraryBytes(kThree);
    // Ten bytes are too few for another record, so Load returns false but keeps the three before
    // them.
    cut.insert(cut.end(), 10, 0x55);
    std::vector<uint8_t> badMagic = LibraryBytes(kThree);
    badMagic[3] = 'X';
    std::vector<uint8_t> badVersion = LibraryBytes(kThree);
    // Index 4 is the first version byte, so the version no longer matches while the magic still
    // does.
    badVersion[4] = 1;
    const Case cases[] = {
        {"three whole records", LibraryBytes(kThree), true, 3, CETextStyleLib::LoadState::Read},
        {"header only", LibraryBytes({}), true, 0, CETextStyleLib::LoadState::Read},
        {"ten bytes more", cut, false, 3, CETextStyleLib::LoadState::CutShort},
        {"wrong magic", badMagic, false, 0, CETextStyleLib::LoadState::BadHeader},
        {"wrong version", badVersion, false, 0, CETextStyleLib::LoadState::BadHeader},
        {"shorter than the header", {'M', 'T', 'S'}, false, 0, CETextStyleLib::LoadState::BadHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case, because closing the library of the case before may have
        // changed the file.
        WriteFileBytes(UserFile().string(), c.bytes);
        CETextStyleLib library(UserFile(), ProgramFile());
        // The constructor has already loaded the file once. The count checked next shows that
        // loading again replaces the styles and does not append them.
        EXPECT_EQ(library.Load(), c.result);
        EXPECT_EQ(library.GetSize(), c.count);
        EXPECT_EQ(library.GetLoadState(), c.state);
        if (c.count == 3) {
            EXPECT_EQ(library.GetAt(1), kThree[1]);
        }
        // Same answers from the bytes alone.
        CETextStyleLib fromBytes({}, {});
        EXPECT_EQ(fromBytes.LoadBytes(c.bytes.data(), c.bytes.size()), c.result);
        EXPECT_EQ(fromBytes.GetSize(), c.count);
    }
}

TEST_F(TextStyleLibrary, ReadsTheProgramCopyUntilSavingCreatesTheUsersLibrary)
{
    WriteFileBytes(ProgramFile().string(), LibraryBytes(kThree));
    {
        // With no user file the constructor falls back to the program's copy. The block matters:
        // the destructor does the saving, so the file can be checked only after the library is
        // gone.
        CETextStyleLib library(UserFile(), ProgramFile());
        EXPECT_EQ(library.GetLoadState(), CETextStyleLib::LoadState::Read);
        ASSERT_EQ(library.GetSize(), 3);
        // Loading alone must not create the user's file.
        EXPECT_FALSE(fs::exists(UserFile()));
        library.RemoveAt(0);
    } // closing writes the user's library
    ASSERT_TRUE(fs::exists(UserFile()));
    EXPECT_EQ(ReadFileBytes(UserFile().string()), LibraryBytes({kThree[1], kThree[2]}));
    // The removed style is gone from the user's file only; the program's copy is read and never
    // changed.
    EXPECT_EQ(ReadFileBytes(ProgramFile().string()), LibraryBytes(kThree));
    // Only the library file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(user.Path()), fs::directory_iterator()), 1);

    CETextStyleLib later(UserFile(), ProgramFile());
    // Two styles, not three: once the user's file exists it is preferred to the program's copy.
    ASSERT_EQ(later.GetSize(), 2);
    EXPECT_EQ(later.GetAt(0).name, "Expression");

    // Neither file: empty, and still created on closing.
    fs::remove(UserFile());
    fs::remove(ProgramFile());
    {
        CETextStyleLib none(UserFile(), ProgramFile());
        EXPECT_EQ(none.GetLoadState(), CETextStyleLib::LoadState::Missing);
        EXPECT_EQ(none.GetSize(), 0);
    }
    // An empty library is saved as the eight header bytes with no records.
    EXPECT_EQ(ReadFileBytes(UserFile().string()), LibraryBytes({}));
}

TEST_F(TextStyleLibrary, NeverWritesOverAUserFileThatIsNoLibrary)
{
    // Nine bytes, longer than the header, so it is the magic that fails and not the length.
    const std::vector<uint8_t> notALibrary = {'P', 'K', 3, 4, 'w', 'o', 'r', 'k', 's'};
    WriteFileBytes(UserFile().string(), notALibrary);
    WriteFileBytes(ProgramFile().string(), LibraryBytes(kThree));
    {
        CETextStyleLib library(UserFile(), ProgramFile());
        EXPECT_TRUE(library.IsUserFileUnusable());
        // A usable program copy is there, but a bad user file does not make the library fall back
        // to it.
        EXPECT_EQ(library.GetSize(), 0);
        library.AddStyle(kThree[0]);
        // Save refuses, and so must the destructor at the end of the block, or the user's bytes
        // would be lost.
        EXPECT_FALSE(library.Save());
    }
    EXPECT_EQ(ReadFileBytes(UserFile().string()), notALibrary);

    // A cut tail keeps the records before it, and saving writes them whole.
    std::vector<uint8_t> cut = LibraryBytes(kThree);
    // Takes five bytes off the third record, which leaves two whole ones.
    cut.resize(cut.size() - 5);
    WriteFileBytes(UserFile().string(), cut);
    {
        CETextStyleLib library(UserFile(), ProgramFile());
        // A cut tail differs from a bad header: the file counts as a library and may be rewritten.
        // Closing therefore drops the broken third record for good.
        EXPECT_FALSE(library.IsUserFileUnusable());
        EXPECT_EQ(library.GetSize(), 2);
    }
    EXPECT_EQ(ReadFileBytes(UserFile().string()), LibraryBytes({kThree[0], kThree[1]}));
}

TEST_F(TextStyleLibrary, SavingWithoutTheUserFolderFailsQuietly)
{
    // The parent folder does not exist. Save must report this by returning false, without throwing
    // and without creating the folder.
    CETextStyleLib library(user.Path() / "missing" / CETextStyleLib::kFileName, ProgramFile());
    library.AddStyle(kThree[0]);
    EXPECT_FALSE(library.Save());
    EXPECT_FALSE(fs::exists(user.Path() / "missing"));
}

TEST(TextStyleLibraryNames, FindByNameComparesExactlyWithCase)
{
    CETextStyleLib library({}, {});
    library.AddStyle(Style("Tempo", -20));
    library.AddStyle(Style("tempo", -12));
    library.AddStyle(Style("Tempo", -30));
    // Only the name of the style passed in counts, so height 0 still matches. Of the two styles
    // named "Tempo" the first, at index 0, is answered, not the one at 2.
    EXPECT_EQ(library.FindByName(Style("Tempo", 0)), 0);
    EXPECT_EQ(library.FindByName(Style("tempo", 0)), 1);
    EXPECT_EQ(library.FindByName(Style("TEMPO", 0)), -1);
    // The trailing space makes it another name; nothing is trimmed.
    EXPECT_EQ(library.FindByName(Style("Tempo ", 0)), -1);
}
