// A score document's settings, kept in its score file, and the pages it
// shares with the Program Preferences.

#include "settings/SettingsSchemas.h"

#include "platform/StringTable.h"
#include "settings/PreferenceRows.h"
#include "settings/PropertiesOwner.h"

namespace {

// The shared pages pass kDocumentLoad, the pages found only in a document kDocumentNoLoad. The
// shared function also serves the program's own preferences.
constexpr bool kDocumentLoad = true;
constexpr bool kDocumentNoLoad = false;

constexpr uint32_t kDocumentPreferencesTitle = 54016;
constexpr uint32_t kTextStylesCommand = 33212;

// One row of the text-symbol grid: five consecutive ids.
struct TextSymbolRow {
    const char* label;
    // The font name takes this id, then follow bold, italic, underline and size: for Dynamics,
    // 8268 to 8272.
    uint32_t firstId;
    const char* face;
    bool bold;
    bool italic;
};

// The first six rows start six ids apart and use five each; the last starts at 8293 because 8292
// is the command of the Text styles button.
constexpr TextSymbolRow kTextSymbolRows[] = {
    {"Multimeasure rests", 8256, "Times New Roman", true, true},
    {"Tuplets", 8262, "Times New Roman", true, true},
    {"Dynamics", 8268, "Times New Roman", true, true},
    {"Coda markings", 8274, "Times New Roman", true, true},
    {"Tempo", 8280, "Times New Roman", true, true},
    {"Expression", 8286, "Times New Roman", false, true},
    {"Measure numbers", 8293, "Arial", false, false},
};

// An edit with an up-down control, for the last item.
void AddPercentSpin(IPropertiesOwner& owner, CPropertyRect rect, int low, int high)
{
    owner.AddEdit(rect, kRoleEditor, kCompanionUpDown, low, high);
}

} // namespace

void DefineDocumentSchema(IPropertiesOwner& owner)
{
    DefineDocumentPreferences(owner);
    DefineDocumentSettings(owner);
}

