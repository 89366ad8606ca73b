/*
 * Keeps which symbol tools are checked and enabled, chooses the mouse cursor that goes with them,
 * and places the palette windows. A press enters at SelectTool, which flips the tool's state byte,
 * clears its rivals, updates the dependent buttons and then recomputes the cursor. The windows are
 * reached through m_windows, which may be null; the tool state works without them. Positions live
 * in the window frames, in the packed words of m_positions and in the attached PaletteState
 * record. SyncPalettePositions moves them between the first two, SaveViewState and
 * RestoreViewState between the windows and the record.
 */
#include "dialogs/palettes/PaletteSet.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/palettes/PaletteLayout.h"
#include "platform/Profile.h"
#include "platform/StringTable.h"
#include "score/records/PaletteState.h"

using namespace palette_cmd;

namespace {

// Both ends belong to the range. The table below covers 16400 to 16573 without a gap; a command
// left out would get -1 from PaletteOf, and Reset would then set every bit of its state byte.
struct Range {
    int first, last, palette;
};

// The palette that holds each command's button (16416-16420 and the
// note-head entries 16568-16573 count as palette 0).
constexpr Range kSetPalettes[] = {
    {16400, 16433, 0}, {16434, 16446, 3}, {16447, 16455, 2}, {16456, 16473, 1}, {16474, 16497, 2},
    {16498, 16503, 0}, {16504, 16517, 4}, {16518, 16528, 5}, {16529, 16545, 6}, {16546, 16547, 2},
    {16548, 16548, 3}, {16549, 16551, 6}, {16552, 16552, 5}, {16553, 16553, 2}, {16554, 16555, 4},
    {16556, 16557, 3}, {16558, 16558, 4}, {16559, 16560, 1}, {16561, 16561, 0}, {16562, 16562, 5},
    {16563, 16567, 3}, {16568, 16573, 0},
};

bool InRange(int value, int first, int last)
{
    return value >= first && value <= last;
}

bool IsNoteOrRestValue(int command)
{
    return InRange(command, kNoteWhole, kNote128th) || InRange(command, kRestWhole, kRest128th);
}

bool IsDot(int command)
{
    return command == kDot || command == kDoubleDot;
}

} // namespace

CPaletteSet::CPaletteSet()
{
    Reset();
}

CPaletteSet& CPaletteSet::Get()
{
    static CPaletteSet set;
    return set;
}

// Stores each command's palette number together with its flags. The first loop makes every tool
// enabled and exclusive and the later steps overwrite the exceptions, so it has to come first. The
// windows, callbacks and options such as m_recycle are left alone.
void CPaletteSet::Reset()
{
    for (int c = kFirst; c <= kLast; ++c)
        Byte(c) = static_cast<uint8_t>(PaletteOf(c) | kEnabled | kExclusive);
    // The beams and the grace note start disabled, since they depend on a short note value, and
    // are not exclusive, so they can be checked along with it.
    for (int c = kRightBeam; c <= kGraceNote; ++c)
        Byte(c) = static_cast<uint8_t>(PaletteOf(c));
    Byte(kParenthesis) = static_cast<uint8_t>(PaletteOf(kParenthesis) | kEnabled);
    for (int c = 16568; c <= 16573; ++c)
        Byte(c) = kEnabled;
    m_mode = edit_mode::kInsert;
    m_savedModeWord = 0;
    m_custom = {2, 4, 4, 3, 1};
    m_lastNoteValue = kNoteQuarter;
    m_rehearsalLetters = false;
    m_palettesShown = false;
    m_cursor = {};
    m_cursorId = 0;
    m_attached = nullptr;
    m_positions = {};
    m_replaceTarget = 0;
    // Saved last, so a RestoreToolState before any other save returns to this empty state.
    SaveToolState();
}

int CPaletteSet::PaletteOf(int command)
{
    for (const Range& range : kSetPalettes)
        if (InRange(command, range.first, range.last))
            return range.palette;
    return -1;
}

bool CPaletteSet::Has(int command, uint8_t bit) const
{
    if (!InRange(command, kFirst, kLast))
        return false;
    return (m_state[static_cast<std::size_t>(command - kFirst)] & bit) != 0;
}

