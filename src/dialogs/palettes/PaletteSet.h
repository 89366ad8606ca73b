#pragma once
// The editing tool state of the score editor: one state byte per palette
// command 16400..16573, the edit-mode word, the custom tool values, the
// cursor chosen for the current tool, the saved tool state of temporary
// modes and the palette state record of the active document. Palette
// windows hang off it through a small interface.

#include <array>
#include <cstdint>
#include <functional>

#include "score/records/PaletteState.h"

namespace palette_cmd {
constexpr int kFirst = 16400;
constexpr int kLast = 16573;
constexpr int kNoteBreve = 16400, kNoteWhole = 16401, kNoteHalf = 16402, kNoteQuarter = 16403, kNoteEighth = 16404,
              kNote16th = 16405, kNote32nd = 16406, kNote64th = 16407, kNote128th = 16408, kCluster = 16409;
constexpr int kRightBeam = 16410, kMiddleBeam = 16411, kLeftBeam = 16412, kGraceNote = 16413;
constexpr int kMultipleTie = 16415, kSharp = 16416, kParenthesis = 16421;
constexpr int kRestBreve = 16422, kRestWhole = 16423, kRest128th = 16430, kMultiRest = 16431;
constexpr int kDot = 16432, kDoubleDot = 16433;
constexpr int kCustomTime = 16497, kCustomGroup = 16503, kLyric = 16530;
constexpr int kRehearsalFirst = 16536, kRehearsalLast = 16545;
constexpr int kFirstPalette = 16384, kLastPalette = 16390;
} // namespace palette_cmd

// Bits of the edit-mode word.
namespace edit_mode {
constexpr uint32_t kStemReversed = 0x1, kStemDown = 0x2, kNoToolCursor = 0x4, kTempNudge = 0x8, kInsert = 0x10,
                   kDelete = 0x40, kSelect = 0x100, kVoiceLine = 0x400, kZoom = 0x800, kPaste = 0x1000,
                   kPasteReplace = 0x2000, kRestoring = 0x4000, kNudge = 0x8000, kHiddenSymbols = 0x10000,
                   kProperties = 0x100000, kHand = 0x200000, kAutoSpacing = 0x400000, kAutoBeaming = 0x800000,
                   kProgramChange = 0x1000000;
constexpr uint32_t kGroup = 0x0130BF58;
} // namespace edit_mode

// The cursor the tool state asks for.
struct ToolCursor {
    enum Kind { Arrow, Program, Library } kind = Arrow;
    int id = 0;
    bool operator==(const ToolCursor&) const = default;
};

// A window rectangle in screen pixels.
struct PaletteRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PaletteRect&) const = default;
};

// What the palette windows (built in the ui library) do for the palette set.
// Palettes are indexed 0 to 6, fly-outs by title id - 16366. Shows and hides
// are delayed; the shown state answers what they will leave.
class IPaletteWindows {
public:
    virtual ~IPaletteWindows() = default;
    virtual bool CreatePalettes() = 0;
    virtual bool HasPalette(int palette) const = 0;
    virtual bool IsPaletteShown(int palette) const = 0;
    virtual void ShowPalette(int palette, bool show) = 0;
    // The palette's floating frame.
    virtual PaletteRect FrameRect(int palette) const = 0;
    virtual void FloatPalette(int palette, int x, int y) = 0;
    virtual void PressCommand(int palette, int command) = 0;
    // Shows a command's checked and enabled bits on its buttons.
    virtual void ShowButtonState(int command, bool checked, bool enabled) = 0;
    virtual bool HasFlyout(int flyout) const = 0;
    virtual bool IsFlyoutShown(int flyout) const = 0;
    virtual PaletteRect FlyoutRect(int flyout) const = 0;
    virtual void ShowFlyoutAt(int flyout, int x, int y) = 0;
    virtual void HideFlyout(int flyout) = 0;
    virtual void CloseFlyouts() = 0;
    // Each fly-out's owner button back to the button it was created with.
    virtual void ResetControls() = 0;
    virtual void UpdateRehearsalMarkButtons(bool letters) = 0;
    virtual PaletteRect WorkArea() const = 0;
    virtual bool IsMainMinimised() const = 0;
    virtual bool ShiftAndCtrlHeld() const = 0;
    virtual void Beep() = 0;
};

class CPaletteSet {
public:
    static constexpr int kCommandCount = PaletteState::kCommandCount;
    static constexpr uint8_t kPaletteMask = 0x1F, kChecked = 0x20, kEnabled = 0x40, kExclusive = 0x80;

    CPaletteSet();

    // The one palette set of the program.
    static CPaletteSet& Get();

    // The palette a command's state byte belongs to (-1 outside the commands).
    static int PaletteOf(int command);

    // ---- tools
    bool SelectTool(int command);
    void ToggleTool(int command);
    void ApplyRadioGroup(int first, int last, int command);
    void EnableRangeIfAnyChecked(int a1, int a2, int b1, int b2);
    // A tool shown but not usable (its dialog is missing), or usable again.
    void SetToolEnabled(int command, bool enabled);
    int GetCurrentTool() const;
    int FindCheckedInRange(int first, int last) const;
    void UncheckTools(bool all);
    bool IsChecked(int command) const { return Has(command, kChecked); }
    bool IsEnabled(int command) const { return Has(command, kEnabled); }
    // Checked and enabled.
    bool IsActive(int command) const { return Has(command, kChecked) && Has(command, kEnabled); }
    bool IsExclusive(int command) const { return Has(command, kExclusive); }
    uint8_t StateByte(int command) const;
    int GetLastNoteValue() const { return m_lastNoteValue; }

