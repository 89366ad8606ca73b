/*
 * Moves the chord symbols, rests, notes and slur ends of a list of measures by the interval
 * between a source and a target state, then changes keys or clefs to match. SetParameters() must
 * come before Run(), which works in stages: the measures are transposed against the keys and clefs
 * still in place, beams are turned, signatures or clefs are changed, and ties are mended. Beams
 * and ties are only collected during the pass over the measures, because their notes may lie in
 * several of them. A position that cannot be moved stays where it was and makes the run answer
 * false.
 */
#include "editing/TransposeJob.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "score/records/ChordLibrary.h"
#include "dialogs/palettes/Transposition.h"
#include "score/edit/EditTransaction.h"
#include "midi/MidiGrid.h"
#include "score/Measure.h"
#include "score/ProgressJob.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/symbols/Beam.h"
#include "score/symbols/Clef.h"
#include "score/symbols/FinePosition.h"
#include "score/symbols/GuitarChord.h"
#include "score/symbols/KeySignature.h"
#include "score/symbols/LongChunk.h"
#include "score/symbols/Note.h"
#include "score/symbols/Rest.h"
#include "score/symbols/SlurTie.h"
#include "score/symbols/Stem.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// A position byte is a staff step less this (128 is the bottom line).
constexpr int64_t kPositionBase = 32640;
// Step of the middle line: stems above it point down.
constexpr int32_t kMiddleStep = 32772;
// Position byte of the middle line: ties of lower notes lie below them.
constexpr int kMiddlePosition = 133;

int64_t PositionOfWord(int32_t word)
{
    return int64_t{StepOf(word)} - kPositionBase;
}

int32_t WordAtPosition(int32_t word, int position)
{
    // Only the step changes; the staff code of the old word is kept. Position 130 gives step
    // 32770.
    return StaffCodeOf(word) | static_cast<int32_t>(kPositionBase + position);
}

// A fine position (word << 8 plus 1/256 steps) moved by whole steps.
int32_t MoveFine(int32_t fine, int64_t steps)
{
    // The shift is done unsigned so that moves down are well defined: -2 steps become -512. The
    // low 8 bits, the fraction of a step, stay the same.
    return WrappingSum(fine, static_cast<int32_t>(static_cast<uint32_t>(steps) << 8));
}

int64_t PositionOfFine(int32_t fine)
{
    // The shift drops the fraction, so a height between two steps is transposed as the lower one.
    return PositionOfWord(fine >> 8);
}

int KeyOf(const CMeasure& measure)
{
    const CKeySignatureChunk* key = measure.GetKeySignature();
    // A measure without a signature counts as key 0.
    return key ? FoldKey(key->GetMidiKey()) : 0;
}

int ClefOf(const CClefChunk* clef)
{
    return clef ? clef->GetKind() : kClefTreble;
}

// Chord roots and basses: bits 0-5 the letter (1 C .. 7 B), 0x40 sharp, 0x80 flat.
constexpr uint8_t kSharpBit = 0x40;
constexpr uint8_t kFlatBit = 0x80;

} // namespace

uint8_t TransposeChordRoot(uint8_t root, int semitones, int targetKey)
{
    static constexpr int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};
    // Letter and sign of each pitch class, spelled with sharps and with flats.
    static constexpr uint8_t kSharpSpelling[12] = {1, 1 | kSharpBit, 2, 2 | kSharpBit, 3, 4, 4 | kSharpBit,
                                                   5, 5 | kSharpBit, 6, 6 | kSharpBit, 7};
    static constexpr uint8_t kFlatSpelling[12] = {1, 2 | kFlatBit, 2, 3 | kFlatBit, 3, 4, 5 | kFlatBit,
                                                  5, 6 | kFlatBit, 6, 7 | kFlatBit, 7};
    const int letter = root & 0x3F;
    // A letter outside 1 to 7 has no entry in the table and comes back unchanged, sign bits
    // included.
    if (letter < 1 || letter > 7)
        return root;
    int64_t pitch = kNatural[letter - 1] + int64_t{semitones};
    if (root & kSharpBit)
        ++pitch;
    if (root & kFlatBit)
        --pitch;
    // The second remainder brings negative pitches into 0 to 11: C down one semitone is -1 and
    // becomes 11, B. C sharp up three is 0 + 3 + 1 = 4, which is E in both tables.
    const int pc = static_cast<int>(((pitch % 12) + 12) % 12);
    // Key 0 goes with the sharps: pitch class 1 is C sharp for a target key of 0 or more and D
    // flat below that.
    return targetKey >= 0 ? kSharpSpelling[pc] : kFlatSpelling[pc];
}

