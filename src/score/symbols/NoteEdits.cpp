// The note head's edits: undoable pitch, accidental and head-kind changes,
// ties and glissandi, re-spelling, paste, deletion and the tool answers.

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>

#include "score/edit/EditTransaction.h"
#include "score/edit/NoteOperations.h"
#include "score/edit/SpanOperations.h"
#include "midi/NoteNames.h"
#include "score/ChunkItems.h"
#include "score/Measure.h"
#include "score/PasteContext.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/HeadEdits.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Tablature.h"
#include "score/symbols/Note.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/SymbolTools.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// These label ids reach the transaction through CEditStep, which passes them to Begin, so each one
// marks a whole group of recorded operations rather than a single one.
constexpr int32_t kDeleteNoteheadLabel = 44045;
constexpr int32_t kInsertAccidentalLabel = 44046;
constexpr int32_t kInsertTieLabel = 44050;
constexpr int32_t kInsertGlissandoLabel = 44079;

constexpr Tag kGlissandoTag = MakeTag("gli-");

// Palette tools that heads answer.
constexpr int32_t kClusterTool = 16409;
constexpr int32_t kTieTool = 16414;
constexpr int32_t kSharpTool = 16416;
constexpr int32_t kDoubleSharpTool = 16417;
constexpr int32_t kFlatTool = 16418;
constexpr int32_t kDoubleFlatTool = 16419;
constexpr int32_t kNaturalTool = 16420;
constexpr int32_t kParenthesisTool = 16421;
constexpr int32_t kArpeggioTool = 16556;
constexpr int32_t kGlissandoTool = 16557;
constexpr int32_t kFirstHeadKindTool = 16568;

// The tool-command query that answers the head kind.
constexpr int kHeadKindQuery = 4;

// A head ties forward at most two systems on: positions count systems in
// the high word and the column's x in the low one.
constexpr int64_t kSystemSpan = int64_t{1} << 32;
// The limit is a difference of TiePosition values, so x counts at the far end: from system 3 at x
// 500, a head in system 5 at x 500 is just within reach and one at x 501 is not.
constexpr int64_t kTieReach = 2 * kSystemSpan;

// The range test relies on the five accidental tools having consecutive numbers, 16416 to 16420.
// The parenthesis tool, 16421, falls outside it and has to be tested by itself.
bool IsAccidentalTool(int32_t tool)
{
    return tool >= kSharpTool && tool <= kNaturalTool;
}

// The tag is compared before the cast, so callers may pass null or any other score object and get
// null back.
CNoteChunk* AsNote(CScoreObject* object)
{
    return object && object->GetTag() == CNoteChunk::kTag ? static_cast<CNoteChunk*>(object) : nullptr;
}

CStemChunk* AsStem(CScoreObject* object)
{
    return object && object->GetTag() == CStemChunk::kTag ? static_cast<CStemChunk*>(object) : nullptr;
}

// The pitch word of the head at the end where a beam meets the stem.
int32_t BeamEndPitch(const CStemChunk& stem, bool down)
{
    return down ? stem.GetBottomPitch() : stem.GetTopPitch();
}

// Where a head stands for the tie search: its system in the high word, the
// column's x in the low one.
int64_t TiePosition(const CNoteChunk& head)
{
    const CStemChunk* stem = head.GetStem();
    const CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    const CSystem* system = measure ? measure->GetSystem() : nullptr;
    const int64_t index = system ? system->GetIndex() : 0;
    // The x is added to the system's part, not masked in, so plain subtraction gives distances:
    // system 1 at x 300 is 4294967296 + 300. A missing stem, measure or system counts as 0.
    return index * kSystemSpan + (stem ? stem->GetXPosition() : 0);
}

// The next chunk of the voice slot after the chunk, through the following
// measures of the staff up to the system lastSystem: a voice that stays empty
// no longer walks the rest of the staff for every head.
CDurationChunk* NextVoiceChunkAcross(const CDurationChunk& chunk, int voice, int64_t lastSystem)
{
    CMeasure* measure = chunk.GetMeasure();
    CDurationChunk* next = measure ? measure->FindNextVoiceChunk(&chunk, voice) : nullptr;
    // Only the first measure is searched from the chunk onward; the chunk does not belong to the
    // later measures, so they are asked with null. The walk ends at the first hit, at the end of
    // the staff or past lastSystem, and in the last two cases the result is null.
    while (!next && measure && (measure = measure->GetNextSystemMeasure())) {
        const CSystem* system = measure->GetSystem();
        if (system && system->GetIndex() > lastSystem)
            break;
        next = measure->FindNextVoiceChunk(nullptr, voice);
    }
    return next;
}

