/*
 * Holds an editable copy of a part's staves, with their visibility, names and voice programs, and
 * writes it to the score in one transaction. Open and Reload run Load, MarkRows and Rebuild in
 * that order: Load copies the staves, MarkRows lays out one row list over the score's parts, and
 * Rebuild derives ticks, switches and aspects. Edits change the copy; Apply writes the aspects
 * that are on and reloads, while Insert and Remove change the part at once. Entries follow
 * main-staff order, but states and kept-voice flags are indexed by staff index, ossia staves
 * included.
 */
#include "dialogs/layout/SystemManagerEdit.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "score/edit/EditTransaction.h"
#include "score/records/InstrumentNames.h"
#include "score/records/InstrumentTable.h"
#include "editing/ScoreEditController.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/SystemWidthSnapshot.h"
#include "midi/MidiInstrument.h"
#include "platform/MessageService.h"
#include "platform/StringTable.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "settings/PropertiesOwner.h"

namespace system_manager {

namespace {

// Switches 0 to 12 for "Active" and "Super".
constexpr bool kSwitches[2][13] = {
    {true, true, false, true, true, false, false, false, true, true, false, true, true},
    {false, false, true, true, true, true, true, true, false, false, true, true, true},
};

constexpr int32_t kSystemSpacing = 914;   // 0.1 inch
constexpr int32_t kStaffDistance = 2743;  // 0.3 inch
constexpr int32_t kLineDistance = 457;    // 0.05 inch
constexpr const char* kDrumName = "Drum";

// Compares byte by byte. The casts matter because std::tolower is undefined for negative values,
// which bytes from 0x80 up would be where char is signed.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trimmed(const std::string& text)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const std::size_t begin = static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), isSpace) - text.begin());
    std::size_t end = text.size();
    // Stopping at begin makes text of nothing but spaces come out empty.
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The byte length of the first n characters of UTF-8 text.
std::size_t Utf8Prefix(const std::string& text, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < n; ++count) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character, so they are taken along with its first
        // byte and a cut at the result never splits a character.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

std::size_t Utf8Length(const std::string& text)
{
    // Counts the bytes that start a character, so a two-byte letter counts once.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Takes a copy of the staff's values, so cell edits stay in the dialog until they are applied. The
// staff must not be null.
StaffEntry EntryOf(CStaff* staff)
{
    StaffEntry entry;
    entry.staff = staff;
    entry.index = staff->GetIndex();
    entry.name = staff->GetName();
    entry.abbreviation = staff->GetAbbreviation();
    entry.instrument = staff->GetTemplateNumber();
    for (int voice = 0; voice < kVoices; ++voice)
        entry.programs[static_cast<std::size_t>(voice)] = staff->GetVoiceInstrument(voice);
    return entry;
}

// The part's non-ossia staves in staff order.
std::vector<CStaff*> MainStaves(const CPart& part)
{
    std::vector<CStaff*> staves;
    for (CStaff* staff : part.GetSystemManager().StaffList())
        if (!staff->IsOssia())
            staves.push_back(staff);
    return staves;
}

// The staff's measures in the line's systems: the first and the last present.
std::pair<CMeasure*, CMeasure*> LineMeasures(const CPageLine& line, int staffIndex)
{
    CMeasure* first = nullptr;
    CMeasure* last = nullptr;
    for (int n = 0; n < line.GetSystemCount(); ++n)
        if (CMeasure* measure = line.GetSystem(n)->GetMeasure(staffIndex)) {
            if (!first)
                first = measure;
            last = measure;
        }
    return {first, last};
}

} // namespace

// A number outside 0 to 12 counts as off, and a mode other than kSuper reads the first row of the
// table.
bool TableSwitch(Mode mode, int n)
{
    return n >= 0 && n < 13 && kSwitches[mode == kSuper ? 1 : 0][n];
}

// Counts characters, not bytes. A name of 15 characters is returned whole; one of 16 is cut to 14
// plus a period, so the result is at most 15 characters long.
std::string AbbreviationFor(const std::string& name)
{
    if (Utf8Length(name) < 16)
        return name;
    return name.substr(0, Utf8Prefix(name, 14)) + ".";
}

CSystemEdit::CSystemEdit(CScoreEditController* controller) : m_controller(controller) {}

CEditTransaction* CSystemEdit::Transaction() const
{
    return m_controller ? m_controller->GetTransaction() : nullptr;
}

void CSystemEdit::Refresh()
{
    if (m_controller)
        m_controller->RefreshCurrentPart();
}

// ------------------------------------------------------------ loading

void CSystemEdit::Open(bool superMode)
{
    m_mode = superMode ? kSuper : kActive;
    m_scope = kAll;
    m_part = m_controller ? m_controller->GetCurrentPart() : nullptr;
    int nameSet = 0;
    if (m_part && m_part->GetScore())
        nameSet = m_part->GetScore()->GetInstrumentTable().GetInstrumentNameSet();
    for (int n = 0; n < 128; ++n)
        m_instrumentNames[static_cast<std::size_t>(n)] = GetInstrumentName(n, nameSet);
    // Emptied before Load, which fills the missing flags with true.
    m_kept.clear();
    Load(true);
    // Has to follow Load, because the current part's block of rows is sized from m_partStaves.
    MarkRows();
    m_visibility = m_names = m_voices = false;
    Rebuild();
}

void CSystemEdit::Reload()
{
    m_part = m_controller ? m_controller->GetCurrentPart() : nullptr;
    Load(true);
    MarkRows();
    Rebuild();
}

void CSystemEdit::Load(bool rebuildPartStaves)
{
    if (!m_part) {
        m_partStaves.clear();
        m_states.clear();
        return;
    }
    if (rebuildPartStaves) {
        m_partStaves.clear();
        for (CStaff* staff : MainStaves(*m_part))
            m_partStaves.push_back(EntryOf(staff));
    }
    const CSystemManager& grid = m_part->GetSystemManager();
    const int staffCount = grid.GetStaffCount();
    // Sized for the whole staff list, ossia staves too, since the states are looked up by staff
    // index and not by row.
    m_states.assign(static_cast<std::size_t>(staffCount), StaffState{});
    // Voice-kept flags live until the dialog closes; new staves keep their voices.
    if (static_cast<int>(m_kept.size()) < staffCount)
        m_kept.resize(static_cast<std::size_t>(staffCount), {true, true, true, true});
    const CPageLine* line = m_controller ? m_controller->GetCurrentLine() : nullptr;
    // The current line is ignored when it belongs to another part, recognised by a different
    // system manager. All staves then count as not in the line.
    if (line && line->FirstSystem() && line->FirstSystem()->GetSystemManager() != &grid)
        line = nullptr;
    for (StaffEntry& entry : m_partStaves) {
        // The index is read afresh even when the entries are kept, because it is the key into
        // m_states.
        entry.index = entry.staff->GetIndex();
        const CLineStaff* lineStaff = line ? line->FindLineStaff(entry.staff) : nullptr;
        entry.inLine = lineStaff != nullptr;
        if (entry.index < 0 || entry.index >= staffCount)
            continue;
        StaffState& state = m_states[static_cast<std::size_t>(entry.index)];
        // A staff counts as visible in the part when it has a laid-out measure anywhere or stands
        // in the current line, so a staff in the line is visible in both senses.
        state.partVisible = entry.staff->HasLaidOutMeasure() || entry.inLine;
        state.lineVisible = entry.inLine;
        state.savedVisible = state.partVisible;
        for (int voice = 0; voice < kVoices; ++voice) {
            state.usedInPart[static_cast<std::size_t>(voice)] = entry.staff->HasVoice(voice);
            state.usedInLine[static_cast<std::size_t>(voice)] = lineStaff && lineStaff->UsesVoice(voice);
        }
    }
    // The copy now matches the score, so there are no pending edits and no data loss to ask about.
    m_pending = false;
    m_dataLoss = false;
}

// Rows run through the parts in score order. With parts of 2, 3 and 1 main staves and the second
// one current, m_firstRow is 2, rows 2 to 4 are editable and rows 0, 1 and 5 belong to other
// parts.
void CSystemEdit::MarkRows()
{
    m_otherTexts.clear();
    m_firstRow = 0;
    const CScore* score = m_part ? m_part->GetScore() : nullptr;
    if (!score)
        return;
    for (int p = 0; p < score->GetPartCount(); ++p) {
        const CPart* part = score->GetPart(p);
        if (part == m_part) {
            m_firstRow = static_cast<int>(m_otherTexts.size());
            // The current part gets empty placeholders that keep the row numbers in step; RowText
            // builds its texts from the entries, so edits show without calling this again.
            m_otherTexts.resize(m_otherTexts.size() + m_partStaves.size());
            continue;
        }
        for (CStaff* staff : MainStaves(*part))
            m_otherTexts.push_back("\t" + staff->GetName() + "\t" + staff->GetAbbreviation());
    }
    // All rows are first flagged as another part's, then the current block is cleared. This also
    // drops the ticks, which Rebuild sets again.
    m_rowFlags.assign(m_otherTexts.size(), kRowOtherPart);
    for (std::size_t k = 0; k < m_partStaves.size(); ++k)
        m_rowFlags[static_cast<std::size_t>(m_firstRow) + k] = 0;
}

// ------------------------------------------------------------ rows

bool CSystemEdit::InCurrentPart(int row) const
{
    // The upper bound by RowCount also covers a row list that was left empty because there is no
    // score.
    return row >= m_firstRow && row < m_firstRow + PartStaffCount() && row < RowCount();
}

uint8_t CSystemEdit::RowFlags(int row) const
{
    return row >= 0 && row < RowCount() ? m_rowFlags[static_cast<std::size_t>(row)] : 0;
}

bool CSystemEdit::IsRowBoxEnabled(int row) const
{
    return row >= 0 && row < RowCount() && (RowFlags(row) & (kRowOtherPart | kRowVisibilityFixed)) == 0;
}

const StaffEntry* CSystemEdit::Entry(int row) const
{
    return InCurrentPart(row) ? &m_partStaves[static_cast<std::size_t>(row - m_firstRow)] : nullptr;
}

// Goes from row to entry to staff index. The two numbers differ as soon as an ossia staff comes
// before the staff or the part is not the first one.
CSystemEdit::StaffState* CSystemEdit::State(int row)
{
    const StaffEntry* entry = Entry(row);
    if (!entry || entry->index < 0 || entry->index >= static_cast<int>(m_states.size()))
        return nullptr;
    return &m_states[static_cast<std::size_t>(entry->index)];
}

const CSystemEdit::StaffState* CSystemEdit::State(int row) const
{
    // The other overload changes nothing itself, so the cast merely shares its range checks.
    return const_cast<CSystemEdit*>(this)->State(row);
}

bool CSystemEdit::IsShown(const StaffEntry& entry) const
{
    if (entry.index < 0 || entry.index >= static_cast<int>(m_states.size()))
        return false;
    const StaffState& state = m_states[static_cast<std::size_t>(entry.index)];
    // The same tick means "visible in the part" in super mode and "visible in the current line"
    // otherwise, which is why a change of mode needs Rebuild.
    return m_mode == kSuper ? state.partVisible : state.lineVisible;
}

bool CSystemEdit::IsVoiceUsed(const StaffEntry& entry, int voice) const
{
    if (voice < 0 || voice >= kVoices || entry.index < 0 || entry.index >= static_cast<int>(m_states.size()))
        return false;
    const StaffState& state = m_states[static_cast<std::size_t>(entry.index)];
    return (m_mode == kSuper ? state.usedInPart : state.usedInLine)[static_cast<std::size_t>(voice)];
}

std::string CSystemEdit::RowText(int row) const
{
    if (row < 0 || row >= RowCount())
        return std::string();
    const StaffEntry* entry = Entry(row);
    if (!entry)
        return m_otherTexts[static_cast<std::size_t>(row)];
    std::string text = "\t" + entry->name + "\t" + entry->abbreviation;
    for (int voice = 0; voice < kVoices; ++voice) {
        // The tab is added for an unused voice too, so the later voices stay in their columns.
        text += "\t";
        if (IsVoiceUsed(*entry, voice))
            text += InstrumentName(entry->programs[static_cast<std::size_t>(voice)]);
    }
    return text;
}

const std::string& CSystemEdit::InstrumentName(int program) const
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::string none;
    return program >= 0 && program < 128 ? m_instrumentNames[static_cast<std::size_t>(program)] : none;
}

// ------------------------------------------------------------ modes and switches

void CSystemEdit::SetMode(Mode mode)
{
    m_mode = mode;
    Rebuild();
}

void CSystemEdit::SetScope(Scope scope)
{
    m_scope = scope;
    Rebuild();
}

bool CSystemEdit::Switch(int n) const
{
    // Switch 1 is read from the table even though UpdateSwitches stores it. The others come from
    // m_switches, where the scope may have changed them.
    if (n >= 0 && n < static_cast<int>(m_switches.size()) && n != 1)
        return m_switches[static_cast<std::size_t>(n)];
    return TableSwitch(m_mode, n);
}

void CSystemEdit::UpdateSwitches()
{
    for (int n = 0; n < static_cast<int>(m_switches.size()); ++n)
        m_switches[static_cast<std::size_t>(n)] = TableSwitch(m_mode, n);
    // The active table has switch 2 off, which blocks name edits. It is turned on for these
    // scopes; the super table already has it on.
    if (m_mode == kActive && (m_scope == kScorePart || m_scope == kAll || m_scope == kSuperSystem))
        m_switches[2] = true;
    if (m_scope == kSuperSystem)
        m_switches[0] = false;
    for (int row = m_firstRow; row < m_firstRow + PartStaffCount() && row < RowCount(); ++row) {
        uint8_t& flags = m_rowFlags[static_cast<std::size_t>(row)];
        // Passes switch 0 on to the current part's rows, where IsRowBoxEnabled reads it as a fixed
        // box.
        flags = m_switches[0] ? flags & ~kRowVisibilityFixed : flags | kRowVisibilityFixed;
    }
}

void CSystemEdit::Rebuild()
{
    for (int row = 0; row < RowCount(); ++row) {
        uint8_t& flags = m_rowFlags[static_cast<std::size_t>(row)];
        flags &= ~kRowTicked;
        const StaffEntry* entry = Entry(row);
        // Rows of other parts have no entry and are shown ticked.
        if (!entry || IsShown(*entry))
            flags |= kRowTicked;
    }
    // The switches must be up to date before SyncAspects, which reads switches 0 and 2.
    UpdateSwitches();
    SyncAspects();
}

// ------------------------------------------------------------ aspects and buttons

void CSystemEdit::SetVisibility(bool on)
{
    m_visibility = on;
}

// Names take the voices aspect along in both directions; SetVoicesAspect can then change the
// voices alone.
void CSystemEdit::SetNames(bool on)
{
    m_names = on;
    m_voices = on;
}

void CSystemEdit::SetVoicesAspect(bool on)
{
    m_voices = on;
}

// Can turn an aspect off but never on. Switch 9 is off in the super table, so going to super mode
// drops m_visibility, and coming back does not restore it. Switch 11 is on in both tables, so
// m_voices passes unchanged.
void CSystemEdit::SyncAspects()
{
    m_visibility = m_visibility && TableSwitch(m_mode, 9) && Switch(0);
    m_names = m_names && Switch(2);
    m_voices = m_voices && TableSwitch(m_mode, 11);
}

bool CSystemEdit::CanApplyToNew() const
{
    return CanApply() && (m_scope == kScorePart || m_scope == kAll) && m_mode == kActive;
}

bool CSystemEdit::CanInsert(int row) const
{
    // Switch 5 is on in the super table and off in the active one, so a staff can be inserted in
    // super mode.
    return m_part && Entry(row) && m_part->GetSystemManager().CanAddStaff() && Switch(5);
}

bool CSystemEdit::CanRemove(int row) const
{
    const StaffEntry* selected = Entry(row);
    if (!selected || PartStaffCount() < 2 || !Switch(7))
        return false;
    // Looks for another staff that is visible in the part, so the selected one cannot be removed
    // when it is the last visible staff. Like switch 5, switch 7 is on in super mode alone.
    for (const StaffEntry& entry : m_partStaves)
        if (&entry != selected && entry.index >= 0 && entry.index < static_cast<int>(m_states.size()) &&
            m_states[static_cast<std::size_t>(entry.index)].partVisible)
            return true;
    return false;
}

// ------------------------------------------------------------ check boxes

void CSystemEdit::SetRowShown(int row, bool shown)
{
    StaffState* state = State(row);
    if (!state)
        return;
    uint8_t& flags = m_rowFlags[static_cast<std::size_t>(row)];
    flags = shown ? flags | kRowTicked : flags & ~kRowTicked;
    StaffEntry& entry = m_partStaves[static_cast<std::size_t>(row - m_firstRow)];
    // Hiding a staff that stands in the line sets m_dataLoss, which makes Apply ask first.
    // partVisible stays as it was, so the staff still counts as visible in super mode.
    if (state->lineVisible && !shown) {
        state->lineVisible = false;
        entry.inLine = false;
        m_dataLoss = true;
    } else if (!state->lineVisible && shown) {
        state->lineVisible = true;
        // A staff shown in the line is by that also visible in the part.
        state->partVisible = true;
        entry.inLine = true;
    }
    UpdateSwitches();
}

bool CSystemEdit::IsVoiceBoxEnabled(int row, int voice) const
{
    // Switch 1 is on in the active table alone, so voice boxes work in active mode, and then on
    // ticked rows.
    return voice >= 0 && voice < kVoices && Entry(row) && TableSwitch(m_mode, 1) && Switch(0) && IsRowTicked(row) &&
           m_scope != kSuperSystem;
}

bool CSystemEdit::IsVoiceKept(int row, int voice) const
{
    const StaffEntry* entry = Entry(row);
    if (!entry || voice < 0 || voice >= kVoices || entry->index < 0 ||
        entry->index >= static_cast<int>(m_kept.size()))
        return false;
    return m_kept[static_cast<std::size_t>(entry->index)][static_cast<std::size_t>(voice)];
}

void CSystemEdit::SetVoiceKept(int row, int voice, bool kept)
{
    const StaffEntry* entry = Entry(row);
    if (!entry || voice < 0 || voice >= kVoices || entry->index < 0 ||
        entry->index >= static_cast<int>(m_kept.size()))
        return;
    // Stored by staff index and not by row, since RemoveUnkeptVoices walks the whole staff list,
    // ossia staves included.
    m_kept[static_cast<std::size_t>(entry->index)][static_cast<std::size_t>(voice)] = kept;
    if (!kept)
        m_dataLoss = true;
}

// ------------------------------------------------------------ cell edits

bool CSystemEdit::CanEditCell(int row, int column) const
{
    const StaffEntry* entry = Entry(row);
    // In active mode an unticked staff is not in the line, so its cells are locked.
    if (!entry || (m_mode == kActive && !IsRowTicked(row)))
        return false;
    if (column == kNameColumn || column == kAbbreviationColumn)
        return Switch(2);
    // The voice number is the column less kFirstVoiceColumn. A voice without use has an empty cell
    // and cannot be edited.
    if (column >= kFirstVoiceColumn && column < kFirstVoiceColumn + kVoices)
        return Switch(3) && IsVoiceUsed(*entry, column - kFirstVoiceColumn);
    return false;
}

std::vector<std::string> CSystemEdit::NameChoices() const
{
    std::vector<std::string> names;
    // Duplicates are dropped among the staff names, ignoring case; the first spelling stays. The
    // instrument table follows in full and in its own order, so a name may appear in both groups.
    for (const StaffEntry& entry : m_partStaves)
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& name) { return EqualNoCase(name, entry.name); }))
            names.push_back(entry.name);
    if (m_part && m_part->GetScore()) {
        const CInstrumentTable& table = m_part->GetScore()->GetInstrumentTable();
        for (int n = 0; n < table.GetCount(); ++n)
            names.push_back(table.GetInstrumentTableEntryName(n));
    }
    return names;
}

