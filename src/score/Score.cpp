/*
 * Holds the ordered parts of a score and runs the work that spans them: adding and removing parts,
 * laying them out, tempo, instruments, text styles and the link to the MIDI twin. Many commands
 * simply loop over the parts and pass the work to each one's system manager. The undoable setters
 * record an operation when the transaction takes records and otherwise change the score at once.
 * The list of all pages holds plain pointers into the parts, so it is rebuilt when pages change.
 * Each part also stores its own index, which must be renumbered after an insertion or removal.
 */
#include "score/Score.h"

#include <algorithm>
#include <map>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "score/edit/ScoreOperations.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/ScoreSync.h"
#include "score/LayoutServices.h"
#include "score/Part.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/Ticks.h"
#include "score/edit/StaleMark.h"
#include "score/records/DrumData.h"
#include "score/records/InstrumentTable.h"
#include "score/records/PaletteState.h"
#include "score/records/TextStyles.h"
#include "score/symbols/TimeSignature.h"

// The instrument table is copied, so later changes to the caller's table don't reach this score;
// null gives a default table. The document may be null too, and GetIdCounter then returns null.
CScore::CScore(int32_t id, CScoreDocModel* document, const CInstrumentTable* instruments)
    : CScoreObject(kTag, id), m_document(document),
      m_instruments(instruments ? std::make_unique<CInstrumentTable>(*instruments) : std::make_unique<CInstrumentTable>()),
      m_textStyles(std::make_unique<CETextStyleMgr>()), m_drumData(std::make_unique<CDrumDataList>()),
      m_paletteState(std::make_unique<PaletteState>())
{
    // An entry not yet set holds the same value that GetMidiTableEntry returns for a place outside
    // the tables, so readers handle both cases alike.
    for (auto& table : m_midiTables)
        table.fill(kNoMidiTableValue);
    m_rectPool.Grow(CChunkRect::Pool::kGrowth);
    m_chunkItemPool.Grow(CChunkItem::Pool::kGrowth);
    m_velocityPool.Grow(CChunkRect::Pool::kGrowth);
    m_tempoPool.Grow(CChunkRect::Pool::kGrowth);
    m_staffMarkerPool.Grow(CStaffMarker::Pool::kGrowth);
}

CScore::~CScore()
{
    // Pages go before any part: their line staves list items of every part.
    for (auto& part : m_parts)
        part->ClearPages();
    // The list only borrows pages that the parts own, so it is emptied along with them, before the
    // parts themselves go.
    m_allPages.clear();
    // Parts go first and in order: their objects still reach the score.
    for (auto& part : m_parts)
        part.reset();
}

int32_t* CScore::GetIdCounter() const
{
    return m_document ? m_document->GetIdCounter() : nullptr;
}

IPropertiesOwner* CScore::GetDocProperties() const
{
    return m_document;
}

// ------------------------------------------------------------ parts

CPart* CScore::GetPart(int index) const
{
    if (index < 0 || index >= GetPartCount())
        return nullptr;
    return m_parts[static_cast<std::size_t>(index)].get();
}

CPart* CScore::FindPartById(int32_t id) const
{
    // The destructor resets the parts one by one and leaves null slots behind, so a search made
    // while a part is being destroyed must skip them.
    for (const auto& part : m_parts)
        if (part && part->GetId() == id)
            return part.get();
    return nullptr;
}

// Null gives -1 even if a slot is null, because the part is tested before the comparison.
// DeletePartUndoable relies on this to turn away null and parts of another score.
int CScore::GetPartIndex(const CPart* part) const
{
    for (int index = 0; index < GetPartCount(); ++index)
        if (part && m_parts[static_cast<std::size_t>(index)].get() == part)
            return index;
    return -1;
}

CPart* CScore::AddPart(std::unique_ptr<CPart> part)
{
    return InsertPart(GetPartCount(), std::move(part));
}