uint8_t CPaletteSet::StateByte(int command) const
{
    return InRange(command, kFirst, kLast) ? m_state[static_cast<std::size_t>(command - kFirst)] : 0;
}

// Works as a toggle: calling it for a checked tool unchecks it. The cursor is chosen after all
// state changes, because it depends on the tool, the beams and the mode together.
bool CPaletteSet::SelectTool(int command)
{
    if (!InRange(command, kFirst, kLast)) {
        RefreshCursor();
        return false;
    }
    const int palette = PaletteOf(command);
    if (m_windows && m_windows->HasPalette(palette)) {
        if (!m_windows->IsPaletteShown(palette) && !IsDot(command))
            TogglePalette(kFirstPalette + palette, command);
        m_windows->PressCommand(palette, command);
    }
    // ToggleTool clears the exclusive rivals; the beams are not exclusive, so they need their own
    // one-at-a-time rule.
    ToggleTool(command);
    ApplyRadioGroup(kRightBeam, kLeftBeam, command);
    // The beams and the grace note follow the note value.
    if (!FindCheckedInRange(kRightBeam, kLeftBeam)) {
        // With no beam checked the grace note has a tighter limit than the beams: a 128th note
        // enables the beams but not the grace note.
        EnableRangeIfAnyChecked(kNoteEighth, kNote128th, kRightBeam, kLeftBeam);
        EnableRangeIfAnyChecked(kNoteEighth, kNote32nd, kGraceNote, kGraceNote);
    } else {
        EnableRangeIfAnyChecked(kNoteEighth, kNote128th, kRightBeam, kGraceNote);
    }
    ShowButtons();
    RunCustomToolDialog(command);
    RefreshCursor();
    if (InRange(command, kNoteBreve, kNote128th) || InRange(command, kRestBreve, kRest128th))
        m_lastNoteValue = command;
    return true;
}

void CPaletteSet::ShowButtons()
{
    if (!m_windows)
        return;
    for (int c = kFirst; c <= kLast; ++c)
        if (m_windows->HasPalette(PaletteOf(c)))
            m_windows->ShowButtonState(c, IsChecked(c), IsEnabled(c));
}

void CPaletteSet::ToggleTool(int command)
{
    if (!InRange(command, kFirst, kLast))
        return;
    // Read before the loop, which also clears the command's own check when it is exclusive.
    const bool wasChecked = IsChecked(command);
    if (IsExclusive(command)) {
        // With a quarter note checked, pressing a dot leaves both checked. Pressing a half note
        // next clears the quarter and the dot and checks the half alone. The other dot replaces
        // the first, as neither exception covers two dots.
        for (int x = kFirst; x <= kLast; ++x) {
            if (!IsExclusive(x) || !IsChecked(x))
                continue;
            // A dot stays with a note or rest value, and a value with a dot.
            if (IsDot(x) && IsNoteOrRestValue(command) && wasChecked)
                continue;
            if (IsDot(command) && IsNoteOrRestValue(x))
                continue;
            Byte(x) &= static_cast<uint8_t>(~kChecked);
        }
    }
    if (wasChecked)
        Byte(command) &= static_cast<uint8_t>(~kChecked);
    else
        Byte(command) |= kChecked;
}

// Called after ToggleTool, so a checked command here was just turned on: the group is cleared and
// the command set again. If the press turned it off, nothing else changes.
void CPaletteSet::ApplyRadioGroup(int first, int last, int command)
{
    if (IsExclusive(command) || !IsChecked(command) || !InRange(command, first, last))
        return;
    for (int c = first; c <= last; ++c)
        Byte(c) &= static_cast<uint8_t>(~kChecked);
    Byte(command) |= kChecked;
}

void CPaletteSet::SetToolEnabled(int command, bool enabled)
{
    if (!InRange(command, kFirst, kLast))
        return;
    if (enabled)
        Byte(command) |= kEnabled;
    else
        Byte(command) &= static_cast<uint8_t>(~kEnabled);
    ShowButtons();
}

