// Copying bars and measures into another part, pasting their symbols, and
// collecting a selection for the clipboard.

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/PasteContext.h"
#include "score/SelectionCollector.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"
#include "score/symbols/Arpeggio.h"
#include "score/symbols/Barline.h"
#include "score/symbols/Clef.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/MidiChunks.h"
#include "score/symbols/Note.h"
#include "score/symbols/PlacedMarks.h"
#include "score/symbols/Stem.h"
#include "score/symbols/TextChunk.h"
#include "score/symbols/TimeSignature.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Moves (measure, x) on over whole measure widths past the right edge; a
// null measure when the staff ends first.
CMeasure* CarryForward(CMeasure* measure, int64_t& x)
{
    // Nothing lands before a measure's left edge.
    x = std::max<int64_t>(x, 0);
    // The right edge itself still belongs to the measure: x equal to the width stays, while the
    // width plus 5 becomes 5 in the next measure.
    while (measure && x > kMeasureWidthUnits) {
        measure = measure->GetNextSystemMeasure();
        x -= kMeasureWidthUnits;
    }
    return measure;
}

int32_t ToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsSpanningPart(const CMeasureChunk& chunk)
{
    // A span's parts are known either by class or by the mark in their tag, so both are asked.
    if (dynamic_cast<const CLongChunkEnd*>(&chunk) || dynamic_cast<const CLongChunk*>(&chunk))
        return true;
    const char mark = SpanMark(chunk.GetTag());
    return mark == span::kPieceMark || mark == span::kBeginMark || mark == span::kEndMark || mark == span::kStepMark;
}

// One chunk of a measure into the target at offset; every kind by its own paste.
void PasteChunk(const CMeasureChunk& chunk, CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                const CPasteContext* context, int32_t offset)
{
    // Span parts are left out because CStaff::PasteSpansInto copies spans whole from the staff's
    // own span data; copying them here too would double them.
    if (chunk.IsVisitor() || IsSpanningPart(chunk))
        return;
    // Columns and clefs carry themselves over the right edge, so they get the original target and
    // the raw offset. Carrying here first would move them twice.
    if (const auto* column = dynamic_cast<const CVerticalEventChunk*>(&chunk)) {
        column->PasteInto(target, transaction, map, context, offset);
        return;
    }
    if (const auto* clef = dynamic_cast<const CClefChunk*>(&chunk)) {
        clef->PasteInto(target, transaction, map, context, offset);
        return;
    }
    if (const auto* midi = dynamic_cast<const CMidiChunk*>(&chunk)) {
        midi->CloneIntoMeasureUndoable(target, transaction, offset, &map);
        return;
    }
    // Placed symbols keep their x inside the measure they land in.
    int64_t x = int64_t{chunk.GetXPosition()} + offset;
    CMeasure* measure = CarryForward(target, x);
    if (!measure)
        return;
    // The clone calls take a shift from the chunk's own x, not a position, and it turns negative
    // once a measure is crossed. If the width were 1000, x 900 with offset 200 would land at 100
    // in the next measure, a shift of -800.
    const int32_t shift = ToInt32(x - chunk.GetXPosition());
    if (const auto* mark = dynamic_cast<const CSimpleMeasureChunk*>(&chunk))
        mark->CloneIntoMeasureUndoable(measure, transaction, &map, shift);
    else if (const auto* text = dynamic_cast<const CTextChunk*>(&chunk))
        text->CloneIntoMeasureUndoable(measure, transaction, &map, shift);
    else if (const auto* chord = dynamic_cast<const CGuitarChordChunk*>(&chunk))
        chord->CloneIntoMeasureUndoable(measure, transaction, &map, shift);
}

// Tells whether a stem has a tie on either side of one of its heads; members that are not stems,
// such as rests, answer false.
bool HasTiedHead(const CDurationChunk& member)
{
    const auto* stem = dynamic_cast<const CStemChunk*>(&member);
    if (!stem)
        return false;
    for (const auto& head : stem->GetHeads())
        if (head->GetTieIn() || head->GetTieOut())
            return true;
    return false;
}

} // namespace

// Deletes the chunks between from and to, both ends included, to make room for a paste. Span
// markers and pieces stay, since they belong to spans that may reach beyond this measure.
void ClearForPasteUndoable(CMeasure& measure, CEditTransaction* transaction, int32_t from, int32_t to,
                           bool keepClefs)
{
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        // Membership is asked afresh for each chunk, so that one taken out by an earlier deletion
        // in this loop is passed over.
        if (!measure.ContainsChunk(chunk) || chunk->IsVisitor())
            continue;
        if (chunk->IsSpanningMarker() || chunk->IsSpanningPiece() || (keepClefs && chunk->GetTag() == CClefChunk::kTag))
            continue;
        if (chunk->GetXPosition() >= from && chunk->GetXPosition() <= to)
            chunk->DeleteUndoable(transaction, 0);
    }
}

