/*
 * Copies marked material of a part into a private fragment document and pastes that fragment into
 * a target score. A copy writes the source as stream records, reads them back as the fragment part
 * and trims away what is not marked, matching objects by id. A paste first merges the fragment's
 * text styles, and at a barline its instruments, into the target, then copies the content, then
 * drops merged entries the content did not use. The fragment part, the associations and the two
 * style maps are members shared by these steps, so a fragment must have been built before a paste
 * does anything.
 */
#include "editing/paste/ScorePaster.h"

#include <algorithm>
#include <unordered_set>

#include "score/edit/EditTransaction.h"
#include "score/records/InstrumentTable.h"
#include "score/records/TextStyles.h"
#include "editing/EditorDialogs.h"
#include "score/edit/ScoreDocModel.h"
#include "score/edit/ScoreOperations.h"
#include "platform/StringTable.h"
#include "score/EnfReader.h"
#include "score/GridCheck.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/Clef.h"
#include "score/symbols/DurationChunk.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr uint32_t kShowPasteDialogPreference = 80;
constexpr Tag kMetaTag = MakeTag("meta");

using IdSet = std::unordered_set<int32_t>;

// Marks are compared by id, not by pointer, because the fragment holds new objects that were read
// from the source's records. A null object counts as unmarked.
bool Marked(const IdSet& marked, const CScoreObject* object)
{
    return object && marked.count(object->GetId()) != 0;
}

// The source part's marks by id: computed from its selection, or as the caller set them.
IdSet CollectMarks(CPart& source, bool fromSelection)
{
    if (fromSelection)
        source.UpdateMarked();
    ScoreObjectList objects;
    source.CollectObjects(objects);
    IdSet marked;
    marked.reserve(objects.size() / 4 + 16);
    for (CScoreObject* object : objects)
        if (object->IsMarked())
            marked.insert(object->GetId());
    return marked;
}

// The marks a window of the bars can hold: everything in those bars and the marked spans.
IdSet CollectWindowMarks(CSystemManager& source, const std::vector<int>& bars)
{
    // Spans hang on the staves and not on the bars, so they are gathered separately from every
    // staff. Only those that are marked pass the filter below.
    ScoreObjectList objects;
    for (int bar : bars)
        if (CSystem* system = source.GetSystem(bar))
            system->CollectObjects(objects);
    for (int index = 0; index < source.GetStaffCount(); ++index)
        if (const CStaff* staff = source.GetStaff(index))
            for (const auto& data : staff->GetLongChunkData())
                data->CollectObjects(objects);
    IdSet marked;
    for (CScoreObject* object : objects)
        if (object->IsMarked())
            marked.insert(object->GetId());
    return marked;
}

// A key running into a kept bar from a dropped one becomes that bar's own;
// `keyOf` gives the key the bar's measure in that slot had.
template <class KeyOf>
void OwnRunningKeys(CSystem& system, CEditTransaction& direct, KeyOf keyOf)
{
    // Works slot by slot on one bar. A measure that owns a key already is left alone, and so is a
    // slot for which keyOf finds none. The count, kind and show flag are copied out before the
    // insertion, so the running key is not read again once the measure has its own.
    for (int slot = 0; slot < system.GetMeasureCount(); ++slot) {
        CMeasure* measure = system.GetMeasure(slot);
        const CKeySignatureChunk* key = keyOf(slot);
        if (!measure || !key || measure->OwnsKeySignature())
            continue;
        const int keyCount = key->GetCount();
        const int kind = key->GetKind();
        const bool showChange = key->GetShowChange();
        if (CKeySignatureChunk* own = InsertKeySignatureAtMeasure(*measure, direct.NewObjectId()))
            SetKeySignatureValues(*own, keyCount, kind, showChange);
    }
}

