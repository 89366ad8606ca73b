// The stem's edits: height and direction, articulations, beams, chord ties,
// splitting, transposition, paste, deletion and the tool answers.

#include <algorithm>
#include <set>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/NoteOperations.h"
#include "score/edit/SpanOperations.h"
#include "score/edit/SymbolOperations.h"
#include "platform/Saturate.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/Staff.h"
#include "score/symbols/Beam.h"
#include "score/symbols/HeadEdits.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// Label numbers handed to CEditStep, one for each kind of edit that opens its own step in this
// code.
constexpr int32_t kChangeArticulationLabel = 44041;
constexpr int32_t kDeleteArticulationLabel = 44042;
constexpr int32_t kDeleteNoteLabel = 44048;
constexpr int32_t kInsertMultipleTieLabel = 44051;
constexpr int32_t kDeleteMultipleTieLabel = 44053;

// Tool layers of the articulations (hint and query flags).
constexpr uint32_t kLayerAbove = 0x200;
constexpr uint32_t kLayerBelow = 0x400;

// Palette tools.
constexpr int32_t kFirstNoteValueTool = 16400;
constexpr int32_t kQuarterTool = 16403;
constexpr int32_t kLastNoteValueTool = 16408;
constexpr int32_t kClusterTool = 16409;
constexpr int32_t kBeamRightTool = 16410;
constexpr int32_t kBeamMiddleTool = 16411;
constexpr int32_t kBeamLeftTool = 16412;
constexpr int32_t kGraceTool = 16413;
constexpr int32_t kMultipleTieTool = 16415;
constexpr int32_t kDotTool = 16432;
constexpr int32_t kDoubleDotTool = 16433;
constexpr int32_t kStaccatoTool = 16434;
constexpr int32_t kTenutoTool = 16435;
constexpr int32_t kAccentTool = 16437;
constexpr int32_t kSoftAccentTool = 16438;
constexpr int32_t kFermataTool = 16439;
constexpr int32_t kMordentTool = 16441;
constexpr int32_t kInvertedMordentTool = 16442;
constexpr int32_t kFirstTremoloTool = 16443;
constexpr int32_t kLastTremoloTool = 16446;
constexpr int32_t kFirstTupletTool = 16498;
constexpr int32_t kLastTupletTool = 16507;
constexpr int32_t kSforzatoTool = 16516;
constexpr int32_t kSforzandoTool = 16517;
constexpr int32_t kFirstLineTool = 16546;
constexpr int32_t kTurnTool = 16548;
constexpr int32_t kDownBowTool = 16549;
constexpr int32_t kUpBowTool = 16550;
constexpr int32_t kSeptupletTool = 16561;
constexpr int32_t kFirstTwoStemTremoloTool = 16564;
constexpr int32_t kLastTwoStemTremoloTool = 16567;

// The highest query number GetToolCommandId answers, and at the same time the bound for palettes
// in GetPaletteToolCommand: palettes 0 to 3 become queries 1 to 4, so the last palette asks for
// the head kind.
constexpr int kHeadKindQuery = 4;

using Art = CStemArticulations;

// The articulation tools that a single byte of the record answers, in the
// order the tool-command query looks for a mark after the staccato.
struct ArticulationTool {
    int byte;
    int32_t tool;
};
constexpr ArticulationTool kMarkTools[] = {
    {Art::kTenuto, kTenutoTool},   {Art::kAccent, kAccentTool},
    {Art::kSoftAccent, kSoftAccentTool}, {Art::kMordent, kMordentTool},
    {Art::kInvertedMordent, kInvertedMordentTool}, {Art::kTurn, kTurnTool},
};

bool InRange(int32_t tool, int32_t first, int32_t last)
{
    return tool >= first && tool <= last;
}

// The tag decides, so a null chunk, a rest or other kind of member gives null and callers can pass
// a lookup result straight in.
CStemChunk* AsStem(CDurationChunk* chunk)
{
    return chunk && chunk->GetTag() == CStemChunk::kTag ? static_cast<CStemChunk*>(chunk) : nullptr;
}

