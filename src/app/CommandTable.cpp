/*
 * Holds the fixed list of menu commands and gives read access to it. Each row ties a command id to
 * the string ids of its menu, optional submenu and text, to its shortcut and to whether it can
 * carry a check mark. Callers either walk the whole list through a span or look up one row by id;
 * the tool bars use the lookup to turn a command's menu text into a tool tip. The rows are
 * constants, so there is no set-up step and no state to keep in order.
 */
#include "app/CommandTable.h"

#include <algorithm>

namespace {

// String ids of the menu captions, not command ids. They fill the second column of the rows,
// menuTextId, and rows with the same value belong to the same menu.
constexpr uint32_t kFile = 91305, kEdit = 91306, kView = 91307, kWindow = 91308, kHelp = 91326;
constexpr uint32_t kMidi = 92600;
// Submenu captions, also string ids. They go into the third column, submenuTextId, where 0 puts
// the command directly in its menu.
constexpr uint32_t kZoom = 91309, kPanes = 91314, kSplit = 91315;
constexpr uint32_t kPalettes = 94500;
constexpr uint32_t kToolbars = 93400, kEditMode = 93401, kDisplay = 93402, kViewMode = 93403, kVoices = 93404,
                   kGraphical = 93405;

// The command id and the text id are separate columns and may differ: Save is command 57603 but
// takes its text from string 91310, and command 16384 takes string 94501. Where both numbers
// agree, as for 57600, the column must still be filled in, because readers such as GiveToolTips
// load textId and never fall back to the id. An empty shortcut means the command has no key. The
// shortcut is a plain pointer, so string literals are needed to keep it valid.
constexpr CommandEntry kCommands[] = {
    {ID_FILE_NEW, kFile, 0, 57600, "Ctrl+N", false},
    {ID_FILE_OPEN, kFile, 0, 57601, "Ctrl+O", false},
    {32818, kFile, 0, 32818, "", false},
    {ID_FILE_SAVE, kFile, 0, 91310, "Ctrl+S", false},
    {ID_FILE_SAVE_AS, kFile, 0, 91311, "", false},
    {ID_FILE_CLOSE, kFile, 0, 91312, "Ctrl+F4", false},
    {ID_APP_EXIT, kFile, 0, 91313, "Ctrl+Q", false},
    {ID_EDIT_UNDO, kEdit, 0, 57643, "Ctrl+Z", false},
    {ID_EDIT_REDO, kEdit, 0, 57644, "Ctrl+Y", false},
    {57635, kEdit, 0, 57635, "Ctrl+X", false},
    {57634, kEdit, 0, 57634, "Ctrl+C", false},
    {57637, kEdit, 0, 57637, "Ctrl+V", true},
    {57639, kEdit, 0, 57639, "", true},
    {57632, kEdit, 0, 57632, "", false},
    {ID_EDIT_SELECT_ALL, kEdit, 0, 57642, "Ctrl+A", false},
    {ID_GUITAR_CHORD_LIBRARY, kEdit, 0, 149, "", false},
    {ID_DELETE_PAGE, kEdit, 0, 365, "", false},
    {ID_DOCUMENT_PREFERENCES, kEdit, 0, 54016, "", false},
    {ID_PROGRAM_PREFERENCES, kEdit, 0, 54017, "", false},
    {ID_PREVIOUS_PAGE, kView, 0, 91323, "PgUp", false},
    {ID_NEXT_PAGE, kView, 0, 91322, "PgDown", false},
    {40270, kView, kZoom, 40270, "", true}, {40271, kView, kZoom, 40271, "", true},
    {40272, kView, kZoom, 40272, "", true}, {40273, kView, kZoom, 40273, "", true},
    {40274, kView, kZoom, 40274, "", true}, {40275, kView, kZoom, 40275, "", true},
    {40276, kView, kZoom, 40276, "", true}, {40277, kView, kZoom, 40277, "", true},
    {40278, kView, kZoom, 40278, "", true}, {40279, kView, kZoom, 40279, "", true},
    {40280, kView, kZoom, 40280, "", true}, {40281, kView, kZoom, 40281, "", true},
    {ID_ZOOM_FIT_WIDTH, kView, kZoom, 40284, "", false},
    {ID_ZOOM_FIT_HEIGHT, kView, kZoom, 40285, "", false},
    {32834, kView, kEditMode, 32834, "", true},
    {32836, kView, kEditMode, 32836, "", true},
    {32855, kView, kEditMode, 32855, "", true},
    {33186, kView, kEditMode, 33186, "", true},
    {33207, kView, kEditMode, 33207, "", true},
    {375, kView, kEditMode, 375, "", true},
    {32957, kView, kEditMode, 32957, "", true},
    {33159, kView, kEditMode, 33159, "", true},
    {63505, kView, kEditMode, 63505, "", true},
    {63506, kView, kEditMode, 63506, "", true},
    {63580, kView, kDisplay, 63580, "", true},
    {63581, kView, kDisplay, 63581, "", true},
    {63582, kView, kDisplay, 63582, "", true},
    {63585, kView, kDisplay, 63585, "", true},
    {63583, kView, kDisplay, 63583, "", true},
    {63584, kView, kDisplay, 63584, "", true},
    {63591, kView, kDisplay, 63591, "", true},
    {63592, kView, kDisplay, 63592, "", true},
    {63593, kView, kDisplay, 63593, "", true},
    {63595, kView, kDisplay, 63595, "", true},
    {63543, kView, kDisplay, 63543, "", true},
    {63544, kView, kDisplay, 63544, "", true},
    {32960, kView, kDisplay, 32960, "", true},
    {32770, kView, kDisplay, 32770, "", true},
    {32918, kView, kDisplay, 32918, "", true},
    {904, kView, kViewMode, 904, "", true},
    {905, kView, kViewMode, 905, "", true},
    {903, kView, kViewMode, 903, "", true},
    {902, kView, kViewMode, 902, "", true},
    {115, kView, kVoices, 115, "", true},
    {116, kView, kVoices, 116, "", true},
    {117, kView, kVoices, 117, "", true},
    {32980, kView, kGraphical, 32980, "", true},
    {32981, kView, kGraphical, 32981, "", true},
    {32982, kView, kGraphical, 32982, "", true},
    {32983, kView, kGraphical, 32983, "", true},
    {32988, kView, kGraphical, 32988, "", true},
    {32989, kView, kGraphical, 32989, "", true},
    {59392, kView, kToolbars, 59392, "", true},
    {32838, kView, kToolbars, 32838, "", true},
    {32799, kView, kToolbars, 32799, "", true},
    {32912, kView, kToolbars, 32912, "", true},
    {32935, kView, kToolbars, 32935, "", true},
    {32929, kView, kToolbars, 32929, "", true},
    {34108, kView, kToolbars, 34108, "", true},
    {32928, kView, kToolbars, 32928, "", false},
    {16384, kView, kPalettes, 94501, "", true}, {16385, kView, kPalettes, 94502, "", true},
    {16386, kView, kPalettes, 94503, "", true}, {16387, kView, kPalettes, 94504, "", true},
    {16388, kView, kPalettes, 94505, "", true}, {16389, kView, kPalettes, 94506, "", true},
    {16390, kView, kPalettes, 94507, "", true}, {32897, kView, kPalettes, 94508, "", false},
    {32898, kView, kPalettes, 94509, "", false}, {99, kView, kPalettes, 94510, "", true},
    {32877, kView, kPalettes, 94511, "", false},
    {ID_VIEW_TIFF_AND_ENF, kWindow, kPanes, 33218, "", true},
    {ID_VIEW_ENF_ONLY, kWindow, kPanes, 33219, "", true},
    {ID_VIEW_TIFF_ONLY, kWindow, kPanes, 33220, "", true},
    {865, kWindow, kPanes, 95200, "", false},
    {ID_SPLIT_HORIZONTAL, kWindow, kSplit, 852, "", true},
    {ID_SPLIT_VERTICAL, kWindow, kSplit, 853, "", true},
    {ID_MIDI_DEVICES, kMidi, 0, 22433, "", false},
    {ID_MIDI_THRU, kMidi, 0, 22452, "", true},
    {32889, kMidi, 0, 32889, "", false},
    {ID_HELP_GUIDE, kHelp, 0, 396, "", false},
    {ID_HELP_MANUAL, kHelp, 0, 335, "", false},
};

} // namespace

// The span points at the constant array itself, so it stays valid for the whole run and gives the
// rows in the order they are written above.
std::span<const CommandEntry> CommandTable()
{
    return kCommands;
}

// Answers null for an id without a row, which callers must expect: ID_RECOGNIZE (32863), for
// instance, is a valid command with a tool bar button but has no row here. A row that is found may
// be kept as a pointer, since the table never moves.
const CommandEntry* FindCommand(int id)
{
    // A linear search from the top, so if two rows ever shared an id, the first would win and the
    // second could not be reached by id.
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [id](const CommandEntry& entry) { return entry.id == id; });
    // Iterators of a plain array are pointers, so the result can be returned directly once the end
    // position has been turned into null.
    return it == std::end(kCommands) ? nullptr : it;
}
