// Edits of a whole staff: forwarded to every measure in slot order, or to
// every spanning symbol of the staff; clef and key rewrites; conversions
// between normal, percussion and tablature notation.

#include <algorithm>
#include <string>

#include "score/edit/EditTransaction.h"
#include "score/Measure.h"
#include "score/ProgressJob.h"
#include "score/Staff.h"
#include "score/symbols/Clef.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SpanLines.h"
#include "score/symbols/VerticalEvent.h"

namespace {

constexpr int32_t kInsertClefLabel = 44070;
constexpr int32_t kChangeControllerLabel = 44147;
// MIDI controller 10 is pan.
constexpr int32_t kPanController = 10;
constexpr int kHairpinCrescendo = 1;
// These two are the kinds that ChangeHairpinVelocityUndoable accepts.
constexpr int kHairpinDiminuendo = 2;
constexpr int kSixStrings = 6;
constexpr int32_t kSixStringTemplate = 9;
constexpr int32_t kOtherStringTemplate = 13;
// The string count is subtracted from this, so each further string lowers the line base by one:
// 0x8001 for four strings, 0x7FFF for six.
constexpr int32_t kTablatureLineBase = 0x8005;
constexpr int kMinStrings = 2;
// Goes with a count of 0 when ResetKeySignatureUndoable finds no signature to keep.
constexpr int kNoKeyKind = kSharpKind;
constexpr int kFollowTemplateProgram = 255;

// This tag is looked up among the chunks of a measure, whereas the tags below it select spanning
// symbols of the staff.
const Tag kOssiaPieceTag = MakeTag("oss~");
const Tag kHairpinTag = MakeTag("dyn-");
const Tag kCrescendoTag = MakeTag("cre-");
const Tag kSlurTag = MakeTag("slu-");
const Tag kTrillTag = MakeTag("tri-");
const Tag kAccelerandoTag = MakeTag("acc-");

// Runs the edit on every measure; true when any measure changed.
template <class Edit>
bool AnyMeasure(const std::vector<CMeasure*>& measures, Edit edit)
{
    // The loop does not stop at the first change. std::any_of would, and the measures after it
    // would then stay unedited.
    bool any = false;
    for (CMeasure* measure : measures)
        if (measure && edit(*measure))
            any = true;
    return any;
}

// Opens a labelled level of the transaction for the scope, when there is one.
class CActionScope {
public:
    // The destructor closes the level on every way out of the scope, early returns included.
    // Without a transaction both ends do nothing.
    CActionScope(CEditTransaction* transaction, int32_t label) : m_transaction(transaction)
    {
        if (m_transaction)
            m_transaction->Begin(label);
    }
    ~CActionScope()
    {
        if (m_transaction)
            m_transaction->End();
    }
    // A copy would end the same level a second time.
    CActionScope(const CActionScope&) = delete;
    CActionScope& operator=(const CActionScope&) = delete;

private:
    CEditTransaction* m_transaction;
};

// The slot range [first, last] clamped to the staff; empty when first > last.
std::pair<int, int> SlotRange(const CStaff& staff, int first, int last)
{
    // On a staff of 8 measures, -2 to 20 becomes 0 to 7. A staff without measures gives 0 to -1,
    // so loops over the range do not run.
    return {std::max(first, 0), std::min(last, staff.GetMeasureCount() - 1)};
}

int32_t NewChunkId(CEditTransaction* transaction, const CStaff& staff)
{
    // A transaction hands out its own ids. Without one the staff's counter is raised first and
    // then used, so 41 gives 42; without a counter the id is 0.
    if (transaction)
        return transaction->NewObjectId();
    int32_t* counter = staff.GetIdCounter();
    return counter ? ++*counter : 0;
}

// The measure's own clef at x 0, or its first clef chunk.
CClefChunk* FirstOwnClef(const CMeasure& measure)
{
    // The cast relies on the tag that was searched for. The clef found need not be at x 0, so a
    // caller that cares about the position has to check it.
    return static_cast<CClefChunk*>(measure.FindFirstChunk(CClefChunk::kTag));
}

} // namespace

// ------------------------------------------------------------ forwarding to every measure

void CStaff::SetSpacingUndoable(CEditTransaction* transaction, int32_t above, int32_t below, int32_t lineSpacing)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetSpacingUndoable(transaction, above, below, lineSpacing);
}