// The byte of the record that a tool sets, or -1.
int ArticulationByteOfTool(int32_t tool)
{
    if (tool == kStaccatoTool)
        return Art::kStaccato;
    for (const ArticulationTool& entry : kMarkTools)
        if (entry.tool == tool)
            return entry.byte;
    // The tremolo tools share one byte, as do the two sforzato tools and the two bow tools below.
    // The byte therefore names the group, and the value stored in it names the member.
    if (InRange(tool, kFirstTremoloTool, kLastTremoloTool))
        return Art::kTremolo;
    if (tool == kSforzatoTool || tool == kSforzandoTool)
        return Art::kSforzato;
    if (tool == kDownBowTool || tool == kUpBowTool)
        return Art::kBowing;
    return -1;
}

// The beam of the neighbour in the voice when it is a beamed stem of the
// same grace state, else null.
CBeamChunkData* NeighbourBeam(const CStemChunk& stem, bool next)
{
    // Only the directly adjacent chunk of the same voice is looked at. A rest there, an unbeamed
    // stem, or a grace stem next to a normal one gives null, and the callers then create a new
    // beam instead of reaching further.
    const CMeasure* measure = stem.GetMeasure();
    if (!measure)
        return nullptr;
    CDurationChunk* neighbour = next ? measure->FindNextVoiceChunk(&stem, stem.GetVoiceSlot())
                                     : measure->FindPreviousVoiceChunk(&stem, stem.GetVoiceSlot());
    const CStemChunk* other = AsStem(neighbour);
    if (!other || !other->HasBeam() || other->IsGrace() != stem.IsGrace())
        return nullptr;
    return other->GetBeam();
}

CStaff* StaffOf(const CStemChunk& stem)
{
    const CMeasure* measure = stem.GetMeasure();
    return measure ? measure->GetStaff() : nullptr;
}

// A tie of the link that lacks one of its heads, or null.
CTieChunkData* IncompleteTie(CLongChunkData* link)
{
    // The tag is tested before the cast, so links of other kinds and null links fall out here. A
    // tie with both heads also gives null, which lets callers treat a non-null result as one that
    // needs relinking or deleting.
    auto* tie = link && link->GetTag() == CTieChunkData::kTag ? dynamic_cast<CTieChunkData*>(link) : nullptr;
    if (!tie)
        return nullptr;
    return tie->GetFirstNote() && tie->GetSecondNote() ? nullptr : tie;
}

// The heads as they stand now: edits re-sort the stem's own list.
std::vector<CNoteChunk*> HeadsOf(const CStemChunk& stem)
{
    std::vector<CNoteChunk*> heads;
    for (const auto& head : stem.GetHeads())
        heads.push_back(head.get());
    return heads;
}

} // namespace

// ------------------------------------------------------------ height and direction

bool CStemChunk::FlipUndoable(CEditTransaction* transaction, bool force)
{
    // The height is signed, so negating it moves the stem to the other side at the same length.
    // The negation runs in 64 bits because the lowest int32 has no positive counterpart:
    // -2147483648 becomes 2147483648 and is clamped to 2147483647.
    if (force || !HasBeam())
        return ChangeHeightUndoable(transaction, ClampToInt32(-int64_t{GetHeight()}));
    // A beamed stem cannot turn alone without force. Only the beam's first stem passes the flip
    // on, and the others return false, so flipping every stem of a group turns the beam once
    // rather than once per stem.
    CBeamChunkData* beam = GetBeam();
    if (beam->GetFirstStem() != this)
        return false;
    beam->FlipUndoable(transaction);
    return true;
}

void CStemChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t, int32_t value, CEditTransaction* transaction)
{
    if (drag.kind != CChunkDrag::kStemEnd || m_heads.empty())
        return;
    // Pitches are scaled by 256 to the units of the dragged value, in 64 bits so that the product
    // and the differences cannot overflow. With a top pitch of 4 the limit is 1024, and a drag to
    // 1280 gives a height of 256. Below the bottom head the height becomes negative, and a drag
    // that ends between the outer heads changes nothing.
    const int64_t top = int64_t{m_topPitch} * 256;
    const int64_t bottom = int64_t{m_bottomPitch} * 256;
    int64_t height = 0;
    if (value > top)
        height = value - top;
    else if (value < bottom)
        height = value - bottom;
    else
        return;
    ChangeHeightUndoable(transaction, ClampToInt32(height));
}