// Step 5: every object gives up what is not marked.
void RemoveUnmarked(CSystemManager& grid, const IdSet& marked, CEditTransaction* direct)
{
    // Walks each measure of each bar and deletes at two levels: whole chunks first, then the
    // single voices and the arpeggio inside a column that stays. Spans are not its task, so
    // RemoveUnmarkedSpans has to run as well.
    for (int index = 0; index < grid.GetSystemCount(); ++index) {
        CSystem* system = grid.GetSystem(index);
        for (int slot = 0; system && slot < system->GetMeasureCount(); ++slot) {
            CMeasure* measure = system->GetMeasure(slot);
            if (!measure)
                continue;
            for (CMeasureChunk* chunk : measure->GetChunks()) {
                // Deleting one chunk may take others out of the measure with it. Membership is
                // therefore tested first, before anything is read from the chunk.
                if (!measure->ContainsChunk(chunk) || chunk->IsVisitor())
                    continue;
                const char mark = SpanMark(chunk->GetTag());
                if (mark == span::kPieceMark)
                    continue;
                auto* column = dynamic_cast<CVerticalEventChunk*>(chunk);
                // A column without members goes even when it is marked itself, so no empty column
                // is kept from the source.
                if (!Marked(marked, chunk) || (column && !column->HasMembers())) {
                    chunk->DeleteUndoable(direct, 0);
                    continue;
                }
                if (!column)
                    continue;
                for (int voice = 0; voice < CVerticalEventChunk::kSlotCount; ++voice)
                    if (CDurationChunk* member = column->GetVoiceChunk(voice); member && !Marked(marked, member))
                        member->DeleteUndoable(direct, 0);
                if (CArpeggioChunk* arpeggio = column->GetArpeggio(); arpeggio && !Marked(marked, arpeggio))
                    arpeggio->DeleteUndoable(direct, 0);
                // Asked again because the voices removed above may have been the last members.
                // With voices 0 and 1 filled and only 1 marked, the column stays with voice 1;
                // with neither marked, the column goes too.
                if (!column->HasMembers())
                    column->DeleteUndoable(direct, 0);
            }
        }
    }
}

void RemoveUnmarkedSpans(CSystemManager& grid, const IdSet& marked, CEditTransaction* direct)
{
    for (int index = 0; index < grid.GetStaffCount(); ++index) {
        CStaff* staff = grid.GetStaff(index);
        if (!staff)
            continue;
        // The spans to drop are listed before the first deletion, so the staff's own list is not
        // changed while it is being walked.
        std::vector<CLongChunkData*> unmarked;
        for (const auto& data : staff->GetLongChunkData())
            if (!Marked(marked, data.get()))
                unmarked.push_back(data.get());
        for (CLongChunkData* data : unmarked)
            if (staff->FindLongChunkData(data->GetId()) == data)
                data->DeleteUndoable(direct);
    }
}

} // namespace

CScorePaster::CScorePaster()
{
    m_context.ResetInstrumentMap();
}

CScorePaster::~CScorePaster()
{
    ClearFragment();
    m_associations.Clear();
}

CScore* CScorePaster::GetFragmentScore() const
{
    return m_fragmentDocument ? m_fragmentDocument->GetScore() : nullptr;
}

CScoreDocModel& CScorePaster::FragmentDocument()
{
    // Made on first use and then kept for later copies; ClearFragment empties the score's parts
    // but leaves the document and its id counter in place.
    if (!m_fragmentDocument) {
        m_fragmentDocument = std::make_unique<CScoreDocModel>();
        CScoreDocModel& document = *m_fragmentDocument;
        document.SetScore(std::make_unique<CScore>(document.NewObjectId(), &document));
    }
    return *m_fragmentDocument;
}

void CScorePaster::ClearFragment()
{
    // The pointer refers to a part the fragment score holds, so it is reset before the parts are
    // cleared and cannot outlive them. Without a document this is all that happens, since
    // GetFragmentScore does not create one.
    m_fragmentPart = nullptr;
    if (CScore* score = GetFragmentScore())
        score->ClearParts();
}

// ------------------------------------------------------------ copying

bool CScorePaster::BuildFragment(const CPart& part, ScoreObjectList& objects)
{
    CEnfWriteStream stream;
    part.Write(stream, 0);
    return BuildFragmentFromRecords(stream.Bytes(), part.GetScore(), objects);
}