// Sets or clears kEnabled in b1 to b2, depending on whether a tool in a1 to a2 is checked. Checks
// are not touched, and the caller has to call ShowButtons.
void CPaletteSet::EnableRangeIfAnyChecked(int a1, int a2, int b1, int b2)
{
    const bool any = FindCheckedInRange(a1, a2) != 0;
    for (int c = b1; c <= b2; ++c) {
        if (!InRange(c, kFirst, kLast))
            continue;
        if (any)
            Byte(c) |= kEnabled;
        else
            Byte(c) &= static_cast<uint8_t>(~kEnabled);
    }
}

// Scans by ascending id, so when a value and a dot are both checked, the lower id is returned. 0
// means no exclusive tool is checked; a beam or the grace note does not count.
int CPaletteSet::GetCurrentTool() const
{
    for (int c = kFirst; c <= kLast; ++c)
        if (IsExclusive(c) && IsChecked(c))
            return c;
    return 0;
}

int CPaletteSet::FindCheckedInRange(int first, int last) const
{
    for (int c = std::max(first, kFirst); c <= std::min(last, kLast); ++c)
        if (IsChecked(c))
            return c;
    return 0;
}

void CPaletteSet::UncheckTools(bool all)
{
    for (int c = kFirst; c <= kLast; ++c)
        if (all || IsExclusive(c))
            Byte(c) &= static_cast<uint8_t>(~kChecked);
}

// Bits outside the mask are set too, so a mask of 0 only adds.
uint32_t CPaletteSet::SetModeBits(uint32_t mask, uint32_t bits)
{
    m_mode = (m_mode & ~mask) | bits;
    return m_mode;
}

CPaletteSet::CustomRange CPaletteSet::GetCustomRange(int command)
{
    // The rest length and the metre take any 16-bit count but 0; a group at most 64.
    if (command == kCustomGroup)
        return {1, 64};
    return {1, 65535};
}

void CPaletteSet::RunCustomToolDialog(int command)
{
    // RestoreToolState sets kRestoring while it replays the saved presses, so that no dialog opens
    // then.
    if ((m_mode & edit_mode::kRestoring) || !IsExclusive(command) || !IsChecked(command))
        return;
    if (command != kMultiRest && command != kCustomTime && command != kCustomGroup)
        return;
    // The dialog edits a copy; m_custom changes only when it returns true.
    std::array<uint16_t, 5> values = m_custom;
    if (m_customDialog && m_customDialog(command, values))
        m_custom = values;
}

// Tries the modes in a fixed priority; the tool's own library cursor comes last. Besides returning
// the cursor it updates m_cursorId and the kNoToolCursor bit of m_mode, but the override path
// returns before m_cursorId is set.
ToolCursor CPaletteSet::ChooseCursor(bool override, bool overrideKind, bool handGrip)
{
    using namespace edit_mode;
    m_mode &= ~kNoToolCursor;
    const int tool = GetCurrentTool();
    int id = tool;
    if (override)
        return overrideKind ? ToolCursor{ToolCursor::Program, 221} : ToolCursor{};
    // Left empty, this sets kNoToolCursor at the end; a chosen default ToolCursor, as for
    // kVoiceLine or kProperties, does not.
    std::optional<ToolCursor> chosen;
    if ((m_mode & kHiddenSymbols) && !tool)
        chosen = ToolCursor{ToolCursor::Program, 20607};
    if (m_mode & kProgramChange)
        id = 20021;
    // Delete with a tool checked is not handled here: it falls through, and unless a later mode
    // wins, the tool's id is shifted by 512 below.
    if ((m_mode & kDelete) && !tool) {
        chosen = ToolCursor{ToolCursor::Program, 20602};
    } else if (m_mode & kZoom) {
        chosen = ToolCursor{ToolCursor::Program, 20603};
        m_mode |= kNoToolCursor;
    } else if (m_mode & (kPaste | kPasteReplace)) {
        chosen = ToolCursor{ToolCursor::Program, 165};
    } else if (m_mode & kSelect) {
        chosen = ToolCursor{ToolCursor::Program, 19353};
    } else if (m_mode & (kVoiceLine | kProperties)) {
        chosen = ToolCursor{};
    } else if (m_mode & kHand) {
        chosen = ToolCursor{ToolCursor::Program, handGrip ? 343 : 342};
    } else if (m_mode & kNudge) {
        chosen = ToolCursor{ToolCursor::Program, 212};
    } else if (id != 0) {
        if (m_mode & kDelete)
            id += 512;
        // The offsets add up: an eighth note with stem down in insert mode and the right beam
        // active gets 2048 + 768 = 2816 on top of its id.
        if (InRange(tool, kNoteHalf, kNote128th)) {
            if ((m_mode & kInsert) && (m_mode & kStemDown))
                id += 2048;
            if (tool >= kNoteEighth) {
                if (IsActive(kRightBeam))
                    id += 768;
                else if (IsActive(kMiddleBeam))
                    id += 832;
                else if (IsActive(kLeftBeam))
                    id += 896;
            }
        }
        // Delete has already added 512, so that case gets 512 + 2953 = 3465 in total, ten less
        // than the 3475 of the plain letter mark.
        if (m_rehearsalLetters) {
            if (InRange(id, kRehearsalFirst, kRehearsalLast))
                id += 3475;
            else if (InRange(id, kRehearsalFirst + 512, kRehearsalLast + 512))
                id += 2953;
        }
        if (m_libraryLoaded)
            chosen = ToolCursor{ToolCursor::Library, id};
    }
    m_cursorId = id;
    if (!chosen) {
        m_mode |= kNoToolCursor;
        return ToolCursor{};
    }
    return *chosen;
}