// The tie data of a link, or null for anything else.
CTieChunkData* AsTie(CLongChunkData* link)
{
    // The tag is tested first, then the dynamic type, so the result can still be null for an
    // object that carries the tie tag.
    return link && link->GetTag() == CTieChunkData::kTag ? dynamic_cast<CTieChunkData*>(link) : nullptr;
}

// The staff a head's stem stands in, or null.
CStaff* StaffOf(const CNoteChunk& head)
{
    const CStemChunk* stem = head.GetStem();
    const CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    return measure ? measure->GetStaff() : nullptr;
}

// The accidental byte that writes a spelled accidental where the state gives
// the alteration in force: nothing when the state already implies it.
int AccidentalForSpelling(int spelled, int inForce)
{
    // A spelled value of 0 means unaltered. With a sharp in force, a sharp needs no sign, an
    // unaltered note needs a natural and a flat is written as it is.
    switch (inForce) {
    case 1: return spelled == kAccidentalSharp ? kAccidentalNone : (spelled ? spelled : kAccidentalNatural);
    case -1: return spelled == kAccidentalFlat ? kAccidentalNone : (spelled ? spelled : kAccidentalNatural);
    case 0: return spelled;
    // A stronger alteration in force is not compared with the spelling, so a sign is written in
    // every such case, even one that repeats the alteration.
    default: return spelled ? spelled : kAccidentalNatural;
    }
}

// Every head of the measure's stems with its sounding pitch, column by column.
void CollectMeasureNotes(const CMeasure& measure, NotePitchList& notes)
{
    std::vector<CVerticalEventChunk*> columns;
    measure.CollectVerticalEvents(columns);
    // Slots that are empty or hold something other than a stem are skipped. Callers depend on the
    // column order, because an accidental acts on the heads after it.
    for (const CVerticalEventChunk* column : columns)
        for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot)
            if (const CStemChunk* stem = AsStem(column->GetVoiceChunk(slot)))
                stem->CollectNotes(notes);
}

} // namespace

// ------------------------------------------------------------ shared helpers

CEditStep::CEditStep(CEditTransaction* transaction, int32_t labelId) : m_transaction(transaction)
{
    if (m_transaction)
        m_transaction->Begin(labelId);
}

// Closing the step in the destructor ends it on every path out of a scope, early returns included.
// A null transaction makes both ends do nothing, so callers need no test of their own.
CEditStep::~CEditStep()
{
    if (m_transaction)
        m_transaction->End();
}

// Creates the span data with a fresh id and returns null if no id can be had or the operation is
// refused. The transaction supplies the id whenever there is one, even if it is not recording; the
// staff's counter serves only when there is none.
CLongChunkData* CreateSpanDataUndoable(CEditTransaction* transaction, CStaff& staff, Tag tag)
{
    int32_t id = 0;
    if (transaction)
        id = transaction->NewObjectId();
    else if (int32_t* counter = staff.GetIdCounter())
        id = ++*counter;
    else
        return nullptr;
    if (CEditTransaction::Records(transaction)) {
        // Recording also carries the operation out. That is why the new data can be looked up by
        // its id straight afterwards instead of being created here a second time.
        if (!transaction->Record(std::make_unique<COpLongChunkCreate>(staff, tag, id, 0)))
            return nullptr;
        return staff.FindLongChunkData(id);
    }
    return CreateLongChunkData(staff, tag, id, 0);
}

// ------------------------------------------------------------ pitch and accidental