// ------------------------------------------------------------ symbols

CVerticalEventChunk* CVerticalEventChunk::PasteInto(CMeasure* target, CEditTransaction* transaction,
                                                    ISpanMeasureMap& map, const CPasteContext* context,
                                                    int32_t offset) const
{
    int64_t x = int64_t{GetXPosition()} + offset;
    CMeasure* measure = CarryForward(target, x);
    if (!measure || !transaction)
        return nullptr;
    // Looked up before the insertion; afterwards the new column itself would be the nearest one.
    CVerticalEventChunk* nearest = measure->FindNearestVerticalEvent(static_cast<int32_t>(x), 0);
    CVerticalEventChunk* column = InsertVerticalEventUndoable(transaction, measure, static_cast<int32_t>(x));
    if (!column)
        return nullptr;
    map.RegisterCopy(GetId(), column);
    if (IsGrace())
        column->SetGraceUndoable(transaction, true);
    // Beamed or tied members hold links to other columns, so a single one of them keeps the whole
    // column from merging with its neighbour.
    bool mayMerge = true;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const CDurationChunk* member = GetVoiceChunk(slot);
        if (!member)
            continue;
        if (member->GetBeam() || HasTiedHead(*member))
            mayMerge = false;
        const_cast<CDurationChunk*>(member)->PasteInto(column, slot, transaction, &map, context);
    }
    if (const CArpeggioChunk* arpeggio = GetArpeggio())
        arpeggio->CloneIntoVerticalEventUndoable(column, transaction, map);
    for (int line = 0; line < GetLyricCount(); ++line) {
        const CLyricRecord record = GetLyric(line);
        // A lyric line equal to the default record counts as empty and is not written.
        if (!(record == CLyricRecord{}))
            column->ChangeLyricUndoable(transaction, line, record);
    }

    // Grace columns merge only with grace columns and normal ones only with normal ones. When the
    // insertion gave back the existing column, there is nothing to merge.
    if (!mayMerge || !nearest || nearest == column || nearest->IsGrace() != IsGrace())
        return column;
    const int64_t distance = std::llabs(int64_t{nearest->GetXPosition()} - column->GetXPosition());
    // Only columns closer than the measure's symbol width fraction merge: with a fraction of 10, a
    // distance of 9 merges and one of 10 stays apart.
    if (distance >= measure->GetSymbolWidthFraction())
        return column;
    // The merge may leave members behind in the new column. In that case both columns stand side
    // by side and the new one is the result.
    column->MergeInto(transaction, *nearest);
    if (column->HasMembers())
        return column;
    // The emptied column is about to go, so the map must drop it first; a later lookup of the
    // source id would otherwise reach a deleted column.
    map.ForgetCopy(GetId());
    column->DeleteUndoable(transaction, 0);
    return nearest;
}

CClefChunk* CClefChunk::PasteInto(CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                                  const CPasteContext* context, int32_t offset) const
{
    // Clefs count as measure attributes. A null context places no limit, so the clef is pasted
    // then too.
    if (context && !context->PastesMeasureAttributes())
        return nullptr;
    int64_t x = int64_t{GetXPosition()} + offset;
    CMeasure* measure = CarryForward(target, x);
    if (!measure || !transaction)
        return nullptr;
    CClefChunk* copy = InsertClefUndoable(transaction, measure, static_cast<int32_t>(x), transaction->NewObjectId());
    if (!copy)
        return nullptr;
    map.RegisterCopy(GetId(), copy);
    copy->ChangeKindUndoable(transaction, GetKind());
    for (int string = 0; string < GetTuningCount(); ++string)
        copy->SetStringTuningUndoable(transaction, string, GetStringTuning(string));
    return copy;
}

CKeySignatureChunk* CKeySignatureChunk::PasteInto(CMeasure* target, CEditTransaction* transaction,
                                                  ISpanMeasureMap& map) const
{
    if (!target || !transaction)
        return nullptr;
    // A key signature the measure already owns is changed rather than joined by a second one. One
    // merely in effect from an earlier measure is left alone and a new one is inserted here.
    CKeySignatureChunk* key = target->OwnsKeySignature()
                                  ? target->GetKeySignature()
                                  : InsertKeySignatureUndoable(transaction, transaction->NewObjectId(), target);
    if (!key)
        return nullptr;
    map.RegisterCopy(GetId(), key);
    key->ChangeUndoable(transaction, GetCount(), GetKind(), GetShowChange());
    return key;
}

