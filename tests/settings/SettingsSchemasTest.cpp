// The application and document schemas: their items, defaults, load flags,
// and how a document starts from the application's profile.

#include <gtest/gtest.h>

#include <set>

#include "support/TestSupport.h"
#include "platform/Profile.h"
#include "score/stream/EnfStream.h"
#include "settings/PropertiesOwner.h"
#include "settings/PropertySet.h"
#include "settings/PropertyItems.h"
#include "settings/SettingsSchemas.h"

namespace {

// Defines the application and document schemas into empty owners and reads the items back by id to
// check types, defaults, profile loading and streaming. The fixture holds a temporary profile,
// fake services and two owners, which stay empty until a test calls a Define function. That order
// matters: a stored value or a service answer has to be in place before the schema is defined,
// because the definition is what picks it up. Later tests write through one owner and read the
// result from the profile or from a second owner.
class CFakeSchemaServices final : public IApplicationSchemaServices {
public:
    std::string folder = "/home/user/Documents/";
    std::string instrument;

    std::string GetPersonalFolderPath() const override { return folder; }
    std::string FindDefaultVstInstrument() const override { return instrument; }
    // Note 35 alone gets a non-zero code, so a setting that reads 0x5A must have asked for that
    // note.
    uint32_t GetNoteKeyCode(int midiNote) const override { return midiNote == 35 ? 0x5A : 0; }
    // The offset of 1000 keeps the requested code readable in the result: a setting of 1015 was
    // asked for with code 15.
    int DefaultVelocityOfDynamic(int code) const override { return 1000 + code; }
};

enum class Set { AppPref, AppSetting, DocPref, DocSetting };

// The default of an item, as text.
std::string DefaultText(const CPropertyItem& item)
{
    // The casts are unchecked, so the type code is what guarantees the class. A command item is
    // described by its command id, since that is what the table compares.
    switch (item.GetTypeCode()) {
    case 'b':
        return static_cast<const CPropertyItem_bool&>(item).GetDefault() ? "true" : "false";
    case 'i':
        return std::to_string(static_cast<const CPropertyItem_int&>(item).GetDefault());
    case '2':
        return std::to_string(static_cast<const CPropertyItem_dword&>(item).GetDefault());
    case 'd':
        // std::to_string writes six decimals, so 4.3 becomes "4.300000"; the table builds its
        // expected text with the same call.
        return std::to_string(static_cast<const CPropertyItem_double&>(item).GetDefault());
    case 's':
        return static_cast<const CPropertyItem_string&>(item).GetDefault();
    case 'c':
        return std::to_string(static_cast<const CPropertyItem_command&>(item).GetCommandId());
    default:
        return "?";
    }
}

class SchemaTest : public ::testing::Test {
protected:
    // Kept out of the constructor so that a test can first fill the profile or change the
    // services.
    void DefineApplication() { DefineApplicationSchema(app, services); }

    CPropertySet* SetOf(Set which)
    {
        switch (which) {
        case Set::AppPref:
            return app.GetPrefSet();
        case Set::AppSetting:
            return app.GetSettingSet();
        case Set::DocPref:
            return doc.GetPrefSet();
        case Set::DocSetting:
            return doc.GetSettingSet();
        }
        // Reached only if the value is none of the four enumerators.
        return nullptr;
    }

    // Declared before the owners, so it is constructed before them and destroyed after them.
    CTempProfile profile;
    CFakeSchemaServices services;
    IPropertiesOwner app;
    IPropertiesOwner doc;
};

} // namespace