// Replaces the current fragment with one read from the records. A null source skips raising the id
// counter and copying instruments and styles. On failure the old fragment is gone as well, the
// message is in m_lastError and objects is empty unless the read got as far as collecting.
bool CScorePaster::BuildFragmentFromRecords(const std::vector<uint8_t>& records, const CScore* source,
                                            ScoreObjectList& objects)
{
    m_lastError.clear();
    objects.clear();
    ClearFragment();
    CScoreDocModel& document = FragmentDocument();
    CScore* score = document.GetScore();
    // New objects of the read number above every source id.
    int32_t* counter = document.GetIdCounter();
    // The counter only ever rises: at 50 with a source at 900 it becomes 900, while at 1200 after
    // earlier copies it stays 1200. Without this, an object created by the read could take a
    // source id and be mistaken for a marked one.
    if (source && source->GetIdCounter())
        *counter = std::max(*counter, *source->GetIdCounter());
    // Read the way a file's parts are: the records may carry whatever a damaged file brought.
    m_fragmentPart = AddPartFromRecords(*score, records, source != nullptr);
    if (!m_fragmentPart) {
        m_lastError = LoadResString(kFragmentUnreadableMessage);
        return false;
    }
    // The pastes merge from the fragment score's own instrument and style tables, so the source's
    // tables must be brought along here.
    if (source)
        score->CopyInstrumentsAndTextStylesFrom(*source);
    CSystemManager& grid = m_fragmentPart->GetSystemManager();
    // A part can be read and still have no staff or bar. The later steps take at least one of each
    // for granted, so such a part is refused here.
    if (grid.GetStaffCount() < 1 || grid.GetSystemCount() < 1) {
        ClearFragment();
        m_lastError = LoadResString(kFragmentUnreadableMessage);
        return false;
    }
    m_fragmentPart->CollectObjects(objects);
    grid.RenumberBars();
    grid.RechainSignatures();
    return true;
}

bool CScorePaster::CopyPart(CPart& part, bool trimSystems, bool trimStaves)
{
    ScoreObjectList objects;
    // The marks are computed from the selection here, before the loop below asks each bar whether
    // it is marked. They are also taken from the source, whose ids the fragment still carries when
    // it is trimmed.
    const IdSet marked = CollectMarks(part, true);
    if (!trimSystems) {
        if (!BuildFragment(part, objects))
            return false;
        return TrimFragment(marked, false, trimStaves, -1);
    }
    // Only the marked bars are written and read, so a copy costs what it copies.
    std::vector<int> bars;
    const CSystemManager& source = part.GetSystemManager();
    for (int index = 0; index < source.GetSystemCount(); ++index)
        if (const CSystem* system = source.GetSystem(index); system && system->IsMarked())
            bars.push_back(index);
    if (bars.empty()) {
        ClearFragment();
        return false;
    }
    if (!BuildWindowFragment(part, bars))
        return false;
    // Bars are not trimmed again, because the fragment was built from the marked ones only.
    // Unmarked content within those bars still has to go.
    return TrimFragment(marked, false, trimStaves, -1);
}

// Expects the bars as ascending source indices. Entry i of the list then belongs to bar i of the
// fragment, which the key repair below relies on.
bool CScorePaster::BuildWindowFragment(CPart& part, const std::vector<int>& bars)
{
    ScoreObjectList objects;
    CEnfWriteStream stream;
    part.WriteWindow(stream, bars);
    if (!BuildFragmentFromRecords(stream.Bytes(), part.GetScore(), objects))
        return false;
    CSystemManager& grid = m_fragmentPart->GetSystemManager();
    // A different bar count would pair fragment bars with the wrong source bars in the loop below,
    // so the fragment is given up instead.
    if (grid.GetSystemCount() != static_cast<int>(bars.size())) {
        ClearFragment();
        m_lastError = LoadResString(kFragmentUnreadableMessage);
        return false;
    }
    // A bar that follows one left out keeps the key that ran into it.
    CSystemManager& source = part.GetSystemManager();
    CScoreDocModel& document = FragmentDocument();
    CEditTransaction direct(&document, nullptr, document.GetIdCounter());
    for (std::size_t index = 0; index < bars.size(); ++index) {
        const int bar = bars[index];
        // For bars 2, 3 and 7, bars 2 and 7 are treated, while 3 still follows its old neighbour.
        // Bar 0 has no earlier bar a key could run in from.
        if (bar == 0 || (index > 0 && bars[index - 1] == bar - 1))
            continue;
        // The key is looked up in the source, because the bar it ran in from was not written to
        // the fragment.
        const CSystem* original = source.GetSystem(bar);
        OwnRunningKeys(*grid.GetSystem(static_cast<int>(index)), direct, [original](int slot) {
            const CMeasure* measure = original->GetMeasure(slot);
            return measure ? measure->GetKeySignature() : nullptr;
        });
    }
    return true;
}