CTimeSignatureChunk* CTimeSignatureChunk::PasteInto(CSystem* target, CEditTransaction* transaction,
                                                    ISpanMeasureMap& map) const
{
    if (!target || !transaction)
        return nullptr;
    // As with keys, the bar's own time signature is reused, and one that only carries over from an
    // earlier bar is not touched.
    CTimeSignatureChunk* time = target->OwnsTimeSignature()
                                    ? target->GetTimeSignature()
                                    : InsertTimeSignatureUndoable(transaction, target, transaction->NewObjectId());
    if (!time)
        return nullptr;
    map.RegisterCopy(GetId(), time);
    time->ChangeUndoable(transaction, GetNumerator(), GetDenominator(), GetShowChange());
    return time;
}

CArpeggioChunk* CArpeggioChunk::CloneIntoVerticalEventUndoable(CVerticalEventChunk* column,
                                                               CEditTransaction* transaction,
                                                               ISpanMeasureMap& map) const
{
    // A column holds one arpeggio, and the one already there wins over the pasted one.
    if (!column || column->GetArpeggio())
        return nullptr;
    CArpeggioChunk* copy = InsertArpeggioUndoable(transaction, column, GetKind());
    if (!copy)
        return nullptr;
    copy->ChangeExtentUndoable(transaction, GetTop(), GetBottom());
    copy->ChangePropertyUndoable(transaction, GetSpread());
    map.RegisterCopy(GetId(), copy);
    // Arpeggios that run on across staves are linked once both copies can be found in the map. If
    // the upper one is copied first, it finds no lower partner yet, and the lower one makes the
    // link when its turn comes. The upper copy is the one that ConnectUndoable is called on in
    // both branches.
    if (GetAbove())
        if (auto* above = dynamic_cast<CArpeggioChunk*>(map.MapObject(GetAbove()->GetId())); above && above != copy)
            above->ConnectUndoable(transaction, copy);
    if (GetBelow())
        if (auto* below = dynamic_cast<CArpeggioChunk*>(map.MapObject(GetBelow()->GetId())); below && below != copy)
            copy->ConnectUndoable(transaction, below);
    return copy;
}

// ------------------------------------------------------------ measure

void CMeasure::PasteInto(CMeasure* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                         const CPasteContext* context, int32_t offset) const
{
    int64_t shift = offset;
    // Unlike a symbol's x, an offset of exactly one width moves on to the next measure, since the
    // paste then starts at that measure's left edge. An offset of two and a half widths goes two
    // measures on and leaves half a width.
    while (target && shift >= kMeasureWidthUnits) {
        target = target->GetNextSystemMeasure();
        shift -= kMeasureWidthUnits;
    }
    if (!target)
        return;
    // A negative offset (a paste that starts before its fragment's first symbol) stays in the target.
    const int32_t at = static_cast<int32_t>(std::max<int64_t>(shift, INT32_MIN));
    // CSystemManager::CopyInto looks these staves up again after the bars are done, to find where
    // each source staff's spans go.
    if (m_staff && target->GetStaff())
        map.RegisterCopy(m_staff->GetId(), target->GetStaff());
    if (target->IsShown() != IsShown())
        target->SetVisibleUndoable(transaction, IsShown());
    // The repeat-last state describes a whole measure, so it is carried over only when the paste
    // lines up with the left edge.
    if (at == 0 && target->IsRepeatLast() != IsRepeatLast())
        target->SetRepeatLastUndoable(transaction, IsRepeatLast());

    for (const CMeasureChunk* chunk : GetChunks())
        PasteChunk(*chunk, target, transaction, map, context, at);

    if (!context || context->PastesMeasureAttributes()) {
        // An owned key is copied. One merely in effect here needs no copy while the target has
        // some key in effect as well.
        if (OwnsKeySignature()) {
            m_keySignature->PasteInto(target, transaction, map);
        } else if (m_keySignature && !target->GetKeySignature()) {
            // No key in effect at the target: the first later one of its staff moves here.
            for (CMeasure* later = target->GetNextSystemMeasure(); later; later = later->GetNextSystemMeasure())
                if (later->OwnsKeySignature()) {
                    later->GetKeySignature()->PasteInto(target, transaction, map);
                    break;
                }
        }
        // The first measure of a staff needs a clef of its own. If the paste brought none, the
        // first later clef of the staff is replaced by one of the same kind at x 0 here.
        if (!target->GetPreviousSystemMeasure() && !target->FindFirstChunk(CClefChunk::kTag)) {
            for (CMeasure* later = target->GetNextSystemMeasure(); later; later = later->GetNextSystemMeasure())
                if (auto* found = static_cast<CClefChunk*>(later->FindFirstChunk(CClefChunk::kTag))) {
                    // Read out first, because the clef found is deleted below.
                    const int kind = found->GetKind();
                    if (CClefChunk* moved = InsertClefUndoable(transaction, target, 0, transaction->NewObjectId()))
                        moved->ChangeKindUndoable(transaction, kind);
                    found->DeleteUndoable(transaction, 0);
                    break;
                }
        }
        // Parameters that already agree are skipped, so they add no undo step.
        for (const int number : {kSpaceAbove, kSpaceBelow, kLineSpacing, kPositionWord})
            if (target->GetParam(number) != GetParam(number))
                target->SetParamUndoable(transaction, number, GetParam(number));
    }
    // Each pasted measure reassigns its own voices: passing the change on to
    // the end of the staff from every pasted bar would make a paste quadratic.
    target->ReassignVoicesHere(transaction);
    // Ties source positions to their new measures for whatever is placed later by position. With a
    // width of 1000 and an offset of 300, source x 0 belongs to the target, and from x 700 on,
    // where 700 + 300 reaches the right edge, to the next measure.
    map.AddPositionAssociation(GetId(), 0, target);
    if (at >= 1)
        if (CMeasure* next = target->GetNextSystemMeasure())
            map.AddPositionAssociation(GetId(), kMeasureWidthUnits - at, next);
}