TEST_F(SchemaTest, ItemsHaveTheirTypesAndDefaults)
{
    DefineApplication();
    DefineDocumentSchema(doc);

    // Some dword rows pack three bytes with the lowest first. 215 | 237 << 8 | 249 << 16 is 215 +
    // 60672 + 16318464 = 16379351, as the shifts bind tighter than the ors.
    struct Row {
        Set set;
        uint32_t id;
        char type;
        std::string defaultText;
    } rows[] = {
        {Set::AppPref, 50, 'i', "0"},          // default page type
        {Set::AppPref, 51, 'i', "0"},          // default page orientation
        {Set::AppPref, 49, 'd', std::to_string(4.3)},
        {Set::AppPref, 64, 'b', "true"},
        {Set::AppPref, 1555, '2', std::to_string(204)},
        {Set::AppPref, 1568, '2', std::to_string(215 | 237 << 8 | 249 << 16)},
        {Set::AppPref, 1299, '2', std::to_string(192 | 192 << 8 | 192 << 16)},
        {Set::AppPref, 1878, 'i', "66"},
        {Set::AppPref, 1452, 'i', "2"},
        {Set::AppPref, 1442, 'i', "1"},
        {Set::AppPref, 217, 'c', "32868"},
        {Set::AppPref, 8341, 'c', "33223"},
        {Set::AppPref, 8337, 's', ""},
        {Set::AppPref, 8240, 'i', "5"},        // shared page
        {Set::AppSetting, 1066, 'i', "50"},
        {Set::AppSetting, 1027, 'i', "25"},
        {Set::AppSetting, 1030, 'i', "8"},
        {Set::AppSetting, 1068, 'i', "50"},
        {Set::AppSetting, 1060, 'i', "240"},
        {Set::AppSetting, 210, 'i', "-25"},
        {Set::AppSetting, 196, '2', "13369376"},
        {Set::AppSetting, 517, 'b', "true"},
        {Set::AppSetting, 1431, 'b', "true"},
        {Set::AppSetting, 1439, 'i', "9"},
        {Set::AppSetting, 1537, 'i', "0"},
        {Set::AppSetting, 1824, 's', ""},
        {Set::DocPref, 8242, 'i', "1"},        // measure numbering starts at 1
        {Set::DocPref, 8225, 'b', "true"},
        {Set::DocPref, 8320, 'i', "1"},
        {Set::DocPref, 8213, 's', "Times New Roman"},
        {Set::DocPref, 8286, 's', "Times New Roman"},
        {Set::DocPref, 8287, 'b', "false"},
        {Set::DocPref, 8290, 'i', "100"},
        {Set::DocPref, 8293, 's', "Arial"},
        {Set::DocPref, 8193, '2', "0"},
        {Set::DocPref, 8326, 'i', "15"},
        {Set::DocPref, 8292, 'c', "33212"},
        {Set::DocSetting, 8299, 'i', "2"},
    };
    for (const Row& row : rows) {
        const CPropertyItem* item = SetOf(row.set)->Find(row.id);
        // A missing item ends the test here, because the next lines dereference the pointer. Wrong
        // types or defaults are collected over the remaining rows instead.
        ASSERT_NE(item, nullptr) << row.id;
        EXPECT_EQ(item->GetTypeCode(), row.type) << row.id;
        EXPECT_EQ(DefaultText(*item), row.defaultText) << row.id;
    }
}

TEST_F(SchemaTest, ComputedDefaultsComeFromTheServices)
{
    // Has to precede the definition, which is when the services are handed over.
    services.instrument = "/plugins/piano.so";
    DefineApplication();
    EXPECT_EQ(app.GetSettingDword(1336), 0x5Au); // MIDI note 35
    EXPECT_EQ(app.GetSettingDword(1301), 0u);
    EXPECT_EQ(app.GetSettingDword(1428), 0u);
    EXPECT_EQ(app.GetSettingInt(1031), 1000);
    EXPECT_EQ(app.GetSettingInt(1046), 1015);
    EXPECT_EQ(app.GetSettingString(266), "/home/user/Documents/");
    EXPECT_EQ(app.GetSettingString(268), "/home/user/Documents/");
    // The folder already ends in a slash, so the name is appended without another one.
    EXPECT_EQ(app.GetSettingString(269), "/home/user/Documents/Melvora Sample Files");
    // The schema adds the line feed; the fake returns the bare path.
    EXPECT_EQ(app.GetSettingString(1824), "/plugins/piano.so\n");
}

TEST_F(SchemaTest, ApplicationSetsPersistAndAreTitled)
{
    DefineApplication();
    DefineDocumentSchema(doc);
    EXPECT_TRUE(app.GetPrefSet()->IsPersistent());
    EXPECT_TRUE(app.GetSettingSet()->IsPersistent());
    // Document sets do not persist, which is why a change to a document leaves the profile alone
    // in the tests below.
    EXPECT_FALSE(doc.GetPrefSet()->IsPersistent());
    EXPECT_FALSE(doc.GetSettingSet()->IsPersistent());
    EXPECT_EQ(app.GetPrefSet()->GetTitle(), "Program Preferences");
    EXPECT_EQ(doc.GetPrefSet()->GetTitle(), "Document Preferences");
}

TEST_F(SchemaTest, AutosaveModeAndIntervalAreProgramPreferences)
{
    DefineApplication();
    EXPECT_EQ(app.GetPrefInt(112), 1);
    EXPECT_EQ(app.GetPrefInt(118), 20);
}

TEST_F(SchemaTest, IdsNoSchemaDefinesAreUndefined)
{
    DefineApplication();
    // An undefined id reads as false or -1 instead of failing.
    EXPECT_FALSE(app.GetPrefBool(73));
    // 8299 is an item of the document's settings, so the application's preferences do not know it.
    EXPECT_EQ(app.GetPrefInt(8299), -1);
}