    // ---- modes
    uint32_t GetMode() const { return m_mode; }
    uint32_t SetModeBits(uint32_t mask, uint32_t bits);
    // The exclusive bits in force before a toggled mode (zoom, nudge, select) came on.
    uint32_t GetSavedModeWord() const { return m_savedModeWord; }
    void SetSavedModeWord(uint32_t word) { m_savedModeWord = word; }

    // ---- custom values (rest length, time numerator/denominator, group divisions/value)
    uint16_t GetCustom(int index) const { return m_custom[static_cast<std::size_t>(index)]; }
    void SetCustom(int index, uint16_t value) { m_custom[static_cast<std::size_t>(index)] = value; }
    // The values a custom tool's dialog accepts for field 0 or 1 of `command`.
    struct CustomRange {
        int minimum, maximum;
    };
    static CustomRange GetCustomRange(int command);
    // Runs a custom tool's dialog: values in and out; false on Cancel.
    using CustomDialog = std::function<bool(int command, std::array<uint16_t, 5>& values)>;
    void SetCustomDialog(CustomDialog dialog) { m_customDialog = std::move(dialog); }
    // The custom dialog of the command on the values given; false on Cancel or without a dialog.
    bool RunCustomDialog(int command, std::array<uint16_t, 5>& values) const
    {
        return m_customDialog && m_customDialog(command, values);
    }
    void RunCustomToolDialog(int command);

    // ---- cursor
    void SetRehearsalLetters(bool letters) { m_rehearsalLetters = letters; }
    void SetCursorLibraryLoaded(bool loaded) { m_libraryLoaded = loaded; }
    ToolCursor ChooseCursor(bool override, bool overrideKind, bool handGrip);
    void RefreshCursor(bool override = false, bool overrideKind = false, bool handGrip = false);
    const ToolCursor& GetCursor() const { return m_cursor; }
    // Called with every new cursor (the view shows it).
    void SetCursorSink(std::function<void(const ToolCursor&)> sink) { m_cursorSink = std::move(sink); }

    // ---- temporary tool state
    void SaveToolState();
    void RestoreToolState();
    // Restores the state when the temporary nudge is on and Shift is up;
    // true while it stays on, else whether Caps Lock is on.
    bool CheckShiftOrCapsLock(bool shiftDown, bool capsLock);

    // ---- the active document's record
    void SetWindows(IPaletteWindows* windows) { m_windows = windows; }
    IPaletteWindows* GetWindows() const { return m_windows; }
    // Setting 68: a document's own tools come back when its view activates.
    void SetSmartPalettes(bool on) { m_smartPalettes = on; }
    void AttachViewState(PaletteState* record);
    void DetachViewState(PaletteState* record);
    void SaveAttachedState();
    void SaveViewState(PaletteState& record) const;
    void RestoreViewState(const PaletteState& record);
    PaletteState* GetAttached() const { return m_attached; }
    bool ArePalettesShown() const { return m_palettesShown; }
    // Palettes at their default places that overlap one above them in the
    // same column (their frames are taller than the places allow) move down
    // below it. Positions of the user's own are left as they are.
    void KeepDefaultPalettesApart();

    // ---- the palette windows
    bool CreatePalettes();
    // Window id 16384 to 16390: hides a shown palette, shows a hidden one.
    bool TogglePalette(int windowId, int command);
    void ShowAllPalettes(bool show);
    // Records the palette positions from the windows, or places the windows at them.
    bool SyncPalettePositions(bool fromWindows);
    void ResetPalettePositions();
    void CloseFlyouts();
    void HidePalettes();
    // Store: the seven position words to the profile; load: the defaults, then the profile's bytes.
    void ExchangePositions(bool store);
    void UpdateRehearsalMarkButtons();
    static bool IsPaletteWindowId(int id) { return id >= palette_cmd::kFirstPalette && id <= palette_cmd::kLastPalette; }
    uint32_t GetPosition(int palette) const { return m_positions[static_cast<std::size_t>(palette)]; }
    void SetPosition(int palette, uint32_t word) { m_positions[static_cast<std::size_t>(palette)] = word; }
    // The palette the next shown palette replaces (a window id, 0 for none).
    int GetReplaceTarget() const { return m_replaceTarget; }
    void SetReplaceTarget(int windowId) { m_replaceTarget = windowId; }
    // Setting 64 "Recycle".
    void SetRecycle(bool on) { m_recycle = on; }
    bool GetRecycle() const { return m_recycle; }
    bool GetRehearsalLetters() const { return m_rehearsalLetters; }

    // Back to the state of program start.
    void Reset();

private:
    bool Has(int command, uint8_t bit) const;
    uint8_t& Byte(int command) { return m_state[static_cast<std::size_t>(command - palette_cmd::kFirst)]; }
    void ShowButtons();

    std::array<uint8_t, kCommandCount> m_state{};
    uint32_t m_mode = edit_mode::kInsert;
    uint32_t m_savedModeWord = 0;
    std::array<uint16_t, 5> m_custom{2, 4, 4, 3, 1};
    int m_lastNoteValue = palette_cmd::kNoteQuarter;
    bool m_rehearsalLetters = false;
    bool m_libraryLoaded = true;
    bool m_smartPalettes = true;
    bool m_palettesShown = false;
    bool m_defaultPlacement = false;
    ToolCursor m_cursor;
    int m_cursorId = 0;
    std::function<void(const ToolCursor&)> m_cursorSink;
    CustomDialog m_customDialog;
    IPaletteWindows* m_windows = nullptr;
    PaletteState* m_attached = nullptr;
    std::array<uint32_t, 7> m_positions{};
    int m_replaceTarget = 0;
    bool m_recycle = true;
    struct Saved {
        int tool = 0, beam = 0, dot = 0;
        uint32_t group = 0;
    } m_saved;
};