// Adds the symbols one by one and then the measure as a whole. Columns are not added themselves;
// their voice members stand in for them.
void CMeasure::CollectAll(CSelectionCollector& collector) const
{
    if (CTimeSignatureChunk* time = GetTimeSignature())
        collector.AddChunk(time);
    for (CMeasureChunk* chunk : GetChunks()) {
        if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk)) {
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (CDurationChunk* member = column->GetVoiceChunk(slot))
                    collector.AddChunk(member);
            continue;
        }
        collector.AddChunk(chunk);
    }
    collector.AddWholeMeasure(const_cast<CMeasure*>(this));
}

void CMeasure::CollectSelection(CSelectionCollector& collector) const
{
    // A selected measure counts as complete, so its symbols are collected whether or not they are
    // selected themselves.
    if (IsMeasureSelected()) {
        CollectAll(collector);
        return;
    }
    if (CTimeSignatureChunk* time = GetTimeSignature(); time && time->IsSelected())
        collector.AddChunk(time);
    for (CMeasureChunk* chunk : GetChunks()) {
        if (auto* column = dynamic_cast<CVerticalEventChunk*>(chunk)) {
            for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
                if (CDurationChunk* member = column->GetVoiceChunk(slot); member && member->IsSelected())
                    collector.AddChunk(member);
            continue;
        }
        if (chunk->IsSelected())
            collector.AddChunk(chunk);
    }
}

// ------------------------------------------------------------ bar

CMeasure* CSystem::FindOrCreateTargetMeasure(const CStaff& source, CEditTransaction* transaction,
                                             CPasteContext& context)
{
    // Matches staves by instrument and by order: the first source staff of an instrument goes to
    // the first target staff of that instrument, the second to the second. The use count lives in
    // the context and is held by reference, so the increments below carry over to the next call
    // for the same bar.
    const int32_t instrument = CPasteContext::Slot(context.MapInstrument(source.GetTemplateNumber()));
    int32_t& used = context.UseCount(instrument);
    int32_t skip = used;
    for (int slot = 0; slot < GetMeasureCount(); ++slot) {
        CStaff* staff = GetMeasureStaff(slot);
        if (!staff || CPasteContext::Slot(staff->GetTemplateNumber()) != instrument)
            continue;
        // With one staff of the instrument already used, skip is 1: the first match is passed over
        // and the second one is taken.
        if (skip-- == 0) {
            ++used;
            return GetMeasure(slot);
        }
    }
    // No unused staff plays this instrument, so one is added below the others if the manager
    // allows it; otherwise the source staff is left out of the paste.
    if (!m_manager || !m_manager->CanAddStaff())
        return nullptr;
    CStaff* added = m_manager->InsertStaffUndoable(transaction, 0, m_manager->GetStaffCount());
    if (!added)
        return nullptr;
    // The template ties the new staff to the mapped instrument, which is how the following bars
    // find it instead of adding yet another.
    added->ApplyTemplateUndoable(transaction, instrument);
    added->SetNameAndAbbreviationUndoable(transaction, source.GetName(), source.GetAbbreviation());
    added->SetBracketingUndoable(transaction, source.GetBracketing());
    ++used;
    // The measure's slot equals the staff's index, which is asked for only now that the staff is
    // in place.
    return GetMeasure(m_manager->GetStaffIndex(added));
}