CTransposeJob::CTransposeJob(std::vector<CMeasure*> measures, const TransposeJobOptions& options)
    : m_measures(std::move(measures)), m_options(options),
      m_source(std::make_unique<TransposeState>()), m_target(std::make_unique<TransposeState>())
{
}

// Defined here because the unique_ptr members need the complete types to destroy what they own.
CTransposeJob::~CTransposeJob() = default;

// For a key change the first value is added to each measure's key and the second is the direction.
// For a clef change the first is the new clef and the second goes to ComputeInterval() as its
// parameter. The third only reaches the diagram lookup of chords, as a yes or no.
void CTransposeJob::SetParameters(CEditTransaction* transaction, int first, int second, int third)
{
    m_transaction = transaction;
    m_first = first;
    m_second = second;
    m_third = third;
    m_ready = true;
}

bool CTransposeJob::Run(IProgressJob* progress)
{
    m_failed = false;
    // Refused before the progress range opens, so that no range is left unclosed.
    if (!m_ready) {
        m_failed = true;
        return false;
    }
    if (progress)
        progress->BeginSubRange(3);

    // The two sides and the interval from the sheet's view of the score.
    for (TransposeState* state : {m_source.get(), m_target.get()}) {
        state->type = m_options.type;
        state->oldKey = FoldKey(m_options.oldKey);
        state->clef = m_options.shownClef;
    }
    m_target->newKey = m_options.type == kTransposeKey ? FoldKey(int64_t{m_options.oldKey} + m_first)
                                                        : FoldKey(m_options.oldKey);
    m_direction = m_second;
    m_parameter = m_first;
    if (m_options.type == kTransposeClef) {
        m_target->clef = m_first;
        m_parameter = m_second;
        m_direction = kMoveNone;
    }
    // This first interval comes from the options; ResetStates() computes it again from each
    // measure's own key.
    m_target->ComputeInterval(*m_source, m_direction, m_parameter);
    if (progress)
        progress->Step();

    // The measures form a range of their own inside the second of the three steps.
    if (progress)
        progress->BeginSubRange(static_cast<int>(m_measures.size()));
    for (CMeasure* measure : m_measures) {
        if (measure)
            TransposeMeasure(*measure);
        if (progress)
            progress->Step();
    }
    // By now the whole range has its new pitches, so a beam that crosses measures within it is
    // judged by all its stems.
    AdjustBeams();
    if (progress) {
        progress->EndSubRange();
        progress->Step();
    }

    // Keys and clefs change after the notes, because TransposeMeasure() reads the old ones from
    // the measures.
    if (m_options.type == kTransposeKey)
        ChangeKeys();
    else if (m_options.type == kTransposeClef)
        ChangeClefs();
    RepairTies();
    Recompute();
    if (progress) {
        progress->Step();
        progress->EndSubRange();
    }
    // False can come with changes made: a failure skips one element and the run goes on.
    return !m_failed;
}

// ------------------------------------------------------------ one measure

void CTransposeJob::ResetStates(CMeasure& measure)
{
    const int key = KeyOf(measure);
    m_source->key = key;
    // The change is added to the measure's own key, not to the key in the options, so a range with
    // several keys is handled measure by measure.
    m_target->key = m_options.type == kTransposeKey ? FoldKey(int64_t{key} + m_first) : key;
    m_target->ComputeInterval(*m_source, m_direction, m_parameter);
    // Accidentals hold for one measure, so nothing noted in the measure before may carry over.
    m_source->ResetAccidentals();
    m_target->ResetAccidentals();
}