bool CStemChunk::ToggleBeamSideUndoable(CEditTransaction* transaction)
{
    // Any nonzero side goes back to 0, and 0 becomes 1.
    return ChangeParamUndoable(transaction, kParamPartialBeamSide, GetPartialBeamSide() == 0 ? 1 : 0);
}

// ------------------------------------------------------------ articulations and head kinds

bool CStemChunk::ChangeArticulationUndoable(CEditTransaction* transaction, int kind, bool above)
{
    // The edit is made on a copy of the record, which is then handed over whole. The stem's own
    // marks stay as they are until ChangeArticulationsUndoable, and an unknown kind returns before
    // a step is opened.
    CStemArticulations record = m_articulations;
    const int side = above ? -1 : 1;
    // Ornaments exclude one another: turn, both mordents and their accidentals are cleared before
    // the wanted one is set. Setting a turn on a stem with a mordent thus replaces the mordent,
    // and drops any ornament accidental too.
    const auto ornament = [&record, side](int keep) {
        for (const int byte : {Art::kTurn, Art::kMordent, Art::kInvertedMordent, Art::kOrnamentAccidentalAbove,
                               Art::kOrnamentAccidentalBelow})
            record[byte] = 0;
        record.SetSigned(keep, side);
    };
    switch (kind) {
    case 1: record.SetSigned(Art::kStaccato, side); break;
    case 2: record.SetSigned(Art::kTenuto, side); break;
    case 3: record.SetSigned(Art::kAccent, side); break;
    case 4: record.SetSigned(Art::kSoftAccent, side); break;
    case 5:
    case 6:
    case 7:
    // Kinds 5 to 8 store the values 1 to 4. The tremolo has no side, so the above argument plays
    // no part here.
    case 8: record[Art::kTremolo] = static_cast<uint8_t>(kind - 4); break;
    // The bow marks ignore the above argument. Both values are negative, the sign for above, and
    // their size tells the two apart: GetToolCommandId reads -1 as down-bow and -2 as up-bow.
    case 9: record.SetSigned(Art::kBowing, -1); break;
    case 10: record.SetSigned(Art::kBowing, -2); break;
    case 11: record[Art::kSforzato] = 2; break;
    case 12: record[Art::kSforzato] = 1; break;
    case 13: ornament(Art::kTurn); break;
    case 14: ornament(Art::kMordent); break;
    case 15: ornament(Art::kInvertedMordent); break;
    default: return false;
    }
    CEditStep step(transaction, kChangeArticulationLabel);
    return ChangeArticulationsUndoable(transaction, record);
}

bool CStemChunk::SetHeadKindsUndoable(CEditTransaction* transaction, const CNoteChunk* model, int kind)
{
    // Without a model every head of the stem is changed. A model head that belongs to no stem
    // gives nothing to compare with, so the call fails.
    const CStemChunk* modelStem = model ? model->GetStem() : nullptr;
    if (model && !modelStem)
        return false;
    // Only heads that look and sound like the model, on a stem of the same value.
    const bool stemMatches = !model
                             || (GetDurationCode() == modelStem->GetDurationCode()
                                 && GetDots() == modelStem->GetDots() && HasBeam() == modelStem->HasBeam());
    if (!stemMatches)
        return false;
    bool changed = false;
    for (CNoteChunk* head : HeadsOf(*this)) {
        if (model
            && (head->GetPitchWord() != model->GetPitchWord() || head->GetAccidental() != model->GetAccidental()
                || head->GetMidiPitch(false) != model->GetMidiPitch(false)))
            continue;
        // The call stands before the || on purpose. The other way round, the first changed head
        // would short-circuit the expression and the remaining heads would keep their old kind.
        changed = head->ChangeHeadKindUndoable(transaction, kind) || changed;
    }
    return changed;
}

// ------------------------------------------------------------ beams

