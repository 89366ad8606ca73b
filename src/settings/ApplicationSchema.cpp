// The application's settings: the setting set the program keeps for itself
// and the Program Preferences, both kept in the profile.

#include "settings/SettingsSchemas.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "platform/StringTable.h"
#include "settings/PreferenceRows.h"
#include "settings/PropertiesOwner.h"

namespace {

// Passed as the load argument of the Define calls. kNoLoad marks values that begin with their
// default at each start, kLoad those taken from the profile.
constexpr bool kLoad = true;
constexpr bool kNoLoad = false;

constexpr uint32_t kProgramPreferencesTitle = 54017;
constexpr uint32_t kSampleFilesFolderName = 63539;
constexpr uint32_t kSelectScannerCommand = 32868;
constexpr uint32_t kInstallPdfDriverCommands[] = {33221, 33222, 33223};
constexpr uint32_t kChannelLabelFormat = 51006;
constexpr uint32_t kAutoSaveTitle = 93800;
constexpr uint32_t kAutoSaveOff = 93801;
constexpr uint32_t kAutoSaveOn = 93802;
constexpr uint32_t kAutoSaveInterval = 93803;
constexpr int kAutoSaveIntervalLow = 1;
constexpr int kAutoSaveIntervalHigh = 1000;

constexpr int kMidiNoteCount = 128;
constexpr int kDynamicsCodeCount = 16;

// A COLORREF: red in the low byte, then green, then blue.
constexpr uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue)
{
    // Nothing is masked, so each part has to be 0 to 255. Rgb(255, 128, 0) gives 255 + 128 * 256 =
    // 33023.
    return red | (green << 8) | (blue << 16);
}

// Gives the defaults consecutive ids from firstId on: {350, -25} from 209 defines 209 and 210. A
// default put in the middle shifts the ids after it, and a gap in the numbering needs a call of
// its own.
void DefineInts(IPropertiesOwner& owner, uint32_t firstId, bool load,
                std::initializer_list<int32_t> defaults)
{
    uint32_t id = firstId;
    for (const int32_t value : defaults)
        owner.DefineInt(id++, load, value);
}

void DefineBools(IPropertiesOwner& owner, uint32_t firstId, bool load,
                 std::initializer_list<bool> defaults)
{
    uint32_t id = firstId;
    for (const bool value : defaults)
        owner.DefineBool(id++, load, value);
}

// String 51006, "Channel %2u", for a channel counted from 1.
std::string FormatChannelLabel(uint32_t channel)
{
    // snprintf cuts the label at 63 characters and still terminates it. The format comes from the
    // string table, so it must take exactly one unsigned value; %2u pads channel 1 to the width of
    // channel 10.
    char label[64];
    std::snprintf(label, sizeof label, LoadResString(kChannelLabelFormat).c_str(), channel);
    return label;
}

} // namespace

// Each of the two opens its own set with a Begin call before it defines anything, so a definition
// moved from one to the other changes sets.
void DefineApplicationSchema(IPropertiesOwner& owner, const IApplicationSchemaServices& services)
{
    DefineApplicationPreferences(owner);
    DefineApplicationSettings(owner, services);
}