bool CScorePaster::CopyPartForConversion(CPart& part, bool trimSystems, int fromStaff)
{
    // TrimFragment reads a negative staff as the sign of an ordinary copy, so the index is raised
    // to 0 to stay in conversion mode. The marks are used as the caller left them; the selection
    // is not evaluated here.
    fromStaff = std::max(fromStaff, 0);
    ScoreObjectList objects;
    if (!trimSystems) {
        if (!BuildFragment(part, objects))
            return false;
        return TrimFragment(CollectMarks(part, false), false, false, fromStaff);
    }
    // Only the marked bars are written and read: what the whole part's trim
    // would leave, at a cost that does not grow with the part.
    CSystemManager& source = part.GetSystemManager();
    std::vector<int> bars;
    for (int index = 0; index < source.GetSystemCount(); ++index)
        if (const CSystem* system = source.GetSystem(index); system && system->IsMarked())
            bars.push_back(index);
    if (bars.empty()) {
        // Having no marked bar is a plain false without a message, so the text of an earlier
        // failure is removed.
        m_lastError.clear();
        ClearFragment();
        return false;
    }
    if (!BuildWindowFragment(part, bars))
        return false;
    return TrimFragment(CollectWindowMarks(source, bars), false, false, fromStaff);
}

// Cuts the fragment down in a fixed order: spans, outer measures, bars, staves, then single
// unmarked objects. Answers false with the fragment cleared when nothing usable is left. A
// fromStaff of 0 or more keeps just that staff; a negative one means an ordinary copy, where
// trimStaves decides about unmarked staves.
bool CScorePaster::TrimFragment(const std::unordered_set<int32_t>& marked, bool trimSystems, bool trimStaves,
                                int fromStaff)
{
    CScoreDocModel& document = FragmentDocument();
    CEditTransaction direct(&document, nullptr, document.GetIdCounter());
    CSystemManager& grid = m_fragmentPart->GetSystemManager();

    // Spans first: a dropped bar must not take a kept symbol's marker with it.
    RemoveUnmarkedSpans(grid, marked, &direct);

    if (fromStaff < 0) {
        // Staves give up the content of their measures before the first and
        // after the last one that holds a column.
        for (int index = 0; index < grid.GetStaffCount(); ++index) {
            CStaff* staff = grid.GetStaff(index);
            const std::vector<CMeasure*> measures = staff->Measures();
            // With columns in slots 2 and 4 of six, slots 0, 1 and 5 are emptied and slot 3 stays,
            // although it has no column. A staff without columns leaves first at -1, so all its
            // slots are emptied.
            int first = -1;
            int last = -1;
            for (int slot = 0; slot < static_cast<int>(measures.size()); ++slot)
                if (measures[slot] && measures[slot]->CountVerticalEvents() > 0) {
                    if (first < 0)
                        first = slot;
                    last = slot;
                }
            for (int slot = 0; slot < static_cast<int>(measures.size()); ++slot) {
                if (first >= 0 && slot >= first && slot <= last)
                    continue;
                // Leading and trailing measures: their chunks go, spanning markers with their symbols.
                if (CMeasure* measure = measures[slot])
                    for (CMeasureChunk* chunk : measure->GetChunks())
                        if (measure->ContainsChunk(chunk) && !chunk->IsVisitor()
                            && !dynamic_cast<CLongChunkEnd*>(chunk) && SpanMark(chunk->GetTag()) != span::kPieceMark)
                            chunk->DeleteUndoable(&direct, 0);
            }
        }
    }

    if (trimSystems) {
        const int count = grid.GetSystemCount();
        std::vector<char> drop(static_cast<std::size_t>(count), 0);
        for (int index = 0; index < count; ++index)
            drop[static_cast<std::size_t>(index)] = !Marked(marked, grid.GetSystem(index));
        for (int index = 1; index < count; ++index) {
            if (drop[static_cast<std::size_t>(index)] || !drop[static_cast<std::size_t>(index - 1)])
                continue;
            CSystem* system = grid.GetSystem(index);
            OwnRunningKeys(*system, direct, [system](int slot) {
                const CMeasure* measure = system->GetMeasure(slot);
                return measure ? measure->GetKeySignature() : nullptr;
            });
        }
        if (std::find(drop.begin(), drop.end(), 0) == drop.end()) {
            ClearFragment();
            return false;
        }
        grid.RemoveSystems(drop);
    }

    // Staves: without selected content (copy), or all but one (conversion).
    std::vector<CStaff*> unwanted;
    for (int index = 0; index < grid.GetStaffCount(); ++index) {
        CStaff* staff = grid.GetStaff(index);
        // In a conversion with fromStaff 1 and three staves, 0 and 2 are dropped whatever their
        // marks. In a copy without trimStaves none is.
        const bool drop = fromStaff >= 0 ? index != fromStaff : trimStaves && !Marked(marked, staff);
        if (drop)
            unwanted.push_back(staff);
    }
    // Tested before the first deletion, since a fragment must keep a staff. A fromStaff beyond the
    // last staff also ends here, because then no index matches it.
    if (static_cast<int>(unwanted.size()) >= grid.GetStaffCount()) {
        ClearFragment();
        return false;
    }
    for (CStaff* staff : unwanted)
        staff->DeleteUndoable(&direct);

    // Runs once the unwanted staves are gone, so only kept ones are searched. The signatures are
    // chained again afterwards, because key and clef chunks may have been among the objects
    // removed.
    RemoveUnmarked(grid, marked, &direct);
    grid.RechainSignatures();

    if (grid.GetStaffCount() < 1 || grid.GetSystemCount() < 1) {
        ClearFragment();
        return false;
    }
    // Renumbering has to be last: the marked set holds source ids, and no test against it would be
    // valid after this.
    ScoreObjectList remaining;
    m_fragmentPart->CollectObjects(remaining);
    AssignSequentialIds(*document.GetIdCounter(), remaining);
    return true;
}