bool CNoteChunk::ChangePitchUndoable(CEditTransaction* transaction, int32_t word, bool thisHeadOnly)
{
    CStemChunk* stem = m_stem;
    // The stem direction is read once, before the change, and used for both readings. If the new
    // pitch turned the stem, the two readings would otherwise compare different ends of the chord.
    const bool down = stem && stem->IsStemDown();
    const int32_t beamEndBefore = stem ? BeamEndPitch(*stem, down) : 0;
    const int number = thisHeadOnly ? kParamPitch : kParamPitchWithTies;
    bool done = true;
    if (CEditTransaction::Records(transaction))
        done = transaction->Record(std::make_unique<COpNoteParam>(*this, number, word));
    else
        SetParam(number, word);
    // The beam keeps its distance from the note at its end.
    CBeamChunkData* beam = stem ? stem->GetBeam() : nullptr;
    // A refused change leaves the beam alone. In a chord the beam also stays put when a head moves
    // without altering the pitch at the beam's end of the stem.
    if (done && beam) {
        const int32_t beamEndAfter = BeamEndPitch(*stem, down);
        // Steps are only comparable on one staff, so a head that changes its staff code does not
        // shift the beam.
        if (beamEndAfter != beamEndBefore && StaffCodeOf(beamEndAfter) == StaffCodeOf(beamEndBefore)) {
            // Beam heights count 256 units to a staff step, so an end head going from step 4 to
            // step 6 moves its end of the beam by 512.
            const int64_t shift = (int64_t{StepOf(beamEndAfter)} - StepOf(beamEndBefore)) * 256;
            // Only the beam's outer stems carry a height. A stem in the middle of the beam passes
            // both tests without effect.
            if (beam->GetFirstStem() == stem)
                beam->SetStartHeightUndoable(transaction, WrappingSum(beam->GetStartHeight(), static_cast<int32_t>(shift)));
            if (beam->GetLastStem() == stem)
                beam->SetEndHeightUndoable(transaction, WrappingSum(beam->GetEndHeight(), static_cast<int32_t>(shift)));
        }
    }
    return done;
}

bool CNoteChunk::ChangeAccidentalUndoable(CEditTransaction* transaction, int accidental)
{
    CEditStep step(transaction, kInsertAccidentalLabel);
    // The heads tied on re-apply their own byte, which refreshes the chain;
    // a chain that loops is walked once.
    std::set<const CNoteChunk*> visited;
    CNoteChunk* head = this;
    int value = accidental;
    bool done = true;
    // The first head gets the new value; each head tied on then gets the value it already has.
    // Inserting into the visited set both marks a head and ends the walk when the chain returns to
    // one.
    while (head && visited.insert(head).second) {
        bool changed = true;
        if (CEditTransaction::Records(transaction))
            changed = transaction->Record(std::make_unique<COpNoteParam>(*head, kParamAccidental, value));
        else
            head->SetParam(kParamAccidental, value);
        // The result speaks for this head alone; a refusal further along the chain does not change
        // it.
        if (head == this)
            done = changed;
        head = head->GetTiedToNote();
        if (head)
            value = head->GetAccidental();
    }
    return done;
}

bool CNoteChunk::ChangeHeadKindUndoable(CEditTransaction* transaction, int kind)
{
    // The kind is stored without a range check here. GetToolCommandId answers 0 for kinds outside
    // 0 to kMaxHeadKind.
    if (CEditTransaction::Records(transaction))
        return transaction->Record(std::make_unique<COpNoteParam>(*this, kParamHeadKind, kind));
    SetParam(kParamHeadKind, kind);
    return true;
}

void CNoteChunk::ChangeBasePitch(const CChunkDrag& drag, int32_t, int32_t value, CEditTransaction* transaction)
{
    if (drag.kind != CChunkDrag::kVertical)
        return;
    // The selection drag of several heads belongs to the editing controller;
    // until it takes them, a selected head moves as an unselected one does.
    const int32_t word = value / 256;
    // A drag sends many values within one step; stopping here keeps them from adding edits and
    // sounding the note again.
    if (word == m_pitchWord)
        return;
    ChangePitchUndoable(transaction, word, false);
    Audition();
}

// ------------------------------------------------------------ sounding pitch

bool CNoteChunk::SetMidiPitchUndoable(int pitch, CEditTransaction* transaction)
{
    // Works by targets: it notes what every head in the affected measures sounds, sets the new
    // pitch for this head and its tie neighbours, then respells whatever no longer sounds its
    // target. If an F becomes F sharp, a later F in the measure would turn sharp too, so it is
    // given a natural.
    CMeasure* measure = m_stem ? m_stem->GetMeasure() : nullptr;
    if (!measure)
        return false;
    // The measures the ties reach, in both directions.
    std::vector<CMeasure*> measures = {measure};
    // Tells whether a tie of the measure leads out of it in the given direction. The loops below
    // use it to add one neighbouring measure at a time for as long as the outermost one is still
    // tied further.
    const auto reachesAcross = [](const CMeasure& from, bool forward) {
        NotePitchList notes;
        CollectMeasureNotes(from, notes);
        for (const auto& [head, sounding] : notes) {
            const CNoteChunk* other = forward ? head->GetTiedToNote() : head->GetTiedFromNote();
            const CStemChunk* stem = other ? other->GetStem() : nullptr;
            if (stem && stem->GetMeasure() && stem->GetMeasure() != &from)
                return true;
        }
        return false;
    };
    // Earlier measures go in at the front, which keeps the list in playing order and lets the last
    // pass settle an accidental before the heads it affects.
    for (CMeasure* before = measure->GetPreviousSystemMeasure();
         before && reachesAcross(*measures.front(), false); before = before->GetPreviousSystemMeasure())
        measures.insert(measures.begin(), before);
    for (CMeasure* after = measure->GetNextSystemMeasure(); after && reachesAcross(*measures.back(), true);
         after = after->GetNextSystemMeasure())
        measures.push_back(after);

    // The pitches must be collected before the first respelling; afterwards they would already
    // include its side effects.
    NotePitchList notes;
    for (const CMeasure* each : measures)
        CollectMeasureNotes(*each, notes);
    // The heads tied directly to this one share its target, since a tie joins notes of the same
    // pitch.
    const CNoteChunk* from = GetTiedFromNote();
    const CNoteChunk* to = GetTiedToNote();
    for (auto& [head, target] : notes)
        if (head == this || head == from || head == to)
            target = pitch;
    // A new accidental changes the later heads of its measure: each one that
    // no longer sounds its target is spelled again, so the others keep theirs.
    for (const auto& [head, target] : notes)
        if (head->GetMidiPitch(true) != target)
            head->SpellMidiPitchUndoable(target, transaction);
    // The result only says that the head stands in a measure; the outcome of the single
    // respellings is not passed on.
    return true;
}