CSystem* CSystem::CopyInto(CSystemManager& target, int& barIndex, CEditTransaction* transaction,
                           ISpanMeasureMap& map, CPasteContext* context) const
{
    // Without a context, staves are still matched through an identity mapping. It serves the
    // matching alone; the pastes below keep receiving the null context, which they treat as a copy
    // without limits.
    CPasteContext identity;
    if (!context)
        identity.ResetInstrumentMap();
    CPasteContext& matching = context ? *context : identity;
    // The counts hold for a single bar. Left standing, they would make the second bar skip the
    // staves used by the first and add new ones.
    matching.instrumentUseCounts.fill(0);

    CSystem* bar = nullptr;
    // Inserting makes a fresh bar at the index; otherwise the existing bar is filled, and one is
    // appended only past the end. New bars take the source bar's width, while an existing bar
    // keeps its own.
    if (context && context->insertNewBars) {
        bar = target.InsertSystemUndoable(transaction, barIndex, context->beforeBarline);
        if (bar)
            bar->ResizeUndoable(transaction, m_width);
    } else {
        bar = target.GetSystem(barIndex);
        if (!bar) {
            bar = target.InsertSystemUndoable(transaction, std::min(barIndex, target.GetSystemCount()), true);
            if (bar)
                bar->ResizeUndoable(transaction, m_width);
        }
    }
    if (!bar)
        return nullptr;
    // Passes the position on to the caller's next bar, taken from where this one really stands,
    // since the insertion may have been clamped.
    barIndex = bar->GetIndex() + 1;

    const bool withHidden = !context || context->fullCopy || context->pasteHiddenMeasures;
    for (int slot = 0; slot < GetMeasureCount(); ++slot) {
        const CMeasure* measure = GetMeasure(slot);
        const CStaff* staff = measure ? measure->GetStaff() : nullptr;
        // Measures without a staff have nothing to be matched by, and hidden ones come along only
        // on a full copy or on request.
        if (!staff || (!withHidden && !measure->IsShown()))
            continue;
        CMeasure* into = bar->FindOrCreateTargetMeasure(*staff, transaction, matching);
        if (!into)
            continue;
        // Cleared from edge to edge before pasting. Existing clefs stay when the paste brings no
        // measure attributes, because nothing would replace them.
        if (context && context->replace)
            ClearForPasteUndoable(*into, transaction, 0, kMeasureWidthUnits, !context->PastesMeasureAttributes());
        measure->PasteInto(into, transaction, map, context, 0);
    }

    // Bar-level properties are taken over only when whole bars are copied, not when symbols are
    // pasted into bars that already have theirs.
    if (!context || context->fullCopy || (context->insertNewBars && context->atBarline)) {
        if (OwnsTimeSignature()) {
            m_timeSignature->PasteInto(bar, transaction, map);
        } else if (m_timeSignature && !bar->GetTimeSignature()) {
            // No time signature is in effect at the pasted bar, so the first later one moves here:
            // it is copied and then deleted at its old place.
            for (CSystem* later = bar->GetNext(); later; later = later->GetNext())
                if (CTimeSignatureChunk* time = later->GetTimeSignature(); time && later->OwnsTimeSignature()) {
                    time->PasteInto(bar, transaction, map);
                    time->DeleteUndoable(transaction, 0);
                    break;
                }
        }
        const auto setParam = [&](int number, int32_t value) {
            if (bar->GetParam(number) != value)
                bar->SetParamUndoable(transaction, number, value);
        };
        setParam(0, GetParam(0));
        setParam(3, GetParam(3));
        // A full copy brings parameters 1 and 2 from the source. Bars inserted between others
        // adopt them from the following bar, or from the preceding one at the end of the part, to
        // fit their surroundings.
        if (!context || context->fullCopy) {
            setParam(1, GetParam(1));
            setParam(2, GetParam(2));
        } else if (const CSystem* neighbour = bar->GetNext() ? bar->GetNext() : bar->GetPrevious()) {
            setParam(1, neighbour->GetParam(1));
            setParam(2, neighbour->GetParam(2));
        }
    }
    // Only one barline is copied, on the side the paste was made from. The identity check covers a
    // bar pasted next to its source, where both may share the same barline.
    if (context && !context->fullCopy) {
        CBarlineChunk* from = context->beforeBarline ? m_startBarline : m_endBarline;
        CBarlineChunk* to = context->beforeBarline ? bar->GetStartBarline() : bar->GetEndBarline();
        if (from && to && from != to)
            from->CopyAttributesUndoable(to, transaction);
    }
    if (bar->GetMultiRest() != m_multiRest)
        bar->SetMultiRestUndoable(transaction, m_multiRest);
    return bar;
}