// ------------------------------------------------------------ text styles

CScorePaster::StyleMerge CScorePaster::MergeTextStyles(CScore& target, CEditTransaction* transaction,
                                                       CPasteContext& context)
{
    StyleMerge merge;
    // The sizes before and after the merge bracket the styles it appended, which is the range
    // KeepUsedTextStyles later checks for use.
    merge.before = target.GetTextStyles().GetSize();
    m_styleMap.clear();
    m_usedStyles.clear();
    if (CScore* fragment = GetFragmentScore()) {
        std::vector<int> indexMap;
        fragment->MergeTextStylesUndoable(target, transaction, indexMap);
        for (std::size_t index = 0; index < indexMap.size(); ++index)
            m_styleMap[static_cast<int>(index)] = indexMap[index];
    }
    merge.after = target.GetTextStyles().GetSize();
    // The context and the associations receive pointers to the same two member maps. The maps
    // therefore have to stay in place while the paste runs, and a caller's context must not use
    // them after this object is gone. The next merge empties them.
    context.textStyleMap = &m_styleMap;
    context.usedTextStyles = &m_usedStyles;
    m_associations.SetTextStyleMaps(&m_styleMap, &m_usedStyles);
    return merge;
}

void CScorePaster::KeepUsedTextStyles(CScore& target, CEditTransaction* transaction, const StyleMerge& merge)
{
    const CETextStyleMgr& merged = target.GetTextStyles();
    // The upper end is limited to the present table size, so the loop cannot read past a table
    // that is shorter than it was after the merge.
    const int after = std::min(merge.after, merged.GetSize());
    CETextStyleMgr kept = merged;
    // Starts from the target's old styles and adds back only the new ones that were used. With 5
    // before and 8 after, and only 7 used, style 7 is placed at 5 if AddStyle appends it, and
    // renumber maps 7 to 5. Styles below 5 are kept whether used or not.
    kept.SetSize(merge.before);
    std::map<int, int> renumber;
    for (int index = merge.before; index < after; ++index) {
        if (!m_usedStyles.count(index))
            continue;
        const int placed = kept.AddStyle(merged.GetAt(index));
        if (placed != index)
            renumber[index] = placed;
    }
    // Text already pasted refers to the merged numbers, so it is moved to the new ones in every
    // part of the score.
    if (!renumber.empty())
        for (int p = 0; p < target.GetPartCount(); ++p)
            target.GetPart(p)->GetSystemManager().RemapTextStyles(transaction, renumber);
    // Nothing is recorded when the table would stay as it is, for instance when every merged style
    // was used in place.
    if (!(kept == merged)) {
        if (CEditTransaction::Records(transaction))
            transaction->Record(std::make_unique<COpScoreTextStylesChange>(target, kept));
        else
            target.SetTextStyles(kept);
    }
}