// Looks for the typed name first among the part's staves, then in the instrument table, and
// otherwise takes it as free text. Typing "violin" when another staff is called "Violin" copies
// that staff's spelling, abbreviation, instrument and programs.
void CSystemEdit::CommitName(int row, const std::string& typed)
{
    if (!Entry(row))
        return;
    const std::string text = Trimmed(typed);
    StaffEntry& edited = m_partStaves[static_cast<std::size_t>(row - m_firstRow)];
    const auto staffMatch = std::find_if(m_partStaves.begin(), m_partStaves.end(),
                                         [&](const StaffEntry& entry) { return EqualNoCase(entry.name, text); });
    int templateMatch = -1;
    if (staffMatch == m_partStaves.end() && m_part && m_part->GetScore()) {
        const CInstrumentTable& table = m_part->GetScore()->GetInstrumentTable();
        for (int n = 0; n < table.GetCount() && templateMatch < 0; ++n)
            if (EqualNoCase(table.GetInstrumentTableEntryName(n), text))
                templateMatch = n;
    }
    if (staffMatch != m_partStaves.end()) {
        // When the first match is the edited staff itself, nothing is copied: retyping its name in
        // other capitals keeps the old spelling.
        if (&*staffMatch != &edited) {
            edited.name = staffMatch->name;
            edited.abbreviation = staffMatch->abbreviation;
            edited.instrument = staffMatch->instrument;
            edited.programs = staffMatch->programs;
        }
    } else if (templateMatch >= 0) {
        const CInstrumentTable& table = m_part->GetScore()->GetInstrumentTable();
        edited.name = table.GetInstrumentTableEntryName(templateMatch);
        edited.abbreviation = table.GetInstrumentShortName(templateMatch);
        edited.instrument = templateMatch;
        // All voices start with the template's one program; CommitVoice can change them singly
        // afterwards.
        edited.programs.fill(table.Entry(templateMatch).program);
    } else {
        // Free text leaves the instrument and programs alone and derives a new abbreviation,
        // replacing one typed before.
        edited.name = text;
        edited.abbreviation = AbbreviationFor(text);
    }
    m_lastName = text;
    m_pending = true;
    m_names = true;
    m_voices = true;
    // Turns m_names off again if switch 2 does not allow names in the present mode and scope.
    SyncAspects();
}

