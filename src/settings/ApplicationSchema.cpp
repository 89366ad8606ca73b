// The application's settings: the setting set the program keeps for itself
// and the Program Preferences, both kept in the profile.

#include "settings/SettingsSchemas.h"

#include <initializer_list>
#include <utility>

#include "platform/StringTable.h"
#include "settings/PropertiesOwner.h"

namespace {

constexpr bool kLoad = true;
constexpr bool kNoLoad = false;

constexpr uint32_t kProgramPreferencesTitle = 54017;
constexpr uint32_t kSampleFilesFolderName = 63539;
constexpr uint32_t kSelectScannerCommand = 32868;
constexpr uint32_t kInstallPdfDriverCommands[] = {33221, 33222, 33223};

constexpr int kMidiNoteCount = 128;
constexpr int kDynamicsCodeCount = 16;

// A COLORREF: red in the low byte, then green, then blue.
constexpr uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue)
{
    return red | (green << 8) | (blue << 16);
}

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

} // namespace

void DefineApplicationSchema(IPropertiesOwner& owner, const IApplicationSchemaServices& services)
{
    DefineApplicationPreferences(owner);
    DefineApplicationSettings(owner, services);
}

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
    const std::string documents = services.GetPersonalFolderPath();
    for (uint32_t id : {266u, 267u, 268u})
        owner.DefineString(id, kLoad, documents, false);
    owner.DefineString(269, kLoad, documents + LoadResString(kSampleFilesFolderName), false);

    // Recognition options: every start begins with the defaults.
    owner.DefineInt(513, kNoLoad, 6);
    DefineBools(owner, 515, kNoLoad, {true, false, true});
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
    for (int code = 0; code < kDynamicsCodeCount; ++code)
        owner.DefineInt(1031 + code, kLoad, services.DefaultVelocityOfDynamic(code));
    DefineInts(owner, 1047, kLoad, {100, 150, 100, 35, 100, 50});
    DefineInts(owner, 1053, kLoad, {30, 60, 90, 120, 150, 180, 210, 240});
    owner.DefineInt(1062, kLoad, 32);
    DefineInts(owner, 1064, kLoad, {30, 25, 50, 0, 50});

    // Playback.
    DefineInts(owner, 1280, kLoad, {100, 100, 0, 1});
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

    std::string instruments = services.FindDefaultVstInstrument();
    if (!instruments.empty())
        instruments += '\n';
    owner.DefineString(1824, kLoad, instruments, true);
    owner.DefineBool(1825, kLoad, false);
    owner.DefineBool(1827, kLoad, true);
}

