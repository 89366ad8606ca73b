#include "app/CommandTable.h"

#include <algorithm>

namespace {

constexpr uint32_t kFile = 91305, kEdit = 91306, kView = 91307, kWindow = 91308, kHelp = 91326;
constexpr uint32_t kMidi = 92600;
constexpr uint32_t kZoom = 91309, kPanes = 91314, kSplit = 91315;

constexpr CommandEntry kCommands[] = {
    {ID_FILE_OPEN, kFile, 0, 57601, "Ctrl+O", false},
    {ID_FILE_SAVE, kFile, 0, 91310, "Ctrl+S", false},
    {ID_FILE_SAVE_AS, kFile, 0, 91311, "", false},
    {ID_FILE_CLOSE, kFile, 0, 91312, "Ctrl+F4", false},
    {ID_APP_EXIT, kFile, 0, 91313, "Ctrl+Q", false},
    {ID_EDIT_UNDO, kEdit, 0, 57643, "Ctrl+Z", false},
    {ID_EDIT_REDO, kEdit, 0, 57644, "Ctrl+Y", false},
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
    {ID_VIEW_TIFF_AND_ENF, kWindow, kPanes, 33218, "", true},
    {ID_VIEW_ENF_ONLY, kWindow, kPanes, 33219, "", true},
    {ID_VIEW_TIFF_ONLY, kWindow, kPanes, 33220, "", true},
    {ID_SPLIT_HORIZONTAL, kWindow, kSplit, 852, "", true},
    {ID_SPLIT_VERTICAL, kWindow, kSplit, 853, "", true},
    {ID_MIDI_DEVICES, kMidi, 0, 22433, "", false},
    {ID_MIDI_THRU, kMidi, 0, 22452, "", true},
    {ID_HELP_GUIDE, kHelp, 0, 396, "", false},
    {ID_HELP_MANUAL, kHelp, 0, 335, "", false},
};

} // namespace

std::span<const CommandEntry> CommandTable()
{
    return kCommands;
}

const CommandEntry* FindCommand(int id)
{
    const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [id](const CommandEntry& entry) { return entry.id == id; });
    return it == std::end(kCommands) ? nullptr : it;
}