void CSystemEdit::CommitAbbreviation(int row, const std::string& text)
{
    if (!Entry(row))
        return;
    m_partStaves[static_cast<std::size_t>(row - m_firstRow)].abbreviation = Trimmed(text);
    m_pending = true;
    m_names = true;
    SyncAspects();
}

void CSystemEdit::CommitVoice(int row, int voice, int program)
{
    if (!Entry(row) || voice < 0 || voice >= kVoices || program < 0 || program > 127)
        return;
    int& stored = m_partStaves[static_cast<std::size_t>(row - m_firstRow)].programs[static_cast<std::size_t>(voice)];
    if (stored != program) {
        stored = program;
        m_pending = true;
    }
    // Set even when the program is unchanged, whereas m_pending needs a real change.
    m_voices = true;
    SyncAspects();
}

// ------------------------------------------------------------ applying

bool CSystemEdit::AnyCurrentRowTicked() const
{
    // Only the current part's rows count: rows of other parts are always ticked.
    for (int row = m_firstRow; row < m_firstRow + PartStaffCount() && row < RowCount(); ++row)
        if (IsRowTicked(row))
            return true;
    return false;
}

// Pairs entries and staves by position among the main staves, not by pointer, so that it also
// works on the part of a new document. The smaller count wins when the two differ.
void CSystemEdit::ApplyNamesAndVoices(CEditTransaction* transaction, CPart& part) const
{
    const std::vector<CStaff*> staves = MainStaves(part);
    const std::size_t count = std::min(staves.size(), m_partStaves.size());
    for (std::size_t n = 0; n < count && m_names; ++n) {
        CStaff* staff = staves[n];
        const StaffEntry& entry = m_partStaves[n];
        if (staff->GetTemplateNumber() != entry.instrument)
            staff->ApplyTemplateUndoable(transaction, entry.instrument);
        for (int voice = 0; voice < kVoices; ++voice)
            staff->SetVoiceTranspositionUndoable(transaction, voice, CMidiInstrument::kFollowTransposition);
        // The comparison is exact, so "drum" does not turn the staff into percussion. A tablature
        // or percussion staff with another name becomes a normal one.
        if (entry.name == kDrumName) {
            staff->ConvertToPercussionUndoable(transaction, nullptr);
        } else if (staff->IsTablatureStaff() || staff->IsPercussionStaff()) {
            // Read before the conversion, which changes the kind of staff; a former tablature
            // staff also needs its line distance set.
            const bool tablature = staff->IsTablatureStaff();
            staff->ConvertToNormalUndoable(transaction, nullptr);
            if (tablature)
                staff->SetParam2Undoable(transaction, kLineDistance, 0, INT_MAX);
        }
        // Compared after the template and the conversions, so the entry's texts win if those steps
        // have altered the names.
        if (staff->GetName() != entry.name || staff->GetAbbreviation() != entry.abbreviation)
            staff->SetNameAndAbbreviationUndoable(transaction, entry.name, entry.abbreviation);
    }
    // A second loop after the names, so that the programs chosen in the dialog win over those a
    // template may have set.
    for (std::size_t n = 0; n < count && m_voices; ++n)
        for (int voice = 0; voice < kVoices; ++voice) {
            const int program = m_partStaves[n].programs[static_cast<std::size_t>(voice)];
            if (staves[n]->GetVoiceInstrument(voice) != program)
                staves[n]->SetVoiceInstrumentUndoable(transaction, voice, program);
        }
}