void CSystem::CollectSelection(CSelectionCollector& collector) const
{
    for (const auto& measure : m_measures)
        if (measure)
            measure->CollectSelection(collector);
}

// A negative staff index collects every staff; otherwise just the measure at that slot is taken.
void CSystem::CollectAll(CSelectionCollector& collector, int staffIndex) const
{
    for (int slot = 0; slot < GetMeasureCount(); ++slot)
        if (const CMeasure* measure = GetMeasure(slot); measure && (staffIndex < 0 || slot == staffIndex))
            measure->CollectAll(collector);
}

// ------------------------------------------------------------ part

void CSystemManager::CopyInto(CSystemManager& target, int barIndex, CEditTransaction* transaction,
                              ISpanMeasureMap& map, CPasteContext* context) const
{
    const int start = std::clamp(barIndex, 0, target.GetSystemCount());
    // CSystem::CopyInto moves the index past each bar it fills, so the bars land one after
    // another. A bar that could not be pasted leaves it where it was, and no gap opens.
    int index = start;
    CSystem* first = nullptr;
    CSystem* last = nullptr;
    for (const auto& system : m_systems) {
        CSystem* pasted = system ? system->CopyInto(target, index, transaction, map, context) : nullptr;
        if (!pasted)
            continue;
        if (!first)
            first = pasted;
        last = pasted;
    }
    // Only inserted bars create new seams, so only they need the clefs on both sides brought into
    // line.
    if (context && context->insertNewBars && first)
        target.ContinueClefsUndoable(transaction, first, last);
    // Spans follow after all the bars, because they may reach over several measures whose copies
    // must exist by then. The bars are flagged as copied, so this call adds just spans and
    // differing voice instruments. Staves without a registered copy are skipped.
    for (const auto& staff : m_staves)
        if (auto* into = staff ? dynamic_cast<CStaff*>(map.MapObject(staff->GetId())) : nullptr)
            staff->PasteInto(into, transaction, map, nullptr, start, 0, true);
    if (CPart* part = target.GetPart())
        part->NormaliseBracketingUndoable(transaction);
}

void CSystemManager::ContinueClefsUndoable(CEditTransaction* transaction, CSystem* first, CSystem* last)
{
    if (!first || !last)
        return;
    // The first and last pasted bars are paired slot by slot, so each staff has its two seams
    // treated on its own.
    for (int slot = 0; slot < first->GetMeasureCount(); ++slot)
        ContinueClefUndoable(transaction, first->GetMeasure(slot), last->GetMeasure(slot));
}

void CSystemManager::ContinueClefUndoable(CEditTransaction* transaction, CMeasure* first, CMeasure* last)
{
    if (!first || !last)
        return;
    CMeasure* before = first->GetPreviousSystemMeasure();
    CClefChunk* previousEnd = before ? before->GetEndClef() : nullptr;
    // Front seam: a clef that repeats the kind already in effect is redundant. It is deleted only
    // if it stands in this measure, and the measure then starts with the clef that runs on from
    // before.
    CClefChunk* start = first->GetStartClef();
    if (previousEnd && start && previousEnd != start && previousEnd->GetKind() == start->GetKind()
        && start->GetMeasure() == first) {
        start->DeleteUndoable(transaction, 0);
        first->SetStartClef(previousEnd);
    }
    CMeasure* after = last->GetNextSystemMeasure();
    CClefChunk* nextStart = after ? after->GetStartClef() : nullptr;
    // Back seam: if the last pasted clef now runs on into the following bar and differs from the
    // one in effect before the paste, the old kind is restored there. When treble ran through and
    // the pasted bars end in bass, the bar after them gets a treble clef at x 0, so its notes read
    // as before.
    if (previousEnd && nextStart && last->GetEndClef() == nextStart && previousEnd->GetKind() != nextStart->GetKind()) {
        if (CClefChunk* clef = InsertClefUndoable(transaction, after, 0, NewId())) {
            clef->SetHiddenUndoable(transaction, false);
            clef->ChangeKindUndoable(transaction, previousEnd->GetKind());
        }
    }
}

void CSystemManager::CollectSelection(CSelectionCollector& collector) const
{
    for (const auto& system : m_systems)
        if (system)
            system->CollectSelection(collector);
}