bool CNoteChunk::SpellMidiPitchUndoable(int pitch, CEditTransaction* transaction)
{
    const CVerticalEventChunk* column = m_stem ? m_stem->GetVerticalEvent() : nullptr;
    const CMeasure* measure = m_stem ? m_stem->GetMeasure() : nullptr;
    const CClefChunk* clef = GetClef();
    if (!column || !measure || !clef)
        return false;
    // On a percussion clef a pitch has no spelling. The drum map gives the staff position for it,
    // and a pitch the map does not place leaves the head unchanged.
    if (clef->GetKind() == kClefPercussion) {
        const CStaff* staff = measure->GetStaff();
        const int32_t position = staff ? staff->GetDrumMaps().FindPosition(measure->GetVisibleLineCount(), pitch) : -1;
        if (position < 0)
            return false;
        return ChangePitchUndoable(transaction, position, true);
    }
    const CKeySignatureChunk* key = measure->GetKeySignature();
    // The staff shows the note without the octave shift, so the shift is taken off before naming:
    // pitch 72 under a shift of 1 is spelled as 60.
    const int shifted = pitch - 12 * m_stem->GetOctaveShift();
    const MidiKeyName name = NameMidiKey(shifted, key ? key->GetKind() : 0, key ? key->GetClampedCount() : 0);
    // The head keeps its staff code and takes only the step bits from the clef. Without the mask,
    // the high bits of a negative step would overwrite the code.
    const int32_t word = GetStaffCode() | (clef->GetStepFromDiatonic(name.step, name.octave) & ~kStaffCodeMask);
    // The state has one entry per diatonic note, seven to the octave, so octave 5 and step 3 read
    // entry 38. It is taken before this column, so the head's own old accidental does not count as
    // in force.
    const int inForce = ReadAccidentalState(column->GetStateBefore(), name.octave * 7 + name.step);
    // Only this head moves, as SetMidiPitchUndoable visits the tied heads itself and each may need
    // a different sign. Both edits are attempted even if the first is refused.
    const bool moved = ChangePitchUndoable(transaction, word, true);
    const bool respelled = ChangeAccidentalUndoable(transaction, AccidentalForSpelling(name.accidental, inForce));
    return moved && respelled;
}

// ------------------------------------------------------------ ties and glissandi

CNoteChunk* CNoteChunk::FindNextMatchingNote() const
{
    const CVerticalEventChunk* column = m_stem ? m_stem->GetVerticalEvent() : nullptr;
    if (!column || !column->GetNext(false, true))
        return nullptr;
    CNoteChunk* best = nullptr;
    int64_t bestPosition = 0;
    // Heads beyond the reach are never taken: the search stops at the last system it can reach.
    const CSystem* ownSystem = m_stem->GetMeasure() ? m_stem->GetMeasure()->GetSystem() : nullptr;
    // The same reach in whole systems: from system 3 the search goes no further than system 5.
    // This only bounds the walk; the exact distance is tested at the end.
    const int64_t lastSystem = int64_t{ownSystem ? ownSystem->GetIndex() : 0} + kTieReach / kSystemSpan;
    // The head's own voice comes first and a later find must be strictly nearer to replace it, so
    // at equal positions the own voice wins. Meeting that voice again among 0 to 3 changes
    // nothing.
    for (const int voice : {GetVoice(), 0, 1, 2, 3}) {
        CStemChunk* stem = AsStem(NextVoiceChunkAcross(*m_stem, voice, lastSystem));
        // Only the next chunk of each voice is looked at. A rest or a stem without this pitch
        // rules the voice out, even if the pitch returns later.
        CNoteChunk* found = stem ? stem->FindNoteByPitch(m_pitchWord) : nullptr;
        if (!found)
            continue;
        const int64_t position = TiePosition(*found);
        if (!best || position < bestPosition) {
            best = found;
            bestPosition = position;
        }
    }
    // If the nearest match already has a tie coming in, the search gives up rather than tie over
    // it to a farther head.
    if (!best || best->GetTieIn())
        return nullptr;
    return bestPosition - TiePosition(*this) <= kTieReach ? best : nullptr;
}