// Writes directly and records nothing for undo, like the two setters after it. SetSpacingUndoable
// is the recorded way to set the same three values.
void CStaff::SetParam0(int32_t value)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetParam(CMeasure::kSpaceAbove, value);
}

void CStaff::SetParam1(int32_t value)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetParam(CMeasure::kSpaceBelow, value);
}

void CStaff::SetParam2(int32_t value)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetParam(CMeasure::kLineSpacing, value);
}

void CStaff::SetParam2Undoable(CEditTransaction* transaction, int32_t value, int first, int last)
{
    // Both ends belong to the range, and slots without a measure are passed over.
    const auto [from, to] = SlotRange(*this, first, last);
    for (int slot = from; slot <= to; ++slot)
        if (CMeasure* measure = GetMeasure(slot))
            measure->SetParamUndoable(transaction, CMeasure::kLineSpacing, value);
}

void CStaff::SetParams456Undoable(CEditTransaction* transaction, int first, int last, int32_t lineCount,
                                  int32_t lineBase, int32_t hiddenLines)
{
    const auto [from, to] = SlotRange(*this, first, last);
    for (int slot = from; slot <= to; ++slot)
        if (CMeasure* measure = GetMeasure(slot)) {
            // The three values describe one line layout, so they are set together on each measure.
            measure->SetParamUndoable(transaction, CMeasure::kLineCount, lineCount);
            measure->SetParamUndoable(transaction, CMeasure::kLineBase, lineBase);
            measure->SetParamUndoable(transaction, CMeasure::kHiddenLineMask, hiddenLines);
        }
}

void CStaff::ShowMeasuresUndoable(CEditTransaction* transaction, int first, int last, bool addRest)
{
    const auto [from, to] = SlotRange(*this, first, last);
    for (int slot = from; slot <= to; ++slot) {
        CMeasure* measure = GetMeasure(slot);
        // A measure already shown is left out altogether, so it does not receive a rest even when
        // addRest is set.
        if (!measure || measure->IsShown())
            continue;
        measure->SetVisibleUndoable(transaction, true);
        if (addRest)
            measure->InsertMeasureRest(transaction);
    }
}

void CStaff::ShowAllMeasuresUndoable(CEditTransaction* transaction)
{
    // Adds no rests, unlike ShowMeasuresUndoable, and also calls the setter on measures that are
    // already visible.
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetVisibleUndoable(transaction, true);
}

void CStaff::HideAllMeasuresUndoable(CEditTransaction* transaction)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetVisibleUndoable(transaction, false);
}

void CStaff::CopySpacingToLeadingHiddenUndoable(CEditTransaction* transaction)
{
    const CMeasure* model = GetFirstVisibleMeasure();
    // A line spacing of -1 is taken to mean that there is no spacing to pass on.
    if (!model || model->GetLineSpacing() == -1)
        return;
    for (CMeasure* measure : m_measures) {
        // The walk ends at the model, so hidden measures further on keep their own spacing.
        if (measure == model)
            break;
        if (measure && !measure->IsShown())
            measure->SetSpacingUndoable(transaction, model->GetSpaceAbove(), model->GetSpaceBelow(),
                                        model->GetLineSpacing());
    }
}

void CStaff::RecomputeDurations()
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->RecomputeDurations(false);
}

void CStaff::UpdateContexts()
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->UpdateClefAndKeyContext();
}

bool CStaff::HasVoice(int voice) const
{
    return std::any_of(m_measures.begin(), m_measures.end(),
                       [voice](const CMeasure* measure) { return measure && measure->HasVoice(voice); });
}

bool CStaff::AllMeasuresEmpty() const
{
    // Null slots count as empty, and so does a staff with no measures. The any_of queries around
    // this one return false in that case.
    return std::all_of(m_measures.begin(), m_measures.end(),
                       [](const CMeasure* measure) { return !measure || measure->IsEmpty(); });
}

bool CStaff::HasVisibleMeasure() const
{
    return std::any_of(m_measures.begin(), m_measures.end(),
                       [](const CMeasure* measure) { return measure && measure->IsShown(); });
}

bool CStaff::HasLaidOutMeasure() const
{
    return std::any_of(m_measures.begin(), m_measures.end(),
                       [](const CMeasure* measure) { return measure && measure->IsLaidOut(); });
}

