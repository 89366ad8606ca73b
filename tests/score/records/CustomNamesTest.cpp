// Drum names, set titles and the ".CIF" custom-names files.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "score/records/InstrumentNames.h"
#include "settings/PropertiesOwner.h"
#include "support/TestSupport.h"

namespace {

// A file that can't be opened gives an empty string, because the iterators over a stream without
// an open file are at their end at once.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before the caller reads it. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The custom lists and their settings pointer are reached through free functions, so they outlive
// a test object. The fixture therefore resets them on both sides of each test.
class CustomNamesFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_settings.BeginSettingSet(false);
        // Defined before the settings are handed over, so that a read or write in a test finds the
        // entry it stores the path in.
        m_settings.DefineString(kSettingCustomNamesFile, false, "", false);
        SetCustomNamesSettings(&m_settings);
        ResetCustomNames();
    }
    void TearDown() override
    {
        // Detached before m_settings is destroyed with the fixture, as the names code would
        // otherwise keep a pointer to a dead object.
        SetCustomNamesSettings(nullptr);
        ResetCustomNames();
    }
    std::string Setting() const { return m_settings.GetSettingString(kSettingCustomNamesFile); }
    // Compares the custom lists with sets 0 and 7 over the whole range 0 to 127. A failing ASSERT
    // leaves only this helper; the calling test goes on.
    void ExpectGeneralMidiLists()
    {
        for (int n = 0; n < 128; ++n) {
            ASSERT_EQ(GetInstrumentName(n, kCustomInstrumentNameSet), GetInstrumentName(n, 0)) << n;
            ASSERT_EQ(GetDrumName(n, kCustomDrumNameSet), GetDrumName(n, 7)) << n;
        }
    }

    IPropertiesOwner m_settings;
    CTempFolder m_folder;
};

} // namespace

TEST(InstrumentNames, DrumKeysAndTitles)
{
    struct Case {
        int key;
        int set;
        const char* text;
    };
    // Keys count from 0 and the substitute text from 1, so key 82 reads " - 83 - ". Keys 34 and 82
    // lie just outside the named range of set 7, whose last name belongs to 81. Sets 6 and 10
    // answer with numbers even for keys inside that range.
    const Case cases[] = {
        {35, 8, "Acou Bass Drum"}, {81, 7, "Open Triangle"}, {82, 7, " - 83 - "},
        {34, 7, " - 35 - "},       {60, 6, " - 61 - "},      {42, 10, " - 43 - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetDrumName(c.key, c.set), c.text);
    }
    // Set 5 is the custom instrument list, also when asked for a drum name.
    SetCustomInstrumentName(12, "Marimba Lead");
    // The drum entry is emptied so that "Marimba Lead" can only come from the instrument list.
    SetCustomDrumName(12, "");
    EXPECT_EQ(GetDrumName(12, kCustomInstrumentNameSet), "Marimba Lead");
    EXPECT_EQ(GetDrumName(12, kCustomDrumNameSet), "");
    // This test has no fixture to reset the lists, so it empties its entry itself.
    SetCustomInstrumentName(12, "");

    // The index is the set number. "Numeric" stands at 4 and 10 and "Custom" at 5 and 11, so a
    // title alone doesn't identify a set.
    const char* titles[] = {"General Midi", "MT32",     "Roland GS",          "Yamaha XG",
                            "Numeric",      "Custom",   "No Drums",           "General Midi Drums",
                            "Roland GS Drums", "Yamaha XG Drums", "Numeric", "Custom"};
    for (int set = 0; set < kNameSetCount; ++set)
        EXPECT_EQ(GetNameSetTitle(set), titles[set]) << set;
    EXPECT_EQ(GetNameSetTitle(12), "");
}

TEST_F(CustomNamesFiles, WrittenAndReadBackGivesBothListsTrimmed)
{
    SetCustomInstrumentName(0, "Konzertflügel");
    // The blanks reach the file unchanged and are trimmed on reading: the text below holds "  Last
    // one  ", the list read back "Last one".
    SetCustomInstrumentName(127, "  Last one  ");
    SetCustomDrumName(36, "Kick");
    SetCustomDrumName(0, "");
    const std::string path = m_folder.File("mine.CIF");
    ASSERT_TRUE(WriteCustomNamesFile(kCustomInstrumentNameSet, kCustomDrumNameSet, path));
    EXPECT_EQ(Setting(), path);
    const std::string text = ReadAll(path);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // "Bright Piano" was not set here: entries left alone after the reset are written too.
    EXPECT_EQ(text.rfind("[InstrumentNames]\n0=Konzertflügel\n1=Bright Piano\n", 0), 0U);
    // The match spans the border of the two sections, which shows that no blank line separates
    // them and that an empty name still gets its "0=" line.
    EXPECT_NE(text.find("127=  Last one  \n[DrumNames]\n0=\n"), std::string::npos);
    EXPECT_NE(text.find("\n36=Kick\n"), std::string::npos);

    // Lists and setting are put back first, so that what is checked next can only come from
    // reading the file.
    ResetCustomNames();
    m_settings.SetSettingString(kSettingCustomNamesFile, "");
    ASSERT_TRUE(ReadCustomNamesFile(path));
    EXPECT_EQ(Setting(), path);
    EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentNameSet), "Konzertflügel");
    EXPECT_EQ(GetInstrumentName(127, kCustomInstrumentNameSet), "Last one");
    EXPECT_EQ(GetDrumName(36, kCustomDrumNameSet), "Kick");
    // An empty name in the file stays empty and isn't replaced by the number text " - 1 - ".
    EXPECT_EQ(GetDrumName(0, kCustomDrumNameSet), "");
    EXPECT_EQ(GetDrumName(81, kCustomDrumNameSet), "Open Triangle");
}