void CPaletteSet::RefreshCursor(bool override, bool overrideKind, bool handGrip)
{
    m_cursor = ChooseCursor(override, overrideKind, handGrip);
    if (m_cursorSink)
        m_cursorSink(m_cursor);
}

void CPaletteSet::SaveToolState()
{
    m_saved.tool = GetCurrentTool();
    m_saved.beam = FindCheckedInRange(kRightBeam, kLeftBeam);
    m_saved.dot = FindCheckedInRange(kDot, kDoubleDot);
    m_saved.group = m_mode & edit_mode::kGroup;
}

void CPaletteSet::RestoreToolState()
{
    m_mode = (m_mode & ~edit_mode::kGroup) | m_saved.group | edit_mode::kRestoring;
    // SelectTool toggles, so all checks must be cleared first or a replayed press could turn its
    // tool off.
    UncheckTools(true);
    if (m_saved.tool)
        SelectTool(m_saved.tool);
    else
        RefreshCursor();
    if (m_saved.beam)
        SelectTool(m_saved.beam);
    // The dot comes after the tool, since selecting a new value clears a checked dot. If the saved
    // tool was itself the dot, it is already checked and another press would remove it.
    if (m_saved.dot && !FindCheckedInRange(kDot, kDoubleDot))
        SelectTool(m_saved.dot);
    m_mode &= ~edit_mode::kRestoring;
}

// Letting go of Shift ends the temporary nudge and brings back the saved tool. The result is true
// while that nudge lasts, otherwise the Caps Lock state.
bool CPaletteSet::CheckShiftOrCapsLock(bool shiftDown, bool capsLock)
{
    if ((m_mode & edit_mode::kTempNudge) && !shiftDown) {
        RestoreToolState();
        m_mode &= ~edit_mode::kTempNudge;
    }
    if (m_mode & edit_mode::kTempNudge)
        return true;
    return capsLock;
}

void CPaletteSet::SaveViewState(PaletteState& record) const
{
    // With the palettes hidden the record keeps what it had, so a save after HidePalettes does not
    // wipe the stored places.
    if (!m_palettesShown)
        return;
    for (int c = kFirst; c <= kLast; ++c)
        record.checked[static_cast<std::size_t>(c - kFirst)] = IsChecked(c);
    record.custom = m_custom;
    for (int p = 0; p < PaletteState::kPaletteCount; ++p) {
        PaletteState::Place& place = record.palettes[static_cast<std::size_t>(p)];
        place = {};
        if (m_windows && m_windows->HasPalette(p) && m_windows->IsPaletteShown(p)) {
            const PaletteRect rect = m_windows->FrameRect(p);
            place = {true, rect.x, rect.y};
        }
    }
    for (int f = 0; f < PaletteState::kFlyoutCount; ++f) {
        PaletteState::Place& place = record.flyouts[static_cast<std::size_t>(f)];
        place = {};
        if (m_windows && m_windows->HasFlyout(f) && m_windows->IsFlyoutShown(f)) {
            const PaletteRect rect = m_windows->FlyoutRect(f);
            place = {true, rect.x, rect.y};
        }
    }
    record.mode = m_mode;
    record.valid = true;
}