// These values get no controls. Defaults that are not fixed numbers come from services: the
// personal folder, the velocities of dynamics, the key codes of notes and the plug-in instrument.
void DefineApplicationSettings(IPropertiesOwner& owner, const IApplicationSchemaServices& services)
{
    owner.BeginSettingSet(true);

    owner.DefineBool(82, kLoad, true);
    owner.DefineBool(96, kLoad, true);
    // Counts of recognitions, MIDI conversions and program starts.
    DefineInts(owner, 144, kLoad, {0, 0, 0});
    owner.DefineString(147, kLoad, "", false);
    owner.DefineDword(160, kLoad, 3);
    owner.DefineDword(176, kLoad, 4194560);
    owner.DefineInt(177, kLoad, 0);
    owner.DefineDword(178, kLoad, 0);

    // Image documents and the scanner.
    owner.DefineInt(193, kLoad, 0);
    DefineInts(owner, 194, kLoad, {1, 1});
    owner.DefineDword(196, kLoad, 13369376);
    owner.DefineDword(197, kLoad, 0);
    owner.DefineDword(208, kLoad, 406);
    DefineInts(owner, 209, kLoad, {350, -25});
    owner.DefineInt(213, kLoad, 0);
    DefineBools(owner, 214, kLoad, {true, true});
    owner.DefineInt(216, kLoad, 8);

    // The new-document dialog's remembered choices.
    DefineInts(owner, 224, kLoad, {0, 2, 3, 317, 400, 50, 4});

    // Remembered folders.
    owner.DefineInt(264, kLoad, 0);
    owner.DefineString(265, kLoad, "", false);
    // Read once and used for four folder defaults, three as it is and the fourth with the sample
    // folder's name appended.
    const std::string documents = services.GetPersonalFolderPath();
    for (uint32_t id : {266u, 267u, 268u})
        owner.DefineString(id, kLoad, documents, false);
    // The two strings are joined as they stand; no separator is added here.
    owner.DefineString(269, kLoad, documents + LoadResString(kSampleFilesFolderName), false);

    // Recognition options: every start begins with the defaults.
    owner.DefineInt(513, kNoLoad, 6);
    DefineBools(owner, 515, kNoLoad, {true, false, true});
    // Loaded, unlike the options next to it, so it keeps its stored value between starts.
    owner.DefineBool(519, kLoad, false);
    owner.DefineBool(520, kNoLoad, false);
    DefineBools(owner, 522, kNoLoad, {true, false});
    DefineInts(owner, 524, kNoLoad, {0, 1, 0});
    owner.DefineBool(529, kNoLoad, false);
    owner.DefineBool(531, kNoLoad, false);
    DefineBools(owner, 533, kNoLoad, {true, false, false});
    DefineBools(owner, 544, kLoad, {false, true, false});
    owner.DefineBool(547, kNoLoad, false);

    // The transposition dialog's remembered choices.
    DefineInts(owner, 784, kLoad, {6, 1, 2, 0, 0, 1});

    // Defaults of new symbols.
    DefineInts(owner, 1023, kLoad, {40, 90, 40, 110, 25, 40, 110, 8});
    // Codes 0 to 15 take ids 1031 to 1046, and the next list starts at 1047, so a larger count
    // would run into it.
    for (int code = 0; code < kDynamicsCodeCount; ++code)
        owner.DefineInt(1031 + code, kLoad, services.DefaultVelocityOfDynamic(code));
    DefineInts(owner, 1047, kLoad, {100, 150, 100, 35, 100, 50});
    // The eight values fill 1053 to 1060; 1061 already belongs to a checkbox on the Notifications
    // page.
    DefineInts(owner, 1053, kLoad, {30, 60, 90, 120, 150, 180, 210, 240});
    owner.DefineInt(1062, kLoad, 32);
    DefineInts(owner, 1064, kLoad, {30, 25, 50, 0, 50});

    // Playback.
    DefineInts(owner, 1280, kLoad, {100, 100, 0, 1});
    // One id per MIDI note: note 60 is 1361, and note 127 ends at 1428, right before the block
    // that starts at 1429.
    for (int note = 0; note < kMidiNoteCount; ++note)
        owner.DefineDword(1301 + note, kLoad, services.GetNoteKeyCode(note));
    DefineBools(owner, 1429, kLoad, {true, false, true, true, true});
    DefineInts(owner, 1434, kLoad, {42, 42, 120, 90, 0, 9});
    owner.DefineBool(1440, kLoad, false);
    owner.DefineInt(1441, kLoad, 2);
    owner.DefineBool(1444, kLoad, false);

    owner.DefineInt(1536, kLoad, 0);
    // The last recovery-file number.
    owner.DefineInt(1537, kLoad, 0);
    owner.DefineBool(1809, kLoad, true);

    // A found instrument is ended with a newline; if none is found the string stays empty, without
    // a blank line in it.
    std::string instruments = services.FindDefaultVstInstrument();
    if (!instruments.empty())
        instruments += '\n';
    owner.DefineString(1824, kLoad, instruments, true);
    owner.DefineBool(1825, kLoad, false);
    owner.DefineBool(1827, kLoad, true);
    // The instrument presets hint after a score opens with the plug-in player.
    owner.DefineBool(546, kLoad, false);
}