void DefineApplicationPreferences(IPropertiesOwner& owner)
{
    owner.BeginPrefSet(true);
    owner.SetPrefTitle(LoadResString(kProgramPreferencesTitle));

    // Page "User Interface".
    // Group "Tool palette options".
    owner.DefineBool(64, kLoad, true);
    owner.DefineBool(68, kLoad, true);
    // Group "Playback".
    owner.DefineBool(83, kLoad, true);
    // Group "Score editing".
    owner.DefineBool(65, kLoad, false);
    owner.DefineBool(66, kLoad, false);
    // Group "Starting program".
    owner.DefineBool(67, kLoad, true);
    // Group "Recognition".
    owner.DefineBool(8249, kLoad, false);
    owner.DefineBool(530, kLoad, false);
    owner.DefineBool(532, kLoad, false);
    // Autosave: mode (1 and 2 on) and the number of actions between saves.
    owner.DefineInt(112, kLoad, 1);
    owner.DefineInt(118, kLoad, 20);

    // Page "Page Type & Printing", group "Page type default settings":
    // page type and orientation.
    owner.DefineInt(50, kLoad, 0);
    owner.DefineInt(51, kLoad, 0);

    // Page "Units & zoom".
    // Group "Display units".
    owner.DefineInt(48, kLoad, 0);
    // Group "Zoom calibration": the measured length of the calibration bar.
    owner.DefineDouble(49, kLoad, 4.3);

    // Page "Tabulature", group "Tabulature".
    owner.DefineBool(72, kLoad, true);
    owner.DefineInt(70, kLoad, 4);

    // Page "Color settings", group "Score colors": the left column, then the right.
    const std::pair<uint32_t, uint32_t> scoreColours[] = {
        {1552, Rgb(0, 0, 0)},       {1553, Rgb(255, 170, 255)}, {1554, Rgb(0, 0, 0)},
        {1555, Rgb(204, 0, 0)},     {1556, Rgb(0, 204, 0)},     {1557, Rgb(0, 0, 204)},
        {1558, Rgb(153, 153, 153)}, {1569, Rgb(128, 128, 128)}, {1570, Rgb(0, 64, 128)},
        {1559, Rgb(153, 153, 153)}, {1560, Rgb(255, 153, 153)}, {1562, Rgb(153, 255, 153)},
        {1563, Rgb(153, 153, 255)}, {1564, Rgb(128, 128, 64)},  {1568, Rgb(215, 237, 249)},
        {1565, Rgb(255, 255, 0)},   {1567, Rgb(57, 214, 255)},  {1566, Rgb(255, 255, 255)},
        {1561, Rgb(255, 255, 192)},
    };
    for (const auto& [id, colour] : scoreColours)
        owner.DefineDword(id, kLoad, colour);
    // Group "Printing".
    owner.DefineBool(1539, kLoad, false);

    // Page "Midi".
    // Group "MIDI Instrument defaults": instrument-table indexes by parts per
    // system (rows) and staff (columns).
    DefineInts(owner, 1872, kLoad, {9});
    DefineInts(owner, 1873, kLoad, {0, 1});
    DefineInts(owner, 1875, kLoad, {21, 0, 1});
    DefineInts(owner, 1878, kLoad, {66, 67, 0, 1});
    // Group "Channel colors": one per MIDI channel.
    const uint32_t channelColours[] = {
        Rgb(0, 0, 0),       Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(0, 0, 255),
        Rgb(0, 255, 255),   Rgb(255, 0, 255), Rgb(255, 255, 0), Rgb(255, 128, 0),
        Rgb(128, 128, 128), Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(0, 0, 128),
        Rgb(0, 128, 128),   Rgb(128, 0, 128), Rgb(128, 128, 0), Rgb(192, 192, 192),
    };
    uint32_t channelId = 1284;
    for (const uint32_t colour : channelColours)
        owner.DefineDword(channelId++, kLoad, colour);

    // Page "Karaoke settings".
    // Group "Colors".
    owner.DefineDword(1445, kLoad, Rgb(255, 255, 255));
    owner.DefineDword(1446, kLoad, Rgb(255, 0, 128));
    owner.DefineDword(1447, kLoad, Rgb(64, 0, 128));
    owner.DefineInt(1453, kLoad, 0);
    // Group "Options".
    owner.DefineBool(1448, kLoad, false);
    owner.DefineInt(1449, kLoad, 0);
    owner.DefineInt(1451, kLoad, 0);
    owner.DefineInt(1452, kLoad, 2);

    // Page "Notifications".
    // Group "System Manager and Part Linking".
    owner.DefineInt(769, kLoad, 0);
    owner.DefineBool(770, kLoad, true);
    owner.DefineBool(539, kLoad, true);
    // Group "Score Editing".
    owner.DefineBool(80, kLoad, true);
    owner.DefineBool(1061, kLoad, true);
    owner.DefineBool(1063, kLoad, true);
    // Group "Midi writing".
    owner.DefineInt(1442, kLoad, 1);
    owner.DefineBool(1443, kLoad, true);
    // Group "Score structure".
    owner.DefineBool(81, kLoad, true);

    // Page "Scanning", group "Scanning".
    owner.DefineCommand(217, kSelectScannerCommand);

    // Page "ENF-PDF", group "ENF to PDF conversion".
    owner.DefineInt(8336, kLoad, 1);
    owner.DefineString(8337, kLoad, "", false);
    uint32_t installId = 8339;
    for (const uint32_t command : kInstallPdfDriverCommands)
        owner.DefineCommand(installId++, command);

    DefineSharedPreferencePages(owner);
}