void CSystemEdit::RemoveUnkeptVoices(CEditTransaction* transaction, CPart& part, Scope scope) const
{
    // The current line is used for the dialog's own part alone. For another part it is null and
    // the two line scopes do nothing.
    const CPageLine* line = m_controller && &part == m_part ? m_controller->GetCurrentLine() : nullptr;
    const CSystemManager& grid = part.GetSystemManager();
    const int count = std::min(grid.GetStaffCount(), static_cast<int>(m_kept.size()));
    for (int index = 0; index < count; ++index) {
        CStaff* staff = grid.GetStaff(index);
        for (int voice = 0; voice < kVoices; ++voice) {
            if (m_kept[static_cast<std::size_t>(index)][static_cast<std::size_t>(voice)])
                continue;
            // Two null ends stand for the part-wide scopes. kSystem passes the line's first and
            // last measure, and kSystemPlus passes the first with a null end.
            CMeasure* first = nullptr;
            CMeasure* last = nullptr;
            if (scope == kSystem || scope == kSystemPlus) {
                if (!line)
                    continue;
                std::tie(first, last) = LineMeasures(*line, index);
                // Without this check a staff with no measure in the line would pass two null ends,
                // the same call as for a part-wide scope.
                if (!first)
                    continue;
                if (scope == kSystemPlus)
                    last = nullptr;
            }
            staff->DeleteVoiceUndoable(transaction, first, last, voice);
        }
    }
}