CNoteChunk* CNoteChunk::FindPreviousMatchingNote() const
{
    const CVerticalEventChunk* column = m_stem ? m_stem->GetVerticalEvent() : nullptr;
    const CVerticalEventChunk* previousColumn = column ? column->GetPrevious(false, false) : nullptr;
    if (!previousColumn)
        return nullptr;
    const CMeasure* measure = m_stem->GetMeasure();
    for (int voice = 0; voice < CVerticalEventChunk::kSlotCount; ++voice) {
        CDurationChunk* previous = measure ? measure->FindPreviousVoiceChunk(m_stem, voice) : nullptr;
        // When the measure has nothing earlier in the voice, the search goes back measure by
        // measure until it finds a chunk or the staff begins.
        for (const CMeasure* earlier = measure; !previous && earlier;) {
            earlier = earlier->GetPreviousSystemMeasure();
            previous = earlier ? earlier->FindPreviousVoiceChunk(nullptr, voice) : nullptr;
        }
        // Stricter than the forward search: the voice's last chunk must stand in the column
        // directly before this one, so a match further back is not taken.
        if (!previous || previous->GetVerticalEvent() != previousColumn)
            continue;
        const CStemChunk* stem = AsStem(previous);
        // The first voice with a matching head decides. If that head already has a tie going out
        // the answer is null, and the remaining voices are not tried.
        if (CNoteChunk* found = stem ? stem->FindNoteByPitch(m_pitchWord) : nullptr)
            return found->GetTieOut() ? nullptr : found;
    }
    return nullptr;
}

bool CNoteChunk::CanTieForward() const
{
    return !m_tieOut && FindNextMatchingNote();
}

namespace {

// The head a glissando from the head leads to: the head at the same index
// in the next chunk of the voice when that is a stem.
CNoteChunk* FindGlissandoTarget(const CNoteChunk& head)
{
    const CStemChunk* stem = head.GetStem();
    const CMeasure* measure = stem ? stem->GetMeasure() : nullptr;
    // Only the stem's own measure is searched, unlike for ties, so the last chunk of a measure has
    // no glissando target.
    const CStemChunk* next = measure ? AsStem(measure->FindNextVoiceChunk(stem, stem->GetVoiceSlot())) : nullptr;
    if (!next)
        return nullptr;
    const auto& heads = stem->GetHeads();
    const auto found = std::find_if(heads.begin(), heads.end(),
                                    [&head](const std::unique_ptr<CNoteChunk>& each) { return each.get() == &head; });
    const auto index = static_cast<std::size_t>(found - heads.begin());
    // Heads are paired by index: from a chord of three to one of two, the heads at index 0 and 1
    // find a partner and the one at index 2 gets null.
    return index < next->GetHeads().size() ? next->GetHeads()[index].get() : nullptr;
}

} // namespace

bool CNoteChunk::CanGlissando() const
{
    return !m_glissandoOut && FindGlissandoTarget(*this);
}

CTieChunkData* CNoteChunk::CreateTieUndoable(CEditTransaction* transaction, CScoreObject* other, bool hidden,
                                             bool below)
{
    // Recording and drawing are separate, so a caller that adds several ties can use
    // RecordTieUndoable and rebuild the pieces itself.
    CTieChunkData* tie = RecordTieUndoable(transaction, other, hidden, below);
    // The new tie's own pieces: the other spans of the staff are as they were.
    if (tie)
        tie->RebuildMeasureChunks();
    return tie;
}