void CStaff::DeleteVoiceUndoable(CEditTransaction* transaction, CMeasure* first, CMeasure* last, int voice)
{
    // A null bound means the staff's own start or end, and the last measure is included.
    const int from = first ? FindMeasureIndex(first) : 0;
    const int to = last ? FindMeasureIndex(last) : GetMeasureCount() - 1;
    // A bound that is not on this staff gives a negative index and nothing is deleted. A staff
    // without measures ends here too, as its last slot is -1.
    if (from < 0 || to < 0)
        return;
    for (int slot = from; slot <= to; ++slot)
        if (CMeasure* measure = GetMeasure(slot))
            measure->DeleteVoiceUndoable(transaction, voice);
}

bool CStaff::DeleteTempoMarksUndoable(CEditTransaction* transaction)
{
    return AnyMeasure(m_measures, [&](CMeasure& measure) { return measure.DeleteTempoMarksUndoable(transaction); });
}

void CStaff::FixOuterMarkersUndoable(CEditTransaction* transaction)
{
    // Both passes share one list, so the trailing pass sees what the leading pass left in it.
    RemovalList skip;
    // Slots are read afresh: a fix may not remove measures, but keep the walk plain.
    for (int slot = 0; slot < GetMeasureCount(); ++slot) {
        CMeasure* measure = GetMeasure(slot);
        if (!measure)
            continue;
        measure->FixLeadingMarkersUndoable(transaction, &skip);
        // Tested after the fix, so the first measure with a column is still handled. If columns
        // stand in slots 2 to 7 of ten, this pass fixes 0, 1 and 2, and the one below 9, 8 and 7.
        if (measure->HasChunkWithTag(CVerticalEventChunk::kTag))
            break;
    }
    for (int slot = GetMeasureCount() - 1; slot >= 0; --slot) {
        CMeasure* measure = GetMeasure(slot);
        if (!measure)
            continue;
        measure->FixTrailingMarkersUndoable(transaction, &skip);
        if (measure->HasChunkWithTag(CVerticalEventChunk::kTag))
            break;
    }
}

// ------------------------------------------------------------ velocities, tempo, controllers

bool CStaff::SmoothVelocitiesUndoable(CEditTransaction* transaction, double factor)
{
    // The result says whether any measure changed; AnyMeasure still runs the edit on all of them.
    return AnyMeasure(m_measures, [&](CMeasure& measure) { return measure.SmoothVelocitiesUndoable(transaction, factor); });
}

bool CStaff::ResetVelocitiesUndoable(CEditTransaction* transaction)
{
    return AnyMeasure(m_measures, [&](CMeasure& measure) { return measure.SetDefaultVelocityUndoable(transaction); });
}

bool CStaff::SmoothTempoMarksUndoable(CEditTransaction* transaction, double factor)
{
    return AnyMeasure(m_measures, [&](CMeasure& measure) { return measure.SmoothTempoMarksUndoable(transaction, factor); });
}

void CStaff::SetDynamicsVelocityUndoable(CEditTransaction* transaction, int velocity, int kind)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetDynamicsVolumeUndoable(transaction, velocity, kind);
}

void CStaff::SetTempoSymbolValueUndoable(CEditTransaction* transaction, int32_t value, int kind)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetTempoUndoable(transaction, value, kind);
}

void CStaff::SetArpeggioValueUndoable(CEditTransaction* transaction, int value)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->SetArpeggioPropertyUndoable(transaction, value);
}

void CStaff::SetPanUndoable(CEditTransaction* transaction, int pan)
{
    CActionScope action(transaction, kChangeControllerLabel);
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    // Each voice gets a controller event of its own in the first measure, with the voice number as
    // channel and a fresh id.
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        CMidiChunkRecord record;
        record.tag = CControlEvChunk::kTag;
        record.channel = voice;
        record.valueB = kPanController;
        // Seven bits are kept and scaled by 128: 64 becomes 8192 and 127 becomes 16256. Larger
        // input wraps, so 200 is treated as 72 and becomes 9216.
        record.valueC = (pan & 0x7F) * 128;
        InsertMidiChunkUndoable(transaction, first, NewChunkId(transaction, *this), record);
    }
}

// ------------------------------------------------------------ spanning symbols


