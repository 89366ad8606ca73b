// The registry: definitions, typed look-ups, setters and the profile, the
// stream form of its sets.

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "platform/Profile.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"
#include "settings/PropertySet.h"
#include "settings/PropertyItems.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Serialises the sets of the registry in memory, so that a test can compare the exact bytes.
Bytes Written(const IPropertiesOwner& owner)
{
    CEnfWriteStream stream;
    owner.WriteStream(stream);
    return stream.Bytes();
}

// Reads the bytes as a stream of the given version and insists that all of them are consumed. A
// record read or skipped with the wrong length thus fails here even if the values happen to look
// right.
void ReadInto(IPropertiesOwner& owner, Bytes bytes, uint16_t version = kNewestEnfVersion)
{
    CEnfReadStream stream(std::move(bytes), version);
    owner.ReadStream(stream);
    EXPECT_TRUE(stream.AtEnd());
}

// A registry with one item of each kind in both sets.
class RegistryTest : public ::testing::Test {
protected:
    // Each Begin call redirects the definitions after it, so the first group lands in the
    // preferences and the second in the settings. The load flags are false, so the values start at
    // their defaults whatever the profile holds. The persist argument decides whether later
    // setters write to the profile.
    void Define(bool persist)
    {
        owner.BeginPrefSet(persist);
        owner.DefineBool(64, false, true);
        owner.DefineInt(50, false, 2);
        owner.DefineDouble(49, false, 4.3);
        owner.DefineDword(1552, false, 0x123456);
        owner.DefineString(8213, false, "Times New Roman", false);
        owner.DefineCommand(217, 32868);
        owner.BeginSettingSet(persist);
        owner.DefineBool(82, false, true);
        owner.DefineInt(1537, false, 0);
        owner.DefineDword(160, false, 3);
        owner.DefineString(147, false, "", false);
    }

    // Declared before the owner, so the temporary profile exists before the registry is built and
    // outlives it.
    CTempProfile profile;
    IPropertiesOwner owner;
};

} // namespace

TEST_F(RegistryTest, GettersAnswerByTypeAndOtherwiseTheirUndefinedValues)
{
    Define(true);
    EXPECT_TRUE(owner.GetPrefBool(64));
    EXPECT_EQ(owner.GetPrefInt(50), 2);
    EXPECT_DOUBLE_EQ(owner.GetPrefDouble(49), 4.3);
    EXPECT_EQ(owner.GetPrefDword(1552), 0x123456u);
    EXPECT_EQ(owner.GetPrefString(8213), "Times New Roman");
    EXPECT_TRUE(owner.GetSettingBool(82));
    EXPECT_EQ(owner.GetSettingDword(160), 3u);

    // Undefined ids, and ids of another type.
    EXPECT_EQ(owner.GetPrefInt(4242), -1);
    // Id 64 exists but is a bool. A getter does not convert between types: it answers the same
    // value as for an undefined id.
    EXPECT_EQ(owner.GetPrefInt(64), -1);
    EXPECT_EQ(owner.GetPrefString(50), "error");
    // A command item is found under its id but carries no text, so it counts as another type.
    EXPECT_EQ(owner.GetPrefString(217), "error");
    EXPECT_DOUBLE_EQ(owner.GetPrefDouble(50), -1.0);
    EXPECT_FALSE(owner.GetPrefBool(50));
    EXPECT_EQ(owner.GetPrefDword(50), 0u);
    EXPECT_EQ(owner.GetSettingInt(50), -1); // a preference, not a setting
    EXPECT_EQ(owner.GetSettingString(1537), "error");
}

TEST_F(RegistryTest, GettersWithoutSetsAnswerZeroAndEmpty)
{
    EXPECT_EQ(owner.GetPrefInt(50), 0);
    EXPECT_DOUBLE_EQ(owner.GetPrefDouble(49), 0.0);
    EXPECT_EQ(owner.GetPrefString(8213), "");
    EXPECT_EQ(owner.GetSettingString(147), "");
    EXPECT_FALSE(owner.GetSettingBool(82));
    owner.SetSettingInt(1537, 7); // ignored
    // Once a set exists, an unknown int id answers -1 instead of 0. The two sets are independent:
    // the settings are still missing here and go on answering 0.
    owner.BeginPrefSet(true);
    EXPECT_EQ(owner.GetPrefInt(50), -1);
    EXPECT_EQ(owner.GetSettingInt(1537), 0);
}

TEST_F(RegistryTest, FilePathItemIsNoString)
{
    owner.BeginSettingSet(false);
    // The item is put straight into the set, without one of the Define calls.
    owner.GetSettingSet()->AddItem(std::make_unique<CPropertyItem_filepath>(nullptr, 300, "/x"));
    EXPECT_EQ(owner.GetSettingString(300), "error");
    owner.SetSettingString(300, "/y");
    // The cast relies on id 300 having been added above as exactly this type. The value is read
    // from the item because the string getter refuses it.
    const auto* path = static_cast<CPropertyItem_filepath*>(owner.GetSettingSet()->Find(300));
    EXPECT_EQ(path->GetValue(), "/x");
}