void CSystemEdit::ApplyStaffVisibility(CEditTransaction* transaction, CPart& part, Scope scope) const
{
    CPageLine* line = m_controller && &part == m_part ? m_controller->GetCurrentLine() : nullptr;
    const std::vector<CStaff*> staves = MainStaves(part);
    const std::size_t count = std::min(staves.size(), m_partStaves.size());
    std::vector<CStaff*> deleted;
    for (std::size_t n = 0; n < count; ++n) {
        CStaff* staff = staves[n];
        const int index = staff->GetIndex();
        // The state is looked up by the index the entry had in the dialog's part, because the
        // staff at hand may belong to another part with other indices.
        const int keyed = m_partStaves[n].index;
        const bool visible = keyed >= 0 && keyed < static_cast<int>(m_states.size()) &&
                             m_states[static_cast<std::size_t>(keyed)].lineVisible;
        switch (scope) {
        case kSystem:
        case kSystemPlus:
            if (!line)
                break;
            if (visible)
                line->SetStaffVisibleUndoable(transaction, index, scope == kSystemPlus);
            else
                line->ClearStaffGroupUndoable(transaction, index, scope == kSystemPlus);
            break;
        case kScorePart:
            if (visible)
                staff->ShowAllMeasuresUndoable(transaction);
            else
                staff->ClearWithOssiaUndoable(transaction);
            break;
        case kAll:
            if (visible) {
                // Tested before ShowAllMeasuresUndoable, as the question is whether the first
                // measure is still hidden at this point.
                if (const CMeasure* first = staff->GetMeasure(0); first && !first->IsShown())
                    staff->HoistStartSignaturesUndoable(transaction);
                staff->ShowAllMeasuresUndoable(transaction);
            } else {
                // Collected and deleted after the loop, so that no staff is removed while the
                // part's staves are still being walked.
                deleted.push_back(staff);
            }
            break;
        case kSuperSystem: break;
        }
    }
    for (CStaff* staff : deleted)
        staff->DeleteUndoable(transaction);
}