// ------------------------------------------------------------ pasting

bool CScorePaster::AskOptions()
{
    // Without a dialog provider the paste goes ahead with the options as they stand.
    if (!m_dialogs)
        return true;
    CPasteDialogValues values;
    values.beforeBarline = m_context.beforeBarline;
    values.insertNewBars = m_context.insertNewBars;
    values.replace = m_context.replace;
    values.showDialog = m_showDialog;
    const bool ok = m_dialogs->RunPasteDialog(values);
    // Choices take effect as they are made, so Cancel keeps them too.
    m_context.beforeBarline = values.beforeBarline;
    m_context.insertNewBars = values.insertNewBars;
    m_context.replace = values.replace;
    m_showDialog = values.showDialog;
    return ok;
}

void CScorePaster::PasteAtBarline(CSystemManager& target, int barIndex, CEditTransaction* transaction,
                                  bool forceReplace)
{
    CScore* score = target.GetScore();
    CScore* fragment = GetFragmentScore();
    if (!m_fragmentPart || !score || !transaction)
        return;
    m_associations.Clear();
    m_context.pasteHiddenMeasures = false;
    m_context.atBarline = true;
    // The forced options are set before the dialog is shown, so they are what it opens with and
    // the user can still change them. They stay in the context after this paste.
    if (forceReplace) {
        m_context.insertNewBars = false;
        m_context.replace = true;
    }
    if (m_showDialog) {
        const CScoreDocModel* document = score->GetDocument();
        const IPropertiesOwner* settings = document ? document->GetApplicationSettings() : nullptr;
        // The question is asked when m_showDialog is set and the preference is on; missing
        // settings count as on. Cancel returns before the transaction begins, so the score is
        // unchanged.
        if ((!settings || settings->GetPrefBool(kShowPasteDialogPreference)) && !AskOptions())
            return;
    }
    transaction->Begin(kPasteLabel);
    const CDestroyedObjectWatch watch(m_associations.LiveSet());

    // Instruments: the fragment's join a copy of the target's table.
    const CInstrumentTable original = score->GetInstrumentTable();
    const int instrumentsBefore = original.GetCount();
    CInstrumentTable merged = original;
    m_context.ResetInstrumentMap();
    if (fragment) {
        std::vector<int> indexMap;
        merged.MergeFrom(fragment->GetInstrumentTable(), indexMap);
        // Every slot gets a value: an instrument the fragment's map does not cover goes to 0, so
        // no slot keeps a number from an earlier paste.
        for (int index = 0; index < CPasteContext::kInstrumentSlots; ++index) {
            const int mapped = index < static_cast<int>(indexMap.size()) ? indexMap[static_cast<std::size_t>(index)] : 0;
            // An instrument the full table could not take counts as instrument 0.
            m_context.instrumentMap[static_cast<std::size_t>(index)] = CPasteContext::Slot(mapped);
        }
        // The merged table is recorded before the content is copied, because the instrument map
        // already points at its new numbers.
        if (!(merged == original))
            transaction->Record(std::make_unique<COpScoreVoicesChange>(*score, merged));
    }
    const int instrumentsAfter = merged.GetCount();

    const StyleMerge styles = MergeTextStyles(*score, transaction, m_context);
    // This clears the object and position links but not the style map pointers that
    // MergeTextStyles has just set, so the order of the two calls does no harm.
    m_associations.Clear();
    m_fragmentPart->CopyInto(target, barIndex, transaction, m_associations, &m_context);

    // Only the merged instruments a staff now uses stay, renumbered after the old ones.
    if (instrumentsAfter > instrumentsBefore) {
        // Staves of all parts are counted, and template numbers outside the merged table are
        // skipped.
        std::vector<char> used(static_cast<std::size_t>(instrumentsAfter), 0);
        for (int p = 0; p < score->GetPartCount(); ++p) {
            const CSystemManager& grid = score->GetPart(p)->GetSystemManager();
            for (int s = 0; s < grid.GetStaffCount(); ++s) {
                const int32_t number = grid.GetStaff(s)->GetTemplateNumber();
                if (number >= 0 && number < instrumentsAfter)
                    used[static_cast<std::size_t>(number)] = 1;
            }
        }
        CInstrumentTable kept = merged;
        std::vector<int32_t> renumber(static_cast<std::size_t>(instrumentsAfter));
        for (int index = 0; index < instrumentsAfter; ++index)
            renumber[static_cast<std::size_t>(index)] = index;
        // Used entries move down over unused ones. With 3 instruments before, 6 after and only 4
        // of the new ones used, entry 4 becomes 3, its id is rewritten to 3 and the count ends at
        // 4. Reading from merged while writing to kept means no entry is overwritten before it is
        // read.
        int next = instrumentsBefore;
        for (int index = instrumentsBefore; index < instrumentsAfter; ++index) {
            if (!used[static_cast<std::size_t>(index)])
                continue;
            kept.Entry(next) = merged.Entry(index);
            kept.Entry(next).id = static_cast<int16_t>(next);
            renumber[static_cast<std::size_t>(index)] = next++;
        }
        kept.SetCount(next);
        target.RemapStaffTemplates(transaction, renumber);
        if (!(kept == score->GetInstrumentTable()))
            transaction->Record(std::make_unique<COpScoreVoicesChange>(*score, kept));
    }
    KeepUsedTextStyles(*score, transaction, styles);
    transaction->End();
}

