#pragma once
// The program's one command table: every menu command by its id, the menu
// (and submenu) it sits in, the string id of its text and its shortcut.

#include <cstdint>
#include <span>

enum CommandId : int {
    ID_FILE_NEW = 57600,
    ID_FILE_NEW_MIDI = 32923,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_APP_EXIT = 57665,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_EDIT_SELECT_ALL = 57642,
    ID_PREVIOUS_PAGE = 32807,
    ID_NEXT_PAGE = 32808,
    ID_RECOGNIZE = 32863,
    ID_ACQUIRE = 32867,
    ID_ZOOM_FIRST = 40270,
    ID_ZOOM_100 = 40279,
    ID_ZOOM_FIT_WIDTH = 40284,
    ID_ZOOM_FIT_HEIGHT = 40285,
    ID_VIEW_TIFF_AND_ENF = 33218,
    ID_VIEW_ENF_ONLY = 33219,
    ID_VIEW_TIFF_ONLY = 33220,
    ID_SPLIT_HORIZONTAL = 852,
    ID_SPLIT_VERTICAL = 853,
    ID_HELP_MANUAL = 335,
    ID_HELP_GUIDE = 396,
    ID_MIDI_DEVICES = 22433,
    ID_MIDI_VELOCITY_NUMBERS = 22414,
    ID_MIDI_VELOCITY_PERCENT = 22415,
    ID_MIDI_TIME_TICKS = 22416,
    ID_MIDI_TIME_BAR_BEAT_TICK = 22417,
    ID_PLAY_PAUSE = 32869,
    ID_PLAY_PAUSE_KEY = 32922, // the Space bar
    ID_PLAY_STOP = 32870,
    ID_PLAY_REWIND = 32871,
    ID_PLAY_RANGE = 32881,
    ID_INSTRUMENT_SETTINGS = 22468,
    ID_INSTRUMENT_TEMPLATES = 32816,
    ID_MIDI_THRU = 22452,
    ID_SWING = 32794,
    ID_RANDOMIZER = 32800,
    ID_CONVERT_MIDI_TO_ENF = 32890,
    ID_MIDI_PANIC = 22444,
    ID_VST_SETUP = 22443,
    ID_VST_EDITOR = 32809,
    ID_SAVE_AS_WAVE = 34112,
    ID_PLAYBACK_CONSOLE = 32872,
    ID_ENF_VIEW = 33224,
    ID_GUITAR_CHORD_LIBRARY = 149,
    ID_DELETE_PAGE = 365,
    ID_PROGRAM_PREFERENCES = 35023,
    ID_DOCUMENT_PREFERENCES = 35024,
};

struct CommandEntry {
    int id;
    uint32_t menuTextId;    // the menu's caption
    uint32_t submenuTextId; // 0: directly in the menu
    uint32_t textId;        // the command's text
    const char* shortcut;   // Qt key sequences, "|" between alternatives, or ""
    bool checkable;
};

std::span<const CommandEntry> CommandTable();
const CommandEntry* FindCommand(int id);