// Writes the checks directly instead of going through SelectTool, which would toggle tools, clear
// rivals and open dialogs.
void CPaletteSet::RestoreViewState(const PaletteState& record)
{
    if (!record.valid) {
        ResetPalettePositions();
        CloseFlyouts();
        SyncPalettePositions(false);
        return;
    }
    for (int c = kFirst; c <= kLast; ++c) {
        if (record.checked[static_cast<std::size_t>(c - kFirst)])
            Byte(c) |= kChecked;
        else
            Byte(c) &= static_cast<uint8_t>(~kChecked);
    }
    if (m_windows)
        for (int c = kFirst; c <= kLast; ++c)
            if (IsChecked(c))
                for (int p = 0; p <= 4; ++p)
                    if (m_windows->HasPalette(p))
                        m_windows->PressCommand(p, c);
    m_custom = record.custom;
    if (m_windows) {
        const PaletteRect work = m_windows->WorkArea();
        for (int p = 0; p < PaletteState::kPaletteCount; ++p) {
            if (!m_windows->HasPalette(p))
                continue;
            const PaletteState::Place& place = record.palettes[static_cast<std::size_t>(p)];
            if (place.shown)
                m_windows->FloatPalette(p, std::max(place.x, work.x), place.y);
            m_windows->ShowPalette(p, place.shown);
        }
        for (int f = 0; f < PaletteState::kFlyoutCount; ++f) {
            if (!m_windows->HasFlyout(f))
                continue;
            const PaletteState::Place& place = record.flyouts[static_cast<std::size_t>(f)];
            if (place.shown)
                m_windows->ShowFlyoutAt(f, place.x, place.y);
            else
                m_windows->HideFlyout(f);
        }
    }
    m_mode = record.mode;
    ShowButtons();
    if (m_palettesShown)
        SyncPalettePositions(true);
}

void CPaletteSet::AttachViewState(PaletteState* record)
{
    // Must come first: it writes the present state into the old record, which is out of reach once
    // m_attached changes, and it saves nothing once the palettes are hidden.
    SaveAttachedState();
    m_attached = record;
    if (!record) {
        HidePalettes();
        return;
    }
    if (!m_palettesShown) {
        m_palettesShown = true;
        SyncPalettePositions(false);
    }
    if (m_smartPalettes)
        RestoreViewState(*record);
}

// Hides the palettes without saving into the record. m_attached is a plain pointer, so call this
// before the record is destroyed, or the next SaveAttachedState would write through it.
void CPaletteSet::DetachViewState(PaletteState* record)
{
    if (!record || m_attached != record)
        return;
    HidePalettes();
    m_attached = nullptr;
}

void CPaletteSet::SaveAttachedState()
{
    if (m_attached)
        SaveViewState(*m_attached);
}

// ---- the palette windows

bool CPaletteSet::CreatePalettes()
{
    return m_windows && m_windows->CreatePalettes();
}