void CSystemManager::CollectRange(CSelectionCollector& collector, int first, int last, int staffIndex) const
{
    if (m_systems.empty())
        return;
    const int count = GetSystemCount();
    const int from = first < 0 ? 0 : first;
    // A negative bound means an open end, and a bound past the last bar is cut back. With five
    // bars, first -1 and last 9 collect bars 0 to 4.
    const int to = last < 0 ? count - 1 : std::min(last, count - 1);
    for (int index = from; index <= to; ++index)
        if (const CSystem* system = GetSystem(index))
            system->CollectAll(collector, staffIndex);
}

void CSystemManager::RemoveSystems(const std::vector<char>& drop)
{
    const int count = GetSystemCount();
    // There must be one entry for each bar; with fewer, nothing is removed at all.
    if (static_cast<int>(drop.size()) < count)
        return;
    // From the last bar back, each dropped bar hands its start barline to
    // the nearest kept bar after it, as RemoveSystem does without keeping the end.
    CSystem* nextKept = nullptr;
    for (int index = count - 1; index >= 0; --index) {
        CSystem* system = m_systems[static_cast<std::size_t>(index)].get();
        if (!system)
            continue;
        // A nonzero entry drops the bar; a kept one becomes the receiver for the dropped bars
        // before it.
        if (!drop[static_cast<std::size_t>(index)]) {
            nextKept = system;
            continue;
        }
        CBarlineChunk* start = system->GetStartBarline();
        CBarlineChunk* end = system->GetEndBarline();
        if (end) {
            // The end barline is shared with the following bar, so it lets go of both. With bars 0
            // to 3 and 1 and 2 dropped, bar 3 first takes the start barline of bar 2 and then that
            // of bar 1, so it finally begins at the barline that ends bar 0.
            if (nextKept)
                end->DetachSystem(nextKept, nullptr);
            end->DetachSystem(system, nullptr);
        }
        if (nextKept && start)
            start->AttachSystem(nextKept, true);
        system->SetBarline(true, nullptr, nullptr);
    }
    m_systemSlotsFresh = false;
    // Destroyed from the last bar while every bar still stands at its index,
    // so that the signature and clef lists find their members at once; a
    // dropped bar's measures leave the staves first.
    for (int index = count - 1; index >= 0; --index) {
        auto& slot = m_systems[static_cast<std::size_t>(index)];
        if (!slot || !drop[static_cast<std::size_t>(index)])
            continue;
        // The staves hold plain pointers to measures that the bar owns, so they are cleared before
        // the bar is destroyed.
        for (const auto& staff : m_staves)
            if (staff && index < staff->GetMeasureCount())
                staff->Measures()[static_cast<std::size_t>(index)] = nullptr;
        slot->SetMidiPartner(nullptr);
        // Deleted through the raw pointer while the slot still holds it, and released afterwards.
        // A reset would empty the slot before the destructor runs, so lookups by index from inside
        // the destructor would miss the bar.
        delete slot.get();
        (void)slot.release();
    }
    // The gaps close only after the last deletion, as closing them earlier would shift the indexes
    // that the loop above works with.
    m_systems.erase(std::remove(m_systems.begin(), m_systems.end(), nullptr), m_systems.end());
    m_systemSlotsFresh = false;
    RenumberSystemsFrom(0);
    for (const auto& staff : m_staves)
        if (staff) {
            // Closed up in the same way, so that a staff's measure and its bar share an index
            // again.
            std::vector<CMeasure*>& staffMeasures = staff->Measures();
            staffMeasures.erase(std::remove(staffMeasures.begin(), staffMeasures.end(), nullptr), staffMeasures.end());
        }
    RenumberBars();
}

void CPart::CopyInto(CSystemManager& target, int barIndex, CEditTransaction* transaction, ISpanMeasureMap& map,
                     CPasteContext* context) const
{
    if (m_systemManager)
        m_systemManager->CopyInto(target, barIndex, transaction, map, context);
}

void CPart::CollectSelection(CSelectionCollector& collector) const
{
    if (m_systemManager)
        m_systemManager->CollectSelection(collector);
}

void CPart::CollectRange(CSelectionCollector& collector, int first, int last, int staffIndex) const
{
    if (m_systemManager)
        m_systemManager->CollectRange(collector, first, last, staffIndex);
}

// ------------------------------------------------------------ staff

void CStaff::PasteSpansInto(CStaff& target, CEditTransaction* transaction, ISpanMeasureMap& map,
                            int32_t xOffset) const
{
    // The pointers are gathered first because the target may be this very staff: its span list
    // would then grow during the walk and invalidate the iterators.
    std::vector<CLongChunkData*> spans;
    spans.reserve(m_longChunkData.size());
    for (const auto& data : m_longChunkData)
        spans.push_back(data.get());
    for (CLongChunkData* data : spans)
        data->CopyToStaff(target, transaction, map, xOffset);
}