namespace {

// The stem joins the beam (leaving another one first, so that undo brings
// it back there) and the beam fits itself to its stems.
bool JoinBeamUndoable(CEditTransaction* transaction, CStemChunk& stem, CBeamChunkData* beam)
{
    if (!beam)
        return false;
    if (CBeamChunkData* old = stem.GetBeam(); old && old != beam)
        old->DeassociateUndoable(transaction, &stem);
    // A stem already in this beam is not associated again, but the beam is still fitted, so
    // repeating a beam command on a member only refreshes the beam's shape.
    if (stem.GetBeam() != beam && !beam->AssociateUndoable(transaction, &stem))
        return false;
    beam->FitToStems(transaction);
    return true;
}

} // namespace

bool CStemChunk::BeamRightUndoable(CEditTransaction* transaction)
{
    // Joins the beam of the next stem in the voice. If there is none, a new beam is started with
    // this stem as its first member, which a later command on a neighbour can then join.
    CBeamChunkData* beam = NeighbourBeam(*this, true);
    if (!beam)
        beam = CreateBeamDataUndoable(transaction, StaffOf(*this));
    return JoinBeamUndoable(transaction, *this, beam);
}

bool CStemChunk::BeamLeftUndoable(CEditTransaction* transaction)
{
    CBeamChunkData* beam = NeighbourBeam(*this, false);
    if (!beam)
        beam = CreateBeamDataUndoable(transaction, StaffOf(*this));
    return JoinBeamUndoable(transaction, *this, beam);
}

bool CStemChunk::BeamMiddleUndoable(CEditTransaction* transaction)
{
    CBeamChunkData* before = NeighbourBeam(*this, false);
    CBeamChunkData* after = NeighbourBeam(*this, true);
    // When different beams stand on the two sides, they are merged first, and the one before is
    // the one used from then on. If both neighbours already share a beam there is nothing to
    // merge, and with a beam on one side only, that one is taken.
    if (before && after && before != after)
        before->MergeUndoable(transaction, after);
    CBeamChunkData* beam = before ? before : after;
    if (!beam)
        beam = CreateBeamDataUndoable(transaction, StaffOf(*this));
    return JoinBeamUndoable(transaction, *this, beam);
}

// ------------------------------------------------------------ chord ties

bool CStemChunk::InsertMultipleTieUndoable(CEditTransaction* transaction, bool flip)
{
    CEditStep step(transaction, kInsertMultipleTieLabel);
    bool tied = false;
    for (CNoteChunk* head : HeadsOf(*this)) {
        // Heads that cannot tie forward, or find no matching note, are skipped without failing the
        // whole chord. The result is true as soon as one head was tied.
        if (!head->CanTieForward())
            continue;
        CTieChunkData* tie = head->TieToMatchingNoteUndoable(transaction, false);
        if (!tie)
            continue;
        tied = true;
        // The side is toggled from whatever the new tie was given, not set to a fixed side, so
        // ties of one chord that start out on different sides stay on different sides.
        if (flip)
            tie->ChangePropertyUndoable(transaction, CTieChunkData::kBelowProperty,
                                        tie->GetProperty(CTieChunkData::kBelowProperty) != 0 ? 0 : 1);
    }
    return tied;
}

bool CStemChunk::DeleteMultipleTieUndoable(CEditTransaction* transaction)
{
    CEditStep step(transaction, kDeleteMultipleTieLabel);
    bool deleted = false;
    // The call comes before the || so that every head is asked to drop its outgoing tie, even
    // after one has been deleted.
    for (CNoteChunk* head : HeadsOf(*this))
        deleted = head->DeleteTieOutUndoable(transaction) || deleted;
    return deleted;
}