// Pastes at a position inside a measure, staff by staff downwards from the target. Unlike the
// barline paste it merges no instruments, since the material goes into staves the target already
// has.
void CScorePaster::PasteAtVerticalEvent(CMeasure* target, int32_t position, CEditTransaction* transaction,
                                        bool replace)
{
    CScore* score = target ? target->GetScore() : nullptr;
    if (!m_fragmentPart || !score || !transaction)
        return;
    m_associations.Clear();
    m_context.pasteHiddenMeasures = false;
    m_context.atBarline = false;
    m_context.replace = replace;
    transaction->Begin(kPasteLabel);
    const CDestroyedObjectWatch watch(m_associations.LiveSet());
    const StyleMerge styles = MergeTextStyles(*score, transaction, m_context);

    // The fragment's start: its first symbol that is no clef, marker, piece or meta event.
    const CSystemManager& fragment = m_fragmentPart->GetSystemManager();
    const auto isMaterial = [](const CMeasureChunk& chunk) {
        const char mark = SpanMark(chunk.GetTag());
        return chunk.GetTag() != CClefChunk::kTag && chunk.GetTag() != kMetaTag && mark != span::kBeginMark
               && mark != span::kEndMark && mark != span::kPieceMark && !chunk.IsVisitor();
    };
    // The search stops after the first bar with material but compares all its staves. If bar 0 has
    // only clefs and bar 1 has notes at 300 and 240 on two staves, firstBar is 1 and start is 240.
    int firstBar = -1;
    int64_t start = kMeasureWidthUnits;
    for (int bar = 0; bar < fragment.GetSystemCount() && firstBar < 0; ++bar) {
        const CSystem* system = fragment.GetSystem(bar);
        for (int slot = 0; system && slot < system->GetMeasureCount(); ++slot)
            if (const CMeasure* measure = system->GetMeasure(slot))
                for (const CMeasureChunk* chunk : measure->GetChunks())
                    if (isMaterial(*chunk) && (firstBar < 0 || chunk->GetXPosition() < start)) {
                        start = chunk->GetXPosition();
                        firstBar = bar;
                    }
    }
    if (firstBar < 0) {
        firstBar = 0;
        start = kMeasureWidthUnits;
    }
    // Leading bars without material count as distance, so a firstBar of 2 begins two bars after
    // the target. If the score ends before that, first becomes null and no staff is pasted.
    CMeasure* first = target;
    for (int skip = 0; skip < firstBar && first; ++skip)
        first = first->GetNextSystemMeasure();
    // One offset serves all staves and keeps them aligned: with position 600 and start 240 it is
    // 360, so a symbol at 300 goes to 660. It is negative when the paste position lies left of the
    // start.
    const int64_t offset = int64_t{position} - start;

    CMeasure* row = first;
    for (int index = 0; index < fragment.GetStaffCount() && row; ++index) {
        const CStaff* staff = fragment.GetStaff(index);
        const std::vector<CMeasure*>& measures = staff->Measures();
        if (replace) {
            // From the first symbol other than a clef to the last, bar widths counted.
            int64_t from = -1;
            // Both ends are measured from the start of firstBar, and a staff holding nothing but
            // clefs leaves from at -1 and clears nothing. A clef can still set the far end.
            int64_t to = -1;
            for (int bar = firstBar; bar < static_cast<int>(measures.size()); ++bar) {
                const CMeasure* measure = measures[static_cast<std::size_t>(bar)];
                const int64_t base = int64_t{bar - firstBar} * kMeasureWidthUnits;
                for (const CMeasureChunk* chunk : measure ? measure->GetChunks() : ChunkList{}) {
                    if (from < 0 && chunk->GetTag() != CClefChunk::kTag)
                        from = base + chunk->GetXPosition();
                    to = std::max<int64_t>(to, base + chunk->GetXPosition());
                }
            }
            if (from >= 0) {
                from += offset;
                to += offset;
                int64_t base = 0;
                // The range is cut at each bar. For a width W above 600, a range from 600 to W+460
                // clears 600 to W in the first bar and 0 to 460 in the second. A range that ends
                // below 0 clears nothing.
                for (CMeasure* measure = row; measure && base <= to; measure = measure->GetNextSystemMeasure()) {
                    const int64_t low = std::clamp<int64_t>(from - base, 0, kMeasureWidthUnits);
                    const int64_t high = std::clamp<int64_t>(to - base, 0, kMeasureWidthUnits);
                    if (low <= high)
                        ClearForPasteUndoable(*measure, transaction, static_cast<int32_t>(low),
                                              static_cast<int32_t>(high), true);
                    base += kMeasureWidthUnits;
                }
            }
        }
        CMeasure* into = row;
        const int32_t shift = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
        // Source and target bars advance together, and the loop ends with whichever runs out
        // first.
        for (int bar = firstBar; bar < static_cast<int>(measures.size()) && into; ++bar) {
            if (const CMeasure* measure = measures[static_cast<std::size_t>(bar)])
                measure->PasteInto(into, transaction, m_associations, &m_context, shift);
            into = into->GetNextSystemMeasure();
        }
        // Spans follow their staff's measures, so the links that pasting the measures put into
        // m_associations are there for finding the spans' ends.
        if (CStaff* targetStaff = row->GetStaff())
            staff->PasteSpansInto(*targetStaff, transaction, m_associations, shift);
        row = row->GetMeasureBelow(true);
    }
    KeepUsedTextStyles(*score, transaction, styles);
    transaction->End();
}