// Takes ownership and only places the part: no layout and no MIDI sync, which InsertPartAndSync
// adds. A null part is refused.
CPart* CScore::InsertPart(int index, std::unique_ptr<CPart> part)
{
    if (!part)
        return nullptr;
    // With three parts, index 9 becomes 3 and appends, while -2 becomes 0 and puts the part in
    // front.
    index = std::clamp(index, 0, GetPartCount());
    part->SetScore(this);
    CPart* inserted = m_parts.insert(m_parts.begin() + index, std::move(part))->get();
    RenumberPartIndexes();
    return inserted;
}

CPart* CScore::InsertPart(int index, int32_t partId, int32_t staffId, int32_t systemId, int32_t measureId,
                          int32_t startBarlineId, int32_t endBarlineId)
{
    auto part = std::make_unique<CPart>(partId);
    // The score is passed in here because the part gets its own link to it only later, in
    // InsertPart.
    part->CreateSystemManager(this, staffId, systemId, measureId, startBarlineId, endBarlineId);
    return InsertPartAndSync(index, std::move(part));
}

CPart* CScore::InsertPartAndSync(int index, std::unique_ptr<CPart> part)
{
    CPart* inserted = InsertPart(index, std::move(part));
    if (!inserted)
        return nullptr;
    // All parts are laid out before the new one is synced; without a MIDI twin the sync is
    // skipped.
    RefreshParts(nullptr);
    if (CMidi* midi = GetMidi())
        SyncNewScorePart(inserted, midi);
    return inserted;
}

// Takes the part out of the list but keeps it alive in a local until pages, the drum track pointer
// and the MIDI part no longer depend on it. The remaining parts are not paginated again here.
void CScore::RemovePart(int index)
{
    if (index < 0 || index >= GetPartCount())
        return;
    std::unique_ptr<CPart> part = std::move(m_parts[static_cast<std::size_t>(index)]);
    // The moved-from slot is null and must go before RenumberPages, which dereferences every slot.
    m_parts.erase(m_parts.begin() + index);
    part->ClearPages();
    // Rebuilds the page list without the pages just cleared, which it would otherwise still point
    // to.
    RenumberPages();
    if (m_drumTrackPart == part.get())
        m_drumTrackPart = nullptr;
    CMidi* midi = GetMidi();
    // The MIDI part is reached through the score part, so this has to happen before the reset
    // below.
    if (CMidiPart* midiPart = part->GetMidiPart(); midi && midiPart)
        midi->RemovePart(midiPart, true);
    part.reset();
    RenumberPartIndexes();
}

namespace {

constexpr int32_t kInsertPartLabel = 44121;
constexpr int32_t kDeletePartLabel = 44124;
constexpr int32_t kSetDefaultTempoLabel = 44098;

} // namespace

CPart* CScore::InsertPartUndoable(CEditTransaction* transaction, int index)
{
    int32_t ownCounter = 0;
    int32_t* counter = GetIdCounter();
    if (!counter)
        counter = &ownCounter;
    // Ids are drawn in a fixed order. Without a transaction and with the counter at 100, the part
    // gets 101, the end barline 102, the start barline 103, the measure 104, the system 105 and
    // the staff 106.
    auto newId = [transaction, counter] { return transaction ? transaction->NewObjectId() : ++*counter; };
    PartSkeletonIds ids;
    ids.part = newId();
    ids.endBarline = newId();
    ids.startBarline = newId();
    ids.measure = newId();
    ids.system = newId();
    ids.staff = newId();
    // A transaction that is present but not recording still supplies the ids above; the part is
    // then inserted directly.
    if (!CEditTransaction::Records(transaction)) {
        return InsertPart(index, ids.part, ids.staff, ids.system, ids.measure, ids.startBarline,
                          ids.endBarline);
    }
    transaction->Begin(kInsertPartLabel);
    transaction->Record(std::make_unique<COpPartIns>(index, ids));
    // Recording the operation is what inserts the part, so it is found again by the id chosen
    // beforehand.
    CPart* part = FindPartById(ids.part);
    transaction->End();
    return part;
}

void CScore::DeletePartUndoable(CPart* part, CEditTransaction* transaction)
{
    if (GetPartIndex(part) < 0)
        return;
    if (transaction)
        transaction->Begin(kDeletePartLabel);
    part->DeleteUndoable(transaction);
    RenumberPartIndexes();
    RefreshParts(nullptr);
}