bool CStemChunk::RelinkTiesUndoable(CEditTransaction* transaction, std::vector<CStemChunk*>* touched)
{
    bool changed = false;
    // Collects the stems at the far ends of relinked ties, each once, for RepairTiesUndoable to
    // complete. The caller may pass null when it has no use for them.
    const auto remember = [touched](CNoteChunk* head) {
        CStemChunk* stem = head->GetStem();
        if (touched && stem && std::find(touched->begin(), touched->end(), stem) == touched->end())
            touched->push_back(stem);
    };
    for (CNoteChunk* head : HeadsOf(*this)) {
        if (CTieChunkData* tie = IncompleteTie(head->GetTieIn())) {
            changed = true;
            // An incoming tie can be saved only when its start is the missing end, and a matching
            // earlier note then takes that place. If the start is there, no match is found, or the
            // association fails, the tie is deleted so that no half tie remains.
            CNoteChunk* start = tie->GetFirstNote() ? nullptr : head->FindPreviousMatchingNote();
            if (start && tie->AssociateUndoable(transaction, start))
                remember(start);
            else
                tie->DeleteUndoable(transaction);
        }
        if (CTieChunkData* tie = IncompleteTie(head->GetTieOut())) {
            changed = true;
            CNoteChunk* end = tie->GetSecondNote() ? nullptr : head->FindNextMatchingNote();
            // The head found may already end another tie. That one is deleted first, so that the
            // head does not end up as the target of two ties.
            if (end && end->GetTieIn())
                end->GetTieIn()->DeleteUndoable(transaction);
            if (end && tie->AssociateUndoable(transaction, end))
                remember(end);
            else
                tie->DeleteUndoable(transaction);
        }
    }
    return changed;
}

bool CStemChunk::RepairTiesUndoable(CEditTransaction* transaction)
{
    // The list starts with this stem and grows by the stems that relinking reached. Each of them
    // that still has an outgoing tie gets ties on its other heads as well, so a chord with one
    // tied head ends up tied wherever its heads allow. The staff's long chunks are updated last,
    // once the ties have settled.
    std::vector<CStemChunk*> stems = {this};
    RelinkTiesUndoable(transaction, &stems);
    for (CStemChunk* stem : stems)
        if (stem->HasAnyTieOut())
            stem->InsertMultipleTieUndoable(transaction, false);
    if (CStaff* staff = StaffOf(*this))
        staff->UpdateLongChunkData();
    return true;
}

// ------------------------------------------------------------ split and transpose

bool CStemChunk::SplitChordUndoable(CEditTransaction* transaction)
{
    CVerticalEventChunk* column = GetVerticalEvent();
    const int count = GetHeadCount();
    // Only an even chord can be halved, and the column needs room for one more voice. These tests
    // come before the first edit, so a refusal here leaves the chord untouched.
    if (!column || count < 2 || count % 2 != 0 || column->CountVoices(false) >= CVerticalEventChunk::kSlotCount)
        return false;
    // This stem is turned up first and keeps the remaining heads, while the new stem is flipped to
    // take the other direction.
    if (IsStemDown())
        FlipUndoable(transaction, true);
    // Slot -1 names no particular voice, so no existing member is reused or replaced.
    CStemChunk* lower = GetOrInsertVoiceStem(transaction, column, -1, GetDurationCode());
    if (!lower || lower == this)
        return false;
    lower->ChangeDotsUndoable(transaction, GetDots(), false);
    lower->FlipUndoable(transaction, true);
    for (int moved = 0; moved < count / 2; ++moved) {
        // Each move takes the head off this stem's list, so the first note is a new one on every
        // pass. With four heads, two passes move the first two. An index into the list would skip
        // heads.
        CNoteChunk* head = GetFirstNote();
        if (!head)
            break;
        if (CEditTransaction::Records(transaction))
            transaction->Record(std::make_unique<COpNoteHeadChgStem>(*head, *lower));
        else
            MoveNoteToStem(*head, *lower);
    }
    return true;
}

bool CStemChunk::MovePitchUndoable(CEditTransaction* transaction, int steps, int staffOffset)
{
    for (CNoteChunk* head : HeadsOf(*this)) {
        // Heads tied from a selected head move with that head's chain.
        bool followsSelection = false;
        // Walks back along the ties to look for a selected head, which would carry this one along;
        // moving it here too would shift it twice. The visited set ends the walk if the ties form
        // a loop.
        std::set<const CNoteChunk*> visited = {head};
        for (const CNoteChunk* from = head->GetTiedFromNote(); from && visited.insert(from).second;
             from = from->GetTiedFromNote())
            if (from->IsSelected()) {
                followsSelection = true;
                break;
            }
        if (followsSelection)
            continue;
        // The requested offset is added to the head's own, and only the sign of the sum counts. A
        // head on the staff above (-1) moved by +1 gives 0 and lands on its own staff.
        const int offset = staffOffset + head->GetStaffOffset();
        const int32_t code = offset > 0 ? kStaffBelowCode : offset < 0 ? kStaffAboveCode : kOwnStaffCode;
        // The sum is formed unsigned so that it wraps instead of overflowing a signed int. The
        // staff bits are masked out of the step below, since a negative step has its high bits set
        // and would spoil the staff code.
        const auto step = static_cast<int32_t>(static_cast<uint32_t>(head->GetStep()) + static_cast<uint32_t>(steps));
        head->ChangePitchUndoable(transaction, code | (step & ~kStaffCodeMask), false);
    }
    return true;
}