void CTransposeJob::TransposeMeasure(CMeasure& measure)
{
    // The clefs are set before ResetStates() computes the interval. In a clef change the target
    // keeps the clef given by Run() while the source follows the measure.
    m_source->clef = ClefOf(measure.GetStartClef());
    if (m_options.type != kTransposeClef)
        m_target->clef = m_source->clef;
    ResetStates(measure);
    // With more than one used voice the stems keep their directions, whatever the options say.
    const bool singleVoice = measure.CountUsedVoices() == 1;
    for (CMeasureChunk* chunk : measure.GetChunks()) {
        if (!measure.ContainsChunk(chunk))
            continue;
        const Tag tag = chunk->GetTag();
        if (tag == CClefChunk::kTag) {
            m_source->clef = ClefOf(static_cast<CClefChunk*>(chunk));
            if (m_options.type != kTransposeClef)
                m_target->clef = m_source->clef;
            // A clef inside the measure changes how the chunks after it are read, so they need a
            // new interval.
            m_target->ComputeInterval(*m_source, m_direction, m_parameter);
        } else if (tag == CGuitarChordChunk::kTag) {
            TransposeChord(*static_cast<CGuitarChordChunk*>(chunk));
        } else if (tag == CVerticalEventChunk::kTag) {
            TransposeEvent(*static_cast<CVerticalEventChunk*>(chunk), singleVoice);
        } else if (chunk->IsSpanningMarker()) {
            TransposeSlurEnd(*chunk);
        }
    }
    if (CMidiMeasure* twin = measure.GetMidiMeasure())
        twin->UpdateNoteGroups(false);
}

bool CTransposeJob::MovePosition(int64_t position, int& moved)
{
    TransposeState::Result result;
    // Accidental 0 goes in and the resulting accidental is ignored, as these elements carry none.
    // On failure `moved` is not written, so callers must test the answer first.
    if (!m_target->TransposePosition(*m_source, position, 0, m_options.strategy, result)) {
        m_failed = true;
        return false;
    }
    moved = result.position;
    return true;
}

void CTransposeJob::TransposeChord(CGuitarChordChunk& chord)
{
    // Root and bass change only in a key transposition that asks for it; the symbol's height is
    // moved further down in either case.
    if (m_options.type == kTransposeKey && m_options.transposeSymbols) {
        CGuitarChunkData data = chord.GetData();
        data.root = TransposeChordRoot(data.root, m_target->semitones, m_target->key);
        data.bass = TransposeChordRoot(data.bass, m_target->semitones, m_target->key);
        if (!(data == chord.GetData()))
            chord.ChangeDataUndoable(m_transaction, data, chord.GetDisplayModeOverride());
        // Loaded for the first chord that needs it and kept for the later ones.
        if (!m_library) {
            m_library = std::make_unique<CGuchLibrary>();
            m_library->LoadDefault(CGuchLibrary::Messages::Quiet);
        }
        chord.RelookupDiagram(m_transaction, m_third != 0, m_library.get());
    }
    const int32_t fine = chord.GetPositionWord();
    int moved = 0;
    // Adding the difference instead of writing the new position keeps the fraction of a step: from
    // 130 to 132 adds 512.
    if (MovePosition(PositionOfFine(fine), moved))
        chord.SetPositionUndoable(m_transaction, MoveFine(fine, moved - PositionOfFine(fine)));
}

void CTransposeJob::TransposeSlurEnd(CMeasureChunk& marker)
{
    auto* end = dynamic_cast<CLongChunkEnd*>(&marker);
    auto* slur = end ? dynamic_cast<CSlurChunkData*>(end->GetData()) : nullptr;
    // Markers of other spanning elements stop here. Each slur end is moved through its own marker,
    // so a slur that leaves the range has only its inner end moved.
    if (!slur)
        return;
    const bool atStart = end->IsBegin();
    const int32_t fine = slur->GetEndHeight(atStart);
    int moved = 0;
    if (MovePosition(PositionOfFine(fine), moved))
        slur->SetEndHeightUndoable(m_transaction, atStart, MoveFine(fine, moved - PositionOfFine(fine)));
}