TEST_F(SchemaTest, ApplicationTakesLoadFlaggedValuesFromTheProfile)
{
    CProfile& stored = CProfile::App();
    // The profile key is the item's id in hexadecimal without a prefix: 517 is 0x205, 8240 is
    // 0x2030.
    stored.WriteProfileInt("Settings", "205", 0);    // 517, no load flag
    stored.WriteProfileInt("Settings", "92", 12);    // 146, start count
    // A double is stored as a whole number of hundredths, so 434 loads as 4.34.
    stored.WriteProfileInt("Settings", "31", 434);   // 49
    stored.WriteProfileInt("Settings", "2030", 4);   // 8240, shared page
    stored.WriteProfileString("Settings", "720", ""); // 1824, empty means default
    services.instrument = "/plugins/piano.so";
    DefineApplication();

    // The stored 0 is ignored and the default of true stands, since this item is not flagged for
    // loading.
    EXPECT_TRUE(app.GetSettingBool(517));
    EXPECT_EQ(app.GetSettingInt(146), 12);
    EXPECT_DOUBLE_EQ(app.GetPrefDouble(49), 4.34);
    EXPECT_EQ(app.GetPrefInt(8240), 4);
    EXPECT_EQ(app.GetSettingString(1824), "/plugins/piano.so\n");

    // A change reaches the profile at once and the next start sees it.
    app.SetSettingInt(1537, 7);
    // 1537 is 0x601, hence the key.
    EXPECT_EQ(stored.GetInt("Settings", "601"), 7);
    IPropertiesOwner nextStart;
    // A fresh owner over the same profile plays the part of a restarted program.
    DefineApplicationSchema(nextStart, services);
    EXPECT_EQ(nextStart.GetSettingInt(1537), 7);
}

TEST_F(SchemaTest, DocumentStartsFromTheProfileOnlyOnSharedPages)
{
    CProfile& stored = CProfile::App();
    stored.WriteProfileInt("Settings", "2030", 3);                // 8240, shared
    stored.WriteProfileInt("Settings", "2080", 0);                // 8320, document only
    DefineDocumentSchema(doc);

    EXPECT_EQ(doc.GetPrefInt(8240), 3);
    EXPECT_EQ(doc.GetPrefInt(8320), 1);
    // The two sets of an owner are looked up separately: 8299 is undefined among the preferences
    // but has its default of 2 among the settings.
    EXPECT_EQ(doc.GetPrefInt(8299), -1);
    EXPECT_EQ(doc.GetSettingInt(8299), 2);

    // A new document then takes every id the profile holds.
    doc.RestoreDefaults();
    // Restoring the defaults first means that ids without a profile entry, such as 8256 and 8293,
    // end on their defaults. The reload ignores the load flag, so 8320 now takes the stored 0.
    doc.ReloadFromProfile();
    EXPECT_EQ(doc.GetPrefInt(8240), 3);
    EXPECT_EQ(doc.GetPrefInt(8320), 0);
    EXPECT_EQ(doc.GetPrefString(8256), "Times New Roman");
    EXPECT_EQ(doc.GetPrefString(8293), "Arial");

    // Its changes stay in the document.
    doc.SetPrefInt(8240, 1);
    EXPECT_EQ(stored.GetInt("Settings", "2030"), 3);
}

TEST_F(SchemaTest, BothSchemasShareExactlyTheSharedPages)
{
    DefineApplication();
    DefineDocumentSchema(doc);
    std::set<uint32_t> shared;
    for (const auto& [id, item] : doc.GetPrefSet()->Items()) {
        if (const CPropertyItem* other = app.GetPrefSet()->Find(id)) {
            shared.insert(id);
            // A shared id reads the same profile key in both owners, so its type and default have
            // to agree.
            EXPECT_EQ(other->GetTypeCode(), item->GetTypeCode()) << id;
            EXPECT_EQ(DefaultText(*other), DefaultText(*item)) << id;
        }
    }
    const std::set<uint32_t> expected{8208, 8209, 8213, 8214, 8224, 8225, 8240, 8241, 8242, 8243,
                                      8244, 8245, 8246, 8247, 8248, 8251, 8252, 8253, 8254, 8300};
    // Comparing whole sets catches an id that is missing from a shared page as well as one that
    // collides by accident.
    EXPECT_EQ(shared, expected);
}

TEST_F(SchemaTest, DocumentCopyCarriesEveryValue)
{
    DefineDocumentSchema(doc);
    doc.SetPrefInt(8240, 4);
    doc.SetPrefBool(8225, false);
    doc.SetPrefDword(8193, 0xFF);
    doc.SetSettingInt(8299, 7);
    // The two escaped bytes are one accented letter in UTF-8, so the text must survive the stream
    // without being cut or converted.
    static_cast<CPropertyItem_string*>(doc.GetPrefSet()->Find(8256))->SetValue("Caf\xC3\xA9");

    CEnfWriteStream written;
    doc.WriteStream(written);
    IPropertiesOwner copy;
    DefineDocumentSchema(copy);
    CEnfReadStream reader(written, nullptr);
    copy.ReadStream(reader);
    // The reader must use up exactly what was written; a leftover would mean that the two
    // directions disagree on the layout.
    EXPECT_TRUE(reader.AtEnd());

    EXPECT_EQ(copy.GetPrefInt(8240), 4);
    EXPECT_FALSE(copy.GetPrefBool(8225));
    EXPECT_EQ(copy.GetPrefDword(8193), 0xFFu);
    EXPECT_EQ(copy.GetSettingInt(8299), 7);
    EXPECT_EQ(copy.GetPrefString(8256), "Caf\xC3\xA9");
    CEnfWriteStream again;
    copy.WriteStream(again);
    // Writing the copy again covers the items that are not compared by name above.
    EXPECT_EQ(again.Bytes(), written.Bytes());
}