void CStaff::ChangeHairpinVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    // Any other kind is turned away before the symbols are searched.
    if (kind != kHairpinCrescendo && kind != kHairpinDiminuendo)
        return;
    for (CLongChunkData* data : GetLongChunkDataOfTag(kHairpinTag))
        if (auto* hairpin = dynamic_cast<CDynamicsChunkData*>(data); hairpin && hairpin->GetKind() == kind)
            hairpin->ChangeVelocityUndoable(transaction, begin, end);
}

void CStaff::ChangeCrescendoVelocityUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    // The kind is not checked beforehand here; a value that no line has simply changes nothing.
    for (CLongChunkData* data : GetLongChunkDataOfTag(kCrescendoTag))
        if (auto* line = dynamic_cast<CDynamicsChunkData*>(data); line && line->GetKind() == kind)
            line->ChangeVelocityUndoable(transaction, begin, end);
}

void CStaff::ChangeSlurExtendUndoable(CEditTransaction* transaction, int value, bool enabled)
{
    // The cast yields null for data of another class, which is then skipped. The trill and
    // accelerando edits below filter in the same way.
    for (CLongChunkData* data : GetLongChunkDataOfTag(kSlurTag))
        if (auto* slur = dynamic_cast<CSlurChunkData*>(data))
            slur->ChangeExtendUndoable(transaction, value, enabled);
}

void CStaff::ChangeTrillValueUndoable(CEditTransaction* transaction, int32_t value)
{
    for (CLongChunkData* data : GetLongChunkDataOfTag(kTrillTag))
        if (auto* trill = dynamic_cast<CTrillChunkData*>(data))
            trill->ChangeValueUndoable(transaction, value);
}

void CStaff::ChangeAccelerandoUndoable(CEditTransaction* transaction, int32_t begin, int32_t end, int kind)
{
    for (CLongChunkData* data : GetLongChunkDataOfTag(kAccelerandoTag))
        if (auto* line = dynamic_cast<CAccelerandoChunkData*>(data); line && line->GetKind() == kind)
            line->ChangeBeginEndUndoable(transaction, begin, end);
}

// ------------------------------------------------------------ clefs and key signatures

void CStaff::RemoveRedundantClefsUndoable(CEditTransaction* transaction)
{
    // The earlier state is remembered so that chaining is resumed only if it was on. A caller that
    // had already suspended it finds it still suspended.
    const bool chaining = m_clefChaining;
    SuspendClefChaining();
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->RemoveRedundantClefsUndoable(transaction);
    if (chaining)
        ResumeClefChaining();
}

void CStaff::DeleteAllClefsUndoable(CEditTransaction* transaction)
{
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->DeleteChunksOfTagUndoable(transaction, CClefChunk::kTag, false);
}

void CStaff::DeleteAllKeySignaturesUndoable(CEditTransaction* transaction)
{
    // Ownership is tested before the signature is fetched, so a measure that does not own one is
    // left alone.
    for (CMeasure* measure : m_measures)
        if (measure && measure->OwnsKeySignature())
            measure->GetKeySignature()->DeleteUndoable(transaction, 0);
}

void CStaff::ResetKeySignatureUndoable(CEditTransaction* transaction)
{
    int count = 0;
    int kind = kNoKeyKind;
    bool showChange = false;
    // The values are copied out here because the deletion below may remove the very signature they
    // come from. Without a visible measure or a signature there, the new one has count 0 and shows
    // no change.
    if (const CMeasure* visible = GetFirstVisibleMeasure(); visible && visible->GetKeySignature()) {
        count = visible->GetKeySignature()->GetCount();
        kind = visible->GetKeySignature()->GetKind();
        showChange = visible->GetKeySignature()->GetShowChange();
    }
    DeleteAllKeySignaturesUndoable(transaction);
    CMeasure* first = GetMeasure(0);
    if (!first)
        return;
    if (CKeySignatureChunk* key = InsertKeySignatureUndoable(transaction, NewChunkId(transaction, *this), first))
        key->ChangeUndoable(transaction, count, kind, showChange);
    // The old signatures are gone and a new one stands in slot 0, so the chain through the
    // measures has to be built again.
    ChainKeySignatures();
}