TEST_F(CustomNamesFiles, FilesFromOtherWritersLoad)
{
    struct Case {
        const char* name;
        // A std::string with an explicit length can hold the zero byte that opens the garbage
        // case; a plain C string would end there.
        std::string bytes;
        int instrument;
        const char* instrumentName;
        int drum;
        const char* drumName;
    };
    const std::string longValue(1500, 'x');
    // The lists aren't reset between cases, so the empty names expected here also show that a read
    // replaces both lists. A section absent from the file leaves its names empty, not General
    // MIDI.
    const Case cases[] = {
        {"only instrument names", "[InstrumentNames]\r\n5=  Soft Piano \r\n", 5, "Soft Piano", 36, ""},
        {"code page 1252", "[DrumNames]\n40=Caj\xF3n\n", 40, "", 40, "Cajón"},
        {"sections in any case and order", "[drumnames]\n1=B\n[INSTRUMENTNAMES]\n1=A\n", 1, "A", 1, "B"},
        {"keys with leading zeros are not keys", "[InstrumentNames]\n007=Bond\n7=Seven\n", 7, "Seven", 7, ""},
        {"the first of a repeated key counts", "[InstrumentNames]\n3=First\n3=Second\n", 3, "First", 3, ""},
        {"a value of 1500 characters keeps 1023", "[InstrumentNames]\n9=" + longValue + "\n", 9,
         nullptr, 9, ""},
        {"garbage", std::string("\0\xFF[\n=\n[x\n==\n", 12), 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.File("other.cif");
        WriteAll(path, c.bytes);
        // Readable garbage counts as a successful read as well; it merely holds no names.
        ASSERT_TRUE(ReadCustomNamesFile(path));
        // A null name marks the long-value case, where 1500 characters are cut to 1023.
        if (c.instrumentName) {
            EXPECT_EQ(GetInstrumentName(c.instrument, kCustomInstrumentNameSet), c.instrumentName);
        }
        else
            EXPECT_EQ(GetInstrumentName(c.instrument, kCustomInstrumentNameSet), std::string(1023, 'x'));
        EXPECT_EQ(GetDrumName(c.drum, kCustomDrumNameSet), c.drumName);
    }
}

TEST_F(CustomNamesFiles, AReadOnlyFileLoads)
{
    const std::string path = m_folder.File("locked.CIF");
    WriteAll(path, "[InstrumentNames]\n0=Locked\n");
    // Without write permission an ordinary user can load the file only if the reader opens it just
    // for reading.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(ReadCustomNamesFile(path));
    EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentNameSet), "Locked");
    EXPECT_EQ(Setting(), path);
}

TEST_F(CustomNamesFiles, AFailedReadChangesNothing)
{
    SetCustomInstrumentName(2, "Kept");
    m_settings.SetSettingString(kSettingCustomNamesFile, "/before.CIF");
    // The third path is the folder itself. On Linux a folder can be opened for reading and fails
    // only at the first read, so a successful open is not enough to replace the lists.
    for (const std::string& path : {std::string(), m_folder.File("missing.CIF"), m_folder.Path().string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(ReadCustomNamesFile(path));
        EXPECT_EQ(GetInstrumentName(2, kCustomInstrumentNameSet), "Kept");
        EXPECT_EQ(Setting(), "/before.CIF");
    }
}

TEST_F(CustomNamesFiles, AFailedWriteKeepsTheOldFileAndTheSetting)
{
    const std::string path = m_folder.File("old.CIF");
    WriteAll(path, "[InstrumentNames]\n0=Old\n");
    m_settings.SetSettingString(kSettingCustomNamesFile, "/before.CIF");
    // A file size limit makes the write fail half-way (also for root).
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write call return an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit drops; the hard limit stays, so the old value can be restored without
    // privileges. Two lists of 128 lines need far more than 100 bytes.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, because the limit holds for the whole process and must
    // be lifted before an assertion prints or returns.
    const bool written = WriteCustomNamesFile(kCustomInstrumentNameSet, kCustomDrumNameSet, path);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadAll(path), "[InstrumentNames]\n0=Old\n");
    EXPECT_EQ(Setting(), "/before.CIF");
    // Only the old file may remain in the folder: a failed write leaves no partial file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()), {}), 1);
    EXPECT_FALSE(WriteCustomNamesFile(5, 11, m_folder.File("no/such/folder.CIF")));
    EXPECT_EQ(Setting(), "/before.CIF");
}

TEST_F(CustomNamesFiles, StartUpLoadsTheFileOfTheSettingElseTheGeneralMidiNames)
{
    // An empty setting and a missing file must end alike, with the "stale" names replaced.
    for (const std::string& path : {std::string(), m_folder.File("missing.CIF")}) {
        SCOPED_TRACE(path);
        SetCustomInstrumentName(0, "stale");
        SetCustomDrumName(10, "stale");
        m_settings.SetSettingString(kSettingCustomNamesFile, path);
        LoadCustomNamesAtStart();
        ExpectGeneralMidiLists();
        EXPECT_EQ(GetDrumName(10, kCustomDrumNameSet), " - 11 - ");
        EXPECT_EQ(GetDrumName(35, kCustomDrumNameSet), "Acou Bass Drum");
    }
    const std::string path = m_folder.File("start.CIF");
    WriteAll(path, "[DrumNames]\n35=Boom\n");
    m_settings.SetSettingString(kSettingCustomNamesFile, path);
    LoadCustomNamesAtStart();
    EXPECT_EQ(GetDrumName(35, kCustomDrumNameSet), "Boom");
    // The General MIDI names stand in only when no file loads. A file without an instrument
    // section leaves that list empty.
    EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentNameSet), "");
}