CTieChunkData* CNoteChunk::RecordTieUndoable(CEditTransaction* transaction, CScoreObject* other, bool hidden,
                                             bool below)
{
    CNoteChunk* end = AsNote(other);
    CStaff* staff = StaffOf(*this);
    if (!end || end == this || !staff)
        return nullptr;
    // A head has at most one tie in and one tie out. This is tested before the step opens, so a
    // refused tie leaves no empty step behind.
    if (GetTiedToNote() || end->GetTiedFromNote())
        return nullptr;
    // The step holds the creation, both associations and the two properties together, as a tie
    // without them would be incomplete.
    CEditStep step(transaction, kInsertTieLabel);
    CTieChunkData* tie = AsTie(CreateSpanDataUndoable(transaction, *staff, CTieChunkData::kTag));
    if (!tie)
        return nullptr;
    tie->AssociateUndoable(transaction, this);
    tie->AssociateUndoable(transaction, end);
    tie->SetHiddenUndoable(transaction, hidden);
    tie->ChangePropertyUndoable(transaction, CTieChunkData::kBelowProperty, below ? 1 : 0);
    return tie;
}

CTieChunkData* CNoteChunk::CreateTieAutoUndoable(CEditTransaction* transaction, CScoreObject* other, bool hidden)
{
    // Heads on the middle line or lower get the tie below them, higher ones above.
    return CreateTieUndoable(transaction, other, hidden, GetStep() <= kMiddleLineStep);
}

CTieChunkData* CNoteChunk::TieToMatchingNoteUndoable(CEditTransaction* transaction, bool hidden)
{
    CNoteChunk* match = FindNextMatchingNote();
    return match ? CreateTieAutoUndoable(transaction, match, hidden) : nullptr;
}

CTieChunkData* CNoteChunk::TieToMatchingNoteUndoable(CEditTransaction* transaction, bool hidden, bool below)
{
    CNoteChunk* match = FindNextMatchingNote();
    return match ? CreateTieUndoable(transaction, match, hidden, below) : nullptr;
}

bool CNoteChunk::InsertGlissandoUndoable(CEditTransaction* transaction)
{
    CNoteChunk* target = FindGlissandoTarget(*this);
    CStaff* staff = StaffOf(*this);
    if (!target || !staff)
        return false;
    {
        // The inner block ends the step before the staff updates its spans, so the update runs
        // with the glissando complete and outside the step.
        CEditStep step(transaction, kInsertGlissandoLabel);
        CLongChunkData* glissando = CreateSpanDataUndoable(transaction, *staff, kGlissandoTag);
        if (!glissando)
            return false;
        glissando->AssociateUndoable(transaction, this);
        glissando->AssociateUndoable(transaction, target);
    }
    staff->UpdateLongChunkData();
    return true;
}

bool CNoteChunk::DeleteTieOutUndoable(CEditTransaction* transaction)
{
    return m_tieOut && m_tieOut->DeleteUndoable(transaction);
}

bool CNoteChunk::DeleteGlissandoOutUndoable(CEditTransaction* transaction)
{
    return m_glissandoOut && m_glissandoOut->DeleteUndoable(transaction);
}

// ------------------------------------------------------------ recognition

bool CNoteChunk::MatchArcEnd(const ArcCandidate& arc, bool end, int64_t& distance) const
{
    if (!m_pageRect.HasPage())
        return false;
    const int64_t left = m_pageRect.left;
    const int64_t right = m_pageRect.right;
    const int64_t top = m_pageRect.top;
    const int64_t bottom = m_pageRect.bottom;
    const int64_t width = right - left;
    const int64_t height = bottom - top;
    const int64_t x = end ? arc.endX : arc.startX;
    const int64_t y = end ? arc.endY : arc.startY;
    // An arc may overshoot the head by up to three widths: for a head from x 100 to 120, an end
    // point is accepted up to 180 and a start point from 40 on.
    if (end ? x > 4 * right - 3 * left : x < 4 * left - 3 * right)
        return false;
    // Compared in tenths: 6/5 and 1/2 of the height are whole tenths.
    const bool bendsOneWay = arc.bend == 1;
    // The vertical window is uneven and depends on the bend. For a head from y 200 to 210 it runs
    // from 195 to 222 with bend 1, and from 188 to 215 otherwise.
    const int64_t lowest = bendsOneWay ? 10 * top - 5 * height : 10 * top - 12 * height;
    const int64_t highest = bendsOneWay ? 10 * bottom + 12 * height : 10 * bottom + 5 * height;
    if (10 * y < lowest || 10 * y > highest)
        return false;
    const int64_t middleY = (top + bottom) / 2;
    int64_t dy = std::llabs(y - middleY);
    // A point on the side the bend does not expect counts double.
    if (bendsOneWay ? y > middleY : y < middleY)
        dy *= 2;
    const int64_t dx = std::llabs(x - (left + right) / 2);
    // Stored rectangles may span the whole 32-bit range: squares of such
    // sides do not fit in 64 bits.
    using Wide = __int128;
    const Wide squared = Wide{dx} * dx + Wide{dy} * dy;
    // The point must lie closer than five diagonals of the head, compared in squares to avoid a
    // root. A head of 20 by 10 has a squared diagonal of 500, so the squared distance must stay
    // under 12500.
    if (squared >= 25 * (Wide{height} * height + Wide{width} * width))
        return false;
    // Callers get the squared distance, capped at the largest 64-bit value. It is written only on
    // a match; a failed test leaves their variable as it was.
    distance = static_cast<int64_t>(std::min<Wide>(squared, std::numeric_limits<int64_t>::max()));
    return true;
}