void CScore::ClearParts()
{
    m_drumTrackPart = nullptr;
    // Removing from the back means no remaining part changes its index on the way.
    while (!m_parts.empty())
        RemovePart(GetPartCount() - 1);
}

void CScore::RenumberPartIndexes()
{
    for (int index = 0; index < GetPartCount(); ++index)
        m_parts[static_cast<std::size_t>(index)]->SetPartIndex(index);
}

// Calls UpdateMarked on every part, so counting can also change their marks. GetFirstMarkedPart
// asks IsMarked instead, without that update.
int CScore::CountMarkedParts() const
{
    return static_cast<int>(
        std::count_if(m_parts.begin(), m_parts.end(), [](const auto& part) { return part->UpdateMarked(); }));
}

CPart* CScore::GetFirstMarkedPart() const
{
    for (const auto& part : m_parts)
        if (part->IsMarked())
            return part.get();
    return nullptr;
}

// ------------------------------------------------------------ layout

int CScore::RefreshParts(CPart* part)
{
    // Every part (or the one given) is laid out again in pages.
    ++m_layoutCount;
    if (part) {
        part->Paginate();
    } else {
        for (const auto& each : m_parts)
            each->Paginate();
    }
    // One count tells views and the editing controller that the layout changed;
    // each part's pagination renumbered the score's pages.
    IncrementChangeCounter();
    return 1;
}

// Pages are listed part by part in score order: with parts of two and three pages, the second
// part's first page stands at index 2.
void CScore::RenumberPages()
{
    m_allPages.clear();
    for (const auto& part : m_parts)
        for (const auto& page : part->GetPages())
            m_allPages.push_back(page.get());
    LayoutServices().NumberPages(m_allPages);
}

// Works on the page list as RenumberPages last built it, so that list must be current.
void CScore::ResetPageEntries()
{
    NoteLinesMadeAnew();
    LayoutServices().ResetLines(m_allPages);
}

void CScore::IncrementChangeCounter()
{
    // Wraps without overflow and skips 0, so that a reader can always tell a change.
    m_changeCounter = static_cast<int32_t>(static_cast<uint32_t>(m_changeCounter) + 1U);
    // After 2147483647 the count goes on at -2147483648 and climbs to -1; the next step would give
    // 0 and is moved on to 1.
    if (m_changeCounter == 0)
        m_changeCounter = 1;
}

// Lays out every part again, even when the mode is unchanged.
void CScore::SetViewMode(int mode)
{
    m_viewMode = mode;
    RefreshParts(nullptr);
}

// ------------------------------------------------------------ tempo and parameters

void CScore::GetDefaultTempo(int& unit, int& dots, int& tempo) const
{
    unit = m_tempoUnit;
    dots = m_tempoDots;
    tempo = m_tempo;
}

void CScore::SetTempo(int unit, int dots, int tempo)
{
    m_tempoUnit = unit;
    m_tempoDots = dots;
    m_tempo = tempo;
    // The twin is told only after all three values are stored.
    if (CMidi* midi = GetMidi())
        midi->UpdateInitialTempo();
}

void CScore::SetDefaultTempoUndoable(CEditTransaction* transaction, int unit, int dots, int tempo)
{
    if (!CEditTransaction::Records(transaction)) {
        SetTempo(unit, dots, tempo);
        return;
    }
    transaction->Begin(kSetDefaultTempoLabel);
    transaction->Record(std::make_unique<COpScoreDefaultTempo>(*this, unit, dots, tempo));
    transaction->End();
}

// Assigns into the table the score already owns, so pointers to that table stay valid.
void CScore::SetInstrumentTable(const CInstrumentTable& table)
{
    *m_instruments = table;
}

void CScore::SetInstrumentTableUndoable(CEditTransaction* transaction, const CInstrumentTable& table)
{
    constexpr int32_t kChangeScoreVoicesLabel = 44091;
    if (!CEditTransaction::Records(transaction)) {
        SetInstrumentTable(table);
        return;
    }
    transaction->Begin(kChangeScoreVoicesLabel);
    transaction->Record(std::make_unique<COpScoreVoicesChange>(*this, table));
    transaction->End();
}

