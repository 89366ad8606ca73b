/*
 * Checks that a new object takes its first values from the application settings, and from built-in
 * defaults when no settings are attached. A table pairs a setting's id with a function that
 * creates an object and reads back the value concerned. Each row runs on fresh fixtures, without
 * settings and then with one setting changed, and a single undo must remove the new object. The
 * last test shows that objects made earlier keep their values through deletion and undo.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "NoteStemFixture.h"
#include "score/edit/ScoreDocModel.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "settings/PropertiesOwner.h"

namespace {

// An application-settings owner defining one integer setting.
struct COneSetting : IPropertiesOwner {
    COneSetting(uint32_t id, int32_t value)
    {
        BeginSettingSet(false);
        DefineInt(id, false, value);
    }
};

class NewChunkSettings : public CNoteStemFixture {
public:
    NewChunkSettings() : CNoteStemFixture(1, 1) {}
    // The order of these members matters: the columns are made in this measure, so it has to be
    // initialized before them. Stem and rest get columns of their own, at 9000 and 15000, and do
    // not get in each other's way.
    CMeasure* measure = Measure(0, 0);
    CVerticalEventChunk* stemColumn = AddColumn(measure, 9000);
    CVerticalEventChunk* restColumn = AddColumn(measure, 15000);

    // Goes through a transaction, so the insertion can be undone. On a fixture that already has
    // the stem the same one may come back, which is why the table test uses a new fixture for each
    // reading.
    CStemChunk* NewStem()
    {
        CStemChunk* stem = nullptr;
        Act([&](CEditTransaction* t) { stem = GetOrInsertVoiceStem(t, stemColumn, 0, 4); });
        return stem;
    }
    CRestChunk* NewRest()
    {
        CRestChunk* rest = nullptr;
        Act([&](CEditTransaction* t) { rest = InsertRestUndoable(t, restColumn, 0, 4); });
        return rest;
    }
    // A new span of the tag's kind across the measure.
    template <class Data, class Create>
    Data* NewSpan(Create create)
    {
        // The callback does the creating and Act supplies its transaction; the pointer is carried
        // out through this local.
        Data* made = nullptr;
        Act([&](CEditTransaction* t) { made = create(t); });
        return made;
    }
    CSlurChunkData* NewSlur()
    {
        CSlurChunkData* slur = nullptr;
        Act([&](CEditTransaction* t) {
            slur = CSlurChunkData::CreateSlurUndoable(t, *measure, 1000, *measure, 20000);
        });
        return slur;
    }
};

// One row of the table: the value expected without settings, the value to set, and the function
// that shows which of the two a new object received.
struct SettingCase {
    uint32_t id;
    int32_t builtIn;
    int32_t value;
    // What the model computes for a new object from the setting.
    std::function<int(NewChunkSettings&)> computed;
};

const std::vector<SettingCase> kCases = {
    {1027, CSlurChunkData::kDefaultExtendPercent, 0x80 | 40,
     [](NewChunkSettings& f) { return f.NewSlur()->GetExtendByte(); }},
    {1064, CStemArticulations::kDefaultTenutoLength, 44,
     [](NewChunkSettings& f) { return f.NewStem()->GetArticulations()[CStemArticulations::kTenutoLength]; }},
    {1065, CStemArticulations::kDefaultAccentVelocity, 12,
     [](NewChunkSettings& f) { return f.NewStem()->GetArticulations()[CStemArticulations::kAccentVelocity]; }},
    {1066, CDurationChunk::kDefaultFermataPercent, 75,
     [](NewChunkSettings& f) { return f.NewRest()->GetFermataPercent(); }},
    {1068, CStemArticulations::kDefaultStaccatoLength, 0x80 | 20,
     [](NewChunkSettings& f) { return f.NewStem()->GetArticulations()[CStemArticulations::kStaccatoLength]; }},
    {1030, CTrillChunkData::kDefaultValue, 12,
     [](NewChunkSettings& f) {
         return f.NewSpan<CTrillChunkData>([&](CEditTransaction* t) {
                    return CTrillChunkData::CreateTrillUndoable(t, *f.measure, 1000, *f.measure, 20000);
                })->GetValue();
     }},
    {1024, 90, 70,
     [](NewChunkSettings& f) {
         // Setting 1024 reaches the begin value of the text line: 90 without settings, 70 with
         // this row's value.
         return f.NewSpan<CCrescendoChunkData>([&](CEditTransaction* t) {
                    return CCrescendoChunkData::CreateCrescendoUndoable(t, *f.measure, 1000, *f.measure, 20000, 2);
                })->GetBeginValue();
     }},
    {1026, 110, 100,
     [](NewChunkSettings& f) {
         // Here the setting feeds the end value: 110 by default, 100 when set.
         return f.NewSpan<CHairpinChunkData>([&](CEditTransaction* t) {
                    return CHairpinChunkData::CreateHairpinUndoable(t, *f.measure, 1000, *f.measure, 20000, 1);
                })->GetEndValue();
     }},
    {1050, 35, 20,
     [](NewChunkSettings& f) {
         return f.NewSpan<CAccelerandoChunkData>([&](CEditTransaction* t) {
                    return CAccelerandoChunkData::CreateAccelerandoUndoable(t, *f.measure, 1000, *f.measure, 20000, 4);
                })->GetEndValue();
     }},
};

TEST(NewChunkSettingsTable, NewObjectsTakeTheDocumentsSettingsAndTheDefaultsWithoutAnOwner)
{
    for (const SettingCase& entry : kCases) {
        // Adds the setting's id to a failure message, since the rows share the same checks.
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(CScoreDocModel::ModelSettingOf(nullptr, entry.id), entry.builtIn);
        {
            // Lives in its own block with no settings attached, so its objects show the built-in
            // value.
            NewChunkSettings fixture;
            EXPECT_EQ(entry.computed(fixture), entry.builtIn);
        }
        NewChunkSettings fixture;
        COneSetting settings(entry.id, entry.value);
        fixture.doc.SetApplicationSettings(&settings);
        // Taken before anything is created, with only the two empty columns in the measure.
        const std::vector<uint8_t> before = CSymbolFixture::Image(*fixture.measure);
        EXPECT_EQ(entry.computed(fixture), entry.value);
        // The whole insertion, setting included, is one undo step.
        fixture.History().Undo();
        EXPECT_EQ(CSymbolFixture::Image(*fixture.measure), before);
        // The settings are declared after the fixture and so destroyed before it; detaching them
        // keeps the document from holding a pointer to an object that is gone.
        fixture.doc.SetApplicationSettings(nullptr);
    }
}

TEST(NewChunkSettingsTable, ObjectsAlreadyInTheScoreKeepTheirValues)
{
    // The settings give values to new objects only: a stem and a rest made
    // under the defaults and deleted under other settings come back as they were.
    NewChunkSettings fixture;
    CStemChunk* stem = fixture.NewStem();
    CRestChunk* rest = fixture.NewRest();
    ASSERT_NE(stem, nullptr);
    ASSERT_NE(rest, nullptr);
    fixture.AddHead(stem, Own(0x8004));
    // Holds the stem, its head and the rest with the values they received under the defaults.
    const std::vector<uint8_t> before = CSymbolFixture::Image(*fixture.measure);
    // Sets the two staccato and tenuto lengths, the accent and the fermata to small numbers from 1
    // to 4, so a value taken from here would change the image.
    struct CAll : IPropertiesOwner {
        CAll()
        {
            BeginSettingSet(false);
            DefineInt(1064, false, 1);
            DefineInt(1065, false, 2);
            DefineInt(1066, false, 3);
            DefineInt(1068, false, 4);
        }
    } settings;
    fixture.doc.SetApplicationSettings(&settings);
    fixture.Act([&](CEditTransaction* t) {
        stem->DeleteUndoable(t, 0);
        rest->DeleteUndoable(t, 0);
    });
    // Makes sure the deletion really changed the measure; otherwise the comparison after the undo
    // would prove nothing.
    ASSERT_NE(CSymbolFixture::Image(*fixture.measure), before);
    // The undo runs while the other settings are still attached, so the old values have to come
    // from what was recorded at deletion.
    fixture.History().Undo();
    EXPECT_EQ(CSymbolFixture::Image(*fixture.measure), before);
    // Saving under other settings writes the values the objects hold.
    fixture.doc.SetApplicationSettings(nullptr);
    EXPECT_EQ(CSymbolFixture::Image(*fixture.measure), before);
}

} // namespace