void CTransposeJob::TransposeEvent(CVerticalEventChunk& event, bool singleVoice)
{
    for (int slot = 0; slot < CVerticalEventChunk::kSlotCount; ++slot) {
        CDurationChunk* member = event.GetVoiceChunk(slot);
        if (!member)
            continue;
        if (member->GetTag() == CRestChunk::kTag) {
            if (!m_options.moveRests)
                continue;
            auto* rest = static_cast<CRestChunk*>(member);
            int moved = 0;
            if (MovePosition(PositionOfWord(rest->GetPositionWord()), moved))
                rest->ChangePitchUndoable(m_transaction, WordAtPosition(rest->GetPositionWord(), moved));
            continue;
        }
        if (member->GetTag() != CStemChunk::kTag)
            continue;
        // The option narrows the stems only; a negative value takes every voice.
        if (m_options.voice >= 0 && member->GetVoice() != m_options.voice)
            continue;
        auto* stem = static_cast<CStemChunk*>(member);
        // The pointers are copied so that the loop below does not walk the stem's own list while
        // its heads are being changed.
        std::vector<CNoteChunk*> heads;
        heads.reserve(stem->GetHeads().size());
        for (const auto& head : stem->GetHeads())
            heads.push_back(head.get());
        for (CNoteChunk* head : heads) {
            const int32_t word = head->GetPitchWord();
            TransposeState::Result result;
            if (!m_target->TransposePosition(*m_source, PositionOfWord(word), head->GetAccidental(),
                                             m_options.strategy, result)) {
                // Left where it was; the run reports the failure.
                m_failed = true;
                continue;
            }
            head->ChangePitchUndoable(m_transaction, WordAtPosition(word, result.position), true);
            if (head->GetAccidental() != result.accidental)
                head->ChangeAccidentalUndoable(m_transaction, result.accidental);
            // A tie can be reached from both of its notes; the set admits it once and the vector
            // keeps the order in which ties were found.
            for (CLongChunkData* link : {head->GetTieIn(), head->GetTieOut()}) {
                auto* tie = dynamic_cast<CTieChunkData*>(link);
                if (tie && m_tieSet.insert(tie).second)
                    m_ties.push_back(tie);
            }
            if (CLongChunkData* out = head->GetTieOut()) {
                // New positions up to 132 give 1 and those from 133 give 0.
                const int below = result.position < kMiddlePosition ? 1 : 0;
                if (out->GetProperty(CTieChunkData::kBelowProperty) != below)
                    out->ChangePropertyUndoable(m_transaction, CTieChunkData::kBelowProperty, below);
            }
        }
        if (singleVoice && m_options.adjustStems)
            AdjustStem(*stem);
    }
}

// ------------------------------------------------------------ stems

namespace {

// Lowest and highest step of the stem's heads; false without heads.
bool HeadSteps(const CStemChunk& stem, int32_t& low, int32_t& high)
{
    bool any = false;
    for (const auto& head : stem.GetHeads()) {
        const int32_t step = StepOf(head->GetPitchWord());
        low = any ? std::min(low, step) : step;
        high = any ? std::max(high, step) : step;
        any = true;
    }
    return any;
}

} // namespace

void CTransposeJob::AdjustStem(CStemChunk& stem)
{
    if (CBeamChunkData* beam = stem.GetBeam()) {
        // The stems of a beam turn together and some may not have been transposed yet, so the beam
        // waits for AdjustBeams().
        if (m_beamSet.insert(beam).second)
            m_beams.push_back(beam);
        return;
    }
    int32_t low = 0, high = 0;
    if (!HeadSteps(stem, low, high))
        return;
    // Steps 32770 and 32775 give 32772 after the division drops the half, which is not above the
    // middle, so the stem should point up.
    const int64_t middle = (int64_t{low} + high) / 2;
    const bool shouldPointDown = middle > kMiddleStep;
    // A stem of height 0 is left alone, whatever its direction.
    if (stem.GetHeight() != 0 && stem.IsStemDown() != shouldPointDown)
        stem.FlipUndoable(m_transaction, true);
}

void CTransposeJob::AdjustBeams()
{
    for (CBeamChunkData* beam : m_beams) {
        int64_t weighted = 0;
        int64_t notes = 0;
        for (CStemChunk* stem : beam->GetStems()) {
            int32_t low = 0, high = 0;
            if (!HeadSteps(*stem, low, high))
                continue;
            const int64_t count = stem->GetHeadCount();
            // Each stem counts by its number of heads. One head at 32770 and a three-note chord
            // centred on 32775 lie at -2 + 3 * 3 = 7 above the middle, so the beam's stems should
            // point down.
            weighted += (int64_t{low} + high) / 2 * count;
            notes += count;
        }
        CStemChunk* first = beam->GetFirstStem();
        if (notes == 0 || !first)
            continue;
        const bool shouldPointDown = weighted > int64_t{kMiddleStep} * notes;
        // Only the first stem is compared and asked to flip, with false where a stem without a
        // beam passes true.
        if (first->IsStemDown() != shouldPointDown)
            first->FlipUndoable(m_transaction, false);
    }
    // Emptied so that another run does not meet pointers from this one.
    m_beams.clear();
    m_beamSet.clear();
}

// ------------------------------------------------------------ keys, clefs and ties