TEST_F(RegistryTest, ApplicationSettersWriteTheProfileAtOnce)
{
    Define(true);
    owner.SetSettingInt(1537, 7);
    // Profile names are the ids in hexadecimal: 1537 is 601, and below 64 is 40, 50 is 32, 1552 is
    // 610, 147 is 93 and 160 is a0.
    EXPECT_EQ(CProfile::App().GetInt("Settings", "601"), 7);
    EXPECT_EQ(owner.GetSettingInt(1537), 7);

    owner.SetPrefBool(64, false);
    owner.SetPrefInt(50, 1);
    owner.SetPrefDword(1552, 0xFF);
    owner.SetSettingString(147, "names.cif");
    owner.SetSettingDword(160, 2);
    EXPECT_EQ(CProfile::App().GetInt("Settings", "40"), 0);
    EXPECT_EQ(CProfile::App().GetInt("Settings", "32"), 1);
    EXPECT_EQ(CProfile::App().GetInt("Settings", "610"), 0xFF);
    EXPECT_EQ(CProfile::App().GetString("Settings", "93"), "names.cif");
    EXPECT_EQ(CProfile::App().GetInt("Settings", "a0"), 2);

    // A setter of another type changes nothing.
    owner.SetSettingBool(1537, true);
    // Id 64 holds a bool, so the int 5 is dropped and the false set earlier remains.
    owner.SetPrefInt(64, 5);
    EXPECT_EQ(owner.GetSettingInt(1537), 7);
    EXPECT_FALSE(owner.GetPrefBool(64));
}

TEST_F(RegistryTest, DocumentSettersNeverTouchTheProfile)
{
    Define(false);
    owner.SetSettingInt(1537, 7);
    owner.SetPrefInt(50, 1);
    EXPECT_EQ(owner.GetSettingInt(1537), 7);
    // The values set above, 7 and 1, are non-zero, so a write to the profile would show up here.
    EXPECT_FALSE(CProfile::App().GetInt("Settings", "601"));
    EXPECT_FALSE(CProfile::App().GetInt("Settings", "32"));
    // Even an explicit save of the whole set writes nothing when the set was begun without
    // persistence. The bool 64 is true, so a stored value would be visible.
    owner.GetPrefSet()->SaveAll();
    EXPECT_FALSE(CProfile::App().GetInt("Settings", "40"));
}

TEST_F(RegistryTest, LoadFlagDecidesOnlyTheFirstValue)
{
    // The stored values must be in place before the definitions, because the load flag is applied
    // at the moment an item is defined.
    CProfile::App().WriteProfileInt("Settings", "32", 1);
    CProfile::App().WriteProfileString("Settings", "720", "");
    CProfile::App().WriteProfileString("Settings", "721", "");

    owner.BeginPrefSet(true);
    // The stored 1 wins over the default 0.
    EXPECT_EQ(owner.DefineInt(50, true, 0)->GetValue(), 1);
    EXPECT_EQ(owner.DefineInt(51, true, 4)->GetValue(), 4); // nothing stored
    // The last argument settles what a stored empty string means: with true it gives way to the
    // default, with false, as on the next line, it is kept as the value.
    EXPECT_EQ(owner.DefineString(0x720, true, "list", true)->GetValue(), "list");
    EXPECT_EQ(owner.DefineString(0x721, true, "list", false)->GetValue(), "");
    owner.BeginSettingSet(true);
    owner.DefineInt(1537, false, 0);
    // Written after the definition and with the load flag clear, so the 9 never reaches the item,
    // which keeps its default 0.
    CProfile::App().WriteProfileInt("Settings", "601", 9);
    EXPECT_EQ(owner.GetSettingInt(1537), 0);
    owner.SetSettingInt(1537, 3); // saved although its load flag is clear
    EXPECT_EQ(CProfile::App().GetInt("Settings", "601"), 3);
}

TEST_F(RegistryTest, FirstDefinitionOfAnIdStays)
{
    owner.BeginPrefSet(false);
    CPropertyItem* first = owner.DefineInt(50, false, 1);
    // The second definition is refused although its type differs, and it returns null. Callers
    // must not use the result of a Define call unchecked where an id may repeat.
    EXPECT_EQ(owner.DefineBool(50, false, true), nullptr);
    EXPECT_EQ(owner.GetPrefSet()->Find(50), first);
    EXPECT_EQ(owner.GetPrefInt(50), 1);
    // The refused definition also clears the last item, so controls added next are not attached to
    // the first item by mistake.
    EXPECT_EQ(owner.GetDefinitionCursor().lastItem, nullptr);
    owner.DefineInt(51, false, 1);
    EXPECT_EQ(owner.GetDefinitionCursor().lastItem, owner.GetPrefSet()->Find(51));
}