void DefineDocumentPreferences(IPropertiesOwner& owner)
{
    // False here and in BeginSettingSet below, where the program's own sets pass true.
    owner.BeginPrefSet(false);
    owner.SetPrefTitle(LoadResString(kDocumentPreferencesTitle));
    CPreferenceRows rows(owner);

    // Per row font, bold, italic, underline and size in per cent.
    rows.Page("Text symbols");
    rows.Group("Text symbols", 0, 0, 500, 260);
    const char* const columns[] = {"Font name:", "Bold", "Italic", "Underline", "Size (in %)"};
    const int columnLefts[] = {125, 270, 315, 360, 410};
    const int columnRights[] = {265, 310, 355, 405, 482};
    for (const TextSymbolRow& row : kTextSymbolRows) {
        // The headings go out once, after the first row's font has been defined, so that they have
        // an item to belong to.
        const bool first = row.firstId == kTextSymbolRows[0].firstId;
        owner.DefineString(row.firstId, kDocumentNoLoad, row.face, false);
        if (first) {
            rows.Row(0);
            for (int column = 0; column < 5; ++column)
                owner.AddStatic(columns[column], rows.Cell(columnLefts[column], columnRights[column], 20),
                                kRoleLabel);
        }
        // The index comes from the address of the element, which works only because the loop takes
        // row by reference. Tempo is element 4 and lands in row 5, as row 0 holds the headings.
        rows.Row(static_cast<int>(&row - kTextSymbolRows) + 1);
        owner.AddStatic(row.label, rows.Cell(0, 120, 20), kRoleLabel);
        owner.AddComboSource(PropertyListSource::FontFamilies, rows.Cell(columnLefts[0], columnRights[0]),
                             kRoleEditor, true);
        // Bold and italic come from the table; underline starts as false in each row and so has no
        // field there.
        const bool flags[] = {row.bold, row.italic, false};
        for (int flag = 0; flag < 3; ++flag) {
            // Flags 0, 1 and 2 take the ids after the font name and the columns 1 to 3: for Tempo,
            // 8281, 8282 and 8283.
            owner.DefineBool(row.firstId + 1 + flag, kDocumentNoLoad, flags[flag]);
            owner.AddCheckBox("", rows.Cell(columnLefts[flag + 1] + 10, columnRights[flag + 1]),
                              kRoleEditor);
        }
        owner.DefineInt(row.firstId + 4, kDocumentNoLoad, 100);
        AddPercentSpin(owner, rows.Cell(columnLefts[4], columnLefts[4] + 60), 10, 300);
    }
    // The headings fill row 0 and the seven symbols rows 1 to 7. A further entry in
    // kTextSymbolRows needs this number raised.
    rows.Row(8);
    owner.DefineCommand(8292, kTextStylesCommand);
    owner.AddButton("Text styles", rows.Cell(0, 120), kRoleEditor);

    // Places the shared pages between Text symbols and Chord symbols. They use a row helper of
    // their own, so the one here has to begin a new page next.
    DefineSharedPreferencePages(owner);

    rows.Page("Chord symbols");
    rows.Group("General", 0, 0, 500, 100);
    owner.DefineInt(8194, kDocumentNoLoad, 0);
    rows.List("Chord Symbol Appearance:",
              {"Chord name and fretboard", "Fretboard only", "Chord name only", "None"});
    owner.DefineBool(8196, kDocumentNoLoad, true);
    rows.Check("Long tonality chord names");
    owner.DefineInt(8203, kDocumentNoLoad, 100);
    rows.Spin("Guitar chords scale (in %)", 10, 500);
    // Font, colour, bold, italic, size in per cent.
    rows.Group("Chord name", 0, 110, 500, 180);
    // The font is defined before the headings, and its combo follows them in row 1. A definition
    // put in between would take over the combo.
    owner.DefineString(8197, kDocumentNoLoad, "Times New Roman", false);
    owner.AddStatic("Font name:", rows.Cell(0, 140, 20), kRoleLabel);
    owner.AddStatic("Bold", rows.Cell(240, 280, 20), kRoleLabel);
    owner.AddStatic("Italic", rows.Cell(285, 325, 20), kRoleLabel);
    owner.AddStatic("Size (in %)", rows.Cell(335, 420, 20), kRoleLabel);
    rows.Row(1);
    owner.AddComboSource(PropertyListSource::FontFamilies, rows.Cell(0, 140), kRoleEditor, true);
    // The button and the empty display field both belong to this colour, so both have to come
    // before the next definition.
    owner.DefineDword(8193, kDocumentNoLoad, 0);
    owner.AddButton("Color", rows.Cell(145, 195), kRoleEditor);
    owner.AddStatic("", rows.Cell(200, 230, 18), kRoleDisplay);
    // The ids on this row do not run on as in the text symbol grid: bold is 8200 and italic 8198.
    owner.DefineBool(8200, kDocumentNoLoad, false);
    owner.AddCheckBox("", rows.Cell(250, 280), kRoleEditor);
    owner.DefineBool(8198, kDocumentNoLoad, false);
    owner.AddCheckBox("", rows.Cell(295, 325), kRoleEditor);
    owner.DefineInt(8201, kDocumentNoLoad, 100);
    AddPercentSpin(owner, rows.Cell(335, 395), 10, 300);

    rows.Page("Playback");
    rows.Group("Grace notes", 0, 0, 500, 50);
    owner.DefineInt(8320, kDocumentNoLoad, 1);
    rows.List("Sound grace notes:", {"On the Beat (Accaciatura)", "Before the Beat"});
    rows.Group("Time Signature", 0, 55, 500, 105);
    owner.DefineInt(8321, kDocumentNoLoad, 0);
    rows.List("Lock to Time Signature:", {"Lock to Time Signature", "Play all measures as written"});
    rows.Group("Swing", 0, 110, 500, 160);
    owner.DefineBool(8322, kDocumentNoLoad, false);
    rows.Check("Swing pairs of beamed notes");
    // Switch, start-time and velocity ranges.
    rows.Group("Randomizer", 0, 165, 500, 260);
    owner.DefineBool(8323, kDocumentNoLoad, false);
    rows.Check("Modify start time and velocity randomly");
    owner.DefineInt(8324, kDocumentNoLoad, 5);
    rows.Slider("Start time:", 1, 50);
    owner.DefineInt(8326, kDocumentNoLoad, 15);
    rows.Slider("Velocity:", 1, 50);
}

// Opens a separate setting set after the preferences, for a value that has no control.
void DefineDocumentSettings(IPropertiesOwner& owner)
{
    owner.BeginSettingSet(false);
    owner.DefineInt(8299, kDocumentNoLoad, 2);
}