// ------------------------------------------------------------ voice stems and paste

CStemChunk* GetOrInsertVoiceStem(CEditTransaction* transaction, CVerticalEventChunk* column, int slot,
                                 int durationCode)
{
    if (!column)
        return nullptr;
    if (slot >= 0 && slot < CVerticalEventChunk::kSlotCount) {
        // A stem already in the slot is returned as it is and durationCode is not applied, so
        // callers must not rely on the value they asked for. A rest makes way for the new stem,
        // and any other kind of member blocks the slot.
        if (CDurationChunk* member = column->GetVoiceChunk(slot)) {
            if (member->GetTag() != CRestChunk::kTag)
                return member->GetTag() == CStemChunk::kTag ? static_cast<CStemChunk*>(member) : nullptr;
            member->DeleteUndoable(transaction, 0);
        }
    }
    // Without a transaction the document's counter, through the staff, gives the id.
    const CMeasure* measure = column->GetMeasure();
    int32_t* counter = measure && measure->GetStaff() ? measure->GetStaff()->GetIdCounter() : nullptr;
    // The id is fixed before the insertion because it is the only handle on the new stem: both the
    // recorded operation and the direct insertion are followed by a lookup of this id in the
    // column.
    const int32_t id = transaction ? transaction->NewObjectId() : counter ? ++*counter : 0;
    if (CEditTransaction::Records(transaction)) {
        transaction->Record(std::make_unique<COpStemIns>(*column, slot, CStemChunk::kTag, durationCode, id));
    } else {
        std::unique_ptr<CDurationChunk> stem = std::make_unique<CStemChunk>(id, durationCode, 0);
        stem->SetVoiceSlot(slot);
        // A slot that is taken falls back to -1 instead of displacing its member.
        column->AddMember(stem, column->IsSlotFree(slot) ? slot : -1);
    }
    CDurationChunk* created = column->FindMemberById(id);
    if (!created || created->GetTag() != CStemChunk::kTag)
        return nullptr;
    created->TakeNewChunkSettingsUndoable(transaction);
    return static_cast<CStemChunk*>(created);
}

CDurationChunk* CStemChunk::PasteInto(CVerticalEventChunk* column, int slot, CEditTransaction* transaction,
                                      ISpanMeasureMap* map, const CPasteContext* context)
{
    const CMeasure* measure = column ? column->GetMeasure() : nullptr;
    if (!measure)
        return nullptr;
    if (measure->IsTablature()) {
        // A tablature staff takes the first two voices, every head as a note on a string.
        if (slot != 0 && slot != 1)
            return nullptr;
        CTabulatureStemChunk* tab = GetOrInsertVoiceTabulatureStem(transaction, column, slot, GetDurationCode());
        if (!tab)
            return nullptr;
        // The copy is registered before its heads are pasted, because they receive the same map
        // and can then find the new stem in it. The staff branch below keeps the same order.
        if (map)
            map->RegisterCopy(GetId(), tab);
        tab->ChangeDotsUndoable(transaction, GetDots(), false);
        for (CNoteChunk* head : HeadsOf(*this))
            head->PasteIntoTablature(tab, transaction, map);
        return tab;
    }
    CStemChunk* copy = GetOrInsertVoiceStem(transaction, column, slot, GetDurationCode());
    if (!copy)
        return nullptr;
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->ChangeHeightUndoable(transaction, GetStemHeight());
    copy->ChangeVoiceCodeUndoable(transaction, GetVoiceCode());
    copy->ChangeFermataUndoable(transaction, GetFermata());
    copy->ChangeParamUndoable(transaction, kParamFermataPercent, GetFermataPercent());
    copy->ChangeDotsUndoable(transaction, GetDots(), false);
    copy->ChangeArticulationsUndoable(transaction, m_articulations);
    for (CNoteChunk* head : HeadsOf(*this))
        head->PasteInto(copy, transaction, map, context);
    return copy;
}