TEST_F(RegistryTest, BeginDiscardsTheOldSet)
{
    Define(false);
    owner.BeginPrefSet(false);
    // The set exists but is empty, hence the -1 of an undefined id and not the 0 of a missing set.
    EXPECT_EQ(owner.GetPrefInt(50), -1);
    EXPECT_TRUE(owner.GetPrefSet()->Items().empty());
    // Define finished in the settings, so this shows that beginning a set moves the cursor to it,
    // even when it replaces an older one.
    EXPECT_EQ(owner.GetDefinitionCursor().set, owner.GetPrefSet());
    EXPECT_EQ(owner.GetDefinitionCursor().lastItem, nullptr);
    EXPECT_EQ(owner.GetSettingInt(1537), 0); // the other set stays
}

TEST_F(RegistryTest, RestoreDefaultsAndReloadFromProfile)
{
    Define(true);
    owner.SetPrefInt(50, 1);      // stored
    owner.SetSettingDword(160, 1); // stored
    // Copies the value of the double into its edit copy.
    owner.GetPrefSet()->Find(49)->ExchangeEdit(false);

    // Restoring changes the values in memory only. The profile keeps 1 for both ids, which is why
    // the reload below can bring them back.
    owner.RestoreDefaults();
    EXPECT_EQ(owner.GetPrefInt(50), 2);
    EXPECT_EQ(owner.GetSettingDword(160), 3u);

    owner.ReloadFromProfile();
    EXPECT_EQ(owner.GetPrefInt(50), 1);
    EXPECT_EQ(owner.GetSettingDword(160), 1u);
    EXPECT_TRUE(owner.GetPrefBool(64)); // nothing stored: the default
}

TEST_F(RegistryTest, DialogEditOfADoubleIsStoredRounded)
{
    Define(true);
    auto* length = static_cast<CPropertyItem_double*>(owner.GetPrefSet()->Find(49));
    // False copies the values into the edit copies. This has to come before SetEdit, or it would
    // overwrite the 4.35 with the old 4.3.
    owner.GetPrefSet()->ExchangeAll(false);
    length->SetEdit(4.35);
    // True takes the edit copies over as values. Without this step the save would store 4.3,
    // because it writes the values.
    owner.GetPrefSet()->ExchangeAll(true);
    owner.GetPrefSet()->SaveAll();
    // In binary floating point 4.35 * 100 falls just below 435, so cutting off the fraction would
    // store 434.
    EXPECT_EQ(CProfile::App().GetInt("Settings", "31"), 435);

    IPropertiesOwner next;
    // A second registry with the load flag set proves that the stored hundredths come back as 4.35
    // and not as the default 4.3.
    next.BeginPrefSet(true);
    next.DefineDouble(49, true, 4.3);
    EXPECT_DOUBLE_EQ(next.GetPrefDouble(49), 4.35);
}

TEST(RegistryStream, WritesAscendingIdsAndAZeroId)
{
    IPropertiesOwner owner;
    owner.BeginPrefSet(false);
    owner.DefineBool(64, false, true);
    owner.DefineInt(50, false, 2);
    // Each record is a four-byte big-endian id, a type letter and the value; four zero bytes close
    // the set. Id 50 (0x32) comes first although 64 was defined before it.
    const Bytes expected{0, 0, 0, 0x32, 'i', 0, 0, 0, 2, 0, 0, 0, 0x40, 'b', 1, 0, 0, 0, 0};
    EXPECT_EQ(Written(owner), expected);

    owner.BeginSettingSet(false);
    Bytes both = expected;
    // The empty setting set still writes its closing zero id. While that set did not exist,
    // nothing was written for it.
    both.insert(both.end(), {0, 0, 0, 0});
    EXPECT_EQ(Written(owner), both);
}

TEST(RegistryStream, ReadSkipsIdsTheSetLacks)
{
    IPropertiesOwner reader;
    reader.BeginPrefSet(false);
    reader.DefineInt(50, false, 0);
    reader.DefineInt(51, false, 9);
    // Id 64 is not defined in the reader, so its record is passed over by its type letter and does
    // not create an item. Id 51 is absent from the stream and keeps its 9.
    ReadInto(reader, {0, 0, 0, 0x32, 'i', 0, 0, 0, 2, 0, 0, 0, 0x40, 'b', 1, 0, 0, 0, 0});
    EXPECT_EQ(reader.GetPrefInt(50), 2);
    EXPECT_EQ(reader.GetPrefInt(51), 9);
    EXPECT_EQ(reader.GetPrefBool(64), false);

    // Only the id 0: nothing changes.
    ReadInto(reader, {0, 0, 0, 0});
    EXPECT_EQ(reader.GetPrefInt(50), 2);
}

