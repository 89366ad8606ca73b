// A score document's settings, kept in its score file, and the pages it
// shares with the Program Preferences.

#include "settings/SettingsSchemas.h"

#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr bool kLoad = true;
constexpr bool kNoLoad = false;

constexpr uint32_t kDocumentPreferencesTitle = 54016;
constexpr uint32_t kTextStylesCommand = 33212;

// One row of the text-symbol grid: five consecutive ids.
struct TextSymbolRow {
    uint32_t firstId;
    const char* face;
    bool bold;
    bool italic;
};

constexpr TextSymbolRow kTextSymbolRows[] = {
    {8256, "Times New Roman", true, true},  // multimeasure rests
    {8262, "Times New Roman", true, true},  // tuplets
    {8268, "Times New Roman", true, true},  // dynamics
    {8274, "Times New Roman", true, true},  // coda markings
    {8280, "Times New Roman", true, true},  // tempo
    {8286, "Times New Roman", false, true}, // expression
    {8293, "Arial", false, false},          // measure numbers
};

} // namespace

void DefineDocumentSchema(IPropertiesOwner& owner)
{
    DefineDocumentPreferences(owner);
    DefineDocumentSettings(owner);
}

void DefineDocumentPreferences(IPropertiesOwner& owner)
{
    owner.BeginPrefSet(false);
    owner.SetPrefTitle(LoadResString(kDocumentPreferencesTitle));

    // Page "Text symbols", group "Text symbols": per row font, bold, italic,
    // underline and size in per cent.
    for (const TextSymbolRow& row : kTextSymbolRows) {
        owner.DefineString(row.firstId, kNoLoad, row.face, false);
        owner.DefineBool(row.firstId + 1, kNoLoad, row.bold);
        owner.DefineBool(row.firstId + 2, kNoLoad, row.italic);
        owner.DefineBool(row.firstId + 3, kNoLoad, false);
        owner.DefineInt(row.firstId + 4, kNoLoad, 100);
    }
    owner.DefineCommand(8292, kTextStylesCommand);

    DefineSharedPreferencePages(owner);

    // Page "Chord symbols".
    // Group "General".
    owner.DefineInt(8194, kNoLoad, 0);
    owner.DefineBool(8196, kNoLoad, true);
    owner.DefineInt(8203, kNoLoad, 100);
    // Group "Chord name": font, colour, bold, italic, size in per cent.
    owner.DefineString(8197, kNoLoad, "Times New Roman", false);
    owner.DefineDword(8193, kNoLoad, 0);
    owner.DefineBool(8200, kNoLoad, false);
    owner.DefineBool(8198, kNoLoad, false);
    owner.DefineInt(8201, kNoLoad, 100);

    // Page "Playback".
    // Group "Grace notes".
    owner.DefineInt(8320, kNoLoad, 1);
    // Group "Time Signature".
    owner.DefineInt(8321, kNoLoad, 0);
    // Group "Swing".
    owner.DefineBool(8322, kNoLoad, false);
    // Group "Randomizer": switch, start-time and velocity ranges.
    owner.DefineBool(8323, kNoLoad, false);
    owner.DefineInt(8324, kNoLoad, 5);
    owner.DefineInt(8326, kNoLoad, 15);
}

void DefineDocumentSettings(IPropertiesOwner& owner)
{
    owner.BeginSettingSet(false);
    owner.DefineInt(8299, kNoLoad, 2);
}

void DefineSharedPreferencePages(IPropertiesOwner& owner)
{
    // Page "Systems".
    // Group "Part names".
    owner.DefineInt(8240, kLoad, 5);
    // Group "Measure numbers": number the first, starting number, appearance.
    owner.DefineBool(8241, kLoad, true);
    owner.DefineInt(8242, kLoad, 1);
    owner.DefineInt(8243, kLoad, 2);
    // Group "Clefs".
    owner.DefineInt(8254, kLoad, 0);
    // Group "Lyric".
    owner.DefineInt(8247, kLoad, 0);
    // Group "Cross-staff voicing".
    owner.DefineInt(8248, kLoad, 0);
    // Group "Editing".
    owner.DefineBool(8251, kLoad, true);
    owner.DefineBool(8252, kLoad, true);
    owner.DefineBool(8253, kLoad, true);

    // Page "Score symbols".
    // Group "Triplet".
    owner.DefineInt(8208, kLoad, 0);
    owner.DefineBool(8209, kLoad, false);
    // Group "Octavas": font and size in per cent.
    owner.DefineString(8213, kLoad, "Times New Roman", false);
    owner.DefineInt(8214, kLoad, 100);
    // Group "Overlap mode".
    owner.DefineBool(8225, kLoad, true);
    // Group "Rehearsal marks".
    owner.DefineInt(8224, kLoad, 0);

    // Page "Page numbers", group "Page numbers": which pages, horizontal and
    // vertical position, first number.
    owner.DefineInt(8244, kLoad, 2);
    owner.DefineInt(8245, kLoad, 2);
    owner.DefineInt(8246, kLoad, 1);
    owner.DefineInt(8300, kLoad, 1);
}