// Needs an open preference set and adds its pages at the point of the call, for the program's and
// the document's preferences alike. An id used here lands in both sets and must be free in each; a
// changed default affects both.
void DefineSharedPreferencePages(IPropertiesOwner& owner)
{
    CPreferenceRows rows(owner);

    rows.Page("Systems");
    rows.Group("Part names", 0, 0, 500, 50);
    // With positions counted from 0, 5 is the last entry, "Don't show". Shortening the list would
    // leave the default without an entry.
    owner.DefineInt(8240, kDocumentLoad, 5);
    rows.List("Show part names:", {"Names and abbreviations", "Names only", "Abbreviations only",
                                   "Abbreviate only 1st system", "Part numbers", "Don't show"});
    // Number the first, starting number, appearance.
    rows.Group("Measure numbers", 0, 55, 250, 155);
    owner.DefineBool(8241, kDocumentLoad, true);
    rows.Check("Number first measure");
    owner.DefineInt(8242, kDocumentLoad, 1);
    rows.Edit("Starting number");
    owner.DefineInt(8243, kDocumentLoad, 2);
    rows.List("Appearance", {"None", "Every staff", "Every measure"});
    // Shares the top of 55 with Measure numbers: that group ends at 250 and this one starts at
    // 255, so they stand side by side.
    rows.Group("Clefs", 255, 55, 500, 105);
    owner.DefineInt(8254, kDocumentLoad, 0);
    rows.List("Show clefs", {"in all systems.", "in first system only."});
    rows.Group("Lyric", 0, 160, 250, 210);
    owner.DefineInt(8247, kDocumentLoad, 0);
    rows.List("Lyric Appearance", {"Show and Print", "Don't show or print"});
    rows.Group("Cross-staff voicing", 255, 160, 500, 210);
    owner.DefineInt(8248, kDocumentLoad, 0);
    rows.List("Line style:", {"Solid", "Dotted"});
    rows.Group("Editing", 0, 270, 500, 365);
    owner.DefineBool(8251, kDocumentLoad, true);
    rows.Check("Minimize reformating");
    owner.DefineBool(8252, kDocumentLoad, true);
    rows.Check("Display Rhythmic Errors");
    owner.DefineBool(8253, kDocumentLoad, true);
    rows.Check("Suggest Auto-tuplets");

    rows.Page("Score symbols");
    rows.Group("Triplet", 0, 0, 250, 80);
    owner.DefineInt(8208, kDocumentLoad, 0);
    rows.List("Triplet Angle", {"Flat", "Beamed", "Round", "None"});
    owner.DefineBool(8209, kDocumentLoad, false);
    rows.Check("Inside Bracket");
    // Font and size in per cent.
    rows.Group("Octavas", 0, 90, 250, 160);
    owner.DefineString(8213, kDocumentLoad, "Times New Roman", false);
    rows.FontList("Font name:");
    owner.DefineInt(8214, kDocumentLoad, 100);
    rows.Spin("Size (in %)", 10, 300);
    rows.Group("Overlap mode", 260, 0, 500, 50);
    owner.DefineBool(8225, kDocumentLoad, true);
    rows.Check("Overlap notes");
    rows.Group("Rehearsal marks", 260, 60, 500, 110);
    owner.DefineInt(8224, kDocumentLoad, 0);
    rows.List("Symbol type:", {"Numbers", "Letters"});

    // Which pages, horizontal and vertical position, first number.
    rows.Page("Page numbers");
    rows.Group("Page numbers", 0, 0, 350, 140);
    // The defaults 2, 2 and 1 on this page stand for None, Middle and Bottom, so the position has
    // no effect until the first choice is changed.
    owner.DefineInt(8244, kDocumentLoad, 2);
    rows.List("Show:", {"All pages", "Without first page", "None"});
    owner.DefineInt(8245, kDocumentLoad, 2);
    rows.List("Horizontal position:", {"Left", "Right", "Middle", "Inside", "Outside"});
    owner.DefineInt(8246, kDocumentLoad, 1);
    rows.List("Vertical position:", {"Top", "Bottom"});
    owner.DefineInt(8300, kDocumentLoad, 1);
    rows.Spin("Set beginning page number:", 1, 10000);
}