// Checks, asks and then writes. With ok false the data-loss question is skipped. A result of
// kStayOpen means that nothing was written to the score.
CSystemEdit::Result CSystemEdit::Apply(bool ok)
{
    // At least one staff of the current part has to stay ticked when visibility is to be applied.
    if (m_visibility && !AnyCurrentRowTicked()) {
        ShowMessage(kNoStaffChecked, MB_OK | MB_ICONERROR);
        return Result::kStayOpen;
    }
    if (ok && m_visibility && m_dataLoss && m_preferences && m_preferences->GetPrefBool(kDataLossSetting)) {
        CheckedMessage message;
        message.textId = kDataLossQuestion;
        message.caption = LoadResString(kAppTitle);
        message.text = LoadResString(kDataLossQuestion);
        message.checkText = LoadResString(kDoNotShowAgain);
        message.style = MB_YESNOCANCEL | MB_ICONWARNING;
        message.customLabels = true;
        message.labels = {LoadResString(kOkNew), LoadResString(kOk), LoadResString(kCancel)};
        int check = 0;
        const int answer = ShowCheckedMessage(message, check);
        // Stored whatever the answer, even for Cancel: ticking the box turns the question off from
        // then on.
        m_preferences->SetPrefBool(kDataLossSetting, check == 0);
        // The custom labels give the standard answers new meanings: Yes is "OK, new", No goes on
        // with this document, and anything else keeps the dialog open.
        if (answer == IDYES) {
            PrepareApplyToNew();
            return Result::kNewDocument;
        }
        if (answer != IDNO)
            return Result::kStayOpen;
    }
    CEditTransaction* transaction = Transaction();
    if (!m_part || !transaction)
        return Result::kStayOpen;
    transaction->Begin(kLabel);
    // Runs before the visibility step, which may delete staves under kAll. With the second of
    // three staves deleted first, the second entry's name would land on the third staff.
    ApplyNamesAndVoices(transaction, *m_part);
    if (m_visibility && m_scope != kSuperSystem) {
        // Voices go before staves because m_kept is indexed by staff index, and a deleted staff
        // would shift the indices after it.
        RemoveUnkeptVoices(transaction, *m_part, m_scope);
        ApplyStaffVisibility(transaction, *m_part, m_scope);
    }
    transaction->End();
    // The lines are laid out again: the dialog reads the position afresh.
    Refresh();
    Reload();
    return Result::kApplied;
}