void CStaff::ResetClefUndoable(CEditTransaction* transaction, const std::vector<const CSystem*>* lineStarts)
{
    int kind = kClefTreble;
    // The kind is read while the old clefs still exist; treble is used when no visible measure has
    // a start clef.
    if (const CMeasure* visible = GetFirstVisibleMeasure(); visible && visible->GetStartClef())
        kind = visible->GetStartClef()->GetKind();
    // Without a list of line starts every clef goes, and a single opening clef replaces them.
    if (!lineStarts) {
        DeleteAllClefsUndoable(transaction);
        InsertOpeningClefUndoable(transaction, kind);
        RecomputeClefs();
        return;
    }
    // A change at a line break also stands, as a courtesy clef, at the end of the line before.
    const bool chaining = m_clefChaining;
    // Chaining stays off through the deletions and the insertion, and is restored before the clefs
    // are recomputed once at the end.
    SuspendClefChaining();
    // The binary search needs lineStarts sorted by pointer value; in an unsorted list systems
    // could be missed. Measures of systems that are not listed keep their clefs.
    for (CMeasure* measure : m_measures)
        if (measure && std::binary_search(lineStarts->begin(), lineStarts->end(), measure->GetSystem()))
            measure->DeleteChunksUndoable(transaction, CClefChunk::kTag, 0, 0, false, true);
    InsertOpeningClefUndoable(transaction, kind);
    if (chaining)
        ResumeClefChaining();
    RecomputeClefs();
}

void CStaff::RemoveDuplicateKeySignaturesUndoable(CEditTransaction* transaction)
{
    // Holds the last signature that was kept. For counts 2, 2, 3, 2 of one kind the second is
    // deleted, and the last stays because it differs from the 3 before it.
    const CKeySignatureChunk* previous = nullptr;
    for (CMeasure* measure : m_measures) {
        if (!measure || !measure->OwnsKeySignature())
            continue;
        CKeySignatureChunk* key = measure->GetKeySignature();
        if (previous && previous->GetCount() == key->GetCount() && previous->GetKind() == key->GetKind()) {
            key->DeleteUndoable(transaction, 0);
            // Skipping the assignment below keeps previous from pointing at a signature that has
            // just been deleted.
            continue;
        }
        previous = key;
    }
    ChainKeySignatures();
}

void CStaff::HoistStartSignaturesUndoable(CEditTransaction* transaction)
{
    CMeasure* first = GetMeasure(0);
    // Works only for a staff whose first measure is hidden; a visible one already carries its own
    // start.
    if (!first || first->IsShown())
        return;
    CActionScope action(transaction, 0);
    // The measures after the first, up to and including the first visible one.
    std::vector<CMeasure*> following;
    // With slots 0 to 2 hidden and 3 visible, this collects 1, 2 and 3. A null slot ends the
    // collection early.
    for (int slot = 1; slot < GetMeasureCount(); ++slot) {
        CMeasure* measure = GetMeasure(slot);
        if (!measure)
            break;
        following.push_back(measure);
        if (measure->IsShown())
            break;
    }
    // A clef that the first measure already has is not replaced.
    if (!first->GetOwnStartClef() && !FirstOwnClef(*first)) {
        for (CMeasure* measure : following) {
            CClefChunk* clef = FirstOwnClef(*measure);
            if (!clef)
                continue;
            // The first clef met decides. If it stands later than x 0 it is a change within its
            // measure, so it stays there, and no later clef is tried.
            if (clef->GetXPosition() == 0)
                clef->ChangeMeasureAndMoveUndoable(transaction, first, 0);
            break;
        }
    }
    if (!first->GetKeySignature()) {
        // There is no break as there is for clefs: each signature found is written to the first
        // measure and removed from its own. With count 2 in slot 1 and count 4 in slot 3, the
        // first measure ends with 4.
        for (CMeasure* measure : following) {
            if (!measure->OwnsKeySignature())
                continue;
            CKeySignatureChunk* source = measure->GetKeySignature();
            const int count = source->GetCount();
            const int kind = source->GetKind();
            const bool showChange = source->GetShowChange();
            // The signature inserted for the first source is used again for later ones, so the
            // first measure does not collect several.
            CKeySignatureChunk* key = first->OwnsKeySignature()
                                          ? first->GetKeySignature()
                                          : InsertKeySignatureUndoable(transaction, NewChunkId(transaction, *this), first);
            if (key)
                key->ChangeUndoable(transaction, count, kind, showChange);
            source->DeleteUndoable(transaction, 0);
        }
    }
    RecomputeClefs();
    ChainKeySignatures();
}