// Each value is defined before its control, because a control belongs to the item defined last.
// Another definition put between the two would tie the control to the wrong value.
void DefineApplicationPreferences(IPropertiesOwner& owner)
{
    owner.BeginPrefSet(true);
    owner.SetPrefTitle(LoadResString(kProgramPreferencesTitle));
    CPreferenceRows rows(owner);

    rows.Page("User Interface");
    // The numbers are left, top, right and bottom on the page. This group ends at 70 and the next
    // starts at 80, so making it taller means moving those below.
    rows.Group("Tool palette options", 0, 0, 500, 70);
    owner.DefineBool(64, kLoad, true);
    rows.Check("Recycle");
    owner.DefineBool(68, kLoad, true);
    rows.Check("Activate Quarn Palettes");
    rows.Group("Playback", 0, 80, 500, 130);
    owner.DefineBool(83, kLoad, true);
    rows.Check("Keep Playback Console open");
    rows.Group("Score editing", 0, 140, 500, 230);
    owner.DefineBool(65, kLoad, false);
    rows.Check("Show active staff");
    owner.DefineBool(66, kLoad, false);
    rows.Check("Show margins");
    rows.Group("Starting program", 0, 240, 500, 310);
    owner.DefineBool(67, kLoad, true);
    rows.Check("Show Task Window on Start");
    rows.Group("Recognition", 0, 320, 500, 430);
    owner.DefineBool(8249, kLoad, false);
    rows.Check("Show summary after recognition");
    owner.DefineBool(530, kLoad, false);
    rows.Check("Launch Unify Score after Recognition");
    owner.DefineBool(532, kLoad, false);
    rows.Check("Show chord names only (no frets)");

    rows.Page("Page Type & Printing");
    rows.Group("Page type default settings", 0, 0, 500, 80);
    // The value is a position in the list counted from 0, so an entry inserted before others would
    // change the meaning of stored values.
    owner.DefineInt(50, kLoad, 0);
    rows.List("Default page type",
              {"Letter (8.5 x 11 in.)", "A4 (210 x 297 mm)", "Legal (8.5 x 14 in.)"});
    owner.DefineInt(51, kLoad, 0);
    rows.List("Default page orientation", {"Portrait", "Landscape"});

    rows.Page("Units & zoom");
    rows.Group("Display units", 0, 0, 500, 50);
    owner.DefineInt(48, kLoad, 0);
    rows.List("Page units", {"inches", "cm"});
    // The measured length of the calibration bar.
    rows.Group("Zoom calibration", 0, 50, 500, 160);
    owner.DefineDouble(49, kLoad, 4.3);
    // The user measures this bar and the length is stored, so changing its width of 440 would make
    // the stored lengths wrong.
    owner.AddStatic("", {0, 0, 440, 3}, kRoleDisplay, 1, Rgb(0, 0, 0));
    owner.AddStatic("Please measure the line above and provide its length in the box below.\n"
                    "This will make the score appear on the screen with the same size as on the "
                    "printed paper.",
                    {0, 8, 482, 48}, kRoleLabel);
    owner.AddEdit({0, 52, 80, 52 + CPreferenceRows::kControlHeight}, kRoleEditor);

    rows.Page("Tabulature");
    rows.Group("Tabulature", 0, 0, 500, 70);
    owner.DefineBool(72, kLoad, true);
    rows.Check("Print note values");
    owner.DefineInt(70, kLoad, 4);
    rows.Spin("TAB Number Timer (in sec.)", 0, 60);

    rows.Page("Color settings");
    rows.Group("Score colors", 0, 0, 500, 308);
    struct ScoreColour {
        uint32_t id;
        uint32_t colour;
        const char* label;
    };
    // The order is that of the screen, not of the ids: 1569 and 1570 come before 1559. The first
    // nine entries form the left column, so inserting one there needs kLeftColumnColours raised.
    const ScoreColour scoreColours[] = {
        {1552, Rgb(0, 0, 0), "Default color"},
        {1553, Rgb(255, 170, 255), "Error"},
        {1554, Rgb(0, 0, 0), "1st voice"},
        {1555, Rgb(204, 0, 0), "2nd voice"},
        {1556, Rgb(0, 204, 0), "3rd voice"},
        {1557, Rgb(0, 0, 204), "4th voice"},
        {1558, Rgb(153, 153, 153), "Hidden symbol"},
        {1569, Rgb(128, 128, 128), "Margins"},
        {1570, Rgb(0, 64, 128), "Slurs (Legatos)"},
        {1559, Rgb(153, 153, 153), "1st hidden voice"},
        {1560, Rgb(255, 153, 153), "2nd hidden voice"},
        {1562, Rgb(153, 255, 153), "3rd hidden voice"},
        {1563, Rgb(153, 153, 255), "4th hidden voice"},
        {1564, Rgb(128, 128, 64), "Selected"},
        {1568, Rgb(215, 237, 249), "Selected measure"},
        {1565, Rgb(255, 255, 0), "Highlighted"},
        {1567, Rgb(57, 214, 255), "Highlighted Vert. Event"},
        {1566, Rgb(255, 255, 255), "ENF page background"},
        {1561, Rgb(255, 255, 192), "Image page background"},
    };
    constexpr int kLeftColumnColours = 9;
    int colourIndex = 0;
    for (const ScoreColour& colour : scoreColours) {
        // The first test sees the index before the increment, the second after it. Entry 0 becomes
        // 1 and opens column 0; entry 9, "1st hidden voice", opens column 1, which leaves nine
        // colours on the left and ten on the right.
        if (colourIndex++ == kLeftColumnColours)
            rows.Column(1, 2);
        else if (colourIndex == 1)
            rows.Column(0, 2);
        owner.DefineDword(colour.id, kLoad, colour.colour);
        rows.Colour(colour.label);
    }
    rows.Group("Printing", 0, 320, 500, 370);
    owner.DefineBool(1539, kLoad, false);
    rows.Check("Print colors");

    rows.Page("Midi");
    // Instrument-table indexes by parts per system (rows) and staff (columns).
    rows.Group("MIDI Instrument defaults", 0, 0, 500, 150);
    const char* const staffColumns[] = {"Staves per system", "Top staff", "2nd staff",
                                        "3rd staff", "4th staff"};
    const char* const partRows[] = {"1 part / system", "2 parts / system", "3 parts / system",
                                    "4 parts / system"};
    constexpr int kGridLabelWidth = 110;
    constexpr int kGridCellWidth = 93;
    // Column 0 spans 0 to 105, column 1 spans 110 to 198 and column 4 spans 389 to 477; the 5
    // taken off each right edge is the gap between cells.
    auto gridCell = [&](int column) {
        const int left = column == 0 ? 0 : kGridLabelWidth + (column - 1) * kGridCellWidth;
        return rows.Cell(left, column == 0 ? kGridLabelWidth - 5 : left + kGridCellWidth - 5);
    };
    // One list per part count, with as many values as parts: 1 + 2 + 3 + 4 gives ten ids, 1872 to
    // 1881. A value added to one list shifts the ids of the lists after it.
    const std::initializer_list<int32_t> instrumentDefaults[] = {{9}, {0, 1}, {21, 0, 1}, {66, 67, 0, 1}};
    uint32_t instrumentId = 1872;
    for (int partCount = 0; partCount < 4; ++partCount) {
        int staff = 0;
        for (const int32_t value : instrumentDefaults[partCount]) {
            owner.DefineInt(instrumentId++, kLoad, value);
            // The id has already been advanced, so 1873 means the first value was just defined.
            // The headings are drawn once, and only now, because controls need an item to belong
            // to.
            if (instrumentId == 1873) {
                rows.Row(0);
                for (int column = 0; column < 5; ++column)
                    owner.AddStatic(staffColumns[column], gridCell(column), kRoleLabel);
            }
            rows.Row(partCount + 1);
            if (staff == 0)
                owner.AddStatic(partRows[partCount], gridCell(0), kRoleLabel);
            // staff is raised before use, so the first combo of a row lands in column 1, right of
            // the label. For three parts, 21, 0 and 1 go to columns 1, 2 and 3.
            owner.AddComboSource(PropertyListSource::Instruments, gridCell(++staff), kRoleEditor,
                                 false);
        }
    }
    // One colour per MIDI channel.
    rows.Group("Channel colors", 0, 160, 500, 392);
    const uint32_t channelColours[] = {
        Rgb(0, 0, 0),       Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(0, 0, 255),
        Rgb(0, 255, 255),   Rgb(255, 0, 255), Rgb(255, 255, 0), Rgb(255, 128, 0),
        Rgb(128, 128, 128), Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(0, 0, 128),
        Rgb(0, 128, 128),   Rgb(128, 0, 128), Rgb(128, 128, 0), Rgb(192, 192, 192),
    };
    constexpr int kChannelsPerColumn = 8;
    uint32_t channel = 1;
    for (const uint32_t colour : channelColours) {
        // Channels 1 and 9 leave a remainder of 1 and open a column: 1 / 8 gives column 0 and 9 /
        // 8 gives column 1.
        if (channel % kChannelsPerColumn == 1)
            rows.Column(static_cast<int>(channel / kChannelsPerColumn), 2);
        // Channel 1 goes to 1284 and channel 16 to 1299. The counter is raised in the label call
        // below, so this line has to come first.
        owner.DefineDword(1283 + channel, kLoad, colour);
        rows.Colour(FormatChannelLabel(channel++));
    }

    rows.Page("Karaoke settings");
    rows.Group("Colors", 0, 0, 500, 130);
    owner.DefineDword(1445, kLoad, Rgb(255, 255, 255));
    rows.Colour("Background");
    owner.DefineDword(1446, kLoad, Rgb(255, 0, 128));
    rows.Colour("Current lyric");
    owner.DefineDword(1447, kLoad, Rgb(64, 0, 128));
    rows.Colour("Lyric text");
    owner.DefineInt(1453, kLoad, 0);
    rows.List("Ball color:", {"For light background", "For dark background"});
    rows.Group("Options", 0, 140, 500, 245);
    rows.Column(0, 2);
    owner.DefineBool(1448, kLoad, false);
    rows.Check("Show dashes and underlines");
    owner.DefineInt(1449, kLoad, 0);
    rows.Radios({"Scroll lyrics", "Scroll ball"});
    rows.Column(1, 2);
    owner.DefineInt(1451, kLoad, 0);
    rows.List("Ball frequency", {"Quarter", "Eighth", "Sixteenth"});
    owner.DefineInt(1452, kLoad, 2);
    rows.List("Text size", {"Smallest", "Smaller", "Medium", "Larger", "Largest"});

    rows.Page("Notifications");
    rows.Group("System Manager and Part Linking", 0, 0, 500, 70);
    owner.DefineInt(769, kLoad, 0);
    rows.List("When any 'prev' or 'next' button is selected",
              {"ask for applying changes", "apply changes", "discard changes"});
    owner.DefineBool(770, kLoad, true);
    rows.Check("Show warning when data can be lost");
    // Kept by the relink dialog; no control.
    owner.DefineBool(539, kLoad, true);
    rows.Group("Score Editing", 0, 80, 500, 190);
    owner.DefineBool(80, kLoad, true);
    rows.Check("Show paste options dialog before pasting");
    owner.DefineBool(1061, kLoad, true);
    rows.Check("Show notification for hidden symbols");
    owner.DefineBool(1063, kLoad, true);
    rows.Check("Notify if changing staff properties will cause losing data");
    rows.Group("Midi writing", 0, 200, 500, 270);
    owner.DefineInt(1442, kLoad, 1);
    rows.List("Write midi", {"without articulations (for notation programs)",
                             "with articulations (for playback)"});
    owner.DefineBool(1443, kLoad, true);
    rows.Check("Ask about midi writing format");
    rows.Group("Score structure", 0, 280, 500, 330);
    owner.DefineBool(81, kLoad, true);
    rows.Check("Warn while trying to move voice from one part to another");

    rows.Page("Scanning");
    rows.Group("Scanning", 0, 0, 500, 70);
    // The item carries a command number instead of a stored value, so it takes neither a load flag
    // nor a default.
    owner.DefineCommand(217, kSelectScannerCommand);
    rows.Button("Select Scanner Driver");

    // The driver and printer stay stored values: the program writes PDF itself,
    // so neither the chooser nor the installers start anything.
    rows.Page("ENF-PDF");
    rows.Group("ENF to PDF conversion", 0, 0, 500, 250);
    owner.DefineInt(8336, kLoad, 1);
    rows.List("Driver for 'Save as PDF' option", {"None", "CutePDF", "PDF995", "PDFCreator", "Other"});
    owner.DefineString(8337, kLoad, "", false);
    {
        // These controls go to owner directly: the display field stops 70 short of the right edge
        // and the button takes the last 65, which leaves 5 between them.
        const CPropertyRect control = rows.Control();
        owner.AddStatic("Printer name for 'other':", rows.Label(), kRoleLabel);
        owner.AddStatic("", {control.left, control.top + 2, control.right - 70, control.bottom},
                        kRoleDisplay);
        owner.AddButton("Choose", {control.right - 65, control.top, control.right, control.bottom},
                        kRoleEditor);
        // Row 0 is the driver list and row 1 the printer name placed by hand, so the buttons below
        // are sent to row 2 explicitly.
        rows.Row(2);
    }
    const char* const installCaptions[] = {"Click here to install CutePDF",
                                           "Click here to install PDF995",
                                           "Click here to install PDFCreator"};
    uint32_t installId = 8339;
    // n pairs each caption with its command while installId counts from 8339 to 8341, so both
    // arrays need the same order and length.
    for (int n = 0; n < 3; ++n) {
        owner.DefineCommand(installId++, kInstallPdfDriverCommands[n]);
        rows.Button(installCaptions[n]);
    }

    // Autosave: mode (1 and 2 save) and the number of actions between saves.
    rows.Page(kAutoSaveTitle);
    rows.Group(kAutoSaveTitle, 0, 0, 500, 80);
    owner.DefineInt(112, kLoad, 1);
    rows.Radios({LoadResString(kAutoSaveOff), LoadResString(kAutoSaveOn)});
    owner.DefineInt(118, kLoad, 20);
    // The lower limit of 1 keeps the control from offering an interval of 0 actions.
    rows.Spin(kAutoSaveInterval, kAutoSaveIntervalLow, kAutoSaveIntervalHigh);
    // The overlay view mode as the default, kept by Close Overlay's question.
    owner.DefineBool(73, kLoad, false);

    // Comes last, so the shared pages follow the program's own. They are added to the set opened
    // above, through a row helper of their own.
    DefineSharedPreferencePages(owner);
}