int CSystemEdit::Insert(int row, bool below)
{
    const StaffEntry* entry = Entry(row);
    CEditTransaction* transaction = Transaction();
    if (!entry || !transaction || !m_part || !m_part->GetSystemManager().CanAddStaff())
        return -1;
    CSystemManager& grid = m_part->GetSystemManager();
    CStaff* staff = entry->staff;
    // Ossia staves stay next to their main staff. For a staff at index 3 with one ossia above and
    // two below, the new staff goes to 3 + 2 + 1 = 6 below or 3 - 1 = 2 above.
    const int position =
        below ? staff->GetIndex() + staff->CountOssiaBelow() + 1 : staff->GetIndex() - staff->CountOssiaAbove();
    // The nearest main staff before the new one lends it its formats.
    CStaff* neighbour = nullptr;
    // At position 0 there is no staff before the new one and the neighbour stays null.
    for (int index = position - 1; index >= 0 && !neighbour; --index)
        if (!grid.GetStaff(index)->IsOssia())
            neighbour = grid.GetStaff(index);
    transaction->Begin(kCreateStaffLabel);
    CStaff* inserted = m_part->InsertStaffUndoable(transaction, position, CStaff::kNormalStaff, neighbour);
    transaction->End();
    if (!inserted)
        return -1;
    Refresh();
    m_mode = kActive;
    // Rebuilds m_partStaves, so entry must not be used from here on. The mode is set first because
    // the ticks are derived from it.
    Reload();
    const int insertedRow = m_firstRow + grid.GetNonOssiaStaffIndex(inserted);
    // Ticks the new staff in the dialog; with m_visibility on, the next Apply writes that to the
    // score.
    SetRowShown(insertedRow, true);
    m_visibility = true;
    SyncAspects();
    return insertedRow;
}