// ------------------------------------------------------------ notation conversions

CClefChunk* CStaff::InsertOpeningClefUndoable(CEditTransaction* transaction, int kind)
{
    // Returns null when there is no first measure or the insertion fails. The clefs are not
    // recomputed here; each caller does that once its other clef edits are done.
    CMeasure* first = GetMeasure(0);
    CClefChunk* clef = first ? InsertClefUndoable(transaction, first, 0, NewChunkId(transaction, *this)) : nullptr;
    if (clef)
        clef->ChangeKindUndoable(transaction, kind);
    return clef;
}

void CStaff::ConvertMeasureStemsUndoable(CEditTransaction* transaction, IProgressJob* progress)
{
    for (CMeasure* measure : m_measures) {
        if (measure) {
            // The conversion may leave chunks that are no longer valid, so the cleanup of a
            // measure follows it directly.
            measure->ConvertStemsForTablature(transaction);
            measure->DeleteInvalidChunksUndoable(transaction);
        }
        // Null slots step as well, because the callers size their progress range by the number of
        // slots.
        if (progress)
            progress->Step();
    }
}

void CStaff::ConvertToNormalUndoable(CEditTransaction* transaction, IProgressJob* progress)
{
    CActionScope action(transaction, kInsertClefLabel);
    const CMeasure* firstMeasure = GetMeasure(0);
    // Has to be read before the loop below, which overwrites the line count. Fewer than six
    // strings lead to a bass clef, anything else to a treble clef.
    const bool fewStrings = IsTablatureStaff() && firstMeasure && firstMeasure->GetLineCount() < kSixStrings;
    // One step for the layout and clefs, and one per measure slot for the stems.
    if (progress)
        progress->BeginSubRange(GetMeasureCount() + 1);
    for (CMeasure* measure : m_measures) {
        if (!measure)
            continue;
        const int32_t lines = measure->GetLineCount();
        // Keeps the height of the staff by sharing it over 4 gaps: six lines at spacing 60 become
        // 60 * 5 / 4 = 75. The product is formed in 64 bits so that it cannot overflow, and the
        // division drops fractions. With two lines or fewer the spacing stays.
        if (lines > 2)
            measure->SetParamUndoable(transaction, CMeasure::kLineSpacing,
                                      static_cast<int32_t>(int64_t{measure->GetLineSpacing()} * (lines - 1) / 4));
        measure->SetParamUndoable(transaction, CMeasure::kLineCount, CMeasure::kDefaultLineCount);
        measure->SetParamUndoable(transaction, CMeasure::kLineBase, CMeasure::kBottomLineStep);
    }
    DeleteAllClefsUndoable(transaction);
    InsertOpeningClefUndoable(transaction, fewStrings ? kClefBass : kClefTreble);
    RecomputeClefs();
    if (progress)
        progress->Step();
    ConvertMeasureStemsUndoable(transaction, progress);
    if (progress)
        progress->EndSubRange();
}

void CStaff::ConvertToPercussionUndoable(CEditTransaction* transaction, IProgressJob* progress)
{
    // Leaves before the scope opens, so no empty level is added for a staff that is already
    // converted.
    if (IsPercussionStaff())
        return;
    CActionScope action(transaction, kInsertClefLabel);
    // Tablature is first turned into normal notation, in a nested level of this action, so its
    // line layout and stems are converted too. The clef inserted on the way is deleted again just
    // below.
    if (IsTablatureStaff())
        ConvertToNormalUndoable(transaction, progress);
    DeleteAllClefsUndoable(transaction);
    DeleteAllKeySignaturesUndoable(transaction);
    InsertOpeningClefUndoable(transaction, kClefPercussion);
    RecomputeClefs();
    ChainKeySignatures();
}