// Pastes only the fragment's first staff, with the caller's context instead of the member one. It
// neither begins nor ends the transaction, so grouping the changes is left to the caller.
void CScorePaster::PasteStaff(CStaff* target, CEditTransaction* transaction, CPasteContext& context, int barIndex)
{
    CSystemManager* manager = target ? target->GetSystemManager() : nullptr;
    CScore* score = manager ? manager->GetScore() : nullptr;
    if (!m_fragmentPart || !score || m_fragmentPart->GetSystemManager().GetStaffCount() < 1)
        return;
    const StyleMerge styles = MergeTextStyles(*score, transaction, context);
    m_associations.Clear();
    const CDestroyedObjectWatch watch(m_associations.LiveSet());
    m_fragmentPart->GetSystemManager().GetStaff(0)->PasteInto(target, transaction, m_associations, &context, barIndex,
                                                              0, false);
    KeepUsedTextStyles(*score, transaction, styles);
}

void CScorePaster::ExpandMultiRests()
{
    if (!m_fragmentPart)
        return;
    // Changes the fragment itself, not a target, so it takes effect for pastes made after it. The
    // transaction belongs to the fragment's document and draws new ids from that document's
    // counter.
    CScoreDocModel& document = FragmentDocument();
    CEditTransaction direct(&document, nullptr, document.GetIdCounter());
    direct.Begin(kPasteLabel);
    m_fragmentPart->ExpandMultiRestsUndoable(&direct);
    direct.End();
}