// ------------------------------------------------------------ delete

bool CStemChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    if ((hint & (kLayerAbove | kLayerBelow)) != 0) {
        // If both layer bits are set, above wins and the marks below stay. A layer delete removes
        // marks only, leaves the stem and its heads in place, and returns true even when there was
        // nothing to clear.
        const bool above = (hint & kLayerAbove) != 0;
        CEditStep step(transaction, kDeleteArticulationLabel);
        if (above ? GetFermata() < 0 : GetFermata() > 0)
            ChangeFermataUndoable(transaction, 0);
        CStemArticulations record = m_articulations;
        if (above)
            record.ClearAboveMarks();
        else
            record.ClearBelowMarks();
        ChangeArticulationsUndoable(transaction, record);
        return true;
    }
    CEditStep step(transaction, kDeleteNoteLabel);
    const bool records = CEditTransaction::Records(transaction);
    // These steps matter only for undo, so they are skipped when nothing is recorded and the stem
    // is about to be destroyed anyway.
    if (records) {
        // Undo re-creates a default stem; these bring this one's values back.
        ChangeArticulationsUndoable(transaction, CStemArticulations());
        ChangeHeightUndoable(transaction, m_height);
        ChangeParamUndoable(transaction, kParamDots, 0);
        ChangeParamUndoable(transaction, kParamVoiceCode, 0);
        ChangeParamUndoable(transaction, kParamFermata, 0);
        ChangeParamUndoable(transaction, kParamFermataPercent, kDefaultFermataPercent);
        SetHiddenUndoable(transaction, false);
    }
    // Heads, beam and tremolo are released before the stem itself goes, so that none of them is
    // left referring to it. Undo runs the other way round and has the stem back before they are
    // attached again.
    for (CNoteChunk* head : HeadsOf(*this))
        head->DeleteUndoable(transaction, 0);
    if (CBeamChunkData* beam = GetBeam())
        beam->DeassociateUndoable(transaction, this);
    if (m_tremolo)
        m_tremolo->DeleteUndoable(transaction);
    if (records)
        return transaction->Record(std::make_unique<COpStemDel>(*this));
    // The column owns the stem; taken out, it is destroyed here.
    const std::unique_ptr<CDurationChunk> deleted = DetachFromVerticalEvent();
    // The local pointer still owns the stem here and destroys it on return. From then on neither
    // this method's caller nor anyone else may use the stem.
    return deleted != nullptr;
}

// ------------------------------------------------------------ tools

bool CStemChunk::AcceptsTool(const CChunkRect*, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    // The tests go from general to specific. A place query that matches no tool is not refused at
    // once but falls through to the current-state test and then to the layer flags, so a query
    // with several flags is accepted if one of them fits.
    if ((options & kToolOptionAll) != 0)
        return true;
    if ((queryFlags & kToolQueryPlace) != 0 && (queryFlags & kToolQueryErase) != 0 && tool == 0)
        return true;
    if ((queryFlags & kToolQueryPlace) != 0) {
        if (InRange(tool, kFirstNoteValueTool, kClusterTool) || InRange(tool, kStaccatoTool, kLastTremoloTool)
            || InRange(tool, kFirstTupletTool, kLastTupletTool) || tool == kSforzatoTool
            || tool == kSforzandoTool || InRange(tool, kFirstLineTool, kUpBowTool) || tool == kSeptupletTool)
            return true;
        if (tool == kMultipleTieTool)
            return CanTieAnyForward();
        if (tool == kDotTool || tool == kDoubleDotTool)
            return GetDots() < kMaxDots;
        if (InRange(tool, kFirstTwoStemTremoloTool, kLastTwoStemTremoloTool))
            return CanFormTremolo() != nullptr || IsInTremolo();
    }
    if ((queryFlags & kToolQueryCurrent) != 0) {
        if (tool == 0 || InRange(tool, kFirstNoteValueTool, kLastNoteValueTool))
            return true;
        if (tool == kMultipleTieTool)
            return HasAnyTieOut();
        // Both dot tools count as current for any number of dots; GetToolCommandId is the one that
        // tells one dot from two.
        if (tool == kDotTool || tool == kDoubleDotTool)
            return GetDots() > 0;
        if (tool == kFermataTool)
            return GetFermata() != 0;
        if (InRange(tool, kFirstTwoStemTremoloTool, kLastTwoStemTremoloTool))
            return IsInTremolo();
        // The byte is compared with 0 regardless of sign, so a mark counts as present on either
        // side of the stem.
        if (const int byte = ArticulationByteOfTool(tool); byte >= 0)
            return m_articulations[byte] != 0;
    }
    return (queryFlags & (kToolQueryLayerAbove | kToolQueryLayerBelow)) != 0;
}