TEST(RegistryStream, SkipsEveryKindOfUnknownRecord)
{
    // Unknown ids of each kind, a bare command id, then a known value.
    Bytes bytes{0, 0, 0, 1, '2', 1, 2, 3, 4,
                0, 0, 0, 2, 'b', 1,
                0, 0, 0, 3, 'd', 0, 0, 1, 0xB3,
                0, 0, 0, 4, 'i', 0, 0, 0, 7,
                0, 0, 0, 5, 's', 3, 0, 2, 'h', 'i',
                0, 0, 0, 6, 'p', 3, 0, 1, '/',
                0, 0, 0, 7, 'f'};
    // A font record has 28 bytes of fixed data, five four-byte numbers and eight single bytes.
    // Their content is irrelevant to skipping, so a counter fills them.
    for (int i = 0; i < 28; ++i)
        bytes.push_back(static_cast<uint8_t>(i));
    // The face name ends the font record: the encoding byte 3, a two-byte length of 1 and the
    // letter itself.
    bytes.insert(bytes.end(), {3, 0, 1, 'A'});
    bytes.insert(bytes.end(), {0, 0, 0, 217});           // a command item's bare id
    // The bare id before this has no type letter, so the byte after it is already the first of
    // this id. Reading the 5 correctly depends on every skip above having the right length.
    bytes.insert(bytes.end(), {0, 0, 0, 0x32, 'i', 0, 0, 0, 5});
    bytes.insert(bytes.end(), {0, 0, 0, 0});

    IPropertiesOwner reader;
    reader.BeginPrefSet(false);
    reader.DefineInt(50, false, 0);
    ReadInto(reader, bytes);
    EXPECT_EQ(reader.GetPrefInt(50), 5);
}

TEST(RegistryStream, OlderStreamsReadNarrowIntsAndFontBlobs)
{
    Bytes bytes{0, 0, 0, 9, 'f', 0, 3, 1, 2, 3,   // an unknown font as a 3-byte blob
                0, 0, 0, 0x32, 'i', 0xFF,          // one byte
                0, 0, 0, 0};
    IPropertiesOwner reader;
    reader.BeginPrefSet(false);
    reader.DefineInt(50, false, 0);
    // In version 525 the int takes a single unsigned byte, so 0xFF becomes 255 and not -1. The
    // font is passed over by its two-byte blob length instead of the fixed layout of newer
    // streams.
    ReadInto(reader, bytes, 525);
    EXPECT_EQ(reader.GetPrefInt(50), 255);
}

TEST(RegistryStream, DataEndingEarlyIsCorrupt)
{
    IPropertiesOwner reader;
    reader.BeginPrefSet(false);
    reader.DefineInt(50, false, 0);
    // The cases are no data at all, an int cut after two bytes, a complete record without the
    // closing id, a string claiming 65,535 bytes, and an id without a type letter.
    const Bytes cases[] = {
        {},
        {0, 0, 0, 0x32, 'i', 0, 0},
        {0, 0, 0, 0x32, 'i', 0, 0, 0, 2}, // no closing id
        {0, 0, 0, 8, 's', 3, 0xFF, 0xFF, 'x', 0, 0, 0, 0},
        {0, 0, 0, 8},
    };
    for (const Bytes& bytes : cases) {
        CEnfReadStream stream(bytes, kNewestEnfVersion);
        // The sizes 0, 7, 9, 13 and 4 all differ, so the printed size tells which case failed.
        EXPECT_THROW(reader.ReadStream(stream), CCorruptFileError) << bytes.size();
    }
}

TEST(RegistryStream, ValuesReadAreNotSaved)
{
    CTempProfile profile;
    IPropertiesOwner reader;
    // The set is persistent, so the missing profile value below is due to the reading and not to a
    // set that never saves.
    reader.BeginPrefSet(true);
    reader.DefineInt(50, false, 0);
    ReadInto(reader, {0, 0, 0, 0x32, 'i', 0, 0, 0, 2, 0, 0, 0, 0});
    EXPECT_EQ(reader.GetPrefInt(50), 2);
    EXPECT_FALSE(CProfile::App().GetInt("Settings", "32"));
    // The edit copy is untouched.
    EXPECT_EQ(static_cast<CPropertyItem_int*>(reader.GetPrefSet()->Find(50))->GetEdit(), 0);
}

TEST(Registry, DefaultFontIsTimesNewRomanOfHeightTen)
{
    IPropertiesOwner owner;
    EXPECT_EQ(owner.GetDefaultFont().lfHeight, 10);
    EXPECT_EQ(owner.GetDefaultFont().lfWeight, 0);
    EXPECT_EQ(owner.GetDefaultFont().lfFaceName, "Times New Roman");
}