// Hides a shown palette, or shows a hidden one at its own corner or, with m_recycle, in place of
// another palette. The result is true in every case, also for an unknown window.
bool CPaletteSet::TogglePalette(int windowId, int command)
{
    const int palette = windowId - kFirstPalette;
    if (!m_windows || !IsPaletteWindowId(windowId) || !m_windows->HasPalette(palette))
        return true;
    m_windows->PressCommand(palette, command);
    if (m_windows->IsPaletteShown(palette)) {
        m_windows->ShowPalette(palette, false);
        return true;
    }
    if (!m_replaceTarget)
        for (int p = palette_layout::kPaletteCount - 1; p >= 0; --p)
            if (m_windows->HasPalette(p) && m_windows->IsPaletteShown(p)) {
                m_replaceTarget = kFirstPalette + p;
                break;
            }
    if (m_windows->ShiftAndCtrlHeld()) {
        m_windows->Beep();
        m_replaceTarget = 0;
    }
    const int target = m_replaceTarget - kFirstPalette;
    // Without a replacement target, target is negative, so m_replaceTarget is tested before
    // HasPalette sees it.
    if (m_replaceTarget && m_replaceTarget != windowId && m_recycle && m_windows->HasPalette(target)) {
        const PaletteRect rect = m_windows->FrameRect(target);
        m_windows->ShowPalette(target, false);
        m_windows->FloatPalette(palette, rect.x, rect.y);
    } else {
        // Cascade while another shown palette has the same corner.
        const PaletteRect own = m_windows->FrameRect(palette);
        int x = own.x, y = own.y;
        for (int p = 0; p < palette_layout::kPaletteCount; ++p) {
            if (p == palette || !m_windows->HasPalette(p) || !m_windows->IsPaletteShown(p))
                continue;
            const PaletteRect other = m_windows->FrameRect(p);
            if (other.x == x && other.y == y) {
                x += 16;
                y += 16;
                // Start over, because the new corner may meet a palette already passed: with
                // others at 100, 50 and 116, 66, a palette at 100, 50 ends at 132, 82. The loop
                // increment turns -1 into 0.
                p = -1;
            }
        }
        if (x != own.x || y != own.y)
            m_windows->FloatPalette(palette, x, y);
    }
    m_windows->ShowPalette(palette, true);
    m_replaceTarget = 0;
    return true;
}

void CPaletteSet::ShowAllPalettes(bool show)
{
    if (show)
        m_palettesShown = true;
    if (!m_windows)
        return;
    for (int p = 0; p < palette_layout::kPaletteCount; ++p)
        if (m_windows->HasPalette(p))
            m_windows->ShowPalette(p, show);
}

// True copies the window frames into m_positions, false moves the windows to the stored places.
// While the main window is minimised neither happens and the result is false.
bool CPaletteSet::SyncPalettePositions(bool fromWindows)
{
    if (!m_windows || m_windows->IsMainMinimised())
        return false;
    if (fromWindows) {
        if (!m_palettesShown)
            return false;
        // Places read back from the windows no longer count as defaults, so
        // KeepDefaultPalettesApart leaves them alone.
        m_defaultPlacement = false;
        for (int p = 0; p < palette_layout::kPaletteCount; ++p) {
            if (!m_windows->HasPalette(p))
                continue;
            const PaletteRect rect = m_windows->FrameRect(p);
            m_positions[static_cast<std::size_t>(p)] =
                palette_layout::PackPosition(rect.x, rect.y, m_windows->IsPaletteShown(p));
        }
        return true;
    }
    const PaletteRect work = m_windows->WorkArea();
    for (int p = 0; p < palette_layout::kPaletteCount; ++p) {
        if (!m_windows->HasPalette(p))
            continue;
        const uint32_t word = m_positions[static_cast<std::size_t>(p)];
        const int x = palette_layout::PositionX(word), y = palette_layout::PositionY(word);
        m_windows->FloatPalette(p, x, y);
        m_windows->ShowPalette(p, palette_layout::PositionShown(word));
        // Inside the work area; half the height may hang below it.
        const PaletteRect frame = m_windows->FrameRect(p);
        // The right limit is applied last, so a palette wider than the work area lines up with the
        // right edge. In an area from 0 to 600, a frame 200 high may start at y 500 at the lowest.
        const int keptX = std::min(std::max(x, work.x), work.x + work.width - frame.width);
        const int keptY = std::min(std::max(y, work.y), work.y + work.height - frame.height / 2);
        if (keptX != x || keptY != y)
            m_windows->FloatPalette(p, keptX, keptY);
    }
    KeepDefaultPalettesApart();
    return true;
}

void CPaletteSet::KeepDefaultPalettesApart()
{
    if (!m_windows || !m_defaultPlacement)
        return;
    std::vector<std::pair<PaletteRect, int>> shown;
    for (int p = 0; p < palette_layout::kPaletteCount; ++p)
        if (m_windows->HasPalette(p) && palette_layout::PositionShown(m_positions[static_cast<std::size_t>(p)]))
            shown.emplace_back(m_windows->FrameRect(p), p);
    // Working from the top down, a palette is moved only below ones already settled, and later
    // ones measure against the moved place. Three in one column, each 100 high, at 0, 90 and 180
    // end at 0, 100 and 200.
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first.y < b.first.y; });
    for (std::size_t i = 0; i < shown.size(); ++i) {
        PaletteRect& rect = shown[i].first;
        int top = rect.y;
        for (std::size_t j = 0; j < i; ++j) {
            const PaletteRect& above = shown[j].first;
            const bool sameColumn = rect.x < above.x + above.width && above.x < rect.x + rect.width;
            if (sameColumn && top < above.y + above.height)
                top = above.y + above.height;
        }
        if (top != rect.y) {
            m_windows->FloatPalette(shown[i].second, rect.x, top);
            rect.y = top;
        }
    }
}