// Only the first system of the first part decides. A 2/2 signature sets the tempo to 60 at unit 3
// without dots, a denominator of 0 counts like 2, and 2/4 or 4/4 changes nothing.
void CScore::SetCutTimeTempoUndoable(CEditTransaction* transaction)
{
    const CPart* part = GetPart(0);
    const CSystem* system = part ? part->GetSystemManager().GetFirstSystem() : nullptr;
    const CTimeSignatureChunk* signature = system ? system->GetTimeSignature() : nullptr;
    if (!signature || signature->GetNumerator() != 2)
        return;
    if (signature->GetDenominator() == 0 || signature->GetDenominator() == 2)
        SetDefaultTempoUndoable(transaction, 3, 0, 60);
}

int CScore::GetQuarterTempo() const
{
    // Multiplies in 64 bits before dividing, which avoids overflow and keeps fractions until the
    // end. A unit of one and a half quarters at 80 gives 120; at 75 it gives 112.5, cut to 112.
    return static_cast<int>(static_cast<int64_t>(m_tempo) * NoteValueDuration(m_tempoUnit, m_tempoDots)
                            / kQuarterNoteTicks);
}

// Number 0 is the one parameter kept, as a flag: setting it to 5 reads back as 1. Other numbers
// read as 0 and are ignored when set.
int CScore::GetParam(int number) const
{
    return number == 0 && m_recognisedLayout ? 1 : 0;
}

void CScore::SetParam(int number, int value)
{
    if (number == 0)
        m_recognisedLayout = value != 0;
}

// Records without opening a labelled step of its own, unlike SetDefaultTempoUndoable.
void CScore::SetParamUndoable(CEditTransaction* transaction, int number, int value)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpScoreParam>(*this, number, value));
    else
        SetParam(number, value);
}

// ------------------------------------------------------------ the MIDI twin

CMidi* CScore::GetMidi() const
{
    // Gives null both when there is no partner and when the partner is not a CMidi.
    return dynamic_cast<CMidi*>(GetMidiPartner());
}

void CScore::LinkMidi(CMidi* midi, bool relink)
{
    if (midi == GetMidi())
        return;
    // Without relink the score keeps its present partner and only the given MIDI object is pointed
    // here. With it, the partner is set first, so a nested call for the same object would return
    // at once.
    if (relink)
        SetMidiPartner(midi);
    if (midi)
        midi->SetScore(this);
}

int32_t CScore::GetMidiTableEntry(int table, int index) const
{
    if (table < 0 || table > 1 || index < 0 || index >= kMidiTableSize)
        return kNoMidiTableValue;
    return m_midiTables[static_cast<std::size_t>(table)][static_cast<std::size_t>(index)];
}

void CScore::SetMidiTableEntry(int table, int index, int32_t value)
{
    if (table < 0 || table > 1 || index < 0 || index >= kMidiTableSize)
        return;
    m_midiTables[static_cast<std::size_t>(table)][static_cast<std::size_t>(index)] = value;
}

void CScore::CopyTablesToMidi(CMidi* midi) const
{
    if (!midi)
        return;
    // The two stored tables are the left and right volumes of the output ports.
    for (int index = 0; index < kMidiTableSize; ++index) {
        midi->SetLeftPortVolume(index, static_cast<uint32_t>(GetMidiTableEntry(0, index)));
        midi->SetRightPortVolume(index, static_cast<uint32_t>(GetMidiTableEntry(1, index)));
    }
}

void CScore::SetPercussionLevels(int32_t pan, int32_t volume)
{
    m_percussionPan = pan;
    m_percussionVolume = volume;
}

// ------------------------------------------------------------ page images

void CScore::FillPageImageEntries(std::vector<CImgItem>& list) const
{
    for (const auto& part : m_parts)
        part->FillPageImageEntries(list);
}

// False for a score without parts, whereas AllPageImagesLoaded is true for one; callers must tell
// the two cases apart.
bool CScore::HasPageImageSlots() const
{
    return std::any_of(m_parts.begin(), m_parts.end(), [](const auto& part) { return part->HasPageImageSlots(); });
}