// Pastes a staff in one of two ways. With barsCopied false it brings its own measures, barlines
// and signatures and then the staff's settings; with it true the bars are already there, and only
// spans, voice instruments and the registration remain.
void CStaff::PasteInto(CStaff* target, CEditTransaction* transaction, ISpanMeasureMap& map,
                       const CPasteContext* context, int startSystem, int32_t xOffset, bool barsCopied) const
{
    CSystemManager* into = target ? target->GetSystemManager() : nullptr;
    if (!into || startSystem < 0)
        return;
    // All target measures are found through this slot, so the staff must already stand in its
    // manager.
    const int targetSlot = into->GetStaffIndex(target);
    const CMeasure* firstSource = m_measures.empty() ? nullptr : m_measures.front();
    const CSystem* firstSystem = firstSource ? firstSource->GetSystem() : nullptr;
    const auto shapeLike = [&](CSystem* bar, const CSystem* model) {
        if (!bar || !model)
            return;
        bar->ResizeUndoable(transaction, model->GetWidth());
        for (const int number : {0, 3, 1, 2})
            if (bar->GetParam(number) != model->GetParam(number))
                bar->SetParamUndoable(transaction, number, model->GetParam(number));
    };
    // Gives back the bar at the index if it has a measure for the target staff; otherwise it
    // inserts a bar there, or at the end if the index lies beyond it, and shapes it like the
    // model.
    const auto barAt = [&](int index, const CSystem* model) {
        CSystem* bar = into->GetSystem(index);
        if (bar && bar->GetMeasure(targetSlot))
            return bar;
        bar = into->InsertSystemUndoable(transaction, std::min(index, into->GetSystemCount()), true);
        shapeLike(bar, model);
        return bar;
    };
    // Makes sure that a first bar exists even if this staff has no measures; without one there is
    // nothing to paste into.
    CSystem* firstBar = barAt(startSystem, firstSystem);
    if (!firstBar)
        return;

    if (!barsCopied) {
        // The loop below copies end barlines only, so the barline at the very start is done here.
        if (firstSystem && firstSystem->GetStartBarline() && firstBar->GetStartBarline()
            && firstSystem->GetStartBarline() != firstBar->GetStartBarline())
            firstSystem->GetStartBarline()->CopyAttributesUndoable(firstBar->GetStartBarline(), transaction);
        // Bars made by barAt get their shape in any case. Existing ones are reshaped only when a
        // full copy replaces their content, since the shape applies to the other staves of the bar
        // too.
        const bool shapeAll = context && context->fullCopy && context->replace;
        int index = firstBar->GetIndex();
        for (const CMeasure* measure : m_measures) {
            const CSystem* source = measure ? measure->GetSystem() : nullptr;
            // The index moves on even for a null measure, which leaves its bar without content and
            // keeps the following measures lined up with their source.
            CSystem* bar = barAt(index++, source);
            if (!bar || !measure)
                continue;
            if (shapeAll)
                shapeLike(bar, source);
            measure->PasteInto(bar->GetMeasure(targetSlot), transaction, map, context, 0);
            if (source && source->OwnsTimeSignature())
                source->GetTimeSignature()->PasteInto(bar, transaction, map);
            if (source && bar->GetParam(0) != source->GetParam(0))
                bar->SetParamUndoable(transaction, 0, source->GetParam(0));
            if (source && source->GetEndBarline() && bar->GetEndBarline()
                && source->GetEndBarline() != bar->GetEndBarline())
                source->GetEndBarline()->CopyAttributesUndoable(bar->GetEndBarline(), transaction);
        }
    }
    // Done after the measures, so that the spans can find the copies registered for them in the
    // map.
    PasteSpansInto(*target, transaction, map, xOffset);
    // Voices that follow the template are left out, as they carry no instrument choice of their
    // own.
    for (int voice = 0; voice < kVoiceCount; ++voice)
        if (!VoiceFollowsTemplate(voice) && target->GetVoiceInstrument(voice) != GetVoiceInstrument(voice))
            target->SetVoiceInstrumentUndoable(transaction, voice, GetVoiceInstrument(voice));
    // When the bars were copied first, the target staff was already matched or set up by
    // FindOrCreateTargetMeasure, and a matched staff keeps its own name and bracketing.
    if (!barsCopied) {
        target->SetBracketingUndoable(transaction, GetBracketing());
        target->ApplyTemplateUndoable(transaction, GetTemplateNumber());
        target->SetNameAndAbbreviationUndoable(transaction, GetName(), GetAbbreviation());
    }
    map.RegisterCopy(GetId(), target);
}