void CTransposeJob::ChangeKeys()
{
    if (!m_transaction && m_measures.empty())
        return;
    const std::unordered_set<CMeasure*> inRange(m_measures.begin(), m_measures.end());
    // The old keys are read before any change, because a measure may share the signature of an
    // earlier one and would then report the new key. A null measure gets a 0 to keep the indices
    // in step.
    std::vector<int> oldKeys;
    oldKeys.reserve(m_measures.size());
    for (CMeasure* measure : m_measures)
        oldKeys.push_back(measure ? KeyOf(*measure) : 0);
    // A measure after the range whose key runs on from before keeps that key
    // through a signature of its own.
    for (CMeasure* measure : m_measures) {
        CMeasure* next = measure ? measure->GetNextSystemMeasure() : nullptr;
        if (!next || inRange.count(next) || next->OwnsKeySignature())
            continue;
        // The shared values are read before the insertion, and this loop ends before the range's
        // keys change; later the shared signature could already hold the new key.
        const CKeySignatureChunk* shared = next->GetKeySignature();
        const int count = shared ? shared->GetCount() : 0;
        const int kind = shared ? shared->GetKind() : kSharpKind;
        const bool showChange = shared && shared->GetShowChange();
        CSystemManager* manager = next->GetSystemManager();
        const int32_t id = m_transaction ? m_transaction->NewObjectId() : manager ? manager->NewId() : 0;
        if (CKeySignatureChunk* own = InsertKeySignatureUndoable(m_transaction, id, next))
            own->ChangeUndoable(m_transaction, count, kind, showChange);
    }
    for (std::size_t i = 0; i < m_measures.size(); ++i) {
        CMeasure* measure = m_measures[i];
        if (!measure)
            continue;
        // An old key of 3 with a change of -5 makes -2: two accidentals of the flat kind, as long
        // as FoldKey() leaves -2 as it is.
        const int key = FoldKey(int64_t{oldKeys[i]} + m_first);
        const CKeySignatureChunk* current = measure->GetKeySignature();
        int kind = key > 0 ? kSharpKind : kFlatKind;
        // The sign of 0 decides nothing, so the kind already there is kept.
        if (key == 0)
            kind = current ? current->GetKind() : kSharpKind;
        measure->SetKeySignatureUndoable(m_transaction, std::abs(key), kind, false);
    }
}

void CTransposeJob::ChangeClefs()
{
    std::vector<CStaff*> staves;
    std::unordered_set<CStaff*> seen;
    for (CMeasure* measure : m_measures) {
        if (!measure)
            continue;
        measure->SetClefRangeUndoable(m_transaction, m_first, 0, -1);
        // Each staff is noted once and recomputed only after all its measures have the new clef.
        if (CStaff* staff = measure->GetStaff(); staff && seen.insert(staff).second)
            staves.push_back(staff);
    }
    for (CStaff* staff : staves)
        staff->RecomputeClefs();
}

bool CTransposeJob::RepairTie(CTieChunkData& tie)
{
    CNoteChunk* start = tie.GetFirstNote();
    CNoteChunk* end = tie.GetSecondNote();
    // A tie without two notes on stems cannot be mended; false tells RepairTies() to delete it.
    if (!start || !end || !start->GetStem() || !end->GetStem())
        return false;
    if (start->GetPitchWord() == end->GetPitchWord())
        return true;
    // The start note decides. A tie that enters the range from outside puts its transposed end
    // back at the start's pitch, and one that leaves the range pulls the outer note along.
    end->ChangePitchUndoable(m_transaction, start->GetPitchWord(), true);
    int offset = 0;
    // Across a bar line the tie carries the pitch on, so an explicit accidental on the end note is
    // cleared.
    if (start->GetStem()->GetMeasure() != end->GetStem()->GetMeasure()
        && ExplicitAccidentalOffset(end->GetAccidental(), offset))
        end->ChangeAccidentalUndoable(m_transaction, 0);
    return true;
}

void CTransposeJob::RepairTies()
{
    // Broken ties are deleted only after the loop and after the lists are emptied, so no list
    // still in use points to a deleted tie.
    std::vector<CTieChunkData*> broken;
    for (CTieChunkData* tie : m_ties)
        if (!RepairTie(*tie))
            broken.push_back(tie);
    m_ties.clear();
    m_tieSet.clear();
    for (CTieChunkData* tie : broken)
        tie->DeleteUndoable(m_transaction);
}

void CTransposeJob::Recompute()
{
    for (CMeasure* measure : m_measures)
        if (measure) {
            if (CScore* score = measure->GetScore()) {
                // One refresh is enough, through the first measure that has a score; with none,
                // nothing is refreshed.
                score->RefreshParts(nullptr);
                return;
            }
        }
}