bool CStaff::ConvertToTablatureUndoable(CEditTransaction* transaction, int strings, const int* tunings, bool force,
                                        IProgressJob* progress)
{
    // The line spacing is shared out over strings - 1 gaps.
    if (strings < kMinStrings)
        return false;
    CActionScope action(transaction, kInsertClefLabel);
    // With force, a tablature staff is taken back to normal first and then set up anew. Without
    // it, the lines it has are rescaled directly to the new string count.
    if (IsPercussionStaff() || (force && IsTablatureStaff()))
        ConvertToNormalUndoable(transaction, progress);
    RefreshVoiceChunks();
    if (progress)
        progress->BeginSubRange(GetMeasureCount() + 1);
    for (CMeasure* measure : m_measures) {
        if (!measure)
            continue;
        const int32_t lines = measure->GetLineCount();
        // Must run before the line count is replaced, as it needs the old one. Five lines at
        // spacing 75 give 75 * 4 / 5 = 60 for six strings and 75 * 4 / 3 = 100 for four. Fractions
        // are dropped, so 72 gives 57 for six strings.
        measure->SetParamUndoable(transaction, CMeasure::kLineSpacing,
                                  static_cast<int32_t>(int64_t{measure->GetLineSpacing()} * (lines - 1) / (strings - 1)));
        measure->SetParamUndoable(transaction, CMeasure::kLineCount, strings);
        measure->SetParamUndoable(transaction, CMeasure::kLineBase, kTablatureLineBase - strings);
    }
    DeleteAllClefsUndoable(transaction);
    DeleteAllKeySignaturesUndoable(transaction);
    // Null tunings leave the strings of the new clef as they are; otherwise the array must hold at
    // least as many entries as there are strings.
    if (CClefChunk* clef = InsertOpeningClefUndoable(transaction, kClefTablature); clef && tunings)
        for (int string = strings - 1; string >= 0; --string)
            clef->SetStringTuningUndoable(transaction, string, tunings[string]);
    RecomputeClefs();
    ChainKeySignatures();
    if (progress)
        progress->Step();
    // The stems are converted once the new line layout, the tablature clef and its tunings are in
    // place.
    ConvertMeasureStemsUndoable(transaction, progress);
    SetNameAndAbbreviationUndoable(transaction, std::string(), std::string());
    for (int voice = 0; voice < kVoiceCount; ++voice)
        SetVoiceInstrumentUndoable(transaction, voice, kFollowTemplateProgram);
    // Six strings have a template of their own and every other count shares one. It is applied
    // after all voices have been set to kFollowTemplateProgram.
    ApplyTemplateUndoable(transaction, strings == kSixStrings ? kSixStringTemplate : kOtherStringTemplate);
    // The symbols and durations are brought up to date last, after all the edits that can affect
    // them.
    UpdateLongChunkData();
    RefreshLongChunkData();
    RecomputeDurations();
    if (progress)
        progress->EndSubRange();
    return true;
}

// ------------------------------------------------------------ ossia staves

bool CStaff::UpdateOssiaVisibilityUndoable(CEditTransaction* transaction)
{
    // A staff that is not an ossia needs no marks to stay visible, so it reports true without
    // being changed.
    if (!IsOssia())
        return true;
    bool marked = false;
    for (CMeasure* measure : m_measures) {
        if (!measure)
            continue;
        if (measure->HasChunkWithTag(kOssiaPieceTag)) {
            marked = true;
            if (!measure->IsShown())
                measure->SetVisibleUndoable(transaction, true);
        } else if (measure->IsShown()) {
            // A shown measure without a piece is emptied before it is hidden, but keeps its clefs.
            // One that is already hidden is not touched.
            measure->DeleteChunksExceptUndoable(transaction, {CClefChunk::kTag});
            measure->SetVisibleUndoable(transaction, false);
        }
    }
    // False means that no measure carries a piece, so the whole ossia is now hidden.
    return marked;
}

void CStaff::ClearWithOssiaUndoable(CEditTransaction* transaction)
{
    // An ossia does not look for further ossias, so the recursion ends after one level.
    if (!IsOssia()) {
        // The index runs until the lookup returns null. Clearing an ossia empties it but does not
        // remove the staff, so the next index still finds the next one.
        for (int n = 0; CStaff* ossia = GetOssiaAbove(n); ++n)
            ossia->ClearWithOssiaUndoable(transaction);
        for (int n = 0; CStaff* ossia = GetOssiaBelow(n); ++n)
            ossia->ClearWithOssiaUndoable(transaction);
    }
    // Spanning symbols go first, while the measures they reach across still have their content.
    DeleteLongChunkDataUndoable(transaction);
    for (CMeasure* measure : m_measures)
        if (measure)
            measure->ClearUndoable(transaction, true);
}