// ------------------------------------------------------------ delete and paste

bool CNoteChunk::DeleteUndoable(CEditTransaction* transaction, uint32_t hint)
{
    // With the accidental layer in the hint, only the accidental goes and the head stays.
    if ((hint & kAccidentalLayer) != 0) {
        ChangeAccidentalUndoable(transaction, kAccidentalNone);
        return true;
    }
    CEditStep step(transaction, kDeleteNoteheadLabel);
    const bool records = CEditTransaction::Records(transaction);
    if (records) {
        if (m_glissandoOut)
            m_glissandoOut->DeleteUndoable(transaction);
        if (m_glissandoIn)
            m_glissandoIn->DeleteUndoable(transaction);
        // Undo re-creates a head with default values; these bring its own back.
        transaction->Record(std::make_unique<COpNoteParam>(*this, kParamAccidental, kAccidentalNone));
        transaction->Record(std::make_unique<COpNoteParam>(*this, kParamVelocity, 0));
        transaction->Record(std::make_unique<COpNoteParam>(*this, kParamHeadKind, 0));
        // The pitch is written with its present value. The head does not change, but the operation
        // puts the pitch on record for undo. All four must precede the deletion, since undo runs
        // backwards and needs the head re-created first.
        transaction->Record(std::make_unique<COpNoteParam>(*this, kParamPitch, m_pitchWord));
    }
    if (m_tieIn)
        m_tieIn->DeleteUndoable(transaction);
    if (m_tieOut)
        m_tieOut->DeleteUndoable(transaction);
    if (!records) {
        // Nothing of this head may be used after this call. The step's destructor still runs, but
        // it touches only the transaction.
        DeleteSelf();
        return true;
    }
    // The deletion comes last because the ties, glissandi and parameters above still need the head
    // in place.
    return transaction->Record(std::make_unique<COpNoteDel>(*this));
}

CNoteChunk* CNoteChunk::PasteInto(CStemChunk* stem, CEditTransaction* transaction, ISpanMeasureMap* map,
                                  const CPasteContext* context)
{
    if (!stem)
        return nullptr;
    // A head written on a neighbouring staff that the target lacks comes to its own staff.
    int32_t word = m_pitchWord;
    const CMeasure* measure = stem->GetMeasure();
    // The step is kept and only the staff code replaced, so a head from the staff above that is
    // pasted into the top staff lands at the same step of that staff. A stem without a measure is
    // treated the same way.
    if ((GetStaffCode() == kStaffAboveCode && (!measure || !measure->GetMeasureAbove(true)))
        || (GetStaffCode() == kStaffBelowCode && (!measure || !measure->GetMeasureBelow(true))))
        word = kOwnStaffCode | StepOf(word);
    CNoteChunk* copy = InsertNoteUndoable(transaction, stem, word);
    if (!copy)
        return nullptr;
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->SetVelocityUndoable(transaction, GetVelocity());
    copy->ChangeHeadKindUndoable(transaction, m_headKind);
    if (m_accidental != kAccidentalNone)
        copy->ChangeAccidentalUndoable(transaction, m_accidental);
    // In this case the copy keeps its sound, not its look: an unmarked F that sounds F sharp under
    // the fragment's key gets a sharp where the new key has none.
    if (context && !context->atBarline && !context->fullCopy) {
        // The caches as the fragment's own clef and key give them.
        RefreshDiatonicCache();
        RefreshAlterationCache();
        copy->m_diatonicCache = m_diatonicCache;
        copy->m_alterationCache = m_alterationCache;
        // The target stem's octave shift is added here and taken off again by
        // SpellMidiPitchUndoable, so the shift does not move the written note. Without a clef the
        // plain step stands in for the pitch.
        const int pitch = GetClef() ? DiatonicToMidiPitch(m_diatonicCache, m_alterationCache, stem->GetOctaveShift())
                                    : GetStep();
        copy->SetMidiPitchUndoable(pitch, transaction);
    }
    return copy;
}