// Changes only the stored words; SyncPalettePositions(false) moves the windows. The defaults are
// relative to the work area, so with its top at 80, palette 2 goes from y 140 to 220.
void CPaletteSet::ResetPalettePositions()
{
    m_defaultPlacement = true;
    const PaletteRect work = m_windows ? m_windows->WorkArea() : PaletteRect{};
    const auto& defaults = palette_layout::DefaultPositions();
    for (int p = 0; p < palette_layout::kPaletteCount; ++p) {
        const uint32_t word = defaults[static_cast<std::size_t>(p)];
        m_positions[static_cast<std::size_t>(p)] =
            palette_layout::PackPosition(palette_layout::PositionX(word) + work.x,
                                         palette_layout::PositionY(word) + work.y,
                                         palette_layout::PositionShown(word));
    }
}

void CPaletteSet::CloseFlyouts()
{
    if (m_windows)
        m_windows->CloseFlyouts();
}

void CPaletteSet::HidePalettes()
{
    // Read while the windows are still up: afterwards every palette would be stored as hidden, and
    // SyncPalettePositions refuses once m_palettesShown is false.
    if (m_palettesShown && m_windows && !m_windows->IsMainMinimised())
        SyncPalettePositions(true);
    m_palettesShown = false;
    if (!m_windows)
        return;
    for (int p = 0; p < palette_layout::kPaletteCount; ++p)
        if (m_windows->HasPalette(p))
            m_windows->ShowPalette(p, false);
    CloseFlyouts();
}

namespace {

constexpr uint32_t kPositionsEntry = 63513; // "ControlBars\nPalettes\n0"
// Seven words of four bytes. The store loop writes a word for each palette, so this has to grow
// with kPaletteCount.
constexpr std::size_t kPositionBytes = 28;

std::pair<std::string, std::string> PositionsEntry()
{
    std::string text = LoadResString(kPositionsEntry);
    const auto first = text.find('\n');
    if (first == std::string::npos)
        return {"ControlBars", "Palettes"};
    const auto second = text.find('\n', first + 1);
    // Text after the second line feed is dropped; without a second one, the rest of the text is
    // the entry name.
    return {text.substr(0, first), text.substr(first + 1, second == std::string::npos ? second : second - first - 1)};
}

} // namespace

void CPaletteSet::ExchangePositions(bool store)
{
    const auto [section, entry] = PositionsEntry();
    if (store) {
        // Low byte first: 0x00088065 is stored as 65 80 08 00.
        std::vector<uint8_t> bytes(kPositionBytes);
        for (std::size_t p = 0; p < m_positions.size(); ++p)
            for (std::size_t b = 0; b < 4; ++b)
                bytes[p * 4 + b] = static_cast<uint8_t>(m_positions[p] >> (8 * b));
        CProfile::App().WriteProfileBinary(section, entry, bytes);
        return;
    }
    // The defaults fill in whatever the stored value does not supply, for example the last three
    // palettes when only 16 bytes exist.
    ResetPalettePositions();
    const auto stored = CProfile::App().GetProfileBinary(section, entry);
    if (!stored)
        return;
    m_defaultPlacement = false;
    // A shorter value overwrites only the bytes it has.
    const std::size_t count = std::min(stored->size(), kPositionBytes);
    for (std::size_t n = 0; n < count; ++n) {
        uint32_t& word = m_positions[n / 4];
        const unsigned shift = static_cast<unsigned>(8 * (n % 4));
        word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>((*stored)[n]) << shift;
    }
}

void CPaletteSet::UpdateRehearsalMarkButtons()
{
    if (m_windows)
        m_windows->UpdateRehearsalMarkButtons(m_rehearsalLetters);
}