bool CSystemEdit::Remove(int row)
{
    const StaffEntry* entry = Entry(row);
    CEditTransaction* transaction = Transaction();
    // Tests the number of staves alone; the switch and the rule about the last visible staff are
    // in CanRemove.
    if (!entry || !transaction || PartStaffCount() < 2)
        return false;
    transaction->Begin(kDeleteStaffLabel);
    entry->staff->DeleteUndoable(transaction);
    transaction->End();
    Refresh();
    // Needed at once, as m_partStaves still holds the deleted staff's pointer.
    Reload();
    return true;
}

void CSystemEdit::PrepareApplyToNew()
{
    // In active mode the ticks describe the line, so they become the visibility for the whole part
    // of the new document.
    if (m_mode == kActive)
        for (StaffState& state : m_states)
            state.partVisible = state.lineVisible;
    m_names = true;
}

// Applies the dialog's copy to the matching part of another document, with kAll in place of the
// chosen scope. It relies on the aspects and states left by PrepareApplyToNew, so no Reload may
// come in between.
void CSystemEdit::ApplyToNewDocument(CEditTransaction* transaction, CPart& part)
{
    CScore* score = part.GetScore();
    if (!score || !transaction)
        return;
    score->RefreshParts(nullptr);
    transaction->Begin(kLabel);
    CSystemWidthSnapshot widths(nullptr, part);
    // The widths are captured before anything is changed and applied again as the last step of the
    // transaction.
    widths.Capture(false);
    if (m_visibility) {
        // Comes first, while the staff indices still match those of m_kept; staves are deleted
        // further down, after the names have been paired by position.
        RemoveUnkeptVoices(transaction, part, kAll);
        score->RefreshParts(nullptr);
    }
    ApplyNamesAndVoices(transaction, part);
    if (m_visibility)
        ApplyStaffVisibility(transaction, part, kAll);
    part.SetSystemAndMeasureDistancesUndoable(transaction, kSystemSpacing, kStaffDistance, kStaffDistance);
    part.SetThirdMeasureDistanceUndoable(transaction, kLineDistance);
    widths.Apply(transaction);
    transaction->End();
    // Refreshed after End, so the layout is built from the finished changes.
    score->RefreshParts(nullptr);
}

} // namespace system_manager