CNoteBaseChunk* CNoteChunk::PasteIntoTablature(CTabulatureStemChunk* stem, CEditTransaction* transaction,
                                               ISpanMeasureMap* map)
{
    if (!stem)
        return nullptr;
    // The string is found from the pitch; start from the lowest.
    CTabulatureNoteChunk* copy = InsertTabulatureNoteUndoable(transaction, stem, 0);
    if (!copy)
        return nullptr;
    if (map)
        map->RegisterCopy(GetId(), copy);
    copy->ChangeParamUndoable(transaction, CTabulatureNoteChunk::kParamVelocity, GetVelocity());
    // The pitch comes from the source head's cache and is not worked out again, so the cache must
    // be current when the paste starts.
    copy->SetMidiPitchUndoable(GetMidiPitchCache(), transaction);
    return copy;
}

// ------------------------------------------------------------ tools

bool CNoteChunk::AcceptsTool(const CChunkRect* item, uint32_t queryFlags, int32_t tool, uint32_t options)
{
    if ((options & kToolOptionAll) != 0)
        return true;
    // Placing is judged before the current state, and the tie, glissando and arpeggio tools return
    // at once. A query with both flags therefore hears whether a new tie can be added, not whether
    // one exists.
    if ((queryFlags & kToolQueryPlace) != 0) {
        if (IsAccidentalTool(tool))
            return true;
        if (tool == kTieTool)
            return CanTieForward();
        if (tool == kGlissandoTool)
            return CanGlissando();
        if (tool == kArpeggioTool) {
            // The arpeggio belongs to the whole column, so one already there turns the tool down
            // for every head in it.
            const CVerticalEventChunk* column = m_stem ? m_stem->GetVerticalEvent() : nullptr;
            return column && !column->GetArpeggio();
        }
    }
    if ((queryFlags & kToolQueryCurrent) != 0) {
        // Tool 0 is accepted only on the accidental's own rectangle, not on the head's.
        if (tool == 0)
            return item && (item->Flags() & kAccidentalLayer) != 0;
        if (tool == kClusterTool || IsAccidentalTool(tool))
            return true;
        if (tool == kTieTool)
            return m_tieOut != nullptr;
        if (tool == kGlissandoTool)
            return m_glissandoOut != nullptr;
    }
    if ((queryFlags & kToolQueryAny) != 0)
        return true;
    return (queryFlags & kToolQueryPlace) != 0 && (queryFlags & kToolQueryErase) != 0 && tool == 0;
}

int32_t CNoteChunk::GetToolCommandId() const
{
    return GetToolCommandId(0, 0);
}

int32_t CNoteChunk::GetPaletteToolCommand(int palette) const
{
    // Palettes 0 to 3 become queries 1 to 4. Palette 3 thus asks for the head kind, while the
    // others go to the stem because the hint is 0.
    return palette >= 0 && palette < kHeadKindQuery ? GetToolCommandId(0, palette + 1) : 0;
}

int32_t CNoteChunk::GetToolCommandId(uint32_t hint, int query) const
{
    const bool accidentalLayer = (hint & kAccidentalLayer) != 0;
    if (query == kHeadKindQuery) {
        if (accidentalLayer || m_headKind < 0 || m_headKind > kMaxHeadKind)
            return 0;
        // The head kind tools are numbered in the order of the kinds, so kind 3 answers 16571.
        return kFirstHeadKindTool + m_headKind;
    }
    if (!accidentalLayer)
        return m_stem ? m_stem->GetToolCommandId(hint, query) : 0;
    if (query == 0) {
        // The courtesy bit is masked out here and answered by query 1, so a sharp in parentheses
        // reports the sharp tool for query 0 and the parenthesis tool for query 1.
        switch (m_accidental & ~kAccidentalCourtesyBit) {
        case kAccidentalNatural: return kNaturalTool;
        case kAccidentalFlat: return kFlatTool;
        case kAccidentalDoubleFlat: return kDoubleFlatTool;
        case kAccidentalSharp: return kSharpTool;
        case kAccidentalDoubleSharp: return kDoubleSharpTool;
        default: return 0;
        }
    }
    if (query == 1)
        return (m_accidental & kAccidentalCourtesyBit) != 0 ? kParenthesisTool : 0;
    return 0;
}