bool CScore::AllPageImagesLoaded() const
{
    return std::all_of(m_parts.begin(), m_parts.end(),
                       [](const auto& part) { return part->AllPageImagesLoaded(); });
}

void CScore::SetPageImage(int partIndex, int slot, const std::string& path, int page)
{
    if (CPart* part = GetPart(partIndex))
        part->SetPageImage(slot, path, page);
}

// ------------------------------------------------------------ score-wide commands

void CScore::RenumberAllBars()
{
    for (const auto& part : m_parts)
        part->GetSystemManager().RenumberBars();
}

void CScore::RechainSignatures()
{
    for (const auto& part : m_parts)
        part->GetSystemManager().RechainSignatures();
}

void CScore::RecomputeAllMeasures()
{
    for (const auto& part : m_parts)
        part->GetSystemManager().RecomputeMeasures();
}

void CScore::RecomputeStaleMeasures(const CStaleMark& mark)
{
    if (mark.AreAllMeasuresStale()) {
        RecomputeAllMeasures();
        return;
    }
    // Each id is searched for across the parts and the search ends at the first part that has the
    // system. An id found in no part is passed over.
    for (const int32_t id : mark.GetSystemIds())
        for (const auto& part : m_parts)
            if (CSystem* system = part->GetSystemManager().FindSystemById(id)) {
                system->RecomputeMeasures();
                break;
            }
}

void CScore::SyncPlaybackSwitches()
{
    for (const auto& part : m_parts)
        part->GetSystemManager().SyncPlaybackSwitches();
}

void CScore::RemoveEmptySystemsUndoable(CEditTransaction* transaction)
{
    for (const auto& part : m_parts)
        part->GetSystemManager().RemoveEmptySystemsUndoable(transaction);
}

void CScore::CollectObjects(ScoreObjectList& list)
{
    for (const auto& part : m_parts)
        part->CollectObjects(list);
}

// ------------------------------------------------------------ text styles

void CScore::SetTextStyles(const CETextStyleMgr& styles)
{
    *m_textStyles = styles;
}

void CScore::SetTextStylesUndoable(CEditTransaction* transaction, const CETextStyleMgr& styles)
{
    if (CEditTransaction::Records(transaction))
        transaction->Record(std::make_unique<COpScoreTextStylesChange>(*this, styles));
    else
        SetTextStyles(styles);
}

// This score is the source. Merging happens on a copy, so the target changes in one undoable
// replacement, and indexMap is handed to MergeStyles to relate the two sets.
void CScore::MergeTextStylesUndoable(CScore& target, CEditTransaction* transaction,
                                     std::vector<int>& indexMap) const
{
    CETextStyleMgr merged = *target.m_textStyles;
    merged.MergeStyles(*m_textStyles, indexMap);
    target.SetTextStylesUndoable(transaction, merged);
}

void CScore::ResetTextsOfStyle(CEditTransaction* transaction, int style)
{
    // The map holds just this style, sent to style 0.
    const std::map<int, int> toDefault{{style, 0}};
    for (const auto& part : m_parts)
        part->GetSystemManager().RemapTextStyles(transaction, toDefault);
}

void CScore::SetTextStyleOfSelectedUndoable(CEditTransaction* transaction, int style)
{
    for (const auto& part : m_parts)
        part->GetSystemManager().SetTextStyleOfSelectedUndoable(transaction, style);
}

void CScore::ScaleLayoutUndoable(CEditTransaction* transaction, int percent)
{
    CETextStyleMgr scaled = *m_textStyles;
    // Standard styles come first in the table and keep their height; only those after them are
    // scaled.
    for (int index = CETextStyleMgr::kStandardStyleCount; index < scaled.GetSize(); ++index) {
        int32_t& height = scaled.GetAt(index).font.lfHeight;
        height = ScaleByPercent(height, percent);
    }
    // The scaled copy replaces the styles as a single change, before the parts scale their page
    // layout.
    SetTextStylesUndoable(transaction, scaled);
    for (const auto& part : m_parts)
        part->ScalePageLayoutUndoable(transaction, percent);
}