int32_t CStemChunk::GetToolCommandId() const
{
    return GetToolCommandId(0, 0);
}

int32_t CStemChunk::GetPaletteToolCommand(int palette) const
{
    return palette >= 0 && palette < kHeadKindQuery ? GetToolCommandId(0, palette + 1) : 0;
}

int32_t CStemChunk::GetToolCommandId(uint32_t hint, int query) const
{
    const bool above = (hint & kLayerAbove) != 0;
    const bool below = !above && (hint & kLayerBelow) != 0;
    const Art& record = m_articulations;
    switch (query) {
    case 0: {
        if (!above && !below) {
            const int code = GetDurationCode();
            // Codes 1 to 9 map onto consecutive tools: 1 gives 16400, 4 gives 16403 and 9 gives
            // 16408. A code outside that range answers with the quarter.
            return code >= 1 && code <= 9 ? kFirstNoteValueTool + code - 1 : kQuarterTool;
        }
        // The first mark on the layer's side: negative above, positive below.
        const auto onSide = [above, &record](int byte) {
            return above ? record.Signed(byte) < 0 : record.Signed(byte) > 0;
        };
        if (onSide(Art::kStaccato))
            return kStaccatoTool;
        for (const ArticulationTool& entry : kMarkTools)
            if (onSide(entry.byte))
                return entry.tool;
        // Bowings and sforzati are reported for the upper layer only. Within a layer the first
        // match wins, so a stem with staccato and fermata above answers staccato.
        if (above && record.Signed(Art::kBowing) == -1)
            return kDownBowTool;
        if (above && record.Signed(Art::kBowing) == -2)
            return kUpBowTool;
        if (above ? GetFermata() < 0 : GetFermata() > 0)
            return kFermataTool;
        if (above && record[Art::kSforzato] == 1)
            return kSforzatoTool;
        if (above && record[Art::kSforzato] == 2)
            return kSforzandoTool;
        return 0;
    }
    case 1: {
        const CBeamChunkData* beam = GetBeam();
        if (above || !beam)
            return 0;
        // The answer names the command that fits the stem's place in the beam: the first stem
        // joins to the right, the last to the left, those between on both sides.
        if (beam->GetFirstStem() == this)
            return kBeamRightTool;
        return beam->GetLastStem() == this ? kBeamLeftTool : kBeamMiddleTool;
    }
    case 2: return !above && IsGrace() ? kGraceTool : 0;
    case 3:
        // A mordent of either kind suppresses the dot answer. Otherwise two dots give the
        // double-dot tool and any other nonzero count the single one.
        if (above || record[Art::kMordent] != 0 || record[Art::kInvertedMordent] != 0 || GetDots() == 0)
            return 0;
        return GetDots() == 2 ? kDoubleDotTool : kDotTool;
    // Only a single head can speak for the stem; a chord could mix head kinds, so it answers 0, as
    // does a stem without heads.
    case kHeadKindQuery: return m_heads.size() == 1 ? m_heads.front()->GetToolCommandId(hint, query) : 0;
    default: return 0;
    }
}
